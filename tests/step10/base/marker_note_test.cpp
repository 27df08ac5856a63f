/*
 * Checks how a pitched chord token standing before a bare chord and a pitched note is found,
 * rewritten as a note and logged. The streams are built from short texts; find_markers yields
 * index pairs, which bind_markers uses to rewrite a stream and record_json to describe one pair.
 * The last test runs bind_page over a whole page, with its switch off and then on.
 */
#include "step10/base/marker_note.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../music/helpers.hpp"
#include "step10/decode/token_rows.hpp"

namespace kyv::step10::marker_note {
namespace marker_note_test {
namespace {

using kyv::step10::global_list_slot;

using music::testing::stream;
using music::testing::words;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(MarkerNotes, APitchedChordTokenBeforeABareOneAndANoteIsAMarker) {
  struct Case {
    std::string text;
    // Each pair holds the marker's index, then the bound note's; the bare chord lies between them,
    // so {1, 3} has it at index 2.
    std::vector<MarkerPair> markers;
  };
  const Case cases[] = {
      {"chord:C4 chord note_4:E4", {{0, 2}}},
      {"chord:C4 chord:D4 chord note_4:E4", {{1, 3}}},  // only the one right before the bare token
      {"chord:C4 chord rest_4", {}},
      {"chord:C4 chord note_4:.", {}},
      {"chord:c4 chord note_4:E4", {}},  // lower case is no pitch
      {"chord:C chord note_4:E4", {}},   // nor is a single character
      {"note_4:G4 chord:C4 chord note_2:E4@lower barline", {{1, 3}}},
  };
  for (const Case& c : cases) EXPECT_EQ(find_markers(stream(c.text)), c.markers) << c.text;
}

TEST(MarkerNotes, TheMarkerBecomesANoteOfTheBoundNotesColumn) {
  const music::SymbolStream s = stream("note_4:G4 chord:D4~#+accent chord note_2.:E4@lower barline");
  const music::SymbolStream bound = bind_markers(s, find_markers(s));
  // Binding rewrites tokens in place and removes none, so indices into the stream stay valid.
  ASSERT_EQ(bound.size(), s.size());
  // The marker keeps its own D4 and accent but takes the note's rhythm, dot included, and its
  // @lower; the bare chord stays between the two.
  EXPECT_EQ(words(bound), "note_4:G4 note_2.:D4+accent@lower chord note_2.:E4@lower barline");
  EXPECT_EQ(bound[1].lift, music::EMPTY);  // the marker's sign is not carried

  // A marker without articulation gets the empty token.
  const music::SymbolStream plain = stream("chord:C4 chord note_4:E4");
  music::SymbolStream marked = plain;
  marked[0].articulation = music::NONOTE;
  EXPECT_EQ(bind_markers(marked, find_markers(marked))[0].articulation, music::EMPTY);

  const music::SymbolStream none = stream("note_4:C4 barline");
  EXPECT_EQ(bind_markers(none, find_markers(none)), none);
}

TEST(MarkerNotes, TheRecordIsValidJsonWhateverTheTokensHold) {
  const music::SymbolStream s = stream("chord:C4 chord note_4:E4");
  EXPECT_EQ(record_json(3, s, {0, 2}), R"({"at":0,"pitch":"C4","rhythm":"note_4","staff":3})");

  // A quote and a backslash would end or corrupt a JSON string if written raw, so parsing must
  // give back exactly these values.
  music::SymbolStream odd = s;
  odd[0].pitch = "C\"4\\";
  odd[2].rhythm = "note_4\"";
  const nlohmann::json j = nlohmann::json::parse(record_json(1, odd, {0, 2}));
  EXPECT_EQ(j["pitch"], "C\"4\\");
  EXPECT_EQ(j["rhythm"], "note_4\"");
}

TEST(MarkerNotes, ThePagePassRewritesOnlyWhenSwitchedOn) {
  const std::vector<music::SymbolStream> page = {stream("chord:D4 chord note_4:E4"), stream("note_4 barline")};
  std::vector<music::SymbolStream> off = page;
  bind_page(off, false);
  EXPECT_EQ(off, page);

  // The lines go to standard error, also past a thread's line collector.
  std::vector<music::SymbolStream> on = page;
  // The slot points at this local vector, so it has to be cleared before the test returns.
  std::vector<std::string> collected;
  *global_list_slot() = &collected;
  ::testing::internal::CaptureStderr();
  bind_page(on, true);
  const std::string err = ::testing::internal::GetCapturedStderr();
  *global_list_slot() = nullptr;
  EXPECT_THAT(collected, IsEmpty());
  // Here "staff" is the stream's index in the page.
  EXPECT_EQ(err, "marker_note: {\"at\":0,\"pitch\":\"D4\",\"rhythm\":\"note_4\",\"staff\":0}\n");
  EXPECT_EQ(words(on[0]), "note_4:D4 chord note_4:E4");
  EXPECT_EQ(on[1], page[1]);
}

}  // namespace
}  // namespace marker_note_test
}  // namespace kyv::step10::marker_note
