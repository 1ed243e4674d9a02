// The 3-D controls on the offscreen platform: drawing, mouse, keys,
// option groups and what accessibility tools see.
#include "platform/controlname.h"
#include "platform/fonts.h"
#include "platform/imagecontrol.h"
#include "platform/singleinstance.h"
#include "platform/sscontrols.h"
#include "platform/twips.h"

#include <QAccessible>
#include <QDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

using namespace kv;

namespace {

// Draws the controls into images and compares single pixels or the extent of dark text, and drives
// them with simulated mouse and key events counted by signal spies. Images come from render, which
// needs no visible window, and inkBox finds the text in them by the darkness limit here. Tests of
// input or focus mostly put the controls in a window and wait until it is exposed first. Each test
// builds its own widgets, so none depends on another; only the font substitutions are shared,
// installed once before the tests.
bool isInk(const QColor &c)
{
    return c.red() < 100 && c.green() < 100 && c.blue() < 100;
}

// The bounding box of the dark pixels inside r.
QRect inkBox(const QImage &img, const QRect &r)
{
    // Starts as a null rectangle, which united() ignores, so the first dark pixel sets the box and
    // an area without ink returns it still empty. The bevel shadow 0x80 is 128, over the limit of
    // 100 in isInk, so a search may cover the bevels without counting them.
    QRect box;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (isInk(img.pixelColor(x, y)))
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

// grab() paints the widget and its children even when they were never shown. The fixed 32-bit
// format lets two renders be compared as whole images. Pixel positions in the tests equal widget
// coordinates only at a device pixel ratio of 1.
QImage render(QWidget *w)
{
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// A slot whose name ends in _data fills the table for the slot of the same name, which then runs
// once per row. Qt Test calls initTestCase before all others.
class TestSSControls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void panelDrawsJapaneseCaption();
    void panelShrinksACaptionToShowItWhole();
    void panelBevels_data();
    void panelBevels();
    void panelCaptionAlignment_data();
    void panelCaptionAlignment();
    void panelTransparentKeepsParentVisible();
    void panelClicks();
    void panelAutoSizeFollowsCaption();
    void commandClickedByMouseAndKeys();
    void commandDisabledIgnoresClicks();
    void commandDrawsPressedAndFocus();
    void commandDefaultAndCancelButtons();
    void checkToggles();
    void optionsAreExclusivePerContainer();
    void frameDrawsCaptionInBorder();
    void accessibleNamesAreCaptions();
    void activateAndRestoreBringsWindowBack();
    void imageStretchesAndClicks();
    void shapesDrawInsideTheControl();
};

void TestSSControls::initTestCase()
{
    // Has to come before the first DesignFont, because the tests ask for Windows font names that
    // the test machine may not have.
    InstallFontSubstitutions();
}

void TestSSControls::panelDrawsJapaneseCaption()
{
    SSPanel panel(QStringLiteral("今日の予定"));
    // At 96 dpi, 12 points are 12 * 96 / 72 = 16 pixels, the character size the width check below
    // counts on.
    panel.setFont(DesignFont(QStringLiteral("ＭＳ ゴシック"), 12));
    panel.resize(160, 40);
    const QImage img = render(&panel);
    QVERIFY(!img.isNull());
    QCOMPARE(img.size(), QSize(160, 40) * panel.devicePixelRatioF());
    const QRect ink = inkBox(img, QRect(2, 2, 156, 36));
    // Five full-width characters at 16 px: about 80 px of ink, centred.
    QVERIFY2(ink.width() > 60, qPrintable(QString::number(ink.width())));
    // The panel's middle is (80, 20). The 3 pixels of play allow for glyphs that don't fill their
    // cells evenly.
    QVERIFY(qAbs(ink.center().x() - 80) <= 3);
    QVERIFY(qAbs(ink.center().y() - 20) <= 3);
    // Grey face, raised bevel.
    QCOMPARE(img.pixelColor(10, 3), QColor(0xC0, 0xC0, 0xC0));
    QCOMPARE(img.pixelColor(0, 0), QColor(Qt::white));
    QCOMPARE(img.pixelColor(159, 39), QColor(0x80, 0x80, 0x80));
}

void TestSSControls::panelShrinksACaptionToShowItWhole()
{
    // The address list's count label: 450 x 255 twips, five digits.
    SSPanel panel(QStringLiteral("10000"));
    panel.setOuterBevel(SSPanel::Bevel::Inset);
    panel.setFont(DesignFont(QStringLiteral("MS Sans Serif"), 9));
    // At 96 dpi a pixel is 15 twips, so the label is 30 x 17 pixels, bevels included.
    setGeometryTwips(&panel, 0, 0, 450, 255);
    const QRect room = panel.captionRect();
    // A precondition: if the caption already fitted at the full font, the shrinking checks below
    // would prove nothing.
    QVERIFY(QFontMetrics(panel.font()).horizontalAdvance(panel.caption()) > room.width());
    // Cut off by the bevel as it stands.
    QRect ink = inkBox(render(&panel), QRect(QPoint(0, 0), panel.size()));
    // The ink reaches the last column of the caption area or passes it, which is how a clipped
    // caption shows itself. The message gives both ranges, as the result depends on the fonts
    // installed.
    QVERIFY2(ink.right() >= room.right(), qPrintable(QStringLiteral("ink %1..%2 in %3..%4")
                                                         .arg(ink.left())
                                                         .arg(ink.right())
                                                         .arg(room.left())
                                                         .arg(room.right())));

    panel.setShrinkToFit(true);
    // captionFont() is the font used for drawing, while font() stays as it was set. The width is
    // measured against the same room as before, since shrinking changes the text and not the area.
    QVERIFY(QFontMetrics(panel.captionFont()).horizontalAdvance(panel.caption()) <= room.width());
    ink = inkBox(render(&panel), QRect(QPoint(0, 0), panel.size()));
    // Strict comparisons: at least one free column must remain on each side, so ink that just
    // touches the edge still fails.
    QVERIFY2(ink.left() > room.left() && ink.right() < room.right(), qPrintable(QStringLiteral("ink %1..%2 in %3..%4")
                                                                                    .arg(ink.left())
                                                                                    .arg(ink.right())
                                                                                    .arg(room.left())
                                                                                    .arg(room.right())));
    // A caption that fits keeps the font.
    panel.setCaption(QStringLiteral("12"));
    // Shrinking is still switched on here. The drawing font is worked out anew for each caption,
    // so the small size used for "10000" must not stick.
    QCOMPARE(panel.captionFont(), panel.font());
}

void TestSSControls::panelBevels_data()
{
    QTest::addColumn<int>("outer");
    QTest::addColumn<int>("inner");
    QTest::addColumn<int>("width");
    // The colours expected on the top edge, on the bottom right corner and at the place where an
    // inner bevel would start. Without an inner bevel the third is the plain face.
    QTest::addColumn<QColor>("topLeft");
    QTest::addColumn<QColor>("bottomRight");
    QTest::addColumn<QColor>("innerTopLeft");
    // Light falls from the top left: a raised bevel is white there and grey at the bottom right,
    // and an inset one has the two swapped.
    const QColor white(Qt::white), grey(0x80, 0x80, 0x80), face(0xC0, 0xC0, 0xC0);
    QTest::addRow("raised outer, no inner")
        << int(Threed::Bevel::Raised) << int(Threed::Bevel::None) << 1 << white << grey << face;
    QTest::addRow("inset outer") << int(Threed::Bevel::Inset) << int(Threed::Bevel::None) << 1 << grey << white << face;
    QTest::addRow("no bevel: flat face") << int(Threed::Bevel::None) << int(Threed::Bevel::None) << 1 << face << face
                                         << face;
    // Outer bevel 2 wide, border 3, then the inner bevel at 5.
    QTest::addRow("raised outer, inset inner, width 2")
        << int(Threed::Bevel::Raised) << int(Threed::Bevel::Inset) << 2 << white << grey << grey;
}

void TestSSControls::panelBevels()
{
    QFETCH(int, outer);
    QFETCH(int, inner);
    QFETCH(int, width);
    QFETCH(QColor, topLeft);
    QFETCH(QColor, bottomRight);
    QFETCH(QColor, innerTopLeft);
    SSPanel panel;
    panel.setOuterBevel(Threed::Bevel(outer));
    panel.setInnerBevel(Threed::Bevel(inner));
    panel.setBevelWidth(width);
    panel.resize(60, 40);
    const QImage img = render(&panel);
    // Each pass looks at one ring of the outer bevel. For width 2 it reads (1, 0) and (2, 1) on
    // the top edge, one pixel right of the corner diagonal, and (59, 39) and (58, 38) at the
    // bottom right of the 60 x 40 panel.
    for (int i = 0; i < width; ++i) {
        QCOMPARE(img.pixelColor(i + 1, i), topLeft);
        QCOMPARE(img.pixelColor(59 - i, 39 - i), bottomRight);
    }
    // The inner bevel starts after the outer one and a border of 3, which this test leaves at its
    // default. Width 2 gives 5, so the pixel read is (7, 5); it is set 2 to the right to stay
    // clear of the corner.
    const int innerAt = width + 3;
    QCOMPARE(img.pixelColor(innerAt + 2, innerAt), innerTopLeft);
}

void TestSSControls::panelCaptionAlignment_data()
{
    QTest::addColumn<int>("alignment");
    QTest::addColumn<int>("column"); // 0 left, 1 centre, 2 right third
    // Counted like the column: 0 top, 1 middle, 2 bottom third.
    QTest::addColumn<int>("row");
    QTest::addRow("left top") << int(Qt::AlignLeft | Qt::AlignTop) << 0 << 0;
    QTest::addRow("left middle") << int(Qt::AlignLeft | Qt::AlignVCenter) << 0 << 1;
    QTest::addRow("left bottom") << int(Qt::AlignLeft | Qt::AlignBottom) << 0 << 2;
    QTest::addRow("centre top") << int(Qt::AlignHCenter | Qt::AlignTop) << 1 << 0;
    QTest::addRow("centre middle") << int(Qt::AlignCenter) << 1 << 1;
    QTest::addRow("centre bottom") << int(Qt::AlignHCenter | Qt::AlignBottom) << 1 << 2;
    QTest::addRow("right top") << int(Qt::AlignRight | Qt::AlignTop) << 2 << 0;
    QTest::addRow("right middle") << int(Qt::AlignRight | Qt::AlignVCenter) << 2 << 1;
    QTest::addRow("right bottom") << int(Qt::AlignRight | Qt::AlignBottom) << 2 << 2;
}

void TestSSControls::panelCaptionAlignment()
{
    QFETCH(int, alignment);
    QFETCH(int, column);
    QFETCH(int, row);
    SSPanel panel(QStringLiteral("31"));
    panel.setFont(DesignFont(QStringLiteral("Times New Roman"), 9, true));
    panel.setAlignment(Qt::Alignment(alignment));
    // 150 x 90 divides into nine cells of 50 x 30, large enough for the two small digits to lie
    // within one cell.
    panel.resize(150, 90);
    const QImage img = render(&panel);
    const QRect ink = inkBox(img, QRect(2, 2, 146, 86));
    // Needed before the divisions: the centre of an empty box comes out as (0, 0), so a panel that
    // drew no text would pass the "left top" row.
    QVERIFY(!ink.isEmpty());
    // Integer division turns the centre into a cell number: a caption centred near (75, 45) gives
    // 75 / 50 = 1 and 45 / 30 = 1.
    QCOMPARE(ink.center().x() / 50, column);
    QCOMPARE(ink.center().y() / 30, row);
}

void TestSSControls::panelTransparentKeepsParentVisible()
{
    QWidget parent;
    // Without this a child-level background might not be painted from the palette, and the test
    // needs a known colour behind the label.
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 128));
    parent.setPalette(pal);
    parent.resize(100, 50);
    auto *label = new SSPanel(QStringLiteral("祝"), &parent);
    // With the bevel gone, only the panel's face could still hide the parent.
    label->setOuterBevel(Threed::Bevel::None);
    label->setTransparent(true);
    label->setGeometry(10, 10, 80, 30);
    const QImage img = render(&parent);
    // This is (2, 2) inside the label, away from the centred character. An opaque panel would show
    // its grey face here.
    QCOMPARE(img.pixelColor(12, 12), QColor(0, 0, 128));
}

