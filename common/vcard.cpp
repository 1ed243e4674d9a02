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
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstring>
#include <sys/mman.h>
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

// The same for UTF-8: only the lead bytes of the marks' ranges (CC, CD,
// E1, E2, E3, EF) make a character worth a look.
bool hasComposingMarkUtf8(QByteArrayView utf8)
{
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const qsizetype n = utf8.size();
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        if ((b == 0xCC || b == 0xCD) && i + 1 < n) {
            if (isComposingMark(QChar(char16_t(((b & 0x1F) << 6) | (p[i + 1] & 0x3F)))))
                return true;
            ++i;
        } else if ((b == 0xE1 || b == 0xE2 || b == 0xE3 || b == 0xEF) && i + 2 < n) {
            const char16_t c = char16_t(((b & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F));
            if (isComposingMark(QChar(c)))
                return true;
            i += 2;
        }
    }
    return false;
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
    qsizetype end = start;
#ifdef __SSE2__
    // Sixteen bytes at a time for the first CR or LF.
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    for (; end + 16 <= n; end += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + end));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        if (mask) {
            end += __builtin_ctz(unsigned(mask));
            goto found;
        }
    }
#endif
    while (end < n && data[end] != '\n' && data[end] != '\r')
        ++end;
#ifdef __SSE2__
found:
#endif
    pos = end;
    if (pos < n) {
        // CR LF, LF or a lone CR (old Macintosh files).
        pos += data[pos] == '\r' && pos + 1 < n && data[pos + 1] == '\n' ? 2 : 1;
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

// QByteArrayView::trimmed, inline: the names and parameters of every line
// go through it.
inline QByteArrayView asciiTrimmed(QByteArrayView v)
{
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    qsizetype start = 0, end = v.size();
    while (start < end && blank(v[start]))
        ++start;
    while (end > start && blank(v[end - 1]))
        --end;
    return v.sliced(start, end - start);
}

// A line that can be BEGIN:VCARD or END:VCARD once trimmed: blanks
// first, or its first letter.
bool mayBeCardLine(QByteArrayView l, char upper)
{
    return !l.isEmpty() && ((l[0] & ~0x20) == upper || uchar(l[0]) <= ' ');
}

bool isBeginLine(QByteArrayView l)
{
    return mayBeCardLine(l, 'B') && equalsNoCase(asciiTrimmed(l), "BEGIN:VCARD");
}
bool isEndLine(QByteArrayView l)
{
    return mayBeCardLine(l, 'E') && equalsNoCase(asciiTrimmed(l), "END:VCARD");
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
                QByteArrayView t = asciiTrimmed(comma < 0 ? rest : rest.first(comma));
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
    QByteArrayView full = asciiTrimmed(logical.first(nameEnd));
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
            p.params.append({QByteArrayView(), asciiTrimmed(param)});
        else
            p.params.append({asciiTrimmed(param.first(eq)), asciiTrimmed(param.sliced(eq + 1))});
    }
    if (i >= n || logical[i] != ':')
        return false;
    p.value = logical.sliced(i + 1);
    return true;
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

// --- values as UTF-8 ---------------------------------------------------------
//
// A card's values are read as bytes: every value is brought to well-formed
// UTF-8 once (a Shift-JIS value through the CP932 table, UTF-8 checked and
// taken as it stands), split, unescaped and trimmed as bytes, and encoded
// straight into the record's CP932 bytes. Only what needs the characters
// themselves (the reading, a birthday, a value cut to its field, a
// character CP932 cannot hold) goes through QString.

// The code point at p (well-formed UTF-8), and its length in bytes.
char32_t codePointAt(const unsigned char *p, qsizetype &len)
{
    const unsigned char b = p[0];
    if (b < 0x80) {
        len = 1;
        return b;
    }
    if (b < 0xE0) {
        len = 2;
        return char32_t(((b & 0x1F) << 6) | (p[1] & 0x3F));
    }
    if (b < 0xF0) {
        len = 3;
        return char32_t(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
    }
    len = 4;
    return char32_t(((b & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F));
}

// True when bytes are UTF-8 that QString::fromUtf8 reads without a
// replacement: no stray or missing continuation byte, no overlong form, no
// surrogate, nothing past U+10FFFF.
bool isWellFormedUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time.
        while (i + 8 <= n) {
            quint64 w;
            std::memcpy(&w, p + i, 8);
            if (w & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        auto cont = [&](qsizetype k) { return i + k < n && (p[i + k] & 0xC0) == 0x80; };
        // Kanji and kana: E1..EC, EE, EF with any two continuation bytes.
        if (b >= 0xE1 && b != 0xED && b <= 0xEF && i + 2 < n && (p[i + 1] & 0xC0) == 0x80
            && (p[i + 2] & 0xC0) == 0x80) {
            i += 3;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            if (!cont(1))
                return false;
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (!cont(1) || !cont(2))
                return false;
            const unsigned char c = p[i + 1];
            if ((b == 0xE0 && c < 0xA0) || (b == 0xED && c >= 0xA0))
                return false;
            i += 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            if (!cont(1) || !cont(2) || !cont(3))
                return false;
            const unsigned char c = p[i + 1];
            if ((b == 0xF0 && c < 0x90) || (b == 0xF4 && c >= 0x90))
                return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

// Well-formed UTF-8 as characters, every one of them (QString::fromUtf8
// would take a byte-order mark at the start away).
QString textOf(QByteArrayView utf8)
{
    QString out(utf8.size(), Qt::Uninitialized);
    char16_t *o = reinterpret_cast<char16_t *>(out.data());
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    for (qsizetype i = 0; i < utf8.size();) {
        qsizetype len = 1;
        const char32_t c = p[i] < 0x80 ? p[i] : codePointAt(p + i, len);
        i += len;
        if (c < 0x10000) {
            *o++ = char16_t(c);
        } else {
            *o++ = QChar::highSurrogate(c);
            *o++ = QChar::lowSurrogate(c);
        }
    }
    out.truncate(o - reinterpret_cast<const char16_t *>(out.constData()));
    return out;
}

// UTF-16 text appended to out as UTF-8. A lone surrogate (a decoder of
// another charset can give one) is kept in the three bytes of its code, so
// that it goes on as the character it is: read back by textOf, a "?" when
// encoded, and named as a character CP932 cannot hold.
void appendUtf16AsUtf8(QStringView text, QByteArray &out)
{
    const qsizetype start = out.size();
    out.resize(start + text.size() * 3);
    char *o = out.data() + start;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t u = text[i].unicode();
        if (u < 0x80) {
            *o++ = char(u);
            continue;
        }
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            u = QChar::surrogateToUcs4(char16_t(u), text[i + 1].unicode());
            ++i;
        }
        if (u < 0x800) {
            *o++ = char(0xC0 | (u >> 6));
        } else if (u < 0x10000) {
            *o++ = char(0xE0 | (u >> 12));
            *o++ = char(0x80 | ((u >> 6) & 0x3F));
        } else {
            *o++ = char(0xF0 | (u >> 18));
            *o++ = char(0x80 | ((u >> 12) & 0x3F));
            *o++ = char(0x80 | ((u >> 6) & 0x3F));
        }
        *o++ = char(0x80 | (u & 0x3F));
    }
    out.truncate(o - out.constData());
}

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

void setBytes(QByteArray &to, QByteArrayView from)
{
    to.resize(from.size());
    if (!from.isEmpty())
        std::memmove(to.data(), from.data(), size_t(from.size()));
}

// QChar::isSpace, without a call for the characters of Japanese text
// (the last of the spaces is U+3000).
inline bool isBlank(char32_t c)
{
    if (c < 0x80)
        return c == ' ' || (c >= '\t' && c <= '\r');
    return c <= 0x3000 && QChar::isSpace(c);
}

// The text without the blanks QString::trimmed takes off (spaces, tabs,
// line breaks, the full-width space and the other Unicode spaces) at its
// end; at its start too unless keepStart.
QByteArrayView trimmedText(QByteArrayView text, bool keepStart = false)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    qsizetype start = 0, end = text.size();
    while (start < end && !keepStart) {
        qsizetype len = 1;
        const char32_t c = p[start] < 0x80 ? p[start] : codePointAt(p + start, len);
        if (!isBlank(c))
            break;
        start += len;
    }
    while (end > start) {
        qsizetype lead = end - 1;
        while (lead > start && (p[lead] & 0xC0) == 0x80)
            --lead;
        qsizetype len = 1;
        const char32_t c = p[lead] < 0x80 ? p[lead] : codePointAt(p + lead, len);
        if (!isBlank(c))
            break;
        end = lead;
    }
    return text.sliced(start, end - start);
}

// Backslash escapes undone (\n a line break, \x the x itself), appended to out.
void appendUnescaped(QByteArrayView s, QByteArray &out)
{
    const qsizetype start = out.size();
    out.resize(start + s.size());
    char *o = out.data() + start;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char c = s[++i];
            *o++ = (c == 'n' || c == 'N') ? '\n' : c;
        } else {
            *o++ = s[i];
        }
    }
    out.truncate(o - out.constData());
}

// A value unescaped: the value itself when it holds no backslash, else
// unescaped into buffer.
QByteArrayView unescaped(QByteArrayView s, QByteArray &buffer)
{
    if (!s.contains('\\'))
        return s;
    buffer.resize(0);
    appendUnescaped(s, buffer);
    return buffer;
}

// Splits at sep outside backslash escapes; the parts stay escaped.
using Parts = QVarLengthArray<QByteArrayView, 8>;
Parts splitEscaped(QByteArrayView s, char sep)
{
    Parts parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == '\\')
            ++i;
        else if (s[i] == sep) {
            parts += s.sliced(start, i - start);
            start = i + 1;
        }
    }
    parts += s.sliced(std::min(start, s.size()));
    return parts;
}

