// The token loop over scripted decoder graphs: stopping, budgets, forced
// tokens, runner-ups, the clef bound of the pitch head, the cross path's
// fixed buffers, and every error text.
#include "step10/decode/token_loop.hpp"

#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_graph.hpp"
#include "ml/sha256.hpp"

namespace kyv::step10 {
namespace token_loop_test {
namespace {

using namespace kyv::step10::fakes;
using ::testing::ElementsAre;

// Small and different from each other, so a swap of rows and width shows up in the shapes.
constexpr std::int64_t kSeq = 5, kHidden = 4;

// A ramp in quarters, which floats hold exactly. With the defaults it has 5 * 4 = 20 values.
std::vector<float> context_values(std::int64_t seq = kSeq, std::int64_t hidden = kHidden) {
  std::vector<float> v(static_cast<std::size_t>(seq * hidden));
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i) * 0.25f;
  return v;
}

// The forced list is sent as a flat, one-dimensional tensor, which also lets a test send an odd
// number of elements. An empty list sends no tensor at all.
std::vector<ml::Tensor> loop_inputs(std::int64_t budget, const std::vector<std::int64_t>& forced = {}) {
  std::vector<ml::Tensor> in = {ml::f32_tensor("context", {1, kSeq, kHidden}, context_values()),
                                ml::i64_tensor("max_steps", {1}, {budget})};
  if (!forced.empty()) in.push_back(ml::i64_tensor("forced", {static_cast<std::int64_t>(forced.size())}, forced));
  return in;
}

// The loop's three outputs unpacked into plain numbers. The -1 marks steps that have not been
// filled in, since a finished run reports zero or more.
struct Answer {
  std::vector<std::int64_t> rows;  // flat, six a row
  std::int64_t steps = -1;
  std::vector<std::int64_t> runner_up;  // flat, two a row
  std::size_t count() const { return rows.size() / 6; }
  std::int64_t at(std::size_t row, std::size_t column) const { return rows.at(row * 6 + column); }
};

// Asks for all three outputs and checks on the way that rows and runner-ups have the same row
// count, so each test that uses it checks those shapes too.
Answer answer_of(ml::Session& loop, const std::vector<ml::Tensor>& in) {
  const auto out = loop.run(in, {"rows", "steps", "runner_up"});
  Answer a;
  a.rows = ml::values_of<std::int64_t>(out.at(0));
  a.steps = ml::values_of<std::int64_t>(out.at(1)).at(0);
  a.runner_up = ml::values_of<std::int64_t>(out.at(2));
  EXPECT_EQ(out[0].shape, (std::vector<std::int64_t>{static_cast<std::int64_t>(a.count()), 6}));
  EXPECT_EQ(out[2].shape, (std::vector<std::int64_t>{static_cast<std::int64_t>(a.count()), 2}));
  return a;
}

// Columns of a row.
enum : std::size_t { kRhythmColumn = 0, kPositionColumn, kPitchColumn, kLiftColumn, kArticulationColumn, kSlurColumn };

const std::size_t kNote4 = rhythm_index("note_4");

// EOS from eos_at on and not just at that step, so a loop that missed the first EOS would still
// stop, but with a wrong row count.
FakeGraph::Script notes_then_eos(std::int64_t eos_at) {
  return [eos_at](std::int64_t step, const std::vector<std::int64_t>&) {
    return choose(step >= eos_at ? static_cast<std::size_t>(kEosToken) : kNote4);
  };
}
// The largest step number lies beyond any budget used here, so the budget or a forced EOS has to
// end the run.
FakeGraph::Script never_eos() { return notes_then_eos(std::numeric_limits<std::int64_t>::max()); }

// decoder and cross are borrowed from the loop, which owns the graphs. cross stays null when the
// loop has a single graph.
struct Loop {
  FakeGraph* decoder = nullptr;
  FakeGraph* cross = nullptr;
  std::unique_ptr<TokenLoop> loop;
};

Loop make_loop(FakeGraph::Script script, FakeGraphOptions options = {}) {
  Loop l;
  auto graph = std::make_unique<FakeGraph>(std::move(script), std::move(options));
  // Taken before the graph is moved into the loop, so the recorded calls can be read after a run.
  l.decoder = graph.get();
  l.loop = std::make_unique<TokenLoop>(std::move(graph), nullptr);
  return l;
}

// Both graphs follow the same script, so the answer must not depend on which of them serves a
// step. cross_context decides whether the cross graph takes the context input.
Loop make_cross_loop(FakeGraph::Script script, bool cross_context = false) {
  Loop l;
  auto graph = std::make_unique<FakeGraph>(script);
  FakeGraphOptions o;
  o.cross = true;
  o.context = cross_context;
  auto cross = std::make_unique<FakeGraph>(script, o);
  l.decoder = graph.get();
  l.cross = cross.get();
  l.loop = std::make_unique<TokenLoop>(std::move(graph), std::move(cross));
  return l;
}

TEST(TokenLoop, StopsAtEosWithoutARowOrSpendsItsBudget) {
  struct Case {
    std::int64_t eos_at, budget, rows, steps;
  } cases[] = {
      {3, 608, 3, 3},    // EOS at step 3: three rows, steps 3
      {0, 608, 0, 0},    // EOS at once
      {1000, 7, 7, 7},   // never EOS: the budget, one row a step
      {1000, 0, 0, 0},   // no budget: nothing runs
      {1000, -4, 0, 0},  // a negative budget counts as none
  };
  for (const auto& c : cases) {
    // A fresh loop for each case, so the count of graph calls starts at zero.
    auto l = make_loop(notes_then_eos(c.eos_at));
    const auto a = answer_of(*l.loop, loop_inputs(c.budget));
    EXPECT_EQ(static_cast<std::int64_t>(a.count()), c.rows) << c.eos_at << " " << c.budget;
    EXPECT_EQ(a.steps, c.steps) << c.eos_at << " " << c.budget;
    // The step that yields EOS costs a call but gives no row: EOS at step 3 means four calls and
    // three rows. When the budget ends the run, calls and rows are equal, seven and seven.
    EXPECT_EQ(static_cast<std::int64_t>(l.decoder->calls().size()),
              std::min(c.budget < 0 ? 0 : c.budget, c.eos_at + 1));
    for (std::size_t r = 0; r < a.count(); ++r) EXPECT_EQ(a.at(r, kRhythmColumn), static_cast<std::int64_t>(kNote4));
  }
}

// Reads the recorded inputs of four steps to check what each step hands to the next: the chosen
// tokens, the cache length and the caches.
TEST(TokenLoop, FeedsBackItsChoicesAndMovesItsCaches) {
  auto l = make_loop(notes_then_eos(3));
  answer_of(*l.loop, loop_inputs(608));
  const auto calls = l.decoder->calls();
  ASSERT_EQ(calls.size(), 4u);
  // Step 0 is fed BOS for the rhythm and index 0 for pitch, lift, articulation and slur.
  EXPECT_THAT(calls[0].fed, ElementsAre(kBosToken, 0, 0, 0, 0));
  // The five choices of step 0 come back as the input of step 1. Position is chosen by a head as
  // well but is not fed back.
  EXPECT_THAT(calls[1].fed, ElementsAre(static_cast<std::int64_t>(kNote4), 1, 1, 1, 1));
  // The whole context goes in at step 0. The later steps get a single row, since the
  // cross-attention caches already hold what was made from it.
  EXPECT_EQ(calls[0].context_shape, (std::vector<std::int64_t>{1, kSeq, kHidden}));
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].cache_len, static_cast<std::int64_t>(i));
    EXPECT_THAT(calls[i].names, ElementsAre("rhythms", "pitchs", "lifts", "articulations", "slurs", "context",
                                            "cache_len", "cache_in0", "cache_in1", "cache_in2", "cache_in3"));
    if (i > 0) {
      EXPECT_EQ(calls[i].context_shape, (std::vector<std::int64_t>{1, 1, kHidden}));
    }
  }
  // The first caches have zero rows. The later shapes are those the graph itself returned, which
  // is why heads and width change after step 0.
  EXPECT_EQ(calls[0].cache_shapes[0], (std::vector<std::int64_t>{1, 8, 0, 64}));
  // Self-attention caches grow a row a step; cross-attention caches hold.
  EXPECT_EQ(calls[3].cache_shapes[1], (std::vector<std::int64_t>{1, 2, 3, 3}));
  EXPECT_EQ(calls[3].cache_shapes[2], (std::vector<std::int64_t>{1, 2, kSeq, 3}));
}

