// The committed staff decoder and the graphs derived from it, through
// onnxruntime: the names, element types and shapes of the cached one-token
// protocol, the caches over the first steps, and the fixture staves read to
// their rows through the staff decoder with every graph choice.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/run_options.hpp"
#include "imageio/imageio.hpp"
#include "ml/caching_session.hpp"
#include "ml/ort_session.hpp"
#include "ml/sessions.hpp"
#include "step10/decode/staff_decoder.hpp"
#include "step10/decode/token_loop.hpp"
#include "step10/base/vocabulary.hpp"

namespace kyv::step10 {
namespace {

namespace fs = std::filesystem;
using Row = StaffDecoder::TokenRow;

const std::string kModels = KYV_DECODER_MODELS_DIR;

// Element type and shape of one graph input or output; an open dimension shows as -1 in the shape.
struct Port {
  ONNXTensorElementDataType type;
  std::vector<std::int64_t> shape;
};

// Keys the ports by name, so the tests do not depend on the order in which a graph lists them, and
// the map's size can be held against the expected number of names.
std::map<std::string, Port> ports(Ort::Session& s, bool inputs) {
  std::map<std::string, Port> out;
  Ort::AllocatorWithDefaultOptions alloc;
  const std::size_t n = inputs ? s.GetInputCount() : s.GetOutputCount();
  for (std::size_t i = 0; i < n; ++i) {
    // The name is an owning pointer freed at the end of the pass, so the map key must be its own
    // string copy. The shape info t is read out of info, which therefore has to stay alive beside
    // it.
    auto name = inputs ? s.GetInputNameAllocated(i, alloc) : s.GetOutputNameAllocated(i, alloc);
    auto info = inputs ? s.GetInputTypeInfo(i) : s.GetOutputTypeInfo(i);
    auto t = info.GetTensorTypeAndShapeInfo();
    out[name.get()] = {t.GetElementType(), t.GetShape()};
  }
  return out;
}

constexpr auto kFloat = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
constexpr auto kInt64 = ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;

std::string pruned_graph() { return derived_model_path(kModels, kPrunedDecoderFile); }
std::string cross_graph() { return derived_model_path(kModels, kCrossDecoderFile); }

// Pins a canvas of one channel, 256 rows and 1280 columns. The context is checked for its rank
// alone: the tests below feed it to the decoder as staves, rows and hidden size, and take the last
// two from the encoder's result.
TEST(DecoderModels, EncoderTakesTheGreyCanvasAndGivesAContext) {
  auto enc = ml::open_ort_session(model_with_prefix(kModels, "encoder_"));
  auto in = ports(enc, true);
  auto out = ports(enc, false);
  ASSERT_EQ(in.size(), 1u);
  ASSERT_EQ(out.size(), 1u);
  const auto& image = in.begin()->second;
  EXPECT_EQ(image.type, kFloat);
  ASSERT_EQ(image.shape.size(), 4u);
  EXPECT_EQ(image.shape[1], 1);
  EXPECT_EQ(image.shape[2], 256);
  EXPECT_EQ(image.shape[3], 1280);
  EXPECT_EQ(out.begin()->second.type, kFloat);
  EXPECT_EQ(out.begin()->second.shape.size(), 3u);
}

// The trained graph takes one staff (batch 1); the derived graphs any number
// (an open first dimension, -1).
void expect_fed_inputs(std::map<std::string, Port>& in, std::int64_t batch) {
  // The map is indexed with [], which would insert an empty port for a missing name and upset the
  // size checks made later by the callers, so presence is asserted first. A failed ASSERT leaves
  // this helper, not the test that called it.
  for (const char* name : {"rhythms", "pitchs", "lifts", "articulations", "slurs"}) {
    ASSERT_TRUE(in.count(name)) << name;
    EXPECT_EQ(in[name].type, kInt64) << name;
    EXPECT_EQ(in[name].shape, (std::vector<std::int64_t>{batch, 1})) << name;
  }
  ASSERT_TRUE(in.count("cache_len"));
  EXPECT_EQ(in["cache_len"].type, kInt64);
  // One value whatever the batch: staves run together share a single step count.
  EXPECT_EQ(in["cache_len"].shape, (std::vector<std::int64_t>{1}));
}

// A head's scores have the shape [batch, ?, vocabulary size]. The last dimension must match the
// token list, since a token's index there is read as its position in the list; the middle one is
// left unchecked.
void expect_heads(std::map<std::string, Port>& out, std::int64_t batch) {
  for (const auto& head : decoder_head_vocabularies()) {
    const std::string name(head.head);
    ASSERT_TRUE(out.count(name)) << name;
    EXPECT_EQ(out[name].type, kFloat) << name;
    ASSERT_EQ(out[name].shape.size(), 3u) << name;
    EXPECT_EQ(out[name].shape[0], batch) << name;
    EXPECT_EQ(out[name].shape[2], static_cast<std::int64_t>(head.tokens.size())) << name;
  }
}

// Caches are [batch, 8, rows, 64]. The row count is not compared, because it changes as decoding
// goes on.
void expect_cache(const std::map<std::string, Port>& ports_of, const std::string& name, std::int64_t batch) {
  ASSERT_TRUE(ports_of.count(name)) << name;
  const auto& p = ports_of.at(name);
  EXPECT_EQ(p.type, kFloat) << name;
  ASSERT_EQ(p.shape.size(), 4u) << name;
  EXPECT_EQ(p.shape[0], batch) << name;
  EXPECT_EQ(p.shape[1], 8) << name;
  EXPECT_EQ(p.shape[3], 64) << name;
}

// The trained graph and the pruned one take and give the same tensors.
TEST(DecoderModels, PlainGraphsSpeakTheCachedOneTokenProtocolWithTheVocabularySizes) {
  for (const auto& path : {model_with_prefix(kModels, "decoder_"), pruned_graph()}) {
    SCOPED_TRACE(path);
    const std::int64_t batch = path == pruned_graph() ? -1 : 1;
    auto dec = ml::open_ort_session(path);
    auto in = ports(dec, true);
    auto out = ports(dec, false);
    expect_fed_inputs(in, batch);
    ASSERT_TRUE(in.count("context"));
    EXPECT_EQ(in["context"].type, kFloat);
    EXPECT_EQ(in["context"].shape.size(), 3u);
    // Counts cache_in0, cache_in1 and so on up to the first missing number. A cache numbered after
    // a gap would not be counted, but would still make the input total below too large.
    std::size_t caches = 0;
    while (in.count("cache_in" + std::to_string(caches))) ++caches;
    ASSERT_GT(caches, 0u);
    // The seven are the five token inputs, cache_len and context.
    EXPECT_EQ(in.size(), 7 + caches) << "inputs beyond the protocol's";
    for (std::size_t i = 0; i < caches; ++i) {
      expect_cache(in, "cache_in" + std::to_string(i), batch);
      expect_cache(out, "cache_out" + std::to_string(i), batch);
    }
    expect_heads(out, batch);
    // Six heads come before the caches, and each cache taken in is also given back.
    EXPECT_EQ(out.size(), 6 + caches) << "outputs beyond the protocol's";
  }
}

// The cross graph takes every cache and the count of the buffers' rows, no
// context, and gives back only the caches it extends: per layer the
// self-attention keys and values, not the cross-attention ones.
TEST(DecoderModels, CrossGraphTakesTheCrossCachesAsBuffers) {
  auto cross = ml::open_ort_session(cross_graph());
  auto in = ports(cross, true);
  auto out = ports(cross, false);
  expect_fed_inputs(in, -1);
  EXPECT_FALSE(in.count("context"));
  ASSERT_TRUE(in.count("cross_len"));
  EXPECT_EQ(in["cross_len"].type, kInt64);
  EXPECT_EQ(in["cross_len"].shape, (std::vector<std::int64_t>{1}));
  // The number of caches comes from the trained graph rather than from the cross graph itself, so
  // a cache lost in the derivation makes the test fail instead of lowering the expected count.
  auto dec = ml::open_ort_session(model_with_prefix(kModels, "decoder_"));
  const auto plain_in = ports(dec, true);
  std::size_t caches = 0;
  while (plain_in.count("cache_in" + std::to_string(caches))) ++caches;
  // Seven again, with cross_len standing where the plain graphs have context.
  EXPECT_EQ(in.size(), 7 + caches);
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < caches; ++i) {
    expect_cache(in, "cache_in" + std::to_string(i), -1);
    if (out.count("cache_out" + std::to_string(i))) {
      expect_cache(out, "cache_out" + std::to_string(i), -1);
      kept.push_back(i);
    }
  }
  EXPECT_EQ(kept.size(), caches / 2);
  // The caches come in groups of four per layer, of which the first two are extended: n = 0, 1, 2,
  // 3 must give the indices 0, 1, 4, 5.
  for (std::size_t n = 0; n < kept.size(); ++n) EXPECT_EQ(kept[n], 4 * (n / 2) + n % 2);
  expect_heads(out, -1);
  EXPECT_EQ(out.size(), 6 + caches / 2);
  // The token loop takes the two graphs as a pair, the pruned one first, and must accept them as
  // they are.
  EXPECT_NO_THROW(TokenLoop(ml::make_ort_session(pruned_graph()), ml::make_ort_session(cross_graph())));
}

// Opens a decoder on the first request for a graph and keeps it for the rest of the process, since
// loading the models is slow. Tests therefore share these objects, and the returned reference
// stays valid because the map never drops an entry. Should opening throw, the entry stays null and
// the next call tries again.
const StaffDecoder& decoder_for(const std::string& graph) {
  static std::map<std::string, std::unique_ptr<StaffDecoder>> decoders;
  auto& d = decoders[graph];
  if (!d) {
    config::Step10Options options;
    options.decoder_graph = graph;
    d = std::make_unique<StaffDecoder>(open_encoder(kModels, 1, false, std::nullopt),
                                       open_decoder(kModels, options, std::nullopt));
  }
  return *d;
}

// Step 0 starts from empty caches and the whole context; step 1 gets the
// context's first row only. Every cache must stay [1, 8, rows, 64]; the
// self-attention caches grow by one row a step, the others keep their rows.
TEST(DecoderModels, CachesStartEmptyAndGrowOrHoldOverTheFirstSteps) {
  for (const auto& path : {model_with_prefix(kModels, "decoder_"), pruned_graph()}) {
    SCOPED_TRACE(path);
    auto decoder = ml::make_ort_session(path);
    // A blank canvas will do, because the test looks at the shapes of the caches and not at what
    // is read.
    const auto ctx = decoder_for("upstream").encode(Array2<std::uint8_t>(256, 1280, 255));
    std::size_t caches = 0;
    for (const auto& n : decoder->input_names()) caches += n.starts_with("cache_in");
    std::vector<ml::Tensor> carried;
    std::vector<std::string> names;
    for (const auto& head : decoder_head_vocabularies()) names.emplace_back(head.head);
    // The heads are requested before the caches, so cache i is found at output heads + i.
    const std::size_t heads = names.size();
    for (std::size_t i = 0; i < caches; ++i) {
      // Zero rows means zero values, hence the empty data; the other dimensions must still match
      // the graph.
      carried.push_back(ml::f32_tensor("cache_in" + std::to_string(i), {1, 8, 0, 64}, {}));
      names.push_back("cache_out" + std::to_string(i));
    }
    std::vector<std::int64_t> rows_before(caches, 0);
    for (std::int64_t step = 0; step < 3; ++step) {
      std::vector<ml::Tensor> in;
      // The token values are fixed rather than taken from the heads' scores, as no sensible
      // reading is needed to see the caches grow.
      for (const char* fed : {"rhythms", "pitchs", "lifts", "articulations", "slurs"})
        in.push_back(ml::i64_tensor(fed, {1, 1}, {step == 0 ? (std::string(fed) == "rhythms" ? 1 : 0) : 3}));
      in.push_back(step == 0 ? ml::f32_tensor("context", {1, ctx.seq, ctx.hidden}, ctx.values)
                             : ml::f32_tensor("context", {1, 1, ctx.hidden},
                                              std::vector<float>(ctx.values.begin(), ctx.values.begin() + ctx.hidden)));
      in.push_back(ml::i64_tensor("cache_len", {1}, {step}));
      // The tensors are moved into the inputs, which leaves carried with emptied shells; it is
      // cleared after the run and filled with the new caches.
      for (auto& c : carried) in.push_back(std::move(c));
      auto out = decoder->run(in, names);
      carried.clear();
      for (std::size_t i = 0; i < caches; ++i) {
        auto t = std::move(out[heads + i]);
        ASSERT_EQ(t.shape.size(), 4u);
        EXPECT_EQ(t.shape[0], 1);
        EXPECT_EQ(t.shape[1], 8);
        EXPECT_EQ(t.shape[3], 64);
        if (step == 0) {
          EXPECT_GT(t.shape[2], 0) << "cache " << i << " is still empty after step 0";
        } else {
          // The check does not say which caches grow. One with 5 rows after a step may have 6 or 5
          // after the next, and anything else fails. rows_before is updated below the check, so
          // the comparison is with the previous step and not with step 0.
          const bool grew = t.shape[2] == rows_before[i] + 1;
          const bool held = t.shape[2] == rows_before[i];
          EXPECT_TRUE(grew || held) << "cache " << i << " went from " << rows_before[i] << " to " << t.shape[2];
        }
        rows_before[i] = t.shape[2];
        // What leaves as cache_out is fed back as cache_in under the same number, so the name has
        // to change before the next run.
        t.name = "cache_in" + std::to_string(i);
        carried.push_back(std::move(t));
      }
    }
  }
}

// One staff image as the decoder takes it, with the token rows it must be read to.
struct Fixture {
  std::string image;
  Array2<std::uint8_t> canvas;
  std::vector<Row> rows;
};

// Reads one JSON object per line, once, on the first call; later calls return the same vector, so
// pointers to its canvases stay valid across tests. A file that cannot be opened gives an empty
// list, which the size assertions in the tests report. A missing key throws.
const std::vector<Fixture>& fixtures() {
  static const std::vector<Fixture> all = [] {
    std::vector<Fixture> out;
    std::ifstream in(std::string(KYV_DECODER_FIXTURES) + "/rows.jsonl");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      const auto j = nlohmann::json::parse(line);
      Fixture f;
      f.image = std::string(KYV_DECODER_FIXTURES) + "/" + j.at("image").get<std::string>();
      f.canvas = imageio::load_gray_from_rgb(imageio::load_rgb(f.image));
      // The file holds articulation and slur apart, while a decoder row has them joined in one
      // text, so they go through articulation_text before the comparison.
      for (const auto& r : j.at("rows"))
        f.rows.push_back({r.at("rhythm"), r.at("pitch"), r.at("lift"),
                          articulation_text(r.at("articulation"), r.at("slur")), r.at("position")});
      out.push_back(std::move(f));
    }
    return out;
  }();
  return all;
}

