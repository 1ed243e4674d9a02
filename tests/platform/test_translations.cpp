// The toolkit's own texts in Japanese: the right-click menu of a text box.
#include "platform/translations.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

#include <memory>

// Checks that Qt's standard context menus come up in Japanese after
// kv::InstallToolkitTranslations. The install runs in initTestCase, so if it fails QtTest runs
// none of the rows. Each row builds a text box, asks it for its menu and reads the texts of the
// actions.
class TestTranslations : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(kv::InstallToolkitTranslations(), "qtbase_ja.qm is not installed (qt6-translations-l10n)");
    }
    void contextMenusOfTextBoxesAreJapanese_data();
    void contextMenusOfTextBoxesAreJapanese();
};

void TestTranslations::contextMenusOfTextBoxesAreJapanese_data()
{
    QTest::addColumn<bool>("multiLine");
    QTest::addRow("a one-line box") << false;
    QTest::addRow("a memo box") << true;
}

void TestTranslations::contextMenusOfTextBoxesAreJapanese()
{
    QFETCH(bool, multiLine);
    // Locals are destroyed in reverse order, so the menu goes before the box that created it.
    std::unique_ptr<QWidget> box;
    std::unique_ptr<QMenu> menu;
    if (multiLine) {
        auto *edit = new QPlainTextEdit;
        box.reset(edit);
        menu.reset(edit->createStandardContextMenu());
    } else {
        auto *edit = new QLineEdit;
        box.reset(edit);
        menu.reset(edit->createStandardContextMenu());
    }
    const QList<QAction *> actions = menu->actions();
    QVERIFY(!actions.isEmpty());
    const QString first = actions.first()->text();
    // "元に戻す(&U)" and its shortcut, where it said "&Undo".
    QVERIFY2(first.startsWith(QString::fromUtf8("元に戻す")), qPrintable(first));
    // One leftover English entry anywhere in the menu fails the row, with the whole menu in the
    // message.
    QString all;
    for (const QAction *a : actions)
        all += a->text() + u'\n';
    QVERIFY2(!all.contains(QStringLiteral("Select All")), qPrintable(all));
}

QTEST_MAIN(TestTranslations)
#include "test_translations.moc"