void TestSSControls::panelClicks()
{
    QWidget window;
    window.resize(200, 100);
    auto *panel = new SSPanel(QStringLiteral("15"), &window);
    panel->setGeometry(10, 10, 60, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicked(panel, &SSPanel::clicked);
    QSignalSpy doubled(panel, &SSPanel::doubleClicked);
    // Carries the button, the modifiers and the position within the panel, in that order; the
    // checks below read them by index.
    QSignalSpy pressed(panel, &SSPanel::mousePressed);

    QTest::mouseClick(panel, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(pressed.at(0).at(0).value<Qt::MouseButton>(), Qt::LeftButton);

    // A right click is a press with its button, not a click.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    QTest::mouseClick(panel, Qt::RightButton, Qt::ControlModifier, QPoint(5, 6));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(pressed.count(), 2);
    QCOMPARE(pressed.at(1).at(0).value<Qt::MouseButton>(), Qt::RightButton);
    QCOMPARE(pressed.at(1).at(1).value<Qt::KeyboardModifiers>(), Qt::ControlModifier);
    QCOMPARE(pressed.at(1).at(2).toPoint(), QPoint(5, 6));

    // A double click: one click, then the double click, and no second
    // click from its release.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    // Only this spy is cleared. The press count isn't checked again after this, and no double
    // click has been counted so far.
    clicked.clear();
    QTest::mouseClick(panel, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QTest::mouseDClick(panel, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QTest::mouseRelease(panel, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QCOMPARE(doubled.count(), 1);
    QCOMPARE(clicked.count(), 1);

    // Pressing, then leaving the panel before the release is no click.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    clicked.clear();
    QTest::mousePress(panel, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    // The panel is 60 wide, so x = 100 lies outside it although the release is still delivered to
    // the panel.
    QTest::mouseRelease(panel, Qt::LeftButton, Qt::NoModifier, QPoint(100, 20));
    QCOMPARE(clicked.count(), 0);
}

void TestSSControls::panelAutoSizeFollowsCaption()
{
    SSPanel label;
    label.setOuterBevel(Threed::Bevel::None);
    label.setFont(DesignFont(QStringLiteral("Times New Roman"), 20));
    label.setAutoSize(SSPanel::AutoSize::BothToCaption);
    label.move(30, 40);
    label.setCaption(QStringLiteral("1"));
    const QSize one = label.size();
    label.setCaption(QStringLiteral("12"));
    QVERIFY(label.width() > one.width());
    // The height comes from the font, not the text, so a longer caption in the same font may only
    // widen the label. The position check after it shows that the label grows to the right and
    // keeps its top left corner.
    QCOMPARE(label.height(), one.height());
    QCOMPARE(label.pos(), QPoint(30, 40));
    label.setFont(DesignFont(QStringLiteral("Times New Roman"), 40));
    // Changing the font alone must resize the label, with no new caption set.
    QVERIFY(label.height() > one.height());
}

void TestSSControls::commandClickedByMouseAndKeys()
{
    QWidget window;
    window.resize(200, 100);
    auto *button = new SSCommand(QStringLiteral("DIAL"), &window);
    // 1410 x 285 twips are 94 x 19 pixels at 96 dpi.
    setGeometryTwips(button, 150, 150, 1410, 285);
    auto *other = new SSCommand(QStringLiteral("ADD"), &window);
    setGeometryTwips(other, 150, 600, 510, 285);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicked(button, &SSCommand::clicked);

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);

    // The counts below are running totals: Return, keypad Enter and Space must each add exactly
    // one click to the one made by the mouse.
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);
    QCOMPARE(clicked.count(), 2);
    QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(clicked.count(), 3);
    QTest::keyClick(button, Qt::Key_Space);
    QCOMPARE(clicked.count(), 4);
    // Shift+Enter is the window's, not the button's.
    QTest::keyClick(button, Qt::Key_Return, Qt::ShiftModifier);
    // Still 4, so the button left the key combination alone.
    QCOMPARE(clicked.count(), 4);
}

void TestSSControls::commandDisabledIgnoresClicks()
{
    SSCommand button(QStringLiteral("DEL"));
    button.resize(60, 24);
    button.setEnabled(false);
    QSignalSpy clicked(&button, &SSCommand::clicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::keyClick(&button, Qt::Key_Return);
    QCOMPARE(clicked.count(), 0);
    // Disabled drawing is only run through here; none of its pixels are compared.
    QVERIFY(!render(&button).isNull());
}

void TestSSControls::commandDrawsPressedAndFocus()
{
    QWidget window;
    auto *button = new SSCommand(QStringLiteral("PRINT"), &window);
    button->setGeometry(0, 0, 80, 26);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    button->clearFocus(); // the window gave it the focus
    // The reference image: not pressed and without focus. Had the button kept the focus, the
    // comparison with the focused image below would find no difference.
    const QImage up = render(button);
    QCOMPARE(up.pixelColor(2, 2), QColor(Qt::white)); // lit bevel
    // Changes the look alone, without a mouse press, so the drawing can be checked apart from the
    // click handling.
    button->setDown(true);
    const QImage down = render(button);
    // When pressed, the two-pixel lit bevel gives way to a single grey line at 1, so the pixel at
    // 2 is already face.
    QCOMPARE(down.pixelColor(2, 2), QColor(0xC0, 0xC0, 0xC0));
    QCOMPARE(down.pixelColor(1, 1), QColor(0x80, 0x80, 0x80)); // sunk
    // Back up before the focus is set, so that focus is the only thing that differs from the first
    // image.
    button->setDown(false);

    button->setFocus();
    QVERIFY(button->hasFocus());
    const QImage focused = render(button);
    QVERIFY(focused != up);
    // The dotted focus rectangle runs round the caption.
    int dots = 0;
    // Leaves out a margin of 3 pixels on each side of the 80 x 26 button, which keeps the frame
    // and bevels out of the count. A pixel counts only if it was face before and is black now, so
    // the caption's own black pixels add nothing.
    for (int y = 3; y < 23; ++y)
        for (int x = 3; x < 77; ++x)
            dots += focused.pixelColor(x, y) == QColor(Qt::black) && up.pixelColor(x, y) == QColor(0xC0, 0xC0, 0xC0);
    QVERIFY2(dots > 30, qPrintable(QString::number(dots)));

    // A picture button shows its picture in the middle.
    QPixmap pic(10, 10);
    pic.fill(Qt::red);
    // With the text gone, only the picture is left to be centred. 10 x 10 in 80 x 26 covers about
    // x 35 to 44 and y 8 to 17, so (40, 13) is in it and (30, 13) beside it.
    button->setText(QString());
    button->setPicture(pic);
    button->clearFocus();
    const QImage withPicture = render(button);
    QCOMPARE(withPicture.pixelColor(40, 13), QColor(Qt::red));
    QVERIFY(withPicture.pixelColor(30, 13) != QColor(Qt::red));
}

void TestSSControls::commandDefaultAndCancelButtons()
{
    QDialog dialog;
    dialog.resize(300, 120);
    auto *edit = new QLineEdit(&dialog);
    edit->setGeometry(10, 10, 200, 24);
    auto *ok = new SSCommand(QStringLiteral("OK"), &dialog);
    ok->setGeometry(10, 50, 80, 26);
    ok->setDefault(true);
    auto *cancel = new SSCommand(QStringLiteral("CANCEL"), &dialog);
    cancel->setGeometry(100, 50, 80, 26);
    cancel->setCancel(true);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Focus works only within the active window, so the dialog is activated before the edit field
    // is focused.
    QApplication::setActiveWindow(&dialog);
    edit->setFocus();
    QSignalSpy okClicked(ok, &SSCommand::clicked);
    QSignalSpy cancelClicked(cancel, &SSCommand::clicked);

    // A line edit doesn't consume Return or Escape, so both pass up to the dialog, which hands
    // them to the default and the cancel button.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(okClicked.count(), 1);
    QTest::keyClick(edit, Qt::Key_Escape);
    QCOMPARE(cancelClicked.count(), 1);

    // A focused button takes Enter itself.
    cancel->setFocus();
    QTest::keyClick(cancel, Qt::Key_Return);
    QCOMPARE(cancelClicked.count(), 2);
    // The default button must stay at 1. If Enter still went to it while another button has the
    // focus, this would be 2.
    QCOMPARE(okClicked.count(), 1);
}

void TestSSControls::checkToggles()
{
    SSCheck check(QStringLiteral("内線発信"));
    check.resize(120, 20);
    QSignalSpy clicked(&check, &SSCheck::clicked);
    QSignalSpy toggled(&check, &SSCheck::toggled);
    QVERIFY(!check.value());
    QTest::mouseClick(&check, Qt::LeftButton, Qt::NoModifier, QPoint(60, 10)); // on the caption
    QVERIFY(check.value());
    QCOMPARE(clicked.count(), 1);
    const QImage on = render(&check);
    check.setValue(false);
    QVERIFY(!check.value());
    // setValue() emits toggled but not clicked, so code that reacts to clicks isn't triggered when
    // the program sets the value.
    QCOMPARE(clicked.count(), 1); // the program's change is no click
    // One for the mouse click and one for setValue(false).
    QCOMPARE(toggled.count(), 2);
    QVERIFY(render(&check) != on);
}

void TestSSControls::optionsAreExclusivePerContainer()
{
    QWidget window;
    auto *port = new SSFrame(QStringLiteral("ポート"), &window);
    port->setGeometry(0, 0, 200, 120);
    QList<SSOption *> com;
    // The four options are children of the frame and not of the window; the parent is what makes
    // them one group.
    for (int i = 0; i < 4; ++i) {
        auto *o = new SSOption(QStringLiteral("COM%1").arg(i + 1), port);
        setControlName(o, arrayName(QStringLiteral("Option3D1"), i));
        o->setGeometry(10, 20 + 24 * i, 80, 20);
        com << o;
    }
    auto *line = new SSFrame(QStringLiteral("回線種類"), &window);
    line->setGeometry(0, 130, 200, 80);
    auto *tone = new SSOption(QStringLiteral("TONE"), line);
    tone->setGeometry(10, 20, 80, 20);
    auto *pulse = new SSOption(QStringLiteral("PALSE"), line);
    pulse->setGeometry(10, 44, 80, 20);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Each group gets a choice first, so that a click in one frame would reveal a change spilling
    // over into the other.
    com[0]->setValue(true);
    tone->setValue(true);
    QTest::mouseClick(com[2], Qt::LeftButton);
    QVERIFY(!com[0]->value());
    QVERIFY(com[2]->value());
    QVERIFY(tone->value()); // the other frame keeps its choice

    // Clicking the chosen one keeps it chosen.
    QTest::mouseClick(com[2], Qt::LeftButton);
    QVERIFY(com[2]->value());

    // Setting an option from code clears its neighbours just as a click does.
    com[3]->setValue(true);
    QVERIFY(!com[2]->value());

    // The program may clear a whole group.
    com[3]->setValue(false);
    for (SSOption *o : com)
        QVERIFY(!o->value());
    // A group that was cleared must still accept a new choice, and the other frame must have kept
    // its own throughout.
    QTest::mouseClick(com[1], Qt::LeftButton);
    QVERIFY(com[1]->value());
    QVERIFY(tone->value());
    QVERIFY(!pulse->value());
}

void TestSSControls::frameDrawsCaptionInBorder()
{
    SSFrame frame(QStringLiteral("データディレクトリ"));
    frame.setFont(DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    frame.resize(200, 100);
    const QImage img = render(&frame);
    // The top line runs at half the text height, so that the caption sits across it.
    const int top = frame.fontMetrics().height() / 2;
    // The etched line runs along the sides and is broken by the caption.
    QCOMPARE(img.pixelColor(0, 50), QColor(0x80, 0x80, 0x80));
    QCOMPARE(img.pixelColor(1, 50), QColor(Qt::white));
    // Left of the caption, where the top line is still unbroken. The ink check below places the
    // caption at 8 or further right, so x = 4 is clear of it.
    QCOMPARE(img.pixelColor(4, top), QColor(0x80, 0x80, 0x80));
    // The search stops at the caption's height; the grey of the border is too light to count as
    // ink.
    const QRect ink = inkBox(img, QRect(0, 0, 200, frame.fontMetrics().height()));
    QVERIFY(ink.left() >= 8);
    QVERIFY(ink.width() > 60);
}

void TestSSControls::accessibleNamesAreCaptions()
{
    QWidget window;
    auto *panel = new SSPanel(QStringLiteral("名前"), &window);
    setControlName(panel, QStringLiteral("Panel3D5"));
    // Has no caption but holds a child, and is expected to be reported as a pane below, where the
    // captioned panel is static text.
    auto *holder = new SSPanel(&window);
    new SSCommand(QStringLiteral("x"), holder);
    auto *button = new SSCommand(QStringLiteral("SAVE"), &window);
    setControlName(button, QStringLiteral("adrsSAVE"));
    auto *option = new SSOption(QStringLiteral("COM1"), &window);
    auto *check = new SSCheck(QStringLiteral("内線発信"), &window);
    auto *frame = new SSFrame(QStringLiteral("ポート"), &window);

    auto text = [](QObject *o) { return QAccessible::queryAccessibleInterface(o)->text(QAccessible::Name); };
    auto role = [](QObject *o) { return QAccessible::queryAccessibleInterface(o)->role(); };
    QCOMPARE(text(panel), QStringLiteral("名前"));
    QCOMPARE(role(panel), QAccessible::StaticText);
    // The control name goes into the description, leaving the accessible name to the caption that
    // users see.
    QCOMPARE(QAccessible::queryAccessibleInterface(panel)->text(QAccessible::Description), QStringLiteral("Panel3D5"));
    panel->setCaption(QStringLiteral("住所"));
    // The name must follow the caption at once, as a screen reader would otherwise go on reading
    // the old text.
    QCOMPARE(text(panel), QStringLiteral("住所"));
    QCOMPARE(role(holder), QAccessible::Pane);
    QCOMPARE(text(button), QStringLiteral("SAVE"));
    QCOMPARE(role(button), QAccessible::Button);
    QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Description), QStringLiteral("adrsSAVE"));
    QCOMPARE(role(option), QAccessible::RadioButton);
    QCOMPARE(role(check), QAccessible::CheckBox);
    QCOMPARE(text(frame), QStringLiteral("ポート"));
    QCOMPARE(role(frame), QAccessible::Grouping);

    // The press action of the button clicks it.
    QSignalSpy clicked(button, &SSCommand::clicked);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
    QVERIFY(iface->actionInterface());
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Waits with the event loop running, because the click may come only after doAction() has
    // returned.
    QTRY_COMPARE(clicked.count(), 1);
}

void TestSSControls::activateAndRestoreBringsWindowBack()
{
    // What the first copy does when a second one starts.
    QWidget window;
    window.resize(200, 100);
    window.show();
    // Minimised after being shown, so the window has a normal state to return to.
    window.showMinimized();
    QVERIFY(window.isMinimized());
    ActivateAndRestore(&window);
    QVERIFY(!window.isMinimized());
    QVERIFY(window.isVisible());

    // Never shown at all, unlike the minimised window: the call has to show it too.
    QWidget hidden;
    ActivateAndRestore(&hidden);
    QVERIFY(hidden.isVisible());
    // A call without a window must simply return.
    ActivateAndRestore(nullptr);
}

void TestSSControls::imageStretchesAndClicks()
{
    QWidget window;
    window.resize(100, 100);
    QPixmap moon(8, 8);
    moon.fill(Qt::yellow);
    auto *image = new ImageControl(moon, &window);
    // The control is larger than its 8 x 8 picture, so the drawn size tells the two modes apart:
    // unstretched, the picture covers 0 to 7 and (12, 12) stays free; stretched, it reaches (15,
    // 15).
    image->setGeometry(10, 10, 17, 17);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QImage img = render(image);
    QCOMPARE(img.pixelColor(3, 3), QColor(Qt::yellow));
    QVERIFY(img.pixelColor(12, 12) != QColor(Qt::yellow)); // own size
    image->setStretch(true);
    img = render(image);
    QCOMPARE(img.pixelColor(15, 15), QColor(Qt::yellow));

    QSignalSpy clicked(image, &ImageControl::clicked);
    QSignalSpy pressed(image, &ImageControl::mousePressed);
    QTest::mouseClick(image, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    QTest::mouseClick(image, Qt::RightButton);
    QCOMPARE(clicked.count(), 1);
    // Both buttons count as presses, but only the left one made a click.
    QCOMPARE(pressed.count(), 2);
    QCOMPARE(pressed.last().at(0).value<Qt::MouseButton>(), Qt::RightButton);
}

void TestSSControls::shapesDrawInsideTheControl()
{
    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, Qt::white);
    parent.setPalette(pal);
    parent.resize(40, 20);
    auto *circle = new ShapeControl(ShapeControl::Shape::Circle, &parent);
    // The smaller side sets the diameter, so the circle spans about x 10 to 29 around (20, 10),
    // and x = 8 is outside it.
    circle->setGeometry(0, 0, 40, 20); // a circle 20 across in the middle
    circle->setFillColor(QColor(0, 0x80, 0));
    circle->setBorderColor(QColor(0xC0, 0xC0, 0xC0));
    // Keeps its default colours, which are part of the test: a black outline one pixel wide and no
    // fill. At 6 x 6 its last outline pixel is (5, 5).
    auto *box = new ShapeControl(ShapeControl::Shape::Rectangle, &parent);
    box->setGeometry(0, 0, 6, 6);
    const QImage img = render(&parent);
    QCOMPARE(img.pixelColor(20, 10), QColor(0, 0x80, 0));
    QCOMPARE(img.pixelColor(8, 10), QColor(Qt::white)); // outside the circle
    QCOMPARE(img.pixelColor(0, 0), QColor(Qt::black)); // the box's outline
    QCOMPARE(img.pixelColor(5, 5), QColor(Qt::black));
    QCOMPARE(img.pixelColor(3, 3), QColor(Qt::white)); // and its empty inside
    // Mouse events pass through a shape to whatever lies beneath, so decoration can't swallow
    // clicks.
    QVERIFY(circle->testAttribute(Qt::WA_TransparentForMouseEvents));
}

QTEST_MAIN(TestSSControls)
#include "test_sscontrols.moc"
