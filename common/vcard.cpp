#include "common/vcard.h"

#include "common/addresscsv.h"
#include "common/addressstore.h"
#include "common/birthdaycheck.h"
#include "common/clock.h"
#include "common/directories.h"
#include "common/filelock.h"
#include "common/readingconverter.h"
#include "common/textcodec.h"
#include "common/textfile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace kv {

namespace {

// --- writing -----------------------------------------------------------------

// Escapes a text value (RFC 6350 3.4): backslash, comma, semicolon and line
// breaks. In a structured value (N, ADR, ORG) the semicolons that separate
// components are written by the caller.
void appendEscaped(QString &out, QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case '\\':
            out += u"\\\\";
            break;
        case ',':
            out += u"\\,";
            break;
        case ';':
            out += u"\\;";
            break;
        case '\r':
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out += u"\\n";
            break;
        case '\n':
            out += u"\\n";
            break;
        default:
            out += c;
        }
    }
}

QString escaped(QStringView text)
{
    QString out;
    out.reserve(text.size() + 8);
    appendEscaped(out, text);
    return out;
}

// A parameter value (RFC 6868): quoted when it holds a character that
// would end it, with ^ escaping for quotes, line breaks and ^ itself.
QString parameterValue(QStringView text)
{
    QString v;
    bool quote = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'^') {
            v += u"^^";
        } else if (c == u'"') {
            v += u"^'";
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            v += u"^n";
        } else {
            if (c == u':' || c == u';' || c == u',' || c == u' ')
                quote = true;
            v += c;
        }
    }
    return quote ? u'"' + v + u'"' : v;
}

// One content line, folded: no physical line longer than 75 octets (CR LF
// not counted), never splitting a UTF-8 sequence, each continuation
// starting with a space.
void appendFolded(QByteArray &out, const QString &line)
{
    const QByteArray u = line.toUtf8();
    constexpr qsizetype kMax = 75;
    qsizetype pos = 0;
    qsizetype room = kMax;
    while (u.size() - pos > room) {
        qsizetype cut = pos + room;
        while (cut > pos && (uchar(u[cut]) & 0xC0) == 0x80)
            --cut;
        out.append(u.constData() + pos, cut - pos);
        out.append("\r\n ");
        pos = cut;
        room = kMax - 1; // the leading space counts
    }
    out.append(u.constData() + pos, u.size() - pos);
    out.append("\r\n");
}

bool isBlankOrFullWidthSpace(QChar c)
{
    return c == u' ' || c == u'\u3000';
}

// Family and given name split at the first space, half-width or
// full-width; a name without one is all family name.
std::pair<QString, QString> splitAtFirstSpace(QStringView text)
{
    const QStringView t = text.trimmed();
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (isBlankOrFullWidthSpace(t[i])) {
            qsizetype j = i;
            while (j < t.size() && isBlankOrFullWidthSpace(t[j]))
                ++j;
            return {t.first(i).toString(), t.sliced(j).toString()};
        }
    }
    return {t.toString(), QString()};
}

} // namespace

QString HalfWidthToFullWidthKatakana(QStringView text)
{
    // U+FF66..U+FF9D in order: ｦ ｧ ｨ ｩ ｪ ｫ ｬ ｭ ｮ ｯ ｰ ｱ ... ﾝ
    static constexpr char16_t kBase[] = u"ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒ"
                                        u"フヘホマミムメモヤユヨラリルレロワン";
    static_assert(sizeof(kBase) / sizeof(char16_t) - 1 == 0xFF9D - 0xFF66 + 1);
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0xFF66 && c <= 0xFF9D) {
            char16_t k = kBase[c - 0xFF66];
            const char16_t next = i + 1 < text.size() ? text[i + 1].unicode() : 0;
            if (next == 0xFF9E) { // ﾞ
                if (k == u'ウ') {
                    k = u'ヴ';
                    ++i;
                } else if ((k >= u'カ' && k <= u'ト') || (k >= u'ハ' && k <= u'ホ')) {
                    // カ キ ク ... and ハ ヒ フ ヘ ホ: the voiced form follows each plain one,
                    // except ッ (handled by the range: ツ is followed by ヅ).
                    k = char16_t(k + 1);
                    ++i;
                }
            } else if (next == 0xFF9F && k >= u'ハ' && k <= u'ホ') { // ﾟ
                k = char16_t(k + 2);
                ++i;
            }
            out += QChar(k);
        } else if (c == 0xFF9E) {
            out += QChar(u'゛');
        } else if (c == 0xFF9F) {
            out += QChar(u'゜');
        } else if (c == 0xFF61) {
            out += QChar(u'。');
        } else if (c == 0xFF62) {
            out += QChar(u'「');
        } else if (c == 0xFF63) {
            out += QChar(u'」');
        } else if (c == 0xFF64) {
            out += QChar(u'、');
        } else if (c == 0xFF65) {
            out += QChar(u'・');
        } else {
            out += QChar(c);
        }
    }
    return out;
}

