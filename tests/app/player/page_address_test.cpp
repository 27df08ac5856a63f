#include <gtest/gtest.h>

#include "player/page_address.hpp"

namespace chorvale::player {
namespace {

TEST(PageAddress, PairsAreAppendedWithTheRightJoinAndEscapes) {
  struct Case {
    std::string url;
    std::vector<QueryPair> pairs;
    std::string expected;
  };
  const Case cases[] = {
      {"chorvale://player/index.html?open=off&lyrics=1",
       {{"style", "d"}, {"state", "chorvale://player/modules/k.json"}},
       "chorvale://player/index.html?open=off&lyrics=1&style=d&state=chorvale%3A%2F%2Fplayer%2Fmodules%2Fk.json"},
      {"chorvale://player/index.html", {{"ground", "picture"}}, "chorvale://player/index.html?ground=picture"},
      {"chorvale://p/x?", {{"a", "a b&c"}}, "chorvale://p/x?&a=a%20b%26c"},
      // Letters of every script stay; "-._~" stay; other marks are escaped per UTF-8 byte.
      {"chorvale://p/x",
       {{"t", "Agnus D\xC3\xA9i-1._~\xE2\x99\xAA"}},
       "chorvale://p/x?t=Agnus%20D\xC3\xA9i-1._~%E2%99%AA"},
      {"chorvale://p/x", {{"k", ""}, {"k2", "0.8"}}, "chorvale://p/x?k=&k2=0.8"},
      // The key is never escaped, so a key that breaks the address leaves it as it was.
      {"chorvale://p/x", {{"a b", "1"}}, "chorvale://p/x"},
      {"not an address", {{"a", "1"}}, "not an address"},
  };
  for (const auto& c : cases) EXPECT_EQ(appendingQuery(c.url, c.pairs), c.expected) << c.url;
}

TEST(PageAddress, AValueThatIsNotUtf8IsWrittenAsItIs) {
  EXPECT_EQ(appendingQuery("chorvale://p/x", {{"a", "a b\xFF"}}), "chorvale://p/x") << "the blank stays unescaped";
  EXPECT_EQ(appendingQuery("chorvale://p/x", {{"a", "ab\xFF"}}), "chorvale://p/x?a=ab\xFF");
}

}  // namespace
}  // namespace chorvale::player
