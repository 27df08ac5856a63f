// Latin letters that print like Cyrillic ones, read inside a Russian word,
// are given back their Cyrillic form; Latin words stay as read.
#include "pipeline/page_text/words/script_twins.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kyv::pipeline::page_text {
namespace {

TEST(CyrillicTwinsFolded, GivesARussianWordItsOwnLetters) {
  struct Case {
    const char* read;
    const char* folded;
  };
  const Case cases[] = {
      {"пpодaть", "продать"},          // Latin p and a in a Russian word
      {"Bсex, cвет-", "Всех, свет-"},  // each word of a line on its own
      {"Bcex", "Bcex"},                // Latin twins alone are a Latin word
      {"Moй", "Мой"},                  // a Latin capital
      {"Gloria", "Gloria"},            // no Cyrillic letter
      {"Hеllo", "Hеllo"},              // l has no Cyrillic twin: left as read
      {"сaд-ab", "сад-ab"},            // the hyphen ends the word
      {"", ""},
      {"\x80"
       "pа",
       "\x80"
       "ра"},  // a byte that is no UTF-8 stays as it stands
  };
  for (const Case& c : cases) EXPECT_EQ(cyrillic_twins_folded(c.read), c.folded) << c.read;
}

// A syllable of a Russian page: Latin twins alone, and italic lookalikes in a
// word with a Cyrillic letter.
TEST(CyrillicLookalikesSpelt, GivesARussianSyllableItsOwnLetters) {
  struct Case {
    const char* read;
    const char* spelt;
  };
  const Case cases[] = {
      {"c", "с"},              // a Latin twin alone
      {"e-", "е-"},            // and its hyphen
      {"Bcex", "Всех"},        // a word of twins alone
      {"шnи-", "шпи-"},        // italic п read as n
      {"блаrо-", "благо-"},    // italic г read as r
      {"mак", "так"},          // italic т read as m
      {"nu", "nu"},            // no Cyrillic letter and no twin: as read
      {"tutti", "tutti"},      // a Latin word
      {"temтpo", "temтpo"},    // t has no lookalike: as read
      {"пpодaть", "продать"},  // as the twins' fold does
  };
  for (const Case& c : cases) EXPECT_EQ(cyrillic_lookalikes_spelt(c.read), c.spelt) << c.read;
}

TEST(ScriptTwins, PairLettersThatPrintAlike) {
  for (const char32_t cp : {U'A', U'А', U'p', U'р', U'y', U'у', U'H', U'Н'}) EXPECT_TRUE(is_script_twin(cp));
  for (const char32_t cp : {U'b', U'б', U'n', U'п', U'R', U'Я', U'1'}) EXPECT_FALSE(is_script_twin(cp));
}

}  // namespace
}  // namespace kyv::pipeline::page_text
