// The staff decoder over a scripted encoder and token loop: the canvas
// normalisation, the token loop's inputs, rows to texts, runner-ups, the
// choice of model files and graphs, and the token loop's cache identity.
#include "step10/decode/staff_decoder.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/run_options.hpp"
#include "ml/cache_key.hpp"
#include "ml/caching_session.hpp"
#include "fake_graph.hpp"
#include "step10/decode/token_loop.hpp"

namespace kyv::step10 {
namespace staff_decoder_test {
namespace {

namespace fs = std::filesystem;
using kyv::step10::fakes::error_of;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Answers any crop with a ramp 0, 1, 2, ... in the configured shape, so a test can tell which
// value landed where. It also keeps the tensor and the output name it was handed, so the decoder's
// side of the call can be checked afterwards.
class FakeEncoder final : public ml::Session {
 public:
  // The default shape stands for one batch, three context rows and two values a row, which makes
  // six ramp values.
  explicit FakeEncoder(std::vector<std::int64_t> out_shape = {1, 3, 2}) : out_shape_(std::move(out_shape)) {}
  const std::vector<std::string>& input_names() const override { return inputs_; }
  const std::vector<std::string>& output_names() const override { return outputs_; }
  std::vector<std::int64_t> output_shape(const std::string&) const override { return {}; }
  using ml::Session::run;
  std::vector<ml::Tensor> run(const std::vector<ml::Tensor>& in, const std::vector<std::string>& names) override {
    // at(0) throws on an empty input list, so a call without an image fails here instead of
    // reading past the end.
    seen = in.at(0);
    seen_name = names.at(0);
    // An element count that cannot be computed counts as zero and gives an empty answer.
    const auto count = ml::element_count(out_shape_).value_or(0);
    std::vector<float> v(count);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i);
    // The output carries the name that was asked for, not a fixed one.
    return {ml::f32_tensor(names.at(0), out_shape_, v)};
  }
  ml::Tensor seen;
  std::string seen_name;
  // Public so that a test can empty the input names before the decoder is built.
  std::vector<std::string> inputs_{"image"}, outputs_{"context"};

 private:
  std::vector<std::int64_t> out_shape_;
};

// A session that already is a token loop (it takes "max_steps"): it answers
// the rows it was given and records its inputs.
class FakeLoop final : public ml::Session {
 public:
  // Both lists are flat: six numbers a row for the rows, two a row for the runner-ups.
  FakeLoop(std::vector<std::int64_t> rows, std::vector<std::int64_t> runner_up = {})
      : rows_(std::move(rows)), runner_up_(std::move(runner_up)) {}
  const std::vector<std::string>& input_names() const override { return inputs_; }
  const std::vector<std::string>& output_names() const override { return outputs_; }
  std::vector<std::int64_t> output_shape(const std::string&) const override { return {}; }
  using ml::Session::run;
  std::vector<ml::Tensor> run(const std::vector<ml::Tensor>& in, const std::vector<std::string>& names) override {
    ++runs;
    seen = in;
    requested = names;
    // Whole-number division: seven numbers still announce one row of six, which is how a test
    // makes an answer whose data does not match its shape.
    const auto n = static_cast<std::int64_t>(rows_.size() / 6);
    std::vector<ml::Tensor> out;
    // One tensor per requested name, in request order. A name other than rows or steps is answered
    // as the runner-ups.
    for (const auto& name : names) {
      if (name == "rows")
        out.push_back(ml::i64_tensor("rows", {n, 6}, rows_));
      else if (name == "steps")
        out.push_back(ml::i64_tensor("steps", {1}, {steps}));
      else
        out.push_back(ml::i64_tensor("runner_up", {n, 2}, runner_up_));
    }
    // Makes the answer one tensor shorter than the request.
    if (drop_last) out.pop_back();
    return out;
  }
  int runs = 0;
  // Set by the test and independent of the row count, so a check on steps shows that the number
  // was passed through and not counted from the rows.
  std::int64_t steps = 0;
  bool drop_last = false;
  std::vector<ml::Tensor> seen;
  std::vector<std::string> requested;
  // The name max_steps is what marks this session as a finished token loop. The forced input and
  // the runner_up output are used by the decoder although they are not listed here.
  std::vector<std::string> inputs_{"context", "max_steps"}, outputs_{"rows", "steps"};