namespace {

// The combining marks that compose with a letter before them (the
// diacritics, and the kana's voiced and semi-voiced marks): a test by
// range, so that text without them is passed over at once.
bool isComposingMark(QChar ch)
{
    const char16_t c = ch.unicode();
    return (c >= 0x0300 && c <= 0x036F) || c == 0x3099 || c == 0x309A || (c >= 0x1AB0 && c <= 0x1AFF)
           || (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

bool hasComposingMark(QStringView text)
{
    return std::any_of(text.begin(), text.end(), isComposingMark);
}

} // namespace

QString ComposeMarks(QStringView text)
{
    if (!hasComposingMark(text))
        return text.toString();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        qsizetype end = i + 1;
        while (end < text.size() && isComposingMark(text[end]))
            ++end;
        const QStringView run = text.sliced(i, end - i);
        // Only a letter with marks is composed: a CJK compatibility
        // ideograph would become its unified twin, another character in
        // Shift-JIS.
        const char16_t base = run[0].unicode();
        if (run.size() > 1 && !(base >= 0xF900 && base <= 0xFAFF))
            out += run.toString().normalized(QString::NormalizationForm_C);
        else
            out += run;
        i = end;
    }
    return out;
}

QString AddressPostalCode(const AddressRecord &record, bool office)
{
    return record.postalCode(office ? PostalCodeField::office : PostalCodeField::home);
}

bool SetAddressPostalCode(AddressRecord &record, bool office, const QString &code)
{
    const PostalCodeField f = office ? PostalCodeField::office : PostalCodeField::home;
    record.setPostalCode(f, code);
    // A seven-digit code is kept whole; any other text is cut to the field.
    return sevenDigitPostalCode(code).has_value()
           || cp932Length(code) <= addressFieldSpan(office ? AddressField::officeZip : AddressField::zip).width;
}

namespace {

// The birthday of a record as a date, by the rule for two-digit years.
std::optional<QDate> birthdayDate(const AddressRecord &record, int currentYear)
{
    const QString text = record.birthday.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return ReadBirthday(text, currentYear);
}

} // namespace

QByteArray AddressToVCard(const AddressRecord &r, const VCardContext &context, VCardVersion version, const QString &uid)
{
    const bool v4 = version == VCardVersion::V40;
    QByteArray out;
    out.reserve(1024);
    auto line = [&out](const QString &l) { appendFolded(out, l); };
    auto types = [v4](const char *lower) {
        const QString t = QString::fromLatin1(lower);
        return v4 ? t : t.toUpper();
    };

    out.append("BEGIN:VCARD\r\n");
    out.append(v4 ? "VERSION:4.0\r\n" : "VERSION:3.0\r\n");
    if (!uid.isEmpty())
        line(u"UID:" + escaped(uid));

    const QString name = r.name.trimmed();
    const auto [family, given] = splitAtFirstSpace(name);
    // The stored reading in half-width katakana, as full-width katakana in
    // two parts where it has a space, else all of it the family name's.
    const auto [readFamily, readGiven] = splitAtFirstSpace(HalfWidthToFullWidthKatakana(r.kana));
    const QString fn = !name.isEmpty() ? name : r.office.trimmed();
    line(u"FN:" + escaped(fn));
    QString n = QStringLiteral("N");
    if (v4 && !readFamily.isEmpty()) {
        n += u";SORT-AS=" + parameterValue(readGiven.isEmpty() ? readFamily : readFamily + u',' + readGiven);
    }
    line(n + u':' + escaped(family) + u';' + escaped(given) + u";;;");
    if (!readFamily.isEmpty())
        line(u"X-PHONETIC-LAST-NAME:" + escaped(readFamily));
    if (!readGiven.isEmpty())
        line(u"X-PHONETIC-FIRST-NAME:" + escaped(readGiven));
    if (!v4 && !readFamily.isEmpty())
        line(u"SORT-STRING:" + escaped(readGiven.isEmpty() ? readFamily : readFamily + u' ' + readGiven));

    const int year = context.currentYear > 0 ? context.currentYear : Clock::today().year();
    const auto born = birthdayDate(r, year);
    if (born && *born >= QDate(1900, 1, 1)) {
        line(u"BDAY:" + born->toString(v4 ? QStringLiteral("yyyyMMdd") : QStringLiteral("yyyy-MM-dd")));
    } else if (const QString text = r.birthday.trimmed(); !text.isEmpty()) {
        // A birthday kept as typed ("3月頃") as the text it is: 4.0 has a
        // text value for it, 3.0 only dates, so there it is our own.
        line((v4 ? u"BDAY;VALUE=text:" : u"X-KIVORA-BIRTHDAY:") + escaped(text));
    }

    auto tel = [&](const QString &number, const char *type) {
        const QString t = number.trimmed();
        if (!t.isEmpty())
            line(u"TEL;TYPE=" + types(type) + u':' + escaped(t));
    };
    tel(r.tel, "home,voice");
    tel(r.mobile, "cell");
    tel(r.fax, "home,fax");
    tel(r.officeTel, "work,voice");
    tel(r.officeFax, "work,fax");

    auto adr = [&](bool office, const QString &a1, const QString &a2, const char *type) {
        const QString zip = formatPostalCode(AddressPostalCode(r, office).trimmed());
        const QString l1 = a1.trimmed(), l2 = a2.trimmed();
        if (zip.isEmpty() && l1.isEmpty() && l2.isEmpty())
            return;
        // The two lines as the street component's two values, as RFC 6350
        // asks for a multi-line street (the extended address is kept empty).
        QString street = escaped(l1);
        if (!l2.isEmpty())
            street += u',' + escaped(l2);
        line(u"ADR;TYPE=" + types(type) + u":;;" + street + u";;;" + escaped(zip) + u';');
    };
    adr(false, r.address1, r.address2, "home");
    adr(true, r.officeAddress1, r.officeAddress2, "work");

    const QString office = r.office.trimmed(), department = r.department.trimmed();
    if (!office.isEmpty() || !department.isEmpty())
        line(u"ORG:" + escaped(office) + (department.isEmpty() ? QString() : u';' + escaped(department)));

    if (!r.memo.trimmed().isEmpty())
        line(u"NOTE:" + escaped(r.memo));

    QStringList categories;
    for (int g = 1; g <= kAddressGroupCount; ++g) {
        const QString groupName = context.groupNames[size_t(g - 1)].trimmed();
        if (r.isGroupMember(g) && !groupName.isEmpty())
            categories += escaped(groupName);
    }
    if (!categories.isEmpty())
        line(u"CATEGORIES:" + categories.join(u','));

    for (int i = 1; i <= kAddressUserFieldCount; ++i) {
        const QString value = r.userField(i).trimmed();
        if (value.isEmpty())
            continue;
        const QString title = context.fieldTitles[size_t(i - 1)].trimmed();
        QString l = u"X-KIVORA-FIELD" + QString::number(i);
        if (!title.isEmpty())
            l += u";X-TITLE=" + parameterValue(title);
        line(l + u':' + escaped(value));
    }
    out.append("END:VCARD\r\n");
    return out;
}

QByteArray AddressBookToVCards(const QList<AddressRecord> &records, const VCardContext &context, VCardVersion version)
{
    QByteArray out;
    out.reserve(records.size() * 400);
    for (const AddressRecord &r : records)
        out += AddressToVCard(r, context, version);
    return out;
}

// --- reading -----------------------------------------------------------------

namespace {

bool startsWithNoCase(QByteArrayView text, QByteArrayView prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        char a = text[i];
        if (a >= 'a' && a <= 'z')
            a = char(a - 'a' + 'A');
        if (a != prefix[i])
            return false;
    }
    return true;
}

bool equalsNoCase(QByteArrayView a, QByteArrayView upper)
{
    return a.size() == upper.size() && startsWithNoCase(a, upper);
}

// The same with literals, whose length the compiler knows.
template<size_t N> bool startsWithNoCase(QByteArrayView text, const char (&upper)[N])
{
    return startsWithNoCase(text, QByteArrayView(upper, qsizetype(N - 1)));
}
template<size_t N> bool equalsNoCase(QByteArrayView a, const char (&upper)[N])
{
    return a.size() == qsizetype(N - 1) && startsWithNoCase(a, QByteArrayView(upper, qsizetype(N - 1)));
}

// The next physical line from pos: its bytes without the line end; pos is
// moved past the line end (CR LF, LF or a lone CR).
QByteArrayView nextPhysicalLine(QByteArrayView text, qsizetype &pos)
{
    const qsizetype start = pos;
    const char *data = text.data();
    const qsizetype n = text.size();
    const void *nl = std::memchr(data + start, '\n', size_t(n - start));
    qsizetype end = nl ? static_cast<const char *>(nl) - data : n;
    pos = nl ? end + 1 : n;
    if (end > start && data[end - 1] == '\r')
        --end;
    // A lone CR (old Macintosh files) also ends a line.
    if (const void *cr = std::memchr(data + start, '\r', size_t(end - start))) {
        const qsizetype c = static_cast<const char *>(cr) - data;
        pos = c + 1;
        return text.sliced(start, c - start);
    }
    return text.sliced(start, end - start);
}

// Where the group ends in "group.NAME": the last dot, or -1.
qsizetype groupDot(QByteArrayView name)
{
    for (qsizetype k = name.size() - 1; k >= 0; --k) {
        if (name[k] == '.')
            return k;
    }
    return -1;
}

const char kByteOrderMark[] = "\xEF\xBB\xBF";

bool isBeginLine(QByteArrayView l)
{
    return equalsNoCase(l.trimmed(), "BEGIN:VCARD");
}
bool isEndLine(QByteArrayView l)
{
    return equalsNoCase(l.trimmed(), "END:VCARD");
}

} // namespace

int ForEachVCard(QByteArrayView file, const std::function<void(QByteArrayView card)> &onCard, int *broken)
{
    int complete = 0, cut = 0;
    qsizetype pos = file.startsWith(kByteOrderMark) ? 3 : 0;
    qsizetype cardStart = -1;
    while (pos < file.size()) {
        const qsizetype lineStart = pos;
        const QByteArrayView l = nextPhysicalLine(file, pos);
        // Continuation lines (a folded PHOTO) can never be a card's end.
        if (l.isEmpty() || l[0] == ' ' || l[0] == '\t')
            continue;
        if (isBeginLine(l)) {
            if (cardStart >= 0)
                ++cut; // a BEGIN inside a card: the card before it never ended
            cardStart = lineStart;
        } else if (cardStart >= 0 && isEndLine(l)) {
            ++complete;
            if (onCard)
                onCard(file.sliced(cardStart, pos - cardStart));
            cardStart = -1;
        }
    }
    if (cardStart >= 0)
        ++cut;
    if (broken)
        *broken = cut;
    return complete;
}