// Pieces of a value, each unescaped: views into the value where it has no
// escape, else into a store of their own.
class Pieces
{
public:
    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    QByteArrayView operator[](qsizetype i) const { return m_items[i]; }
    QByteArrayView value(qsizetype i) const { return i < m_items.size() ? m_items[i] : QByteArrayView(); }
    const QByteArrayView *begin() const { return m_items.begin(); }
    const QByteArrayView *end() const { return m_items.end(); }
    void prepend(QByteArrayView v) { m_items.insert(m_items.cbegin(), v); }

    // The components of a structured value (N, ADR, ORG): split at ';'.
    // list: the values of one component (a street of two lines): split at
    // ',', trimmed, the empty ones left out.
    Pieces(QByteArrayView s, bool list)
    {
        const bool escapes = s.contains('\\');
        if (escapes)
            m_store.reserve(s.size()); // never grows: the views stay valid
        for (QByteArrayView part : splitEscaped(s, list ? ',' : ';')) {
            QByteArrayView v = part;
            if (escapes && part.contains('\\')) {
                const qsizetype at = m_store.size();
                appendUnescaped(part, m_store);
                v = QByteArrayView(m_store).sliced(at);
            }
            if (list) {
                v = trimmedText(v);
                if (v.isEmpty())
                    continue;
            }
            m_items += v;
        }
    }
    Pieces() = default;
    Pieces(const Pieces &) = delete;
    Pieces &operator=(const Pieces &) = delete;

