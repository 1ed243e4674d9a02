/*
 * Converts between designed twips and pixels, places widgets by twips, scales whole control trees
 * and keeps windows on the screen. Each placement stores the exact twips on the widget as a
 * dynamic property, next to the pixel rectangle that resulted. Reading trusts the stored twips
 * only while that rectangle still matches, so repeated moves and scalings add no rounding error.
 * Scaling walks the child widgets and goes through the same read and write pair, except for lines,
 * which scale by their end points. The functions at the end work on plain numbers and rectangles
 * and touch no widget.
 */
#include "platform/twips.h"

#include <QGuiApplication>
#include <QPainter>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace kv {

namespace {
// The designed twips and the pixel rectangle they produced.
constexpr char kTwipsProperty[] = "kvTwips";
constexpr char kPixelsProperty[] = "kvTwipsPixels";
// Set on a widget whose own geometry scaling must leave alone; its children are still scaled.
constexpr char kManagedProperty[] = "kvGeometryManaged";

QRect currentPixels(const QWidget *w)
{
    // For a window pos() is the frame's position, as moveTwips placed it.
    return QRect(w->pos(), w->size());
}

// Halves round away from zero: 2.5 pixels give 3, -2.5 give -3.
int roundPx(double twips)
{
    return int(std::lround(twips / TwipsPerPixel));
}
} // namespace

int twipsToPixels(double twips)
{
    return roundPx(twips);
}

double pixelsToTwips(int pixels)
{
    return pixels * TwipsPerPixel;
}

// Rounds the four edges, not the size, so that controls sharing an edge in twips share it in
// pixels. In pixel units, left 10.4 and width 20.2 give edges 10 and 31, a width of 21; a
// neighbour starting at 30.6 also begins at 31. A negative size becomes 0.
QRect twipsRectToPixels(const QRectF &t)
{
    const int left = roundPx(t.x());
    const int top = roundPx(t.y());
    const int right = roundPx(t.x() + t.width());
    const int bottom = roundPx(t.y() + t.height());
    return QRect(left, top, qMax(0, right - left), qMax(0, bottom - top));
}

void setGeometryTwips(QWidget *w, const QRectF &twips)
{
    if (!w)
        return;
    const QRect px = twipsRectToPixels(twips);
    // For a window, move() places the frame while setGeometry() would place the area inside it, so
    // position and size are set separately.
    if (w->isWindow()) {
        w->move(px.topLeft());
        w->resize(px.size());
    } else {
        w->setGeometry(px);
    }
    w->setProperty(kTwipsProperty, twips);
    // Records what the widget really took, not px: a minimum or maximum size may have changed it,
    // and the twips must still count as current then.
    w->setProperty(kPixelsProperty, currentPixels(w));
}

void setGeometryTwips(QWidget *w, double left, double top, double width, double height)
{
    setGeometryTwips(w, QRectF(left, top, width, height));
}

// Stays true after something else has moved the widget, even though geometryTwips() then no longer
// returns the stored twips.
bool hasDesignedGeometry(const QWidget *w)
{
    return w && w->property(kTwipsProperty).isValid();
}

QRectF geometryTwips(const QWidget *w)
{
    if (!w)
        return {};
    const QVariant t = w->property(kTwipsProperty);
    // A mismatch means the widget was moved or resized by other means since; the stored twips are
    // stale and the pixels decide.
    if (t.isValid() && w->property(kPixelsProperty).toRect() == currentPixels(w))
        return t.toRectF();
    const QRect px = currentPixels(w);
    return QRectF(pixelsToTwips(px.x()), pixelsToTwips(px.y()), pixelsToTwips(px.width()), pixelsToTwips(px.height()));
}

double leftTwips(const QWidget *w)
{
    return geometryTwips(w).x();
}
double topTwips(const QWidget *w)
{
    return geometryTwips(w).y();
}
double widthTwips(const QWidget *w)
{
    return geometryTwips(w).width();
}
double heightTwips(const QWidget *w)
{
    return geometryTwips(w).height();
}

// Like the setters below, reads the whole rectangle, changes one part and writes it back, so the
// untouched parts keep their exact twips. A null widget passes through both calls without effect.
void moveTwips(QWidget *w, double left, double top)
{
    QRectF g = geometryTwips(w);
    g.moveTo(left, top);
    setGeometryTwips(w, g);
}