VCardCharset DetectVCardCharset(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return VCardCharset::Utf8;
    return detectCsvEncoding(bytes, true) == CsvEncoding::Utf8 ? VCardCharset::Utf8 : VCardCharset::ShiftJis;
}

namespace {

// One property of a card once unfolded: name, parameters, raw value, as
// views into the unfolded line (nothing is copied until a value is read).
struct Property
{
    QByteArrayView group;
    QByteArrayView name; // upper case, in nameBuffer
    // Parameter names ("" for a 2.1 bare type such as TEL;CELL) and raw values.
    QVarLengthArray<std::pair<QByteArrayView, QByteArrayView>, 8> params;
    QByteArrayView value; // after unfolding (and quoted-printable soft breaks)
    std::array<char, 48> nameBuffer{};

    // Names are compared with literals, whose length the compiler knows.
    template<size_t N> bool is(const char (&upper)[N]) const { return name == QByteArrayView(upper, qsizetype(N - 1)); }

    template<size_t N> QByteArrayView param(const char (&upperKey)[N]) const
    {
        for (const auto &p : params) {
            if (equalsNoCase(p.first, upperKey))
                return p.second;
        }
        return {};
    }
    bool hasType(QByteArrayView upperType) const
    {
        for (const auto &p : params) {
            if (!p.first.isEmpty() && !equalsNoCase(p.first, "TYPE"))
                continue;
            QByteArrayView rest = p.second;
            while (!rest.isEmpty()) {
                const qsizetype comma = rest.indexOf(',');
                QByteArrayView t = (comma < 0 ? rest : rest.first(comma)).trimmed();
                rest = comma < 0 ? QByteArrayView() : rest.sliced(comma + 1);
                if (t.startsWith('"'))
                    t = t.sliced(1);
                if (t.endsWith('"'))
                    t.chop(1);
                if (equalsNoCase(t, upperType))
                    return true;
            }
        }
        return false;
    }
};

// Properties read without being held: their values are large and have no
// place in the record.
bool isLargeProperty(QByteArrayView name, QByteArrayView lineRest)
{
    if (equalsNoCase(name, "PHOTO") || equalsNoCase(name, "LOGO") || equalsNoCase(name, "KEY"))
        return true;
    // SOUND carries an audio clip, except the reading Japanese phones write
    // as SOUND;X-IRMC-N.
    return equalsNoCase(name, "SOUND") && !startsWithNoCase(lineRest, ";X-IRMC-N");
}

// Splits "group.NAME;params" (the part before the first colon outside
// quotes) and the value after it.
bool parsePropertyHead(QByteArrayView logical, Property &p)
{
    qsizetype i = 0;
    const qsizetype n = logical.size();
    qsizetype nameEnd = 0;
    while (nameEnd < n && logical[nameEnd] != ';' && logical[nameEnd] != ':')
        ++nameEnd;
    if (nameEnd >= n)
        return false;
    QByteArrayView full = logical.first(nameEnd).trimmed();
    const qsizetype dot = groupDot(full);
    if (dot >= 0) {
        p.group = full.first(dot);
        full = full.sliced(dot + 1);
    }
    // A name longer than any this reader knows is kept cut; it matches none.
    const qsizetype len = std::min<qsizetype>(full.size(), qsizetype(p.nameBuffer.size()));
    for (qsizetype k = 0; k < len; ++k) {
        char c = full[k];
        p.nameBuffer[size_t(k)] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    p.name = QByteArrayView(p.nameBuffer.data(), len);
    i = nameEnd;
    while (i < n && logical[i] == ';') {
        ++i;
        const qsizetype ps = i;
        bool inQuote = false;
        while (i < n && (inQuote || (logical[i] != ';' && logical[i] != ':'))) {
            if (logical[i] == '"')
                inQuote = !inQuote;
            ++i;
        }
        const QByteArrayView param = logical.sliced(ps, i - ps);
        const qsizetype eq = param.indexOf('=');
        if (eq < 0)
            p.params.append({QByteArrayView(), param.trimmed()});
        else
            p.params.append({param.first(eq).trimmed(), param.sliced(eq + 1).trimmed()});
    }
    if (i >= n || logical[i] != ':')
        return false;
    p.value = logical.sliced(i + 1);
    return true;
}

QByteArray decodeQuotedPrintable(QByteArrayView v)
{
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    QByteArray out(v.size(), Qt::Uninitialized);
    char *o = out.data();
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] == '=' && i + 2 < v.size()) {
            const int h = hex(v[i + 1]), l = hex(v[i + 2]);
            if (h >= 0 && l >= 0) {
                *o++ = char(h * 16 + l);
                i += 2;
                continue;
            }
        }
        *o++ = v[i];
    }
    out.truncate(o - out.constData());
    return out;
}

} // namespace

QString CharactersCp932CannotHold(QStringView text)
{
    return findUnencodable(text).characters.join(QString());
}

namespace {

// Adds to found each character of text CP932 cannot hold, once.
void collectUnencodable(QStringView text, QString &found)
{
    const QString more = CharactersCp932CannotHold(text);
    for (qsizetype i = 0; i < more.size(); ++i) {
        const qsizetype len = more[i].isHighSurrogate() && i + 1 < more.size() ? 2 : 1;
        const QStringView c = QStringView(more).sliced(i, len);
        i += len - 1;
        if (!found.contains(c))
            found += c;
    }
}

// How the report names a field.
QString fieldCaption(AddressField f, const VCardContext &context)
{
    switch (f) {
    case AddressField::name:
        return QStringLiteral("名前");
    case AddressField::kana:
        return QStringLiteral("フリガナ");
    case AddressField::birthday:
        return QStringLiteral("誕生日");
    case AddressField::tel:
        return QStringLiteral("電話");
    case AddressField::mobile:
        return QStringLiteral("携帯電話");
    case AddressField::fax:
        return QStringLiteral("FAX");
    case AddressField::zip:
        return QStringLiteral("郵便番号");
    case AddressField::address1:
        return QStringLiteral("住所1");
    case AddressField::address2:
        return QStringLiteral("住所2");
    case AddressField::office:
        return QStringLiteral("勤務先");
    case AddressField::officeZip:
        return QStringLiteral("勤務先郵便番号");
    case AddressField::officeTel:
        return QStringLiteral("勤務先電話");
    case AddressField::officeFax:
        return QStringLiteral("勤務先FAX");
    case AddressField::officeAddress1:
        return QStringLiteral("勤務先住所1");
    case AddressField::officeAddress2:
        return QStringLiteral("勤務先住所2");
    case AddressField::memo:
        return QStringLiteral("メモ");
    case AddressField::groups:
        return QStringLiteral("グループ");
    case AddressField::department:
        return QStringLiteral("所属");
    default: {
        const int i = int(f) - int(AddressField::userField1);
        const QString title = context.fieldTitles[size_t(i)].trimmed();
        return title.isEmpty() ? QStringLiteral("項目") + QString::number(i + 1) : title;
    }
    }
}

// Properties that carry nothing for the address book and are passed over
// without a word.
bool isQuietProperty(QByteArrayView upperName)
{
    static constexpr QByteArrayView kQuiet[]
        = {"BEGIN",        "END",   "VERSION", "PRODID",  "REV",    "KIND", "SOURCE",
           "CLIENTPIDMAP", "LABEL", "NAME",    "PROFILE", "MAILER", "TZ",   "GEO"};
    for (QByteArrayView q : kQuiet) {
        if (upperName == q)
            return true;
    }
    // Extensions of other programs (X-ABUID, X-IRMC-LUID, X-MS-...).
    return upperName.startsWith("X-");
}

// Values with no field of their own go into a user field whose title says
// it is for them, when one is free.
struct SpareFieldRule
{
    const char *property;
    const char16_t *titles[4];
};
constexpr SpareFieldRule kSpareFields[] = {
    {"EMAIL", {u"メール", u"MAIL", u"ﾒｰﾙ", u"ＭＡＩＬ"}},
    {"URL", {u"URL", u"ホームページ", u"ＵＲＬ", u"ﾎｰﾑﾍﾟｰｼﾞ"}},
    {"NICKNAME", {u"ニックネーム", u"愛称", u"ﾆｯｸﾈｰﾑ", u"NICK"}},
    {"TITLE", {u"役職", u"肩書", u"TITLE", nullptr}},
};

class CardReader
{
public:
    CardReader(const VCardContext &context, VCardCharset charset, Cp932Encoder &encoder)
        : m_context(context)
        , m_charset(charset)
        , m_encoder(encoder)
    { }