// Pairs of step and rhythm index override the choice at that step. The budget of 4 ends each case
// except the one in which EOS is forced.
TEST(TokenLoop, ForcedTokens) {
  const auto clef = static_cast<std::int64_t>(rhythm_index("clef_G2"));
  const auto bar = static_cast<std::int64_t>(rhythm_index("barline"));
  struct Case {
    const char* what;
    std::vector<std::int64_t> forced;
    std::int64_t steps;
    std::vector<std::int64_t> rhythms;
  } cases[] = {
      {"EOS forced at step 2 ends the loop there", {2, kEosToken}, 2, {82, 82}},
      {"the first of two pairs for a step wins", {1, clef, 1, bar}, 4, {82, clef, 82, 82}},
      {"a pair for a step never reached does nothing", {50, clef}, 4, {82, 82, 82, 82}},
      {"a negative step counts as step 0", {-3, bar}, 4, {bar, 82, 82, 82}},
      {"an odd last element is ignored", {2, bar, 3}, 4, {82, 82, bar, 82}},
  };
  // The table spells note_4 as 82, so it is only valid while the vocabulary keeps that index.
  ASSERT_EQ(kNote4, 82u);
  for (const auto& c : cases) {
    auto l = make_loop(never_eos());
    const auto a = answer_of(*l.loop, loop_inputs(4, c.forced));
    EXPECT_EQ(a.steps, c.steps) << c.what;
    std::vector<std::int64_t> rhythms;
    for (std::size_t r = 0; r < a.count(); ++r) rhythms.push_back(a.at(r, kRhythmColumn));
    EXPECT_EQ(rhythms, c.rhythms) << c.what;
    // The forced token is what the next step is fed.
    const auto calls = l.decoder->calls();
    // The last row of a run that spends its budget has no next call to be fed to, hence the first
    // bound. A run ended by EOS has one call more than it has rows, hence the second.
    for (std::size_t r = 0; r + 1 < calls.size() && r < rhythms.size(); ++r)
      EXPECT_EQ(calls[r + 1].fed[0], rhythms[r]) << c.what;
  }
}