 private:
  std::vector<std::int64_t> rows_, runner_up_;
};

// The two raw pointers are borrowed. The decoder owns both fakes, so they are valid only as long
// as it lives.
struct Decoder {
  FakeEncoder* encoder;
  FakeLoop* loop;
  std::unique_ptr<StaffDecoder> decoder;
};

Decoder make_decoder(std::vector<std::int64_t> rows, std::vector<std::int64_t> runner_up = {},
                     std::vector<std::int64_t> encoder_shape = {1, 3, 2}) {
  auto encoder = std::make_unique<FakeEncoder>(std::move(encoder_shape));
  auto loop = std::make_unique<FakeLoop>(std::move(rows), std::move(runner_up));
  // The raw pointers must be taken before the moves on the next line, because a moved-from
  // unique_ptr is null.
  Decoder d{encoder.get(), loop.get(), nullptr};
  d.decoder = std::make_unique<StaffDecoder>(std::move(encoder), std::move(loop));
  return d;
}

// Checks one crop on its way into the encoder, [1, 1, height, width] in row order, and the
// encoder's answer on its way back as seq, hidden and flat values.
TEST(StaffDecoder, EncodeNormalisesTheCropAndKeepsTheContext) {
  auto d = make_decoder({});
  Array2<std::uint8_t> crop(2, 3, 255);
  // Black at flat index 1, and a mid grey below at row 1, column 2, which is flat index 1 * 3 + 2
  // = 5. Distinct values at known places would expose swapped rows and columns.
  crop.at(0, 1) = 0;
  crop.at(1, 2) = 128;
  const auto e = d.decoder->encode(crop);
  EXPECT_EQ(d.encoder->seen.name, "image");
  EXPECT_EQ(d.encoder->seen_name, "context");
  EXPECT_EQ(d.encoder->seen.shape, (std::vector<std::int64_t>{1, 1, 2, 3}));
  const auto v = ml::values_of<float>(d.encoder->seen);
  ASSERT_EQ(v.size(), 6u);
  // (v / 255 - 0.7931) / 0.1738
  EXPECT_NEAR(v[0], 1.1904488f, 1e-5f);
  // A black pixel gives (0 - 0.7931) / 0.1738 = -4.5633, and the grey one (0.50196 - 0.7931) /
  // 0.1738 = -1.6751.
  EXPECT_NEAR(v[1], -4.5632911f, 1e-5f);
  EXPECT_NEAR(v[5], -1.6751393f, 1e-5f);
  // seq and hidden come from the encoder's output shape {1, 3, 2}, not from the size of the crop,
  // which is 2 by 3.
  EXPECT_EQ(e.seq, 3);
  EXPECT_EQ(e.hidden, 2);
  EXPECT_THAT(e.values, ElementsAre(0, 1, 2, 3, 4, 5));

  // The same six values with only two dimensions: the rank is checked, not just the number of
  // elements.
  auto flat = make_decoder({}, {}, {1, 6});
  EXPECT_EQ(error_of([&] { flat.decoder->encode(crop); }), "encoder output must be [1, S, hidden]");
}

// Follows five rows of indexes through the vocabularies. The loop's column order differs from
// TokenRow's: position is the second column of a row but the last field of a TokenRow.
TEST(StaffDecoder, RowsBecomeTokenTexts) {
  // rhythm, position, pitch, lift, articulation, slur
  auto at = [](const Vocabulary& v, const std::string& token) {
    // A token missing from the vocabulary would give the vocabulary's size, an index outside it,
    // and the expected text would then not match.
    return static_cast<std::int64_t>(std::find(v.begin(), v.end(), token) - v.begin());
  };
  const auto articulation = articulation_vocabulary();
  const std::int64_t staccato = at(articulation, "staccato"), fermata = at(articulation, "fermata");
  // rhythm, position, pitch, lift, articulation, slur
  const std::vector<std::int64_t> rows = {
      82,  1, 43, 2, staccato, 3,  // note_4 upper C4 # staccato and slurStart
      300, 7, -1, 9, 1,        1,  // out of every vocabulary: UNK_300 and "."
      22,  0, 0,  1, fermata,  0,  // clef_G2, fermata, slur "."
      4,   0, 0,  0, 1,        4,  // articulation "_" with slurStop
      -2,  2, 0,  0, 0,        0,  // a negative rhythm
  };
  // Five pairs of token index and distance, one for each row.
  auto d = make_decoder(rows, {2, 10, 1, -20, 3, 0, 4, 7, 0, 1});
  d.loop->steps = 5;
  const auto kept = d.decoder->decode_kept(Array2<std::uint8_t>(2, 2, 255));
  using Row = StaffDecoder::TokenRow;
  // In the first row 82 is note_4, pitch 43 is C4, lift 2 is # and position 1 is upper. An unknown
  // rhythm keeps its number in the text, while an unknown position, pitch or lift falls back to a
  // dot. In the fourth row the articulation placeholder gives way to the slur.
  EXPECT_THAT(kept.reading.rows,
              ElementsAre(Row{"note_4", "C4", "#", "staccato_slurStart", "upper"}, Row{"UNK_300", ".", ".", "_", "."},
                          Row{"clef_G2", ".", "_", "fermata", "."}, Row{"barline", ".", ".", "slurStop", "."},
                          Row{"UNK_-2", ".", ".", ".", "lower"}));
  EXPECT_EQ(kept.reading.steps, 5);
  using RunnerUp = StaffDecoder::RunnerUp;
  // The first number becomes a rhythm text, so 2 reads EOS and 0 reads PAD. The distance is passed
  // on as it is, even when it is zero or negative.
  EXPECT_THAT(kept.reading.runner_ups, ElementsAre(RunnerUp{"EOS", 10}, RunnerUp{"BOS", -20}, RunnerUp{"chord", 0},
                                                   RunnerUp{"barline", 7}, RunnerUp{"PAD", 1}));
  EXPECT_EQ(kept.encoded.seq, 3);
  // The order matters as well as the names, since the answers come back by place.
  EXPECT_THAT(d.loop->requested, ElementsAre("rows", "steps", "runner_up"));

  // The plain decode asks for no runner-ups.
  EXPECT_EQ(d.decoder->decode(Array2<std::uint8_t>(2, 2, 255)).size(), 5u);
  EXPECT_THAT(d.loop->requested, ElementsAre("rows", "steps"));
}

// A slur replaces a placeholder articulation, a placeholder slur is dropped, and two real marks
// are joined by an underscore with the articulation first.
TEST(StaffDecoder, ArticulationTextJoinsTheSlur) {
  EXPECT_EQ(articulation_text("_", "slurStop"), "slurStop");
  EXPECT_EQ(articulation_text("fermata", "."), "fermata");
  EXPECT_EQ(articulation_text(".", "."), ".");
  EXPECT_EQ(articulation_text(".", "_"), ".");
  EXPECT_EQ(articulation_text("staccato", "slurStart"), "staccato_slurStart");
  // 259 is the last rhythm index. The next one already falls back to the UNK text, so this pair
  // pins the end of the vocabulary.
  EXPECT_EQ(rhythm_token_text(rhythm_vocabulary(), 259), "rest_96");
  EXPECT_EQ(rhythm_token_text(rhythm_vocabulary(), 260), "UNK_260");
}

TEST(StaffDecoder, DecodeTokensHandsTheLoopItsContextBudgetAndForcedTokens) {
  auto d = make_decoder({});
  // Six values, seq 2, hidden 3. The two sizes differ so that a swapped shape would show.
  const StaffDecoder::Encoded e{{1, 2, 3, 4, 5, 6}, 2, 3};
  StaffDecoder::Ask ask;
  // Forced tokens are given as texts and reach the loop as flat pairs of step and rhythm index:
  // clef_G2 is 22 and EOS is 2, which gives 4, 22, 7, 2.
  ask.forced = {{4, "clef_G2"}, {7, "EOS"}};
  decode_tokens(d.decoder->decoder(), e, 0, ask);
  ASSERT_EQ(d.loop->seen.size(), 3u);
  EXPECT_EQ(d.loop->seen[0].name, "context");
  EXPECT_EQ(d.loop->seen[0].shape, (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_THAT(ml::values_of<float>(d.loop->seen[0]), ElementsAre(1, 2, 3, 4, 5, 6));
  EXPECT_EQ(d.loop->seen[1].name, "max_steps");
  EXPECT_THAT(ml::values_of<std::int64_t>(d.loop->seen[1]), ElementsAre(608)) << "a budget of 0 means 608";
  EXPECT_EQ(d.loop->seen[2].name, "forced");
  EXPECT_EQ(d.loop->seen[2].shape, (std::vector<std::int64_t>{2, 2}));
  EXPECT_THAT(ml::values_of<std::int64_t>(d.loop->seen[2]), ElementsAre(4, 22, 7, 2));

  // A budget other than zero is handed over unchanged.
  decode_tokens(d.decoder->decoder(), e, 12);
  ASSERT_EQ(d.loop->seen.size(), 2u) << "no forced tensor without forced tokens";
  EXPECT_THAT(ml::values_of<std::int64_t>(d.loop->seen[1]), ElementsAre(12));

  // An unknown token fails before the loop runs; texts match exactly.
  for (const char* bad : {"Clef_G2", "note_4 ", "note_7."}) {
    // The run count is taken before the call, so an unchanged count proves that the text was
    // refused before the loop was asked.
    const int runs = d.loop->runs;
    ask.forced = {{0, bad}};
    EXPECT_EQ(error_of([&] { decode_tokens(d.decoder->decoder(), e, 0, ask); }),
              std::string("no rhythm token `") + bad + "` to force");
    EXPECT_EQ(d.loop->runs, runs);
  }
}

// Two malformed answers share one error: data that does not fill whole rows of six, and fewer
// tensors than were requested.
TEST(StaffDecoder, AnAnswerOfTheWrongShapeIsRefused) {
  const StaffDecoder::Encoded e{{1, 2}, 1, 2};
  auto seven = make_decoder({1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(error_of([&] { decode_tokens(seven.decoder->decoder(), e, 0); }), "token loop answered the wrong shape");
  auto short_answer = make_decoder({});
  short_answer.loop->drop_last = true;
  EXPECT_EQ(error_of([&] { decode_tokens(short_answer.decoder->decoder(), e, 0); }),
            "token loop answered the wrong shape");
}

// FakeGraph is a single-step decoder graph, so StaffDecoder has to build the token loop around it.
// The rest of the test goes through that real loop.
TEST(StaffDecoder, ABareDecoderGraphIsWrappedIntoATokenLoop) {
  using namespace kyv::step10::fakes;
  // Two rests, then EOS at step 2. EOS ends the loop without a row, so two rows and two steps are
  // expected.
  auto graph = std::make_unique<FakeGraph>([](std::int64_t step, const std::vector<std::int64_t>&) {
    return choose(step == 2 ? static_cast<std::size_t>(kEosToken) : rhythm_index("rest_8"));
  });
  StaffDecoder d(std::make_unique<FakeEncoder>(std::vector<std::int64_t>{1, 3, 2}), std::move(graph));
  const auto kept = d.decode_kept(Array2<std::uint8_t>(2, 2, 255));
  ASSERT_EQ(kept.reading.rows.size(), 2u);
  EXPECT_EQ(kept.reading.rows[0].rhythm, "rest_8");
  EXPECT_EQ(kept.reading.steps, 2);
  EXPECT_EQ(kept.reading.runner_ups.size(), 2u);
  // redecode starts from the kept encoding instead of a crop. Step 1 is forced to a barline and
  // the false turns runner-ups off; the row count stays 2 because EOS still comes at step 2.
  const auto again = d.redecode(kept.encoded, {{{1, "barline"}}, false});
  ASSERT_EQ(again.rows.size(), 2u);
  EXPECT_EQ(again.rows[1].rhythm, "barline");
  EXPECT_TRUE(again.runner_ups.empty());
  EXPECT_EQ(d.max_steps(), 608);

  // An encoder without input names is refused by the constructor itself, so the error comes up
  // before any crop is read.
  auto no_inputs = std::make_unique<FakeEncoder>();
  no_inputs->inputs_.clear();
  EXPECT_THROW(StaffDecoder(std::move(no_inputs), std::make_unique<FakeLoop>(std::vector<std::int64_t>{})),
               std::out_of_range);
}

// A models directory on disk for each test. The process id in its name keeps test processes that
// run side by side apart.
class ModelsDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("staff-decoder-" + std::to_string(::getpid()));
    // Clears what an interrupted run with the same process id may have left, so each test starts
    // with nothing but an empty derived folder.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "derived");
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Leaves a one-byte file, which is no loadable model: these tests choose files by name and do
  // not open a graph. The parent folder must exist, because a failed open goes unnoticed here.
  void touch(const std::string& name) { std::ofstream(dir_ / name) << "x"; }
  std::string dir() const { return dir_.string(); }
  fs::path dir_;
};

// The warm-up's reading goes to the sessions behind the inference cache: it
// runs both and leaves the cache as empty as it found it.
TEST_F(ModelsDir, AnUncachedReadingLeavesNoCacheEntry) {
  const ml::infer_cache::Options cache{ml::infer_cache::Mode::on, (dir_ / "cache").string(), 0, 0};
  auto encoder = std::make_unique<FakeEncoder>();
  auto loop = std::make_unique<FakeLoop>(std::vector<std::int64_t>{3, 0, 0, 0, 0, 0});
  // Taken before the fakes disappear into the caching sessions, so the test can see what reaches
  // the sessions behind the cache.
  FakeEncoder* enc = encoder.get();
  FakeLoop* raw_loop = loop.get();
  // Each session gets an identity of its own, so that the encoder and the loop do not share cache
  // entries.
  const auto identity = [](const char* name) { return ml::infer_cache::synthetic_session_identity(name).text; };
  const StaffDecoder d(ml::infer_cache::make_caching_session(std::move(encoder), identity("enc"), cache, "enc"),
                       ml::infer_cache::make_caching_session(std::move(loop), identity("loop"), cache, "loop"));
  const Array2<std::uint8_t> crop(2, 3, 255);
  // Counts folders as well as files, so even an empty subfolder would show up as a trace.
  const auto entries = [&] {
    std::error_code ec;
    // The iterator below would throw on a missing folder, and a missing folder means no entries.
    // The long literal keeps both return types of the lambda the same.
    if (!fs::exists(dir_ / "cache", ec)) return 0l;
    return static_cast<long>(std::distance(fs::recursive_directory_iterator(dir_ / "cache"), {}));
  };
  d.read_uncached(crop);
  EXPECT_EQ(enc->seen.shape, (std::vector<std::int64_t>{1, 1, 2, 3}));
  EXPECT_EQ(raw_loop->runs, 1);
  EXPECT_EQ(raw_loop->requested, (std::vector<std::string>{"rows", "steps", "runner_up"}));
  EXPECT_EQ(entries(), 0);
  // A reading of the page run goes through the cache and is stored.
  (void)d.decode(crop);
  // The loop runs again for the same crop because the first reading stored nothing that could have
  // answered it.
  EXPECT_EQ(raw_loop->runs, 2);
  EXPECT_GT(entries(), 0);
}

// Grows the directory step by step: no match, one match among decoys, two matches, and at last a
// directory that does not exist.
TEST_F(ModelsDir, ModelsAreFoundByPrefixAndSeveralAreRefused) {
  EXPECT_EQ(error_of([&] { model_with_prefix(dir(), "encoder_"); }),
            "model file with prefix 'encoder_' not found in " + dir());
  touch("encoder_b.onnx");
  // Neither a file with another extension nor a folder named like a model counts as a match.
  touch("encoder_notes.txt");
  fs::create_directory(dir_ / "encoder_dir.onnx");
  EXPECT_EQ(model_with_prefix(dir(), "encoder_"), (dir_ / "encoder_b.onnx").string());
  // Created after encoder_b but named first in the error, so the message does not depend on
  // creation order.
  touch("encoder_a.onnx");
  EXPECT_EQ(error_of([&] { model_with_prefix(dir(), "encoder_"); }),
            "more than one model file with prefix 'encoder_' in " + dir() + ": encoder_a.onnx and encoder_b.onnx");
  // Only our own part of the message is compared; the whole text is not pinned.
  EXPECT_THAT(error_of([&] { model_with_prefix((dir_ / "absent").string(), "encoder_"); }),
              HasSubstr("cannot list the models directory"));
}

// Each case fills the derived folder, picks a graph option and checks three things together: the
// decoder file, the cross file and what is said on stderr.
TEST_F(ModelsDir, TheGraphOptionChoosesTheDecoderFiles) {
  touch("decoder_reader.onnx");
  const auto upstream = (dir_ / "decoder_reader.onnx").string();
  const auto pruned = (dir_ / "derived" / "decoder-pruned.onnx").string();
  const auto cross = (dir_ / "derived" / "decoder-cross.onnx").string();
  // The exact text, including the final newline, that is printed when a derived file the option
  // needs is absent and the upstream graph is taken instead.
  const std::string fallback = "decoder: " + dir() +
                               " has no derived decoder; the upstream graph decodes (slower). /usr/bin/python3 "
                               "tools/models/derive_decoder.py " +
                               dir() + " derives it.\n";
  // The cross option needs both derived files. With either one missing it falls back to upstream
  // completely, not to pruned alone. The pruned option needs one file and leaves the cross graph
  // unset.
  struct Case {
    const char* option;
    std::vector<const char*> derived;
    std::string decoder;
    std::optional<std::string> cross;
    std::string said;
  } cases[] = {
      {"upstream", {"decoder-pruned.onnx", "decoder-cross.onnx"}, upstream, std::nullopt, ""},
      {"pruned", {"decoder-pruned.onnx"}, pruned, std::nullopt, ""},
      {"cross", {"decoder-pruned.onnx", "decoder-cross.onnx"}, pruned, cross, ""},
      {"cross", {"decoder-pruned.onnx"}, upstream, std::nullopt, fallback},
      {"cross", {"decoder-cross.onnx"}, upstream, std::nullopt, fallback},
      {"pruned", {}, upstream, std::nullopt, fallback},
  };
  for (const auto& c : cases) {
    // The folder is emptied for each case, or files from the case before would decide the choice.
    fs::remove_all(dir_ / "derived");
    fs::create_directory(dir_ / "derived");
    for (const char* f : c.derived) touch(std::string("derived/") + f);
    ::testing::internal::CaptureStderr();
    const auto graphs = decoder_graphs(dir(), c.option);
    // An empty expectation matters too: a choice that could be met must print nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said) << c.option;
    EXPECT_EQ(graphs.decoder, c.decoder) << c.option;
    EXPECT_EQ(graphs.cross, c.cross) << c.option;
  }
  // Option names are compared with their case. An unknown name is an error, not a reason to fall
  // back.
  EXPECT_EQ(error_of([&] { decoder_graphs(dir(), "Cross"); }),
            "run_options.step10.decoder_graph is `Cross`; it takes upstream, pruned or cross");
  // The last case left the derived folder empty, so this file is created anew before it is looked
  // up.
  touch("derived/decoder-cross.onnx");
  EXPECT_EQ(derived_model_path(dir(), "decoder-cross.onnx"), (dir_ / "derived" / "decoder-cross.onnx").string());
  EXPECT_EQ(error_of([&] { derived_model_path(dir(), "decoder-nothing.onnx"); }),
            (dir_ / "derived" / "decoder-nothing.onnx").string() +
                " not found: run /usr/bin/python3 tools/models/derive_decoder.py " + dir());
}

// The directory holds no decoder file at all, yet the error is about the option: a bad option is
// reported ahead of missing models.
TEST_F(ModelsDir, OpeningRefusesABadOptionAndAMissingEncoder) {
  config::Step10Options options;
  options.decoder_graph = "Cross";
  EXPECT_EQ(error_of([&] { open_decoder(dir(), options, std::nullopt); }),
            "run_options.step10.decoder_graph is `Cross`; it takes upstream, pruned or cross");
  EXPECT_EQ(error_of([&] { open_encoder(dir(), 1, false, std::nullopt); }),
            "model file with prefix 'encoder_' not found in " + dir());
}

// The tag must be a repeatable function of the behaviour number, and different for the numbers on
// both sides, or stored decodes of one behaviour could be served for another.
TEST(TokenLoopIdentity, TheCacheTagFollowsTheBehaviourNumber) {
  const auto tag = token_loop_cache_tag(kTokenLoopBehaviour);
  // 64 lowercase hexadecimal digits.
  ASSERT_EQ(tag.size(), 64u);
  EXPECT_EQ(tag.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(token_loop_cache_tag(kTokenLoopBehaviour), tag);
  EXPECT_NE(token_loop_cache_tag(kTokenLoopBehaviour + 1), tag);
  EXPECT_NE(token_loop_cache_tag(kTokenLoopBehaviour - 1), tag);

  using namespace std::string_literals;
  // The s suffix keeps the zero byte inside the string; a plain literal would end at it. The zero
  // bytes separate the parts of the name.
  EXPECT_EQ(token_loop_identity_name(kTokenLoopBehaviour, std::nullopt), "token-loop-v1\0"s + tag);
  // With a cross graph its own identity is appended, so a loop with one and a loop without one get
  // different names.
  EXPECT_EQ(token_loop_identity_name(kTokenLoopBehaviour, "abc"), "token-loop-v1\0"s + tag + "\0cross\0abc"s);
  EXPECT_NE(token_loop_identity_name(kTokenLoopBehaviour + 1, std::nullopt),
            token_loop_identity_name(kTokenLoopBehaviour, std::nullopt));
}

}  // namespace
}  // namespace staff_decoder_test
}  // namespace kyv::step10
