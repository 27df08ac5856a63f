// The committed staff decoder: the names, element types and shapes of the
// cached one-token protocol, the head sizes of the decoder vocabularies, the
// caches over the first steps, and a greedy read of fixture staves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "decoder_eval/greedy.hpp"
#include "imageio/imageio.hpp"
#include "ml/ort_session.hpp"
#include "ml/sessions.hpp"
#include "step10/vocabulary.hpp"

namespace kyv::decoder_eval {
namespace {

namespace fs = std::filesystem;

std::string model_file(const std::string& prefix) {
  for (const auto& e : fs::directory_iterator(KYV_DECODER_DIR)) {
    const auto name = e.path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(".onnx")) return e.path();
  }
  ADD_FAILURE() << "no " << prefix << "*.onnx in " << KYV_DECODER_DIR;
  return {};
}

struct Port {
  ONNXTensorElementDataType type;
  std::vector<std::int64_t> shape;
};

std::map<std::string, Port> ports(Ort::Session& s, bool inputs) {
  std::map<std::string, Port> out;
  Ort::AllocatorWithDefaultOptions alloc;
  const std::size_t n = inputs ? s.GetInputCount() : s.GetOutputCount();
  for (std::size_t i = 0; i < n; ++i) {
    auto name = inputs ? s.GetInputNameAllocated(i, alloc) : s.GetOutputNameAllocated(i, alloc);
    auto info = inputs ? s.GetInputTypeInfo(i) : s.GetOutputTypeInfo(i);
    auto t = info.GetTensorTypeAndShapeInfo();
    out[name.get()] = {t.GetElementType(), t.GetShape()};
  }
  return out;
}

constexpr auto kFloat = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
constexpr auto kInt64 = ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;

TEST(DecoderModels, EncoderTakesTheGreyCanvasAndGivesAContext) {
  auto enc = ml::open_ort_session(model_file("encoder_"));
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

TEST(DecoderModels, DecoderSpeaksTheCachedOneTokenProtocolWithTheVocabularySizes) {
  auto dec = ml::open_ort_session(model_file("decoder_"));
  auto in = ports(dec, true);
  auto out = ports(dec, false);
  for (const char* name : {"rhythms", "pitchs", "lifts", "articulations", "slurs"}) {
    ASSERT_TRUE(in.count(name)) << name;
    EXPECT_EQ(in[name].type, kInt64) << name;
    EXPECT_EQ(in[name].shape, (std::vector<std::int64_t>{1, 1})) << name;
  }
  ASSERT_TRUE(in.count("cache_len"));
  EXPECT_EQ(in["cache_len"].type, kInt64);
  EXPECT_EQ(in["cache_len"].shape, (std::vector<std::int64_t>{1}));
  ASSERT_TRUE(in.count("context"));
  EXPECT_EQ(in["context"].type, kFloat);
  EXPECT_EQ(in["context"].shape.size(), 3u);

  std::size_t caches = 0;
  while (in.count("cache_in" + std::to_string(caches))) ++caches;
  ASSERT_GT(caches, 0u);
  EXPECT_EQ(in.size(), 7 + caches) << "inputs beyond the protocol's";
  for (std::size_t i = 0; i < caches; ++i) {
    for (const auto& [ports_of, prefix] : {std::pair{&in, "cache_in"}, std::pair{&out, "cache_out"}}) {
      const auto name = prefix + std::to_string(i);
      ASSERT_TRUE(ports_of->count(name)) << name;
      const auto& p = ports_of->at(name);
      EXPECT_EQ(p.type, kFloat) << name;
      ASSERT_EQ(p.shape.size(), 4u) << name;
      EXPECT_EQ(p.shape[0], 1) << name;
      EXPECT_EQ(p.shape[1], 8) << name;
      EXPECT_EQ(p.shape[3], 64) << name;
    }
  }
  for (const auto& head : step10::decoder_head_vocabularies()) {
    const std::string name(head.head);
    ASSERT_TRUE(out.count(name)) << name;
    EXPECT_EQ(out[name].type, kFloat) << name;
    ASSERT_EQ(out[name].shape.size(), 3u) << name;
    EXPECT_EQ(out[name].shape[2], static_cast<std::int64_t>(head.tokens.size())) << name;
  }
  EXPECT_EQ(out.size(), 6 + caches) << "outputs beyond the protocol's";
}

// Step 0 starts from empty caches and the whole context; step 1 gets the
// context's first row only. Every cache must stay [1, 8, rows, 64]; the
// self-attention caches grow by one row a step, the others keep their rows.
TEST(DecoderModels, CachesStartEmptyAndGrowOrHoldOverTheFirstSteps) {
  auto reader = open_reader(KYV_DECODER_DIR);
  Array2<std::uint8_t> white(kCanvasRows, kCanvasCols, 255);
  auto ctx = reader.encoder->run({infer::f32_tensor(reader.encoder_input, {1, 1, 256, 1280}, normalise_canvas(white))},
                                 {reader.encoder_output})[0];
  ASSERT_EQ(ctx.shape.size(), 3u);
  const auto values = infer::values_of<float>(ctx);
  const auto hidden = ctx.shape[2];
  std::vector<infer::Tensor> caches;
  std::vector<std::string> names;
  for (const auto& head : step10::decoder_head_vocabularies()) names.emplace_back(head.head);
  const std::size_t heads = names.size();
  for (std::size_t i = 0; i < reader.caches; ++i) {
    caches.push_back(infer::f32_tensor("cache_in" + std::to_string(i), {1, 8, 0, 64}, {}));
    names.push_back("cache_out" + std::to_string(i));
  }
  std::vector<std::int64_t> rows_before(reader.caches, 0);
  for (std::int64_t step = 0; step < 3; ++step) {
    std::vector<infer::Tensor> in;
    for (const char* fed : {"rhythms", "pitchs", "lifts", "articulations", "slurs"})
      in.push_back(infer::i64_tensor(fed, {1, 1}, {step == 0 ? (std::string(fed) == "rhythms" ? 1 : 0) : 3}));
    in.push_back(step == 0 ? infer::f32_tensor("context", ctx.shape, values)
                           : infer::f32_tensor("context", {1, 1, hidden},
                                               std::vector<float>(values.begin(), values.begin() + hidden)));
    in.push_back(infer::i64_tensor("cache_len", {1}, {step}));
    for (auto& c : caches) in.push_back(std::move(c));
    auto out = reader.decoder->run(in, names);
    for (std::size_t h = 0; h < heads; ++h) {
      ASSERT_EQ(out[h].shape.size(), 3u) << names[h];
      EXPECT_EQ(out[h].shape[0], 1);
    }
    caches.clear();
    for (std::size_t i = 0; i < reader.caches; ++i) {
      auto t = std::move(out[heads + i]);
      ASSERT_EQ(t.shape.size(), 4u);
      EXPECT_EQ(t.shape[0], 1);
      EXPECT_EQ(t.shape[1], 8);
      EXPECT_EQ(t.shape[3], 64);
      if (step == 0) {
        EXPECT_GT(t.shape[2], 0) << "cache " << i << " is still empty after step 0";
      } else {
        const bool grew = t.shape[2] == rows_before[i] + 1;
        const bool held = t.shape[2] == rows_before[i];
        EXPECT_TRUE(grew || held) << "cache " << i << " went from " << rows_before[i] << " to " << t.shape[2] << " rows";
      }
      rows_before[i] = t.shape[2];
      t.name = "cache_in" + std::to_string(i);
      caches.push_back(std::move(t));
    }
  }
}

TEST(DecoderModels, GreedyReadOfTheFixtureStavesGivesTheirRows) {
  std::ifstream in(std::string(KYV_DECODER_FIXTURES) + "/rows.jsonl");
  ASSERT_TRUE(in) << "no fixtures";
  auto reader = open_reader(KYV_DECODER_DIR);
  std::string line;
  int staves = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const auto j = nlohmann::json::parse(line);
    std::vector<TokenRow> want;
    for (const auto& r : j.at("rows"))
      want.push_back({r.at("rhythm"), r.at("pitch"), r.at("lift"),
                      join_articulation(r.at("articulation"), r.at("slur")), r.at("position")});
    const auto path = std::string(KYV_DECODER_FIXTURES) + "/" + j.at("image").get<std::string>();
    const auto canvas = imageio::load_gray_from_rgb(imageio::load_rgb(path));
    const auto got = read_staff(reader, canvas);
    EXPECT_EQ(row_edit_distance(got, want), 0u) << path;
    ++staves;
  }
  EXPECT_GE(staves, 3);
}

TEST(DecoderModels, ACanvasOfAnotherSizeIsRefused) {
  auto reader = open_reader(KYV_DECODER_DIR);
  EXPECT_THROW(read_staff(reader, Array2<std::uint8_t>(128, 1280, 255)), std::runtime_error);
}

}  // namespace
}  // namespace kyv::decoder_eval
