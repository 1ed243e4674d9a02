#include "platform/sscontrols.h"

#include "platform/twips.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QChildEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QShortcut>

namespace kv {

namespace Threed {

QColor faceColor()
{
    return QColor(0xC0, 0xC0, 0xC0);
}
QColor highlightColor()
{
    return QColor(0xFF, 0xFF, 0xFF);
}
QColor shadowColor()
{
    return QColor(0x80, 0x80, 0x80);
}
QColor darkColor()
{
    return QColor(0x00, 0x00, 0x00);
}

// Draws width one-pixel rings from the outside in and returns the area left inside them: a 10 by
// 10 rectangle with width 2 leaves 6 by 6. Without a bevel the rectangle comes back unchanged. The
// loop ends early once the rectangle is used up, so an oversized width does no harm.
QRect drawBevel(QPainter &p, const QRect &rect, Bevel bevel, int width)
{
    if (bevel == Bevel::None || width <= 0)
        return rect;
    const QColor topLeft = bevel == Bevel::Raised ? highlightColor() : shadowColor();
    const QColor bottomRight = bevel == Bevel::Raised ? shadowColor() : highlightColor();
    QRect r = rect;
    for (int i = 0; i < width && r.width() > 0 && r.height() > 0; ++i) {
        // Shaded edges last, so that the two far corners are shaded as on
        // Windows; the lit edges stop one pixel short of them.
        p.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
        p.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
        p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
        r.adjust(1, 1, -1, -1);
    }
    return r;
}

} // namespace Threed

namespace {

// Draws text as a disabled control shows it: engraved, a light copy one
// pixel down and right under a grey one.
void drawText3D(QPainter &p, const QRect &r, int flags, const QString &text, const QColor &color, bool enabled)
{
    if (enabled) {
        p.setPen(color);
        p.drawText(r, flags, text);
        return;
    }
    p.setPen(Threed::highlightColor());
    p.drawText(r.translated(1, 1), flags, text);
    p.setPen(Threed::shadowColor());
    p.drawText(r, flags, text);
}

void drawFocusRect(QPainter &p, const QRect &r)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    QPen pen(Threed::darkColor());
    // Width 0 makes a cosmetic pen, one device pixel wide whatever the painter's scale, so the
    // pattern gives single dots with single gaps.
    pen.setWidth(0);
    pen.setDashPattern({1.0, 1.0});
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // drawRect's outline reaches one pixel past the given width and height, hence the reduction to
    // stay inside r.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.restore();
}

// An invalid colour stands for "not set", so giving a setter QColor() brings the fallback back.
QColor orDefault(const QColor &c, const QColor &fallback)
{
    return c.isValid() ? c : fallback;
}

// The accessible name of the captioned controls is their caption (unless
// one was given), the role that of a label, a group or a pane.
class CaptionAccessible : public QAccessibleWidget
{
public:
    CaptionAccessible(QWidget *w, QAccessible::Role role, QString (*caption)(const QWidget *))
        : QAccessibleWidget(w, role)
        , m_caption(caption)
    { }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? m_caption(widget()) : name;
        }
        return QAccessibleWidget::text(t);
    }

    // Worked out at each query, so the role follows children as they come and go. A control
    // created with the grouping role keeps it in either case.
    QAccessible::Role role() const override
    {
        // A panel that holds other controls reads as a pane, a bare one as
        // the label it stands for.
        if (QAccessibleWidget::role() == QAccessible::StaticText
            && widget()->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            return QAccessible::Pane;
        return QAccessibleWidget::role();
    }

private:
    // Reads the caption from the concrete class. A plain function pointer is enough, as the
    // lambdas below capture nothing.
    QString (*m_caption)(const QWidget *);
};

QAccessibleInterface *threedAccessibleFactory(const QString &className, QObject *object)
{
    auto *w = qobject_cast<QWidget *>(object);
    if (!w)
        return nullptr;
    if (className == QLatin1String("kv::SSPanel"))
        return new CaptionAccessible(w, QAccessible::StaticText,
                                     [](const QWidget *x) { return static_cast<const SSPanel *>(x)->caption(); });
    if (className == QLatin1String("kv::SSFrame"))
        return new CaptionAccessible(w, QAccessible::Grouping,
                                     [](const QWidget *x) { return static_cast<const SSFrame *>(x)->caption(); });
    return nullptr;
}