// The order matters: the upstream results are collected first, and the other two graphs are
// compared with them.
const char* const kGraphs[] = {"upstream", "pruned", "cross"};

// Each graph reads every fixture to its rows; the runner-ups' margins, made
// from the rhythm logits, agree too (the cross graph attends to exactly the
// context's rows, never to the buffers' padding).
TEST(DecoderModels, EveryGraphReadsTheFixtureStavesToTheirRows) {
  ASSERT_GE(fixtures().size(), 3u);
  std::vector<StaffDecoder::Kept> upstream;
  for (const char* graph : kGraphs) {
    for (std::size_t k = 0; k < fixtures().size(); ++k) {
      const auto& f = fixtures()[k];
      SCOPED_TRACE(std::string(graph) + " " + f.image);
      auto kept = decoder_for(graph).decode_kept(f.canvas);
      EXPECT_EQ(kept.reading.rows, f.rows);
      // A step gives one row, so a staff with 20 rows must report 20 steps.
      EXPECT_EQ(kept.reading.steps, static_cast<std::int64_t>(f.rows.size()));
      ASSERT_EQ(kept.reading.runner_ups.size(), kept.reading.rows.size());
      // The upstream pass stores its results in fixture order, which lets the later graphs look up
      // their counterpart with the same k.
      if (std::string(graph) == "upstream") {
        upstream.push_back(std::move(kept));
        continue;
      }
      const auto& base = upstream.at(k).reading.runner_ups;
      for (std::size_t r = 0; r < base.size() && r < kept.reading.runner_ups.size(); ++r) {
        EXPECT_EQ(kept.reading.runner_ups[r].token, base[r].token) << "row " << r;
        // The derived graphs may differ slightly in their floats, so margins may be up to 2 apart;
        // the runner-up token itself has to be the same.
        EXPECT_NEAR(kept.reading.runner_ups[r].margin, base[r].margin, 2) << "row " << r;
      }
    }
  }
  // decode must give the same rows as decode_kept, without the rest of the reading.
  EXPECT_EQ(decoder_for("cross").decode(fixtures()[0].canvas), fixtures()[0].rows);
}