// The runner-up is the second best rhythm and its distance is measured from the best logit, in
// thousandths.
TEST(TokenLoop, RunnerUpComparesAgainstTheRawChoiceInThousandths) {
  const auto bar = rhythm_index("barline");
  auto script = [bar](std::int64_t step, const std::vector<std::int64_t>&) {
    if (step == 2) return choose(static_cast<std::size_t>(kEosToken));
    StepLogits s = choose(kNote4);
    // The other tokens sit at -2, below both values the barline takes, so the barline is second at
    // both steps.
    s.head[kR] = std::vector<float>(260, -2.0f);
    s.head[kR][kNote4] = 3.0f;
    // Step 0 gives 3 - 1.9375 = 1.0625. The fraction is exact in binary, so the product is a true
    // half and tests the rounding. Step 1 gives 3 - (-1) = 4, which is 4000.
    s.head[kR][bar] = step == 0 ? 1.9375f : -1.0f;  // 1.0625 behind: 1062.5, rounded away from zero
    return s;
  };
  auto l = make_loop(script);
  // A forced token at step 0 leaves its runner-up as the raw choice made it.
  const auto a = answer_of(*l.loop, loop_inputs(608, {0, static_cast<std::int64_t>(rhythm_index("clef_G2"))}));
  ASSERT_EQ(a.count(), 2u);
  // The row holds the forced clef while its runner-up is still measured from note_4; the clef's
  // own logit plays no part.
  EXPECT_EQ(a.at(0, kRhythmColumn), static_cast<std::int64_t>(rhythm_index("clef_G2")));
  EXPECT_THAT(a.runner_up, ElementsAre(static_cast<std::int64_t>(bar), 1063, static_cast<std::int64_t>(bar), 4000));
}

