#pragma once
// Unicode text rules the application relies on: trimming by the Unicode
// white-space set, comparison under canonical equivalence, searching without
// regard to case and diacritics, and dates written for a locale.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace chorvale::platform::text {

// Without white space and line breaks (the Unicode White_Space set) at both
// ends; bytes that are not UTF-8 stay as they are.
std::string trimmingWhitespaceAndNewlines(std::string_view text);
bool containsWhitespace(std::string_view text);

// Each word (a run between white space) with its first letter in upper
// case and the rest in lower case, with no locale ("bach chorale" ->
// "Bach Chorale"); the white space stays as it is.
std::string capitalized(std::string_view text);
// The whole text in lower case, with no locale.
std::string lowercased(std::string_view text);

// The canonically composed form (NFC).
std::string composed(std::string_view text);
bool canonicallyEqual(std::string_view a, std::string_view b);
// Plain text order: the code points of the composed texts one by one, a
// proper prefix first; case-sensitive and the same in every locale.
// Negative, zero or positive.
int compareCanonically(std::string_view a, std::string_view b);

// Whether `query` occurs in `text` when case and diacritics are ignored,
// with no locale ("dei" occurs in "Agnus Déi").
bool containsIgnoringCaseAndDiacritics(std::string_view text, std::string_view query);

// The text with every character that is not a letter, mark or number (the
// Unicode general categories L, M and N, in every script) and not one of
// `kept` written as "%" and two upper-case hexadecimal digits per UTF-8
// byte. Nothing when the text is not UTF-8.
std::optional<std::string> percentEncodedExceptAlphanumerics(std::string_view text, std::string_view kept);
// The bytes with every one but the unreserved characters of an address
// (ASCII letters, digits, "-", ".", "_", "~") and those of `alsoKept`
// written as "%" and two upper-case hexadecimal digits.
std::string percentEncodedExceptUnreserved(std::string_view text, std::string_view alsoKept);

enum class DateStyle { none, shortStyle, mediumStyle, longStyle, fullStyle };

// The time written in a locale's date and time styles ("en_US", medium and
// short: "Dec 14, 2026, 4:33 PM"). `timeZone` is an Olson name ("Europe/Berlin")
// or empty for the process's own zone. Every space separator comes out as a
// plain blank, so that the text does not change with the version of the
// locale data.
std::string formatDate(std::chrono::system_clock::time_point time, std::string_view locale, DateStyle date,
                       DateStyle timeOfDay, std::string_view timeZone = {});
// The same from a skeleton of fields ("d MMMM"), ordered as the locale orders them.
std::string formatDateFromTemplate(std::chrono::system_clock::time_point time, std::string_view locale,
                                   std::string_view skeleton, std::string_view timeZone = {});
// The locale's pattern for a style pair ("MMM d, y" for "en_US" medium, no time).
std::string datePattern(std::string_view locale, DateStyle date, DateStyle timeOfDay);

// The code point that begins at byte `at` of the UTF-8 text (which lies
// inside it), with `at` moved past it. An ill-formed sequence reads as
// U+FFFD and is passed over as one: its longest start that could begin a
// character, at least one byte.
char32_t nextCodePoint(std::string_view text, std::size_t& at);
// The characters of a UTF-8 text, counted as its bytes that may begin one
// (every byte but 10xxxxxx): for well-formed text its code points.
std::size_t codePointCount(std::string_view text);

// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view s);
// The longest start of the UTF-8 text that takes at most `maxBytes`,
// never ending inside a character.
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes);
// The shortest end of the UTF-8 text that holds its last `count`
// characters (counted as codePointCount counts); the whole text when it
// holds fewer.
std::string_view utf8Suffix(std::string_view text, std::size_t count);

}  // namespace chorvale::platform::text
