// Printing through a real CUPS queue: a private cupsd (its own socket,
// spool and configuration in a temporary directory) with a queue on the
// CUPS-PDF driver whose device is a file of that directory (so that no
// output lands in a shared place). The printer chosen is remembered, a
// vanished one is not used, the job that reaches the queue holds what was
// drawn where it was drawn, and the queue's filters put it out.

#include "platform/printer.h"

#include "common/settings.h"
#include "platform/fonts.h"
#include "platform/messagebox.h"
#include "support/pdfpage.h"
#include "support/testkit.h"
#include "support/programdir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QTest>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kv;
using namespace kv::test;

namespace {

// The one name for the queue: lpadmin creates it, the print hook picks it and the settings are
// compared with it, so all three must agree.
const QString kQueue = QStringLiteral("KVTEST-PDF");

} // namespace

class TestPrinterCups : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void chosenPrinterIsRememberedAndPrintsThere();
    void vanishedPrinterIsNotUsed();
    void aChoiceThatCannotBeRememberedSaysSo();

private:
    // True when the program ended within 20 seconds with exit code 0. A program that cannot be
    // started counts as a failure too.
    bool runCups(const QString &program, const QStringList &args);
    // Path of the newest complete job in the spool, or an empty string when none turns up within
    // waitMs.
    QString spooledPdf(int waitMs) const;

    // Declared before m_cupsd, so it is destroyed after it: the directory goes away once the
    // process object that works in it is gone.
    QTemporaryDir m_root;
    QProcess m_cupsd;
    QString m_socket;
};

bool TestPrinterCups::runCups(const QString &program, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // CUPS clients take a value that begins with a slash as a socket path. It is set for the child
    // alone here, because this process gets the variable at the end of initTestCase().
    env.insert(QStringLiteral("CUPS_SERVER"), m_socket);
    p.setProcessEnvironment(env);
    p.start(program, args);
    return p.waitForFinished(20000) && p.exitCode() == 0;
}

void TestPrinterCups::initTestCase()
{
    InstallFontSubstitutions();
    if (geteuid() != 0)
        QSKIP("a private cupsd needs root here");
    const QString cupsd = QStandardPaths::findExecutable(QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin")});
    KV_REQUIRE_KIT(!cupsd.isEmpty() && QFile::exists(QStringLiteral("/usr/lib/cups/backend/cups-pdf"))
                       && haveTool(QStringLiteral("lpadmin")) && haveTool(QStringLiteral("pdftotext")),
                   QStringLiteral("cups, printer-driver-cups-pdf and poppler-utils are needed (scripts/deps.sh)"));
    const QString ppd = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
    KV_REQUIRE_KIT(QFile::exists(ppd), QStringLiteral("the CUPS-PDF driver description is missing"));

    const QString d = m_root.path();
    QFile::setPermissions(d, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                 | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                 | QFileDevice::ExeOther);
    for (const char *sub : {"spool", "cache", "state", "tmp"})
        QVERIFY(QDir(d).mkpath(QString::fromLatin1(sub)));
    // The filters run as the scheduler's own user and write there.
    QVERIFY(::chmod(QFile::encodeName(d + QStringLiteral("/tmp")).constData(), 01777) == 0);
    m_socket = d + QStringLiteral("/cups.sock");
    const QByteArray conf = "Listen " + m_socket.toUtf8()
                            + "\n"
                              "LogLevel warn\nPreserveJobFiles Yes\nWebInterface No\nBrowsing No\n"
                              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                              "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                              "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    const QByteArray files = "ServerRoot " + d.toUtf8() + "\nRequestRoot " + d.toUtf8() + "/spool\nCacheDir "
                             + d.toUtf8() + "/cache\nStateDir " + d.toUtf8() + "/state\nTempDir " + d.toUtf8()
                             + "/tmp\nErrorLog " + d.toUtf8() + "/error_log\nAccessLog " + d.toUtf8()
                             + "/access_log\nPageLog " + d.toUtf8() + "/page_log\nFileDevice Yes\n";
    QVERIFY(writeFileAtomic(d + QStringLiteral("/cupsd.conf"), conf));
    QVERIFY(writeFileAtomic(d + QStringLiteral("/cups-files.conf"), files));

    m_cupsd.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), d + QStringLiteral("/cupsd.conf"),
                          QStringLiteral("-s"), d + QStringLiteral("/cups-files.conf")});
    QVERIFY(m_cupsd.waitForStarted());
    QElapsedTimer t;
    t.start();
    // lpstat -r ends with 0 whether or not the scheduler runs yet: the
    // scheduler is up once its socket is there and it takes a new queue
    // (a busy machine may take a while to get it that far).
    const QStringList addQueue{
        QStringLiteral("-p"), kQueue, QStringLiteral("-v"), QStringLiteral("file://") + d + QStringLiteral("/out.prn"),
        QStringLiteral("-P"), ppd,    QStringLiteral("-E")};
    while (!QFileInfo::exists(m_socket) || !runCups(QStringLiteral("lpstat"), {QStringLiteral("-r")})
           || !runCups(QStringLiteral("lpadmin"), addQueue)) {
        QVERIFY2(m_cupsd.state() == QProcess::Running, "cupsd ended");
        QVERIFY2(t.elapsed() < 60000, "cupsd did not come up or take the queue");
        QTest::qWait(200);
    }
    // The programs reach this scheduler, and no other, from here on.
    qputenv("CUPS_SERVER", m_socket.toUtf8());
    QVERIFY(QPrinterInfo::availablePrinterNames().contains(kQueue));
}

