/*
 * Reads a birthday text into a QDate in one pass from left to right, and writes a date back as the
 * short field text. ReadBirthday first brings the text to plain characters, then hands one Reader
 * by reference through the helpers, so each part starts where the one before it stopped. An era is
 * tried first, then digits alone, then separated parts. CheckBirthday puts the date range on top
 * and returns the field form.
 */
#include "common/birthdaycheck.h"

#include "common/clock.h"

#include <algorithm>

namespace kv {

namespace {

// Year n of an era is the calendar year start.year() + n - 1; start is also the earliest date
// accepted in that era.
struct Era
{
    const char16_t *name; // 昭和
    char16_t initial; // 昭
    char16_t letter; // S
    QDate start; // the first day of year 1 as the calendar counts it
    int lastYear; // last era year in use; 0 for the current era
};

// Meiji years are counted from 1 January 1868, as the calendar does.
const Era kEras[] = {
    {u"明治", u'明', u'M', QDate(1868, 1, 1), 45},   {u"大正", u'大', u'T', QDate(1912, 7, 30), 15},
    {u"昭和", u'昭', u'S', QDate(1926, 12, 25), 64}, {u"平成", u'平', u'H', QDate(1989, 1, 8), 31},
    {u"令和", u'令', u'R', QDate(2019, 5, 1), 0},
};

// A cursor over text it does not own: the string behind the view must outlive it. A take that does
// not match leaves the position unchanged, so alternatives can be tried in turn.
class Reader
{
public:
    explicit Reader(QStringView s)
        : m_s(s)
    { }

