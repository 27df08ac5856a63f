// Octave lines: the words, the dash rows after a short 8, the pairing with
// the loco, and the notes the line moves.
#include "pipeline/page_text/marks/octave_lines.hpp"

#include <gtest/gtest.h>

#include "score/document.hpp"
#include "score_fixtures.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::pipeline::page_text {
namespace {

namespace mx = score::musicxml_model;

TEST(OctaveLines, Words) {
  struct Case {
    const char* text;
    bool fold;
    std::optional<OctaveWord> word;
  };
  const OctaveWord up{false, 1}, down{false, -1}, loco{true, 0};
  const Case cases[] = {
      {"8vb.", false, down},
      {"8ba", false, down},
      {"8VA", false, up},
      {"8 va", false, up},
      {"8va-", false, up},
      {"8va--", false, std::nullopt},
      {"8bassa", false, down},
      {"Loco", false, loco},
      {"l\xC3\xB3"
       "co",
       true, loco},
      {"l\xC3\xB3"
       "co",
       false, std::nullopt},
      {"8vo", false, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(octave_word(c.text, c.fold), c.word) << c.text;

  EXPECT_TRUE(is_dash_octave_word("8"));
  EXPECT_TRUE(is_dash_octave_word("0b"));
  EXPECT_TRUE(is_dash_octave_word(" 8 V"));
  EXPECT_FALSE(is_dash_octave_word("8v6"));
  EXPECT_FALSE(is_dash_octave_word("8vab"));
  EXPECT_FALSE(is_dash_octave_word("v8"));

  // Sorted by staff, then x; at an equal place the spelled mark stays first.
  PageTextResult result;
  for (const auto& [staff, x, text] : {std::tuple{1, 50.0, "loco"}, {0, 300.0, "loco"}, {0, 100.0, "8va"}}) {
    StaffToken t;
    t.staff = static_cast<std::uint64_t>(staff);
    t.x = x;
    t.text = text;
    result.staffs.push_back(t);
  }
  const std::vector<OctaveMark> marks = octave_line_words(result, false);
  const std::vector<OctaveMark> sorted = {{0, 100.0, up}, {0, 300.0, loco}, {1, 50.0, loco}};
  EXPECT_EQ(marks, sorted);
  const std::vector<OctaveMark> merged = merge_octave_spans(marks, {{0, 100.0, down}, {0, 20.0, down}});
  ASSERT_EQ(merged.size(), 5u);
  EXPECT_EQ(merged[0], (OctaveMark{0, 20.0, down}));
  EXPECT_EQ(merged[1], (OctaveMark{0, 100.0, up}));
  EXPECT_EQ(merged[2], (OctaveMark{0, 100.0, down}));
}

std::vector<bool> bits(const std::vector<std::pair<bool, int>>& runs) {
  std::vector<bool> row;
  for (const auto& [ink, n] : runs) row.insert(row.end(), static_cast<std::size_t>(n), ink);
  return row;
}

TEST(OctaveLines, CountDashes) {
  // Unit 10 px: dashes 6 px, gaps 4 px.
  const std::vector<std::pair<bool, int>> six = {{true, 6}, {false, 4}, {true, 6}, {false, 4}, {true, 6}, {false, 4},
                                                 {true, 6}, {false, 4}, {true, 6}, {false, 4}, {true, 6}};
  std::vector<std::pair<bool, int>> runs = six;
  EXPECT_EQ(count_dashes(bits(runs), 10.0), 6u);
  runs.insert(runs.begin(), {false, 10});
  EXPECT_EQ(count_dashes(bits(runs), 10.0), 6u);
  runs[0].second = 16;  // a lead of 1.6 u
  EXPECT_EQ(count_dashes(bits(runs), 10.0), 0u);
  runs = six;
  runs[8].second = 15;  // the fifth dash 1.5 u long ends the walk
  EXPECT_EQ(count_dashes(bits(runs), 10.0), 4u);
  runs = six;
  runs[3].second = 11;  // a gap of 1.1 u
  EXPECT_EQ(count_dashes(bits(runs), 10.0), 2u);
  EXPECT_EQ(count_dashes({}, 10.0), 0u);
}

// A white page with a staff from y 100 to 140, unit 10.
struct DashPage {
  Array3<std::uint8_t> image{300, 400, 3, 255};
  PageShape shape{std::vector<StaffGeom>{{100, 140, 20, 380, 10}}};
  PageTextResult result;

  // Dashes 6 px long with 4 px gaps on row y from column x.
  void dashes(std::size_t y, std::size_t x, int count, std::size_t fifth = 6) {
    for (int d = 0; d < count; ++d) {
      const std::size_t len = d == 4 ? fifth : 6;
      for (std::size_t c = x; c < x + len && c < image.cols; ++c)
        for (std::size_t k = 0; k < 3; ++k) image.data[(y * image.cols + c) * 3 + k] = 0;
      x += len + 4;
    }
  }
  void token(const char* text, double x, double y) {
    StaffToken t;
    t.staff = 0;
    t.text = text;
    t.x = x;
    t.y = y;
    t.w = 10;
    t.h = 20;
    result.staffs = {t};
  }
};

TEST(OctaveLines, LinesFromDashes) {
  // The window starts half a unit inside the box's right side, at x 150.
  struct Case {
    const char* name;
    const char* text;
    double y;
    std::size_t first;  // the column of the first dash
    std::size_t fifth;  // length of the fifth dash
    std::optional<std::int64_t> shift;
  };
  const Case cases[] = {
      {"below the middle, lead 1.0u", "8", 150, 160, 6, -1}, {"above the middle, lead 1.0u", "0b", 90, 160, 6, 1},
      {"lead 1.6u", "8", 150, 166, 6, std::nullopt},         {"fifth dash 1.5u", "8", 150, 160, 15, std::nullopt},
      {"not a dash word", "8v6", 150, 160, 6, std::nullopt}, {"a spelled word", "8va", 150, 160, 6, std::nullopt},
  };
  for (const Case& c : cases) {
    DashPage page;
    page.dashes(static_cast<std::size_t>(c.y), c.first, 6, c.fifth);
    page.token(c.text, 145, c.y);
    const std::vector<OctaveMark> marks = octave_line_dashes(page.result, page.image, page.shape);
    if (!c.shift) {
      EXPECT_TRUE(marks.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(marks.size(), 1u) << c.name;
    EXPECT_EQ(marks[0], (OctaveMark{0, 145, {false, *c.shift}})) << c.name;
  }
}

TEST(OctaveLines, WindowsClippedToTheImage) {
  // At the top left corner the window starts at the image's edge and still reads its dashes.
  DashPage corner;
  corner.dashes(1, 10, 6);
  corner.token("8", -3, 2);
  const std::vector<OctaveMark> marks = octave_line_dashes(corner.result, corner.image, corner.shape);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].word.shift, 1);
  // Dashes that run off the right edge, and boxes past the bottom or right, read nothing.
  DashPage edge;
  edge.dashes(150, 360, 6);
  for (const auto& [x, y] : {std::pair{350.0, 150.0}, {395.0, 150.0}, {500.0, 150.0}, {200.0, 320.0}, {200.0, 299.0}}) {
    edge.token("8", x, y);
    EXPECT_TRUE(octave_line_dashes(edge.result, edge.image, edge.shape).empty()) << x << "," << y;
  }
  // An image with no channel reads nothing.
  EXPECT_TRUE(octave_line_dashes(corner.result, Array3<std::uint8_t>(300, 400, 0), corner.shape).empty());
}

TEST(OctaveLines, DashesReadAsHyphens) {
  EXPECT_EQ(dash_word_hyphens("8--------------"), 14u);
  EXPECT_EQ(dash_word_hyphens("8va ---"), 3u);
  EXPECT_EQ(dash_word_hyphens("8"), 0u);
  EXPECT_EQ(dash_word_hyphens("8-a--"), 0u);
  EXPECT_EQ(dash_word_hyphens("8v6---"), 0u);
  EXPECT_EQ(dash_word_hyphens("-----"), 0u);
  EXPECT_EQ(dash_word_hyphens("mf-"), 0u);

  // The box holds the word and the first dashes; two more dashes stand
  // past it, the last ending at column 236. The line ends there.
  DashPage page;
  page.dashes(150, 160, 8);
  page.token("8------", 145, 150);
  page.result.staffs[0].w = 130;  // box from 80 to 210
  std::vector<OctaveMark> marks = octave_line_dashes(page.result, page.image, page.shape);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0], (OctaveMark{0, 145, {false, -1}}));
  ASSERT_TRUE(marks[0].end.has_value());
  EXPECT_DOUBLE_EQ(*marks[0].end, 236.0);
  // A box that holds the whole line: its hyphens are the dashes, and the
  // line ends at the box's right side; over the staff's middle it raises.
  DashPage whole;
  whole.token("8-------", 145, 90);
  whole.result.staffs[0].w = 130;
  marks = octave_line_dashes(whole.result, whole.image, whole.shape);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].word.shift, 1);
  EXPECT_EQ(marks[0].end, std::optional<double>(210.0));
  // Too few hyphens and no dashes on the page: no line.
  whole.token("8---", 145, 90);
  EXPECT_TRUE(octave_line_dashes(whole.result, whole.image, whole.shape).empty());
  // A short 8 read with its dashes also knows where they end.
  DashPage plain;
  plain.dashes(150, 160, 9);
  plain.token("8", 145, 150);
  marks = octave_line_dashes(plain.result, plain.image, plain.shape);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].end, std::optional<double>(246.0));
}