void TestPrinterCups::cleanupTestCase()
{
    // After a skip the process was never started and there is nothing to stop.
    if (m_cupsd.state() != QProcess::NotRunning) {
        m_cupsd.terminate();
        if (!m_cupsd.waitForFinished(5000)) {
            m_cupsd.kill();
            m_cupsd.waitForFinished(2000);
        }
    }
}

void TestPrinterCups::init()
{
    // Runs before each test, so the boxes a test looks at are its own.
    MessageBox::setTestMode(true);
    MessageBox::resetTestState();
}

void TestPrinterCups::cleanup()
{
    // Hooks below capture local variables by reference. One left installed could write to a
    // variable that no longer exists.
    setPrinterSetUpHook({});
}

QString TestPrinterCups::spooledPdf(int waitMs) const
{
    QElapsedTimer t;
    t.start();
    const QDir spool(m_root.filePath(QStringLiteral("spool")));
    do {
        // CUPS names a job's first document like d00001-001. The number is padded with zeros, so
        // the last by name is the newest.
        const QStringList jobs = spool.entryList({QStringLiteral("d*-001")}, QDir::Files, QDir::Name);
        if (!jobs.isEmpty()) {
            // The scheduler may still be writing the job: take it once it
            // ends as a whole PDF does.
            const QString path = spool.filePath(jobs.last());
            QFile f(path);
            // The size check keeps the seek position from going negative; 16 bytes have room for
            // %%EOF and a line end after it.
            if (f.open(QIODevice::ReadOnly) && f.size() > 16) {
                f.seek(f.size() - 16);
                if (f.read(16).contains("%%EOF"))
                    return path;
            }
        }
        QTest::qWait(50);
    } while (t.elapsed() < waitMs);
    return QString();
}