// Fixes the choice when there is no best value, so that equal logits cannot give different rows
// from run to run.
TEST(TokenLoop, TiesGoToTheLowestIndex) {
  auto script = [](std::int64_t step, const std::vector<std::int64_t>&) {
    if (step == 2) return choose(static_cast<std::size_t>(kEosToken));
    StepLogits s;
    // Step 1 uses minus infinity throughout. Subtracting it from itself gives NaN, so the expected
    // distance of 0 holds only if that case does not reach the rounding as it is.
    const float value = step == 0 ? 0.5f : -std::numeric_limits<float>::infinity();
    for (std::size_t h = 0; h < kHeadCount; ++h) s.head[h] = std::vector<float>(kHeadSizes[h], value);
    return s;
  };
  auto l = make_loop(script);
  const auto a = answer_of(*l.loop, loop_inputs(608));
  ASSERT_EQ(a.count(), 2u);
  // Equal logits and minus infinities alike: every head index 0 ("PAD", "."),
  // the runner-up the next index, 0 behind.
  EXPECT_THAT(a.rows, ElementsAre(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_THAT(a.runner_up, ElementsAre(1, 0, 1, 0));
}

TEST(TokenLoop, OnlyTheLastRowOfEachHeadIsRead) {
  FakeGraphOptions o;
  // Heads with three rows in place of one: the answer must be the same as with a single row.
  o.head_rows = 3;
  auto l = make_loop(notes_then_eos(2), o);
  const auto a = answer_of(*l.loop, loop_inputs(608));
  ASSERT_EQ(a.count(), 2u);
  EXPECT_EQ(a.at(1, kRhythmColumn), static_cast<std::int64_t>(kNote4));
}

// Pitch logits ranking the given tokens first, second, ...
std::vector<float> ranked_pitches(const std::vector<std::string>& tokens) {
  // Unlisted pitches stay at 0 and the listed ones count down from 10, so up to ten tokens rank
  // above the rest.
  std::vector<float> v(72, 0.0f);
  float value = 10.0f;
  for (const auto& t : tokens) v[pitch_index(t)] = value--;
  return v;
}

// One scripted step. An empty ranking leaves the pitch head as choose made it, and a null want
// means that the pitch of this row is not checked, as for the clef rows.
struct PitchStep {
  const char* rhythm;
  std::size_t position;  // 0 ".", 1 "upper", 2 "lower"
  std::vector<std::string> ranked;
  const char* want;
};

// Plays the steps through a real loop, then checks for each row both the pitch in the answer and
// the pitch fed to the next step. A refused pitch must appear in neither.
void expect_pitches(const std::vector<PitchStep>& steps) {
  // The script refers to the caller's list, which is fine because the loop is created, run and
  // dropped within this call.
  auto script = [&steps](std::int64_t step, const std::vector<std::int64_t>&) {
    // EOS straight after the last step, so there is one row per listed step.
    if (step >= static_cast<std::int64_t>(steps.size())) return choose(static_cast<std::size_t>(kEosToken));
    const auto& s = steps[static_cast<std::size_t>(step)];
    StepLogits l = choose(rhythm_index(s.rhythm), 0, s.position);
    if (!s.ranked.empty()) l.head[kP] = ranked_pitches(s.ranked);
    return l;
  };
  auto l = make_loop(script);
  const auto a = answer_of(*l.loop, loop_inputs(608));
  ASSERT_EQ(a.count(), steps.size());
  const auto pitches = pitch_vocabulary();
  const auto calls = l.decoder->calls();
  for (std::size_t r = 0; r < steps.size(); ++r) {
    if (!steps[r].want) continue;
    EXPECT_EQ(pitches.at(static_cast<std::size_t>(a.at(r, kPitchColumn))), steps[r].want) << "row " << r;
    // Input 1 is the pitch. The next call exists even for the last row, because the step that
    // yields EOS is also run.
    EXPECT_EQ(calls.at(r + 1).fed[1], a.at(r, kPitchColumn)) << "the accepted pitch is fed back";
  }
}

// Under clef_G2 the positions -6 to 18 are accepted. A pitch outside makes the loop go down the
// ranking to the first one that is allowed.
TEST(TokenLoop, TrebleClefRefusesPitchesOffTheStaffRange) {
  expect_pitches({
      {"clef_G2", 0, {}, nullptr},
      {"note_4", 0, {"B6", "A6"}, "A6"},  // position 19 refused, 18 the top
      {"note_4", 0, {"D3", "E3"}, "E3"},  // -7 refused, -6 the bottom
      {"note_4", 0, {"C4", "A6"}, "C4"},  // -1 inside
      {"note_4", 0, {".", "A6"}, "."},
      {"note_4", 0, {"B9", "C0", "_", "C4"}, "_"},  // both ends refused, "_" always passes
  });
}

// Bounds follow the latest clef. A clef without a range lifts the bounds instead of keeping those
// of the clef before it.
TEST(TokenLoop, NoRangeWithoutAClefOrUnderAnUnboundClef) {
  expect_pitches({
      {"note_4", 0, {"B9", "C4"}, "B9"},
      {"clef_G1", 0, {}, nullptr},
      {"note_4", 0, {"B9", "C4"}, "B9"},
      {"clef_F3", 0, {}, nullptr},
      {"note_4", 0, {"C0", "C4"}, "C0"},
      {"clef_F4", 0, {}, nullptr},
      {"note_4", 0, {"C0", "C4"}, "C4"},  // F4 bounds again
  });
}

// The upper and the lower position each remember their own clef. C6 is position 13 under clef_G2
// and passes, but 25 under clef_F4, where D3 at position 5 is taken instead.
TEST(TokenLoop, AStaffPairBoundsEachPositionByItsOwnClef) {
  expect_pitches({
      {"clef_G2", 1, {}, nullptr},
      {"clef_F4", 2, {}, nullptr},
      {"note_4", 1, {"C6", "C4"}, "C6"},  // 13 under the upper G2
      {"note_4", 2, {"C6", "D3"}, "D3"},  // 25 under the lower F4: refused
      {"note_4", 0, {"C6", "D3"}, "D3"},  // "." takes the last clef, F4
  });
}

// The plain graph serves steps 0 and 1 and the cross graph the rest. Its cross caches live in
// buffers of fixed capacity that are longer than their valid rows, with cross_len giving the valid
// count.
TEST(TokenLoop, CrossPathServesStepTwoOnWithPaddedFixedBuffers) {
  for (bool cross_context : {false, true}) {
    // EOS at 135 makes 136 calls, two plain and 134 crossed, enough to go past the point where the
    // buffers have to grow.
    auto l = make_cross_loop(notes_then_eos(135), cross_context);
    const auto a = answer_of(*l.loop, loop_inputs(608));
    EXPECT_EQ(a.steps, 135);
    const auto plain = l.decoder->calls();
    const auto crossed = l.cross->calls();
    ASSERT_EQ(plain.size(), 2u);
    ASSERT_EQ(crossed.size(), 134u);
    const std::int64_t r = kSeq;
    for (const auto& c : crossed) {
      const std::int64_t i = c.cache_len;
      ASSERT_TRUE(c.cross_len);
      // The encoder's rows plus one for each step after the first: step 2 has 5 + 2 - 1 = 6 valid
      // rows.
      EXPECT_EQ(*c.cross_len, r + i - 1);
      // Grown first at step 130, when R + 129 rows are needed.
      const std::int64_t capacity = i < 130 ? r + 128 : r + 256;
      EXPECT_EQ(c.cache_shapes[2], (std::vector<std::int64_t>{1, 2, capacity, 3})) << "step " << i;
      EXPECT_EQ(c.cache_shapes[3], c.cache_shapes[2]);
      EXPECT_EQ(c.cache_shapes[1], (std::vector<std::int64_t>{1, 2, i, 3})) << "carried, one row a step";
      // The unused tail must hold padding, also after the growth.
      EXPECT_TRUE(c.buffers_padded) << "step " << i;
      const std::vector<std::int64_t> one_row = {1, 1, kHidden};
      // An empty shape stands for a graph that was given no context. One that takes it gets a
      // single row, as on the plain path.
      EXPECT_EQ(c.context_shape, cross_context ? one_row : std::vector<std::int64_t>{});
    }
    if (!cross_context) {
      EXPECT_THAT(crossed[0].names, ElementsAre("rhythms", "pitchs", "lifts", "articulations", "slurs", "cross_len",
                                                "cache_len", "cache_in0", "cache_in1", "cache_in2", "cache_in3"));
    }
    // The same script read plainly gives the same answer.
    auto p = make_loop(notes_then_eos(135));
    const auto b = answer_of(*p.loop, loop_inputs(608));
    EXPECT_EQ(a.rows, b.rows);
    EXPECT_EQ(a.runner_up, b.runner_up);
  }
}

// One loop is run several times with different requests. The answer follows the request in both
// choice and order, and an empty request gives an empty answer.
TEST(TokenLoop, AnswersTheRequestedOutputsInRequestOrder) {
  auto l = make_loop(notes_then_eos(2));
  auto out = l.loop->run(loop_inputs(608), {"runner_up"});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].name, "runner_up");
  EXPECT_EQ(out[0].shape, (std::vector<std::int64_t>{2, 2}));
  out = l.loop->run(loop_inputs(608), {"steps", "rows"});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].name, "steps");
  EXPECT_EQ(out[0].shape, (std::vector<std::int64_t>{1}));
  EXPECT_TRUE(l.loop->run(loop_inputs(608), {}).empty());
  EXPECT_THAT(l.loop->input_names(), ElementsAre("context", "max_steps"));
  // runner_up can be requested although it is not among the listed outputs.
  EXPECT_THAT(l.loop->output_names(), ElementsAre("rows", "steps"));
  EXPECT_TRUE(l.loop->output_shape("rows").empty());
}

