#include "step10/ink/sign_head.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../music/helpers.hpp"

namespace kyv::step10 {
namespace sign_head_test {
namespace {

using music::testing::stream;

// Under the treble clef C5 stands at position 6, F5 at 9 and G5 at 10.
// A confirmed cell's sign stands clear of its window's left end unless `edge`.
HeadCell cell(float x, float y, std::int32_t pos, int answer, std::size_t half = 0, bool edge = false) {
  return HeadCell{x, y, pos, answer, half, false, 10.0f, answer == 2 && !edge};
}

HeadGrid grid_of(std::vector<HeadCell> cells) {
  HeadGrid g;
  g.cells = std::move(cells);
  g.traces.assign(g.cells.size(), "");
  return g;
}

std::vector<int> sign_inks(const music::SymbolStream& s) {
  std::vector<int> out;
  for (const music::EncodedSymbol& e : s)
    if (music::is_note_token(e.rhythm)) out.push_back(static_cast<int>(e.sign_ink));
  return out;
}

TEST(SignHead, NotesTakeTheCellsOfTheirPositionInOrder) {
  const HeadGrid g = grid_of({cell(100, 105, 6, 2), cell(200, 105, 6, 1)});
  struct Case {
    const char* what;
    const char* text;
    std::vector<int> inks;
  };
  const Case cases[] = {
      // Three notes, two heads: the note with a lift gives its head up.
      {"a lift steals no head", "clef_G2 note_4:C5~# note_4:C5 note_4:C5", {0, 2, 1}},
      {"plain notes take the next head", "clef_G2 note_4:C5 note_4:C5 note_4:C5~#", {2, 1, 0}},
      {"a note before any clef has no slot", "note_4:C5 clef_G2 note_4:C5", {0, 2}},
      {"a lower note finds no upper cell", "clef_G2 note_4:C5@lower note_4:C5", {0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    music::SymbolStream s = stream(c.text);
    for (music::EncodedSymbol& e : s) e.sign_ink = music::SignInk::confirmed;  // overwritten everywhere
    sign_head(s, g, true, true, nullptr, nullptr);
    EXPECT_EQ(sign_inks(s), c.inks);
  }
}

TEST(SignHead, SignInkBeforeAKeyAlteredLetterIsANatural) {
  struct Case {
    const char* what;
    const char* text;
    int answer;  // of the one cell, at position 9
    const char* lift;
  };
  const Case cases[] = {
      {"confirmed under one sharp", "clef_G2 keySignature_1 note_4:F5", 2, "N"},
      {"confirmed under one flat, B4 at 5", "clef_G2 keySignature_-1 note_4:B4", 2, "N"},
      {"absent", "clef_G2 keySignature_1 note_4:F5", 1, "_"},
      {"before any key", "clef_G2 note_4:F5 keySignature_1", 2, "_"},
      {"a key that does not parse", "clef_G2 keySignature_x note_4:F5", 2, "_"},
      {"a key past int32", "clef_G2 keySignature_99999999999 note_4:F5", 2, "_"},
      {"a letter the key leaves", "clef_G2 keySignature_1 note_4:G5", 2, "_"},
      {"already a sharp", "clef_G2 keySignature_1 note_4:F5~#", 2, "#"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    music::SymbolStream s = stream(c.text);
    const std::int32_t pos = std::string(c.text).find("B4") != std::string::npos ? 5 : 9;
    const HeadGrid g = grid_of({cell(100, 100, pos, c.answer), cell(100, 100, 10, c.answer)});
    std::vector<std::string> log;
    const std::size_t n = sign_head(s, g, true, true, &log, nullptr);
    const music::EncodedSymbol& note = s.back().rhythm.starts_with("note") ? s.back() : s[1];
    EXPECT_EQ(note.lift, c.lift);
    EXPECT_EQ(n, std::string(c.lift) == "N" ? 1u : 0u);
  }
  music::SymbolStream s = stream("clef_G2 keySignature_1 note_4:F5");
  std::vector<std::string> log;
  sign_head(s, grid_of({cell(100, 100, 9, 2)}), true, true, &log, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"sign_ink: F5 confirmed", "lift_cancel: F5 _ -> N (blob)"}));
}

TEST(SignHead, ArpeggiosNeighbouringHeadsAndInkAtTheWindowsEdgeHoldTheNaturalBack) {
  // The note's head at (100, 100); another head at (90, 105), a second below
  // and displaced left, stands in its window (x 80 ... 94.5, y within 11.5).
  // With `edge` the window's only sign ink is cut by its left end. Ink that
  // is another head's or cut by the edge is then no sign of the note's, for
  // the rules after this one too.
  struct Case {
    const char* what;
    const char* note;
    bool other_head;
    bool edge;
    bool veto;
    const char* lift;
    const char* rung;  // of the veto line, when held back
    music::SignInk ink;
  };
  using enum music::SignInk;
  const Case cases[] = {
      {"arpeggio, veto on", "note_4:F5+arpeggiate", false, false, true, "_", "arpeggio", confirmed},
      {"arpeggio among others, veto on", "note_4:F5+staccato_arpeggiate", false, false, true, "_", "arpeggio",
       confirmed},
      {"arpeggio, veto off", "note_4:F5+arpeggiate", false, false, false, "N", "", confirmed},
      {"grace by a head, veto on", "note_8G:F5", true, false, true, "_", "grace-head", absent},
      {"dotted grace by a head, veto on", "note_8G.:F5", true, false, true, "_", "grace-head", absent},
      {"grace by a head, veto off", "note_8G:F5", true, false, false, "N", "", confirmed},
      {"grace alone", "note_8G:F5", false, false, true, "N", "", confirmed},
      {"plain note by a head, veto on", "note_4:F5", true, false, true, "_", "head", absent},
      {"plain note by a head, veto off", "note_4:F5", true, false, false, "N", "", confirmed},
      {"ink at the left end, veto on", "note_4:F5", false, true, true, "_", "edge", absent},
      {"ink at the left end, veto off", "note_4:F5", false, true, false, "N", "", confirmed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    music::SymbolStream s = stream(std::string("clef_G2 keySignature_1 ") + c.note);
    std::vector<HeadCell> cells = {cell(100, 100, 9, 2, 0, c.edge)};
    if (c.other_head) cells.push_back(cell(90, 105, 8, 1));
    std::vector<std::string> log;
    sign_head(s, grid_of(cells), true, c.veto, &log, nullptr);
    EXPECT_EQ(s.back().lift, c.lift);
    EXPECT_EQ(s.back().sign_ink, c.ink);
    if (std::string(c.lift) == "_") {
      EXPECT_EQ(log.back(), std::string("lift_cancel_veto: F5 _ rung=") + c.rung);
    }
  }
  // A letter the key leaves plain is never cancelled, but the ink of the head
  // beside it is still no sign; a sign the decoder read keeps its ink.
  struct Plain {
    const char* text;
    music::SignInk ink;
  };
  for (const Plain& p :
       {Plain{"clef_G2 keySignature_-1 note_4:F5", absent}, Plain{"clef_G2 keySignature_1 note_4:F5~#", confirmed}}) {
    SCOPED_TRACE(p.text);
    music::SymbolStream s = stream(p.text);
    sign_head(s, grid_of({cell(100, 100, 9, 2), cell(90, 105, 8, 1)}), true, true, nullptr, nullptr);
    EXPECT_EQ(s.back().sign_ink, p.ink);
  }
  // The other head must be of the same half.
  const std::vector<HeadCell> halves = {cell(100, 100, 9, 2, 0), cell(90, 105, 8, 1, 1)};
  EXPECT_FALSE(sign_heads::head_in_window(halves, 0));
  EXPECT_FALSE(sign_heads::head_in_window(halves, 7));
}

TEST(SignHead, TheInkLinkChoosesACellWithinHalfAPixel) {
  // Two heads at F5: the slot order gives the note the first (absent), its
  // ink link points at the second (confirmed).
  struct Case {
    const char* what;
    float link_x, link_y;
    bool ink_join;
    const char* lift;
  };
  const Case cases[] = {
      {"linked within half a pixel", 200.4f, 100.3f, true, "N"},
      {"linked, the switch off", 200.4f, 100.3f, false, "_"},
      {"half a pixel away", 200.5f, 100.0f, true, "_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    music::SymbolStream s = stream("clef_G2 keySignature_1 note_4:F5 note_4:F5~#");
    s[2].ink = music::InkLink{0, 2, c.link_x, c.link_y};
    std::vector<std::string> log;
    sign_head(s, grid_of({cell(100, 100, 9, 1), cell(200, 100, 9, 2)}), c.ink_join, true, &log, nullptr);
    EXPECT_EQ(s[2].lift, c.lift);
    if (std::string(c.lift) == "N") {
      EXPECT_EQ(log.front(), "sign_head: F5 0 -> 1 (ink-join)");
    }
  }
  // A lower note on a five-line staff reaches a cell only through its link.
  music::SymbolStream s = stream("clef_G2 keySignature_1 note_4:F5@lower");
  s[2].ink = music::InkLink{0, 2, 100.0f, 100.0f};
  sign_head(s, grid_of({cell(100, 100, 9, 2)}), true, true, nullptr, nullptr);
  EXPECT_EQ(s[2].lift, "N");
  EXPECT_EQ(s[2].sign_ink, music::SignInk::confirmed);
}

TEST(SignHead, TraceLinesNameEveryNoteAndEveryUnjoinedHead) {
  music::SymbolStream s = stream("clef_G2 note_4:F5 note_4:C4@lower");
  HeadGrid g = grid_of({cell(100, 100, 9, 1), cell(120, 130, 3, 0)});
  g.traces = {"T0", "T1"};
  std::vector<std::string> log;
  const SignTraceContext trace{2, &g.traces};
  sign_head(s, g, true, true, &log, &trace);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "sign_trace: staff=2 sym=1 pitch=F5 lift=_ slot=0/9 head=0/2 x=100.00 y=100.00 T0 verdict=absent",
                     "sign_ink: F5 absent",
                     "sign_skip: staff=2 sym=2 pitch=C4 lift=_ slot=1/-1 reason=no_head_at_cursor "
                     "verdict=not_measured",
                     "sign_unjoined: staff=2 half=0 pos=3 x=120.00 y=130.00 T1",
                 }));
  // An empty stream is left alone.
  music::SymbolStream none;
  EXPECT_EQ(sign_head(none, g, true, true, &log, &trace), 0u);
}

}  // namespace
}  // namespace sign_head_test
}  // namespace kyv::step10