    void read(const Property &p);
    VCardEntry finish();
    // The record laid into bytes (800 bytes, spaces where nothing goes);
    // what was changed or left out is then in report().
    void finishRecord(char *bytes);
    const VCardReport &report() const { return m_entry.report; }

    void skip(QByteArrayView name)
    {
        const QString n = QString::fromLatin1(name).toUpper();
        if (!m_entry.report.skipped.contains(n))
            m_entry.report.skipped += n;
    }

private:
    QString decodeBytes(QByteArrayView bytes, const Property &p);
    QString text(const Property &p);
    void set(AddressField f, const QString &value);
    bool setFree(AddressField f, const QString &value);
    void readTel(const Property &p);
    void readAdr(const Property &p);
    void readBirthday(const Property &p);
    void readCategories(const Property &p);
    bool intoSpareField(QByteArrayView name, const QString &value, bool mobile);
    qsizetype encodedLength(QStringView text)
    {
        m_scratch.resize(0);
        m_encoder.append(text, m_scratch);
        return m_scratch.size();
    }

    const VCardContext &m_context;
    VCardCharset m_charset;
    Cp932Encoder &m_encoder;
    QByteArray m_scratch;
    VCardEntry m_entry;
    QString m_fn, m_family, m_given, m_phoneticFamily, m_phoneticGiven, m_sortAs, m_irmcReading;
    unsigned m_groups = 0;
    bool m_sawCategories = false;
    bool m_sawN = false;
};

QString unescape(QStringView s)
{
    qsizetype i = s.indexOf(u'\\');
    if (i < 0)
        return s.toString();
    QString out;
    out.resize(s.size());
    QChar *o = out.data();
    std::copy(s.begin(), s.begin() + i, o);
    o += i;
    for (; i < s.size(); ++i) {
        if (s[i] == u'\\' && i + 1 < s.size()) {
            const QChar c = s[++i];
            *o++ = (c == u'n' || c == u'N') ? QChar(u'\n') : c;
        } else {
            *o++ = s[i];
        }
    }
    out.truncate(o - out.constData());
    return out;
}

// Splits at sep outside backslash escapes; the parts stay escaped.
using Parts = QVarLengthArray<QStringView, 8>;
// The same for a whole value: without a backslash it is the value itself.
QString unescape(const QString &s)
{
    return s.contains(u'\\') ? unescape(QStringView(s)) : s;
}

Parts splitEscaped(QStringView s, QChar sep)
{
    Parts parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'\\')
            ++i;
        else if (s[i] == sep) {
            parts += s.sliced(start, i - start);
            start = i + 1;
        }
    }
    parts += s.sliced(std::min(start, s.size()));
    return parts;
}

// The components of a structured value (N, ADR, ORG), each unescaped.
QStringList components(QStringView s)
{
    QStringList out;
    for (QStringView c : splitEscaped(s, u';'))
        out += unescape(c);
    return out;
}

// A component's list of values (a street of two lines), unescaped.
QStringList componentList(QStringView component)
{
    QStringList out;
    for (QStringView c : splitEscaped(component, u',')) {
        const QString v = unescape(c).trimmed();
        if (!v.isEmpty())
            out += v;
    }
    return out;
}

// A parameter value without its quotes, RFC 6868's ^ escapes undone.
QString parameterText(QByteArrayView raw)
{
    QByteArrayView v = raw.trimmed();
    if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
        v = v.sliced(1, v.size() - 2);
    QString s = QString::fromUtf8(v);
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'^' && i + 1 < s.size()) {
            const QChar c = s[i + 1];
            if (c == u'^' || c == u'\'' || c == u'n') {
                out += c == u'^' ? QChar(u'^') : c == u'\'' ? QChar(u'"') : QChar(u'\n');
                ++i;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

QString CardReader::decodeBytes(QByteArrayView bytes, const Property &p)
{
    const QByteArrayView raw = p.param("CHARSET");
    if (raw.isEmpty())
        return m_charset == VCardCharset::Utf8 ? QString::fromUtf8(bytes) : fromCp932(bytes);
    // The names phones write, compared as they stand.
    if (equalsNoCase(raw, "SHIFT_JIS"))
        return fromCp932(bytes);
    if (equalsNoCase(raw, "UTF-8"))
        return QString::fromUtf8(bytes);
    const QByteArray cs = parameterText(raw).toUpper().toLatin1();
    if (cs == "UTF-8" || cs == "UTF8")
        return QString::fromUtf8(bytes);
    if (cs == "SHIFT_JIS" || cs == "SHIFT-JIS" || cs == "SJIS" || cs == "CP932" || cs == "WINDOWS-31J"
        || cs == "MS_KANJI" || cs == "X-SJIS")
        return fromCp932(bytes);
    // Another charset the system's converter knows (ISO-8859-1, EUC-JP,
    // ISO-2022-JP) is read by it; one it does not know, by the file's own
    // encoding, and the report says so.
    QStringDecoder decoder(cs.constData());
    if (decoder.isValid())
        return decoder.decode(bytes);
    skip(QByteArray("CHARSET=" + cs));
    return m_charset == VCardCharset::Utf8 ? QString::fromUtf8(bytes) : fromCp932(bytes);
}

QString CardReader::text(const Property &p)
{
    const QByteArrayView enc = p.param("ENCODING");
    bool qp = equalsNoCase(enc, "QUOTED-PRINTABLE");
    bool b64 = equalsNoCase(enc, "B") || equalsNoCase(enc, "BASE64");
    for (const auto &par : p.params) {
        if (par.first.isEmpty()) {
            qp = qp || equalsNoCase(par.second, "QUOTED-PRINTABLE");
            b64 = b64 || equalsNoCase(par.second, "BASE64");
        }
    }
    if (qp)
        return decodeBytes(decodeQuotedPrintable(p.value), p);
    if (b64)
        return decodeBytes(QByteArray::fromBase64(p.value.toByteArray()), p);
    return decodeBytes(p.value, p);
}

// Blanks and line breaks taken off the end only: a memo's first line may
// be indented.
QString withoutTrailingBlanks(QStringView text)
{
    qsizetype n = text.size();
    while (n > 0 && text[n - 1].isSpace())
        --n;
    return text.first(n).toString();
}

void CardReader::set(AddressField f, const QString &value)
{
    QString v = f == AddressField::memo ? withoutTrailingBlanks(value) : value.trimmed();
    if (!v.contains(u'\n') && !v.contains(u'\r')) {
        m_entry.record.field(f) = v;
        return;
    }
    if (f == AddressField::memo) {
        // The record keeps CR LF, whatever the card had.
        v.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        v.replace(u'\r', u'\n');
        v.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    } else {
        v.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        v.replace(u'\n', u' ');
        v.replace(u'\r', u' ');
    }
    m_entry.record.field(f) = v;
}

// Sets a field that is still empty; false (and nothing changes) when it
// already holds a value.
bool CardReader::setFree(AddressField f, const QString &value)
{
    if (!m_entry.record.field(f).isEmpty())
        return false;
    set(f, value);
    return true;
}

bool CardReader::intoSpareField(QByteArrayView name, const QString &value, bool mobile)
{
    for (const SpareFieldRule &rule : kSpareFields) {
        if (name != rule.property)
            continue;
        // A field titled for the mobile phone ("携帯メール") is taken first
        // by a mobile address and last by any other.
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 1; i <= kAddressUserFieldCount; ++i) {
                const QString title = m_context.fieldTitles[size_t(i - 1)];
                bool fits = false;
                for (const char16_t *t : rule.titles) {
                    if (t && title.contains(QString::fromUtf16(t), Qt::CaseInsensitive))
                        fits = true;
                }
                const bool mobileTitle = title.contains(u"携帯") || title.contains(u"ｹｲﾀｲ");
                if (fits && (mobileTitle == (mobile == (pass == 0))) && m_entry.record.userField(i).isEmpty()) {
                    set(AddressField(int(AddressField::userField1) + i - 1), value);
                    return true;
                }
            }
        }
    }
    return false;
}

