// The address editor's postal-code look-ups on the real widgets offscreen
// and the shipped POSTAL.DAT: a code typed fills an empty 住所-1, a filled
// 住所-1 is offered the address and never overwritten, F4 takes the offer or
// finds the code of 住所-1, and a missing or damaged table says so.

#include "addresstestenv.h"

#include "platform/messagebox.h"

#include <QAction>
#include <QApplication>
#include <QInputMethodEvent>
#include <QMenu>

using namespace kv;
using namespace kv::test;

namespace {

const QByteArray kLookupOn = "ZIP7=1\r\nZIPLOOKUP=1\r\n";

// The editor of a new entry, with the shipped table in the program
// directory unless told otherwise.
struct LookupEnv : AddressEnv
{
    explicit LookupEnv(const QByteArray &ini = kLookupOn, bool table = true)
        : AddressEnv(QByteArray(""), ini)
    {
        if (table && !dir.copyShipped(QStringLiteral("POSTAL.DAT")))
            qWarning("POSTAL.DAT not copied");
        main->showAddressBook();
        QTest::mouseClick(panel->COMADD, Qt::LeftButton);
    }
};

// ASCII as key presses; other text as the input method commits it.
void typeIn(FieldBox *box, const QString &text)
{
    box->setFocus();
    QString other;
    for (QChar c : text) {
        if (c.unicode() < 0x80) {
            if (!other.isEmpty()) {
                QInputMethodEvent commit;
                commit.setCommitString(other);
                QApplication::sendEvent(box, &commit);
                other.clear();
            }
            QTest::keyClicks(box, QString(c));
        } else {
            other += c;
        }
    }
    if (!other.isEmpty()) {
        QInputMethodEvent commit;
        commit.setCommitString(other);
        QApplication::sendEvent(box, &commit);
    }
}

// The choice that pops up under a box, its entries' texts.
QMenu *openChoice()
{
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu)
        QTest::qWait(50);
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

QStringList choiceTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *a : menu->actions())
        texts.append(a->text());
    return texts;
}

} // namespace