// The filing keeps rows under a staff only, so a line printed over an inner
// staff comes as a page line; the octave readers take it at that staff.
TEST(OctaveLines, PageLinesBesideAStaff) {
  const std::vector<StaffGeom> staffs = {{100, 140, 20, 380, 10}, {300, 340, 20, 380, 10}};
  PageTextResult result;
  StaffToken lyric;
  lyric.staff = 0;
  lyric.x = 60;
  lyric.text = "Sing";
  result.staffs.push_back(lyric);
  const auto line = [](const char* text, double x, double y) {
    OtherLine l;
    l.text = text;
    l.x = x;
    l.y = y;
    l.x0 = x - 40;
    l.x1 = x + 40;
    l.y0 = y - 8;
    l.y1 = y + 8;
    return l;
  };
  result.other = {line("Two Together", 200, 20), line("8--------------", 230, 255),
                  line("loco", 300, 250),        line("8va", 150, 262),
                  line("8vb", 150, 470),         line("8", 900, 255)};
  const std::vector<StaffToken> tokens = octave_line_tokens(result, staffs);
  // The lyric stays first; the title, the mark past the staff's side and the
  // one too far under the last staff are left out.
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[0], lyric);
  for (std::size_t k = 1; k < tokens.size(); ++k) EXPECT_EQ(tokens[k].staff, 1u) << tokens[k].text;
  EXPECT_EQ(tokens[1].text, "8--------------");
  EXPECT_DOUBLE_EQ(tokens[1].w, 80.0);
  EXPECT_DOUBLE_EQ(tokens[1].h, 16.0);
  EXPECT_EQ(tokens[2].text, "loco");
  EXPECT_EQ(tokens[3].text, "8va");
  PageTextResult texts;
  texts.staffs = tokens;
  const std::vector<OctaveMark> words = octave_line_words(texts, true);
  EXPECT_EQ(words, (std::vector<OctaveMark>{{1, 150, {false, 1}}, {1, 300, {true, 0}}}));
  EXPECT_EQ(octave_line_tokens(result, {}), result.staffs);
}