    // The pieces from..end joined by sep into out.
    void joinInto(QByteArray &out, QByteArrayView sep, qsizetype from = 0) const
    {
        for (qsizetype i = from; i < m_items.size(); ++i) {
            if (i > from)
                out.append(sep);
            out.append(m_items[i]);
        }
    }

private:
    QByteArray m_store;
    QVarLengthArray<QByteArrayView, 8> m_items;
};

void decodeQuotedPrintable(QByteArrayView v, QByteArray &out)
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
    out.resize(v.size());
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

class CardReader
{
public:
    CardReader(const VCardContext &context, Cp932Encoder &encoder);

    // A new card, whose text without a charset of its own is in charset.
    void begin(VCardCharset charset);
    void read(const Property &p);
    // The record laid into bytes (800 bytes, spaces where nothing goes),
    // and as text into record where given; what was changed or left out
    // is then in report().
    void finishRecord(char *bytes, AddressRecord *record = nullptr);
    const VCardReport &report() const { return m_report; }
    VCardReport takeReport() { return std::move(m_report); }
    QString uid() const { return textOf(m_uid); }
    // True when a value without a charset of its own held more than ASCII:
    // the card reads otherwise in another charset.
    bool tookFileCharset() const { return m_tookFileCharset; }
    // Where a folded line is unfolded, kept from card to card.
    QByteArray &unfoldBuffer() { return m_unfolded; }

    void skip(QByteArrayView name)
    {
        const QString n = QString::fromLatin1(name).toUpper();
        if (!m_report.skipped.contains(n))
            m_report.skipped += n;
    }

private:
    QByteArrayView inCharset(QByteArrayView bytes, bool shiftJis);
    QByteArrayView inFileCharset(QByteArrayView bytes)
    {
        m_tookFileCharset = m_tookFileCharset || !isAscii(bytes);
        return inCharset(bytes, m_charset == VCardCharset::ShiftJis);
    }
    QByteArrayView decodeBytes(QByteArrayView bytes, const Property &p);
    // The value of p as UTF-8, transfer encoding and charset undone; a view
    // that the next call replaces.
    QByteArrayView text(const Property &p);
    // The same, unescaped and trimmed.
    QByteArrayView plainText(const Property &p) { return trimmedText(unescaped(text(p), m_unescaped)); }
    void set(AddressField f, QByteArrayView value);
    bool setFree(AddressField f, QByteArrayView value);
    QByteArray &field(AddressField f) { return m_fields[size_t(f)]; }
    void readTel(const Property &p);
    void readAdr(const Property &p);
    void readBirthday(const Property &p);
    void readCategories(const Property &p);
    bool intoSpareField(QByteArrayView name, QByteArrayView value, bool mobile);
    void noteCut(AddressField f)
    {
        const QString caption = fieldCaption(f, m_context);
        if (!m_report.cutFields.contains(caption))
            m_report.cutFields += caption;
    }
    qsizetype encodedLength(QByteArrayView text)
    {
        m_scratch.resize(0);
        m_encoder.appendUtf8(text, m_scratch);
        return m_scratch.size();
    }

    const VCardContext &m_context;
    Cp932Encoder &m_encoder;
    VCardCharset m_charset = VCardCharset::Utf8;
    // What the context gives, once: the groups' names as UTF-8, and the
    // user fields each kind of spare value may go into.
    std::array<QByteArray, kAddressGroupCount> m_groupNames;
    struct SpareField
    {
        bool fits[std::size(kSpareFields)] = {};
        bool mobileTitle = false;
    };
    std::array<SpareField, kAddressUserFieldCount> m_spare;

    // The card being read: every field as UTF-8.
    std::array<QByteArray, kAddressFieldCount> m_fields;
    AddressRecord m_postal; // the postal codes and the groups' seventh-digit room
    VCardReport m_report;
    QByteArray m_fn, m_family, m_given, m_phoneticFamily, m_phoneticGiven, m_sortAs, m_irmcReading, m_uid;
    unsigned m_groups = 0;
    bool m_sawCategories = false;
    bool m_sawN = false;
    bool m_tookFileCharset = false;

    // Scratch buffers, kept from card to card.
    QByteArray m_unfolded, m_transfer, m_value, m_unescaped, m_scratch, m_line1, m_line2, m_joined;
    QString m_utf16;
};

CardReader::CardReader(const VCardContext &context, Cp932Encoder &encoder)
    : m_context(context)
    , m_encoder(encoder)
{
    for (int g = 0; g < kAddressGroupCount; ++g)
        m_groupNames[size_t(g)] = context.groupNames[size_t(g)].trimmed().toUtf8();
    for (int i = 0; i < kAddressUserFieldCount; ++i) {
        const QString &title = context.fieldTitles[size_t(i)];
        SpareField &s = m_spare[size_t(i)];
        for (size_t r = 0; r < std::size(kSpareFields); ++r) {
            for (const char16_t *t : kSpareFields[r].titles) {
                if (t && title.contains(QString::fromUtf16(t), Qt::CaseInsensitive))
                    s.fits[r] = true;
            }
        }
        s.mobileTitle = title.contains(u"携帯") || title.contains(u"ｹｲﾀｲ");
    }
}

void CardReader::begin(VCardCharset charset)
{
    m_charset = charset;
    // Emptied, their room kept for the next card.
    for (QByteArray &f : m_fields) {
        if (!f.isEmpty())
            f.resize(0);
    }
    for (QByteArray *b :
         {&m_fn, &m_family, &m_given, &m_phoneticFamily, &m_phoneticGiven, &m_sortAs, &m_irmcReading, &m_uid}) {
        if (!b->isEmpty())
            b->resize(0);
    }
    m_postal.zip.clear();
    m_postal.officeZip.clear();
    m_postal.groups.clear();
    m_report = VCardReport();
    m_groups = 0;
    m_sawCategories = false;
    m_sawN = false;
    m_tookFileCharset = false;
}

