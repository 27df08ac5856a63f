// Session sets and the engine's two caches: what a set loads for its row,
// the charsets, one build per key, and a failed build that changes nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../../scratch.hpp"
#include "ml/sessions.hpp"
#include "pipeline/page_text/words/lexicon.hpp"
#include "pipeline/page_text/reading/sessions.hpp"
#include "text_models.hpp"

namespace kyv::pipeline::page_text {
namespace {

using kyv::pipeline::testing::message_of;
using kyv::pipeline::testing::Scratch;
using ::testing::ElementsAre;

std::atomic<int> g_live_sessions{0};

class FakeSession : public ml::Session {
 public:
  FakeSession() { ++g_live_sessions; }
  ~FakeSession() override { --g_live_sessions; }
  const std::vector<std::string>& input_names() const override { return names_; }
  const std::vector<std::string>& output_names() const override { return names_; }
  std::vector<std::int64_t> output_shape(const std::string&) const override { return {}; }
  std::vector<ml::Tensor> run(const std::vector<ml::Tensor>&, const std::vector<std::string>&) override { return {}; }

 private:
  std::vector<std::string> names_{"x"};
};

struct Load {
  std::string file;  // relative to the models directory
  int threads;
  bool read_charset;
};

// A loader of fake sessions that records its calls and can fail on one.
struct FakeLoader {
  explicit FakeLoader(std::string dir) : models_dir(std::move(dir)) {}
  std::string models_dir;
  std::mutex mutex;
  std::vector<Load> loads;
  int fail_at = -1;  // the call, counted from 0, that throws
  std::chrono::milliseconds delay{0};

  PageTextEngine::Loader loader() {
    return [this](const std::string& path, int threads, bool read_charset) {
      std::this_thread::sleep_for(delay);
      std::lock_guard lock(mutex);
      const int call = static_cast<int>(loads.size());
      loads.push_back({std::filesystem::relative(path, models_dir).string(), threads, read_charset});
      if (call == fail_at) throw std::runtime_error("cannot open " + path);
      return PageTextEngine::Model{std::make_unique<FakeSession>(), read_charset ? "x\ny" : ""};
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return loads.size();
  }
};

// Key parts joined by the record separator.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) {
    if (!out.empty()) out += '\x1e';
    out += p;
  }
  return out;
}

// A models directory holding the one sidecar file the default Latin row reads.
struct ModelsDir {
  Scratch scratch;
  std::string dir = scratch.dir.string();
  ModelsDir() {
    std::filesystem::create_directories(scratch.dir / "v6/tiny");
    std::ofstream(scratch.dir / "v6/tiny/rec.txt") << "a\nb\n";
  }
};

TEST(RecCharset, LinesEndAtCrLfOrTheirPairAndEmptyLinesCount) {
  struct Case {
    std::string text;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"", {}},
      {"\n", {""}},
      {"\xc3\xa9\n\xe2\x99\xaf", {"\xc3\xa9", "\xe2\x99\xaf"}},
  };
  for (const Case& c : cases) EXPECT_EQ(charset_entries(c.text), c.entries) << "'" << c.text << "'";

  EXPECT_THAT(load_rec_charset("a\nb\n", "rec.onnx", RecCharset::OnnxEmbedded), ElementsAre("blank", "a", "b", " "));

  ModelsDir m;
  const std::string model = m.dir + "/v6/tiny/rec.onnx";
  EXPECT_THAT(load_rec_charset("", model, RecCharset::OnnxEmbedded), ElementsAre("blank", "a", "b", " "));
  // A sidecar row reads the file even when the model carries a charset.
  EXPECT_THAT(load_rec_charset("q\n", model, RecCharset::OnnxSidecar), ElementsAre("blank", "a", "b", " "));
  // A charset that reads nothing is a bad model, said so when it is loaded.
  const struct {
    std::string text;
    const char* problem;
  } bad[] = {
      {"", "it holds no character, and a recogniser without characters reads nothing"},
      {"\n\n", "it holds no character, and a recogniser without characters reads nothing"},
      {std::string("a\n\0b\n", 5), "it holds a NUL byte (byte 2), so it is no text"},
      {"a\n\xff\xfe\n", "it is not UTF-8 text (byte 2)"},
  };
  for (const auto& c : bad) {
    std::ofstream(m.scratch.dir / "v6/tiny/rec.txt", std::ios::binary | std::ios::trunc) << c.text;
    EXPECT_EQ(message_of([&] { (void)load_rec_charset("", model, RecCharset::OnnxSidecar); }),
              "page-text rec charset of " + model + " cannot be used: " + c.problem + ".");
    EXPECT_EQ(message_of([&] { (void)load_rec_charset(c.text, model, RecCharset::OnnxEmbedded); }),
              "page-text rec charset of " + model + " cannot be used: " + c.problem + ".");
  }