void CardReader::readTel(const Property &p)
{
    QString number = unescape(text(p)).trimmed();
    if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
        number = number.mid(4);
    if (number.isEmpty())
        return;
    const bool cell = p.hasType("CELL") || p.hasType("MOBILE") || p.hasType("IPHONE");
    const bool fax = p.hasType("FAX");
    const bool work = p.hasType("WORK");
    AddressField f = AddressField::tel;
    if (cell)
        f = AddressField::mobile;
    else if (fax)
        f = work ? AddressField::officeFax : AddressField::fax;
    else if (work)
        f = AddressField::officeTel;
    if (setFree(f, number))
        return;
    // A second number of a kind: the other voice fields take it while free.
    if (!fax
        && (setFree(AddressField::tel, number) || setFree(AddressField::mobile, number)
            || setFree(AddressField::officeTel, number)))
        return;
    skip("TEL");
}

void CardReader::readAdr(const Property &p)
{
    // Split while still escaped: a comma inside a line ("5階\, 奥") is not
    // the comma between the street's lines.
    const QString value = text(p);
    const Parts raw = splitEscaped(value, u';');
    auto part = [&raw](int i) { return i < raw.size() ? componentList(raw[i]) : QStringList(); };
    const QStringList ext = part(1), locality = part(3), region = part(4), postal = part(5), country = part(6);
    // The street's lines keep their places: an empty first line (an entry
    // with its second address line alone) stays the first.
    QStringList street = part(2);
    if (raw.size() > 2 && !street.isEmpty()) {
        const Parts lines = splitEscaped(raw[2], u',');
        if (lines.size() > 1 && unescape(lines[0]).trimmed().isEmpty())
            street.prepend(QString());
    }
    // In Japanese order: prefecture, city, street; the building (the
    // extended address, or the street's further lines) on the second line.
    // Latin text in its own order: street, city, region. (Escapes are
    // ASCII: the value is Latin text exactly when its components are.)
    const bool latin = std::all_of(value.begin(), value.end(), [](QChar ch) { return ch.unicode() < 0x80; });
    QString line1;
    if (latin) {
        QStringList western;
        if (!street.isEmpty() && !street.first().isEmpty())
            western += street.first();
        western += locality;
        western += region;
        line1 = western.join(QStringLiteral(", "));
    } else {
        line1 = region.join(QString()) + locality.join(QString()) + street.value(0);
    }
    QStringList rest = street.mid(1);
    rest += ext;
    for (const QString &k : country) {
        if (k != u"日本" && k.compare(u"Japan", Qt::CaseInsensitive) != 0 && k.compare(u"JP", Qt::CaseInsensitive) != 0)
            rest += k;
    }
    QString line2 = rest.join(u' ');
    const qsizetype width = addressFieldSpan(AddressField::address1).width;
    if (line2.isEmpty() && encodedLength(line1) > width && !street.isEmpty()
        && (!region.isEmpty() || !locality.isEmpty())) {
        if (latin) {
            // Street, then city and region, each in its own order.
            QStringList place = locality;
            place += region;
            line1 = street.join(u' ').trimmed();
            line2 = place.join(QStringLiteral(", "));
        } else {
            line1 = region.join(QString()) + locality.join(QString());
            line2 = street.join(u' ').trimmed();
        }
    }
    if (line2.isEmpty() && encodedLength(line1) > width) {
        // The whole address in one component (as Japanese phones write it):
        // what does not fit the first line goes on the empty second one,
        // from the last blank that lets the first line fit, else from the
        // last character that fits.
        const QString head = truncateToCp932Bytes(line1, width);
        qsizetype cut = head.size();
        for (qsizetype k = head.size(); k > 0; --k) {
            if (isBlankOrFullWidthSpace(line1[k])) {
                cut = k;
                break;
            }
        }
        line2 = line1.mid(cut).trimmed();
        line1 = line1.left(cut).trimmed();
    }
    const bool office = p.hasType("WORK");
    const AddressField a1 = office ? AddressField::officeAddress1 : AddressField::address1;
    const AddressField a2 = office ? AddressField::officeAddress2 : AddressField::address2;
    if (!m_entry.record.field(a1).isEmpty() || !m_entry.record.field(a2).isEmpty()
        || !AddressPostalCode(m_entry.record, office).isEmpty()) {
        skip("ADR");
        return;
    }
    set(a1, line1);
    set(a2, line2);
    const QString zip = postal.join(QString());
    if (!zip.isEmpty() && !SetAddressPostalCode(m_entry.record, office, zip)) {
        const QString caption = fieldCaption(office ? AddressField::officeZip : AddressField::zip, m_context);
        if (!m_entry.report.cutFields.contains(caption))
            m_entry.report.cutFields += caption;
    }
}

void CardReader::readBirthday(const Property &p)
{
    QString v = unescape(text(p)).trimmed();
    const qsizetype t = v.indexOf(u'T');
    if (t >= 0)
        v.truncate(t);
    // yyyymmdd (4.0) or yyyy-mm-dd (3.0).
    auto digits = [&v](qsizetype from, qsizetype n) {
        int x = 0;
        for (qsizetype k = from; k < from + n; ++k) {
            if (!v[k].isDigit())
                return -1;
            x = x * 10 + v[k].digitValue();
        }
        return x;
    };
    // A part that is no number gives no date (not the year -1, which
    // QDate holds).
    auto date = [](int y, int m, int day) { return y > 0 && m > 0 && day > 0 ? QDate(y, m, day) : QDate(); };
    QDate d;
    if (v.size() == 8)
        d = date(digits(0, 4), digits(4, 2), digits(6, 2));
    else if (v.size() == 10 && v[4] == u'-' && v[7] == u'-')
        d = date(digits(0, 4), digits(5, 2), digits(8, 2));
    // A birthday without its year ("--0312", or the year an iPhone writes
    // in its place and names in X-APPLE-OMIT-YEAR, 1604) has no two-digit
    // year to keep; a year before 1900 is refused as the editor's check
    // refuses it, since its two digits would name a year of this century.
    if (!d.isValid() || d < QDate(1900, 1, 1) || !p.param("X-APPLE-OMIT-YEAR").isEmpty()) {
        skip("BDAY");
        return;
    }
    set(AddressField::birthday, BirthdayFieldText(d));
}

void CardReader::readCategories(const Property &p)
{
    m_sawCategories = true;
    for (const QString &c : componentList(text(p))) {
        bool known = false;
        for (int g = 1; g <= kAddressGroupCount; ++g) {
            const QString groupName = m_context.groupNames[size_t(g - 1)].trimmed();
            if (!groupName.isEmpty() && groupName == c) {
                m_groups |= 1u << (g - 1);
                known = true;
            }
        }
        if (!known && !m_entry.report.unknownCategories.contains(c))
            m_entry.report.unknownCategories += c;
    }
}