// SSCommand, SSCheck and SSOption are QAbstractButtons and get Qt's own
// accessible button (press action, checked state, radio or check role).
const bool accessibleFactoryInstalled = [] {
    // Runs once, during the initialisation of the program's static objects; the bool merely
    // carries the call.
    QAccessible::installFactory(threedAccessibleFactory);
    return true;
}();

} // namespace

// ---------------------------------------------------------------- SSPanel

SSPanel::SSPanel(QWidget *parent)
    : QWidget(parent)
{
    (void)accessibleFactoryInstalled;
    // Promises Qt that paintEvent() covers every pixel, so nothing is erased beforehand.
    // setTransparent() has to withdraw the promise.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

SSPanel::SSPanel(const QString &caption, QWidget *parent)
    : SSPanel(parent)
{
    setCaption(caption);
}

void SSPanel::setCaption(const QString &caption)
{
    // An unchanged caption causes neither a resize nor an announcement.
    if (caption == m_caption)
        return;
    m_caption = caption;
    applyAutoSize();
    update();
    // A given accessible name hides the caption from assistive tools, so a new caption changes the
    // reported name only without one.
    if (QAccessible::isActive() && accessibleName().isEmpty()) {
        QAccessibleEvent ev(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&ev);
    }
}

void SSPanel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void SSPanel::setOuterBevel(Bevel bevel)
{
    m_outer = bevel;
    // The bevels, their width, the border and the outline all feed frameInset(), so each of their
    // setters must place the managed child anew.
    fitChild();
    update();
}

void SSPanel::setInnerBevel(Bevel bevel)
{
    m_inner = bevel;
    fitChild();
    update();
}

void SSPanel::setBevelWidth(int pixels)
{
    m_bevelWidth = qMax(0, pixels);
    fitChild();
    update();
}

void SSPanel::setBorderWidth(int pixels)
{
    m_borderWidth = qMax(0, pixels);
    fitChild();
    update();
}

void SSPanel::setOutline(bool on)
{
    m_outline = on;
    fitChild();
    update();
}

void SSPanel::setBackColor(const QColor &color)
{
    m_back = color;
    update();
}

void SSPanel::setForeColor(const QColor &color)
{
    m_fore = color;
    update();
}

void SSPanel::setTransparent(bool on)
{
    m_transparent = on;
    // The two attributes change together with the fill in paintEvent(). If the panel still claimed
    // to be opaque while skipping the fill, what lies behind it would not be painted first and old
    // pixels could show through.
    setAttribute(Qt::WA_OpaquePaintEvent, !on);
    setAttribute(Qt::WA_NoSystemBackground, on);
    update();
}

void SSPanel::setWordWrap(bool on)
{
    m_wordWrap = on;
    applyAutoSize();
    update();
}

void SSPanel::setAutoSize(AutoSize mode)
{
    m_autoSize = mode;
    // At most one of these two calls acts: the first ignores ChildToPanel, the second ignores
    // every other mode.
    applyAutoSize();
    fitChild();
}

// Pixels the frame takes on each side. The border counts only with an inner bevel, since it is the
// space between the two bevels. With an outline, both bevels, bevel width 2 and border width 3
// this is 1 + 2 + 3 + 2 = 8. It must stay in step with what paintEvent() draws.
int SSPanel::frameInset() const
{
    int inset = m_outline ? 1 : 0;
    if (m_outer != Bevel::None)
        inset += m_bevelWidth;
    if (m_inner != Bevel::None)
        inset += m_borderWidth + m_bevelWidth;
    return inset;
}

QRect SSPanel::captionRect() const
{
    // One pixel of air between frame and text; the sizing code adds the same pixel on both sides.
    const int m = frameInset() + 1;
    return rect().adjusted(m, m, -m, -m);
}

// Measures the caption in the widget's full font. A maxWidth of 0 or less means practically
// unbounded, so that even a wrapping caption then breaks only at its own line ends.
QSize SSPanel::captionSize(int maxWidth) const
{
    int flags = int(m_alignment);
    if (m_wordWrap)
        flags |= Qt::TextWordWrap;
    const QRect bound(0, 0, maxWidth > 0 ? maxWidth : 100000, 100000);
    // An empty caption is measured as a space, so an auto-sized panel keeps the height of one
    // line.
    const QString text = m_caption.isEmpty() ? QStringLiteral(" ") : m_caption;
    return fontMetrics().boundingRect(bound, flags, text).size();
}

QSize SSPanel::sizeHint() const
{
    const int m = 2 * (frameInset() + 1);
    const QSize s = captionSize(0);
    return QSize(s.width() + m, s.height() + m);
}

void SSPanel::applyAutoSize()
{
    // Frame and air on both sides: an inset of 8 gives 2 * (8 + 1) = 18, so a caption of 60 by 15
    // makes a panel of 78 by 33 in BothToCaption mode.
    const int m = 2 * (frameInset() + 1);
    switch (m_autoSize) {
    case AutoSize::None:
    case AutoSize::ChildToPanel:
        return;
    case AutoSize::WidthToCaption:
        resize(captionSize(0).width() + m, height());
        return;
    case AutoSize::HeightToCaption:
        // Wraps at the width captionRect() will offer: a panel 100 wide with m = 18 wraps at 82.
        // Without word wrap the width plays no part.
        resize(width(), captionSize(m_wordWrap ? width() - m : 0).height() + m);
        return;
    case AutoSize::BothToCaption: {
        const QSize s = captionSize(0);
        resize(s.width() + m, s.height() + m);
        return;
    }
    }
}

// Stretches the first child widget over the area inside the frame and leaves any further ones
// alone. A 100 by 40 panel with an inset of 8 gives the child 84 by 24 at (8, 8).
void SSPanel::fitChild()
{
    if (m_autoSize != AutoSize::ChildToPanel)
        return;
    const int m = frameInset();
    for (QObject *o : children()) {
        auto *w = qobject_cast<QWidget *>(o);
        // Dialogs and other top-level windows can be children too, but their geometry is in screen
        // coordinates and not the panel's to set.
        if (w && !w->isWindow()) {
            setGeometryManaged(w, true);
            w->setGeometry(rect().adjusted(m, m, -m, -m));
            return;
        }
    }
}

void SSPanel::setShrinkToFit(bool on)
{
    m_shrinkToFit = on;
    update();
}

// The font to paint with, reduced until the caption fits the width. Captions with line breaks keep
// their font, as one advance over the whole string would not give their width. Only painting uses
// the result; the auto-size measures the full font.
QFont SSPanel::captionFont() const
{
    QFont f = font();
    if (!m_shrinkToFit || m_caption.isEmpty() || m_caption.contains(QLatin1Char('\n')))
        return f;
    const int room = captionRect().width();
    qreal size = f.pointSizeF();
    // A font set in pixels reports a point size of -1 and is left as it is.
    if (size <= 0)
        return f;
    while (QFontMetrics(f).horizontalAdvance(m_caption) > room && size > 5.0) {
        // Half-point steps with a floor of 5: from 5.3 the next size is 5.0, not 4.8, and the loop
        // ends there even if the caption is still too wide.
        size = std::max<qreal>(5.0, size - 0.5);
        f.setPointSizeF(size);
    }
    return f;
}

void SSPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QRect r = rect();
    if (!m_transparent)
        p.fillRect(r, orDefault(m_back, Threed::faceColor()));
    if (m_outline) {
        p.setPen(Threed::darkColor());
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
    }
    r = Threed::drawBevel(p, r, m_outer, m_bevelWidth);
    const QRect inside = r;
    if (m_inner != Bevel::None) {
        r.adjust(m_borderWidth, m_borderWidth, -m_borderWidth, -m_borderWidth);
        Threed::drawBevel(p, r, m_inner, m_bevelWidth);
    }
    if (m_caption.isEmpty())
        return;
    // A caption taller than its room still centres on it; it never runs
    // over the outer bevel.
    p.setClipRect(inside);
    p.setFont(captionFont());
    int flags = int(m_alignment);
    if (m_wordWrap)
        flags |= Qt::TextWordWrap;
    drawText3D(p, captionRect(), flags, m_caption, orDefault(m_fore, Threed::darkColor()), isEnabled());
}

