// The changing-keys sample (a key change at each system, accidentals against
// the key in force, two singers on every stem) through the development
// models, once with the correction chain's ink re-reads and once with
// stand-ins that change nothing: both give MusicXML that validates, and
// their notes are held against the page's LilyPond source.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "config/run_options.hpp"
#include "imageio/imageio.hpp"
#include "interface/note_match.hpp"
#include "pipeline/processor.hpp"
#include "step10/correction_chain.hpp"
#include "step10/ink_reread_stand_ins.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::pipeline {
namespace {

namespace notes = kyv::interface::testing;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

config::RunOptions options() {
  config::RunOptions o;
  o.inference_seam.cache = "";
  return o;
}

// The page's note F1 against its source with the given rules (none: the
// engine's own).
double note_f1(Processor& processor, const step10::CorrectionRules* rules, const char* label) {
  const std::string page = std::string(KYV_SAMPLES_DIR) + "/changing-keys";
  PageRun run;
  run.options = options();
  run.correction_rules = rules;
  const PageResult result = processor.run_page(imageio::load_rgb(page + ".png"), run);
  EXPECT_EQ(result.fragments.size(), 1u) << label;
  if (result.fragments.empty()) return 0;
  const std::string& xml = result.fragments.front().xml;
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(xml, std::string("changing-keys, ") + label));
  const notes::NoteScore score =
      notes::match_notes(notes::read_musicxml(xml), notes::read_lilypond(read_file(page + ".ly"), {"women", "men"}));
  std::printf("changing-keys, %s: note F1 %.4f (%zu matched, %zu found, %zu in the source)\n", label, score.f1(),
              score.matched, score.found, score.expected);
  return score.f1();
}

// Floors a little under what the development models give today, so that a
// loss shows on either side. Measured 0.9216 with the re-reads (141 of 144
// notes matched, 162 found) and 0.9281 without (142): the lift ink's sign
// stage writes the last chord's F sharp as F natural. Step 8 gives that
// whole-note chord no heads, so the sign rule takes the next F head in slot
// order, bar 11's, whose window holds a printed natural. The natural of the
// bass's half-note F in bar 2 the decoder misses with or without them: that
// head has no cell to measure. The 18 notes too many are the courtesy key
// changes at the ends of systems 1 and 2, which the decoder reads as notes
// (a whole chord on the upper staff, seven bars on the lower).
constexpr double kLeastWithRules = 0.91;
constexpr double kLeastWithout = 0.92;

TEST(InkRereadsOnARealPage, ChangingKeysSampleWithAndWithoutThem) {
  Processor processor(KYV_DEV_MODELS, options());
  const double with_rules = note_f1(processor, nullptr, "ink re-reads on");
  const step10::CorrectionRules stand_ins = step10::testing::without_ink_rereads();
  const double without = note_f1(processor, &stand_ins, "ink re-reads off");
  EXPECT_GE(with_rules, kLeastWithRules);
  EXPECT_GE(without, kLeastWithout);
}

}  // namespace
}  // namespace kyv::pipeline
