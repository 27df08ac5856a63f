// The note glyph of a metronome mark, read from small drawn images.
#include "pipeline/page_text/marks/metronome_glyph.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace kyv::pipeline::page_text {
namespace {

using Rgb = std::array<std::uint8_t, 3>;
constexpr Rgb kBlack = {0, 0, 0};

// A white RGB page of 200 rows and 300 columns.
Array3<std::uint8_t> page() { return Array3<std::uint8_t>(200, 300, 3, 255); }

void put(Array3<std::uint8_t>& img, int r, int c, Rgb colour = kBlack) {
  if (r < 0 || c < 0 || r >= static_cast<int>(img.rows) || c >= static_cast<int>(img.cols)) return;
  for (std::size_t k = 0; k < 3; ++k) img.at(static_cast<std::size_t>(r), static_cast<std::size_t>(c), k) = colour[k];
}

// An ellipse about (cx, cy), filled, or a ring of the given thickness.
void head(Array3<std::uint8_t>& img, double cx, double cy, double ax, double ay, double ring = 0, Rgb colour = kBlack) {
  for (int r = 0; r < static_cast<int>(img.rows); ++r)
    for (int c = 0; c < static_cast<int>(img.cols); ++c) {
      const double d = std::hypot((c - cx) / ax, (r - cy) / ay);
      const bool inside = d <= 1.0;
      const double inner = ring > 0 ? std::hypot((c - cx) / (ax - ring), (r - cy) / (ay - ring)) : 2.0;
      if (inside && inner > 1.0) put(img, r, c, colour);
    }
}

// Two columns wide from row 95 down to the head's centre row.
void stem(Array3<std::uint8_t>& img, Rgb colour = kBlack, int c0 = 125) {
  for (int r = 95; r <= 125; ++r)
    for (int c = c0; c <= c0 + 1; ++c) put(img, r, c, colour);
}

// Three thin strokes right of the stem's top.
void flag(Array3<std::uint8_t>& img) {
  for (int s = 0; s < 3; ++s)
    for (int c = 128; c < 148; ++c) {
      const int r = 97 + 6 * s + (c - 128) / 2;
      put(img, r, c);
      put(img, r + 1, c);
    }
}

void dot(Array3<std::uint8_t>& img, int c0) {
  for (int r = 123; r < 126; ++r)
    for (int c = c0; c < c0 + 3; ++c) put(img, r, c);
}

// The sign stands at x 150 over a staff whose top is at 150; unit 10.
TempoMark mark_at(double anchor) {
  TempoMark m = make_tempo_mark(TempoMarkKind::metronome, "= 96", 96, "token", 0, anchor);
  m.anchor_x = anchor;
  return m;
}
const StaffGeom kStaff = {150, 190, 0, 300, 10};

std::optional<MetronomeGlyph> read(const Array3<std::uint8_t>& img, double anchor = 150,
                                   const Array2<std::uint8_t>* heads = nullptr) {
  return read_metronome_glyph(img, heads, nullptr, mark_at(anchor), kStaff, 10);
}

// A note-head mask holding the open head's whole ellipse.
Array2<std::uint8_t> open_head_mask() {
  Array2<std::uint8_t> mask(200, 300, 0);
  for (std::size_t r = 0; r < mask.rows; ++r)
    for (std::size_t c = 0; c < mask.cols; ++c)
      if (std::hypot((static_cast<double>(c) - 120) / 8, (static_cast<double>(r) - 125) / 5.5) <= 1.0)
        mask.at(r, c) = 1;
  return mask;
}

TEST(MetronomeGlyph, BeatUnitsFromDrawnGlyphs) {
  struct Case {
    const char* name;
    double ring;  // 0 for a filled head; a ring this thick reads as open up to about 3 px
    bool with_stem, with_flag;
    int dot_at;  // first column of a dot, 0 for none
    std::optional<MetronomeGlyph> expect;
  } cases[] = {
      {"quarter", 0, true, false, 0, MetronomeGlyph{"quarter", false}},
      {"eighth", 0, true, true, 0, MetronomeGlyph{"eighth", false}},
      {"flag without a stem", 0, false, true, 0, MetronomeGlyph{"quarter", false}},
      {"dotted quarter", 0, true, false, 131, MetronomeGlyph{"quarter", true}},
      {"dot too far right", 0, true, false, 147, MetronomeGlyph{"quarter", false}},
      // The three-pixel ring does not survive the opening, so with its stem
      // attached only the note-head mask finds it.
      {"half", 3, true, false, 0, MetronomeGlyph{"half", false}},
      {"half without a stem", 3, false, false, 0, MetronomeGlyph{"half", false}},
      {"neither filled nor open (fill 0.57)", 3.3, false, false, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Array3<std::uint8_t> img = page();
    // An open head is a ring three pixels thick, larger than the filled one.
    if (c.ring == 0)
      head(img, 120, 125, 6.5, 4.5);
    else
      head(img, 120, 125, 8, 5.5, c.ring);
    if (c.with_stem) stem(img, kBlack, c.ring == 0 ? 125 : 127);
    if (c.with_flag) flag(img);
    if (c.dot_at) dot(img, c.dot_at);
    const Array2<std::uint8_t> mask = open_head_mask();
    const bool by_mask = c.ring != 0 && (c.with_stem || c.ring > 3);
    EXPECT_EQ(read(img, 150, by_mask ? &mask : nullptr), c.expect);
  }
}

TEST(MetronomeGlyph, NothingToRead) {
  Array3<std::uint8_t> img = page();
  EXPECT_EQ(read(img), std::nullopt);  // no ink
  head(img, 100, 125, 6.5, 4.5);
  // 5 units left of the sign: out of reach (the window starts at 6).
  EXPECT_EQ(read(img), std::nullopt);
  EXPECT_TRUE(read(img, 145));
  // Neither a box, a y nor a staff: no window.
  EXPECT_EQ(read_metronome_glyph(img, nullptr, nullptr, mark_at(150), std::nullopt, 10), std::nullopt);
}

TEST(MetronomeGlyph, ChannelsWeighByWhatTheyHold) {
  // RGB: blue weighs least. A blue glyph is ink, an orange one is paper;
  // with the weights swapped it would be the other way round.
  EXPECT_EQ(grey_level(Rgb{0, 60, 255}.data(), 3), 64);
  EXPECT_EQ(grey_level(Rgb{255, 60, 0}.data(), 3), 111);
  EXPECT_EQ(grey_level(Rgb{7, 0, 0}.data(), 1), 7);
  Array3<std::uint8_t> blue = page(), orange = page();
  head(blue, 120, 125, 6.5, 4.5, 0, Rgb{0, 60, 255});
  stem(blue, Rgb{0, 60, 255});
  head(orange, 120, 125, 6.5, 4.5, 0, Rgb{255, 60, 0});
  stem(orange, Rgb{255, 60, 0});
  EXPECT_EQ(read(blue), (MetronomeGlyph{"quarter", false}));
  EXPECT_EQ(read(orange), std::nullopt);
}

TEST(MetronomeGlyph, WindowsStayInsideTheImage) {
  // Marks at each edge of a 200 x 300 page: the window is clipped, or none.
  struct Case {
    double anchor, staff_top;
    std::optional<GlyphWindow> window;
  } cases[] = {
      {150, 150, GlyphWindow{90, 50, 155, 150}},
      {10, 150, GlyphWindow{0, 50, 15, 150}},      // left edge
      {-3, 150, std::nullopt},                     // only 2 columns left
      {400, 150, std::nullopt},                    // past the right edge: one column
      {296, 150, GlyphWindow{236, 50, 300, 150}},  // right edge
      {150, 30, GlyphWindow{90, 0, 155, 30}},      // top edge
      {150, 2, std::nullopt},                      // two rows
      {150, 260, GlyphWindow{90, 160, 155, 200}},  // bottom edge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.anchor);
    SCOPED_TRACE(c.staff_top);
    const StaffGeom staff{c.staff_top, c.staff_top + 40, 0, 300, 10};
    const std::optional<GlyphWindow> w = glyph_window(mark_at(c.anchor), 200, 300, staff, 10);
    EXPECT_EQ(w, c.window);
    if (w) {
      EXPECT_TRUE(crop_glyph_window(page(), *w));
    }
  }
  EXPECT_EQ(crop_glyph_window(page(), GlyphWindow{290, 0, 301, 10}), std::nullopt);
}

TEST(MetronomeGlyph, InkBlobsOfALargeBandUseNoDeepRecursion) {
  // One blob filling a band the width of a page: a recursive fill would
  // overflow the stack here.
  const std::size_t rows = 400, cols = 3000;
  const std::vector<std::uint8_t> full(rows * cols, 1);
  const std::vector<InkBlob> blobs = ink_blobs(full, rows, cols);
  ASSERT_EQ(blobs.size(), 1u);
  EXPECT_EQ(blobs[0].area, static_cast<std::int32_t>(rows * cols));
  EXPECT_EQ(crop_otsu_threshold({}), 128);
  EXPECT_EQ(crop_otsu_threshold({5, 5, 5}), 128);
}

}  // namespace
}  // namespace kyv::pipeline::page_text
