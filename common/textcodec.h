#pragma once
// Text as the programs store it: Windows code page 932 ("Shift-JIS") bytes.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace kv {

// True for the first byte of a double-byte CP932 character.
constexpr bool isCp932LeadByte(unsigned char b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// True for a byte that can end a double-byte CP932 character.
constexpr bool isCp932TrailByte(unsigned char b)
{
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

// Decodes CP932 bytes. Every call starts in a fresh state, so a stray lead
// byte at the end of one field never reaches the next. Bytes that are no
// character read as "・" (U+30FB), as on Windows, by one rule wherever they
// stand: a well-formed double-byte code that CP932 leaves unassigned
// (85 BC), a lead byte whose next byte is no trail byte or that ends the
// text, and the bytes that start no character (0x80, 0xA0, 0xFD-0xFF).
// Each such code or byte is one "・"; the bytes after it read on their own.
QString fromCp932(QByteArrayView bytes);
// The same, appended to out (no temporary string).
void appendFromCp932(QString &out, QByteArrayView bytes);

// Encodes to CP932. Characters that Linux input methods produce where Windows
// has a twin (U+301C WAVE DASH and friends) are encoded as the twin;
// characters that CP932 cannot hold become "?" (findUnencodable tells which
// ones, so that a save can name them first).
QByteArray toCp932(QStringView text);

// The characters of a text that toCp932 turns into "?": emoji, 𠮷, ü, €.
// The Windows twins are not among them (they are stored as the twin). A
// variation selector, which toCp932 drops, is named together with the
// character it changes ("♂️", "葛󠄀"): the stored text would show otherwise.
struct Unencodable
{
    // Each distinct one once, in the order first met; a surrogate pair (or
    // a lone surrogate) is one.
    QStringList characters;
    qsizetype count = 0; // every occurrence
    qsizetype firstIndex = -1; // UTF-16 index of the first one in the text
    bool isEmpty() const { return count == 0; }
};
Unencodable findUnencodable(QStringView text);

// The characters joined for a message: "😀、𠮷".
QString unencodableList(const Unencodable &found);

// Length of the longest prefix of bytes not longer than maxBytes that ends
// on a character boundary.
qsizetype cp932BoundaryAtOrBefore(QByteArrayView bytes, qsizetype maxBytes);

// Encodes text into a fixed-width field: cut at a character boundary (a
// double-byte character that would straddle the end is dropped whole),
// padded with spaces to exactly width bytes.
QByteArray fitField(QStringView text, qsizetype width);

// Same for bytes already in CP932.
QByteArray fitFieldBytes(QByteArrayView bytes, qsizetype width);

// Bytes without their trailing spaces (0x20).
QByteArrayView chopTrailingSpaces(QByteArrayView bytes);

// Decodes a fixed field and removes its trailing spaces.
QString fieldText(QByteArrayView bytes);

// Number of CP932 bytes text takes once encoded.
qsizetype cp932Length(QStringView text);

// The same for text of a multi-line box (LF line ends) once stored with
// CR LF, as the record files keep it.
qsizetype cp932RecordLength(QStringView text);

// The longest start of text that takes at most maxBytes CP932 bytes,
// ending on a whole character.
QString truncateToCp932Bytes(QStringView text, qsizetype maxBytes);

// Encodes many texts to CP932 exactly as toCp932 does, appending to one
// buffer: for the imports, which encode whole files or thousands of short
// fields.
class Cp932Encoder
{
public:
    Cp932Encoder();
    // Appends the encoding of text to out.
    void append(QStringView text, QByteArray &out);
    QByteArray encode(QStringView text)
    {
        QByteArray out;
        append(text, out);
        return out;
    }
    // The same for UTF-8 text (well-formed, as QString::toUtf8 gives it),
    // without going through UTF-16. lost, when given, is set when a
    // character became "?" or was dropped (a variation selector): the
    // ones findUnencodable names are among them.
    void appendUtf8(QByteArrayView utf8, QByteArray &out, bool *lost = nullptr);
    // The same into out, which has room for utf8.size() bytes; returns
    // where the encoding ends.
    char *encodeUtf8(QByteArrayView utf8, char *out, bool *lost = nullptr);
};

} // namespace kv