// Graphs that do not fit are refused when the loop is built, before a run is started. Each entry
// changes one property of an otherwise acceptable graph.
TEST(TokenLoop, ConstructionRefusesGraphsOutsideTheProtocol) {
  auto plain = [](FakeGraphOptions o = {}) { return std::make_unique<FakeGraph>(never_eos(), std::move(o)); };
  auto cross = [](FakeGraphOptions o = {}) {
    o.cross = true;
    return std::make_unique<FakeGraph>(never_eos(), std::move(o));
  };
  FakeGraphOptions no_cache_len, no_cross_len, missing_input, keeps_all, no_caches, pitch_71, rhythm_open, unknown;
  no_cache_len.cache_len = false;
  no_cross_len.cross_len = false;
  // The cross graph must take each cache that the plain graph hands on; a gap is reported by the
  // name of the missing input.
  missing_input.missing_cache_inputs = {1};
  keeps_all.cross_attention = {false, false, false, false};
  // With no caches the list that marks the cross-attention ones has to be empty too.
  no_caches.caches = 0;
  no_caches.cross_attention = {};
  // The class counts that the graph declares for its six heads, here with one pitch fewer than the
  // vocabulary has.
  pitch_71.declared_classes = {260, 71, 7, 3, 61, 5};
  // Counts of -1 and 0 mean that the size is not known in advance, so there is nothing to compare
  // and the graph is accepted.
  rhythm_open.declared_classes = {-1, 72, 7, 3, 61, 5};
  unknown.declared_classes = {0, 0, 0, 0, 0, 0};
  struct Case {
    // Each entry builds a loop that is dropped at once; what counts is the error, or the text "(no
    // error)" when none is thrown.
    std::function<void()> build;
    const char* message;
  } cases[] = {
      {[&] { TokenLoop(plain(no_cache_len), nullptr); },
       "decoder graph has no `cache_len` input; only the 426 protocol (CachedOneToken426) is ported"},
      {[&] { TokenLoop(plain(), cross(no_cross_len)); }, "cross decoder graph has no `cross_len` input"},
      {[&] { TokenLoop(plain(), cross(missing_input)); }, "cross decoder graph has no `cache_in1`"},
      {[&] { TokenLoop(plain(), cross(keeps_all)); }, "cross decoder graph takes no cache buffer"},
      {[&] { TokenLoop(plain(no_caches), cross(no_caches)); }, "cross decoder graph takes no cache buffer"},
      {[&] { TokenLoop(plain(pitch_71), nullptr); }, "out_pitchs has 71 classes but the vocabulary has 72 tokens"},
      {[&] { TokenLoop(plain(rhythm_open), nullptr); }, "(no error)"},
      {[&] { TokenLoop(plain(unknown), nullptr); }, "(no error)"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.build), c.message);
}

