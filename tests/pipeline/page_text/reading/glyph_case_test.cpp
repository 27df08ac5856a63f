// A Cyrillic capital read for a small letter of the same shape is made small
// where the crop shows its ink no taller than the word's small letters, and a
// word's first letter read small for a capital of its shape is raised where
// its ink rises as a capital's.
#include "pipeline/page_text/reading/glyph_case.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kyv::pipeline::page_text {
namespace {

// A white crop of 30 rows, 30 columns a glyph, each glyph a black bar from
// row `top` down to the baseline at row 24. Scaled to the recogniser's 48
// rows, each glyph takes 48 of its 320 input columns (up to six glyphs), so
// glyph i reads at place (i + 0.5) * 48 / 320.
constexpr std::size_t kRows = 30, kCell = 30, kBaseline = 24;
constexpr std::size_t kSmall = 14, kTall = 8;  // x-height and capital tops

struct Glyphs {
  Array3<std::uint8_t> crop;
  std::vector<float> places;
};

Glyphs glyphs(const std::vector<std::size_t>& tops) {
  const std::size_t n = tops.size();
  Glyphs g{Array3<std::uint8_t>(kRows, kCell * n, 3, 255), {}};
  for (std::size_t i = 0; i < n; ++i) {
    g.places.push_back((static_cast<float>(i) + 0.5f) * 48.0f / 320.0f);
    if (tops[i] == 0) continue;  // a blank, or a mark too small to draw
    for (std::size_t r = tops[i]; r <= kBaseline; ++r)
      for (std::size_t c = i * kCell + 8; c < i * kCell + 22; ++c)
        for (std::size_t k = 0; k < 3; ++k) g.crop.at(r, c, k) = 0;
  }
  return g;
}

struct Case {
  const char* read;
  std::vector<std::size_t> tops;  // one per code point, 0 draws nothing
  const char* expected;
};

TEST(SmallLettersByHeight, LowersCapitalsAsShortAsTheSmallLetters) {
  const Case cases[] = {
      // Every letter at the x-height: the С and Т are small.
      {"СпиТ.", {kSmall, kSmall, kSmall, kSmall, 0}, "спит."},
      // A printed capital keeps its case.
      {"СпиТ", {kTall, kSmall, kSmall, kSmall}, "Спит"},
      {"КоТ", {kTall, kSmall, kTall}, "КоТ"},
      // A small letter a row or two taller than the x-height is still small.
      {"воТ-", {kSmall, kSmall, kSmall - 2, 0}, "вот-"},
      // Capitals beside capitals: a word set in small capitals keeps them.
      {"СПИТ", {kSmall, kSmall, kSmall, kSmall}, "СПИТ"},
      {"СПиТ", {kSmall, kSmall, kSmall, kSmall}, "СПит"},
      // А is no shape capital, Ф rises above the x-height in small print,
      // and Latin capitals are left to the Latin rules.
      {"Ам", {kSmall, kSmall}, "Ам"},
      {"Фа", {kSmall, kSmall}, "Фа"},
      {"Cow", {kSmall, kSmall, kSmall}, "Cow"},
      // One word against its own small letters only: "Т" alone has none.
      {"ле Т", {kSmall, kSmall, 0, kSmall}, "ле Т"},
  };
  for (const Case& c : cases) {
    const Glyphs g = glyphs(c.tops);
    EXPECT_EQ(small_letters_by_height(c.read, g.places, g.crop), c.expected) << c.read;
  }
}

TEST(CapitalsByHeight, RaisesAWordsFirstLetterAsTallAsACapital) {
  const Case cases[] = {
      {"sun", {kTall, kSmall, kSmall}, "Sun"},
      {"la zoo", {kSmall, kSmall, 0, kTall, kSmall, kSmall}, "la Zoo"},
      {"тво", {kTall, kSmall, kSmall}, "Тво"},
      // Printed small, or rising no more than a small letter may.
      {"sun", {kSmall, kSmall, kSmall}, "sun"},
      {"sun", {kSmall - 2, kSmall, kSmall}, "sun"},
      // Only a word's first letter, of a word whose other letters are small,
      // of a capital's shape, and not alone.
      {"uso", {kSmall, kTall, kSmall}, "uso"},
      {"sUn", {kTall, kTall, kSmall}, "sUn"},
      {"ant", {kTall, kSmall, kSmall}, "ant"},
      {"s.", {kTall, 0}, "s."},
      // An initial against the line's small letters.
      {"s. ow", {kTall, 0, 0, kSmall, kSmall}, "S. ow"},
      {"s. ow", {kSmall, 0, 0, kSmall, kSmall}, "s. ow"},
      {"s ow", {kTall, 0, kSmall, kSmall}, "s ow"},
  };
  for (const Case& c : cases) {
    const Glyphs g = glyphs(c.tops);
    EXPECT_EQ(capitals_by_height(c.read, g.places, g.crop), c.expected) << c.read;
  }
  EXPECT_EQ(capitals_by_height("sun", {0.1f}, glyphs({kTall, kSmall, kSmall}).crop), "sun");
}

TEST(CapitalsByHeight, RaisesACyrillicWordOfOneLetterAgainstTheLine) {
  const Case cases[] = {
      // "И Помилуй" read with a small И: tall against the line's small letters.
      {"и Пом", {kTall, 0, kTall, kSmall, kSmall}, "И Пом"},
      {"С с Хе", {kTall, 0, kSmall, 0, kTall, kSmall}, "С с Хе"},
      {"с с Хе", {kTall, 0, kSmall, 0, kTall, kSmall}, "С с Хе"},
      // Printed small, it stays; a Latin letter alone is no word.
      {"и Пом", {kSmall, 0, kTall, kSmall, kSmall}, "и Пом"},
      {"s ow", {kTall, 0, kSmall, kSmall}, "s ow"},
  };
  for (const Case& c : cases) {
    const Glyphs g = glyphs(c.tops);
    EXPECT_EQ(capitals_by_height(c.read, g.places, g.crop), c.expected) << c.read;
  }
}

TEST(SmallLettersByHeight, LeavesTheTextWithoutPlacesOrInk) {
  const Glyphs g = glyphs({kSmall, kSmall, kSmall, kSmall});
  // Places that do not match the code points.
  EXPECT_EQ(small_letters_by_height("СпиТ", {0.1f, 0.3f}, g.crop), "СпиТ");
  EXPECT_EQ(small_letters_by_height("СпиТ", {}, g.crop), "СпиТ");
  // A crop with no clear ink, and no crop.
  const Array3<std::uint8_t> grey(kRows, kCell * 4, 3, 200);
  EXPECT_EQ(small_letters_by_height("СпиТ", g.places, grey), "СпиТ");
  EXPECT_EQ(small_letters_by_height("СпиТ", g.places, Array3<std::uint8_t>()), "СпиТ");
}

}  // namespace
}  // namespace kyv::pipeline::page_text