void CardReader::read(const Property &p)
{
    const QByteArrayView name = p.name;
    if (p.is("FN")) {
        m_fn = unescape(text(p));
    } else if (p.is("N")) {
        m_sawN = true;
        const QString value = text(p);
        const Parts c = splitEscaped(value, u';');
        m_family = componentList(c.value(0)).join(u' ');
        m_given = componentList(c.value(1)).join(u' ');
        const QString sortAs = parameterText(p.param("SORT-AS"));
        if (!sortAs.isEmpty())
            m_sortAs = sortAs;
    } else if (p.is("X-PHONETIC-LAST-NAME")) {
        m_phoneticFamily = unescape(text(p)).trimmed();
    } else if (p.is("X-PHONETIC-FIRST-NAME")) {
        m_phoneticGiven = unescape(text(p)).trimmed();
    } else if (p.is("SORT-STRING")) {
        if (m_sortAs.isEmpty())
            m_sortAs = unescape(text(p)).trimmed();
    } else if (p.is("SOUND") || p.is("X-IRMC-N")) {
        // SOUND;X-IRMC-N: the reading, as the name's components.
        QStringList parts;
        for (const QString &c : components(text(p))) {
            if (!c.trimmed().isEmpty())
                parts += c.trimmed();
        }
        m_irmcReading = parts.join(u' ');
    } else if (p.is("TEL")) {
        readTel(p);
    } else if (p.is("ADR")) {
        readAdr(p);
    } else if (p.is("BDAY") && equalsNoCase(p.param("VALUE"), "TEXT")) {
        set(AddressField::birthday, unescape(text(p)));
    } else if (p.is("X-KIVORA-BIRTHDAY")) {
        if (m_entry.record.birthday.isEmpty())
            set(AddressField::birthday, unescape(text(p)));
    } else if (p.is("BDAY")) {
        readBirthday(p);
    } else if (p.is("ORG")) {
        const QStringList c = components(text(p));
        if (!m_entry.record.office.isEmpty()) {
            skip("ORG");
            return;
        }
        set(AddressField::office, c.value(0));
        set(AddressField::department, c.mid(1).join(u' ').trimmed());
    } else if (p.is("NOTE")) {
        const QString note = withoutTrailingBlanks(unescape(text(p)));
        const QString &memo = m_entry.record.memo;
        set(AddressField::memo, memo.isEmpty() ? note : memo + u'\n' + note);
    } else if (p.is("CATEGORIES")) {
        readCategories(p);
    } else if (name.startsWith("X-KIVORA-FIELD")) {
        bool ok = false;
        const int i = name.sliced(14).toByteArray().toInt(&ok);
        if (ok && i >= 1 && i <= kAddressUserFieldCount)
            set(AddressField(int(AddressField::userField1) + i - 1), unescape(text(p)));
    } else if (p.is("UID")) {
        m_entry.uid = unescape(text(p)).trimmed();
    } else if (!isQuietProperty(name)) {
        const QString value = unescape(text(p)).trimmed();
        const bool mobile = p.hasType("CELL") || p.hasType("MOBILE");
        if (!value.isEmpty() && !intoSpareField(name, value, mobile))
            skip(name);
    }
}

VCardEntry CardReader::finish()
{
    m_entry.recordBytes = QByteArray(kAddressRecordSize, ' ');
    finishRecord(m_entry.recordBytes.data());
    return std::move(m_entry);
}

void CardReader::finishRecord(char *bytes)
{
    AddressRecord &r = m_entry.record;
    QString name = m_fn.trimmed();
    // A card of an organisation (N given with no name in it, the formatted
    // name the organisation's, as the writer puts an entry with no name of
    // its own) has no person's name.
    if (m_sawN && m_family.isEmpty() && m_given.isEmpty() && !name.isEmpty() && name == r.office)
        name.clear();
    if (name.isEmpty()) {
        // Only the name's parts (2.1 cards often lack FN): joined by a
        // full-width space in Japanese text, a plain one in other text.
        auto japanese = [](const QString &s) {
            return std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() >= 0x3000; });
        };
        const bool latin = !japanese(m_family) && !japanese(m_given);
        name = m_given.isEmpty()    ? m_family
               : m_family.isEmpty() ? m_given
                                    : QString(m_family + QChar(latin ? u' ' : u'\u3000') + m_given);
    }
    set(AddressField::name, name);

    QString reading;
    if (!m_phoneticFamily.isEmpty() || !m_phoneticGiven.isEmpty()) {
        reading = m_phoneticFamily.isEmpty() || m_phoneticGiven.isEmpty()
                      ? QString(m_phoneticFamily + m_phoneticGiven)
                      : QString(m_phoneticFamily + u' ' + m_phoneticGiven);
    } else if (!m_sortAs.isEmpty()) {
        reading = componentList(m_sortAs).join(u' ');
    } else {
        reading = m_irmcReading;
    }
    reading = ReadingFromComposition(reading);
    reading.replace(u'\u3000', u' ');
    // The half-width marks the writer turned into full-width ones (a
    // reading such as ｼﾞｮﾝ･ｽﾐｽ) go back to half width with the kana.
    static constexpr std::pair<char16_t, char16_t> kMarks[]
        = {{u'。', u'｡'}, {u'「', u'｢'}, {u'」', u'｣'}, {u'、', u'､'}, {u'・', u'･'}, {u'゛', u'ﾞ'}, {u'゜', u'ﾟ'}};
    for (const auto &[full, half] : kMarks)
        reading.replace(QChar(full), QChar(half));
    set(AddressField::kana, reading);

    if (m_groups == 0) {
        m_groups = 1;
        m_entry.report.defaultGroup = true;
    }
    // The flags; what stands after them (a postal code's seventh digit) stays.
    QString groups = groupsText(m_groups);
    for (qsizetype k = kAddressGroupCount; k < std::min(groups.size(), r.groups.size()); ++k)
        groups[k] = r.groups[k];
    r.groups = groups;

    // Everything fitted to its field, with a word for what did not fit and
    // for the characters CP932 cannot hold: each field encoded once.
    for (int i = 0; i < kAddressFieldCount; ++i) {
        const AddressField f = AddressField(i);
        QString &v = r.field(f);
        if (v.isEmpty())
            continue;
        if (hasComposingMark(v))
            v = ComposeMarks(v);
        QByteArray &encoded = m_scratch;
        encoded.resize(0);
        m_encoder.append(v, encoded);
        // A "?" written for a character, or a variation selector dropped
        // (U+FE00..U+FE0F, or one of U+E0100.. behind its high surrogate).
        const bool selector = std::any_of(v.cbegin(), v.cend(), [](QChar c) {
            return (c.unicode() >= 0xFE00 && c.unicode() <= 0xFE0F) || c.unicode() == 0xDB40;
        });
        if (selector || (encoded.contains('?') && encoded.count('?') != v.count(u'?')))
            collectUnencodable(v, m_entry.report.unencodable);
        const FieldSpan span = addressFieldSpan(f);
        if (encoded.size() > span.width) {
            encoded.truncate(cp932BoundaryAtOrBefore(encoded, span.width));
            v = truncateToCp932Bytes(v, span.width);
            // Blanks the cut leaves at the end (tabs of a long value) are
            // no part of the value: a card written from the entry would
            // leave them out.
            if (!v.isEmpty() && v.back().isSpace()) {
                while (!v.isEmpty() && v.back().isSpace())
                    v.chop(1);
                encoded.resize(0);
                m_encoder.append(v, encoded);
            }
            const QString caption = fieldCaption(f, m_context);
            if (!m_entry.report.cutFields.contains(caption))
                m_entry.report.cutFields += caption;
        }
        std::memcpy(bytes + span.offset, encoded.constData(), size_t(encoded.size()));
    }
}

