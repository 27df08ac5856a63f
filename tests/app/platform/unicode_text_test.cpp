#include <gtest/gtest.h>

#include "platform/unicode_text.hpp"

namespace chorvale::platform::text {
namespace {

TEST(UnicodeText, TrimsTheUnicodeWhiteSpaceSet) {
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
  const std::string composedE = "Agnus D\u00e9i", decomposedE = "Agnus De\u0301i";
  EXPECT_TRUE(canonicallyEqual(composedE, decomposedE));
  EXPECT_FALSE(canonicallyEqual("Dei", "dei"));
  EXPECT_EQ(compareCanonically(composedE, decomposedE), 0);
  EXPECT_LT(compareCanonically("B", "a"), 0) << "case-sensitive code point order";
  EXPECT_LT(compareCanonically("Ave", "Ave Maria"), 0) << "a proper prefix first";
  EXPECT_LT(compareCanonically("z", "\u00e9"), 0);
  EXPECT_EQ(composed(decomposedE), composedE);
}

TEST(UnicodeText, SearchesWithoutCaseOrDiacritics) {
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
  EXPECT_EQ(formatDate(t, "en_US", DateStyle::none, DateStyle::shortStyle, "Asia/Tokyo"), "1:33 AM");
  EXPECT_EQ(formatDateFromTemplate(t, "en_GB", "d MMMM", "UTC"), "14 December");
  EXPECT_EQ(datePattern("en_US", DateStyle::mediumStyle, DateStyle::none), "MMM d, y");
}

}  // namespace
}  // namespace chorvale::platform::text