// Barlines forced over steps the staff never reaches: the cross path runs
// past step 130, where its buffers grow, and still reads as the plain path.
TEST(DecoderModels, CrossPathAgreesPastTheBuffersGrowth) {
  const auto& f = fixtures().front();
  // Both paths get this one encoding, so a difference in the result can only come from the
  // decoders.
  const auto encoded = decoder_for("upstream").encode(f.canvas);
  StaffDecoder::Ask ask;
  ask.runner_up = true;
  // Forcing begins at the step after the last expected row, where the staff would otherwise end.
  // With 30 rows, steps 30 to 139 are forced, 110 in all; the budget of 145 leaves five more steps
  // free.
  for (std::int64_t step = static_cast<std::int64_t>(f.rows.size()); step < 140; ++step)
    ask.forced.push_back({step, "barline"});
  const auto plain = decode_tokens(decoder_for("upstream").decoder(), encoded, 145, ask);
  const auto cross = decode_tokens(decoder_for("cross").decoder(), encoded, 145, ask);
  // Without this check the test could pass on a run that ended early and never reached the growth
  // at step 130.
  ASSERT_GE(plain.rows.size(), 140u);
  EXPECT_EQ(cross.rows, plain.rows);
  EXPECT_EQ(cross.steps, plain.steps);
  ASSERT_EQ(cross.runner_ups.size(), plain.runner_ups.size());
  for (std::size_t r = 0; r < plain.runner_ups.size(); ++r) {
    EXPECT_EQ(cross.runner_ups[r].token, plain.runner_ups[r].token) << "row " << r;
    EXPECT_NEAR(cross.runner_ups[r].margin, plain.runner_ups[r].margin, 2) << "row " << r;
  }
}