// Accepting the mouse events keeps them from travelling on to the parent widget, which would
// otherwise see clicks made on the panel.
void SSPanel::mousePressEvent(QMouseEvent *event)
{
    m_clicks.press(event);
    emit mousePressed(event->button(), event->modifiers(), event->position().toPoint());
    event->accept();
}

void SSPanel::mouseReleaseEvent(QMouseEvent *event)
{
    // Settled before any signal goes out, because a slot may move, resize or delete the panel.
    const bool click = m_clicks.release(event, rect());
    // A slot on mouseReleased may delete the panel; the guard then turns null and clicked is not
    // emitted on a dead object.
    QPointer<SSPanel> self(this);
    emit mouseReleased(event->button(), event->modifiers(), event->position().toPoint());
    if (click && self)
        emit clicked();
    event->accept();
}

// Qt sends this event in place of the second press. When m_clicks does not count it as a double
// click, it is reported as an ordinary press, so that the release that follows has its partner.
void SSPanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_clicks.doubleClick(event))
        emit doubleClicked();
    else
        emit mousePressed(event->button(), event->modifiers(), event->position().toPoint());
    event->accept();
}

void SSPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitChild();
}

void SSPanel::changeEvent(QEvent *event)
{
    // A new font changes the measured caption, so the size comes first; the enabled state only
    // changes how the text is drawn.
    if (event->type() == QEvent::FontChange) {
        applyAutoSize();
        update();
    } else if (event->type() == QEvent::EnabledChange) {
        update();
    }
    QWidget::changeEvent(event);
}

