#include "common/readingconverter.h"
#include <array>

#include "common/textcodec.h"

#include <QtCore/qnamespace.h>

#include <iterator>

namespace kv {

namespace {

constexpr int vowelIndex(char c)
{
    switch (c) {
    case 'A':
        return 0;
    case 'I':
        return 1;
    case 'U':
        return 2;
    case 'E':
        return 3;
    case 'O':
        return 4;
    default:
        return -1;
    }
}

// Consonant followed by a vowel A, I, U, E, O; nullptr where the pair gives
// nothing.
struct PairRow
{
    char consonant;
    const char16_t *kana[5];
};

const PairRow kPairs[] = {
    {'K', {u"ｶ", u"ｷ", u"ｸ", u"ｹ", u"ｺ"}},          {'S', {u"ｻ", u"ｼ", u"ｽ", u"ｾ", u"ｿ"}},
    {'T', {u"ﾀ", u"ﾁ", u"ﾂ", u"ﾃ", u"ﾄ"}},          {'N', {u"ﾅ", u"ﾆ", u"ﾇ", u"ﾈ", u"ﾉ"}},
    {'H', {u"ﾊ", u"ﾋ", u"ﾌ", u"ﾍ", u"ﾎ"}},          {'F', {u"ﾌｧ", u"ﾌｨ", u"ﾌ", u"ﾌｪ", u"ﾌｫ"}},
    {'M', {u"ﾏ", u"ﾐ", u"ﾑ", u"ﾒ", u"ﾓ"}},          {'Y', {u"ﾔ", nullptr, u"ﾕ", nullptr, u"ﾖ"}},
    {'R', {u"ﾗ", u"ﾘ", u"ﾙ", u"ﾚ", u"ﾛ"}},          {'W', {u"ﾜ", nullptr, nullptr, nullptr, nullptr}},
    {'G', {u"ｶﾞ", u"ｷﾞ", u"ｸﾞ", u"ｹﾞ", u"ｺﾞ"}},     {'Z', {u"ｻﾞ", u"ｼﾞ", u"ｽﾞ", u"ｾﾞ", u"ｿﾞ"}},
    {'J', {u"ｼﾞｬ", u"ｼﾞ", u"ｼﾞｭ", u"ｼﾞｪ", u"ｼﾞｮ"}}, {'D', {u"ﾀﾞ", u"ﾁﾞ", u"ﾂﾞ", u"ﾃﾞ", u"ﾄﾞ"}},
    {'B', {u"ﾊﾞ", u"ﾋﾞ", u"ﾌﾞ", u"ﾍﾞ", u"ﾎﾞ"}},     {'P', {u"ﾊﾟ", u"ﾋﾟ", u"ﾌﾟ", u"ﾍﾟ", u"ﾎﾟ"}},
};

// Consonant, Y and a vowel A, U, O.
struct YRow
{
    char consonant;
    const char16_t *kana[3];
};

const YRow kYPairs[] = {
    {'T', {u"ﾁｬ", u"ﾁｭ", u"ﾁｮ"}},    {'H', {u"ﾋｬ", u"ﾋｭ", u"ﾋｮ"}},    {'N', {u"ﾆｬ", u"ﾆｭ", u"ﾆｮ"}},
    {'M', {u"ﾐｬ", u"ﾐｭ", u"ﾐｮ"}},    {'R', {u"ﾘｬ", u"ﾘｭ", u"ﾘｮ"}},    {'K', {u"ｷｬ", u"ｷｭ", u"ｷｮ"}},
    {'S', {u"ｼｬ", u"ｼｭ", u"ｼｮ"}},    {'J', {u"ｼﾞｬ", u"ｼﾞｭ", u"ｼﾞｮ"}}, {'B', {u"ﾋﾞｬ", u"ﾋﾞｭ", u"ﾋﾞｮ"}},
    {'G', {u"ｷﾞｬ", u"ｷﾞｭ", u"ｷﾞｮ"}}, {'P', {u"ﾋﾟｬ", u"ﾋﾟｭ", u"ﾋﾟｮ"}},
};

QString pairKana(char consonant, char second)
{
    if (consonant == 'N' && second == 'N')
        return QStringLiteral("ﾝ");
    const int v = vowelIndex(second);
    if (v < 0)
        return QString();
    for (const PairRow &row : kPairs) {
        if (row.consonant == consonant)
            return row.kana[v] ? QString::fromUtf16(row.kana[v]) : QString();
    }
    return QString();
}

QString yKana(char consonant, char vowel)
{
    const int v = vowel == 'A' ? 0 : vowel == 'U' ? 1 : vowel == 'O' ? 2 : -1;
    if (v < 0)
        return QString();
    for (const YRow &row : kYPairs) {
        if (row.consonant == consonant)
            return QString::fromUtf16(row.kana[v]);
    }
    return QString();
}

} // namespace

QString ReadingConverter::feedKey(int qtKey)
{
    const bool letter = qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z;
    const bool minus = qtKey == Qt::Key_Minus;
    if (!letter && !minus) {
        reset();
        return QString();
    }
    const char c = letter ? char('A' + (qtKey - Qt::Key_A)) : '-';
    switch (m_state) {
    case State::Idle:
        if (minus)
            return QStringLiteral("-");
        switch (c) {
        case 'A':
            return QStringLiteral("ｱ");
        case 'I':
            return QStringLiteral("ｲ");
        case 'U':
            return QStringLiteral("ｳ");
        case 'E':
            return QStringLiteral("ｴ");
        case 'O':
            return QStringLiteral("ｵ");
        default:
            m_consonant = c;
            m_state = State::Consonant;
            return QString();
        }
    case State::Consonant:
        if (c == 'Y' || c == 'H') {
            m_state = State::ConsonantY;
            return QString();
        }
        if (c == m_consonant && c != 'N')
            return QStringLiteral("ｯ");
        if (vowelIndex(c) >= 0 || c == 'N') {
            const QString kana = pairKana(m_consonant, c);
            reset();
            return kana;
        }
        return QString(); // ignored: the consonant stays pending
    case State::ConsonantY:
        if (c == 'A' || c == 'U' || c == 'O') {
            const QString kana = yKana(m_consonant, c);
            reset();
            return kana;
        }
        return QString(); // ignored
    }
    return QString();
}

QString ReadingConverter::feedKeys(QStringView keys)
{
    QString out;
    for (QChar ch : keys) {
        const char16_t u = ch.unicode();
        int key = 0; // no key of the converter's
        if (u >= 'a' && u <= 'z')
            key = Qt::Key_A + (u - 'a');
        else if (u >= 'A' && u <= 'Z')
            key = Qt::Key_A + (u - 'A');
        else if (u == '-')
            key = Qt::Key_Minus;
        else
            key = Qt::Key_Space;
        out += feedKey(key);
    }
    return out;
}

void ReadingConverter::reset()
{
    m_state = State::Idle;
    m_consonant = 0;
}

namespace {

// Half-width katakana of the hiragana U+3041 (ぁ) to U+3093 (ん), by the
// import's table; nullptr where the character passes unchanged.
const char16_t *const kHiraganaTable[] = {
    u"ｧ",    u"ｱ",  u"ｨ",    u"ｲ",    u"ｩ",  u"ｳ",  u"ｪ",  u"ｴ",  u"ｫ",  u"ｵ", // ぁ あ ぃ い ぅ う ぇ え ぉ お
    u"ｶ",    u"ｶﾞ", u"ｷ",    u"ｷﾞ",   u"ｸ",  u"ｸﾞ", u"ｹ",  u"ｹﾞ", u"ｺ",  u"ｺﾞ", // か が き ぎ く ぐ け げ こ ご
    u"ｻ",    u"ｻﾞ", u"ｼ",    u"ｼﾞ",   u"ｽ",  u"ｽﾞ", u"ｾ",  u"ｾﾞ", u"ｿ",  u"ｿﾞ", // さ ざ し じ す ず せ ぜ そ ぞ
    u"ﾀ",    u"ﾀﾞ", u"ﾁ",    u"ｼﾞ",   u"ｯ",  u"ﾂ",  u"ﾂﾞ", u"ﾃ",  u"ﾃﾞ", u"ﾄ",
    u"ﾄﾞ", // た だ ち ぢ っ つ づ て で と ど
    u"ﾅ",    u"ﾆ",  u"ﾇ",    u"ﾈ",    u"ﾉ", // な に ぬ ね の
    u"ﾊ",    u"ﾊﾞ", u"ﾊﾟ",   u"ﾋ",    u"ﾋﾞ", u"ﾋﾟ", u"ﾌ",  u"ﾌﾞ", u"ﾌﾟ", // は ば ぱ ひ び ぴ ふ ぶ ぷ
    u"ﾍ",    u"ﾍﾞ", u"ﾍﾟ",   u"ﾎ",    u"ﾎﾞ", u"ﾎﾟ", // へ べ ぺ ほ ぼ ぽ
    u"ﾏ",    u"ﾐ",  u"ﾑ",    u"ﾒ",    u"ﾓ", // ま み む め も
    u"ｬ",    u"ﾔ",  u"ｭ",    u"ﾕ",    u"ｮ",  u"ﾖ", // ゃ や ゅ ゆ ょ よ
    u"ﾗ",    u"ﾘ",  u"ﾙ",    u"ﾚ",    u"ﾛ", // ら り る れ ろ
    nullptr, u"ﾜ",  nullptr, nullptr, u"ｦ",  u"ﾝ", // ゎ わ ゐ ゑ を ん
};
static_assert(std::size(kHiraganaTable) == 0x3093 - 0x3041 + 1);

QString convertKana(QStringView text, bool forReading)
{
    QString out;
    out.reserve(text.size() * 2);
    for (QChar ch : text) {
        char16_t u = ch.unicode();
        if (forReading && u >= 0x30A1 && u <= 0x30F4)
            u = char16_t(u - 0x60); // katakana read as hiragana
        if (u >= 0x3041 && u <= 0x3093 && kHiraganaTable[u - 0x3041]) {
            out += QStringView(kHiraganaTable[u - 0x3041]);
            continue;
        }
        if (u == 0x30FC) { // ー
            out += QChar(0xFF70);
            continue;
        }
        if (forReading) {
            if (u == 0x3094) { // ゔ
                out += QStringLiteral("ｳﾞ");
                continue;
            }
        }
        out += QChar(u);
    }
    return out;
}

} // namespace

QString HiraganaToHalfWidthKatakana(QStringView text)
{
    return convertKana(text, false);
}

void appendHiraganaToHalfWidthKatakanaCp932(QByteArrayView text, QByteArray &out)
{
    // Hiragana stand in CP932 at 0x829F (ぁ) to 0x82F1 (ん), in the order
    // of U+3041 to U+3093; ー is 0x815B.
    static const std::array<QByteArray, std::size(kHiraganaTable)> table = [] {
        std::array<QByteArray, std::size(kHiraganaTable)> t;
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (kHiraganaTable[i])
                t[i] = toCp932(QString::fromUtf16(kHiraganaTable[i]));
        }
        return t;
    }();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const auto b = uchar(text[i]);
        if (!isCp932LeadByte(b) || i + 1 >= n) {
            out.append(char(b));
            ++i;
            continue;
        }
        const auto t = uchar(text[i + 1]);
        if (b == 0x82 && t >= 0x9F && t <= 0xF1 && !table[t - 0x9F].isEmpty())
            out.append(table[t - 0x9F]);
        else if (b == 0x81 && t == 0x5B)
            out.append(char(0xB0)); // ｰ
        else
            out.append(text.sliced(i, 2));
        i += 2;
    }
}

QString ReadingFromComposition(QStringView text)
{
    return convertKana(text, true);
}

bool isKanaText(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        const bool hiragana = u >= 0x3041 && u <= 0x3096;
        const bool katakana = u >= 0x30A1 && u <= 0x30FA;
        if (!hiragana && !katakana && u != 0x30FC)
            return false;
    }
    return true;
}

} // namespace kv
