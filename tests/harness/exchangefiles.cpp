/*
 * Builds vCard and iCalendar text in memory; the arguments alone decide the content, so the same
 * call gives the same bytes. For the larger card sets one running number picks the names, phone
 * digits, dates and vCard version, and vCardName gives a caller the plain name that belongs to
 * that number. Japanese text goes out as UTF-8 lines wrapped by folded, except in the 2.1 cards,
 * where quotedCp932 turns it into ASCII escapes. Calendars are joined from event blocks placed
 * after the time zone definitions that their TZID parameters refer to. The shared state is
 * constant tables.
 */
#include "harness/exchangefiles.h"

#include "common/textcodec.h"

#include <QStringList>

namespace kv::harness {

namespace {

// One name in four spellings. vCardName uses the kanji; the 2.1 cards send the half-width reading,
// the 4.0 cards the full-width one and the 3.0 cards the hiragana, so a row must keep the same
// reading in all three columns.
struct Name
{
    const char16_t *kanji;
    const char16_t *halfKana; // as Japanese phones keep the reading
    const char16_t *kana; // full-width, as the common address books do
    const char16_t *hiragana; // as a phone's export of 3.0 has it
};

// The order counts: family indexes by the card number, so a moved or added row changes the names
// vCardName returns. The birthday events read rows 0 to 7 directly and need at least eight.
const Name kFamilies[] = {
    {u"佐藤", u"ｻﾄｳ", u"サトウ", u"さとう"},       {u"鈴木", u"ｽｽﾞｷ", u"スズキ", u"すずき"},
    {u"高橋", u"ﾀｶﾊｼ", u"タカハシ", u"たかはし"},  {u"田中", u"ﾀﾅｶ", u"タナカ", u"たなか"},
    {u"伊藤", u"ｲﾄｳ", u"イトウ", u"いとう"},       {u"渡辺", u"ﾜﾀﾅﾍﾞ", u"ワタナベ", u"わたなべ"},
    {u"山本", u"ﾔﾏﾓﾄ", u"ヤマモト", u"やまもと"},  {u"中村", u"ﾅｶﾑﾗ", u"ナカムラ", u"なかむら"},
    {u"小林", u"ｺﾊﾞﾔｼ", u"コバヤシ", u"こばやし"}, {u"加藤", u"ｶﾄｳ", u"カトウ", u"かとう"},
};
const Name kGiven[] = {
    {u"一郎", u"ｲﾁﾛｳ", u"イチロウ", u"いちろう"},  {u"花子", u"ﾊﾅｺ", u"ハナコ", u"はなこ"},
    {u"健太", u"ｹﾝﾀ", u"ケンタ", u"けんた"},       {u"美咲", u"ﾐｻｷ", u"ミサキ", u"みさき"},
    {u"翔太", u"ｼｮｳﾀ", u"ショウタ", u"しょうた"},  {u"陽子", u"ﾖｳｺ", u"ヨウコ", u"ようこ"},
    {u"大輔", u"ﾀﾞｲｽｹ", u"ダイスケ", u"だいすけ"},
};
// The cards index this with a literal 6, so the table must keep at least six entries, and a
// seventh would stay unused until those remainders change.
const char16_t *const kGroups[] = {u"家族", u"友人", u"会社", u"取引先", u"趣味", u"その他"};

QString s(const char16_t *text)
{
    return QString::fromUtf16(text);
}

const Name &family(int n)
{
    return kFamilies[n % std::size(kFamilies)];
}

// Moves on once in three numbers while family moves on each time: 3, 4 and 5 share 花子 but have
// three different family names. The pairs repeat after 210 numbers, and the number that the cards
// and vCardName append keeps the names distinct.
const Name &given(int n)
{
    return kGiven[(n / 3) % std::size(kGiven)];
}

// The last four decimal digits of n, padded with zeros: 7 at width 4 gives "0007" and 12345 gives
// "2345". The width is a minimum and cuts nothing, so 1007 at width 3 stays "1007".
QString number(int n, int width)
{
    return QStringLiteral("%1").arg(n % 10000, width, 10, QLatin1Char('0'));
}

// Quoted-printable of the Shift-JIS bytes of text, as vCard 2.1 carries it.
QByteArray quotedCp932(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char c : toCp932(text)) {
        // Where char is signed, a byte such as 0x82 is negative; without the cast both the range
        // test and the index into hex would go wrong.
        const auto u = static_cast<unsigned char>(c);
        // Goes byte by byte, not by character: the second byte of a Shift-JIS pair can be
        // printable ASCII and then stays plain, so ー (81 5B) becomes "=81[". The semicolon is
        // escaped because the callers put bare ones between the parts of N and ADR, and the blank
        // because 0x20 is outside the range.
        if (u > 0x20 && u < 0x7F && u != '=' && u != ';') {
            out += c;
        } else {
            out += '=';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

// Folds a line at 75 octets, never inside a UTF-8 sequence.
QByteArray folded(const QByteArray &line)
{
    QByteArray out;
    qsizetype at = 0;
    // Counts octets without the line break. A line of exactly 75 is not folded.
    int room = 75;
    while (line.size() - at > room) {
        qsizetype cut = at + room;
        // Steps back over continuation bytes (10xxxxxx) to the start of a character. "NOTE:"
        // followed by three-byte characters would be cut at 75, one byte into a character, so the
        // first piece ends at 74.
        while (cut > at && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        out += line.mid(at, cut - at) + "\r\n ";
        at = cut;
        // The blank that opens a continuation line counts toward its 75 octets. An ASCII line of
        // 160 goes out as pieces of 75, 74 and 11.
        room = 74;
    }
    // The closing line break is added here, so callers pass lines without one.
    return out + line.mid(at) + "\r\n";
}

// A 4.0 card in UTF-8, with the reading given twice: in SORT-AS and in the X-PHONETIC lines. Lines
// are collected unfolded and turned into bytes at the end, since folding counts octets and not
// characters.
QByteArray card40(int n)
{
    const Name &f = family(n), &g = given(n);
    QString fn = vCardName(n);
    // Only FN gets the extra character; N and vCardName(n) stay plain. realisticVCards sends
    // multiples of three here, so the first card with it is number 57.
    if (n % 50 == 7)
        fn += QStringLiteral(" 🎉"); // a character Shift-JIS cannot hold
    QStringList lines;
    // The double backslashes in the literals leave one in the card, where \n and \, are vCard's
    // escapes for a line break and a comma. BDAY stays a real date for every positive n: years
    // 1960 to 1999, and days up to 28, which each month has.
    lines << QStringLiteral("BEGIN:VCARD") << QStringLiteral("VERSION:4.0") << QStringLiteral("FN:") + fn
          << QStringLiteral("N;SORT-AS=\"%1,%2\":%3;%4%5;;;").arg(s(f.kana), s(g.kana), s(f.kanji), s(g.kanji)).arg(n)
          << QStringLiteral("X-PHONETIC-LAST-NAME:") + s(f.kana) << QStringLiteral("X-PHONETIC-FIRST-NAME:") + s(g.kana)
          << QStringLiteral("TEL;TYPE=home,voice;VALUE=uri:tel:+81-3-%1-%2").arg(number(n * 7, 4), number(n, 4))
          << QStringLiteral("TEL;TYPE=cell:090-%1-%2").arg(number(n * 3, 4), number(n, 4))
          << QStringLiteral("EMAIL;TYPE=work:person%1@example.jp").arg(n)
          << QStringLiteral("ADR;TYPE=home:;;千代田%1-%2;千代田区;東京都;100-%3;日本")
                 .arg(n % 9 + 1)
                 .arg(n % 5 + 1)
                 .arg(number(n, 4))
          << QStringLiteral("ADR;TYPE=work:;;大手町%1-1;千代田区;東京都;100-0004;").arg(n % 3 + 1)
          << QStringLiteral("ORG:株式会社キボラ;営業%1課").arg(n % 4 + 1)
          << QStringLiteral("BDAY:19%1%2%3").arg(60 + n % 40).arg(number(n % 12 + 1, 2), number(n % 28 + 1, 2))
          << QStringLiteral("CATEGORIES:%1,%2").arg(s(kGroups[n % 6]), s(kGroups[(n + 2) % 6]))
          << QStringLiteral("NOTE:%1 さんのメモ\\n二行目\\, 続き").arg(s(f.kanji));
    // A second NOTE beside the one above: ten characters sixty times, 1800 bytes of UTF-8, folded
    // over many lines. In realisticVCards numbers 9 and 129 are the first to have it.
    if (n % 40 == 9)
        lines << QStringLiteral("NOTE:") + QStringLiteral("とても長いメモです。").repeated(60);
    lines << QStringLiteral("X-KIVORA-FIELD1;X-TITLE=趣味:釣り") << QStringLiteral("UID:urn:uuid:card-%1").arg(n)
          << QStringLiteral("END:VCARD");
    QByteArray out;
    for (const QString &l : lines)
        out += folded(l.toUtf8());
    return out;
}

// A 3.0 card in UTF-8 with hiragana readings and repeated type parameters. The prefix "item1."
// ties the ADR line to the X-ABADR line of the same group.
QByteArray card30(int n)
{
    const Name &f = family(n), &g = given(n);
    QString fn = vCardName(n);
    if (n % 50 == 7)
        fn += QStringLiteral(" 𠮷");
    QStringList lines;
    lines << QStringLiteral("BEGIN:VCARD") << QStringLiteral("VERSION:3.0")
          << QStringLiteral("PRODID:-//Apple Inc.//iPhone OS 17.0//EN")
          << QStringLiteral("N:%1;%2%3;;;").arg(s(f.kanji), s(g.kanji)).arg(n) << QStringLiteral("FN:") + fn
          << QStringLiteral("X-PHONETIC-FIRST-NAME:") + s(g.hiragana)
          << QStringLiteral("X-PHONETIC-LAST-NAME:") + s(f.hiragana) << QStringLiteral("ORG:株式会社サンプル;開発部;")
          << QStringLiteral("TEL;type=CELL;type=VOICE;type=pref:080-%1-%2").arg(number(n * 11, 4), number(n, 4))
          << QStringLiteral("TEL;type=WORK;type=VOICE:06-%1-%2").arg(number(n * 13, 4), number(n, 4))
          << QStringLiteral("TEL;type=HOME;type=FAX:06-%1-0000").arg(number(n, 4))
          << QStringLiteral("item1.ADR;type=HOME;type=pref:;;梅田%1-2-3;大阪市北区;大阪府;530-%2;日本")
                 .arg(n % 7 + 1)
                 .arg(number(n, 4))
          << QStringLiteral("item1.X-ABADR:jp")
          << QStringLiteral("BDAY:19%1-%2-%3").arg(70 + n % 30).arg(number(n % 12 + 1, 2), number(n % 28 + 1, 2))
          << QStringLiteral("NOTE:メモ%1 行目\\n2行目\\, 続き").arg(n)
          << QStringLiteral("CATEGORIES:%1,ゴルフ仲間").arg(s(kGroups[n % 6]));
    QByteArray out;
    for (const QString &l : lines)
        out += folded(l.toUtf8());
    // END:VCARD is not in the list above but added on return, so that the photo still falls inside
    // the card.
    if (n % 30 == 4) {
        // A photo that the import passes over unread.
        QByteArray photo("PHOTO;ENCODING=b;TYPE=JPEG:");
        for (int i = 0; i < 40; ++i)
            photo += "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRof";
        out += folded(photo);
    }
    return out + "END:VCARD\r\n";
}

// A 2.1 card, pure ASCII once its text is quoted, so it can stand in one file with the UTF-8
// cards. It has no FN: the name is found in N alone, and the half-width reading in SOUND.
QByteArray card21(int n)
{
    const Name &f = family(n), &g = given(n);
    QByteArray out = "BEGIN:VCARD\r\nVERSION:2.1\r\n";
    out += "N;CHARSET=SHIFT_JIS;ENCODING=QUOTED-PRINTABLE:" + quotedCp932(s(f.kanji)) + ';'
           + quotedCp932(s(g.kanji) + QString::number(n)) + ";;;\r\n";
    out += "SOUND;X-IRMC-N;CHARSET=SHIFT_JIS;ENCODING=QUOTED-PRINTABLE:" + quotedCp932(s(f.halfKana)) + ';'
           + quotedCp932(s(g.halfKana)) + ";;;\r\n";
    out += "TEL;CELL:070-" + number(n * 17, 4).toLatin1() + '-' + number(n, 4).toLatin1() + "\r\n";
    out += "TEL;HOME;VOICE:045-" + number(n * 19, 3).toLatin1() + '-' + number(n, 4).toLatin1() + "\r\n";
    out += "EMAIL;INTERNET:phone" + QByteArray::number(n) + "@example.ne.jp\r\n";
    out += "ADR;HOME;CHARSET=SHIFT_JIS;ENCODING=QUOTED-PRINTABLE:;;"
           + quotedCp932(QStringLiteral("横浜市中区本町%1-1").arg(n % 6 + 1)) + ";;;231-" + number(n, 4).toLatin1()
           + ";\r\n";
    // A note longer than one line, broken with quoted-printable's soft
    // line break.
    const QByteArray note = quotedCp932(QStringLiteral("会議は毎週月曜日です。よろしくお願いします。%1").arg(n));
    out += "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=SHIFT_JIS:" + note.first(std::min<qsizetype>(60, note.size()));
    if (note.size() > 60)
        out += "=\r\n" + note.sliced(60);
    out += "\r\nBDAY:19" + QByteArray::number(50 + n % 50) + number(n % 12 + 1, 2).toLatin1()
           + number(n % 28 + 1, 2).toLatin1() + "\r\n";
    // Group numbers run from 1 to 6, not from 0.
    out += "X-GNO:" + QByteArray::number(n % 6 + 1) + "\r\nEND:VCARD\r\n";
    return out;
}

// Days of a year as iCalendar's DATE and DATE-TIME values.
QByteArray date(QDate d)
{
    return d.toString(QStringLiteral("yyyyMMdd")).toLatin1();
}

// Properties come without a line break, as folded adds it; the uid is written as it is, on one
// unfolded line. DTSTAMP is fixed so that the output does not depend on the clock.
QByteArray event(const QByteArray &uid, const QList<QByteArray> &properties)
{
    QByteArray out = "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20180101T000000Z\r\n";
    for (const QByteArray &p : properties)
        out += folded(p);
    return out + "END:VEVENT\r\n";
}

// Tokyo keeps one offset all year, while New York changes on the second Sunday of March and the
// first of November. A 19:00 New York event is therefore 09:00 the next day in Tokyo in winter and
// 08:00 in summer.
const QByteArray kZones = "BEGIN:VTIMEZONE\r\nTZID:Asia/Tokyo\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
                          "TZOFFSETFROM:+0900\r\nTZOFFSETTO:+0900\r\nTZNAME:JST\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
                          "BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\nBEGIN:STANDARD\r\n"
                          "DTSTART:20071104T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\n"
                          "TZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nTZNAME:EST\r\nEND:STANDARD\r\n"
                          "BEGIN:DAYLIGHT\r\nDTSTART:20070311T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\n"
                          "TZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nTZNAME:EDT\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";

} // namespace

// Must pick its names as the cards do, through family and given. For 1 it gives "鈴木 一郎1".
QString vCardName(int n)
{
    return s(family(n).kanji) + u' ' + s(given(n).kanji) + QString::number(n);
}

QByteArray realisticVCards(int cards)
{
    QByteArray out;
    // Counting from 1, the versions come in turn as 3.0, 2.1 and 4.0. Zero cards give an empty
    // result.
    for (int n = 1; n <= cards; ++n)
        out += n % 3 == 0 ? card40(n) : n % 3 == 1 ? card30(n) : card21(n);
    return out;
}

QByteArray realisticCalendar()
{
    QByteArray out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example Corp.//Calendar 1.0//EN\r\n" + kZones;
    // Recurring without an end: every wider window adds occurrences.
    out += event("weekly@example.com",
                 {"DTSTART;TZID=Asia/Tokyo:20180108T100000", "DTEND;TZID=Asia/Tokyo:20180108T110000",
                  "RRULE:FREQ=WEEKLY;BYDAY=MO", "EXDATE;TZID=Asia/Tokyo:20180212T100000", "SUMMARY:週次定例"});
    // The same UID ties this to the weekly series, and RECURRENCE-ID names the occurrence it
    // replaces: Monday 5 March at 10:00 moves to Tuesday 6 March at 14:00.
    out += event("weekly@example.com",
                 {"RECURRENCE-ID;TZID=Asia/Tokyo:20180305T100000", "DTSTART;TZID=Asia/Tokyo:20180306T140000",
                  "DTEND;TZID=Asia/Tokyo:20180306T150000", "SUMMARY:週次定例(火曜に変更)"});
    out += event("payday@example.com",
                 {"DTSTART;VALUE=DATE:20180125", "RRULE:FREQ=MONTHLY;BYMONTHDAY=25", "SUMMARY:給料日"});
    out += event("fortnight@example.com",
                 {"DTSTART;TZID=America/New_York:20180104T190000", "DTEND;TZID=America/New_York:20180104T200000",
                  "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=TH", "SUMMARY:NY本社と電話会議"});
    for (int i = 0; i < 8; ++i) {
        // Runs from 3 January to 17 August, a month and two days further each time, so each date
        // is valid.
        const QDate d = QDate(2018, 1 + i, 3 + 2 * i);
        out += event("birthday-" + QByteArray::number(i) + "@example.com",
                     {"DTSTART;VALUE=DATE:" + date(d), "RRULE:FREQ=YEARLY",
                      QStringLiteral("SUMMARY:%1さんの誕生日").arg(s(kFamilies[i].kanji)).toUtf8()});
    }
    // Recurring with an end, and one cancelled.
    out += event("training@example.com",
                 {"DTSTART;TZID=Asia/Tokyo:20180402T090000", "DTEND;TZID=Asia/Tokyo:20180402T170000",
                  "RRULE:FREQ=DAILY;COUNT=5", "SUMMARY:新人研修"});
    // UNTIL is in UTC and inclusive: 10:00Z on 26 December is 19:00 in Tokyo, the very start of
    // the last class. Of 51 Wednesdays EXDATE takes one out, which leaves 50.
    out += event("yoga@example.com", {"DTSTART;TZID=Asia/Tokyo:20180110T190000", "DURATION:PT1H",
                                      "RRULE:FREQ=WEEKLY;BYDAY=WE;UNTIL=20181226T100000Z",
                                      "EXDATE;TZID=Asia/Tokyo:20180815T190000", "SUMMARY:ヨガ教室"});
    out += event("gone@example.com",
                 {"DTSTART:20180320T010000Z", "STATUS:CANCELLED", "SUMMARY:中止になった打ち合わせ"});
    // Single events of every kind, two hundred of them.
    for (int i = 0; i < 200; ++i) {
        // Steps of eleven days spread the events from 5 January 2018 to 3 January 2024, with forty
        // of each kind below.
        const QDate d = QDate(2018, 1, 5).addDays(11 * i);
        const QByteArray uid = "single-" + QByteArray::number(i) + "@example.com";
        switch (i % 5) {
        case 0:
            // Here i is a multiple of 5, so the digit is 0 or 5 and the events start at 10:30 or
            // 15:30.
            out += event(uid, {"DTSTART;TZID=Asia/Tokyo:" + date(d) + "T1" + QByteArray::number(i % 10) + "3000",
                               "DTEND;TZID=Asia/Tokyo:" + date(d) + "T1" + QByteArray::number(i % 10) + "5900",
                               QStringLiteral("SUMMARY:通院 %1回目").arg(i).toUtf8(),
                               "DESCRIPTION:保険証を忘れずに\\, 予約番号 " + QByteArray::number(i)});
            break;
        case 1:
            out += event(uid, {"DTSTART:" + date(d) + "T0" + QByteArray::number(i % 9) + "0000",
                               QStringLiteral("SUMMARY:散髪 %1").arg(i).toUtf8()}); // floating
            break;
        case 2:
            // The UTC event crosses midnight, hence the next day in DTEND. In Tokyo it lies wholly
            // on that next day, from 08:30 to 09:30.
            out += event(uid, {"DTSTART:" + date(d) + "T233000Z", "DTEND:" + date(d.addDays(1)) + "T003000Z",
                               QStringLiteral("SUMMARY:ロンドンとWeb会議 %1").arg(i).toUtf8()});
            break;
        case 3:
            // An all-day DTEND is exclusive: a start on 7 February with an end on 10 February
            // covers the 7th, 8th and 9th.
            out += event(uid, {"DTSTART;VALUE=DATE:" + date(d), "DTEND;VALUE=DATE:" + date(d.addDays(3)),
                               QStringLiteral("SUMMARY:出張 大阪 %1").arg(i).toUtf8()});
            break;
        default:
            out += event(uid, {"DTSTART;VALUE=DATE:" + date(d), QStringLiteral("SUMMARY:締め切り %1").arg(i).toUtf8(),
                               "DESCRIPTION:報告書の提出"});
            break;
        }
    }
    return out + "END:VCALENDAR\r\n";
}

// The index ends both the name and the phone number, so cards of one call can be told apart, and a
// caller can tell two sets apart by name or tel. The tel line is not folded.
QByteArray smallVCards(const QString &name, const QString &tel, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        out += "BEGIN:VCARD\r\nVERSION:4.0\r\n";
        out += folded((QStringLiteral("FN:%1 %2").arg(name).arg(i)).toUtf8());
        out += folded(QStringLiteral("N:%1;%2;;;").arg(name).arg(i).toUtf8());
        out += folded(QStringLiteral("X-PHONETIC-LAST-NAME:トリコミ").toUtf8());
        out += "TEL;TYPE=home:" + tel.toUtf8() + '-' + QByteArray::number(i) + "\r\n";
        out += folded(QStringLiteral("NOTE:二つのプログラムが同時に書く").toUtf8());
        out += "END:VCARD\r\n";
    }
    return out;
}

QByteArray oneEventCalendar(const QString &uid, QDate date, const QString &summary)
{
    // The parameter date hides the function of that name, so the call has to be qualified. The
    // zone block is needed for the TZID of both times.
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example Corp.//Calendar 1.0//EN\r\n" + kZones
           + event(uid.toUtf8(),
                   {"DTSTART;TZID=Asia/Tokyo:" + harness::date(date) + "T081500",
                    "DTEND;TZID=Asia/Tokyo:" + harness::date(date) + "T091500", "SUMMARY:" + summary.toUtf8()})
           + "END:VCALENDAR\r\n";
}

} // namespace kv::harness
