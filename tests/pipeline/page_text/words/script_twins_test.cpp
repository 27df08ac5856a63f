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

TEST(ScriptTwins, PairLettersThatPrintAlike) {
  for (const char32_t cp : {U'A', U'А', U'p', U'р', U'y', U'у', U'H', U'Н'}) EXPECT_TRUE(is_script_twin(cp));
  for (const char32_t cp : {U'b', U'б', U'n', U'п', U'R', U'Я', U'1'}) EXPECT_FALSE(is_script_twin(cp));
}

}  // namespace
}  // namespace kyv::pipeline::page_text