void SSPanel::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    // ChildAdded can arrive while the child's own constructor is still running, ChildPolished
    // follows once it is complete; fitting at both covers what the constructor may have changed.
    if (event->type() == QEvent::ChildPolished || event->type() == QEvent::ChildAdded)
        fitChild();
}

// --------------------------------------------------------------- SSCommand

SSCommand::SSCommand(QWidget *parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

SSCommand::SSCommand(const QString &caption, QWidget *parent)
    : SSCommand(parent)
{
    setText(caption);
}

void SSCommand::setPicture(const QPixmap &picture)
{
    m_picture = picture;
    update();
    // The size hint includes the picture, so a layout has to ask for it again.
    updateGeometry();
}

void SSCommand::setForeColor(const QColor &color)
{
    if (color == m_fore)
        return;
    m_fore = color;
    update();
}

void SSCommand::setBackColor(const QColor &color)
{
    m_back = color;
    update();
}

void SSCommand::setBevelWidth(int pixels)
{
    m_bevelWidth = qMax(0, pixels);
    update();
}

// The default button answers Enter from anywhere in its window through a shortcut that exists only
// while the property is on. With two visible, enabled defaults in one window the key is ambiguous,
// and Qt then does not emit activated for either.
void SSCommand::setDefault(bool on)
{
    if (on == m_default)
        return;
    m_default = on;
    delete m_defaultShortcut;
    m_defaultShortcut = nullptr;
    if (on) {
        auto *s = new QShortcut(this);
        // Key_Return is the main key, Key_Enter the one on the keypad.
        s->setKeys({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, [this] {
            if (isEnabled() && isVisible())
                click();
        });
        m_defaultShortcut = s;
    }
    update();
}

// Works like setDefault() with Escape, but needs no repaint, as the button looks the same either
// way.
void SSCommand::setCancel(bool on)
{
    if (on == m_cancel)
        return;
    m_cancel = on;
    delete m_cancelShortcut;
    m_cancelShortcut = nullptr;
    if (on) {
        auto *s = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, [this] {
            if (isEnabled() && isVisible())
                click();
        });
        m_cancelShortcut = s;
    }
}

QSize SSCommand::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    QSize content(0, 0);
    if (!m_picture.isNull())
        content = m_picture.deviceIndependentSize().toSize();
    if (!text().isEmpty()) {
        const QSize t = fm.size(Qt::TextShowMnemonic, text());
        content.rwidth() += t.width() + (m_picture.isNull() ? 0 : 4);
        content.rheight() = qMax(content.height(), t.height());
    }
    // On each side one pixel of outline, the bevel and three pixels of air. With a bevel width of
    // 2 that makes 12 in all: a 16 by 16 picture beside a 40 by 15 caption asks for 16 + 4 + 40 +
    // 12 = 72 by 28.
    const int m = 2 * (1 + m_bevelWidth + 3);
    return QSize(qMax(content.width() + m, 24), qMax(content.height() + m, 16));
}