void resizeTwips(QWidget *w, double width, double height)
{
    QRectF g = geometryTwips(w);
    g.setSize(QSizeF(width, height));
    setGeometryTwips(w, g);
}

void setLeftTwips(QWidget *w, double left)
{
    const QRectF g = geometryTwips(w);
    setGeometryTwips(w, left, g.y(), g.width(), g.height());
}

void setTopTwips(QWidget *w, double top)
{
    const QRectF g = geometryTwips(w);
    setGeometryTwips(w, g.x(), top, g.width(), g.height());
}

void setWidthTwips(QWidget *w, double width)
{
    const QRectF g = geometryTwips(w);
    setGeometryTwips(w, g.x(), g.y(), width, g.height());
}

void setHeightTwips(QWidget *w, double height)
{
    const QRectF g = geometryTwips(w);
    setGeometryTwips(w, g.x(), g.y(), g.width(), height);
}

void setGeometryManaged(QWidget *w, bool managed)
{
    // An invalid QVariant removes the dynamic property.
    if (w)
        w->setProperty(kManagedProperty, managed ? QVariant(true) : QVariant());
}

// ------------------------------------------------------------ LineControl

LineControl::LineControl(QWidget *parent)
    : QWidget(parent)
{
    // Clicks go to whatever lies beneath, since the widget's box covers far more than a slanting
    // line.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFocusPolicy(Qt::NoFocus);
    place();
}

LineControl::LineControl(double x1, double y1, double x2, double y2, QWidget *parent)
    : LineControl(parent)
{
    setLineTwips(x1, y1, x2, y2);
}

void LineControl::setLineTwips(double x1, double y1, double x2, double y2)
{
    m_x1 = x1;
    m_y1 = y1;
    m_x2 = x2;
    m_y2 = y2;
    place();
    // Needed besides place(): swapping a diagonal for the opposite one leaves the box unchanged,
    // so setGeometry() alone would not repaint.
    update();
}

void LineControl::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void LineControl::setLineWidth(int pixels)
{
    m_width = qMax(1, pixels);
    place();
    update();
}

void LineControl::setLineStyle(LineStyle style)
{
    m_style = style;
    update();
}

QPoint LineControl::pixelStart() const
{
    return QPoint(roundPx(m_x1), roundPx(m_y1));
}

QPoint LineControl::pixelEnd() const
{
    return QPoint(roundPx(m_x2), roundPx(m_y2));
}

// The widget covers the line's bounding box, whichever end comes first, plus half the line width
// rounded up: 1 pixel for width 1, 2 for width 3. Without it a horizontal or vertical thick line
// would be cut off. Must run again whenever an end point or the width changes.
void LineControl::place()
{
    const int pad = (m_width + 1) / 2;
    const QRect box = QRect(pixelStart(), pixelEnd()).normalized().adjusted(-pad, -pad, pad, pad);
    setGeometry(box);
}

void LineControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QPen pen(m_color);
    pen.setWidth(m_width);
    // Other caps would lengthen each dash and fill the one-unit gaps of the dotted pattern.
    pen.setCapStyle(Qt::FlatCap);
    switch (m_style) {
    case LineStyle::Solid:
        pen.setStyle(Qt::SolidLine);
        break;
    case LineStyle::Dash:
        pen.setStyle(Qt::DashLine);
        break;
    case LineStyle::Dot:
        // Every other pixel, as a dotted line is on the screen.
        pen.setDashPattern({1.0, 1.0});
        break;
    case LineStyle::DashDot:
        pen.setStyle(Qt::DashDotLine);
        break;
    case LineStyle::DashDotDot:
        pen.setStyle(Qt::DashDotDotLine);
        break;
    }
    if (m_width <= 1)
        pen.setWidth(0);
    p.setPen(pen);
    // The end points are in the parent's coordinates, the painter in the widget's own.
    const QPoint origin = pos();
    p.drawLine(pixelStart() - origin, pixelEnd() - origin);
}

// ---------------------------------------------------------------- scaling