TEST(OctaveLines, SameStaffNextSystem) {
  EXPECT_EQ(same_staff_next_system(0, {1, 1}), 1u);
  EXPECT_EQ(same_staff_next_system(1, {2, 2}), 3u);
  EXPECT_EQ(same_staff_next_system(0, {1, 2}), std::nullopt);
  EXPECT_EQ(same_staff_next_system(1, {1, 1}), std::nullopt);
  EXPECT_EQ(same_staff_next_system(5, {2, 2}), std::nullopt);
  EXPECT_EQ(same_staff_next_system(0, {}), std::nullopt);
}

// The octaves of the notes of part P1, measure by measure.
std::vector<std::int64_t> octaves(const mx::Document& document) {
  std::vector<std::int64_t> out;
  for (const mx::MeasureView& m : document.find_part("P1")->measures)
    for (const mx::NoteView& n : m.notes) out.push_back(n.octave.value_or(-1));
  return out;
}

// One voice, one staff a system; bar lines at 300, 500 and 700 of each staff.
struct OctavePage {
  PageShape shape;
  std::string xml;
  OctavePage(std::size_t systems, std::vector<std::size_t> starts) {
    std::vector<StaffGeom> staffs;
    for (std::size_t s = 0; s < systems; ++s) staffs.push_back({100.0 + 200.0 * s, 140.0 + 200.0 * s, 50, 950, 10});
    shape = PageShape(std::move(staffs));
    shape.staffs_per_system.assign(systems, 1);
    shape.page_staffs_per_system.assign(systems, 1);
    const std::size_t measures = systems == 1 ? 4 : 2 * systems;
    shape.bar_xs.assign(systems, systems == 1 ? std::vector<double>{300, 500, 700} : std::vector<double>{500});
    // One voice: its staff's top in each system.
    std::vector<std::optional<double>> tops;
    for (std::size_t s = 0; s < systems; ++s) tops.emplace_back(100.0 + 200.0 * s);
    shape.voice_map = VoiceMap{tops};
    xml = fixtures::systems_xml(fixtures::numbers_from(1, static_cast<int>(measures)), starts);
  }
};