// Bytes in UTF-8 or Shift-JIS as well-formed UTF-8: a view of the bytes
// themselves where they already are, else of m_value.
QByteArrayView CardReader::inCharset(QByteArrayView bytes, bool shiftJis)
{
    if (shiftJis) {
        if (isAscii(bytes))
            return bytes;
        m_utf16.resize(0);
        appendFromCp932(m_utf16, bytes);
        m_value.resize(0);
        appendUtf16AsUtf8(m_utf16, m_value);
        return m_value;
    }
    // A byte-order mark at the start of a value is no part of it.
    const bool marked = bytes.size() >= 3 && bytes[0] == kByteOrderMark[0] && bytes[1] == kByteOrderMark[1]
                        && bytes[2] == kByteOrderMark[2];
    const QByteArrayView after = marked ? bytes.sliced(3) : bytes;
    if (isWellFormedUtf8(after))
        return after;
    // A byte that is no UTF-8 becomes U+FFFD as QString reads it.
    m_value.resize(0);
    appendUtf16AsUtf8(QString::fromUtf8(bytes), m_value);
    return m_value;
}

QByteArrayView CardReader::decodeBytes(QByteArrayView bytes, const Property &p)
{
    const QByteArrayView raw = p.param("CHARSET");
    if (raw.isEmpty())
        return inFileCharset(bytes);
    // The names phones write, compared as they stand.
    if (equalsNoCase(raw, "SHIFT_JIS"))
        return inCharset(bytes, true);
    if (equalsNoCase(raw, "UTF-8"))
        return inCharset(bytes, false);
    const QByteArray cs = parameterText(raw).toUpper().toLatin1();
    if (cs == "UTF-8" || cs == "UTF8")
        return inCharset(bytes, false);
    if (cs == "SHIFT_JIS" || cs == "SHIFT-JIS" || cs == "SJIS" || cs == "CP932" || cs == "WINDOWS-31J"
        || cs == "MS_KANJI" || cs == "X-SJIS")
        return inCharset(bytes, true);
    // Another charset the system's converter knows (ISO-8859-1, EUC-JP,
    // ISO-2022-JP) is read by it; one it does not know, by the file's own
    // encoding, and the report says so.
    QStringDecoder decoder(cs.constData());
    if (decoder.isValid()) {
        const QString decoded = decoder.decode(bytes);
        m_value.resize(0);
        appendUtf16AsUtf8(decoded, m_value);
        return m_value;
    }
    skip(QByteArray("CHARSET=" + cs));
    return inFileCharset(bytes);
}

QByteArrayView CardReader::text(const Property &p)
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
    if (qp) {
        decodeQuotedPrintable(p.value, m_transfer);
        return decodeBytes(m_transfer, p);
    }
    if (b64) {
        m_transfer = QByteArray::fromBase64(p.value.toByteArray());
        return decodeBytes(m_transfer, p);
    }
    return decodeBytes(p.value, p);
}

void CardReader::set(AddressField f, QByteArrayView value)
{
    // The memo loses blanks and line breaks at its end only: its first
    // line may be indented.
    const QByteArrayView v = trimmedText(value, f == AddressField::memo);
    QByteArray &to = field(f);
    if (std::none_of(v.begin(), v.end(), [](char c) { return c == '\n' || c == '\r'; })) {
        setBytes(to, v);
        return;
    }
    // The memo keeps CR LF, whatever the card had; any other field a blank.
    const bool memo = f == AddressField::memo;
    to.resize(0);
    to.reserve(v.size() * 2);
    for (qsizetype i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < v.size() && v[i + 1] == '\n')
                ++i;
            to.append(memo ? QByteArrayView("\r\n") : QByteArrayView(" "));
        } else {
            to.append(c);
        }
    }
}

// Sets a field that is still empty; false (and nothing changes) when it
// already holds a value.
bool CardReader::setFree(AddressField f, QByteArrayView value)
{
    if (!field(f).isEmpty())
        return false;
    set(f, value);
    return true;
}

bool CardReader::intoSpareField(QByteArrayView name, QByteArrayView value, bool mobile)
{
    for (size_t r = 0; r < std::size(kSpareFields); ++r) {
        if (name != kSpareFields[r].property)
            continue;
        // A field titled for the mobile phone ("携帯メール") is taken first
        // by a mobile address and last by any other.
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 1; i <= kAddressUserFieldCount; ++i) {
                const SpareField &s = m_spare[size_t(i - 1)];
                const AddressField f = AddressField(int(AddressField::userField1) + i - 1);
                if (s.fits[r] && (s.mobileTitle == (mobile == (pass == 0))) && field(f).isEmpty()) {
                    set(f, value);
                    return true;
                }
            }
        }
    }
    return false;
}

