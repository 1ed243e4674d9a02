#pragma once
// Birthdays as the address book keeps them: typed in any of the usual
// Japanese ways, stored as "yy/mm/dd" with a two-digit year.

#include <QDate>
#include <QString>
#include <QStringView>

#include <optional>

namespace kv {

// The full year of a two-digit birthday year: the latest year not after
// currentYear that ends in yy (in 2026: 26 is 2026, 27 is 1927, 65 is
// 1965). yy outside 0..99 is returned unchanged.
int FullBirthdayYear(int yy, int currentYear);

// Reads a birthday text, as typed into the editor or as stored:
// - year, month and day separated by "/", "-" or ".", or written
//   "y年m月d日" (the 日 may be left out), with a four-digit year or a
//   one- or two-digit one (given its century by FullBirthdayYear);
// - eight digits yyyymmdd or six digits yymmdd;
// - a Japanese era year: 明治, 大正, 昭和, 平成, 令和, their first kanji
//   alone (昭40.3.12) or their letters M, T, S, H, R in either case
//   (S40.3.12, h2/1/1), with the year in digits or 元 (元年); the date must
//   not lie before the era began, and the era year not after its last;
// - full-width digits and separators, the era ligatures (㍼ ㍻ ㋿) and
//   blanks around the parts are accepted.
// nullopt when the text is none of these or names no real day. The range
// check of the editor is not applied here.
std::optional<QDate> ReadBirthday(QStringView text, int currentYear);
std::optional<QDate> ReadBirthday(QStringView text); // current year from kv::Clock

// "yy/mm/dd": two-digit year, month and day with leading zeros.
QString BirthdayFieldText(const QDate &date);

// The editor's birthday check: the text read as a date that lies between
// 1900/1/1 and 9999/1/1 (both included), given back as "yy/mm/dd";
// nullopt when it is invalid. The current year comes from kv::Clock.
std::optional<QString> CheckBirthday(QStringView text);
std::optional<QString> CheckBirthday(QStringView text, int currentYear);

} // namespace kv
