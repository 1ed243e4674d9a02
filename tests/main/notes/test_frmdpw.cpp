// The diary lock-off confirmation, as the options dialog shows it.

#include "common/diarypassword.h"
#include "main/notes/frmdpw.h"
#include "platform/messagebox.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace kv;

// Types into the real dialog and compares its verdict with a password record stored under a
// temporary data directory. The data-driven test stores a record, an empty file or nothing,
// presses Return and waits for the checked signal, whose value must agree with matched(). The
// second test makes the check itself impossible and expects an error box and no match. The last
// one goes through the modal helper, which returns the verdict to its caller.
class TestFrmdpw : public QObject
{
    Q_OBJECT

private slots:
    void okChecksTheTypedText_data()
    {
        QTest::addColumn<QByteArray>("record"); // null: no DIARY.PWD
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("matched");
        const QByteArray hashed = diary::makePasswordRecord("kagi77");
        QTest::addRow("the right password") << hashed << QStringLiteral("kagi77") << true;
        QTest::addRow("a wrong password") << hashed << QStringLiteral("kagi78") << false;
        QTest::addRow("nothing typed against a password") << hashed << QString() << false;
        QTest::addRow("the older form") << diary::olderRecord("abc") << QStringLiteral("abc") << true;
        // QByteArray("") is empty but not null, so this row puts a zero-length file on disk. The
        // last row passes QByteArray(), which is null, and leaves folder and file out.
        QTest::addRow("an empty file matches an empty text") << QByteArray("") << QString() << true;
        QTest::addRow("an empty file, something typed") << QByteArray("") << QStringLiteral("x") << false;
        QTest::addRow("no file matches an empty text") << QByteArray() << QString() << true;
    }
    void okChecksTheTypedText()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, typed);
        QFETCH(bool, matched);
        QTemporaryDir dir;
        if (!record.isNull()) {
            if (record.isEmpty()) {
                // QFile does not create missing folders, so DIARY has to exist before the empty
                // file is opened for writing.
                QDir().mkpath(dir.path() + QStringLiteral("/DIARY"));
                QFile f(dir.path() + QStringLiteral("/DIARY/DIARY.PWD"));
                QVERIFY(f.open(QIODevice::WriteOnly));
            } else {
                QVERIFY(diary::writePasswordRecord(dir.path(), record));
            }
        }
        FRMDPW dlg(dir.path());
        QCOMPARE(dlg.windowTitle(), QStringLiteral("DIARY PASSWORD"));
        QCOMPARE(dlg.Text1->echoMode(), QLineEdit::Password);
        QVERIFY(dlg.Command1->isDefault());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTest::keyClicks(dlg.Text1, typed);
        // A spy records only what is sent after it was made, so it has to stand before Return is
        // pressed.
        QSignalSpy done(&dlg, &FRMDPW::checked);
        QTest::keyClick(dlg.Text1, Qt::Key_Return);
        // The box is emptied at once; the check runs while the window paints.
        QVERIFY(dlg.Text1->text().isEmpty());
        // wait() reacts only to a signal that arrives while it runs, so this also proves that the
        // check does not finish inside the key press.
        QVERIFY(done.wait(5000));
        QCOMPARE(done.first().first().toBool(), matched);
        QCOMPARE(dlg.matched(), matched);
        QVERIFY(!dlg.isVisible());
        // A missing DIARY folder is created by the check.
        QVERIFY(QFileInfo(dir.path() + QStringLiteral("/DIARY")).isDir());
    }

    void aCheckThatCannotRunSaysWhy()
    {
        QTemporaryDir dir;
        QVERIFY(diary::writePasswordRecord(dir.path(), diary::makePasswordRecord("kagi77")));
        diary::setCryptoLibraryForTest("libkv-no-such-crypto.so.9");
        MessageBox::setTestMode(true);
        MessageBox::resetTestState();
        FRMDPW dlg(dir.path());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // The right password is typed, so the false verdict below can only come from the check
        // that failed to run.
        QTest::keyClicks(dlg.Text1, QStringLiteral("kagi77"));
        QSignalSpy done(&dlg, &FRMDPW::checked);
        QTest::keyClick(dlg.Text1, Qt::Key_Return);
        QVERIFY(done.wait(5000));
        diary::setCryptoLibraryForTest(QByteArray());
        QVERIFY(!dlg.matched());
        // The boxes are copied first, so that the shared state and the test mode are put back
        // before the comparisons, which leave the function when they fail.
        const QList<MessageBox::ShownBox> boxes = MessageBox::shownBoxes();
        MessageBox::resetTestState();
        MessageBox::setTestMode(false);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, MessageBox::Icon::Critical);
        QVERIFY2(boxes[0].text.startsWith(QStringLiteral("パスワードを確認できません。\n")), qPrintable(boxes[0].text));
        QVERIFY(boxes[0].text.contains(QStringLiteral("libkv-no-such-crypto.so.9")));
    }

    void modalHelperReturnsTheAnswer()
    {
        QTemporaryDir dir;
        QVERIFY(diary::writePasswordRecord(dir.path(), diary::makePasswordRecord("abc")));
        // The helper returns only after the dialog is closed, so the typing is queued beforehand.
        // The zero timer fires in the dialog's own event loop, when it is the active modal widget.
        QTimer::singleShot(0, [] {
            auto *dlg = qobject_cast<FRMDPW *>(QApplication::activeModalWidget());
            QVERIFY(dlg);
            QTest::keyClicks(dlg->Text1, QStringLiteral("abc"));
            QTest::mouseClick(dlg->Command1, Qt::LeftButton);
        });
        QVERIFY(ConfirmDiaryLockOff(dir.path()));
    }
};

QTEST_MAIN(TestFrmdpw)
#include "test_frmdpw.moc"