// A logical line longer than this is no address data (an embedded file
// under a name this reader does not know): it is passed over, not held.
constexpr qsizetype kMaxLogicalLine = 256 * 1024;

bool hasQuotedPrintable(QByteArrayView head)
{
    // Only the part before the value's colon holds parameters.
    const qsizetype colon = head.indexOf(':');
    const QByteArrayView params = colon < 0 ? head : head.first(colon);
    for (qsizetype i = 0; i + 16 <= params.size(); ++i) {
        if ((params[i] == 'Q' || params[i] == 'q') && startsWithNoCase(params.sliced(i), "QUOTED-PRINTABLE"))
            return true;
    }
    return false;
}

} // namespace

namespace {

// How the properties of a card ended.
enum class CardEnd {
    ended, // at END:VCARD
    unended, // at the end of the text
    beganAgain, // at a BEGIN:VCARD: the card was cut off there
};

bool continuesLine(QByteArrayView l)
{
    return !l.isEmpty() && (l[0] == ' ' || l[0] == '\t');
}

// The properties of one card, from pos (just after its BEGIN line) to its
// END line, handed to reader; pos is moved past the END line. Where
// anotherBegin, a BEGIN line that is no part of a value ends the card as
// cut off, and pos is left at that line.
CardEnd readCardBody(QByteArrayView text, qsizetype &pos, CardReader &reader, bool anotherBegin)
{
    // The property being unfolded: a view of its line in text while it has
    // one physical line, else unfolded in logical.
    QByteArray logical;
    QByteArrayView held;
    bool holding = false;
    auto flush = [&] {
        if (holding) {
            Property p;
            if (parsePropertyHead(held, p))
                reader.read(p);
        }
        holding = false;
        held = {};
    };
    auto append = [&](QByteArrayView more) {
        if (held.data() != logical.constData() || held.size() != logical.size()) {
            logical.resize(0);
            logical.append(held);
        }
        logical.append(more);
        held = logical;
    };
    while (pos < text.size()) {
        const qsizetype lineStart = pos;
        QByteArrayView l = nextPhysicalLine(text, pos);
        if (continuesLine(l)) {
            if (holding) {
                if (held.size() + l.size() > kMaxLogicalLine) {
                    Property p;
                    parsePropertyHead(held, p);
                    reader.skip(p.name.isEmpty() ? QByteArrayView("?") : p.name);
                    holding = false;
                    held = {};
                } else {
                    append(l.sliced(1));
                }
            }
            continue;
        }
        flush();
        if (l.trimmed().isEmpty())
            continue;
        if (isEndLine(l))
            return CardEnd::ended;
        if (anotherBegin && isBeginLine(l)) {
            pos = lineStart;
            return CardEnd::beganAgain;
        }
        qsizetype nameEnd = 0;
        while (nameEnd < l.size() && l[nameEnd] != ';' && l[nameEnd] != ':')
            ++nameEnd;
        QByteArrayView bareName = l.first(nameEnd).trimmed();
        if (const qsizetype dot = groupDot(bareName); dot >= 0)
            bareName = bareName.sliced(dot + 1);
        if (isLargeProperty(bareName, l.sliced(nameEnd))) {
            reader.skip(bareName);
            continue;
        }
        held = l;
        holding = true;
        // 2.1's quoted-printable soft line breaks: a line ending in "="
        // goes on at the start of the next one.
        if (hasQuotedPrintable(l)) {
            while (held.endsWith('=') && pos < text.size()) {
                if (held.data() == logical.constData())
                    logical.chop(1);
                held.chop(1);
                qsizetype after = pos;
                const QByteArrayView next = nextPhysicalLine(text, after);
                // A card's end is never part of a value, whatever came before.
                if (isEndLine(next) || held.size() + next.size() > kMaxLogicalLine
                    || (anotherBegin && !continuesLine(next) && isBeginLine(next)))
                    break;
                pos = after;
                append(next);
            }
        }
    }
    return CardEnd::unended;
}

std::optional<VCardEntry> readCard(QByteArrayView card, const VCardContext &context, VCardCharset charset,
                                   Cp932Encoder &encoder, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    qsizetype pos = 0;
    bool begun = false;
    if (card.startsWith(kByteOrderMark))
        pos = 3;
    while (pos < card.size() && !begun)
        begun = isBeginLine(nextPhysicalLine(card, pos));
    if (!begun)
        return fail(QStringLiteral("vCard (BEGIN:VCARD) がありません。"));

    CardReader reader(context, charset, encoder);
    if (readCardBody(card, pos, reader, false) != CardEnd::ended)
        return fail(QStringLiteral("vCard の終わり (END:VCARD) がありません。"));
    return reader.finish();
}

} // namespace

std::optional<VCardEntry> AddressFromVCard(QByteArrayView card, const VCardContext &context, VCardCharset charset,
                                           QString *error)
{
    // A sync reads a whole address book one card at a time: the encoder's
    // table is built once for the thread, not for every card.
    thread_local Cp932Encoder encoder;
    return readCard(card, context, charset, encoder, error);
}

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

void addOnce(QStringList &to, const QStringList &items)
{
    for (const QString &i : items) {
        if (!to.contains(i))
            to += i;
    }
}

// A file to read, mapped where the system allows (a large photo in it is
// then never copied), else read once.
class InputFile
{
public:
    bool open(const QString &path, QString *error)
    {
        m_file.setFileName(path);
        if (QFileInfo(path).isDir() || !m_file.open(QIODevice::ReadOnly)) {
            setError(error, QStringLiteral("ファイルを開けません。\n") + path);
            return false;
        }
        const qint64 size = m_file.size();
        constexpr qint64 kMaxSize = qint64(1) << 30;
        if (size > kMaxSize) {
            setError(error, QStringLiteral("ファイルが大きすぎます。\n") + path);
            return false;
        }
        if (size == 0)
            return true;
        if (uchar *p = m_file.map(0, size)) {
            m_view = QByteArrayView(reinterpret_cast<const char *>(p), size);
            return true;
        }
        m_bytes = m_file.readAll();
        if (m_bytes.size() != size) {
            setError(error, QStringLiteral("ファイルを読み込めません。\n") + path);
            return false;
        }
        m_view = m_bytes;
        return true;
    }
    QByteArrayView bytes() const { return m_view; }

private:
    QFile m_file;
    QByteArray m_bytes;
    QByteArrayView m_view;
};

} // namespace

bool ExportVCardFile(const QString &dataDirectory, const QString &path, const VCardContext &context,
                     VCardVersion version, int *exported, QString *error)
{
    if (holdsSomethingElse(path, "BEGIN:VCARD")) {
        setError(error, QStringLiteral(
                            "このファイルは vCard ではないので、書き出していません（上書きすると中身が消えます）。\n")
                            + path);
        return false;
    }
    const AddressStore store(dataDirectory);
    const AddressSnapshot snapshot = store.ReadAll();
    QByteArray out;
    out.reserve(qsizetype(snapshot.count()) * 400);
    for (int n = 1; n <= snapshot.count(); ++n)
        out += AddressToVCard(snapshot.record(n), context, version);
    QString why;
    if (!writeFileAtomic(path, out, &why)) {
        setError(error, QStringLiteral("vCard ファイルを書き出せませんでした。\n") + path + u'\n' + why);
        return false;
    }
    if (exported)
        *exported = snapshot.count();
    return true;
}