// The first group covers bad requests, the second heads or caches of the wrong shape, and the last
// an exception from the graph itself.
TEST(TokenLoop, RunErrorsNameTheirCauseAndLeaveTheLoopUsable) {
  const auto context = ml::f32_tensor("context", {1, kSeq, kHidden}, context_values());
  const auto budget = ml::i64_tensor("max_steps", {1}, {608});
  struct Case {
    // The table holds unknown, missing and misshapen inputs. A max_steps with two elements gets
    // the same message as an unknown input. The contexts keep all 20 values but have a batch of 2
    // or just two dimensions, so the shape itself must be checked and not the size.
    std::vector<ml::Tensor> inputs;
    std::vector<std::string> requested;
    const char* message;
  } cases[] = {
      {{context, budget, ml::f32_tensor("bogus", {1}, {0.0f})}, {"rows"}, "token loop has no input `bogus`"},
      {{context}, {"rows"}, "token loop needs `context` and `max_steps`"},
      {{budget}, {"rows"}, "token loop needs `context` and `max_steps`"},
      {{context, ml::i64_tensor("max_steps", {2}, {3, 4})}, {"rows"}, "token loop has no input `max_steps`"},
      {{ml::f32_tensor("context", {2, kSeq, kHidden / 2}, context_values()), budget},
       {"rows"},
       "token loop context must be [1, seq, hidden]"},
      {{ml::f32_tensor("context", {1, kSeq * kHidden}, context_values()), budget},
       {"rows"},
       "token loop context must be [1, seq, hidden]"},
      {{context, budget}, {"rows", "logits"}, "token loop has no output `logits`"},
  };
  // One loop takes all the bad requests in turn and then a good one, which shows that a refused
  // run leaves nothing behind.
  auto l = make_loop(notes_then_eos(2));
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { l.loop->run(c.inputs, c.requested); }), c.message);
  EXPECT_EQ(answer_of(*l.loop, loop_inputs(608)).steps, 2) << "still usable";

  FakeGraphOptions flat;
  flat.flat_heads = true;
  auto f = make_loop(never_eos(), flat);
  // A head without the row dimension is an error, since the loop could not tell which row is the
  // last.
  EXPECT_EQ(error_of([&] { f.loop->run(loop_inputs(3), {"rows"}); }), "decoder head is not [1, seq, V]");

  // Three dimensions, a batch of 2, and zero rows. The first two break the layout and share a
  // message; the third has the right layout but nothing in it.
  const std::vector<std::vector<std::int64_t>> bad_cross = {{1, 2, 3}, {2, 2, 5, 3}, {1, 2, 0, 3}};
  const char* const bad_cross_messages[] = {"cross cache must be [1, heads, rows, dim]",
                                            "cross cache must be [1, heads, rows, dim]",
                                            "cross cache is empty after step 1"};
  for (std::size_t k = 0; k < bad_cross.size(); ++k) {
    auto x = make_cross_loop(never_eos());
    // The plain graph returns this shape after step 0. The loop looks at it when it prepares the
    // cross buffers for step 2.
    x.decoder->cross_shape_after_step0 = bad_cross[k];
    EXPECT_EQ(error_of([&] { x.loop->run(loop_inputs(5), {"rows"}); }), bad_cross_messages[k]);
    // Not before step 1 is over: a budget of 1 never looks.
    EXPECT_EQ(answer_of(*x.loop, loop_inputs(1)).steps, 1);
  }

  // Succeeds once and then throws, so the failure comes in the middle of a run. Its text must
  // reach the caller unchanged.
  auto failing = [](std::int64_t step, const std::vector<std::int64_t>&) -> StepLogits {
    if (step == 1) throw std::runtime_error("graph failed at step 1");
    return choose(kNote4);
  };
  auto g = make_loop(failing);
  EXPECT_EQ(error_of([&] { g.loop->run(loop_inputs(5), {"rows"}); }), "graph failed at step 1");
}

