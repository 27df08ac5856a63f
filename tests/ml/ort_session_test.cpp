// onnxruntime sessions on real model files from our generator: names, shapes,
// element types, views, the makers' cache wrapping and the Core ML request.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "config/run_options.hpp"
#include "ml/caching_session.hpp"
#include "ml/ort_session.hpp"
#include "ml/sessions.hpp"
#include "par/lanes.hpp"
#include "test_support.hpp"

namespace kyv::ml {
namespace {

using ml::DType;
using ml::Tensor;

std::string model(const char* name) { return test::models_dir() + "/" + name; }

// The row count comes from x alone, so m must hold as many elements. Six values give shape {2, 3},
// and empty vectors give {0, 3}, a valid tensor with no content.
std::vector<Tensor> multi_inputs(std::vector<float> x, std::vector<std::uint8_t> m) {
  const std::int64_t rows = static_cast<std::int64_t>(x.size() / 3);
  return {ml::f32_tensor("x", {rows, 3}, x), ml::u8_tensor("m", {rows, 3}, m)};
}

// Restores an environment variable when the test ends.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvGuard() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Not owned. The name must outlive the guard, as the string literals used here do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(OrtSession, ReadsNamesAndDeclaredShapes) {
  auto s = make_ort_session(model("multi.onnx"));
  EXPECT_EQ(s->input_names(), (std::vector<std::string>{"x", "m"}));
  EXPECT_EQ(s->output_names(), (std::vector<std::string>{"twice", "rounded", "flipped", "as_int32"}));
  EXPECT_EQ(s->output_shape("twice"), (std::vector<std::int64_t>{-1, 3}));
  // "x" is an input and "nothing" is no name at all. Both give an empty shape and no error.
  EXPECT_TRUE(s->output_shape("x").empty());
  EXPECT_TRUE(s->output_shape("nothing").empty());
}

TEST(OrtSession, RunsEveryEngineElementTypeAndReturnsViews) {
  auto s = make_ort_session(model("multi.onnx"), session_config(2, false));
  const auto in = multi_inputs({1.5f, -2.75f, 3.0f, 0.0f, 10.25f, -0.5f}, {1, 0, 1, 0, 0, 1});
  // Asked in another order than the model's.
  auto out = s->run(in, {"flipped", "twice", "rounded"});
  // Results come in the order of the names asked for, and "as_int32", which was not asked for, is
  // absent.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].name, "flipped");
  EXPECT_EQ(out[0].dtype, DType::u8);
  EXPECT_EQ(ml::values_of<std::uint8_t>(out[0]), (std::vector<std::uint8_t>{0, 1, 0, 1, 1, 0}));
  EXPECT_EQ(out[1].dtype, DType::f32);
  EXPECT_EQ(out[1].shape, (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(ml::values_of<float>(out[1]), (std::vector<float>{3.0f, -5.5f, 6.0f, 0.0f, 20.5f, -1.0f}));
  EXPECT_EQ(out[2].dtype, DType::i64);
  // The conversion to integers drops the fraction toward zero: -2.75 becomes -2 and not -3, and
  // -0.5 becomes 0.
  EXPECT_EQ(ml::values_of<std::int64_t>(out[2]), (std::vector<std::int64_t>{1, -2, 3, 0, 10, 0}));
  for (const auto& t : out) {
    // An owner with empty `bytes` marks a view: the values lie in the memory that the owner holds
    // and were not copied into the tensor.
    EXPECT_TRUE(t.owner);
    EXPECT_TRUE(t.bytes.empty());
  }

  // Outputs stay readable after the session is gone.
  Tensor kept = out[1];
  out.clear();
  s.reset();
  EXPECT_EQ(ml::values_of<float>(kept)[4], 20.5f);
}

TEST(OrtSession, AZeroDimensionGivesAnEmptyTensorWithItsShape) {
  auto s = make_ort_session(model("multi.onnx"));
  auto out = s->run(multi_inputs({}, {}), {"twice"});
  EXPECT_EQ(out.at(0).shape, (std::vector<std::int64_t>{0, 3}));
  // With no elements there is nothing to keep alive, so no owner is set. Code that reads tensors
  // must not take a missing owner for a missing result.
  EXPECT_FALSE(out[0].owner);
  EXPECT_TRUE(out[0].content().empty());
}

TEST(OrtSession, RefusesElementTypesTheEngineDoesNotMap) {
  auto s = make_ort_session(model("multi.onnx"));
  const auto in = multi_inputs({1, 2, 3}, {0, 0, 0});
  try {
    // Asking for one unsupported output fails the whole run, although "twice" alone would work.
    s->run(in, {"twice", "as_int32"});
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "unsupported ORT output element type");
  }
  auto bad = in;
  // The cast makes a value that the engine does not know. Shape and bytes stay right, so the type
  // is the only reason for the refusal.
  bad[1].dtype = static_cast<DType>(3);
  try {
    s->run(bad, {"twice"});
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "unknown ml::DType");
  }
}

TEST(OrtSession, OneSessionRunsOnSeveralThreadsAtOnce) {
  auto s = make_ort_session(model("multi.onnx"));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // Each value belongs to one thread and one run, so an answer that strayed from another run
        // would be noticed.
        const float v = static_cast<float>(t * 100 + i);
        auto out = s->run(multi_inputs({v, v, v}, {1, 1, 1}), {"twice"});
        if (ml::values_of<float>(out.at(0)) != std::vector<float>(3, 2 * v)) wrong.fetch_add(1);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The sessions share one arena: outputs kept while other sessions run on
// other threads must keep their values, and no block may be handed out twice.
TEST(OrtSession, KeptOutputsSurviveOtherSessionsRunningAtOnce) {
  auto one = make_ort_session(model("multi.onnx"));
  auto two = make_ort_session(model("multi.onnx"), session_config(2, false));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      std::vector<std::pair<float, Tensor>> kept;
      for (int i = 0; i < 40; ++i) {
        const float v = static_cast<float>(t * 1000 + i) + 0.5f;
        // The sum of run and thread number alternates the sessions, so neighbouring threads tend
        // to use different ones at the same moment.
        Session& s = (i + t) % 2 == 0 ? *one : *two;
        // 64 rows, so each output takes a block of its own in the arena.
        auto out = s.run(multi_inputs(std::vector<float>(192, v), std::vector<std::uint8_t>(192, 1)), {"twice"});
        kept.emplace_back(v, std::move(out.at(0)));
      }
      // Checked only after the thread's last run, so early outputs have lived through many later
      // allocations. If a block had been given out twice, the earlier value would have been
      // overwritten.
      for (const auto& [v, tensor] : kept)
        if (ml::values_of<float>(tensor) != std::vector<float>(192, 2 * v)) wrong.fetch_add(1);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(OrtSession, ReadsTheRecognisersCharset) {
  auto with = make_session_with_charset(model("multi.onnx"), {}, std::nullopt);
  EXPECT_EQ(with.charset, "abc\u00e9\u266f");
  // A model without a charset gives an empty text and still a working session.
  auto without = make_session_with_charset(model("identity.onnx"), {}, std::nullopt);
  EXPECT_EQ(without.charset, "");
  EXPECT_EQ(without.session->output_names(), std::vector<std::string>{"y"});
}

TEST(MakeSession, WrapsForTheCacheUnlessTold) {
  test::TempDir dir;
  const infer_cache::Options on{infer_cache::Mode::on, dir.str(), 0, 0};
  const infer_cache::Options off{infer_cache::Mode::off, dir.str(), 0, 0};
  // The wrapper shows only in the dynamic type, as both kinds come back as a plain SessionPtr.
  auto cached = [](const ml::SessionPtr& s) { return dynamic_cast<infer_cache::CachingSession*>(s.get()) != nullptr; };
  // Wrapping needs cache options, a mode other than off and a last argument of 0. Each of the next
  // three lines takes away one of these conditions.
  EXPECT_TRUE(cached(make_session(model("identity.onnx"), {}, on, 0)));
  EXPECT_FALSE(cached(make_session(model("identity.onnx"), {}, on, 1)));
  EXPECT_FALSE(cached(make_session(model("identity.onnx"), {}, off, 0)));
  EXPECT_FALSE(cached(make_session(model("identity.onnx"), {}, std::nullopt, 0)));
  EXPECT_TRUE(cached(make_session_with_charset(model("multi.onnx"), {}, on).session));

  // A cached onnxruntime run is answered from the entry the first run stored.
  auto s = make_session(model("identity.onnx"), {}, on, 0);
  const std::vector<Tensor> in = {ml::f32_tensor("x", {3}, {1, 2, 3})};
  auto first = s->run(in, {"y"});
  auto second = s->run(in, {"y"});
  EXPECT_TRUE(first[0].owner);
  // The first answer is a view of onnxruntime's memory, while the one from the entry holds its own
  // bytes.
  EXPECT_FALSE(second[0].owner);  // read from the entry
  EXPECT_EQ(ml::values_of<float>(second[0]), (std::vector<float>{1, 2, 3}));
}

TEST(MakeSession, AMissingModelFailsInOnnxruntimeFirst) {
  const infer_cache::Options on{infer_cache::Mode::on, "/nonexistent", 0, 0};
  // The exception type shows the order of the steps. The model is opened before its content is
  // digested for the cache; the other way round, the error would be the cache's own "cannot read".
  EXPECT_THROW(make_session(model("absent.onnx"), {}, on, 0), Ort::Exception);
}

TEST(SessionConfigs, BuildersGiveOneInterThreadAndDeterminism) {
  // Zero threads are raised to one. The second field is the inter-operation count, 1 in each case,
  // and the last is the acceleration switch.
  EXPECT_EQ(session_config(0, false), (SessionConfig{1, 1, true, false}));
  EXPECT_EQ(session_config(1, false), (SessionConfig{1, 1, true, false}));
  EXPECT_EQ(session_config(4, true), (SessionConfig{4, 1, true, true}));
  auto& slot = par::detail::accelerated_override_slot();
  // The slot is shared by the whole process, so its value is put back at the end for the tests
  // that follow.
  const int before = slot.load();
  for (auto [value, on] : std::vector<std::pair<int, bool>>{{-1, false}, {0, false}, {1, true}}) {
    slot.store(value);
    EXPECT_EQ(accelerated_override_on(), on) << value;
  }
  slot.store(before);
}

TEST(SessionConfigs, TheEnvironmentBuildersFollowTheIntraChain) {
  EnvGuard own("KYV_TEST_INTRA"), common("KYV_INTRA");
  struct Case {
    const char* own;
    const char* common;
    std::int32_t intra;
  };
  // The variable named by the caller wins if it holds a number, even "0", which gives 1 thread and
  // does not fall through to the common 8. Unset or unreadable text such as "x" passes on to
  // KYV_INTRA, and with neither the count is 1. White space is ignored, and 5000 is cut to 1024.
  const std::vector<Case> cases = {{"0", "8", 1},           {nullptr, "8", 8}, {"x", "8", 8},     {nullptr, nullptr, 1},
                                   {"5000", nullptr, 1024}, {" 3\t", "8", 3},  {nullptr, "1", 1}, {nullptr, "0", 1}};
  auto set = [](const char* name, const char* value) { value ? ::setenv(name, value, 1) : ::unsetenv(name); };
  auto& slot = par::detail::accelerated_override_slot();
  const int before = slot.load();
  // With the override on, only the builder that asks for it may turn acceleration on; the plain
  // one must still give false.
  slot.store(1);
  for (const auto& c : cases) {
    set("KYV_TEST_INTRA", c.own);
    set("KYV_INTRA", c.common);
    EXPECT_EQ(env_session_config("KYV_TEST_INTRA"), (SessionConfig{c.intra, 1, true, false}))
        << (c.own ? c.own : "unset") << " / " << (c.common ? c.common : "unset");
    EXPECT_EQ(env_session_config_with_override("KYV_TEST_INTRA"), (SessionConfig{c.intra, 1, true, true}));
  }
  slot.store(before);
}

// However many threads an option asks for, a session runs with at most the
// plan's thread count, and the first cut is said once on stderr.
TEST(SessionConfigs, IntraThreadsAreBoundByThePlan) {
  // The variable would also set the plan's count, so it is cleared to let the slot's 2 decide. The
  // guard restores it afterwards.
  EnvGuard threads("KYV_THREADS");
  ::unsetenv("KYV_THREADS");
  auto& slot = par::detail::thread_count_slot();
  const std::uint64_t before = slot.load();
  slot.store(2);
  // The flag belongs to the caller and is passed to each call, so "said once" holds across models
  // as long as they share it.
  std::atomic<bool> said{false};
  const std::string seg = "/models/segnet.onnx";
  ::testing::internal::CaptureStderr();
  const std::int32_t asked_for[] = {0, 1, 2, 3, 1024};
  std::vector<std::int32_t> got;
  for (std::int32_t asked : asked_for) got.push_back(detail::planned_intra_threads(asked, seg, said));
  // Another model that also asks for too many is cut without a message, because the flag was set
  // when 3 was asked for.
  EXPECT_EQ(detail::planned_intra_threads(64, "/models/rec.onnx", said), 2);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // 0 is raised to 1, 1 and 2 fit the plan and stay, and 3 and 1024 are cut to 2.
  EXPECT_EQ(got, (std::vector<std::int32_t>{1, 1, 2, 2, 2}));
  EXPECT_EQ(err,
            "kyv: 3 intra-operation threads asked for segnet.onnx are more than the plan's 2; sessions run with at "
            "most 2 (the plan takes its thread count from inference_seam.threads, else the cores)\n");

  // KYV_THREADS sets the plan's count too; a session opened with more runs.
  ::setenv("KYV_THREADS", "1", 1);
  // The variable goes before the slot, which still holds 2.
  EXPECT_EQ(detail::planned_intra_threads(4, seg, said), 1);
  EXPECT_NO_THROW(make_ort_session(model("identity.onnx"), session_config(64, false)));
  slot.store(before);
}

TEST(CacheSettingsOfRunOptions, TakeTheInferenceSeamSection) {
  EnvGuard xdg("XDG_CACHE_HOME");
  ::setenv("XDG_CACHE_HOME", "/xdg", 1);
  config::InferenceSeamOptions o;
  infer_cache::Options s = infer_cache::settings_of(o);
  EXPECT_EQ(s.mode, infer_cache::Mode::on);
  EXPECT_EQ(s.dir, "/xdg/verrow_marks/infer-cache");
  EXPECT_EQ(s.max_mb, 15360u);
  EXPECT_EQ(s.min_ms_per_mb, 20u);
  // An empty text for the cache means off, while an empty directory would mean the default. The
  // two settings are read independently of each other.
  o.cache = "";
  o.cache_dir = "/mine";
  s = infer_cache::settings_of(o);
  EXPECT_EQ(s.mode, infer_cache::Mode::off);
  EXPECT_EQ(s.dir, "/mine");
}

TEST(CoreMl, TheRequestIsRecordedAndTheModelRunsOnTheCpu) {
  EnvGuard home("HOME");
  test::TempDir dir;
  // The list of requests grows for the whole process, so the test counts from its present length.
  const auto before = provider_requests().size();
  make_ort_session(model("identity.onnx"), session_config(1, false));
  EXPECT_EQ(provider_requests().size(), before);  // not accelerated: nothing appended

  ::unsetenv("HOME");
  testing::internal::CaptureStderr();
  // Without a home directory the request carries no cache directory, only the two fixed keys. The
  // second session, with HOME set, adds the third key.
  auto s = make_ort_session(model("identity.onnx"), session_config(1, true));
  ::setenv("HOME", dir.str().c_str(), 1);
  auto t = make_ort_session(model("identity.onnx"), session_config(1, true));
  ::setenv("HOME", "", 1);  // counts as unset: no cache directory under the working directory
  make_ort_session(model("identity.onnx"), session_config(1, true));
  const std::string said = testing::internal::GetCapturedStderr();
  // Said once per process at most, whichever session asked first.
  EXPECT_EQ(said.find("ml: the CoreML"), said.rfind("ml: the CoreML"));
  const auto requests = provider_requests();
  ASSERT_EQ(requests.size(), before + 3);
  EXPECT_EQ(requests[before + 2].keys, requests[before].keys);
  const auto& bare = requests[before];
  EXPECT_EQ(bare.name, "CoreML");
  // The request is recorded even though the provider was not added, and the session still opens
  // and runs on the CPU.
  EXPECT_FALSE(bare.appended);  // this onnxruntime has no Core ML
  EXPECT_EQ(bare.keys, (std::vector<std::string>{"ModelFormat", "MLComputeUnits"}));
  EXPECT_EQ(bare.values, (std::vector<std::string>{"MLProgram", "ALL"}));
  const auto cache_dir = dir.path() / "Library" / "Caches" / "verrow_marks" / "coreml-cache";
  const auto& homed = requests[before + 1];
  EXPECT_EQ(homed.keys, (std::vector<std::string>{"ModelFormat", "MLComputeUnits", "ModelCacheDirectory"}));
  EXPECT_EQ(homed.values.back(), cache_dir.string());
  // The directory did not exist in the fresh temporary home, so opening the session created it.
  EXPECT_TRUE(std::filesystem::is_directory(cache_dir));

  auto out = t->run({ml::f32_tensor("x", {2}, {4, 5})}, {"y"});
  EXPECT_EQ(ml::values_of<float>(out.at(0)), (std::vector<float>{4, 5}));
}

// The model-work benchmark counts a page's multiply-adds from these profiles:
// each closed session leaves one file under the prefix, with its operators
// and their shapes, and sessions opened after the prefix is cleared leave none.
TEST(OrtSession, ProfiledSessionsLeaveTheirOperatorsOnClosing) {
  test::TempDir dir;
  const std::string prefix = (dir.path() / "run-").string();
  profile_sessions_to(prefix);
  {
    // The prefix is read when a session opens. This one keeps profiling after the prefix is
    // cleared, while the two opened next do not. All three close at the end of the block, before
    // the prefix is set again.
    const Ort::Session profiled = open_ort_session(model("matmul.onnx"));
    profile_sessions_to("");
    const Ort::Session plain = open_ort_session(model("matmul.onnx"));
    OrtInferSession s(open_ort_session(model("matmul.onnx")));
    EXPECT_EQ(s.output_names(), (std::vector<std::string>{"y"}));
  }
  profile_sessions_to(prefix);
  {
    OrtInferSession s(open_ort_session(model("matmul.onnx")));
    s.run({ml::f32_tensor("a", {2, 3}, {1, 2, 3, 4, 5, 6}), ml::f32_tensor("b", {3, 1}, {1, 1, 1})}, {"y"});
  }
  // The prefix is shared state. Left set, it would make sessions of later tests write profiles
  // too.
  profile_sessions_to("");
  std::vector<std::string> files;
  for (const auto& f : std::filesystem::directory_iterator(dir.path())) files.push_back(f.path().filename().string());
  // One file from the session that closed without a run and one from the session that ran. The two
  // opened without a prefix add none.
  ASSERT_EQ(files.size(), 2u);
  std::sort(files.begin(), files.end());
  for (const std::string& f : files) EXPECT_EQ(f.rfind("run-matmul_", 0), 0u) << f;
  std::string last;
  for (const std::string& f : files) {
    std::ifstream in(dir.path() / f);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only the session that ran has an operator record, so this finds its file whatever the order.
    // Both spacings of the JSON are accepted.
    if (text.find("\"op_name\" : \"MatMul\"") != std::string::npos ||
        text.find("\"op_name\":\"MatMul\"") != std::string::npos)
      last = text;
  }
  // The run's MatMul with the shapes it ran at.
  ASSERT_FALSE(last.empty());
  EXPECT_NE(last.find("[2,3]"), std::string::npos);
  EXPECT_NE(last.find("[3,1]"), std::string::npos);
}

// Weights stored as int8 are dequantized once, when the session opens: the
// run reads right and its profile holds the convolution but no dequantizing.
TEST(OrtSession, DequantizesStoredWeightsOnceNotPerRun) {
  test::TempDir dir;
  profile_sessions_to((dir.path() / "run-").string());
  std::vector<float> y;
  {
    OrtInferSession s(open_ort_session(model("dequantized_conv.onnx")));
    // Cleared as soon as the session is open, which has already taken the prefix.
    profile_sessions_to("");
    for (int run = 0; run < 2; ++run)
      y = ml::values_of<float>(s.run({ml::f32_tensor("x", {1, 1, 2, 2}, {0, 1, 2.5f, -3})}, {"y"}).at(0));
  }
  // Each value is doubled and raised by one: 2.5 gives 6 and -3 gives -5. `y` holds the second
  // run's answer, so a repeated run is right as well.
  EXPECT_EQ(y, (std::vector<float>{1, 3, 6, -5}));
  std::string text;
  // Read after the block above, because closing the session is what completes the profile.
  for (const auto& f : std::filesystem::directory_iterator(dir.path())) {
    std::ifstream in(f.path());
    text.append((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  EXPECT_NE(text.find("Conv"), std::string::npos);
  // A dequantizing step left in the graph would run each time and show up in the profile. The
  // check for "Conv" above rules out that the text is merely empty.
  EXPECT_EQ(text.find("DequantizeLinear"), std::string::npos);
}

}  // namespace
}  // namespace kyv::ml