class TestPostalLookup : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        MessageBox::setTestMode(true);
        MessageBox::resetTestState();
    }

    void codeFillsAnEmptyAddress_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("offered");
        QTest::addRow("one town") << 0 << u8("1000001") << u8("東京都千代田区千代田") << false;
        QTest::addRow("with a hyphen") << 0 << u8("100-0001") << u8("東京都千代田区千代田") << false;
        QTest::addRow("full-width digits") << 0 << u8("１００－０００１") << u8("東京都千代田区千代田") << false;
        QTest::addRow("the workplace's row") << 1 << u8("1500043") << u8("東京都渋谷区道玄坂") << false;
        QTest::addRow("a town with a note: the note stays out")
            << 0 << u8("1000004") << u8("東京都千代田区大手町") << false;
        QTest::addRow("dozens of towns: their city, and a choice") << 0 << u8("4520961") << u8("愛知県清須市") << true;
        QTest::addRow("two prefectures: nothing, and a choice") << 0 << u8("4980000") << QString() << true;
        QTest::addRow("a code not in the data") << 0 << u8("0000000") << QString() << false;
        QTest::addRow("wider than the field: cut as typed text is")
            << 0 << u8("3306031") << u8("埼玉県さいたま市中央区新都心明治安田生命") << false;
    }
    void codeFillsAnEmptyAddress()
    {
        QFETCH(int, row);
        QFETCH(QString, typed);
        QFETCH(QString, address);
        QFETCH(bool, offered);
        LookupEnv env;
        AddressEditor *ed = env.editor;
        FieldBox *zip = row == 0 ? ed->zip : ed->officezip;
        FieldBox *adrs = row == 0 ? ed->ADRS1 : ed->officeadrs1;
        typeIn(zip, typed);
        QCOMPARE(adrs->text(), address);
        QVERIFY(cp932Length(adrs->text()) <= 40);
        QCOMPARE(ed->addressOffer(row)->isVisible(), offered);
        QVERIFY(MessageBox::shownBoxes().isEmpty()); // nothing modal while typing
        // The other row is left alone.
        QCOMPARE((row == 0 ? ed->officeadrs1 : ed->ADRS1)->text(), QString());
    }

    void aFilledAddressIsOfferedNotOverwritten()
    {
        LookupEnv env;
        AddressEditor *ed = env.editor;
        typeIn(ed->ADRS1, u8("東京都港区芝3-5-1 芝ビル"));
        typeIn(ed->zip, u8("1000001"));
        QCOMPARE(ed->ADRS1->text(), u8("東京都港区芝3-5-1 芝ビル"));
        QAction *offer = ed->addressOffer(0);
        QVERIFY(offer->isVisible());
        QVERIFY2(offer->toolTip().contains(u8("東京都千代田区千代田")), qPrintable(offer->toolTip()));
        QVERIFY(MessageBox::shownBoxes().isEmpty());

        // F4 in 住所-1 puts the code's address in place of the old one; the
        // house number stays, and Ctrl+Z brings back what was there.
        ed->ADRS1->setFocus();
        QTest::keyClick(ed->ADRS1, Qt::Key_F4);
        QCOMPARE(ed->ADRS1->text(), u8("東京都千代田区千代田3-5-1 芝ビル"));
        QVERIFY(!offer->isVisible());
        QTest::keyClick(ed->ADRS1, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(ed->ADRS1->text(), u8("東京都港区芝3-5-1 芝ビル"));

        // The mark does the same as the key.
        QVERIFY(offer->isVisible());
        offer->trigger();
        QCOMPARE(ed->ADRS1->text(), u8("東京都千代田区千代田3-5-1 芝ビル"));
        QVERIFY(MessageBox::shownBoxes().isEmpty());
    }

    void anAddressThatWouldNoLongerFitStays()
    {
        // 20 bytes of the new town and the 21 of the house number and the
        // room: the room's last digit was cut off unseen.
        LookupEnv env;
        AddressEditor *ed = env.editor;
        typeIn(ed->ADRS1, u8("東京都港区芝3-5-1 芝パークビル101"));
        typeIn(ed->zip, u8("1000001"));
        ed->ADRS1->setFocus();
        QTest::keyClick(ed->ADRS1, Qt::Key_F4);
        QCOMPARE(ed->ADRS1->text(), u8("東京都港区芝3-5-1 芝パークビル101"));
        const QList<MessageBox::ShownBox> boxes = MessageBox::shownBoxes();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].text.contains(u8("東京都千代田区千代田3-5-1 芝パークビル101")), qPrintable(boxes[0].text));

        // One byte less fits, and goes in.
        MessageBox::resetTestState();
        ed->ClearEditor();
        typeIn(ed->ADRS1, u8("東京都港区芝3-5-1 芝パークビル10"));
        typeIn(ed->zip, u8("1000001"));
        ed->ADRS1->setFocus();
        QTest::keyClick(ed->ADRS1, Qt::Key_F4);
        QCOMPARE(ed->ADRS1->text(), u8("東京都千代田区千代田3-5-1 芝パークビル10"));
        QVERIFY(MessageBox::shownBoxes().isEmpty());
    }

    void anAddressThatAlreadyFitsIsNotOffered()
    {
        LookupEnv env;
        AddressEditor *ed = env.editor;
        typeIn(ed->ADRS1, u8("東京都千代田区千代田1-1"));
        typeIn(ed->zip, u8("1000001"));
        QCOMPARE(ed->ADRS1->text(), u8("東京都千代田区千代田1-1"));
        QVERIFY(!ed->addressOffer(0)->isVisible());
    }

    void severalTownsAreAChoice()
    {
        LookupEnv env;
        AddressEditor *ed = env.editor;
        typeIn(ed->zip, u8("4980000"));
        QCOMPARE(ed->ADRS1->text(), QString());
        ed->ADRS1->setFocus();
        QTest::keyClick(ed->ADRS1, Qt::Key_F4);
        QMenu *menu = openChoice();
        QVERIFY(menu);
        QCOMPARE(choiceTexts(menu), (QStringList{u8("愛知県弥富市"), u8("三重県桑名郡木曽岬町")}));
        menu->actions().at(1)->trigger();
        menu->close();
        QCOMPARE(ed->ADRS1->text(), u8("三重県桑名郡木曽岬町"));

        // Typed after the common part the fill wrote: the town chosen
        // takes the place of the city, the house number stays.
        ed->ClearEditor();
        typeIn(ed->zip, u8("4520961"));
        QCOMPARE(ed->ADRS1->text(), u8("愛知県清須市"));
        ed->ADRS1->setFocus();
        ed->ADRS1->end(false);
        typeIn(ed->ADRS1, u8("12"));
        QTest::keyClick(ed->ADRS1, Qt::Key_F4);
        menu = openChoice();
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 66);
        menu->actions().at(1)->trigger();
        menu->close();
        QCOMPARE(ed->ADRS1->text(), u8("愛知県清須市春日一番割12"));
    }

    void theCodeOfAnAddress()
    {
        LookupEnv env;
        AddressEditor *ed = env.editor;
        QVERIFY(ed->codeLookup(0)->isVisible()); // 〒 is empty
        typeIn(ed->ADRS1, u8("東京都千代田区千代田１－１"));
        ed->zip->setFocus();
        QTest::keyClick(ed->zip, Qt::Key_F4);
        QCOMPARE(ed->zip->text(), u8("100-0001"));
        QCOMPARE(ed->ADRS1->text(), u8("東京都千代田区千代田１－１"));
        QVERIFY(!ed->codeLookup(0)->isVisible());

        // A town whose blocks have codes of their own: a choice, with
        // the blocks each code stands for.
        typeIn(ed->officeadrs1, u8("東京都港区芝4-1-1"));
        ed->codeLookup(1)->trigger();
        QMenu *menu = openChoice();
        QVERIFY(menu);
        QCOMPARE(choiceTexts(menu), (QStringList{u8("105-0014　東京都港区芝（１～３丁目）"),
                                                 u8("108-0014　東京都港区芝（４丁目、５丁目）")}));
        menu->actions().at(1)->trigger();
        menu->close();
        QCOMPARE(ed->officezip->text(), u8("108-0014"));
        QCOMPARE(ed->officeadrs1->text(), u8("東京都港区芝4-1-1"));
        QVERIFY(MessageBox::shownBoxes().isEmpty());

        // Saved, the entry keeps the seven digits found.
        ed->ADDNAME->setText(u8("郵便太郎"));
        ed->TXTKANA->setText(u8("ﾕｳﾋﾞﾝ ﾀﾛｳ"));
        QTest::mouseClick(ed->GROUPBTN[0], Qt::LeftButton);
        QVERIFY(ed->SaveEntry());
        const AddressRecord r = AddressRecord::fromBytes(env.file());
        QCOMPARE(r.postalCode(PostalCodeField::home), u8("1000001"));
        QCOMPARE(r.postalCode(PostalCodeField::office), u8("1080014"));
    }

    void anAddressWithoutACodeSaysSo()
    {
        LookupEnv env;
        AddressEditor *ed = env.editor;
        typeIn(ed->ADRS1, u8("山のむこう"));
        ed->zip->setFocus();
        QTest::keyClick(ed->zip, Qt::Key_F4);
        QCOMPARE(ed->zip->text(), QString());
        QCOMPARE(MessageBox::shownBoxes().size(), 1);
        QVERIFY(MessageBox::shownBoxes().first().text.contains(u8("見つかりませんでした")));
    }

    // A main window destroyed while shown: the focus leaves the 〒 box as
    // the window hides, and the box's reformatting must still find the
    // whole window (its settings); nothing is written on the way.
    void aWindowDestroyedWithTheFocusInTheCodeBox()
    {
        LookupEnv env(QByteArray("ZIP7=1\r\n"));
        FieldBox *zip = env.editor->zip;
        typeIn(zip, u8("1000001"));
        QVERIFY(zip->hasFocus());
        const QByteArray ini = env.dir.read(QStringLiteral("KV.INI"));
        const QByteArray book = env.file();
        QObject *window = env.main.get();
        int left = 0;
        bool windowWhole = false;
        QString shown;
        QObject::connect(zip, &QLineEdit::editingFinished, [&] {
            ++left;
            windowWhole = qobject_cast<FRMMAIN *>(window) != nullptr;
            shown = zip->text();
        });
        env.main.reset();
        QCOMPARE(left, 1);
        QVERIFY(windowWhole);
        QCOMPARE(shown, u8("100-0001"));
        QCOMPARE(env.dir.read(QStringLiteral("KV.INI")), ini);
        QCOMPARE(env.file(), book);
    }

    void withoutTheKeyNothingIsLookedUp_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addRow("ZIPLOOKUP absent") << QByteArray("ZIP7=1\r\n");
        QTest::addRow("ZIPLOOKUP=0") << QByteArray("ZIP7=1\r\nZIPLOOKUP=0\r\n");
        QTest::addRow("six-digit codes") << QByteArray("ZIPLOOKUP=1\r\n");
    }
    void withoutTheKeyNothingIsLookedUp()
    {
        QFETCH(QByteArray, ini);
        LookupEnv env(ini);
        AddressEditor *ed = env.editor;
        QVERIFY(!ed->codeLookup(0)->isVisible());
        typeIn(ed->zip, u8("1000001"));
        QCOMPARE(ed->ADRS1->text(), QString());
        QVERIFY(!ed->addressOffer(0)->isVisible());
        ed->ADRS1->setFocus();
        QTest::keyClick(ed->ADRS1, Qt::Key_F4);
        typeIn(ed->officeadrs1, u8("東京都千代田区千代田"));
        QTest::keyClick(ed->officezip, Qt::Key_F4);
        QCOMPARE(ed->ADRS1->text(), QString());
        QCOMPARE(ed->officezip->text(), QString());
        QVERIFY(MessageBox::shownBoxes().isEmpty());
    }

    void aMissingOrDamagedTableSaysSo_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("message");
        QTest::addRow("missing") << u8("missing") << u8("がありません");
        QTest::addRow("cut short") << u8("truncated") << u8("途中で切れています");
        QTest::addRow("a town's bytes changed") << u8("changed") << u8("壊れています");
    }
    void aMissingOrDamagedTableSaysSo()
    {
        QFETCH(QString, damage);
        QFETCH(QString, message);
        LookupEnv env(kLookupOn, damage != u8("missing"));
        QByteArray table = env.dir.read(QStringLiteral("POSTAL.DAT"));
        if (damage == u8("truncated"))
            table.truncate(table.size() - 100);
        if (damage == u8("changed")) {
            // The city name 千代田区 turned into another valid character.
            const QByteArray name = u8("千代田区").toUtf8();
            const qsizetype at = table.indexOf(QByteArray(QByteArray(1, char(name.size())) + name));
            QVERIFY(at > 0);
            table[at + 2] = char(table[at + 2] + 1);
        }
        if (damage != u8("missing"))
            QVERIFY(env.dir.write(QStringLiteral("POSTAL.DAT"), table));
        AddressEditor *ed = env.editor;

        // Typing shows no box, fills nothing, and the mark tells why.
        typeIn(ed->zip, u8("1000001"));
        QCOMPARE(ed->ADRS1->text(), QString());
        QVERIFY(MessageBox::shownBoxes().isEmpty());
        QVERIFY(ed->addressOffer(0)->isVisible());
        QVERIFY2(ed->addressOffer(0)->toolTip().contains(message), qPrintable(ed->addressOffer(0)->toolTip()));

        // F4 says it in a box, and still writes nothing.
        ed->ADRS1->setFocus();
        QTest::keyClick(ed->ADRS1, Qt::Key_F4);
        typeIn(ed->officeadrs1, u8("東京都千代田区千代田"));
        ed->officezip->setFocus();
        QTest::keyClick(ed->officezip, Qt::Key_F4);
        QCOMPARE(ed->ADRS1->text(), QString());
        QCOMPARE(ed->officezip->text(), QString());
        const QList<MessageBox::ShownBox> boxes = MessageBox::shownBoxes();
        QCOMPARE(boxes.size(), 2);
        for (const MessageBox::ShownBox &b : boxes) {
            QVERIFY2(b.text.contains(message) && b.text.contains(u8("POSTAL.DAT")), qPrintable(b.text));
            QCOMPARE(b.icon, MessageBox::Icon::Critical);
        }
    }
};

QTEST_MAIN(TestPostalLookup)
#include "test_postallookup.moc"