TEST(OctaveLines, LineToItsLocoMovesTheNotes) {
  OctavePage page(1, {});
  // Bar 2's note is already at octave 9 and cannot rise.
  const std::size_t second = page.xml.find("<octave>4</octave>", page.xml.find("<measure number=\"2\">"));
  page.xml.replace(second, 18, "<octave>9</octave>");
  mx::Document document = mx::Document::parse(page.xml);
  const PageBars bars(document, page.shape.bar_xs, page.shape.page_staffs_per_system);
  const std::vector<OctaveMark> marks = {{0, 150, {false, 1}}, {0, 720, {true, 0}}};
  write_octave_shifts(document, page.shape, bars, marks, {{}}, std::vector<PartOrigin>{{0, 0}}, true);
  const std::string text = document.text();
  EXPECT_EQ(octaves(document), (std::vector<std::int64_t>{5, 9, 5, 4}));
  const std::size_t start = text.find("<octave-shift type=\"down\" size=\"8\"/>");
  const std::size_t stop = text.find("<octave-shift type=\"stop\" size=\"8\"/>");
  ASSERT_NE(start, std::string::npos) << text;
  ASSERT_NE(stop, std::string::npos) << text;
  EXPECT_LT(start, text.find("<measure number=\"2\">"));
  EXPECT_GT(stop, text.find("<measure number=\"4\">"));
  EXPECT_NE(text.rfind("<direction placement=\"above\">", start), std::string::npos);
  EXPECT_EQ(text.find("placement=\"below\""), std::string::npos);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "octave line"));
}

TEST(OctaveLines, LinesThatWriteNothing) {
  const OctavePage page(1, {});
  struct Case {
    const char* name;
    std::vector<OctaveMark> marks;
  };
  const Case cases[] = {
      {"loco in the same bar", {{0, 150, {false, 1}}, {0, 250, {true, 0}}}},
      {"no loco on the last system", {{0, 150, {false, -1}}}},
      {"another octave word first", {{0, 150, {false, 1}}, {0, 400, {false, -1}}}},
      {"a staff past the page", {{3, 150, {false, 1}}, {3, 720, {true, 0}}}},
  };
  for (const Case& c : cases) {
    mx::Document document = mx::Document::parse(page.xml);
    const PageBars bars(document, page.shape.bar_xs, page.shape.page_staffs_per_system);
    write_octave_shifts(document, page.shape, bars, c.marks, {{}}, std::vector<PartOrigin>{{0, 0}}, true);
    EXPECT_EQ(document.text(), page.xml) << c.name;
  }
}