  const std::string lost = m.dir + "/lost.onnx";
  EXPECT_THAT(
      message_of([&] { (void)load_rec_charset("", lost, RecCharset::OnnxSidecar); }),
      ::testing::StartsWith("page-text rec charset sidecar missing at " + m.dir +
                            "/lost.txt. This candidate's ONNX embeds no charset, so the sidecar is required: "));
  EXPECT_THAT(message_of([&] { (void)load_rec_charset("", lost, RecCharset::OnnxEmbedded); }),
              ::testing::StartsWith("page-text rec ONNX missing metadata key `character` and no sibling charset at " +
                                    m.dir + "/lost.txt. "));
}

TEST(PageTextSessionSet, LoadsWhatItsRowNames) {
  ModelsDir m;
  FakeLoader fake(m.dir);
  const PageTextEngine engine(fake.loader());
  config::PageTextOptions o;
  o.intra = 3;

  const PageTextSessions latin(engine, o, m.dir, "en", true);
  EXPECT_EQ(latin.candidate.name, "v6-tiny");
  ASSERT_EQ(fake.loads.size(), 2u);
  EXPECT_EQ(fake.loads[0].file, "v6/tiny/det.onnx");
  EXPECT_EQ(fake.loads[1].file, "v6/tiny/rec.onnx");
  EXPECT_EQ(fake.loads[1].threads, 3);
  EXPECT_FALSE(fake.loads[1].read_charset);  // a sidecar row never asks for the metadata
  EXPECT_THAT(latin.rec_charset, ElementsAre("blank", "a", "b", " "));
  EXPECT_TRUE(latin.det && latin.rec && !latin.fallback_rec && !latin.kind_rec);

  // The Russian default reads its kind-route recogniser while routing is on.
  fake.loads.clear();
  const PageTextSessions russian(engine, o, m.dir, "ru", false);
  ASSERT_EQ(fake.loads.size(), 2u);
  EXPECT_EQ(fake.loads[0].file, "cyrillic_PP-OCRv5_ft2_rec_infer.onnx");
  EXPECT_TRUE(fake.loads[0].read_charset);
  EXPECT_EQ(fake.loads[1].file, "cyrillic_PP-OCRv5_rec_infer.onnx");
  EXPECT_THAT(russian.kind_charset, ElementsAre("blank", "x", "y", " "));
  EXPECT_FALSE(russian.det);
  for (const char* off : {"0", "false"}) {
    o.kind_route = off;
    EXPECT_FALSE(PageTextSessions(engine, o, m.dir, "ru", false).kind_rec) << off;
  }
  o.kind_route = "band";
  EXPECT_TRUE(PageTextSessions(engine, o, m.dir, "ru", false).kind_rec);

  // A fallback row: its second recogniser and threshold.
  o.rec = "v6t+v4";
  const PageTextSessions twin(engine, o, m.dir, "en", false);
  EXPECT_TRUE(twin.fallback_rec);
  EXPECT_DOUBLE_EQ(twin.fallback_below, 0.92);
  EXPECT_THAT(twin.fallback_charset, ElementsAre("blank", "x", "y", " "));

  // The tesseract row loads the detector it was asked for, then fails.
  fake.loads.clear();
  o.rec = "tesseract";
  EXPECT_EQ(message_of([&] { PageTextSessions(engine, o, m.dir, "en", true); }), tesseract_not_compiled_in());
  ASSERT_EQ(fake.loads.size(), 1u);
  EXPECT_EQ(fake.loads[0].file, "ch_PP-OCRv4_det_infer.onnx");
}

