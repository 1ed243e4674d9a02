// The CSV conversion window on real files, offscreen: picking the file,
// the mapping by clicks, the import's questions and modes, the export with
// its progress bar.

#include "common/addressstore.h"
#include "common/textcodec.h"
#include "main/options/csvwindow.h"
#include "platform/messagebox.h"
#include "platform/sscontrols.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace kv;

namespace {

// Works the conversion window through its widgets and checks the message boxes, the stored records
// and the files it leaves. The input lies in m_files; the address book, its backup and the exports
// go to m_data, and both directories and the settings are made anew for each test. A CSV import
// follows a fixed order: open the directory, choose a file, give its columns to labels, queue the
// answer, click Command1. The answer must come before the click, because the question is asked and
// answered while the click is handled.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A file that cannot be opened gives the marker, so a missing file never compares equal to an
// empty one.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Texts in row order. In List1 row 0 stands for no column, so index n of the result is column n of
// the file.
QStringList items(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out.append(list->item(i)->text());
    return out;
}

} // namespace

class TestCsvWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_data;
    QTemporaryDir m_files;
    Settings m_settings;

private slots:
    void init()
    {
        // QTemporaryDir has no copy assignment, so the member is destroyed and built again in the
        // same place. The two lines belong together: without the second, the destructor would
        // later run on a dead object.
        m_data.~QTemporaryDir();
        new (&m_data) QTemporaryDir;
        m_files.~QTemporaryDir();
        new (&m_files) QTemporaryDir;
        // Some tests switch on keys or set the program directory, so each one starts from default
        // settings.
        m_settings = Settings();
        m_settings.PATHNUM = 1;
        m_settings.DATAPATH[0] = m_data.path();
        m_settings.CSVMODERN = 1;
        // The names count from 0 and the labels from 1: FIELDNAME[0] is 項目1 and appears in
        // FIELD[1].
        for (int i = 0; i < 5; ++i)
            m_settings.FIELDNAME[size_t(i)] = QStringLiteral("項目%1").arg(i + 1);
        MessageBox::setTestMode(true);
        MessageBox::resetTestState();
    }

    void loadingShowsTheUserFieldsAndTheFiles()
    {
        writeFile(m_files.filePath(u"a.csv"_qs), "x\r\n");
        writeFile(m_files.filePath(u"B.CSV"_qs), "x\r\n");
        writeFile(m_files.filePath(u"c.txt"_qs), "x\r\n");
        writeFile(m_files.filePath(u"d.k3"_qs), "x\r\n");
        CSV w(m_settings);
        QCOMPARE(w.FIELD[1]->caption(), u"項目1"_qs);
        QCOMPARE(w.FIELD[5]->caption(), u"項目5"_qs);
        QCOMPARE(w.filepatan->text(), u"*.CSV;*.K3"_qs);
        // The bar is one unit wide while nothing runs, and it returns to that width after an
        // export.
        QCOMPARE(w.progressWidth(), 1);
        QVERIFY(w.openDirectory(m_files.path()));
        // The pattern ignores case, so a.csv and d.k3 match, and so does the order: a.csv stands
        // before B.CSV, where plain byte order would put the capital first.
        QCOMPARE(items(w.File1), (QStringList{u"a.csv"_qs, u"B.CSV"_qs, u"d.k3"_qs}));
        // A typed pattern takes effect with the next click in the directory list.
        w.filepatan->setText(u"*.txt"_qs);
        // Typing a pattern alone does not read the directory again, so the three old names are
        // still there.
        QCOMPARE(w.File1->count(), 3);
        // The click has to hit the middle of a row in the viewport. The first row leaves the
        // directory unchanged, as c.txt from the same folder then shows.
        const QRect r = w.Dir1->visualItemRect(w.Dir1->item(0));
        QTest::mouseClick(w.Dir1->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(items(w.File1), (QStringList{u"c.txt"_qs}));
    }

    void aTypedPathOpensADirectoryOrChoosesAFile()
    {
        QDir(m_files.path()).mkdir(u"下のフォルダ"_qs);
        const QString file = m_files.filePath(u"下のフォルダ/住所.csv"_qs);
        writeFile(file, toCp932(u"名前,電話\r\n"_qs));
        CSV w(m_settings);
        w.DirPath->setText(file);
        QTest::keyClick(w.DirPath, Qt::Key_Return);
        // A path to a file does two things: its folder becomes the current directory and the file
        // itself is chosen, with its two columns counted.
        QCOMPARE(w.currentDirectory(), m_files.filePath(u"下のフォルダ"_qs));
        QCOMPARE(w.columnCount(), 2);
        w.DirPath->setText(m_files.filePath(u"none"_qs));
        QTest::keyClick(w.DirPath, Qt::Key_Return);
        QCOMPARE(MessageBox::shownBoxes().size(), 1);
        // A path that does not exist gives one message and leaves the directory where it was.
        QCOMPARE(w.currentDirectory(), m_files.filePath(u"下のフォルダ"_qs));
    }

    void choosingAFileFillsTheColumnList_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addRow("Shift-JIS") << toCp932(u"山田,やまだ,03-1111\r\n"_qs);
        QTest::addRow("UTF-8") << (u"山田,やまだ,03-1111\r\n"_qs).toUtf8();
        // The three bytes are the UTF-8 byte order mark. They must not end up in the first column,
        // which is expected as 山田 in all three rows.
        QTest::addRow("UTF-8 with a mark") << QByteArray("\xEF\xBB\xBF") + (u"山田,やまだ,03-1111\r\n"_qs).toUtf8();
    }
    void choosingAFileFillsTheColumnList()
    {
        QFETCH(QByteArray, bytes);
        writeFile(m_files.filePath(u"in.csv"_qs), bytes);
        CSV w(m_settings);
        w.openDirectory(m_files.path());
        // An old caption and a label other than the first are set on purpose, to show that
        // choosing a file clears the mapping and goes back to label 1.
        w.D[5]->setCaption(u"old"_qs);
        w.setCurrentLabel(7);
        w.File1->setCurrentRow(0);
        w.Command2->click();
        // One row for no column, then the values of the first line of the file, each with its
        // column number counted from 1.
        QCOMPARE(items(w.List1),
                 (QStringList{u" << 該当項目なし >>"_qs, u"1 山田"_qs, u"2 やまだ"_qs, u"3 03-1111"_qs}));
        QCOMPARE(w.columnCount(), 3);
        QCOMPARE(w.D[5]->caption(), QString());
        QCOMPARE(w.currentLabel(), 1);
        // The current label is marked by its colours, dark blue with yellow text, while the others
        // stay white.
        QCOMPARE(w.D[1]->backColor(), QColor(0, 0, 200));
        QCOMPARE(w.D[1]->foreColor(), QColor(200, 200, 0));
        QCOMPARE(w.D[2]->backColor(), QColor(Qt::white));
    }

    void clicksMapColumnsToLabels()
    {
        writeFile(m_files.filePath(u"in.csv"_qs), "a,b,c\r\n");
        CSV w(m_settings);
        w.openDirectory(m_files.path());
        w.chooseFile(u"in.csv"_qs);
        // Row 2 is column 2, because row 0 is the entry for no column.
        const QRect r = w.List1->visualItemRect(w.List1->item(2));
        QTest::mouseClick(w.List1->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(w.D[1]->caption(), u"2 b"_qs);
        // Giving a column to a label moves on to the next label, so a file can be mapped by
        // clicking its columns one after another.
        QCOMPARE(w.currentLabel(), 2);
        QTest::mouseClick(w.D[23], Qt::LeftButton);
        QCOMPARE(w.currentLabel(), 23);
        w.assignColumnItem(3);
        QCOMPARE(w.D[23]->caption(), u"3 c"_qs);
        // Label 23 is the last one, so the next step goes round to label 1.
        QCOMPARE(w.currentLabel(), 1);
    }

    void tooManyColumnsAreRefusedBeforeAnyQuestion()
    {
        QByteArray line;
        for (int i = 0; i < 41; ++i)
            line += "v,";
        // Each of the 41 values was added with a comma. The last comma is taken off, as it would
        // stand for a 42nd, empty column.
        line.chop(1);
        writeFile(m_files.filePath(u"wide.csv"_qs), line + "\r\n");
        CSV w(m_settings);
        w.openDirectory(m_files.path());
        w.chooseFile(u"wide.csv"_qs);
        w.assignColumnItem(1);
        w.Command1->click();
        const auto boxes = MessageBox::shownBoxes();
        // The warning is the only box: the question whether to add the data never comes up, and no
        // book is created.
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, u"入力ファイルの項目数は４０までです。"_qs);
        QCOMPARE(boxes[0].title, u"注    意      "_qs);
        QCOMPARE(boxes[0].icon, MessageBox::Icon::Warning);
        QVERIFY(!QFile::exists(m_data.filePath(u"KVADR.DAT"_qs)));
    }

    void addModeImportsAfterItsQuestion()
    {
        const AddressStore store(m_data.path());
        AddressRecord old;
        old.name = u"前からの人"_qs;
        // One entry is already there, so that adding two gives three, where replacing would give
        // two.
        QVERIFY(store.AppendRecord(old));
        writeFile(m_files.filePath(u"in.csv"_qs), toCp932(u"佐藤,さとう\r\n伊藤,いとう\r\n"_qs));
        CSV w(m_settings);
        w.openDirectory(m_files.path());
        w.chooseFile(u"in.csv"_qs);
        // The window starts at label 1 and moves on after each call, so these two lines map
        // columns 1 and 2 to labels 1 and 2.
        w.assignColumnItem(1);
        w.assignColumnItem(2);
        MessageBox::queueAnswer(MessageBox::Ok);
        w.Command1->click();
        const auto boxes = MessageBox::shownBoxes();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0].text, u"既存の住所データに追加登録します。"_qs);
        QCOMPARE(boxes[0].title, u"ＣＳＶデータ追加"_qs);
        // Cancel is the default, so Return pressed without reading does not start the import.
        QCOMPARE(boxes[0].defaultButton, MessageBox::Cancel);
        QCOMPARE(boxes[1].text, u"終了しました。"_qs);
        QCOMPARE(boxes[1].title, u"変換終了"_qs);
        QCOMPARE(boxes[1].icon, MessageBox::Icon::Information);
        QCOMPARE(store.RecordCount(), 3);
        // Records count from 1, and the old entry is the first, so 伊藤 is the third. The reading
        // いとう is stored in half-width katakana.
        QCOMPARE(store.ReadRecord(3)->kana, u"ｲﾄｳ"_qs);
        // The backup was made before the question, from the book as it was.
        QCOMPARE(readFile(m_data.filePath(u"KVADR.BAK"_qs)).size(), kAddressRecordSize);
        // The labels show the last entry imported.
        QCOMPARE(w.D[1]->caption(), u"伊藤"_qs);
        QCOMPARE(w.D[2]->caption(), u"ｲﾄｳ"_qs);
        QCOMPARE(w.D[18]->caption(), u"100000"_qs);
    }

    // A UTF-8 file holds characters Shift-JIS cannot: the entries come in
    // with "?", and the closing message names and counts them.
    void replacedCharactersAreCountedInTheClosingMessage()
    {
        const AddressStore store(m_data.path());
        // Four characters have no place in Shift-JIS: the 𠮷 outside the basic plane, ü twice and €
        // once. The wave dash is a case of its own, checked at the end.
        writeFile(m_files.filePath(u"in.csv"_qs),
                  QString::fromUtf16(u"\U00020BB7田,よしだ\r\nMüller ü,みゅらー\r\n5€ \u301c,ごゆーろ\r\n").toUtf8());
        CSV w(m_settings);
        w.openDirectory(m_files.path());
        w.chooseFile(u"in.csv"_qs);
        w.assignColumnItem(1);
        w.assignColumnItem(2);
        MessageBox::queueAnswer(MessageBox::Ok);
        w.Command1->click();
        const auto boxes = MessageBox::shownBoxes();
        QCOMPARE(boxes.size(), 2);
        // Each character is named once but every occurrence counts, so three names stand beside a
        // count of four.
        QCOMPARE(boxes[1].text, QString::fromUtf16(u"終了しました。\n次の文字は保存できないため「?」に置き換えました："
                                                   u"\U00020BB7、ü、€（4 文字）"));
        QCOMPARE(boxes[1].icon, MessageBox::Icon::Information);
        QCOMPARE(store.RecordCount(), 3);
        // The first character takes two UTF-16 units, yet it gives a single ?.
        QCOMPARE(store.ReadRecord(1)->name, u"?田"_qs);
        QCOMPARE(store.ReadRecord(2)->name, u"M?ller ?"_qs);
        // The wave dash is stored as its Windows twin, not counted.
        QCOMPARE(store.ReadRecord(3)->name, QString::fromUtf16(u"5? \uff5e"));
    }

    void cancelInReplaceModeChangesNothing()
    {
        const AddressStore store(m_data.path());
        AddressRecord old;
        old.name = u"前からの人"_qs;
        QVERIFY(store.AppendRecord(old));
        const QByteArray before = readFile(store.filePath());
        writeFile(m_files.filePath(u"in.csv"_qs), "a\r\nb\r\n");
        CSV w(m_settings);
        w.openDirectory(m_files.path());
        w.chooseFile(u"in.csv"_qs);
        w.assignColumnItem(1);
        w.Option3D1->click();
        // The two options exclude each other: choosing to replace switches adding off.
        QVERIFY(w.Option3D1->value());
        QVERIFY(!w.Option3D2->value());
        MessageBox::queueAnswer(MessageBox::Cancel);
        w.Command1->click();
        QCOMPARE(MessageBox::shownBoxes().size(), 1);
        QCOMPARE(MessageBox::shownBoxes()[0].title, u"ＣＳＶデータ書き換え"_qs);
        QCOMPARE(readFile(store.filePath()), before);
        // In this mode a cancel leaves no backup either, whereas add mode makes its copy before
        // the question.
        QVERIFY(!QFile::exists(m_data.filePath(u"KVADR.BAK"_qs)));
        // OK replaces the book.
        MessageBox::queueAnswer(MessageBox::Ok);
        w.Command1->click();
        // Two records from the file and none from before: the old entry is now only in the backup.
        QCOMPARE(store.RecordCount(), 2);
        QCOMPARE(readFile(m_data.filePath(u"KVADR.BAK"_qs)), before);
    }

    void exportShowsItsProgress()
    {
        const AddressStore store(m_data.path());
        for (int i = 0; i < 50; ++i) {
            AddressRecord r;
            r.name = QStringLiteral("人%1").arg(i);
            QVERIFY(store.AppendRecord(r));
        }
        CSV w(m_settings);
        w.show();
        int widthAtEnd = -1;
        // The full width can be seen only while the closing box is open, because the bar is back
        // at 1 when the click returns. The hook measures it then and answers both boxes with OK.
        MessageBox::setAnswerHook([&](const MessageBox::ShownBox &box) {
            if (box.text.startsWith(u"終了しました。"_qs))
                widthAtEnd = w.progressWidth();
            return MessageBox::Ok;
        });
        w.Command3->click();
        const auto boxes = MessageBox::shownBoxes();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0].text, u"住所データをデータディレクトリの\nKVADR.CSVに出力します。"_qs);
        QCOMPARE(boxes[0].title, u"ファイル出力"_qs);
        QCOMPARE(boxes[1].title, u"ＣＳＶファイル出力"_qs);
        // At the end the bar fills its panel except for 4 units.
        QCOMPARE(widthAtEnd, w.Panel3D7->width() - 4);
        QCOMPARE(w.progressWidth(), 1);
        const QByteArray csv = readFile(m_data.filePath(u"KVADR.CSV"_qs));
        // One line end for each of the 50 entries, so the file has no heading line.
        QCOMPARE(csv.count("\r\n"), 50);
    }

    void theEncodingReadIsShownAndCanBeChanged()
    {
        // The program's own export of entries in romaji: valid Shift-JIS
        // whose half-width katakana are valid UTF-8 as well.
        writeFile(m_files.filePath(u"KVADR.CSV"_qs), toCp932(u"Yuki,ﾅｶ ﾕｷ,75/12/25\r\nMika,ﾐｶ,1980/7/7\r\n"_qs));
        CSV w(m_settings);
        QVERIFY(w.CSVCODE->isVisible() || !w.isVisible());
        // Before a file is chosen there is no encoding to change, so the box is disabled.
        QVERIFY(!w.CSVCODE->isEnabled());
        w.openDirectory(m_files.path());
        w.chooseFile(u"KVADR.CSV"_qs);
        QCOMPARE(w.CSVCODE->currentText(), u"Shift-JIS"_qs);
        QVERIFY(w.CSVCODE->isEnabled());
        QCOMPARE(items(w.List1).at(2), u"2 ﾅｶ ﾕｷ"_qs);
        // Read as UTF-8 on the user's word, the same bytes give other text.
        w.CSVCODE->setCurrentIndex(w.CSVCODE->findText(u"UTF-8"_qs));
        // setCurrentIndex does not send activated, which Qt keeps for a choice made by the user,
        // so the test sends it itself.
        emit w.CSVCODE->activated(w.CSVCODE->currentIndex());
        QCOMPARE(int(w.inputEncoding()), int(CsvEncoding::Utf8));
        QVERIFY(items(w.List1).at(2) != u"2 ﾅｶ ﾕｷ"_qs);
        // And back: the import reads the file as the user chose.
        w.CSVCODE->setCurrentIndex(w.CSVCODE->findText(u"Shift-JIS"_qs));
        emit w.CSVCODE->activated(w.CSVCODE->currentIndex());
        for (int column = 1; column <= 3; ++column)
            w.assignColumnItem(column);
        MessageBox::queueAnswer(MessageBox::Ok);
        w.Command1->click();
        const auto boxes = MessageBox::shownBoxes();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[1].text, u"終了しました。"_qs);
        const AddressStore store(m_data.path());
        QCOMPARE(store.RecordCount(), 2);
        QCOMPARE(store.ReadRecord(1)->kana, u"ﾅｶ ﾕｷ"_qs);
        QCOMPARE(store.ReadRecord(2)->kana, u"ﾐｶ"_qs);
        // The birthday 1980/7/7 is brought into the stored form, two digits each for year, month
        // and day.
        QCOMPARE(store.ReadRecord(2)->birthday, u"80/07/07"_qs);
    }

    void birthdaysThatAreNoDateAreCounted()
    {
        writeFile(m_files.filePath(u"in.csv"_qs), toCp932(u"佐藤,昭和50年12月25日\r\n伊藤,春ごろ\r\n加藤,?\r\n"_qs));
        CSV w(m_settings);
        w.openDirectory(m_files.path());
        w.chooseFile(u"in.csv"_qs);
        w.assignColumnItem(1);
        // Column 2 is the birthday here, so label 2, the reading, is skipped by hand.
        w.setCurrentLabel(3);
        w.assignColumnItem(2);
        MessageBox::queueAnswer(MessageBox::Ok);
        w.Command1->click();
        const auto boxes = MessageBox::shownBoxes();
        QCOMPARE(boxes.size(), 2);
        // Both 春ごろ and ? count as unreadable, while the date in the Japanese calendar does not.
        QCOMPARE(boxes[1].text, u"終了しました。\n日付として読めない誕生日 2 件は、そのまま取り込みました。"_qs);
        const AddressStore store(m_data.path());
        // Shōwa 50 is 1975, since the era's first year is 1926, and only the last two digits are
        // stored.
        QCOMPARE(store.ReadRecord(1)->birthday, u"75/12/25"_qs);
        // A text that is no date is kept word for word, so nothing the user wrote is lost.
        QCOMPARE(store.ReadRecord(2)->birthday, u"春ごろ"_qs);
    }

    void exportInUtf8IsRememberedAndNamed_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QByteArray>("iniLine");
        QTest::addColumn<bool>("mark");
        QTest::addRow("UTF-8") << u"UTF-8 (BOM付き)"_qs << QByteArray("CSVEXPORT=UTF-8") << true;
        QTest::addRow("Shift-JIS") << u"Shift-JIS"_qs << QByteArray("CSVEXPORT=SJIS") << false;
    }
    void exportInUtf8IsRememberedAndNamed()
    {
        QFETCH(QString, choice);
        QFETCH(QByteArray, iniLine);
        QFETCH(bool, mark);
        QTemporaryDir program;
        // The file exists but has no line for the export encoding, so the window has to start with
        // its default.
        writeFile(program.filePath(u"KV.INI"_qs), "ALARM=10\r\n");
        m_settings.programDirectory = program.path();
        const AddressStore store(m_data.path());
        AddressRecord r;
        r.name = u"山田ゃ"_qs;
        r.kana = u"ﾔﾏﾀﾞ"_qs;
        QVERIFY(store.AppendRecord(r));
        {
            // The block ends this window before KV.INI is read and before a second window is
            // opened on the same settings.
            CSV w(m_settings);
            QVERIFY(w.OUTCODE->findText(u"UTF-8 (BOM付き)"_qs) >= 0);
            QCOMPARE(w.OUTCODE->currentText(), u"Shift-JIS"_qs); // no line in KV.INI: as designed
            w.OUTCODE->setCurrentIndex(w.OUTCODE->findText(choice));
            MessageBox::queueAnswer(MessageBox::Ok);
            w.Command3->click();
            const auto boxes = MessageBox::shownBoxes();
            QCOMPARE(boxes.size(), 2);
            const QString path = QDir::toNativeSeparators(m_data.filePath(u"KVADR.CSV"_qs));
            // The message shows the path with the separators of the platform, so the expected text
            // is converted in the same way.
            QCOMPARE(boxes[1].text, u"終了しました。\n"_qs + path + u"\n文字コード: "_qs + choice);
        }
        const QByteArray csv = readFile(m_data.filePath(u"KVADR.CSV"_qs));
        // The byte order mark is written for UTF-8 only; a Shift-JIS file must start directly with
        // the data.
        QCOMPARE(csv.startsWith("\xEF\xBB\xBF"), mark);
        QVERIFY(csv.contains(mark ? (u"山田ゃ,ﾔﾏﾀﾞ"_qs).toUtf8() : toCp932(u"山田ゃ,ﾔﾏﾀﾞ"_qs)));
        QVERIFY(readFile(program.filePath(u"KV.INI"_qs)).contains(QByteArray(iniLine + "\r\n")));
        // The next window starts with the choice.
        MessageBox::resetTestState();
        CSV again(m_settings);
        QCOMPARE(again.OUTCODE->currentText(), choice);
    }

    void escCloses()
    {
        CSV w(m_settings);
        w.show();
        QTest::keyClick(&w, Qt::Key_Escape);
        QCOMPARE(w.result(), int(QDialog::Rejected));
        QVERIFY(!w.isVisible());
    }

    void theExchangeFrameOnlyWithItsKey()
    {
        {
            CSV w(m_settings);
            // Without the key the frame is not merely hidden but absent, so code that uses it or
            // its buttons has to test the pointer first.
            QVERIFY(!w.Frame3D3);
            QVERIFY(!w.findChild<QWidget *>(u"Command5"_qs));
            QCOMPARE(w.filepatan->text(), u"*.CSV;*.K3"_qs);
        }
        m_settings.VCARDICAL = 1;
        CSV w(m_settings);
        QVERIFY(w.Frame3D3 && w.Command5 && w.Command6 && w.Command7 && w.Command8 && w.Check3D1 && w.Combo1);
        QCOMPARE(w.filepatan->text(), u"*.CSV;*.K3;*.VCF;*.ICS"_qs);
        // Inside the window, clear of the CSV export and the close button.
        QVERIFY(w.rect().contains(w.Frame3D3->geometry()));
        QVERIFY(!w.Frame3D3->geometry().intersects(w.Frame3D2->geometry()));
        QVERIFY(!w.Frame3D3->geometry().intersects(w.Frame3D1->geometry()));
    }

    void vCardAndICalendarFromTheWindow()
    {
        m_settings.VCARDICAL = 1;
        // Index 1 is the second group, which is why the imported card ends up with 010000, a 1 in
        // the second place.
        m_settings.GROUPNAME[1] = u"友人"_qs;
        writeFile(m_files.filePath(u"phone.vcf"_qs),
                  "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:山田 花子\r\nX-PHONETIC-LAST-NAME:やまだ\r\n"
                  "CATEGORIES:友人\r\nEND:VCARD\r\n");
        writeFile(
            m_files.filePath(u"cal.ics"_qs),
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:x\r\nBEGIN:VEVENT\r\nUID:a@x\r\n"
            "DTSTAMP:20260101T000000Z\r\nDTSTART:20260301T090000\r\nSUMMARY:会議\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        CSV w(m_settings);
        QVERIFY(w.openDirectory(m_files.path()));
        // The calendar comes first by name, so row 0 is cal.ics and row 1 is phone.vcf in the
        // steps below.
        QCOMPARE(items(w.File1), (QStringList{u"cal.ics"_qs, u"phone.vcf"_qs}));

        // Nothing chosen: said, nothing read.
        w.File1->setCurrentItem(nullptr);
        w.Command5->click();
        QCOMPARE(MessageBox::shownBoxes().size(), 1);
        MessageBox::resetTestState();

        w.File1->setCurrentRow(1);
        MessageBox::queueAnswer(MessageBox::Ok);
        w.Command5->click();
        auto boxes = MessageBox::shownBoxes();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0].defaultButton, MessageBox::Cancel);
        QVERIFY2(boxes[1].text.startsWith(u"1 件の住所を追加しました。"_qs), qPrintable(boxes[1].text));
        const AddressStore store(m_data.path());
        QCOMPARE(store.RecordCount(), 1);
        QCOMPARE(store.ReadRecord(1)->kana, u"ﾔﾏﾀﾞ"_qs);
        // The category 友人 on the card was matched with the group name from the settings.
        QCOMPARE(store.ReadRecord(1)->groups, u"010000"_qs);

        MessageBox::resetTestState();
        w.File1->setCurrentRow(0);
        MessageBox::queueAnswer(MessageBox::Ok);
        w.Command7->click();
        boxes = MessageBox::shownBoxes();
        QCOMPARE(boxes.size(), 2);
        // The calendar holds one event, which gives one line on one day.
        QVERIFY2(boxes[1].text.startsWith(u"1 日の予定に 1 行を追加しました。"_qs), qPrintable(boxes[1].text));

        // The exports go into the data directory; a cancel writes nothing.
        MessageBox::resetTestState();
        MessageBox::queueAnswer(MessageBox::Cancel);
        w.Command6->click();
        // Checked before the second click, as the file appears once the question is answered with
        // OK.
        QVERIFY(!QFile::exists(m_data.filePath(u"KVADR.VCF"_qs)));
        MessageBox::queueAnswer(MessageBox::Ok);
        w.Check3D1->setChecked(true);
        w.Command6->click();
        // With Check3D1 set the card is written as version 3.0, and the name comes back just as it
        // was read.
        QVERIFY(readFile(m_data.filePath(u"KVADR.VCF"_qs)).contains("VERSION:3.0\r\nFN:山田 花子\r\n"));
        MessageBox::queueAnswer(MessageBox::Ok);
        w.Command8->click();
        // The start time came in without a zone and goes out marked as Asia/Tokyo, with the clock
        // time unchanged.
        QVERIFY(readFile(m_data.filePath(u"KVYOTEI.ICS"_qs)).contains("DTSTART;TZID=Asia/Tokyo:20260301T090000\r\n"));
    }
};

QTEST_MAIN(TestCsvWindow)
#include "test_csvwindow.moc"