namespace {
// A control the program named (kv::setControlName) is one of its designed
// controls even when it was placed in pixels; the widgets Qt builds inside
// its own controls carry no such name.
bool isNamedControl(const QWidget *w)
{
    const QString name = w->objectName();
    return !name.isEmpty() && w->accessibleDescription() == name;
}

// Lines come first because their geometry follows from their end points; their width in pixels is
// not scaled. Other widgets qualify by designed twips or by name, unless marked as managed.
void scaleOne(QWidget *w, double s)
{
    if (auto *line = qobject_cast<LineControl *>(w)) {
        line->setLineTwips(line->x1() * s, line->y1() * s, line->x2() * s, line->y2() * s);
    } else if ((hasDesignedGeometry(w) || isNamedControl(w)) && !w->property(kManagedProperty).toBool()) {
        const QRectF g = geometryTwips(w);
        setGeometryTwips(w, g.x() * s, g.y() * s, g.width() * s, g.height() * s);
    }
}

// Positions are relative to the parent, so one factor serves every level: at 1.5, a child at 100
// in a panel at 200 goes to 150 in 300, which is 450 overall. Child windows are skipped with all
// they hold.
void scaleChildren(QWidget *parent, double s)
{
    // children() is in creation order, the order the window's controls
    // were laid out in; each container comes before what it holds.
    const QObjectList kids = parent->children();
    for (QObject *o : kids) {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w || w->isWindow())
            continue;
        scaleOne(w, s);
        scaleChildren(w, s);
    }
}
} // namespace

// The factor applies to the present geometry, so calls multiply: 1.5 and then 2 give 3. The window
// itself keeps its size. The negated test also turns away NaN.
void ScaleWindowControls(QWidget *window, double s)
{
    if (!window || !(s > 0.0) || s == 1.0)
        return;
    scaleChildren(window, s);
}

void ScaleControl(QWidget *control, double s)
{
    if (!control || !(s > 0.0) || s == 1.0)
        return;
    scaleOne(control, s);
    scaleChildren(control, s);
}

// Lowers an enlargement until scalable * scale + fixed fits into available, but never below 1;
// factors up to 1 are returned unchecked. Scale 2 with scalable 800x600, fixed 0x40 and available
// 1280x940 allows 1.6 across and 900 / 600 = 1.5 down, so the result is 1.5.
double FitWindowScale(double scale, QSizeF scalable, QSize fixed, QSize available)
{
    if (!(scale > 0.0) || !std::isfinite(scale))
        return 1.0;
    if (scale <= 1.0)
        return scale;
    double limit = scale;
    if (scalable.width() > 0)
        limit = std::min(limit, double(available.width() - fixed.width()) / scalable.width());
    if (scalable.height() > 0)
        limit = std::min(limit, double(available.height() - fixed.height()) / scalable.height());
    return std::max(1.0, limit);
}

namespace {
// In an area from 0 to 1920, a length of 400 at 1800 moves to 1520; a length of 2000 gives -80 and
// then 0. The 64-bit sums cannot overflow.
int clampInto(int pos, int length, int areaStart, int areaLength)
{
    // The far edge first, so that a window larger than the area keeps its
    // near edge (title bar, menu) inside.
    const qint64 farthest = qint64(areaStart) + areaLength - length;
    qint64 p = std::min<qint64>(pos, farthest);
    p = std::max<qint64>(p, areaStart);
    return int(p);
}

QPoint clampIntoArea(QPoint p, QSize size, const QRect &area)
{
    return QPoint(clampInto(p.x(), size.width(), area.x(), area.width()),
                  clampInto(p.y(), size.height(), area.y(), area.height()));
}
} // namespace

// Picks the area that the window overlaps most and shifts the window fully into it where it fits.
// With no overlap, as when its screen is gone, it goes to the fallback point, kept inside the area
// holding that point or else the first one.
QPoint PlaceWindowOnScreens(QPoint stored, QSize size, const QList<QRect> &areas, QPoint fallback)
{
    if (areas.isEmpty())
        return stored;
    // An empty size would overlap nothing; one pixel lets the stored corner still find its area.
    const QRect window(stored, size.expandedTo(QSize(1, 1)));
    const QRect *best = nullptr;
    qint64 bestOverlap = 0;
    for (const QRect &a : areas) {
        const QRect overlap = a.intersected(window);
        const qint64 area = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        // Strictly greater, so a tie goes to the earlier area and a zero overlap never counts.
        if (area > bestOverlap) {
            bestOverlap = area;
            best = &a;
        }
    }
    if (best)
        return clampIntoArea(stored, size, *best);
    const QRect *home = &areas.first();
    for (const QRect &a : areas) {
        if (a.contains(fallback)) {
            home = &a;
            break;
        }
    }
    return clampIntoArea(fallback, size, *home);
}

// Wayland does not tell a client where its windows are on the screen. The prefix also matches
// variants such as wayland-egl.
bool WindowPositionsAreKnown()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace kv
