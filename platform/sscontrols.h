#pragma once
// The 3-D control set the windows are laid out with: panels (that also
// serve as labels), push buttons, check boxes, option buttons and frames,
// drawn by hand in the grey-face, light-and-dark-bevel look of 3-D Windows
// controls. Children are placed at absolute positions (see twips.h).
//
// Every control takes its designed name through kv::setControlName; its
// accessible name stays its caption.

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QString>
#include "platform/clicktracker.h"

#include <QWidget>

class QPainter;

namespace kv {

// The colours of the 3-D look.
namespace Threed {
QColor faceColor(); // light grey face, &H00C0C0C0
QColor highlightColor(); // the lit bevel edges (white)
QColor shadowColor(); // the shaded bevel edges (dark grey)
QColor darkColor(); // outlines (black)

enum class Bevel { None, Raised, Inset };

// Draws a bevel of the given width just inside rect: the top and left
// edges lit and the bottom and right ones shaded for Raised, the reverse
// for Inset. Returns rect shrunk by the bevel.
QRect drawBevel(QPainter &p, const QRect &rect, Bevel bevel, int width);
} // namespace Threed

// A 3-D panel, also used as a label: a face with an outer and an inner
// bevel, and a caption placed at one of nine positions.
class SSPanel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
public:
    using Bevel = Threed::Bevel;
    enum class AutoSize {
        None, // keeps the size it is given
        WidthToCaption, // the width follows the caption
        HeightToCaption, // the height follows the caption
        BothToCaption, // width and height follow the caption
        ChildToPanel, // the first child fills the area inside the bevels
    };

    explicit SSPanel(QWidget *parent = nullptr);
    explicit SSPanel(const QString &caption, QWidget *parent = nullptr);

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);

    // Any combination of one horizontal (Qt::AlignLeft, Qt::AlignHCenter,
    // Qt::AlignRight) and one vertical (Qt::AlignTop, Qt::AlignVCenter,
    // Qt::AlignBottom) flag. Default: centred both ways.
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

    Bevel outerBevel() const { return m_outer; } // default Raised
    void setOuterBevel(Bevel bevel);
    Bevel innerBevel() const { return m_inner; } // default None
    void setInnerBevel(Bevel bevel);
    int bevelWidth() const { return m_bevelWidth; } // pixels, default 1
    void setBevelWidth(int pixels);
    // Face between the outer and the inner bevel, pixels, default 3.
    int borderWidth() const { return m_borderWidth; }
    void setBorderWidth(int pixels);
    // A thin black line around the whole panel, default off.
    bool outline() const { return m_outline; }
    void setOutline(bool on);

    QColor backColor() const { return m_back; } // default the 3-D face
    void setBackColor(const QColor &color);
    QColor foreColor() const { return m_fore; } // default black
    void setForeColor(const QColor &color);
    // A transparent panel paints no face, only its bevels and caption
    // (labels laid over a picture or another panel).
    bool isTransparent() const { return m_transparent; }
    void setTransparent(bool on);

    // Long captions wrap at the panel's width; off by default. Line breaks
    // in the caption always start a new line.
    bool wordWrap() const { return m_wordWrap; }
    void setWordWrap(bool on);

    AutoSize autoSize() const { return m_autoSize; } // default None
    void setAutoSize(AutoSize mode);

    // A one-line caption wider than its room is drawn in a smaller size of
    // the font, down to 5 points, so that it shows whole (a count label
    // of five digits); off by default.
    bool shrinkToFit() const { return m_shrinkToFit; }
    void setShrinkToFit(bool on);
    // The font the caption is drawn in.
    QFont captionFont() const;

    // Where the caption is laid out, inside the bevels.
    QRect captionRect() const;

    QSize sizeHint() const override;

signals:
    // A left-button press and release on the panel.
    void clicked();
    void doubleClicked();
    // Every press and release, left or right, with the point in the
    // panel's coordinates.
    void mousePressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint &pos);
    void mouseReleased(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint &pos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    int frameInset() const;
    QSize captionSize(int maxWidth) const;
    void applyAutoSize();
    void fitChild();

    QString m_caption;
    Qt::Alignment m_alignment = Qt::AlignCenter;
    Bevel m_outer = Bevel::Raised;
    Bevel m_inner = Bevel::None;
    int m_bevelWidth = 1;
    int m_borderWidth = 3;
    bool m_outline = false;
    QColor m_back;
    QColor m_fore;
    bool m_transparent = false;
    bool m_wordWrap = false;
    bool m_shrinkToFit = false;
    AutoSize m_autoSize = AutoSize::None;
    ClickTracker m_clicks;
};