void SSCommand::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QRect r = rect();
    p.fillRect(r, orDefault(m_back, Threed::faceColor()));
    if (r.width() < 3 || r.height() < 3)
        return;

    const bool down = isDown() || (isCheckable() && isChecked());

    // Black outline with open corners, a second one for the default
    // button.
    const QColor dark = Threed::darkColor();
    p.fillRect(QRect(r.left() + 1, r.top(), r.width() - 2, 1), dark);
    p.fillRect(QRect(r.left() + 1, r.bottom(), r.width() - 2, 1), dark);
    p.fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 2), dark);
    p.fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 2), dark);
    r.adjust(1, 1, -1, -1);
    if (m_default && r.width() > 2 && r.height() > 2) {
        p.setPen(dark);
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
    }

    int shift = 0;
    if (down) {
        // Pressed: the face sinks, one shaded line along the top and left.
        p.fillRect(QRect(r.left(), r.top(), r.width(), 1), Threed::shadowColor());
        p.fillRect(QRect(r.left(), r.top(), 1, r.height()), Threed::shadowColor());
        r.adjust(1, 1, 0, 0);
        shift = 1;
    } else {
        r = Threed::drawBevel(p, r, Threed::Bevel::Raised, m_bevelWidth);
    }

    const QRect content = r.translated(shift, shift);
    p.setClipRect(r);
    p.setFont(font());
    const int textFlags = Qt::AlignCenter | Qt::TextShowMnemonic;
    const QString caption = text();
    const QSize pix = m_picture.isNull() ? QSize() : m_picture.deviceIndependentSize().toSize();
    const QSize textSize = caption.isEmpty() ? QSize() : fontMetrics().size(Qt::TextShowMnemonic, caption);
    const int gap = (!pix.isEmpty() && !textSize.isEmpty()) ? 4 : 0;
    const int total = pix.width() + gap + textSize.width();
    int x = content.left() + (content.width() - total) / 2;
    QRect focusAround;
    if (!m_picture.isNull()) {
        const QRect pr(QPoint(x, content.top() + (content.height() - pix.height()) / 2), pix);
        if (isEnabled()) {
            p.drawPixmap(pr, m_picture);
        } else {
            const QIcon icon(m_picture);
            p.drawPixmap(pr, icon.pixmap(pix, devicePixelRatioF(), QIcon::Disabled));
        }
        focusAround = pr;
        x += pix.width() + gap;
    }
    if (!caption.isEmpty()) {
        const QRect tr(x, content.top(), textSize.width(), content.height());
        drawText3D(p, tr, textFlags, caption, orDefault(m_fore, Threed::darkColor()), isEnabled());
        const QRect tight(x, content.top() + (content.height() - textSize.height()) / 2, textSize.width(),
                          textSize.height());
        focusAround = focusAround.isNull() ? tight : focusAround.united(tight);
    }
    if (hasFocus()) {
        p.setClipping(false);
        QRect fr = focusAround.isNull() ? content : focusAround.adjusted(-2, -1, 2, 1);
        fr = fr.intersected(r.adjusted(1, 1, -1, -1));
        drawFocusRect(p, fr);
    }
}

// Enter clicks the focused button at once, on the press; holding it down clicks no second time.
// Keypad Enter arrives with the keypad modifier, which is therefore ignored, while combinations
// such as Ctrl+Enter, and Space, go to the base class.
void SSCommand::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (!event->isAutoRepeat())
            click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

