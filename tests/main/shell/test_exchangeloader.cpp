// Where kivora looks for its exchange module and what it refuses to load:
// the real module, copied into folders of the test's own.
#include "common/schedulestore.h"
#include "common/textfile.h"
#include "exchange/loader.h"
#include "platform/programstart.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Points the loader at temporary folders and checks which module paths it tries, what it refuses
// and with which message, and that a proper module really works. The tests steer it through
// setProgramBesideDirectory, which stays in force for the whole process, so each sets the folder
// anew before it calls LoadExchange. The failing cases come first, because a module that has been
// loaded stays loaded and would hide them.
const QString kModule = QStringLiteral(KV_PROGRAM_DIR "/libkvexchange.so");

// Makes the folder if needed and succeeds when it is there already. QFile::copy does not
// overwrite, so a second copy into the same folder returns false.
bool copyModule(const QString &folder)
{
    return QDir().mkpath(folder) && QFile::copy(kModule, folder + QStringLiteral("/libkvexchange.so"));
}

} // namespace

// Qt Test runs the slots in the order of their declaration, which the last one relies on. A new
// test that expects a refusal belongs before it.
class TestExchangeLoader : public QObject
{
    Q_OBJECT
private slots:
    void missing();
    void notInTheCurrentFolder();
    void refused_data();
    void refused();
    // Last: once loaded, the module stays.
    void fromTheInstallsLibFolder();
};

void TestExchangeLoader::missing()
{
    // An empty folder, so neither the place beside the program nor the one derived from it holds a
    // module.
    QTemporaryDir bin;
    kv::setProgramBesideDirectory(bin.path());
    QString error;
    QVERIFY(!kv::LoadExchange(&error));
    const QStringList looked = kv::ExchangeModuleCandidates();
    // One path beside the program and one in the lib folder of an installation. The message has to
    // name both, so that a user can see where the file was expected.
    QCOMPARE(looked.size(), 2);
    for (const QString &path : looked)
        QVERIFY2(error.contains(path), qPrintable(error));
    QCOMPARE(looked.first(), bin.filePath(QStringLiteral("libkvexchange.so")));
}

void TestExchangeLoader::notInTheCurrentFolder()
{
    // The module lies only in the current folder, and the program folder is empty. A search by
    // bare name or relative path would find it; the loader must not.
    QTemporaryDir bin, here;
    QVERIFY(copyModule(here.path()));
    QVERIFY(QDir::setCurrent(here.path()));
    kv::setProgramBesideDirectory(bin.path());
    QString error;
    QVERIFY(!kv::LoadExchange(&error));
    QVERIFY2(!error.contains(here.path()), qPrintable(error));
    // Nor through a relative program folder.
    kv::setProgramBesideDirectory(QStringLiteral("."));
    // A relative program folder would make the current folder count after all, so it yields no
    // candidates instead of a path such as ./libkvexchange.so.
    QVERIFY(kv::ExchangeModuleCandidates().isEmpty());
    QVERIFY(!kv::LoadExchange(&error));
    // Leaves the temporary folder before it is removed at the end of the function; otherwise the
    // process would go on in a folder that no longer exists.
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
}

void TestExchangeLoader::refused_data()
{
    // The kind selects what refused() puts at the module's path, and the other column is a part of
    // the message that tells this reason from the rest.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    QTest::addRow("not a library") << QStringLiteral("text") << QStringLiteral("を読み込めません");
    QTest::addRow("a library without the factory") << QStringLiteral("other") << QStringLiteral("組みになっていません");
    QTest::addRow("a folder of that name")
        << QStringLiteral("folder") << QStringLiteral("通常のファイルではありません");
    QTest::addRow("others may write the file") << QStringLiteral("file o+w") << QStringLiteral("書き換えられる");
    QTest::addRow("others may write the folder") << QStringLiteral("folder o+w") << QStringLiteral("書き換えられる");
}