// A 3-D push button with a caption or a picture (or both: the picture left
// of the caption). Enter and Space click it while it has the focus.
class SSCommand : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
public:
    explicit SSCommand(QWidget *parent = nullptr);
    explicit SSCommand(const QString &caption, QWidget *parent = nullptr);

    // "&" marks the access key, as on every button.
    QString caption() const { return text(); }
    void setCaption(const QString &caption) { setText(caption); }

    QPixmap picture() const { return m_picture; }
    void setPicture(const QPixmap &picture);

    QColor foreColor() const { return m_fore; }
    void setForeColor(const QColor &color);
    QColor backColor() const { return m_back; }
    void setBackColor(const QColor &color);
    int bevelWidth() const { return m_bevelWidth; } // pixels, default 2
    void setBevelWidth(int pixels);

    // The default button of its window takes Enter pressed anywhere in the
    // window (but in a multi-line text box); the cancel button takes Esc.
    bool isDefault() const { return m_default; }
    void setDefault(bool on);
    bool isCancel() const { return m_cancel; }
    void setCancel(bool on);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    QPixmap m_picture;
    QColor m_fore;
    QColor m_back;
    int m_bevelWidth = 2;
    bool m_default = false;
    bool m_cancel = false;
    QObject *m_defaultShortcut = nullptr;
    QObject *m_cancelShortcut = nullptr;
};

// Shared look of the check box and the option button: a mark and a caption
// beside it.
class SSMarkButton : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
public:
    QString caption() const { return text(); }
    void setCaption(const QString &caption) { setText(caption); }

    bool value() const { return isChecked(); }

    QColor foreColor() const { return m_fore; }
    void setForeColor(const QColor &color);
    // No back colour (the default) lets the parent show through.
    QColor backColor() const { return m_back; }
    void setBackColor(const QColor &color);
    // The caption left of the mark instead of right of it.
    bool captionLeft() const { return m_captionLeft; }
    void setCaptionLeft(bool on);

    QSize sizeHint() const override;

protected:
    explicit SSMarkButton(QWidget *parent);
    void paintEvent(QPaintEvent *event) override;
    virtual void drawMark(QPainter &p, const QRect &box) const = 0;
    QRect markRect() const;
    QRect textRect() const;
    bool hitButton(const QPoint &pos) const override;

private:
    QColor m_fore;
    QColor m_back;
    bool m_captionLeft = false;
};

// A 3-D check box. value() is its state; clicked() comes from the user,
// toggled(bool) from every change.
class SSCheck : public SSMarkButton
{
    Q_OBJECT
public:
    explicit SSCheck(QWidget *parent = nullptr);
    explicit SSCheck(const QString &caption, QWidget *parent = nullptr);
    void setValue(bool on) { setChecked(on); }

protected:
    void drawMark(QPainter &p, const QRect &box) const override;
};

// A 3-D option button: among the option buttons with the same parent at
// most one is on; clicking one turns the others off. setValue(false) may
// leave the group with none on.
class SSOption : public SSMarkButton
{
    Q_OBJECT
public:
    explicit SSOption(QWidget *parent = nullptr);
    explicit SSOption(const QString &caption, QWidget *parent = nullptr);
    void setValue(bool on);

protected:
    void drawMark(QPainter &p, const QRect &box) const override;
};

// A 3-D frame: an etched rectangle with its caption in the top border.
// Children are placed inside it at absolute positions.
class SSFrame : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
public:
    enum class Shadow { Inset, Raised };

    explicit SSFrame(QWidget *parent = nullptr);
    explicit SSFrame(const QString &caption, QWidget *parent = nullptr);

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);
    // Qt::AlignLeft (default), Qt::AlignHCenter or Qt::AlignRight.
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);
    Shadow shadow() const { return m_shadow; }
    void setShadow(Shadow shadow);
    QColor foreColor() const { return m_fore; }
    void setForeColor(const QColor &color);
    // No back colour (the default) lets the parent show through.
    QColor backColor() const { return m_back; }
    void setBackColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_caption;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    Shadow m_shadow = Shadow::Inset;
    QColor m_fore;
    QColor m_back;
};

// The focus mark of the controls that draw none of their own (list boxes,
// labels and pictures that act as controls): the dotted rectangle the 3-D
// buttons draw, along the inside of the control while it has the focus.
void ShowFocusMark(QWidget *control);

} // namespace kv