void CardReader::readTel(const Property &p)
{
    QByteArrayView number = plainText(p);
    if (startsWithNoCase(number, "TEL:"))
        number = number.sliced(4);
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
    const QByteArrayView value = text(p);
    const bool office = p.hasType("WORK");
    const AddressField a1 = office ? AddressField::officeAddress1 : AddressField::address1;
    const AddressField a2 = office ? AddressField::officeAddress2 : AddressField::address2;
    // (A postal code is empty exactly when its first six places are.)
    if (!field(a1).isEmpty() || !field(a2).isEmpty() || !(office ? m_postal.officeZip : m_postal.zip).isEmpty()) {
        skip("ADR");
        return;
    }
    const Parts raw = splitEscaped(value, ';');
    auto part = [&raw](qsizetype i) { return i < raw.size() ? raw[i] : QByteArrayView(); };
    const Pieces ext(part(1), true), locality(part(3), true), region(part(4), true), postal(part(5), true),
        country(part(6), true);
    // The street's lines keep their places: an empty first line (an entry
    // with its second address line alone) stays the first.
    Pieces street(part(2), true);
    if (raw.size() > 2 && !street.isEmpty()) {
        const Parts lines = splitEscaped(raw[2], ',');
        if (lines.size() > 1 && trimmedText(unescaped(lines[0], m_unescaped)).isEmpty())
            street.prepend(QByteArrayView());
    }
    // In Japanese order: prefecture, city, street; the building (the
    // extended address, or the street's further lines) on the second line.
    // Latin text in its own order: street, city, region. (Escapes are
    // ASCII: the value is Latin text exactly when its components are.)
    const bool latin = isAscii(value);
    QByteArray &line1 = m_line1;
    line1.resize(0);
    if (latin) {
        bool first = true;
        auto add = [&](QByteArrayView v) {
            if (!first)
                line1.append(", ");
            line1.append(v);
            first = false;
        };
        if (!street.isEmpty() && !street[0].isEmpty())
            add(street[0]);
        for (QByteArrayView v : locality)
            add(v);
        for (QByteArrayView v : region)
            add(v);
    } else {
        region.joinInto(line1, {});
        locality.joinInto(line1, {});
        line1.append(street.value(0));
    }
    QByteArray &line2 = m_line2;
    line2.resize(0);
    bool first = true;
    auto add2 = [&](QByteArrayView v) {
        if (!first)
            line2.append(' ');
        line2.append(v);
        first = false;
    };
    for (qsizetype i = 1; i < street.size(); ++i)
        add2(street[i]);
    for (QByteArrayView v : ext)
        add2(v);
    for (QByteArrayView k : country) {
        if (k != QByteArrayView("日本") && !equalsNoCase(k, "JAPAN") && !equalsNoCase(k, "JP"))
            add2(k);
    }
    const qsizetype width = addressFieldSpan(AddressField::address1).width;
    if (line2.isEmpty() && encodedLength(line1) > width && !street.isEmpty()
        && (!region.isEmpty() || !locality.isEmpty())) {
        line1.resize(0);
        m_joined.resize(0);
        street.joinInto(m_joined, " ");
        const QByteArrayView wholeStreet = trimmedText(m_joined);
        if (latin) {
            // Street, then city and region, each in its own order.
            line1.append(wholeStreet);
            bool first = true;
            for (const Pieces *place : {&locality, &region}) {
                for (QByteArrayView v : *place) {
                    if (!first)
                        line2.append(", ");
                    line2.append(v);
                    first = false;
                }
            }
        } else {
            region.joinInto(line1, {});
            locality.joinInto(line1, {});
            line2.append(wholeStreet);
        }
    }
    if (line2.isEmpty() && encodedLength(line1) > width) {
        // The whole address in one component (as Japanese phones write it):
        // what does not fit the first line goes on the empty second one,
        // from the last blank that lets the first line fit, else from the
        // last character that fits.
        const QString whole = textOf(line1);
        const QString head = truncateToCp932Bytes(whole, width);
        qsizetype cut = head.size();
        for (qsizetype k = head.size(); k > 0; --k) {
            if (isBlankOrFullWidthSpace(whole[k])) {
                cut = k;
                break;
            }
        }
        line1.resize(0);
        appendUtf16AsUtf8(QStringView(whole).first(cut).trimmed(), line1);
        appendUtf16AsUtf8(QStringView(whole).sliced(cut).trimmed(), line2);
    }
    set(a1, line1);
    set(a2, line2);
    m_joined.resize(0);
    postal.joinInto(m_joined, {});
    if (!m_joined.isEmpty() && !SetAddressPostalCode(m_postal, office, textOf(m_joined)))
        noteCut(office ? AddressField::officeZip : AddressField::zip);
}

// The date of a birthday value, yyyymmdd (4.0) or yyyy-mm-dd (3.0), a time
// after it left out; invalid when it is neither. A digit is any the
// Unicode tables call one.
template<typename Text> QDate birthdayIn(Text v)
{
    qsizetype t;
    if constexpr (std::is_same_v<Text, QStringView>)
        t = v.indexOf(u'T');
    else
        t = v.indexOf('T');
    if (t >= 0)
        v = v.first(t);
    auto unit = [&v](qsizetype k) -> char32_t {
        if constexpr (std::is_same_v<Text, QStringView>)
            return v[k].unicode();
        else
            return uchar(v[k]);
    };
    auto digits = [&](qsizetype from, qsizetype n) {
        int x = 0;
        for (qsizetype k = from; k < from + n; ++k) {
            if (!QChar::isDigit(unit(k)))
                return -1;
            x = x * 10 + QChar::digitValue(unit(k));
        }
        return x;
    };
    // A part that is no number gives no date (not the year -1, which
    // QDate holds).
    auto date = [](int y, int m, int day) { return y > 0 && m > 0 && day > 0 ? QDate(y, m, day) : QDate(); };
    if (v.size() == 8)
        return date(digits(0, 4), digits(4, 2), digits(6, 2));
    if (v.size() == 10 && unit(4) == '-' && unit(7) == '-')
        return date(digits(0, 4), digits(5, 2), digits(8, 2));
    return QDate();
}

void CardReader::readBirthday(const Property &p)
{
    const QByteArrayView v = plainText(p);
    // ASCII as its bytes, anything else as characters.
    const QDate d = isAscii(v) ? birthdayIn(v) : birthdayIn(QStringView(textOf(v)));
    // A birthday without its year ("--0312", or the year an iPhone writes
    // in its place and names in X-APPLE-OMIT-YEAR, 1604) has no two-digit
    // year to keep; a year before 1900 is refused as the editor's check
    // refuses it, since its two digits would name a year of this century.
    if (!d.isValid() || d < QDate(1900, 1, 1) || !p.param("X-APPLE-OMIT-YEAR").isEmpty()) {
        skip("BDAY");
        return;
    }
    m_joined.resize(0);
    appendUtf16AsUtf8(BirthdayFieldText(d), m_joined);
    set(AddressField::birthday, m_joined);
}