bool SSCommand::event(QEvent *event)
{
    // The focused button takes Enter before the window's default button.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *ke = static_cast<QKeyEvent *>(event);
        if ((ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter)
            && (ke->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // Accepting the override makes Qt deliver the key as a normal press, which
            // keyPressEvent() turns into a click, instead of firing the default button's shortcut.
            // Both places must test for the same keys and modifiers.
            ke->accept();
            return true;
        }
    }
    return QAbstractButton::event(event);
}

// ------------------------------------------------------------ SSMarkButton

namespace {
constexpr int kMarkSize = 13;
constexpr int kMarkGap = 4;
} // namespace

// The common part of the check and option controls: geometry, caption and focus. The mark itself
// comes from drawMark(), which SSCheck and SSOption define.
SSMarkButton::SSMarkButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
}

void SSMarkButton::setForeColor(const QColor &color)
{
    m_fore = color;
    update();
}

void SSMarkButton::setBackColor(const QColor &color)
{
    m_back = color;
    update();
}

void SSMarkButton::setCaptionLeft(bool on)
{
    m_captionLeft = on;
    update();
}

// The mark is centred vertically at the left edge, or at the right one when the caption stands on
// the left: in a control of 100 by 20 it is 13 square at y = 3 and x = 0 or 87. It shrinks in a
// smaller control.
QRect SSMarkButton::markRect() const
{
    const int size = qMin(kMarkSize, qMin(width(), height()));
    const int y = (height() - size) / 2;
    const int x = m_captionLeft ? width() - size : 0;
    return QRect(x, y, size, size);
}

// What the mark and gap leave over, 83 of 100 pixels, and never less than zero.
QRect SSMarkButton::textRect() const
{
    const int used = kMarkSize + kMarkGap;
    if (m_captionLeft)
        return QRect(0, 0, qMax(0, width() - used), height());
    return QRect(used, 0, qMax(0, width() - used), height());
}

bool SSMarkButton::hitButton(const QPoint &pos) const
{
    // A click on the caption or the empty space beside it counts like one on the mark.
    return rect().contains(pos);
}

QSize SSMarkButton::sizeHint() const
{
    const QSize t
        = text().isEmpty() ? QSize(0, fontMetrics().height()) : fontMetrics().size(Qt::TextShowMnemonic, text());
    return QSize(kMarkSize + (text().isEmpty() ? 0 : kMarkGap + t.width() + 2), qMax(kMarkSize, t.height() + 2));
}

void SSMarkButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_back.isValid())
        p.fillRect(rect(), m_back);
    drawMark(p, markRect());
    if (text().isEmpty()) {
        if (hasFocus())
            drawFocusRect(p, markRect().adjusted(-1, -1, 1, 1).intersected(rect()));
        return;
    }
    p.setFont(font());
    const QRect tr = textRect();
    const int flags = Qt::AlignVCenter | (m_captionLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextShowMnemonic;
    drawText3D(p, tr, flags, text(), orDefault(m_fore, Threed::darkColor()), isEnabled());
    if (hasFocus()) {
        QRect bound = fontMetrics().boundingRect(tr, flags, text());
        drawFocusRect(p, bound.adjusted(-1, 0, 1, 0).intersected(rect()));
    }
}

// ----------------------------------------------------------------- SSCheck

SSCheck::SSCheck(QWidget *parent)
    : SSMarkButton(parent)
{ }

SSCheck::SSCheck(const QString &caption, QWidget *parent)
    : SSCheck(parent)
{
    setText(caption);
}

void SSCheck::drawMark(QPainter &p, const QRect &box) const
{
    // The two rings take four pixels, so a smaller box would have no well.
    if (box.width() < 5)
        return;
    // Two sunken rings, then the white well (grey while pressed or
    // disabled).
    QRect r = Threed::drawBevel(p, box, Threed::Bevel::Inset, 1);
    p.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), Threed::darkColor());
    p.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), Threed::darkColor());
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), Threed::faceColor());
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), Threed::faceColor());
    r.adjust(1, 1, -1, -1);
    const bool grey = isDown() || !isEnabled();
    p.fillRect(r, grey ? Threed::faceColor() : Threed::highlightColor());
    if (!isChecked())
        return;
    // The classic tick: seven columns, three pixels tall each.
    const QColor ink = isEnabled() ? Threed::darkColor() : Threed::shadowColor();
    // The top row of each column: down to 4 in the third, then up to 0 in the last. With columns
    // three pixels tall the tick is 7 by 7 and sits with one pixel of air in the 9 by 9 well of a
    // 13-pixel box.
    static const int top[7] = {2, 3, 4, 3, 2, 1, 0};
    const int ox = r.left() + (r.width() - 7) / 2;
    const int oy = r.top() + (r.height() - 7) / 2;
    for (int i = 0; i < 7; ++i)
        p.fillRect(QRect(ox + i, oy + top[i], 1, 3), ink);
}

