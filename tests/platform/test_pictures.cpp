// The program's pictures from its folder: PNG, read without Qt's image
// plug-ins, and a stand-in for a missing file or one that is no PNG.
#include "platform/pictures.h"
#include "support/programdir.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

bool mapped(const char *what)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(what);
}

QImage picture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(10, 120, 200));
    return image;
}

} // namespace

class TestPictures : public QObject
{
    Q_OBJECT
private slots:
    // First, before anything has loaded the plug-ins.
    void pngWithoutImagePlugins();
    void menuBarWithoutImagePlugins();
    void otherFormatsAndMissingFiles_data();
    void otherFormatsAndMissingFiles();
};

void TestPictures::pngWithoutImagePlugins()
{
    // The shipped picture, copied: writing one here would load the
    // plug-ins itself.
    kv::test::ProgramDir dir;
    QVERIFY(dir.copyShipped(QStringLiteral("cal.png")));
    const QPixmap pm = kv::ProgramPicture(QStringLiteral("cal.png"));
    QCOMPARE(pm.size(), QSize(48, 48));
    QVERIFY(!kv::ProgramIcon().isNull());
    QVERIFY(!mapped("imageformats/libqgif"));
    QVERIFY(!mapped("imageformats/libqjpeg"));
}

void TestPictures::menuBarWithoutImagePlugins()
{
    QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    kv::InstallPngIconStyle();
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("&File"));
    const auto *more = window.menuBar()->findChild<QToolButton *>(QStringLiteral("qt_menubar_ext_button"));
    QVERIFY(more);
    QVERIFY(!mapped("imageformats/libqgif"));
    QVERIFY(!mapped("imageformats/libqico"));
    QVERIFY(!mapped("imageformats/libqjpeg"));
    // The same arrow as the plain style's (which loads the plug-ins).
    std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("fusion")));
    const QIcon theirs = plain->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    QCOMPARE(more->icon().availableSizes(), theirs.availableSizes());
    for (const QSize size : {QSize(8, 5), QSize(16, 10), QSize(24, 24), QSize(32, 20)}) {
        const auto image = [size](const QIcon &icon) {
            return icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        QCOMPARE(image(more->icon()), image(theirs));
    }
}

void TestPictures::otherFormatsAndMissingFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format"); // empty: no file
    QTest::addColumn<QSize>("size");
    QTest::addRow("a PNG") << QStringLiteral("button.png") << QByteArray("PNG") << QSize(30, 10);
    // The name says PNG: another format is not guessed at.
    QTest::addRow("a BMP under a .png name") << QStringLiteral("old.png") << QByteArray("BMP") << QSize(16, 16);
    QTest::addRow("no file: the stand-in") << QStringLiteral("none.png") << QByteArray() << QSize(16, 16);
    QTest::addRow("not a picture: the stand-in") << QStringLiteral("text.png") << QByteArray("text") << QSize(16, 16);
}

void TestPictures::otherFormatsAndMissingFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);
    kv::test::ProgramDir dir;
    if (format == "text")
        QVERIFY(dir.write(name, "not a picture\r\n"));
    else if (!format.isEmpty())
        QVERIFY(picture(30, 10).save(dir.file(name), format.constData()));
    const QPixmap pm = kv::ProgramPicture(name);
    QVERIFY(!pm.isNull());
    QCOMPARE(pm.size(), size);
}

QTEST_MAIN(TestPictures)
#include "test_pictures.moc"