// Staves stepped together give exactly what each gives alone: the same rows,
// steps and runner-up margins, in batches that end staves at different steps
// (two and two, all four at once) and over a batch that holds one staff twice.
TEST(DecoderModels, StavesSteppedTogetherReadExactlyAsAlone) {
  ASSERT_GE(fixtures().size(), 3u);
  for (const char* graph : {"pruned", "cross"}) {
    const auto& d = decoder_for(graph);
    // The cast to a reference throws if the session is not a token loop, so a wrong type fails the
    // test here.
    ASSERT_TRUE(dynamic_cast<const TokenLoop&>(*d.decoder().session).batched()) << graph;
    std::vector<const Array2<std::uint8_t>*> crops;
    std::vector<StaffDecoder::Kept> alone;
    for (const auto& f : fixtures()) {
      crops.push_back(&f.canvas);
      alone.push_back(d.decode_kept(f.canvas));
    }
    // Adds the first staff again, with a copy of its lone result. Three fixtures thus make four
    // crops: two batches at a limit of 2, and one batch at a limit of 8.
    crops.push_back(&fixtures()[0].canvas);
    alone.push_back(alone[0]);
    for (std::size_t most : {2u, 8u}) {
      SCOPED_TRACE(std::string(graph) + ", batches of " + std::to_string(most));
      const auto together = d.decode_kept_together(crops, most);
      ASSERT_EQ(together.size(), crops.size());
      for (std::size_t k = 0; k < crops.size(); ++k) {
        EXPECT_EQ(together[k].reading.rows, alone[k].reading.rows) << "staff " << k;
        EXPECT_EQ(together[k].reading.steps, alone[k].reading.steps) << "staff " << k;
        // Compared for equality, without the tolerance allowed between different graphs: here the
        // same graph runs both times, and batching must not change a margin.
        EXPECT_EQ(together[k].reading.runner_ups, alone[k].reading.runner_ups) << "staff " << k;
      }
      // The variant that returns rows alone must keep the order of the crops as well.
      const auto rows = d.decode_together(crops, most);
      ASSERT_EQ(rows.size(), crops.size());
      for (std::size_t k = 0; k < crops.size(); ++k) EXPECT_EQ(rows[k], alone[k].reading.rows) << "staff " << k;
    }
  }
  // The trained graph takes one staff a run: its staves step one by one.
  EXPECT_FALSE(dynamic_cast<const TokenLoop&>(*decoder_for("upstream").decoder().session).batched());
  // A graph that cannot batch still accepts a list of staves, and result 1 must belong to the
  // second crop, which is fixture 2.
  EXPECT_EQ(decoder_for("upstream").decode_together({&fixtures()[1].canvas, &fixtures()[2].canvas}, 8).at(1),
            fixtures()[2].rows);
}

