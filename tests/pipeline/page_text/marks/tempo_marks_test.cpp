// Tempo marks read from a page's tokens and lines, and the paces of tempo words.
#include "pipeline/page_text/marks/tempo_marks.hpp"

#include <gtest/gtest.h>

namespace kyv::pipeline::page_text {
namespace {

TEST(TempoWordPace, PacesAndClamps) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> pace;
  } cases[] = {
      {"Allegro", 144},
      {"poco allegro", 120},  // 144 + 0.5 * (96 - 144)
      {"molto allegro", 168},
      {"Allegro assai", 144},
      {"molto Presto", 200},  // 228, held at the ceiling
      {"molto Grave", 30},    // 12, held at the floor
      {"Andantino", 96},
      {"Andante", 92},
      {"Allegro, ma non troppo", 144},
      {"Allegro2", 144},
      {"Allegrissimo", std::nullopt},
      {"Con moto", 120},
      {"Tempo I", std::nullopt},
      {"Mäßig", 108},
      {"Медленно", 52},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(tempo_word_pace(c.text), c.pace) << c.text;
}

StaffToken token(std::uint64_t staff, double x, std::string text, Role role = Role::lyric, double y = 80) {
  StaffToken t;
  t.staff = staff;
  t.x = x;
  t.y = y;
  t.text = std::move(text);
  t.role = role;
  t.conf = 0.9;
  return t;
}

OtherLine line(double x, double y, std::string text, Role role) {
  OtherLine l;
  l.x = x;
  l.y = y;
  l.x0 = x - 40;
  l.x1 = x + 40;
  l.y0 = y - 8;
  l.y1 = y + 8;
  l.text = std::move(text);
  l.role = role;
  return l;
}

PageShape two_staffs() { return PageShape(std::vector<StaffGeom>{{100, 140, 50, 1950, 10}, {300, 340, 50, 1950, 10}}); }

TEST(TempoMarks, TokensGiveWordsAndMetronomeMarks) {
  PageTextResult r;
  r.staffs = {token(0, 100, "Andante", Role::tempo), token(0, 200, "(\u2669"), token(0, 240, "="),
              token(0, 280, "72)")};
  std::vector<TempoMark> marks = tempo_marks_of_tokens(r, two_staffs());
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].kind, TempoMarkKind::words);
  EXPECT_EQ(marks[0].text, "Andante");
  EXPECT_EQ(marks[0].pace, 92);
  EXPECT_DOUBLE_EQ(marks[0].x, 205.0);
  EXPECT_FALSE(marks[0].y);
  EXPECT_EQ(marks[1].kind, TempoMarkKind::metronome);
  EXPECT_EQ(marks[1].pace, 72);

  r.staffs = {token(1, 500, "="), token(1, 540, "96")};
  marks = tempo_marks_of_tokens(r, two_staffs());
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].pace, 96);
  EXPECT_EQ(marks[0].staff, 1);
  EXPECT_EQ(marks[0].anchor_x, 500.0);

  // "a tempo" whatever the roles, on one staff only.
  r.staffs = {token(0, 300, "a"), token(0, 330, "tempo")};
  marks = tempo_marks_of_tokens(r, two_staffs());
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].text, "a tempo");
  r.staffs = {token(0, 300, "a"), token(1, 330, "tempo")};
  EXPECT_TRUE(tempo_marks_of_tokens(r, two_staffs()).empty());
}

TEST(TempoMarks, HeaderLinesAndDedupe) {
  PageTextResult r;
  // A header above the first staff, the same words as a token of staff 0,
  // a metronome line above the first staff and the same mark as tokens.
  r.other = {line(400, 40, "Moderato (\u2669 = 100)", Role::tempo), line(900, 60, "\u2669 = 60", Role::unknown),
             line(900, 220, "Moderato", Role::tempo)};
  r.staffs = {token(0, 700, "Moderato", Role::tempo), token(0, 950, "\u2669=60")};
  const std::vector<TempoMark> marks = collect_tempo_marks(r, two_staffs());
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(std::string(marks[0].source), "header");
  EXPECT_EQ(marks[0].text, "Moderato");
  EXPECT_EQ(marks[0].pace, 114);
  EXPECT_TRUE(marks[0].at_head);
  // The token's 60 on staff 0 stands; the line's 60 gives nothing more.
  EXPECT_EQ(std::string(marks[1].source), "token");
  EXPECT_EQ(marks[1].pace, 60);
  // The header's own number is read as a page line, at the head.
  EXPECT_EQ(std::string(marks[2].source), "other");
  EXPECT_EQ(marks[2].pace, 100);
  EXPECT_TRUE(marks[2].at_head);
  // "= 100" is read by its sign, so the anchor is the box's left.
  EXPECT_EQ(marks[2].anchor_x, 360.0);
}

TEST(TempoMarks, PeelOpeningBracket) {
  EXPECT_EQ(peel_opening_bracket("[Allegro"), "Allegro");
  EXPECT_EQ(peel_opening_bracket("( Lento"), "Lento");
  EXPECT_EQ(peel_opening_bracket("(Lento)"), "(Lento)");
  EXPECT_EQ(peel_opening_bracket("[1]"), "[1]");
  EXPECT_EQ(peel_opening_bracket("|"), "|");
}

}  // namespace
}  // namespace kyv::pipeline::page_text