// All threads share one loop and its two graphs, so caches, buffers and remembered clefs must
// belong to the run and not to the loop.
TEST(TokenLoop, RunsFromSeveralThreadsAtOnceAgree) {
  auto l = make_cross_loop(notes_then_eos(40));
  const auto want = answer_of(*l.loop, loop_inputs(608));
  // Sized before the threads start, so that each thread can write its own element without the
  // vector moving.
  std::vector<Answer> got(4);
  std::vector<std::thread> threads;
  for (auto& g : got) threads.emplace_back([&] { g = answer_of(*l.loop, loop_inputs(608)); });
  // The answers may be read only after every thread has been joined.
  for (auto& t : threads) t.join();
  for (const auto& g : got) {
    EXPECT_EQ(g.rows, want.rows);
    EXPECT_EQ(g.steps, want.steps);
  }
}

// Position 1 is the bottom line and each letter step adds one: E4 is 1 under clef_G2, so C4 is -1
// and F5 is 9.
TEST(ClefRanges, PositionsCountFromTheStepBelowTheBottomLine) {
  EXPECT_EQ(pitch_staff_position("E4", "clef_G2"), 1);  // bottom line
  EXPECT_EQ(pitch_staff_position("F5", "clef_G2"), 9);  // top line
  EXPECT_EQ(pitch_staff_position("G2", "clef_F4"), 1);
  EXPECT_EQ(pitch_staff_position("F3", "clef_C3"), 1);
  EXPECT_EQ(pitch_staff_position("D3", "clef_C4"), 1);
  // Texts that are not a letter from A to G with an octave have no position, and neither has a
  // real pitch under a clef without a range.
  EXPECT_EQ(pitch_staff_position(".", "clef_G2"), std::nullopt);
  EXPECT_EQ(pitch_staff_position("_", "clef_G2"), std::nullopt);
  EXPECT_EQ(pitch_staff_position("H4", "clef_G2"), std::nullopt);
  EXPECT_EQ(pitch_staff_position("C", "clef_G2"), std::nullopt);
  EXPECT_EQ(pitch_staff_position("C4", "clef_G1"), std::nullopt);
  // Each limit is tested on both sides. The lowest position is -6 for the clefs tested, while the
  // top differs: 18 for clef_G2, but 17 is already refused under clef_C4.
  EXPECT_TRUE(within_clef_range(18, "clef_G2"));
  EXPECT_FALSE(within_clef_range(19, "clef_G2"));
  EXPECT_TRUE(within_clef_range(-6, "clef_F4"));
  EXPECT_FALSE(within_clef_range(-7, "clef_F4"));
  EXPECT_FALSE(within_clef_range(17, "clef_C4"));
  // A clef without a range accepts any position.
  EXPECT_TRUE(within_clef_range(99, "clef_G1"));
}