// Runs of their own budgets and forced tokens in one batch: a staff that
// spends its budget, one with none, one forced to a bar line, one whole.
TEST(DecoderModels, ABatchKeepsEachRunsBudgetAndForcedTokens) {
  const auto& d = decoder_for("cross");
  auto& loop = dynamic_cast<TokenLoop&>(*d.decoder().session);
  std::vector<StaffDecoder::Encoded> e;
  // The index wraps round the fixtures: with three of them, runs 0 and 3 read the same staff and
  // differ in their budget alone, 5 steps against 608.
  for (std::size_t k = 0; k < 4; ++k) e.push_back(d.encode(fixtures()[k % fixtures().size()].canvas));
  // Builds the inputs of one run. The forced tensor has room for a single pair of step and token
  // id, and is left out altogether when nothing is forced.
  auto run_of = [](const StaffDecoder::Encoded& enc, std::int64_t budget, std::vector<std::int64_t> forced) {
    std::vector<ml::Tensor> in;
    in.push_back(ml::f32_tensor("context", {1, enc.seq, enc.hidden}, enc.values));
    in.push_back(ml::i64_tensor("max_steps", {1}, {budget}));
    if (!forced.empty()) in.push_back(ml::i64_tensor("forced", {1, 2}, forced));
    return in;
  };
  // A token's id is its position in the rhythm vocabulary.
  const std::int64_t barline = static_cast<std::int64_t>(
      std::find(d.decoder().rhythm.begin(), d.decoder().rhythm.end(), "barline") - d.decoder().rhythm.begin());
  // Run 0 stops on its budget, run 1 may take no step at all, run 2 has step 1 forced to a bar
  // line, and run 3 goes on to its own end. Sharing a batch must not let one run's limit or forced
  // token reach another.
  const std::vector<std::vector<ml::Tensor>> runs = {run_of(e[0], 5, {}), run_of(e[1], 0, {}),
                                                     run_of(e[2], 608, {1, barline}), run_of(e[3], 608, {})};
  // The checks below use these positions: 0 for the rows, 1 for the steps, 2 for the runner-ups.
  const std::vector<std::string> wanted = {"rows", "steps", "runner_up"};
  const auto together = loop.run_batch(runs, wanted, 4);
  ASSERT_EQ(together.size(), runs.size());
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const auto alone = loop.run(runs[k], wanted);
    for (std::size_t o = 0; o < wanted.size(); ++o) {
      EXPECT_EQ(together[k][o].shape, alone[o].shape) << "run " << k << " " << wanted[o];
      EXPECT_EQ(ml::values_of<std::int64_t>(together[k][o]), ml::values_of<std::int64_t>(alone[o]))
          << "run " << k << " " << wanted[o];
    }
  }
  EXPECT_EQ(ml::values_of<std::int64_t>(together[0][1]), (std::vector<std::int64_t>{5}));
  EXPECT_EQ(ml::values_of<std::int64_t>(together[1][1]), (std::vector<std::int64_t>{0}));
  // The token forced at step 1 has to come back at flat index 6, which is where the second row
  // begins when a row holds six values.
  EXPECT_EQ(ml::values_of<std::int64_t>(together[2][0]).at(6), barline);
}

