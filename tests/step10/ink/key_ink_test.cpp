#include "step10/ink/key_ink.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../music/helpers.hpp"
#include "staff_fixtures.hpp"
#include "step10/correction_chain.hpp"

namespace kyv::step10 {
namespace key_ink_test {
namespace {

using key_inks::count_sharps;
using key_inks::opening_pieces;
using key_inks::vote_key;
using music::testing::rhythms;
using music::testing::stream;
using music::testing::streams_of;

constexpr KeyInkClef kTreble = KeyInkClef::treble;
constexpr KeyInkClef kBass = KeyInkClef::bass;
constexpr KeyInkClef kUnread = KeyInkClef::unread;

// The sharp places of the key, in units below the top line, written out from
// the printed order F C G D A E B.
constexpr float kTreblePlace[] = {0.0f, 1.5f, -0.5f, 1.0f, 2.5f, 0.5f, 2.0f};
constexpr float kBassPlace[] = {1.0f, 2.5f, 0.5f, 2.0f, 3.5f, 1.5f, 3.0f};

struct Drawn {
  KeyInkClef clef = kTreble;
  int sharps = 0;
  bool body = true;  // the clef's ink
};

// Staves of unit 10 from x 0 to 400, tops 150 px apart, a head at x 250, the
// clef drawn at the start and sharps 15 px apart from x 40 at their places.
struct KeyPage {
  Systems systems;
  PageImage page;