void TestPrinterCups::chosenPrinterIsRememberedAndPrintsThere()
{
    // The settings start without a remembered printer, so the name read back later was put there
    // by SetUpPrinter().
    ProgramDir dir(QByteArray("FONT=X\r\n\r\n"));
    // The hook makes the choice without a dialog; returning true accepts it.
    setPrinterSetUpHook([](QPrinter &p) {
        p.setPrinterName(kQueue);
        return true;
    });
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("kivora-cups-test"));
    QVERIFY(SetUpPrinter(printer, nullptr));
    QCOMPARE(ReadSettingValue(dir.path(), kPrinterKey), kQueue);

    {
        // The block ends the surface's life before the spool is searched.
        PrinterSurface page(printer);
        QVERIFY(page.begin());
        page.setFont(QStringLiteral("ARIAL"), 10);
        page.drawText(125, 26, QStringLiteral("1997.3"));
        page.drawLine(20, 20, 22, 20);
        QVERIFY(page.end());
    }
    const QString job = spooledPdf(60000);
    QVERIFY2(!job.isEmpty(), "no job reached the queue");
    // The job is the PDF Qt made, on the printer's page with its margins.
    QPrinter probe(QPrinter::HighResolution);
    // A second printer on the same queue supplies the margins. With a left margin of 5 mm, the
    // word drawn at 125 must start at 130 mm from the paper's edge.
    probe.setPrinterName(kQueue);
    const QPointF offset = probe.pageRect(QPrinter::Millimeter).topLeft();
    const QList<PdfWord> words = pdfWords(job);
    QCOMPARE(words.size(), 1);
    QCOMPARE(words[0].text, QStringLiteral("1997.3"));
    QVERIFY2(std::abs(words[0].box.left() - (offset.x() + 125)) < 0.3,
             qPrintable(QStringLiteral("%1 %2").arg(words[0].box.left()).arg(offset.x())));
    QVERIFY(std::abs(words[0].box.top() - (offset.y() + 26)) < 0.3);
    // The queue's filters ran and the device got the page as PostScript.
    const QString device = m_root.filePath(QStringLiteral("out.prn"));
    // The filters run in other processes after the job is spooled, so the file has to be waited
    // for.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(device).size() > 1000, 30000);
    QFile out(device);
    QVERIFY(out.open(QIODevice::ReadOnly));
    QVERIFY(out.read(4) == "%!PS");

    // The next print opens on the printer chosen.
    QString offered;
    // Returning false cancels, but by then the name the printer was opened with has been noted.
    setPrinterSetUpHook([&](QPrinter &p) {
        offered = p.printerName();
        return false;
    });
    QPrinter again(QPrinter::HighResolution);
    QVERIFY(!SetUpPrinter(again, nullptr));
    QCOMPARE(offered, kQueue);
    QVERIFY(MessageBox::shownBoxes().isEmpty());
}

void TestPrinterCups::aChoiceThatCannotBeRememberedSaysSo()
{
    // A folder stands where KV.INI belongs: the choice cannot be written.
    ProgramDir dir;
    QVERIFY(QDir().mkpath(dir.file(QStringLiteral("KV.INI"))));
    setPrinterSetUpHook([](QPrinter &p) {
        p.setPrinterName(kQueue);
        return true;
    });
    QPrinter printer(QPrinter::HighResolution);
    // The print itself goes on.
    QVERIFY(SetUpPrinter(printer, nullptr, QStringLiteral("MESIRA")));
    QCOMPARE(printer.printerName(), kQueue);
    const QList<MessageBox::ShownBox> boxes = MessageBox::shownBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, MessageBox::Icon::Warning);
    QVERIFY2(boxes[0].text.startsWith(QStringLiteral("選んだプリンタを設定ファイルに記録できませんでした。")),
             qPrintable(boxes[0].text));
}

void TestPrinterCups::vanishedPrinterIsNotUsed()
{
    ProgramDir dir(QByteArray("PRINTER=Gone Away\r\n"));
    QString offered = QStringLiteral("unset");
    setPrinterSetUpHook([&](QPrinter &p) {
        offered = p.printerName();
        return false;
    });
    QPrinter printer(QPrinter::HighResolution);
    QVERIFY(!SetUpPrinter(printer, nullptr));
    QVERIFY(offered != QStringLiteral("Gone Away"));
    // A cancelled set-up leaves the stored name alone, even though that printer was not offered.
    QCOMPARE(ReadSettingValue(dir.path(), kPrinterKey), QStringLiteral("Gone Away"));
}

QTEST_MAIN(TestPrinterCups)
#include "test_printer_cups.moc"