// Below the rows: one graph run over two staves gives, row for row, the same
// bytes of every head and cache as a run over each staff alone, over the
// first three steps of the pruned graph.
TEST(DecoderModels, ABatchOfTwoStavesGivesEachStaffsOwnFloats) {
  const auto& d = decoder_for("pruned");
  const StaffDecoder::Encoded e[2] = {d.encode(fixtures()[0].canvas), d.encode(fixtures()[1].canvas)};
  // The two contexts are stacked into one tensor, which needs the same number of rows from both.
  ASSERT_EQ(e[0].seq, e[1].seq);
  auto graph = ml::make_ort_session(pruned_graph());
  std::vector<std::string> outputs;
  for (const auto& head : decoder_head_vocabularies()) outputs.emplace_back(head.head);
  const std::size_t caches = dynamic_cast<const TokenLoop&>(*d.decoder().session).cache_count();
  ASSERT_GT(caches, 0u);
  for (std::size_t k = 0; k < caches; ++k) outputs.push_back("cache_out" + std::to_string(k));
  // Runs staves `from` to `to` - 1 together, from the caches each had.
  auto step = [&](std::size_t from, std::size_t to, std::int64_t i, const std::vector<ml::Tensor>& carried) {
    // The number of staves in this run, used as the first dimension of the inputs except
    // cache_len: step(0, 2, ...) runs both, step(1, 2, ...) the second alone.
    const auto n = static_cast<std::int64_t>(to - from);
    std::vector<ml::Tensor> in;
    // The first letter picks out rhythms, the one name here that begins with r; it gets 1 at step
    // 0, and all other values are 3.
    for (const char* fed : {"rhythms", "pitchs", "lifts", "articulations", "slurs"})
      in.push_back(ml::i64_tensor(fed, {n, 1}, std::vector<std::int64_t>(to - from, i == 0 && fed[0] == 'r' ? 1 : 3)));
    // Appends the staves' contexts one after another: the whole of each at step 0, and just the
    // first row, hidden floats long, at later steps.
    std::vector<float> context;
    for (std::size_t b = from; b < to; ++b)
      context.insert(context.end(), e[b].values.begin(), e[b].values.begin() + (i == 0 ? e[b].seq : 1) * e[b].hidden);
    in.push_back(ml::f32_tensor("context", {n, i == 0 ? e[0].seq : 1, e[0].hidden}, context));
    in.push_back(ml::i64_tensor("cache_len", {1}, {i}));
    for (std::size_t k = 0; k < caches; ++k) {
      const auto& c = carried[k];
      // Bytes per staff. The staves lie one after another along the first dimension, so staff b
      // owns the bytes from b * per to (b + 1) * per. Before step 0 the caches have no rows, per
      // is 0 and the slices are empty.
      const std::size_t per = c.content().size() / static_cast<std::size_t>(c.shape[0]);
      auto shape = c.shape;
      shape[0] = n;
      ml::Tensor t{"cache_in" + std::to_string(k), shape, ml::DType::f32, {}, {}, nullptr, 0};
      t.bytes.assign(c.content().begin() + static_cast<std::ptrdiff_t>(from * per),
                     c.content().begin() + static_cast<std::ptrdiff_t>(to * per));
      in.push_back(std::move(t));
    }
    return graph->run(in, outputs);
  };
  std::vector<ml::Tensor> carried;
  // Two staves with no rows yet. The name does not matter, as the step lambda builds newly named
  // tensors from the shape and content.
  for (std::size_t k = 0; k < caches; ++k) carried.push_back(ml::f32_tensor("c", {2, 8, 0, 64}, {}));
  for (std::int64_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    auto both = step(0, 2, i, carried);
    for (std::size_t b = 0; b < 2; ++b) {
      // The lone run starts from this staff's slice of the batch's caches, so both runs of a step
      // have identical inputs and a difference at step 2 cannot stem from an earlier one.
      const auto alone = step(b, b + 1, i, carried);
      for (std::size_t o = 0; o < outputs.size(); ++o) {
        const auto whole = both[o].content();
        const auto own = alone[o].content();
        // The batch output must be exactly two staves long, or the comparison at offset b *
        // own.size() would look at the wrong bytes.
        ASSERT_EQ(whole.size(), 2 * own.size()) << outputs[o];
        EXPECT_TRUE(std::equal(own.begin(), own.end(), whole.begin() + static_cast<std::ptrdiff_t>(b * own.size())))
            << outputs[o] << " of staff " << b;
      }
    }
    // Skips the six heads, so that carried[k] is cache k again. This has to follow the
    // comparisons, since the lone runs still read the old caches.
    carried.assign(both.begin() + 6, both.end());
  }
}

