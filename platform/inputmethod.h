#pragma once
// The input-method mode of a text box, as the layouts give it (hiragana,
// half-width katakana, on, off, disabled, ...), set on Qt's text widgets.
//
// What each mode does here. Qt carries a mode to the input method only as
// "enabled or not" and as input-method hints; of the hints, fcitx5 maps
// ImhPreferLatin to its Alpha capability, ImhHiddenText/ImhSensitiveData
// to Password/Sensitive and a few number and e-mail hints; Qt 6.4's ibus
// module passes no hints at all. Neither lets a program switch the input
// method on or off, or choose mozc's or anthy's input mode, so the modes
// that ask for kana are kept by converting what the input method commits.
//
//   mode          widget                          what the user gets
//   ------------  ------------------------------  ---------------------------------
//   NoControl     input method allowed, no hints  the input method as the user left it
//   On            input method allowed, no hints  the same (the user switches it on)
//   Hiragana      input method allowed, no hints  the same; kana input is the default
//   Katakana      allowed, commits converted      committed hiragana becomes katakana
//   KatakanaHalf  allowed, commits converted      committed kana, full-width letters,
//                                                 digits and signs become half-width
//                                                 (ｶﾀｶﾅ, ｰ, ｢｣); kanji stay as they are
//   Off           allowed, ImhPreferLatin         fcitx5: Alpha capability, which the
//                                                 Japanese engines ignore; ibus: none
//   Alpha         allowed, ImhPreferLatin         as Off
//   AlphaFull     allowed, ImhPreferLatin         as Off
//   Disable       WA_InputMethodEnabled off       no input method in this box at all,
//                                                 with every framework: keys arrive as
//                                                 they are typed, nothing composes
//
// A read-only change of a QLineEdit or QTextEdit sets WA_InputMethodEnabled
// again; set the mode after it.

#include <QString>

class QWidget;

namespace kv {

enum class ImeMode { NoControl, On, Off, Disable, Hiragana, Katakana, KatakanaHalf, Alpha, AlphaFull };

void SetImeMode(QWidget *textBox, ImeMode mode);
// The mode last set (NoControl when none was).
ImeMode imeModeOf(const QWidget *textBox);

// Every text box (QLineEdit, QTextEdit, QPlainTextEdit, QAbstractSpinBox,
// editable QComboBox) inside root set to NoControl: none switches the
// input method by itself any more.
void ClearImeModes(QWidget *root);

// Kana conversions of the kana modes, also useful for readings: hiragana
// to katakana; kana, full-width ASCII and Japanese punctuation to their
// half-width forms (ガ → ｶﾞ). Other characters pass unchanged.
QString toFullWidthKatakana(const QString &text);
QString toHalfWidthKatakana(const QString &text);

} // namespace kv