namespace {

// What the import found in one stretch of the file: the records in order
// and the summary's findings.
struct ImportPiece
{
    QByteArray records;
    VCardImportSummary found;
};

// Where the card whose body starts at pos ends: past its END line, else
// at the next BEGIN line or the end of text.
qsizetype cardEnd(QByteArrayView text, qsizetype pos)
{
    while (pos < text.size()) {
        const qsizetype lineStart = pos;
        const QByteArrayView l = nextPhysicalLine(text, pos);
        if (continuesLine(l))
            continue;
        if (isEndLine(l))
            return pos;
        if (isBeginLine(l))
            return lineStart;
    }
    return text.size();
}

// Every card of text (whole cards, from a line start) read and laid
// straight into piece.records. perCard: the charset was guessed for a file
// that is not UTF-8 throughout, and a card that is UTF-8 by the same rule
// is read as UTF-8 (the cards of two phones in one file).
void importCards(QByteArrayView text, const VCardContext &context, VCardCharset charset, bool perCard,
                 ImportPiece &piece)
{
    Cp932Encoder encoder;
    VCardImportSummary &s = piece.found;
    QByteArray &records = piece.records;
    qsizetype pos = text.startsWith(kByteOrderMark) ? 3 : 0;
    while (pos < text.size()) {
        const qsizetype lineStart = pos;
        const QByteArrayView l = nextPhysicalLine(text, pos);
        if (continuesLine(l) || l.isEmpty() || !isBeginLine(l))
            continue;
        VCardCharset cardCharset = charset;
        if (perCard
            && DetectVCardCharset(text.sliced(lineStart, cardEnd(text, pos) - lineStart)) == VCardCharset::Utf8) {
            cardCharset = VCardCharset::Utf8;
            s.utf8Cards = true;
        }
        CardReader reader(context, cardCharset, encoder);
        if (readCardBody(text, pos, reader, true) != CardEnd::ended) {
            ++s.broken;
            continue;
        }
        const qsizetype at = records.size();
        records.resize(at + kAddressRecordSize, ' ');
        reader.finishRecord(records.data() + at);
        ++s.added;
        const VCardReport &report = reader.report();
        if (!report.cutFields.isEmpty())
            ++s.entriesCut;
        addOnce(s.cutFields, report.cutFields);
        addOnce(s.skipped, report.skipped);
        addOnce(s.unknownCategories, report.unknownCategories);
        if (!report.unencodable.isEmpty())
            s.unencodable = CharactersCp932CannotHold(QString(s.unencodable + report.unencodable));
    }
}

// Where the first card at or after from begins: the start of the first
// BEGIN:VCARD line (one that continues no folded line) from the line
// start at or after from; text.size() when there is none. Every such line
// begins a card whatever stands before it (a card it interrupts was cut
// off), so the stretches between these points read alike alone or in a row.
qsizetype cardStartAtOrAfter(QByteArrayView text, qsizetype from)
{
    qsizetype pos = from;
    if (pos > 0 && text[pos - 1] != '\n' && !(text[pos - 1] == '\r' && text[pos] != '\n')) {
        while (pos < text.size() && text[pos] != '\n' && text[pos] != '\r')
            ++pos;
        if (pos < text.size() && text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n')
            ++pos;
        pos = std::min(pos + 1, text.size());
    }
    while (pos < text.size()) {
        const qsizetype lineStart = pos;
        const QByteArrayView l = nextPhysicalLine(text, pos);
        if (!continuesLine(l) && isBeginLine(l))
            return lineStart;
    }
    return text.size();
}

} // namespace

bool ImportVCardFile(const QString &dataDirectory, const QString &path, const VCardContext &context,
                     std::optional<VCardCharset> charset, VCardImportSummary *summary, QString *error)
{
    VCardImportSummary s;
    InputFile file;
    if (!file.open(path, error))
        return false;
    const QByteArrayView bytes = file.bytes();
    s.charset = charset ? *charset : DetectVCardCharset(bytes);

    // One pass over the mapped file. Cards stand alone, so a large file is
    // read in stretches side by side, each on a thread of its own, and the
    // stretches' records and findings are joined in file order.
    constexpr qsizetype kStretch = 512 * 1024;
    const int threads = int(std::clamp<qsizetype>(
        std::min<qsizetype>(bytes.size() / kStretch, std::max(1u, std::thread::hardware_concurrency())), 1, 8));
    std::vector<qsizetype> bounds{0};
    for (int k = 1; k < threads; ++k)
        bounds.push_back(std::max(bounds.back(), cardStartAtOrAfter(bytes, bytes.size() / threads * k)));
    bounds.push_back(bytes.size());
    std::vector<ImportPiece> pieces(static_cast<size_t>(threads));
    {
        auto readPiece = [&](int k) {
            importCards(bytes.sliced(bounds[size_t(k)], bounds[size_t(k) + 1] - bounds[size_t(k)]), context, s.charset,
                        !charset && s.charset == VCardCharset::ShiftJis, pieces[size_t(k)]);
        };
        std::vector<std::thread> running;
        int started = 1;
        try {
            for (; started < threads; ++started)
                running.emplace_back(readPiece, started);
        } catch (const std::system_error &) {
            // No thread to be had: the rest is read here.
        }
        readPiece(0);
        for (int k = started; k < threads; ++k)
            readPiece(k);
        for (std::thread &t : running)
            t.join();
    }
    QByteArray records;
    if (threads == 1) {
        records = std::move(pieces[0].records);
    } else {
        qsizetype total = 0;
        for (const ImportPiece &piece : pieces)
            total += piece.records.size();
        records.reserve(total);
    }
    for (ImportPiece &piece : pieces) {
        const VCardImportSummary &f = piece.found;
        if (threads > 1)
            records += piece.records;
        piece.records = QByteArray();
        s.added += f.added;
        s.broken += f.broken;
        s.entriesCut += f.entriesCut;
        s.utf8Cards = s.utf8Cards || f.utf8Cards;
        addOnce(s.cutFields, f.cutFields);
        addOnce(s.skipped, f.skipped);
        addOnce(s.unknownCategories, f.unknownCategories);
        if (!f.unencodable.isEmpty())
            s.unencodable = CharactersCp932CannotHold(QString(s.unencodable + f.unencodable));
    }
    if (s.added == 0) {
        setError(error, QStringLiteral("このファイルには読み込める vCard がありません。\n") + path);
        if (summary)
            *summary = s;
        return false;
    }
    QString why;
    // The lock is held from the backup to the end of the append.
    const std::unique_ptr<RecordFileLock> lock = lockAndBackupAddressFile(dataDirectory, &why);
    if (!lock) {
        setError(error, QStringLiteral("住所データの控え (KVADR.BAK) を作れないので、追加していません。\n") + why);
        return false;
    }
    const AddressStore store(dataDirectory);
    if (!store.AppendRecordBytes(records, &why)) {
        setError(error, QStringLiteral("住所データに追加できませんでした。\n") + why);
        return false;
    }
    if (summary)
        *summary = s;
    return true;
}

QString VCardImportSummary::message() const
{
    QString m = QString::number(added) + QStringLiteral(" 件の住所を追加しました。");
    m += charset == VCardCharset::Utf8 ? QStringLiteral("（文字コード UTF-8）")
         : utf8Cards ? QStringLiteral("（文字コード シフトJIS、UTF-8 のカードは UTF-8）")
                     : QStringLiteral("（文字コード シフトJIS）");
    if (broken > 0)
        m += QStringLiteral("\n終わりのない vCard %1 件は追加していません。").arg(broken);
    if (entriesCut > 0)
        m += QStringLiteral("\n%1 件で長すぎる項目を切り詰めました: ").arg(entriesCut) + cutFields.join(u"、");
    if (!unencodable.isEmpty())
        m += QStringLiteral("\nシフトJISにない文字は「?」になりました: ") + unencodable;
    if (!skipped.isEmpty())
        m += QStringLiteral("\n入れる項目のないものは読み飛ばしました: ") + skipped.join(u"、");
    if (!unknownCategories.isEmpty())
        m += QStringLiteral("\nどのグループにも当たらない分類: ") + unknownCategories.join(u"、");
    return m;
}

} // namespace kv