void CardReader::readCategories(const Property &p)
{
    m_sawCategories = true;
    const Pieces categories(text(p), true);
    for (QByteArrayView c : categories) {
        bool known = false;
        for (int g = 1; g <= kAddressGroupCount; ++g) {
            const QByteArray &groupName = m_groupNames[size_t(g - 1)];
            if (!groupName.isEmpty() && groupName == c) {
                m_groups |= 1u << (g - 1);
                known = true;
            }
        }
        if (!known) {
            const QString name = textOf(c);
            if (!m_report.unknownCategories.contains(name))
                m_report.unknownCategories += name;
        }
    }
}

void CardReader::read(const Property &p)
{
    const QByteArrayView name = p.name;
    if (p.is("FN")) {
        setBytes(m_fn, unescaped(text(p), m_unescaped));
    } else if (p.is("N")) {
        m_sawN = true;
        const Parts c = splitEscaped(text(p), ';');
        m_family.resize(0);
        Pieces(c.value(0), true).joinInto(m_family, " ");
        m_given.resize(0);
        Pieces(c.value(1), true).joinInto(m_given, " ");
        const QByteArrayView raw = p.param("SORT-AS");
        QByteArrayView plain = raw.trimmed();
        if (plain.size() >= 2 && plain.startsWith('"') && plain.endsWith('"'))
            plain = plain.sliced(1, plain.size() - 2);
        if (!plain.contains('^') && !plain.startsWith(kByteOrderMark) && isWellFormedUtf8(plain)) {
            // Nothing for parameterText to undo: the bytes as they stand.
            if (!plain.isEmpty())
                setBytes(m_sortAs, plain);
        } else if (const QString sortAs = parameterText(raw); !sortAs.isEmpty()) {
            m_sortAs.resize(0);
            appendUtf16AsUtf8(sortAs, m_sortAs);
        }
    } else if (p.is("X-PHONETIC-LAST-NAME")) {
        setBytes(m_phoneticFamily, plainText(p));
    } else if (p.is("X-PHONETIC-FIRST-NAME")) {
        setBytes(m_phoneticGiven, plainText(p));
    } else if (p.is("SORT-STRING")) {
        if (m_sortAs.isEmpty())
            setBytes(m_sortAs, plainText(p));
    } else if (p.is("SOUND") || p.is("X-IRMC-N")) {
        // SOUND;X-IRMC-N: the reading, as the name's components.
        const Pieces c(text(p), false);
        m_irmcReading.resize(0);
        for (QByteArrayView part : c) {
            const QByteArrayView t = trimmedText(part);
            if (t.isEmpty())
                continue;
            if (!m_irmcReading.isEmpty())
                m_irmcReading.append(' ');
            m_irmcReading.append(t);
        }
    } else if (p.is("TEL")) {
        readTel(p);
    } else if (p.is("ADR")) {
        readAdr(p);
    } else if (p.is("BDAY") && equalsNoCase(p.param("VALUE"), "TEXT")) {
        set(AddressField::birthday, unescaped(text(p), m_unescaped));
    } else if (p.is("X-KIVORA-BIRTHDAY")) {
        if (field(AddressField::birthday).isEmpty())
            set(AddressField::birthday, unescaped(text(p), m_unescaped));
    } else if (p.is("BDAY")) {
        readBirthday(p);
    } else if (p.is("ORG")) {
        const Pieces c(text(p), false);
        if (!field(AddressField::office).isEmpty()) {
            skip("ORG");
            return;
        }
        set(AddressField::office, c.value(0));
        m_joined.resize(0);
        c.joinInto(m_joined, " ", 1);
        set(AddressField::department, m_joined);
    } else if (p.is("NOTE")) {
        const QByteArrayView note = trimmedText(unescaped(text(p), m_unescaped), true);
        QByteArray &memo = field(AddressField::memo);
        m_joined.resize(0);
        if (!memo.isEmpty())
            m_joined.append(memo).append('\n');
        m_joined.append(note);
        set(AddressField::memo, m_joined);
    } else if (p.is("CATEGORIES")) {
        readCategories(p);
    } else if (name.startsWith("X-KIVORA-FIELD")) {
        bool ok = false;
        const int i = name.sliced(14).toByteArray().toInt(&ok);
        if (ok && i >= 1 && i <= kAddressUserFieldCount)
            set(AddressField(int(AddressField::userField1) + i - 1), unescaped(text(p), m_unescaped));
    } else if (p.is("UID")) {
        setBytes(m_uid, plainText(p));
    } else if (!isQuietProperty(name)) {
        const QByteArrayView value = plainText(p);
        const bool mobile = p.hasType("CELL") || p.hasType("MOBILE");
        if (!value.isEmpty() && !intoSpareField(name, value, mobile))
            skip(name);
    }
}

// True when a text is Japanese: it holds a character from U+3000 on (the
// lead bytes of UTF-8 from E3 on start no other).
bool hasJapanese(QByteArrayView utf8)
{
    return std::any_of(utf8.begin(), utf8.end(), [](char c) { return uchar(c) >= 0xE3; });
}

// True when UTF-8 text is ASCII and half-width katakana (U+FF61..U+FF9F)
// only: a reading already in the form the record keeps, which the
// conversion below leaves as it is.
bool isHalfWidthReading(QByteArrayView utf8)
{
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const qsizetype n = utf8.size();
    for (qsizetype i = 0; i < n;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        if (i + 2 >= n || p[i] != 0xEF)
            return false;
        const bool kana = (p[i + 1] == 0xBD && p[i + 2] >= 0xA1 && p[i + 2] <= 0xBF)
                          || (p[i + 1] == 0xBE && p[i + 2] >= 0x80 && p[i + 2] <= 0x9F);
        if (!kana)
            return false;
        i += 3;
    }
    return true;
}