// ---------------------------------------------------------------- SSOption

SSOption::SSOption(QWidget *parent)
    : SSMarkButton(parent)
{
    // Options with the same parent form one group, in which checking one clears the others.
    setAutoExclusive(true);
}

SSOption::SSOption(const QString &caption, QWidget *parent)
    : SSOption(parent)
{
    setText(caption);
}

void SSOption::setValue(bool on)
{
    // Checking goes the normal way and lets the group clear the other options; clearing an option
    // that is already off changes nothing.
    if (on || !isChecked()) {
        setChecked(on);
        return;
    }
    // An exclusive button refuses to be turned off by itself; the program
    // may still clear the whole group.
    setAutoExclusive(false);
    setChecked(false);
    // Restored only after the button is off, since the group would otherwise hold it checked.
    setAutoExclusive(true);
}

void SSOption::drawMark(QPainter &p, const QRect &box) const
{
    const int d = qMin(box.width(), 12);
    if (d < 5)
        return;
    // Centred with fractions: a 13-pixel box holds a circle of 12 starting half a pixel in.
    const QRectF c(box.left() + (box.width() - d) / 2.0, box.top() + (box.height() - d) / 2.0, d, d);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    auto ring = [&p](const QRectF &rc, const QColor &upper, const QColor &lower) {
        QPen pen(upper, 1.0);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock: 45 to
        // 225 degrees is the upper left half, and the second arc closes the lower right.
        p.drawArc(rc, 45 * 16, 180 * 16);
        pen.setColor(lower);
        p.setPen(pen);
        p.drawArc(rc, 225 * 16, 180 * 16);
    };
    const bool grey = isDown() || !isEnabled();
    p.setPen(Qt::NoPen);
    p.setBrush(grey ? Threed::faceColor() : Threed::highlightColor());
    // The well goes first and reaches under the rings, which then cover its edge.
    p.drawEllipse(c.adjusted(1, 1, -1, -1));
    // Half-pixel offsets put the middle of the one-pixel pen inside the circle, so this ring takes
    // the outermost pixel and the next ring the one within it.
    ring(c.adjusted(0.5, 0.5, -0.5, -0.5), Threed::shadowColor(), Threed::highlightColor());
    ring(c.adjusted(1.5, 1.5, -1.5, -1.5), Threed::darkColor(), Threed::faceColor());
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(isEnabled() ? Threed::darkColor() : Threed::shadowColor());
        // A circle of 12 gets a dot 4 pixels across.
        const qreal dot = d / 3.0;
        p.drawEllipse(QRectF(c.center().x() - dot / 2, c.center().y() - dot / 2, dot, dot));
    }
    p.restore();
}

// ----------------------------------------------------------------- SSFrame

SSFrame::SSFrame(QWidget *parent)
    : QWidget(parent)
{
    (void)accessibleFactoryInstalled;
}

SSFrame::SSFrame(const QString &caption, QWidget *parent)
    : SSFrame(parent)
{
    setCaption(caption);
}

void SSFrame::setCaption(const QString &caption)
{
    m_caption = caption;
    update();
}

void SSFrame::setAlignment(Qt::Alignment alignment)
{
    // Only the horizontal part is kept, as the caption sits on the top line in any case.
    m_alignment = alignment & Qt::AlignHorizontal_Mask;
    update();
}

void SSFrame::setShadow(Shadow shadow)
{
    m_shadow = shadow;
    update();
}

void SSFrame::setForeColor(const QColor &color)
{
    m_fore = color;
    update();
}

void SSFrame::setBackColor(const QColor &color)
{
    m_back = color;
    update();
}