TEST(OctaveLines, DashedLineEndsWhereItsDashesEnd) {
  // Bars: 1 left of 300, 2 to 500, 3 to 700, 4 after.
  const OctavePage page(1, {});
  {
    mx::Document document = mx::Document::parse(page.xml);
    const PageBars bars(document, page.shape.bar_xs, page.shape.page_staffs_per_system);
    OctaveMark line{0, 150, {false, 1}};
    line.end = 690.0;  // the last dash ends inside bar 3
    write_octave_shifts(document, page.shape, bars, {line}, {{}}, std::vector<PartOrigin>{{0, 0}}, true);
    const std::string text = document.text();
    EXPECT_EQ(octaves(document), (std::vector<std::int64_t>{5, 5, 5, 4}));
    const std::size_t start = text.find("<octave-shift type=\"down\" size=\"8\"/>");
    const std::size_t stop = text.find("<octave-shift type=\"stop\" size=\"8\"/>");
    ASSERT_NE(start, std::string::npos) << text;
    ASSERT_NE(stop, std::string::npos) << text;
    EXPECT_LT(start, text.find("<measure number=\"2\">"));
    EXPECT_GT(stop, text.find("<measure number=\"4\">"));
    EXPECT_LT(stop, text.find("<note>", text.find("<measure number=\"4\">")));
    EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "dashed octave line"));
  }
  // A loco still ends the line first; a line whose dashes run into the
  // page's last bar has no bar to stop in and is dropped.
  {
    mx::Document document = mx::Document::parse(page.xml);
    const PageBars bars(document, page.shape.bar_xs, page.shape.page_staffs_per_system);
    OctaveMark line{0, 150, {false, 1}};
    line.end = 690.0;
    write_octave_shifts(document, page.shape, bars, {line, {0, 450, {true, 0}}}, {{}}, std::vector<PartOrigin>{{0, 0}},
                        true);
    EXPECT_EQ(octaves(document), (std::vector<std::int64_t>{5, 4, 4, 4}));
  }
  mx::Document document = mx::Document::parse(page.xml);
  const PageBars bars(document, page.shape.bar_xs, page.shape.page_staffs_per_system);
  OctaveMark last{0, 150, {false, 1}};
  last.end = 900.0;
  write_octave_shifts(document, page.shape, bars, {last}, {{}}, std::vector<PartOrigin>{{0, 0}}, true);
  EXPECT_EQ(document.text(), page.xml);
}

TEST(OctaveLines, LineEndsOnTheNextSystem) {
  // Bars 1 and 2 on the first system, 3 and 4 on the second; the loco opens the second.
  const OctavePage page(2, {2});
  const std::vector<OctaveMark> marks = {{0, 600, {false, -1}}, {1, 200, {true, 0}}};
  const std::vector<std::vector<double>> columns = {{250, 650}, {250, 650}};
  for (const bool next_system : {true, false}) {
    mx::Document document = mx::Document::parse(page.xml);
    const PageBars bars(document, page.shape.bar_xs, page.shape.page_staffs_per_system);
    write_octave_shifts(document, page.shape, bars, marks, columns, std::vector<PartOrigin>{{0, 0}}, next_system);
    const std::string text = document.text();
    if (!next_system) {
      EXPECT_EQ(text, page.xml);
      continue;
    }
    EXPECT_EQ(octaves(document), (std::vector<std::int64_t>{4, 3, 4, 4}));
    const std::size_t start = text.find("<octave-shift type=\"up\" size=\"8\"/>");
    const std::size_t stop = text.find("<octave-shift type=\"stop\" size=\"8\"/>");
    ASSERT_NE(start, std::string::npos) << text;
    ASSERT_NE(stop, std::string::npos) << text;
    EXPECT_GT(start, text.find("<measure number=\"2\">"));
    EXPECT_GT(stop, text.find("<measure number=\"3\">"));
    EXPECT_LT(stop, text.find("<note>", text.find("<measure number=\"3\">")));
    EXPECT_NE(text.rfind("<direction placement=\"below\">", start), std::string::npos);
    EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "octave line over two systems"));
  }
}

}  // namespace
}  // namespace kyv::pipeline::page_text