void CardReader::finishRecord(char *bytes, AddressRecord *record)
{
    m_joined.resize(0);
    QByteArrayView name = trimmedText(m_fn);
    // A card of an organisation (N given with no name in it, the formatted
    // name the organisation's, as the writer puts an entry with no name of
    // its own) has no person's name.
    if (m_sawN && m_family.isEmpty() && m_given.isEmpty() && !name.isEmpty() && name == field(AddressField::office))
        name = {};
    if (name.isEmpty()) {
        // Only the name's parts (2.1 cards often lack FN): joined by a
        // full-width space in Japanese text, a plain one in other text.
        const bool latin = !hasJapanese(m_family) && !hasJapanese(m_given);
        m_joined.append(m_family);
        if (!m_family.isEmpty() && !m_given.isEmpty())
            m_joined.append(latin ? QByteArrayView(" ") : QByteArrayView("\u3000"));
        m_joined.append(m_given);
        name = m_joined;
    }
    set(AddressField::name, name);

    // The reading, as characters.
    QByteArray &reading = m_joined;
    reading.resize(0);
    if (!m_phoneticFamily.isEmpty() || !m_phoneticGiven.isEmpty()) {
        reading.append(m_phoneticFamily);
        if (!m_phoneticFamily.isEmpty() && !m_phoneticGiven.isEmpty())
            reading.append(' ');
        reading.append(m_phoneticGiven);
    } else if (!m_sortAs.isEmpty()) {
        Pieces(m_sortAs, true).joinInto(reading, " ");
    } else {
        reading.append(m_irmcReading);
    }
    if (!reading.isEmpty() && !isHalfWidthReading(reading)) {
        QString kana = ReadingFromComposition(textOf(reading));
        kana.replace(u'\u3000', u' ');
        // The half-width marks the writer turned into full-width ones (a
        // reading such as ｼﾞｮﾝ･ｽﾐｽ) go back to half width with the kana.
        static constexpr std::pair<char16_t, char16_t> kMarks[]
            = {{u'。', u'｡'}, {u'「', u'｢'}, {u'」', u'｣'}, {u'、', u'､'}, {u'・', u'･'}, {u'゛', u'ﾞ'}, {u'゜', u'ﾟ'}};
        for (const auto &[full, half] : kMarks)
            kana.replace(QChar(full), QChar(half));
        reading.resize(0);
        appendUtf16AsUtf8(kana, reading);
    }
    set(AddressField::kana, reading);

    if (m_groups == 0) {
        m_groups = 1;
        m_report.defaultGroup = true;
    }
    // The flags; what stands after them (a postal code's seventh digit) stays.
    QString groups = groupsText(m_groups);
    const QString &room = m_postal.groups;
    for (qsizetype k = kAddressGroupCount; k < std::min(groups.size(), room.size()); ++k)
        groups[k] = room[k];
    field(AddressField::groups).resize(0);
    appendUtf16AsUtf8(groups, field(AddressField::groups));
    for (const auto &[f, from] :
         {std::pair{AddressField::zip, &m_postal.zip}, std::pair{AddressField::officeZip, &m_postal.officeZip}}) {
        field(f).resize(0);
        appendUtf16AsUtf8(*from, field(f));
    }

    // Everything fitted to its field, with a word for what did not fit and
    // for the characters CP932 cannot hold: each field encoded once.
    for (int i = 0; i < kAddressFieldCount; ++i) {
        const AddressField f = AddressField(i);
        QByteArray &v = m_fields[size_t(i)];
        if (v.isEmpty())
            continue;
        // Marks from a Mac (か and U+3099) composed first: Shift-JIS holds
        // the one character (が), not the two.
        if (hasComposingMarkUtf8(v)) {
            const QString composed = ComposeMarks(textOf(v));
            v.resize(0);
            appendUtf16AsUtf8(composed, v);
        }
        const FieldSpan span = addressFieldSpan(f);
        bool lost = false;
        // A value no longer in UTF-8 than its field is encoded in place:
        // CP932 takes no more bytes than UTF-8.
        if (v.size() <= span.width) {
            m_encoder.encodeUtf8(v, bytes + span.offset, &lost);
            // A "?" written for a character, or a character dropped (a
            // variation selector): the report names the ones lost.
            if (lost)
                collectUnencodable(textOf(v), m_report.unencodable);
            if (record)
                record->field(f) = textOf(v);
            continue;
        }
        QByteArray &encoded = m_scratch;
        encoded.resize(0);
        m_encoder.appendUtf8(v, encoded, &lost);
        if (lost)
            collectUnencodable(textOf(v), m_report.unencodable);
        if (encoded.size() > span.width) {
            encoded.truncate(cp932BoundaryAtOrBefore(encoded, span.width));
            QString cut = truncateToCp932Bytes(textOf(v), span.width);
            // Blanks the cut leaves at the end (tabs of a long value) are
            // no part of the value: a card written from the entry would
            // leave them out.
            if (!cut.isEmpty() && cut.back().isSpace()) {
                while (!cut.isEmpty() && cut.back().isSpace())
                    cut.chop(1);
                encoded.resize(0);
                m_encoder.append(cut, encoded);
            }
            noteCut(f);
            if (record)
                record->field(f) = cut;
        } else if (record) {
            record->field(f) = textOf(v);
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
    QByteArray &logical = reader.unfoldBuffer();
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
        if (asciiTrimmed(l).isEmpty())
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
        QByteArrayView bareName = asciiTrimmed(l.first(nameEnd));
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

    CardReader reader(context, encoder);
    reader.begin(charset);
    if (readCardBody(card, pos, reader, false) != CardEnd::ended)
        return fail(QStringLiteral("vCard の終わり (END:VCARD) がありません。"));
    VCardEntry entry;
    entry.recordBytes = QByteArray(kAddressRecordSize, ' ');
    reader.finishRecord(entry.recordBytes.data(), &entry.record);
    entry.uid = reader.uid();
    entry.report = reader.takeReport();
    return entry;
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
            // The whole file is read: the system may read it all ahead
            // at once rather than page by page as it is met.
            ::posix_madvise(p, size_t(size), POSIX_MADV_WILLNEED);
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

// Every card of text (whole cards, from a line start) read and laid
// straight into piece.records. perCard: the charset was guessed for a file
// that is not UTF-8 throughout, and a card that is UTF-8 by the same rule
// is read as UTF-8 (the cards of two phones in one file).
void importCards(QByteArrayView text, const VCardContext &context, VCardCharset charset, bool perCard,
                 ImportPiece &piece)
{
    Cp932Encoder encoder;
    CardReader reader(context, encoder);
    VCardImportSummary &s = piece.found;
    QByteArray &records = piece.records;
    // Room for a card of every 256 bytes (ours are larger), grown past that.
    records.reserve((text.size() / 256 + 1) * kAddressRecordSize);
    qsizetype pos = text.startsWith(kByteOrderMark) ? 3 : 0;
    while (pos < text.size()) {
        const qsizetype lineStart = pos;
        const QByteArrayView l = nextPhysicalLine(text, pos);
        if (continuesLine(l) || l.isEmpty() || !isBeginLine(l))
            continue;
        const qsizetype bodyStart = pos;
        reader.begin(charset);
        CardEnd end = readCardBody(text, pos, reader, true);
        // A card whose text took the file's charset somewhere beyond ASCII
        // is read again as UTF-8 when it is UTF-8 by the same rule; a card
        // that took it nowhere reads alike either way.
        if (perCard && end == CardEnd::ended && reader.tookFileCharset()
            && DetectVCardCharset(text.sliced(lineStart, pos - lineStart)) == VCardCharset::Utf8) {
            pos = bodyStart;
            reader.begin(VCardCharset::Utf8);
            end = readCardBody(text, pos, reader, true);
            s.utf8Cards = true;
        }
        if (end != CardEnd::ended) {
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

// True when the start of a file (its first 64 KB) is UTF-8 with a
// character beyond ASCII, a sequence cut at the end of that part allowed.
bool startsAsUtf8(QByteArrayView bytes)
{
    QByteArrayView head = bytes.first(std::min<qsizetype>(bytes.size(), 64 * 1024));
    if (head.size() < bytes.size()) {
        // Back to the start of the last character, which may go on past.
        qsizetype cut = head.size();
        while (cut > 0 && head.size() - cut < 4 && (uchar(head[cut - 1]) & 0xC0) == 0x80)
            --cut;
        if (cut > 0 && uchar(head[cut - 1]) >= 0xC0)
            --cut;
        head = head.first(cut);
    }
    return !isAscii(head) && isWellFormedUtf8(head);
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

    // One pass over the mapped file. Cards stand alone, so a large file is
    // read in stretches side by side, each on a thread of its own, and the
    // stretches' records and findings are joined in file order.
    constexpr qsizetype kStretch = 512 * 1024;
    const int threads = int(std::clamp<qsizetype>(
        std::min<qsizetype>(bytes.size() / kStretch, std::max(1u, std::thread::hardware_concurrency())), 1, 8));
    // Where the k-th stretch begins: at the first card from its share of
    // the file on. Each thread finds its own ends, so that a file not yet
    // read is read at every stretch at once.
    auto boundary = [&](int k) {
        return k == 0 ? 0 : k == threads ? bytes.size() : cardStartAtOrAfter(bytes, bytes.size() / threads * k);
    };
    std::vector<ImportPiece> pieces;
    // Every stretch read as cs, while this thread does meanwhile.
    auto readPieces = [&](VCardCharset cs, const std::function<void()> &meanwhile) {
        pieces.assign(size_t(threads), ImportPiece());
        auto readPiece = [&](int k) {
            const qsizetype from = boundary(k);
            const qsizetype to = std::max(from, boundary(k + 1));
            // A guessed Shift-JIS file is not UTF-8 throughout: its cards
            // that are UTF-8 are read as such.
            importCards(bytes.sliced(from, to - from), context, cs, !charset && cs == VCardCharset::ShiftJis,
                        pieces[size_t(k)]);
        };
        // This thread reads the first stretch itself unless it has more to do.
        const int first = meanwhile ? 0 : 1;
        std::vector<std::thread> running;
        int started = first;
        try {
            for (; started < threads; ++started)
                running.emplace_back(readPiece, started);
        } catch (const std::system_error &) {
            // No thread to be had: the rest is read here.
        }
        if (meanwhile)
            meanwhile();
        if (first == 1)
            readPiece(0);
        for (int k = started; k < threads; ++k)
            readPiece(k);
        for (std::thread &t : running)
            t.join();
    };
    if (charset) {
        s.charset = *charset;
        readPieces(s.charset, {});
    } else if (threads > 1 && startsAsUtf8(bytes)) {
        // The guess takes a pass over the whole file of its own. A file
        // that starts as UTF-8 (our export, every CardDAV server) is read
        // as UTF-8 meanwhile, and read again should the guess end otherwise.
        readPieces(VCardCharset::Utf8, [&] { s.charset = DetectVCardCharset(bytes); });
        if (s.charset != VCardCharset::Utf8)
            readPieces(s.charset, {});
    } else {
        s.charset = DetectVCardCharset(bytes);
        readPieces(s.charset, {});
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