void SSFrame::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_back.isValid())
        p.fillRect(rect(), m_back);
    const QFontMetrics fm = fontMetrics();
    const int top = m_caption.isEmpty() ? 0 : fm.height() / 2;
    const int w = width();
    const int h = height();
    if (w < 4 || h - top < 4)
        return;

    // The caption interrupts the top line.
    int gapLeft = -1;
    int gapRight = -1;
    int textX = 0;
    const int textW = m_caption.isEmpty() ? 0 : fm.horizontalAdvance(m_caption);
    if (!m_caption.isEmpty()) {
        if (m_alignment & Qt::AlignRight)
            textX = w - 8 - textW;
        else if (m_alignment & Qt::AlignHCenter)
            textX = (w - textW) / 2;
        else
            textX = 8;
        textX = qMax(2, textX);
        gapLeft = textX - 2;
        gapRight = textX + textW + 2;
    }

    // An etched line: a shaded rectangle with a lit one a pixel down and
    // right (inset), or the other way round (raised).
    const QColor first = m_shadow == Shadow::Inset ? Threed::shadowColor() : Threed::highlightColor();
    const QColor second = m_shadow == Shadow::Inset ? Threed::highlightColor() : Threed::shadowColor();
    auto box = [&](int x0, int y0, int x1, int y1, const QColor &c) {
        if (gapLeft < 0) {
            p.fillRect(QRect(QPoint(x0, y0), QPoint(x1, y0)), c);
        } else {
            if (gapLeft > x0)
                p.fillRect(QRect(QPoint(x0, y0), QPoint(qMin(gapLeft, x1), y0)), c);
            if (gapRight < x1)
                p.fillRect(QRect(QPoint(qMax(gapRight, x0), y0), QPoint(x1, y0)), c);
        }
        p.fillRect(QRect(QPoint(x0, y1), QPoint(x1, y1)), c);
        p.fillRect(QRect(QPoint(x0, y0), QPoint(x0, y1)), c);
        p.fillRect(QRect(QPoint(x1, y0), QPoint(x1, y1)), c);
    };
    box(0, top, w - 2, h - 2, first);
    box(1, top + 1, w - 1, h - 1, second);

    if (!m_caption.isEmpty()) {
        p.setFont(font());
        drawText3D(p, QRect(textX, 0, textW + 1, fm.height()), Qt::AlignLeft | Qt::AlignTop, m_caption,
                   orDefault(m_fore, Threed::darkColor()), isEnabled());
    }
}

void SSFrame::changeEvent(QEvent *event)
{
    // The font decides the height of the top line and the width of its gap, the enabled state
    // whether the caption is engraved.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

namespace {

// Paints the mark over what the control painted: the paint event is
// dispatched first, then the mark is drawn in the same paint.
class FocusMark : public QObject
{
public:
    FocusMark(QWidget *control, QWidget *surface)
        : QObject(control)
        , m_control(control)
        , m_surface(surface)
    {
        control->installEventFilter(this);
        if (surface != control)
            surface->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == m_control && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) {
            m_surface->update();
            return false;
        }
        if (watched == m_surface && e->type() == QEvent::Paint && !m_painting) {
            m_painting = true;
            QCoreApplication::sendEvent(m_surface, e);
            m_painting = false;
            if (m_control->hasFocus()) {
                // White under the dots: seen on the white lists, the grey
                // lines and the dark pictures alike.
                QPainter p(m_surface);
                const QRect r = m_surface->rect().adjusted(1, 1, -1, -1);
                p.setPen(QPen(Qt::white, 0));
                p.drawRect(r.adjusted(0, 0, -1, -1));
                drawFocusRect(p, r);
            }
            return true;
        }
        return false;
    }

private:
    QWidget *m_control;
    QWidget *m_surface;
    bool m_painting = false;
};

} // namespace

void ShowFocusMark(QWidget *control)
{
    if (!control || control->property("kvFocusMark").toBool())
        return;
    control->setProperty("kvFocusMark", true);
    QWidget *surface = control;
    if (auto *area = qobject_cast<QAbstractScrollArea *>(control))
        surface = area->viewport();
    new FocusMark(control, surface);
}

} // namespace kv
