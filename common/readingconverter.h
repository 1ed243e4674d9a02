#pragma once
// The reading (furigana) of a name in half-width katakana, built from what
// the user types: from the romaji keys as they are released while the input
// method composes the name (ReadingConverter), or, where the input method
// swallows those keys, from the kana it composes (ReadingFromComposition).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace kv {

// Follows the letter keys released in the name field and turns romaji into
// half-width katakana, appending only (it never takes back what it gave).
// Three states: idle, one consonant pending, a consonant and Y pending.
//
// Only the letters A to Z and the minus key of the main keyboard take part;
// any other key (space, Backspace, Enter, digits, arrows) returns it to idle
// and gives nothing. From idle a vowel gives its kana and the minus key
// gives "-"; any other letter becomes the pending consonant. With a
// consonant pending: Y or H makes it consonant-and-Y (SH behaves as SY, CH
// as CY); the same consonant again (not N) gives ｯ and stays pending; a
// vowel or N gives the pair's kana from the consonant-vowel table (or
// nothing) and returns to idle; any other letter or the minus key is
// ignored (TSU gives ﾂ; an N before a consonant is lost: KANDA gives ｶﾅ).
// With consonant-and-Y pending: A, U or O give the kana of the three
// letters (or nothing) and return to idle; anything else is ignored (SHI
// gives nothing: し is typed SI).
class ReadingConverter
{
public:
    enum class State { Idle, Consonant, ConsonantY };

    // One released key, as its Qt key code: Qt::Key_A to Qt::Key_Z (the
    // letters in capitals, whatever the case typed) and Qt::Key_Minus take
    // part; every other code returns the converter to idle. The result is
    // the kana to append to the reading (often empty).
    QString feedKey(int qtKey);

    // Feeds each character of keys as a key: letters in either case, "-"
    // as the minus key, anything else as a key that does not take part.
    QString feedKeys(QStringView keys);

    void reset();
    State state() const { return m_state; }
    // The pending consonant ('K' ...), or 0 when idle.
    char pendingConsonant() const { return m_state == State::Idle ? 0 : m_consonant; }

private:
    State m_state = State::Idle;
    char m_consonant = 0;
};

// Hiragana to half-width katakana by the table of the address import: the
// 46 plain kana, the voiced and semi-voiced ones as two characters (ぢ
// becomes ｼﾞ), the small ぁぃぅぇぉゃゅょっ, and ー as ｰ. Every character
// the table does not list (ゐ, ゑ, ゎ, ゔ, katakana, Latin letters, the
// full-width space) passes unchanged. (The small ゃ and っ once passed too,
// which gave readings such as ﾋゃｸﾀ that sorted and indexed wrongly.)
QString HiraganaToHalfWidthKatakana(QStringView text);
// The same table on CP932 bytes, for the import, which works on the bytes
// of its file: the result is appended to out. Bytes that are not hiragana
// (also bytes that are not valid CP932) are copied unchanged.
void appendHiraganaToHalfWidthKatakanaCp932(QByteArrayView text, QByteArray &out);

// The reading of text composed by the input method: the table above, and
// also ゔ (ｳﾞ), which the import's table leaves alone; full-width katakana
// are read as their hiragana. Other characters pass unchanged.
QString ReadingFromComposition(QStringView text);

// True when text is made of kana only (hiragana, full-width katakana, the
// long-vowel mark): the form composition text has before it is converted
// to kanji. Empty text is not kana.
bool isKanaText(QStringView text);

} // namespace kv
