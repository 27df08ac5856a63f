/*
 * Runs tables of short texts through the Unicode helpers: trimming, comparing, searching, dates,
 * and reading or counting UTF-8 code points. Many rows are ill-formed or cut-off byte sequences,
 * since these functions must give a defined answer for any bytes. On failure the byte tests print
 * their input in escaped form.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/unicode_text.hpp"

namespace chorvale::platform::text {
namespace {

TEST(UnicodeText, TrimsTheUnicodeWhiteSpaceSet) {
  // Only the ends are trimmed: the ideographic space between the two words in the third row stays.
  const std::pair<std::string, std::string> cases[] = {
      {"  Ave Maria \n", "Ave Maria"},
      {"\t\r\n", ""},
      {"\u00a0Agnus\u3000Dei\u2028", "Agnus\u3000Dei"},  // no-break, ideographic space, line separator
      {"\u200bkey\u200b", "\u200bkey\u200b"},            // a zero-width space is no white space
      {" \xff bad \xfe ", "\xff bad \xfe"},              // bytes that are not UTF-8 stay
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trimmingWhitespaceAndNewlines(in), out) << in;
  EXPECT_TRUE(containsWhitespace("key\u2003x"));
  EXPECT_FALSE(containsWhitespace("key_abc"));
}

TEST(UnicodeText, ComparesUnderCanonicalEquivalence) {
  // The same visible text in two spellings: one code point for the accented letter, or a plain e
  // followed by the combining accent U+0301.
  const std::string composedE = "Agnus D\u00e9i", decomposedE = "Agnus De\u0301i";
  EXPECT_TRUE(canonicallyEqual(composedE, decomposedE));
  EXPECT_FALSE(canonicallyEqual("Dei", "dei"));
  EXPECT_EQ(compareCanonically(composedE, decomposedE), 0);
  // Capital B is U+0042 and small a is U+0061, so B comes first, unlike in a dictionary.
  EXPECT_LT(compareCanonically("B", "a"), 0) << "case-sensitive code point order";
  EXPECT_LT(compareCanonically("Ave", "Ave Maria"), 0) << "a proper prefix first";
  // This holds for the composed letter, U+00E9 after U+007A. Split into e and an accent it would
  // start with U+0065 and sort before z.
  EXPECT_LT(compareCanonically("z", "\u00e9"), 0);
  EXPECT_EQ(composed(decomposedE), composedE);
}

TEST(UnicodeText, SearchesWithoutCaseOrDiacritics) {
  // A match may begin inside a word, as "ave" in "Brave", but its letters must be adjacent, so
  // "avm" is not found. An empty query matches.
  const struct {
    const char* text;
    const char* query;
    bool found;
  } cases[] = {
      {"Agnus D\u00e9i", "dei", true}, {"Agnus De\u0301i", "D\u00c9I", true}, {"Ave Maria", "ave", true},
      {"Brave New Song", "ave", true}, {"Ave Maria", "avm", false},           {"Kyrie", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(containsIgnoringCaseAndDiacritics(c.text, c.query), c.found) << c.text << " / " << c.query;
  }
}

TEST(UnicodeText, DatesForALocaleInAGivenZone) {
  // 2026-12-14 16:33:20 UTC
  const auto t = std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} + std::chrono::hours{16} +
                 std::chrono::minutes{33} + std::chrono::seconds{20};
  EXPECT_EQ(formatDate(t, "en_US", DateStyle::mediumStyle, DateStyle::none, "UTC"), "Dec 14, 2026");
  EXPECT_EQ(formatDate(t, "en_US", DateStyle::none, DateStyle::shortStyle, "UTC"), "4:33 PM");
  // Tokyo is nine hours ahead of UTC, so 16:33 becomes 1:33 on the next day.
  EXPECT_EQ(formatDate(t, "en_US", DateStyle::none, DateStyle::shortStyle, "Asia/Tokyo"), "1:33 AM");
  // The template names the fields wanted; their order and form follow the locale.
  EXPECT_EQ(formatDateFromTemplate(t, "en_GB", "d MMMM", "UTC"), "14 December");
  EXPECT_EQ(datePattern("en_US", DateStyle::mediumStyle, DateStyle::none), "MMM d, y");
}

TEST(UnicodeText, CodePointsAreReadOneByOneAndIllFormedBytesAsReplacements) {
  struct Case {
    std::string_view bytes;
    char32_t first;
    std::size_t after;
  };
  // For the bytes C3 A9 the lead gives 3 and the continuation 0x29, and 3 * 64 + 41 is 0xE9. A
  // broken sequence uses up only its bad part, so after "\xC3(" the next read starts at the
  // bracket.
  const Case cases[] = {
      {"a", U'a', 1},          {"\xC3\xA9x", 0xE9, 2}, {"\xE2\x99\xAA", 0x266A, 3}, {"\xF0\x9D\x84\x9E", 0x1D11E, 4},
      {"\xFF", 0xFFFD, 1},     {"\xC3(", 0xFFFD, 1},  // the lead's sequence is broken after one byte
      {"\xE2\x99", 0xFFFD, 2},                        // cut by the end: passed over as one
      {"\xC0\xAF", 0xFFFD, 1},                        // an overlong form is no character
  };
  for (const auto& c : cases) {
    // Both input and output: the call reads at this byte index and moves it past what it consumed.
    std::size_t at = 0;
    EXPECT_EQ(nextCodePoint(c.bytes, at), c.first) << ::testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(at, c.after) << ::testing::PrintToString(std::string(c.bytes));
  }
  std::size_t at = 1;
  EXPECT_EQ(nextCodePoint("a\xC3\xA9", at), 0xE9u) << "reads from where it is asked";
  EXPECT_EQ(at, 3u);
}

TEST(UnicodeText, OnlyWellFormedUtf8IsValid) {
  // The rows stand on both sides of each border: F4 8F BF BF is the last code point, and F4 90 80
  // 80 would be the one after it.
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},
      {"Agnus D\xC3\xA9i \xE2\x99\xAA \xF0\x9D\x84\x9E", true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF, the last code point
      {"\xC3", false},              // cut by the end
      {"\xC3(", false},             // a lead without its continuation
      {"\x80", false},              // a continuation without a lead
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong "/" in three bytes
      {"\xF0\x80\x80\xAF", false},  // and in four
      {"\xED\xA0\x80", false},      // a surrogate, U+D800
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xFF", false},
  };
  for (const auto& [bytes, valid] : cases)
    EXPECT_EQ(isValidUtf8(bytes), valid) << ::testing::PrintToString(std::string(bytes));
}

TEST(UnicodeText, CharactersAreCountedAndTakenFromTheEndWhole) {
  EXPECT_EQ(codePointCount(""), 0u);
  // 14 bytes, but 11 code points: the accented letter takes two bytes and the note three.
  EXPECT_EQ(codePointCount("Agnus D\xC3\xA9i \xE2\x99\xAA"), 11u);
  // Continuation bytes are not counted, so two of them without a lead give 0.
  EXPECT_EQ(codePointCount("\x80\x80"), 0u);
  // The count is in code points, not bytes: the last 2 of the second row are four bytes. The
  // literals are split because a hex escape would otherwise take the following b as another digit.
  const std::tuple<std::string_view, std::size_t, std::string_view> ends[] = {
      {"cvk_abcdef", 4, "cdef"},
      {"a\xC3\xA9\xE2\x99\xAA"
       "b",
       2,
       "\xE2\x99\xAA"
       "b"},
      {"\xC3\xA9"
       "b",
       4,
       "\xC3\xA9"
       "b"},  // fewer than asked: all of it
      {"", 4, ""},
      {"abc", 0, ""},
  };
  for (const auto& [text, count, end] : ends)
    EXPECT_EQ(utf8Suffix(text, count), end) << ::testing::PrintToString(std::string(text));
}

}  // namespace
}  // namespace chorvale::platform::text