  explicit KeyPage(const std::vector<std::vector<Drawn>>& groups) {
    std::size_t count = 0;
    for (const auto& g : groups) count += g.size();
    page = fixtures::white_page(150 * count + 100, 400);
    std::vector<std::vector<staff::Staff>> staves;
    int top = 100;
    for (const auto& g : groups) {
      staves.emplace_back();
      for (const Drawn& d : g) {
        staff::Staff s = fixtures::staff_with_heads({{250, 5}}, static_cast<float>(top));
        fixtures::draw_lines(page, s);
        if (d.body && d.clef == kTreble) fixtures::ink_box(page, 8, top - 28, 14, top + 68);  // taller than a sharp
        if (d.body && d.clef == kBass) fixtures::ink_box(page, 6, top, 18, top + 20);         // sized like a sharp
        const float* places = d.clef == kBass ? kBassPlace : kTreblePlace;
        for (int i = 0; i < d.sharps; ++i)
          fixtures::draw_sharp(page, 40 + 15 * i, top + static_cast<int>(places[i] * 10.0f), 5);
        staves.back().push_back(std::move(s));
        top += 150;
      }
    }
    systems = fixtures::systems_of(std::move(staves));
  }
  const staff::Staff& staff(std::size_t s, std::size_t k = 0) const { return systems[s].staves[k]; }
};

TEST(KeyInk, OpeningClefAndKeyComeFromBeforeTheFirstTimedSymbol) {
  struct Case {
    const char* text;
    KeyInkClef clef;
    std::optional<std::size_t> key_at;
    std::optional<std::int32_t> key;
  };
  const Case cases[] = {
      {"clef_G2 keySignature_2 timeSignature_4/4 note_4:C5", kTreble, 1, 2},
      {"clef_F4 keySignature_-3 note_4:C3", kBass, 1, -3},
      {"clef_G2 note_4:C5 keySignature_2", kTreble, std::nullopt, std::nullopt},
      {"rest_4 clef_G2 keySignature_2", kUnread, std::nullopt, std::nullopt},
      {"clef_C3 keySignature_1 note_4:C4", kUnread, 1, 1},
      {"clef_G1 clef_G2 note_4:C5", kUnread, std::nullopt, std::nullopt},
      {"clef_G2 keySignature_ note_4:C5", kTreble, 1, std::nullopt},
      {"clef_G2 keySignature_x note_4:C5", kTreble, 1, std::nullopt},
      {"clef_G2 keySignature_99999999999 note_4:C5", kTreble, 1, std::nullopt},
      {"keySignature_3", kUnread, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const music::SymbolStream s = stream(c.text);
    EXPECT_EQ(key_inks::opening_clef(s), c.clef);
    EXPECT_EQ(key_inks::opening_key_index(s), c.key_at);
    EXPECT_EQ(key_inks::opening_key(s), c.key);
  }
}

TEST(KeyInk, APieceIsMeasuredInUnitsFromTheWindowAndTheTopLine) {
  KeyPage d({{{kTreble, 0, false}}});
  // Place 1.5: rows 105 to 125, columns 45 to 55; the window starts at column 4.
  fixtures::draw_sharp(d.page, 50, 115, 5);
  const std::vector<KeyInkPiece> pieces = opening_pieces(d.page, d.staff(0));
  ASSERT_EQ(pieces.size(), 1u);  // the staff lines are taken out, the bars join the strokes
  EXPECT_FLOAT_EQ(pieces[0].left, 4.1f);
  EXPECT_FLOAT_EQ(pieces[0].center_x, 4.65f);
  EXPECT_FLOAT_EQ(pieces[0].center_y, 1.55f);
  EXPECT_FLOAT_EQ(pieces[0].height, 2.1f);
  EXPECT_FLOAT_EQ(pieces[0].width, 1.1f);
}

TEST(KeyInk, SharpsAreCountedAtTheirPlacesUnderTrebleAndBassClefs) {
  for (const KeyInkClef clef : {kTreble, kBass})
    for (int sharps = 0; sharps <= 7; ++sharps) {
      SCOPED_TRACE((clef == kTreble ? "treble " : "bass ") + std::to_string(sharps));
      const KeyPage d({{{clef, sharps}}});
      EXPECT_EQ(count_sharps(opening_pieces(d.page, d.staff(0)), clef), sharps);
    }
  // Bass sharps read under a treble clef stand off its places.
  const KeyPage bass_ink({{{kBass, 2, false}}});
  EXPECT_EQ(count_sharps(opening_pieces(bass_ink.page, bass_ink.staff(0)), kTreble), 0);
  EXPECT_EQ(count_sharps(opening_pieces(bass_ink.page, bass_ink.staff(0)), kUnread), 0);
}

TEST(KeyInk, TheBassClefsBodyIsNotTheFirstSharp) {
  const KeyPage body({{{kBass, 0}}});
  const std::vector<KeyInkPiece> pieces = opening_pieces(body.page, body.staff(0));
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(count_sharps(pieces, kBass), 0);
  EXPECT_EQ(count_sharps(pieces, kTreble), 0);  // off the treble's first place
  // The same piece further right is a sharp.
  KeyInkPiece moved = pieces[0];
  moved.left = 2.5f;
  moved.center_x = 3.15f;
  EXPECT_EQ(count_sharps({moved}, kBass), 1);
}

TEST(KeyInk, TheWindowEndsBeforeTheFirstHeadPastTheClef) {
  // Three sharps drawn; a head at x 62 (between the second and third sharp)
  // ends the window at 57, so two are read. A head at x 15 is the clef read
  // as a head and is skipped.
  const std::vector<std::pair<std::vector<float>, int>> cases = {{{250}, 3}, {{62, 250}, 2}, {{15, 250}, 3}};
  for (const auto& [heads, read] : cases) {
    SCOPED_TRACE(heads.front());
    KeyPage d({{{kTreble, 3}}});
    staff::Staff& s = d.systems[0].staves[0];
    s.symbols.clear();
    for (float x : heads) s.symbols.push_back(fixtures::head_note(x, 120, 5));
    EXPECT_EQ(count_sharps(opening_pieces(d.page, s), kTreble), read);
  }
}

TEST(KeyInk, InkPastTheKeyIsNotItsNextSharp) {
  // One sharp, then the left arc of a cut-time sign (6 by 22 px, centred 2.05
  // units below the top line, within the second sharp's place). Set close to
  // the sharp, as a key's sharps are, the arc counts; 1.1 units past it, as
  // the time signature is printed, the key ends before it.
  const std::vector<std::pair<int, int>> cases = {{50, 2}, {57, 1}};
  for (const auto& [arc_x, read] : cases) {
    SCOPED_TRACE(arc_x);
    KeyPage d({{{kTreble, 1}}});
    fixtures::ink_box(d.page, arc_x, 110, arc_x + 5, 131);
    EXPECT_EQ(count_sharps(opening_pieces(d.page, d.staff(0)), kTreble), read);
  }
  // Three staves in one sharp and cut time reach no verdict for a second sharp.
  KeyPage page({{{kTreble, 1}}, {{kTreble, 1}}, {{kTreble, 1}}});
  for (int top : {100, 250, 400}) fixtures::ink_box(page.page, 57, top + 10, 62, top + 31);
  const Streams in = streams_of({"clef_G2 keySignature_1 timeSignature/2 note_4:C5",
                                 "clef_G2 keySignature_1 timeSignature/2 note_4:C5",
                                 "clef_G2 keySignature_1 timeSignature/2 note_4:C5"});
  const StreamsAndLines r = key_ink(in, page.systems, page.page, true);
  EXPECT_EQ(r.streams, in);
  EXPECT_TRUE(r.log_lines.empty());
}

TEST(KeyInk, DegenerateStavesAndWindowsReadNoPieces) {
  const KeyPage d({{{kTreble, 2}}});
  struct Case {
    const char* what;
    float unit;
    float head_x;
  };
  const Case cases[] = {
      {"a unit of 0", 0.0f, 250},
      {"a NaN unit", std::nanf(""), 250},
      {"a window under two units", 10.0f, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    staff::Staff s = d.staff(0);
    s.unit = c.unit;
    s.symbols = {fixtures::head_note(c.head_x, 120, 5)};
    EXPECT_TRUE(opening_pieces(d.page, s).empty());
  }
  EXPECT_TRUE(opening_pieces(PageImage{}, d.staff(0)).empty());
  // A staff below the page's bottom edge, with a head at a NaN x: nothing is read outside.
  staff::Staff outside = fixtures::staff_with_heads({{std::nanf(""), 5}}, 5000.0f);
  EXPECT_TRUE(opening_pieces(d.page, outside).empty());
  // A staff at the page's top: its window is clipped, the sharps still read.
  KeyPage top({{{kTreble, 0, false}}});
  staff::Staff high = fixtures::staff_with_heads({{250, 5}}, 10.0f);
  fixtures::draw_sharp(top.page, 40, 10, 5);
  EXPECT_EQ(count_sharps(opening_pieces(top.page, high), kTreble), 1);
}

TEST(KeyInk, ThePageVotes) {
  const auto read = [](int ink, std::optional<std::int32_t> key = 0) { return KeyInkReading{kTreble, key, ink}; };
  const KeyInkReading unread{kUnread, std::nullopt, 4};
  const auto times = [](std::vector<KeyInkReading> out, const KeyInkReading& r, int n) {
    for (int i = 0; i < n; ++i) out.push_back(r);
    return out;
  };
  struct Case {
    const char* what;
    std::vector<KeyInkReading> readings;
    std::optional<std::int32_t> key;
  };
  const Case cases[] = {
      {"three agree", times({}, read(2), 3), 2},
      {"two agree", times(times({}, read(2), 2), read(0), 5), std::nullopt},
      // 9 x 0.33333334 is 3.0 in single precision, 10 x 0.33333334 is 3.3333335.
      {"three of nine read staves", times(times({}, read(2), 3), read(0), 6), 2},
      {"three of ten read staves", times(times({}, read(2), 3), read(0), 7), std::nullopt},
      {"unread staves are not counted", times(times(times({}, read(2), 3), read(0), 6), unread, 5), 2},
      {"a tie", times(times({}, read(2), 3), read(3), 3), std::nullopt},
      {"the count with most staves wins", times(times({}, read(2), 3), read(3), 4), 3},
      {"one flat opening vetoes the page", times(times({}, read(2), 5), read(0, -1), 1), std::nullopt},
      {"a flat on an unread staff does not", times(times({}, read(2), 3), {kUnread, -1, 0}, 1), 2},
      {"the decoded key already holds the sharps", times(times({}, read(2, 2), 3), read(2, 1), 2), std::nullopt},
      {"a tie of decoded keys takes the larger", times(times({}, read(2, 1), 2), read(2, 2), 2), std::nullopt},
      {"more sharps than decoded", times(times({}, read(2, 1), 3), read(2, std::nullopt), 2), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(vote_key(c.readings), c.key);
  }
}

TEST(KeyInk, SystemsWhoseInkReadsAnotherKeyAreKept) {
  const auto read = [](int ink) { return KeyInkReading{kTreble, 0, ink}; };
  const KeyInkReading unread{kUnread, std::nullopt, 0};
  struct Case {
    const char* what;
    std::vector<KeyInkReading> readings;
    std::vector<std::size_t> system;
    std::vector<bool> rewritten;
  };
  const Case cases[] = {
      {"one staff reading the key is enough", {read(3), read(2)}, {0, 0}, {true, true}},
      {"another count keeps the system", {read(2), read(3), read(0)}, {0, 1, 1}, {true, false, false}},
      {"nothing read follows the earlier system", {read(3), read(2), read(0)}, {0, 1, 2}, {false, true, true}},
      {"the first systems follow the later one", {read(0), read(0), read(3)}, {0, 1, 2}, {false, false, false}},
      {"unread staves are never rewritten", {unread, read(2)}, {0, 0}, {false, true}},
      {"a page that read nothing is rewritten", {read(0), read(0)}, {0, 1}, {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(key_inks::systems_to_rewrite(c.readings, c.system, 2), c.rewritten);
  }
}

TEST(KeyInk, OnlyTheLettersOfTheNewSharpsGainOne) {
  struct Case {
    const char* pitch;
    const char* lift;
    int from, to;
    const char* lifted;
  };
  const Case cases[] = {
      {"C5", "_", 1, 2, "#"},  {"F5", "_", 1, 2, "_"}, {"F5", "_", 0, 2, "#"}, {"G4", "_", 0, 2, "_"},
      {"B3", "_", -1, 7, "#"}, {"B3", "_", 0, 9, "#"}, {"C5", "N", 1, 2, "N"}, {"C5", "b", 0, 2, "b"},
      {"", "_", 0, 2, "_"},    {"C5", "_", 2, 1, "_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pitch) + " " + c.lift + " " + std::to_string(c.from) + " " + std::to_string(c.to));
    EXPECT_EQ(key_inks::sharpen_lift(c.pitch, c.lift, c.from, c.to), c.lifted);
  }
}

TEST(KeyInk, AClearVoteRewritesKeysAndLifts) {
  const KeyPage d({{{kTreble, 2}}, {{kTreble, 2}}, {{kTreble, 2}}});
  const Streams in = streams_of({
      "clef_G2 keySignature_1 note_4:C5 note_4:F5 note_4:C5~N barline keySignature_0 note_4:C5",
      "clef_G2 timeSignature_4/4 note_4:C5 rest_4 note_4:D5",
      "clef_G2 keySignature_0 note_4:F4 note_4:C4~b",
  });
  const StreamsAndLines r = key_ink(in, d.systems, d.page, true);
  ASSERT_EQ(r.streams.size(), 3u);
  // After the later key the old key governs again; a printed natural stays.
  EXPECT_EQ(rhythms(r.streams[0]), "clef_G2 keySignature_2 note_4 note_4 note_4 barline keySignature_0 note_4");
  const std::vector<std::string> lifts0 = {r.streams[0][2].lift, r.streams[0][3].lift, r.streams[0][4].lift,
                                           r.streams[0][7].lift};
  EXPECT_EQ(lifts0, (std::vector<std::string>{"#", "_", "N", "_"}));
  // No key in the opening: one is inserted after the clef, a copy of it otherwise.
  EXPECT_EQ(rhythms(r.streams[1]), "clef_G2 keySignature_2 timeSignature_4/4 note_4 rest_4 note_4");
  EXPECT_EQ(r.streams[1][1].pitch, r.streams[1][0].pitch);
  EXPECT_EQ(r.streams[1][1].position, r.streams[1][0].position);
  EXPECT_EQ(r.streams[1][3].lift, "#");
  EXPECT_EQ(r.streams[1][5].lift, "_");
  EXPECT_EQ(r.streams[2][2].lift, "#");  // F: from no sharps to two
  EXPECT_EQ(r.streams[2][3].lift, "b");
  EXPECT_EQ(r.log_lines,
            std::vector<std::string>{"key_ink: 2 sharps on 3 staffs' ink, openings were 1,-,0, ink read 2,2,2, 0 kept "
                                     "in systems whose ink reads another key"});

  // Off, or without an image: the streams as they came and no line.
  for (const bool on : {false, true}) {
    const StreamsAndLines same = key_ink(in, d.systems, on ? PageImage{} : d.page, on);
    EXPECT_EQ(same.streams, in);
    EXPECT_TRUE(same.log_lines.empty());
  }
}

TEST(KeyInk, TheLineNamesEveryReadStaff) {
  // Two sharps printed on five staves of six in three systems; the sixth
  // staff of the example has no opening key and reads nothing.
  const KeyPage d({{{kTreble, 2}, {kBass, 2}}, {{kTreble, 0}, {kBass, 2}}, {{kTreble, 2}, {kBass, 2}}});
  const Streams in = streams_of({"clef_G2 keySignature_0 note_4:C5", "clef_F4 keySignature_0 note_4:C3",
                                 "clef_G2 note_4:C5", "clef_F4 keySignature_0 note_4:C3",
                                 "clef_G2 keySignature_0 note_4:C5", "clef_F4 keySignature_0 note_4:C3"});
  const StreamsAndLines r = key_ink(in, d.systems, d.page, true);
  EXPECT_EQ(r.log_lines, std::vector<std::string>{"key_ink: 2 sharps on 5 staffs' ink, openings were 0,0,-,0,0,0, "
                                                  "ink read 2,2,0,2,2,2, 0 kept in systems whose ink reads another "
                                                  "key"});
  for (const music::SymbolStream& s : r.streams) EXPECT_EQ(s[1].rhythm, "keySignature_2");
}

TEST(KeyInk, UnreadStavesAreLeftOutOfTheVoteAndTheRewrite) {
  // Two sharps on five staves, but a ten-line staff and a C clef are not
  // read; the system of the staff that reads one sharp keeps its key.
  KeyPage d({{{kTreble, 2}}, {{kTreble, 2}}, {{kTreble, 2}}, {{kTreble, 2}}, {{kTreble, 1}}, {{kTreble, 2}}});
  d.systems[1].staves[0].grand_staff = true;
  const Streams in = streams_of({"clef_G2 keySignature_0 note_4:C5", "clef_G2 keySignature_0 note_4:C5",
                                 "clef_C3 keySignature_0 note_4:C5", "clef_G2 note_4:C5",
                                 "clef_G2 keySignature_0 note_4:C5", "clef_G2 keySignature_0 note_4:C5"});
  Streams more = in;
  more.push_back(stream("clef_G2 note_4:C5"));  // past the page's staves: passes through
  const StreamsAndLines r = key_ink(more, d.systems, d.page, true);
  EXPECT_EQ(r.log_lines, std::vector<std::string>{"key_ink: 2 sharps on 3 staffs' ink, openings were 0,-,0,0, ink "
                                                  "read 2,2,1,2, 1 kept in systems whose ink reads another key"});
  ASSERT_EQ(r.streams.size(), 7u);
  EXPECT_EQ(r.streams[1], in[1]);
  EXPECT_EQ(r.streams[2], in[2]);
  EXPECT_EQ(r.streams[4], in[4]);
  EXPECT_EQ(r.streams[6], more[6]);
  EXPECT_EQ(r.streams[0][1].rhythm, "keySignature_2");
  EXPECT_EQ(r.streams[5][1].rhythm, "keySignature_2");
  EXPECT_EQ(rhythms(r.streams[3]), "clef_G2 keySignature_2 note_4");
}

TEST(KeyInk, TheChainRunsItSecond) {
  const KeyPage d({{{kTreble, 2}}, {{kTreble, 2}}, {{kTreble, 2}}});
  CorrectionRules rules;  // the chain's own rules, with the key ink rule itself
  rules.key_ink = step10::key_ink;
  const CorrectionChainResult r =
      correction_chain(streams_of({"clef_G2 keySignature_1 note_4:C5", "clef_G2 keySignature_1 note_4:C5",
                                   "clef_G2 keySignature_1 note_4:C5"}),
                       d.systems, d.page, config::Step10Options{}, config::Step10Diagnostics{}, rules);
  for (const music::SymbolStream& s : r.streams) EXPECT_EQ(s[1].rhythm, "keySignature_2");
  EXPECT_NE(std::find(r.log_lines.begin(), r.log_lines.end(),
                      "key_ink: 2 sharps on 3 staffs' ink, openings were 1,1,1, ink read 2,2,2, 0 kept in systems "
                      "whose ink reads another key"),
            r.log_lines.end());
}

}  // namespace
}  // namespace key_ink_test
}  // namespace kyv::step10