// The loop's answers over a fixed set of scripted runs. When this digest
// changes, the loop's results changed: raise kTokenLoopBehaviour (so the
// inference cache drops every stored decode) and add the new digest under
// the new number. Never edit a number's digest.
TEST(TokenLoop, BehaviourNumberFollowsTheLoopsResults) {
  // One digest per behaviour number. The test looks up the current number, so older entries can
  // stay.
  const std::map<int, std::string> digests = {
      {1, "fa0adf2b2b052a48e63d4f86ac30f85563f479ded4825d820ac42855a38b4732"},
  };
  ml::infer_cache::Sha256 sha;
  // Mixes in the name and the bytes of each output. The digest depends on the order of the runs
  // below, so adding, dropping or moving a run changes it just as a new result would.
  auto add = [&sha](const std::vector<ml::Tensor>& out) {
    for (const auto& t : out) {
      const auto c = t.content();
      sha.update(t.name);
      sha.update(c.data(), c.size());
    }
  };
  const auto bar = static_cast<std::int64_t>(rhythm_index("barline"));
  // Repeatable, varied logits computed from the class index, step, head and the rhythm fed in, so
  // a mistake in the feedback changes everything after it. The values are whole numbers below 251
  // divided by 16, which floats hold exactly, and classes 251 apart tie on purpose or not, so the
  // tie rule counts as well.
  auto varied = [](std::int64_t step, const std::vector<std::int64_t>& fed) {
    // 150 steps reach past step 130, so the cross path's buffers have to grow in this run.
    if (step >= 150) return choose(static_cast<std::size_t>(kEosToken));
    StepLogits s;
    for (std::size_t h = 0; h < kHeadCount; ++h) {
      s.head[h].resize(kHeadSizes[h]);
      for (std::size_t i = 0; i < kHeadSizes[h]; ++i)
        s.head[h][i] = static_cast<float>(((i + 1) * 7919 + static_cast<std::size_t>(step + 3) * 104729 + h * 31 +
                                           static_cast<std::size_t>(fed[0]) * 13) %
                                          251) /
                       16.0f;
    }
    // Steps 0, 11 and 22 pick rhythm 22, 20 and 21, so the pitch bounds change during the run.
    if (step % 11 == 0) s.head[kR] = one_hot(260, 22 - static_cast<std::size_t>(step % 3));  // clefs
    // Step 5 picks position 2 and step 16 position 1, so both staves occur.
    if (step % 11 == 5) s.head[kPos] = one_hot(3, 1 + static_cast<std::size_t>(step % 2));
    return s;
  };
  // Pitches at each edge of the four bounded clefs, at every position.
  auto edges = [](std::int64_t step, const std::vector<std::int64_t>&) {
    static const char* const clefs[] = {"clef_G2", "clef_F4", "clef_C3", "clef_C4"};
    // Per clef: the top accepted, the next refused, the bottom accepted, the next refused.
    static const char* const pitches[4][4] = {
        {"A6", "B6", "E3", "D3"}, {"A4", "B4", "G1", "F1"}, {"G5", "A5", "F2", "E2"}, {"E5", "F5", "D2", "C2"}};
    const auto k = static_cast<std::size_t>(step);
    // Four clefs, three positions and 13 steps for each pair: one clef followed by twelve notes,
    // which use each edge pitch three times. That makes 156 steps, then EOS.
    if (k >= 4 * 3 * 13) return choose(static_cast<std::size_t>(kEosToken));
    // Step 58, for example, is clef 58 / 39 = 1 (clef_F4), position 4 % 3 = 1 and place 58 % 13 =
    // 6, which picks pitch 6 % 4 = 2, G1.
    const auto clef = k / 39, position = (k / 13) % 3, which = k % 13;
    if (which == 0) return choose(rhythm_index(clefs[clef]), 0, position);
    StepLogits s = choose(kNote4, 0, position);
    // C4 lies inside the range of all four clefs, so a refused edge pitch is replaced by C4.
    s.head[kP] = ranked_pitches({pitches[clef][which % 4], "C4", "G2"});
    return s;
  };
  // Plain and cross runs go into the same digest, so a change on either path is noticed.
  for (bool cross : {false, true}) {
    auto e = cross ? make_cross_loop(edges) : make_loop(edges);
    add(e.loop->run(loop_inputs(608), {"rows", "steps", "runner_up"}));
    auto l = cross ? make_cross_loop(varied) : make_loop(varied);
    add(l.loop->run(loop_inputs(608), {"rows", "steps", "runner_up"}));
    // The barline comes first for step 3 and beats the EOS for the same step; the EOS for step 7
    // ends the run there at the latest.
    add(l.loop->run(loop_inputs(40, {3, bar, 3, kEosToken, 7, kEosToken}), {"rows", "steps", "runner_up"}));
    // A budget of zero adds the empty answer to the digest.
    add(l.loop->run(loop_inputs(0), {"rows", "steps", "runner_up"}));
  }
  const auto digest = sha.hex();
  const auto it = digests.find(kTokenLoopBehaviour);
  // Stops here when the number has no entry, since the comparison below would read past the end of
  // the map. The message gives the digest to record.
  ASSERT_NE(it, digests.end()) << "no digest for behaviour " << kTokenLoopBehaviour << "; this run gives " << digest;
  EXPECT_EQ(it->second, digest) << "the token loop's results changed: raise kTokenLoopBehaviour and record " << digest;
}

}  // namespace
}  // namespace token_loop_test
}  // namespace kyv::step10