TEST(DecoderModels, ARepeatedDecodeIsAnsweredFromTheInferenceCache) {
  // The process id keeps test processes running side by side apart. The directory is emptied
  // first, because an entry left under the same id would turn the expected miss into a hit.
  const auto dir = fs::path(::testing::TempDir()) / ("decoder-cache-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  ml::infer_cache::Options cache;
  cache.mode = ml::infer_cache::Mode::on;
  cache.dir = dir.string();
  config::Step10Options options;
  // Built here and not taken from decoder_for, whose shared decoders are opened without these
  // cache options.
  StaffDecoder cached(open_encoder(kModels, 1, false, std::nullopt), open_decoder(kModels, options, cache));
  const auto& f = fixtures().front();
  // The counters are compared as differences, so counts already made under this label do not
  // matter. The label also shows that the default options choose the pruned graph.
  const auto before = ml::infer_cache::label_stats()["decoder-pruned+loop"];
  EXPECT_EQ(cached.decode(f.canvas), f.rows);
  EXPECT_EQ(cached.decode(f.canvas), f.rows);
  const auto after = ml::infer_cache::label_stats()["decoder-pruned+loop"];
  // The first decode misses and stores its result, and the second is answered from it; both must
  // give the same rows.
  EXPECT_EQ(after.misses - before.misses, 1u);
  EXPECT_EQ(after.hits - before.hits, 1u);
  // Staves decoded together: the one held is answered from the cache, the
  // others step together and are held from then on.
  const std::vector<const Array2<std::uint8_t>*> crops = {&fixtures()[1].canvas, &f.canvas, &fixtures()[2].canvas};
  for (int round = 0; round < 2; ++round) {
    const auto rows = cached.decode_together(crops, 8);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], fixtures()[1].rows);
    EXPECT_EQ(rows[1], f.rows);
    EXPECT_EQ(rows[2], fixtures()[2].rows);
  }
  const auto together = ml::infer_cache::label_stats()["decoder-pruned+loop"];
  // In round 0 fixtures 1 and 2 miss while the staff decoded above hits; in round 1 all three hit.
  // That makes 2 misses and 1 + 3 = 4 hits.
  EXPECT_EQ(together.misses - after.misses, 2u);
  EXPECT_EQ(together.hits - after.hits, 4u);
  fs::remove_all(dir);
}

// The canvas has 128 rows where the encoder takes 256. The decoder is the one shared through
// decoder_for, so a failed call must leave nothing behind that would spoil a later decode.
TEST(DecoderModels, ACanvasOfAnotherSizeFailsAndLeavesTheDecoderUsable) {
  const auto& d = decoder_for("cross");
  EXPECT_ANY_THROW(d.decode(Array2<std::uint8_t>(128, 1280, 255)));
  EXPECT_EQ(d.decode(fixtures()[1].canvas), fixtures()[1].rows);
}

}  // namespace
}  // namespace kyv::step10
