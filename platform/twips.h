#pragma once
// Geometry in twips, as the windows are designed: 1440 twips an inch, 15
// twips a logical pixel (Qt's high-DPI scaling does the rest).
//
// setGeometryTwips keeps the twips it was given on the widget, so that the
// SIZE scaling and every later placement work from the designed values and
// never accumulate rounding. A widget placed that way is a designed
// control; ScaleWindowControls scales exactly those (and the lines).

#include <QColor>
#include <QList>
#include <QRectF>
#include <QWidget>

namespace kv {

inline constexpr double TwipsPerPixel = 15.0;

int twipsToPixels(double twips); // rounded to the nearest pixel
double pixelsToTwips(int pixels); // pixels × 15

// The pixel rectangle of a rectangle in twips. Both edges are rounded, so
// that controls designed edge to edge stay edge to edge at any scale (the
// width may differ by a pixel from twipsToPixels(width)).
QRect twipsRectToPixels(const QRectF &twips);

// Places a control at a position and size in twips in its parent's
// coordinates and remembers the twips. For a top-level window left and
// top place the frame, width and height size the inside.
void setGeometryTwips(QWidget *w, double left, double top, double width, double height);
void setGeometryTwips(QWidget *w, const QRectF &twips);
void moveTwips(QWidget *w, double left, double top);
void resizeTwips(QWidget *w, double width, double height);
void setLeftTwips(QWidget *w, double left);
void setTopTwips(QWidget *w, double top);
void setWidthTwips(QWidget *w, double width);
void setHeightTwips(QWidget *w, double height);

// The control's geometry in twips: the remembered twips while the widget
// still has the pixel geometry they gave, else its pixel geometry × 15
// (after a move or resize in pixels, by a layout or by autosize).
QRectF geometryTwips(const QWidget *w);
double leftTwips(const QWidget *w);
double topTwips(const QWidget *w);
double widthTwips(const QWidget *w);
double heightTwips(const QWidget *w);

// True once the widget was placed in twips.
bool hasDesignedGeometry(const QWidget *w);

// A line control: from (X1, Y1) to (X2, Y2) in twips in its parent's
// coordinates. The widget places itself to cover the line, draws nothing
// else and lets the mouse through.
class LineControl : public QWidget
{
    Q_OBJECT
public:
    enum class LineStyle { Solid, Dash, Dot, DashDot, DashDotDot };

    explicit LineControl(QWidget *parent = nullptr);
    LineControl(double x1, double y1, double x2, double y2, QWidget *parent = nullptr);

    void setLineTwips(double x1, double y1, double x2, double y2);
    double x1() const { return m_x1; }
    double y1() const { return m_y1; }
    double x2() const { return m_x2; }
    double y2() const { return m_y2; }
    void setX1(double v) { setLineTwips(v, m_y1, m_x2, m_y2); }
    void setY1(double v) { setLineTwips(m_x1, v, m_x2, m_y2); }
    void setX2(double v) { setLineTwips(m_x1, m_y1, v, m_y2); }
    void setY2(double v) { setLineTwips(m_x1, m_y1, m_x2, v); }

    QColor color() const { return m_color; } // default black
    void setColor(const QColor &color);
    int lineWidth() const { return m_width; } // pixels, default 1
    void setLineWidth(int pixels);
    LineStyle lineStyle() const { return m_style; } // default Solid
    void setLineStyle(LineStyle style);

    // The end points in the parent's pixel coordinates.
    QPoint pixelStart() const;
    QPoint pixelEnd() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void place();

    double m_x1 = 0;
    double m_y1 = 0;
    double m_x2 = 0;
    double m_y2 = 0;
    QColor m_color = Qt::black;
    int m_width = 1;
    LineStyle m_style = LineStyle::Solid;
};

// The SIZE scaling of a window: every control on it, in the window's
// control order (each container before what it holds), has its Left, Top,
// Width and Height multiplied by s, a line its X1, Y1, X2 and Y2. Fonts are
// not scaled, nor the window itself, nor other windows it owns. Controls
// are the widgets placed in twips and those named with setControlName;
// the widgets Qt builds inside its own (scroll bars, viewports) are not,
// and a control whose geometry another control manages (the child of an
// SSPanel that fits its child) is left to it.
void ScaleWindowControls(QWidget *window, double s);
// The same for one control and everything in it, the control included: a
// panel built after the window was scaled.
void ScaleControl(QWidget *control, double s);

// Marks a widget whose geometry follows another control, so that the
// scaling leaves it alone.
void setGeometryManaged(QWidget *w, bool managed);

// The SIZE scale at which a window fits its screen. scalable is the part of
// the window's size (pixels at scale 1) that grows with the scale, fixed the
// part that does not (frame, menu bar), available the screen's work area.
// Returns scale when the window fits at it (and any scale up to 1); else
// the largest scale at which it fits, but never less than 1: the designed
// size is always drawn, whatever the screen. A scale that is no positive
// finite number gives 1.
double FitWindowScale(double scale, QSizeF scalable, QSize fixed, QSize available);

// Where a window of size opens that was stored at the top-left stored:
// inside the work area it overlaps most, moved in only as far as needed
// (its top-left corner stays inside when it is larger than the area). A
// window that would overlap no work area at all opens at fallback, moved
// into the area that holds fallback (or the first area).
QPoint PlaceWindowOnScreens(QPoint stored, QSize size, const QList<QRect> &areas, QPoint fallback);

// Whether the window system lets a program place its top-level windows and
// tells it where they are. Wayland does neither: a stored position is never
// applied there, and what such a window reports (0, 0) is no position to
// store over the one the user's other desktop placed.
bool WindowPositionsAreKnown();

} // namespace kv