TEST(PageTextEngineCache, OneBuildPerKeyAndARebuildOnANewOne) {
  ModelsDir m;
  FakeLoader fake(m.dir);
  PageTextEngine engine(fake.loader());
  config::PageTextOptions o;

  const auto first = engine.sessions(o, m.dir, "en");
  EXPECT_EQ(engine.sessions(o, m.dir, "en"), first);
  EXPECT_EQ(fake.count(), 2u);

  o.kind_route = "band";  // "kr1" like "kind": the same set
  EXPECT_EQ(engine.sessions(o, m.dir, "en"), first);
  o.kind_route = "0";
  const auto routed_off = engine.sessions(o, m.dir, "en");
  EXPECT_NE(routed_off, first);
  o.kind_route = "kind";
  o.intra = 2;
  EXPECT_NE(engine.sessions(o, m.dir, "en"), routed_off);
  EXPECT_EQ(fake.count(), 6u);

  // Russian and English pages take turns in the one main slot.
  o.intra = 1;
  const auto ru = engine.sessions(o, m.dir, "ru");
  EXPECT_EQ(ru->candidate.name, "v5cyr-ft2+v5cyr");
  EXPECT_EQ(engine.sessions(o, m.dir, "en")->candidate.name, "v6-tiny");
  const std::size_t before = fake.count();
  EXPECT_NE(engine.sessions(o, m.dir, "ru"), ru);
  EXPECT_EQ(fake.count(), before + 3);  // detector, recogniser and kind-route recogniser

  // The probe slot is its own: no detector, and the main set stays.
  const auto main_set = engine.sessions(o, m.dir, "en");
  const auto probe = engine.probe_sessions(o, m.dir, "ru", probe_candidate());
  EXPECT_FALSE(probe->det);
  EXPECT_EQ(probe->candidate.name, "v6t+v5cyr");
  EXPECT_EQ(engine.probe_sessions(o, m.dir, "ru", probe_candidate()), probe);
  EXPECT_EQ(engine.sessions(o, m.dir, "en"), main_set);

  // Keys: the separator, the page's own row in the probe key.
  config::PageTextOptions tiny = o, twin = o;
  tiny.rec = "v6-tiny";
  twin.rec = "v6t+v4";
  EXPECT_NE(probe_session_key(tiny, m.dir, "ru", probe_candidate()),
            probe_session_key(twin, m.dir, "ru", probe_candidate()));
  EXPECT_EQ(main_session_key(o, "/m", "en"), joined({"/m", "en", "v6-tiny", "1", "kr1"}));
  EXPECT_EQ(probe_session_key(o, "/m", "ru", probe_candidate()),
            joined({"/m", "ru", "v5cyr-ft2+v5cyr", "1", "probe", "v6t+v5cyr"}));
  EXPECT_EQ(page_session_key_prefix(o, "/m"), joined({"/m", "en", "v6-tiny"}));
}

TEST(PageTextEngineCache, AFailedBuildKeepsTheSlotsSetAndReleasesWhatItBuilt) {
  ModelsDir m;
  FakeLoader fake(m.dir);
  {
    PageTextEngine engine(fake.loader());
    config::PageTextOptions o;
    const auto old_set = engine.sessions(o, m.dir, "en");
    const int live = g_live_sessions.load();

    fake.fail_at = static_cast<int>(fake.count()) + 1;  // the new set's second model
    o.intra = 2;
    EXPECT_THAT(message_of([&] { (void)engine.sessions(o, m.dir, "en"); }), ::testing::StartsWith("cannot open "));
    EXPECT_EQ(g_live_sessions.load(), live);  // the new set's detector went with the failure

    o.intra = 1;
    const std::size_t loads = fake.count();
    EXPECT_EQ(engine.sessions(o, m.dir, "en"), old_set);
    EXPECT_EQ(fake.count(), loads);

    // The failing key is tried again, and built once it can be.
    fake.fail_at = -1;
    o.intra = 2;
    const auto rebuilt = engine.sessions(o, m.dir, "en");
    EXPECT_NE(rebuilt, old_set);
    EXPECT_EQ(fake.count(), loads + 2);

    // An unknown row fails before anything loads.
    o.rec = "v9";
    EXPECT_THAT(message_of([&] { (void)engine.sessions(o, m.dir, "en"); }),
                ::testing::StartsWith("unknown KYV_PAGE_TEXT_REC='v9'"));
    EXPECT_EQ(fake.count(), loads + 2);
  }
  EXPECT_EQ(g_live_sessions.load(), 0);
}