void TestExchangeLoader::refused()
{
    QFETCH(QString, kind);
    QFETCH(QString, says);
    QTemporaryDir bin;
    const QString path = bin.filePath(QStringLiteral("libkvexchange.so"));
    if (kind == u"text") {
        // Begins with the mark of an ELF file but goes on as plain text. The literal is split
        // because E is a hex digit and would otherwise be read as part of the \x escape.
        QVERIFY(kv::writeFileAtomic(path, "\x7f"
                                          "ELF but not really\n"));
    } else if (kind == u"other") {
        // A real shared library, but not ours.
        QVERIFY(QFile::copy(QStringLiteral(KV_OTHER_LIBRARY), path));
    } else if (kind == u"folder") {
        // The right name, but a folder, so a check for mere existence would accept it.
        QVERIFY(QDir().mkpath(path));
    } else {
        // The genuine module, which would load as it stands: the write permission added next is
        // the only ground for refusing it.
        QVERIFY(copyModule(bin.path()));
        const QString target = kind == u"file o+w" ? path : bin.path();
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        // Adds the one bit to the mode just read and keeps the rest: a folder with 0700 becomes
        // 0702.
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), st.st_mode | S_IWOTH), 0);
    }
    kv::setProgramBesideDirectory(bin.path());
    QString error;
    QVERIFY(!kv::LoadExchange(&error));
    // The message names the file even when it is the folder around it that others may write.
    QVERIFY2(error.contains(path), qPrintable(error));
    QVERIFY2(error.contains(says), qPrintable(error));
    ::chmod(QFile::encodeName(bin.path()).constData(), 0700);
}

void TestExchangeLoader::fromTheInstallsLibFolder()
{
    // bin/kivora and lib/kivora/libkvexchange.so, as installed.
    QTemporaryDir root;
    const QString bin = root.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    kv::setProgramBesideDirectory(bin);
    // The candidates are listed although nothing exists there yet. value(1) gives an empty string
    // when there is no second one, and the next check then fails instead of the program crashing.
    const QString installed = kv::ExchangeModuleCandidates().value(1);
    // The path must stay within the temporary root before anything is copied there. The slash
    // keeps a neighbouring folder whose name merely begins the same from passing.
    QVERIFY2(installed.startsWith(root.path() + QLatin1Char('/')), qPrintable(installed));
    // The folder comes from the loader's own answer, so the test does not repeat the layout of the
    // lib folder.
    QVERIFY(copyModule(QFileInfo(installed).absolutePath()));

    QString error;
    kv::Exchange *exchange = kv::LoadExchange(&error);
    QVERIFY2(exchange, qPrintable(error));
    // A second call hands out the same object, so callers may ask again and need not keep the
    // pointer.
    QCOMPARE(kv::LoadExchange(), exchange);

    // The module does the work: a day of the schedule out as iCalendar.
    QTemporaryDir data;
    QVERIFY(kv::AppendRecord(kv::ScheduleFilePath(data.path()),
                             kv::ScheduleRecord::forDay(QDate(2026, 3, 9), u"会議\r\n*09:30 打合せ")));
    kv::ICalExportOptions options;
    // Fifteen minutes ahead of the event comes out as TRIGGER:-PT15M.
    options.alarmLeadMinutes = 15;
    int days = 0;
    const QString out = data.filePath(QStringLiteral("out.ics"));
    QVERIFY2(exchange->exportICalFile(data.path(), out, options, {}, {}, &days, &error), qPrintable(error));
    // Counts days, not lines: the record holds two lines of text but is one day.
    QCOMPARE(days, 1);
    const QByteArray ics = kv::readWholeFile(out).value_or(QByteArray());
    QVERIFY(ics.contains("DTSTART;TZID=Asia/Tokyo:20260309T093000\r\n"));
    QVERIFY(ics.contains("TRIGGER:-PT15M\r\n"));
}

// No GUI application is created, so loading the module and exporting with it must work without
// one.
QTEST_GUILESS_MAIN(TestExchangeLoader)
#include "test_exchangeloader.moc"
