#pragma once
// The text that goes to the modem: the dial prefix, the numbers and the
// user's set-up command, made safe to send as Hayes command lines. A number
// comes from the address file, which other programs write too (an imported
// CSV, a file from elsewhere), so it is checked before it is sent: a CR or
// another control character inside it would end the dial command and start
// a command of its own.

#include <QByteArray>
#include <QString>

#include <optional>

namespace kv {

// "ATDT" for DIAL=TONE, "ATDP" for DIAL=PALSE, "ATD" (the modem's own
// dialing mode) for anything else; followed by "0W" (dial 0, wait for the
// dial tone) when AT0W is "TRUE".
QByteArray DialPrefix(const QString &dial, const QString &at0w, bool outsideLine = true);

// Whether c may stand in a dial string: the digits, * # , W P T ! @ ; and
// the separators - ( ) and space.
bool isDialCharacter(QChar c);

// A telephone number as an input method or another program writes it,
// with its full-width forms in ASCII: full-width digits, letters and signs
// (０３－１２３４ → 03-1234), the ideographic space, and the dashes a
// Japanese input method gives for the minus key (ー ‐ − – —) as "-".
// Every other character stays as it is; the length does not change.
QString AsciiPhoneText(const QString &text);

// The number to dial, as stored but without trailing spaces and with its
// full-width forms in ASCII (AsciiPhoneText), when it is made of dial
// characters alone and holds at least one digit, * or #; otherwise
// (empty, blank, a control character, a letter, a kanji) no number.
std::optional<QByteArray> DialableNumber(const QString &stored);

// Whether a stored number field holds anything but spaces: a field that
// does and still is no DialableNumber is a number that cannot be dialed,
// not a missing one.
bool HasNumberText(const QString &stored);

// The set-up command as written, without CR and LF (the line end is the
// sender's) and without other control characters, in CP932.
QByteArray ModemSetupCommand(const QString &modemCmd);

// The tel: link (RFC 3966) for a number that DialableNumber accepts (a
// leading "+" of an international number is allowed here): "tel:" and the
// digits, * # and the separators - ( ), up to the first wait or flash
// (, W ! @ ;); spaces, T and P left out. No value when it is no number.
std::optional<QString> TelLink(const QString &stored);

} // namespace kv