TEST(PageTextEngineCache, PassesAskingAtOnceShareOneBuild) {
  ModelsDir m;
  FakeLoader fake(m.dir);
  fake.delay = std::chrono::milliseconds(20);
  PageTextEngine engine(fake.loader());
  const config::PageTextOptions o;
  std::vector<std::shared_ptr<const PageTextSessions>> got(4);
  std::vector<std::thread> passes;
  for (auto& g : got) passes.emplace_back([&] { g = engine.sessions(o, m.dir, "en"); });
  for (std::thread& t : passes) t.join();
  for (const auto& g : got) EXPECT_EQ(g, got.front());
  EXPECT_EQ(fake.count(), 2u);
}

// A check that passed is not run again for its key; one that failed or
// threw is, since files put in place later may mend it.
TEST(PageTextEngineCache, AFolderCheckThatPassedIsKeptAndAFailureAskedAgain) {
  PageTextEngine engine(PageTextEngine::Loader{});
  int runs = 0;
  bool answer = false;
  const auto check = [&] {
    ++runs;
    return answer;
  };
  EXPECT_FALSE(engine.passes("a", check));
  EXPECT_FALSE(engine.passes("a", check));
  EXPECT_EQ(runs, 2);
  answer = true;
  EXPECT_TRUE(engine.passes("a", check));
  answer = false;
  EXPECT_TRUE(engine.passes("a", check));
  EXPECT_EQ(runs, 3);
  EXPECT_FALSE(engine.passes("b", check));
  EXPECT_EQ(runs, 4);
  EXPECT_THROW(engine.passes("c", []() -> bool { throw std::runtime_error("unreadable"); }), std::runtime_error);
  EXPECT_TRUE(engine.passes("c", [] { return true; }));
}

TEST(PageTextEngineCache, OpensTheGeneratedTextModels) {
  Scratch dir;
  const std::filesystem::path models(KYV_TEST_MODELS_DIR);
  std::filesystem::create_directories(dir.dir / "v6/tiny");
  const auto place = [&](const char* from, const char* to) { std::filesystem::copy_file(models / from, dir.dir / to); };
  place("text_det.onnx", "v6/tiny/det.onnx");
  place("text_rec_sidecar.onnx", "v6/tiny/rec.onnx");
  place("text_rec_sidecar.txt", "v6/tiny/rec.txt");
  place("text_det.onnx", "ch_PP-OCRv4_det_infer.onnx");
  place("text_rec.onnx", "ch_PP-OCRv4_rec_infer.onnx");

  PageTextEngine engine(text_testing::onnx_model);
  config::PageTextOptions o;
  const std::string d = dir.dir.string();
  const auto tiny = engine.sessions(o, d, "en");
  EXPECT_THAT(tiny->rec_charset, ElementsAre("blank", "a", "b", "c", " "));
  EXPECT_EQ(engine.sessions(o, d, "en"), tiny);

  // The detector maps a page of any size; dark pixels are text.
  std::vector<float> page(2 * 3 * 4 * 6, 1.0f);
  for (int k = 0; k < 3; ++k) page[static_cast<std::size_t>(k * 24 + 6 + 2)] = -1.0f;  // row 1, column 2
  const std::vector<ml::Tensor> map =
      tiny->det->run({ml::f32_tensor(tiny->det->input_names()[0], {2, 3, 4, 6}, page)}, tiny->det->output_names());
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map[0].shape, (std::vector<std::int64_t>{2, 1, 4, 6}));
  const std::vector<float> p = ml::values_of<float>(map[0]);
  EXPECT_FLOAT_EQ(p[6 + 2], 1.0f);
  EXPECT_FLOAT_EQ(p[6 + 3], 0.0f);

  // The recogniser: [n, w / 8, classes], one row of probabilities per step.
  const std::vector<float> crop(3 * 48 * 16, -1.0f);
  const std::vector<ml::Tensor> probs =
      tiny->rec->run({ml::f32_tensor(tiny->rec->input_names()[0], {1, 3, 48, 16}, crop)}, tiny->rec->output_names());
  ASSERT_EQ(probs.size(), 1u);
  EXPECT_EQ(probs[0].shape, (std::vector<std::int64_t>{1, 2, 5}));

  // A row whose charset is the model's own metadata.
  o.rec = "v4";
  EXPECT_THAT(engine.sessions(o, d, "en")->rec_charset, ElementsAre("blank", "a", "b", "c", " "));
}

}  // namespace
}  // namespace kyv::pipeline::page_text