    void skipBlanks()
    {
        while (m_i < m_s.size() && m_s[m_i].isSpace())
            ++m_i;
    }
    bool atEnd() const { return m_i >= m_s.size(); }
    // The null character at the end matches no separator or era sign, so callers need no end check
    // of their own.
    QChar peek() const { return atEnd() ? QChar() : m_s[m_i]; }
    bool take(QChar c)
    {
        if (peek() != c)
            return false;
        ++m_i;
        return true;
    }
    bool take(QStringView word)
    {
        if (!m_s.mid(m_i).startsWith(word))
            return false;
        m_i += word.size();
        return true;
    }
    // Digits; the count of digits read goes to digits (0 when none).
    int number(int &digits)
    {
        int n = 0;
        digits = 0;
        // Nine digits at most keep n within an int. Further digits stay unread, and a count of
        // nine is refused by the callers.
        while (!atEnd() && peek() >= QLatin1Char('0') && peek() <= QLatin1Char('9') && digits < 9) {
            n = n * 10 + (peek().unicode() - '0');
            ++m_i;
            ++digits;
        }
        return n;
    }

private:
    QStringView m_s;
    qsizetype m_i = 0;
};

const Era *readEra(Reader &r)
{
    // Full names go first: taking 昭 alone from 昭和40 would leave 和 where the year is expected.
    for (const Era &e : kEras) {
        if (r.take(QStringView(e.name)))
            return &e;
    }
    const QChar c = r.peek();
    for (const Era &e : kEras) {
        if (c == QChar(e.initial) || c.toUpper() == QChar(e.letter)) {
            r.take(c);
            return &e;
        }
    }
    // Nothing has been consumed here, so the caller can go on to read a plain year from the same
    // place.
    return nullptr;
}

std::optional<QDate> validDate(int y, int m, int d)
{
    if (m < 1 || m > 12 || d < 1 || d > 31)
        return std::nullopt;
    const QDate date(y, m, d);
    // Refuses days the month does not have, such as 31 April or 29 February outside a leap year.
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// Month and day after the year and its separator: "m<sep>d" for "/", "-"
// and ".", "m月d[日]" for 年.
bool readMonthDay(Reader &r, QChar sep, int &month, int &day)
{
    int digits = 0;
    r.skipBlanks();
    month = r.number(digits);
    if (digits == 0 || digits > 2)
        return false;
    r.skipBlanks();
    // Other separators must be repeated: 65/3/12 is read, 65/3-12 is not.
    const QChar second = sep == QChar(u'年') ? QChar(u'月') : sep;
    if (!r.take(second))
        return false;
    r.skipBlanks();
    day = r.number(digits);
    if (digits == 0 || digits > 2)
        return false;
    r.skipBlanks();
    if (sep == QChar(u'年'))
        r.take(QChar(u'日'));
    r.skipBlanks();
    return r.atEnd();
}

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('-') || c == QLatin1Char('.') || c == QChar(u'年');
}

} // namespace

int FullBirthdayYear(int yy, int currentYear)
{
    if (yy < 0 || yy > 99)
        return yy;
    // For 65 in 2026: 2026 - 26 + 65 = 2065, which is after 2026, so the result is 1965.
    int y = currentYear - ((currentYear % 100 + 100) % 100) + yy;
    if (y > currentYear)
        y -= 100;
    return y;
}

std::optional<QDate> ReadBirthday(QStringView text, int currentYear)
{
    // Full-width digits and separators, the era ligatures and the
    // full-width space become their plain forms (ASCII is its own).
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    // The Reader below only views this string, so it has to stay alive until the function returns.
    const QString plain = ascii ? text.toString() : text.toString().normalized(QString::NormalizationForm_KC);
    Reader r(plain);
    r.skipBlanks();
    if (r.atEnd())
        return std::nullopt;

    if (const Era *era = readEra(r)) {
        r.skipBlanks();
        int digits = 0;
        int n = 0;
        if (r.take(QChar(u'元'))) {
            n = 1;
        } else {
            n = r.number(digits);
            if (digits == 0 || digits > 2 || n < 1)
                return std::nullopt;
        }
        if (era->lastYear > 0 && n > era->lastYear)
            return std::nullopt;
        r.skipBlanks();
        const QChar sep = r.peek();
        if (!isSeparator(sep))
            return std::nullopt;
        r.take(sep);
        int month = 0;
        int day = 0;
        if (!readMonthDay(r, sep, month, day))
            return std::nullopt;
        // 昭40 gives 1926 + 40 - 1 = 1965. A date in year 1 before the era's first day, such as
        // 昭1/12/24, is refused.
        const std::optional<QDate> date = validDate(era->start.year() + n - 1, month, day);
        if (!date || *date < era->start)
            return std::nullopt;
        return date;
    }

    int digits = 0;
    const int first = r.number(digits);
    if (digits == 0)
        return std::nullopt;
    r.skipBlanks();
    if (r.atEnd()) {
        // yyyymmdd or yymmdd
        if (digits == 8)
            return validDate(first / 10000, first / 100 % 100, first % 100);
        // The digits are counted, not judged by value, so leading zeros hold: 050312 arrives as
        // 50312 with six digits and gives year 5, month 3, day 12.
        if (digits == 6)
            return validDate(FullBirthdayYear(first / 10000, currentYear), first / 100 % 100, first % 100);
        return std::nullopt;
    }
    if (digits == 3 || digits > 4)
        return std::nullopt;
    const int year = digits == 4 ? first : FullBirthdayYear(first, currentYear);
    const QChar sep = r.peek();
    if (!isSeparator(sep))
        return std::nullopt;
    r.take(sep);
    int month = 0;
    int day = 0;
    if (!readMonthDay(r, sep, month, day))
        return std::nullopt;
    return validDate(year, month, day);
}

std::optional<QDate> ReadBirthday(QStringView text)
{
    return ReadBirthday(text, Clock::today().year());
}

QString BirthdayFieldText(const QDate &date)
{
    // Built by hand: an import writes it for every entry.
    const int y = ((date.year() % 100) + 100) % 100;
    const char16_t t[8] = {char16_t(u'0' + y / 10),
                           char16_t(u'0' + y % 10),
                           u'/',
                           char16_t(u'0' + date.month() / 10),
                           char16_t(u'0' + date.month() % 10),
                           u'/',
                           char16_t(u'0' + date.day() / 10),
                           char16_t(u'0' + date.day() % 10)};
    return QString(reinterpret_cast<const QChar *>(t), 8);
}

std::optional<QString> CheckBirthday(QStringView text, int currentYear)
{
    const std::optional<QDate> date = ReadBirthday(text, currentYear);
    // Checked on the full date, because the field text no longer holds the century.
    if (!date || *date < QDate(1900, 1, 1) || *date > QDate(9999, 1, 1))
        return std::nullopt;
    return BirthdayFieldText(*date);
}

std::optional<QString> CheckBirthday(QStringView text)
{
    return CheckBirthday(text, Clock::today().year());
}

} // namespace kv
