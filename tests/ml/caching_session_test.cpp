// The caching session over a fake model: modes, the store test, hits and
// misses, verify, pass-through, damaged entries, statistics and the sweep
// that the first session of a directory runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <barrier>
#include <cstring>
#include <fstream>
#include <thread>

#include "ml/cache_entry.hpp"
#include "ml/cache_key.hpp"
#include "ml/caching_session.hpp"
#include "test_support.hpp"

namespace kyv::ml::infer_cache {
namespace {

namespace fs = std::filesystem;
using ml::Reduction;
using ml::Tensor;

// Case and surrounding white space do not count. Blank text, "off", "no" and "0" switch the cache
// off, while "2" is another way to write verify. Note that "false" is not an off word: it reads as
// on.
TEST(CacheSettings, ModeTextsAndDirectories) {
  const std::vector<std::pair<std::string, Mode>> modes = {
      {" Verify\n", Mode::verify}, {"2", Mode::verify}, {"ON", Mode::on}, {"yes", Mode::on},
      {"false", Mode::on},         {"1", Mode::on},     {"", Mode::off},  {"   ", Mode::off},
      {"\tOff\r", Mode::off},      {"no", Mode::off},   {"0", Mode::off}};
  for (const auto& [text, mode] : modes) EXPECT_EQ(parse_mode(text), mode) << '"' << text << '"';

  // The fallback directory replaces an empty text only. A blank one stays in `dir` as given, and
  // the trimming happens in root(), which is why "   " ends as an empty root and not as
  // "/fallback".
  const Options a = settings_of("on", "", 7, 9, "/fallback");
  EXPECT_EQ(a.dir, "/fallback");
  EXPECT_EQ(a.max_mb, 7u);
  EXPECT_EQ(a.min_ms_per_mb, 9u);
  const Options b = settings_of("on", "   ", 0, 0, "/fallback");
  EXPECT_EQ(b.dir, "   ");  // not empty, so kept
  EXPECT_EQ(b.root(), "");
  EXPECT_EQ(settings_of("on", "\t/c \n", 0, 0, "").root(), "/c");
}

TEST(CacheSettings, AdmissionWeighsMillisecondsPerMegabyte) {
  // At 20 ms per MB, five megabytes must have taken 100 ms: exactly 100.0 is admitted and 99.9 is
  // refused. An empty answer needs some time above zero, so the rule is not simply time >= rate *
  // size, which would let 0.0 ms through.
  const std::uint64_t five_mb = 5 * 1048576;
  EXPECT_TRUE((Admission{20}.admits(five_mb, 100.0)));
  EXPECT_FALSE((Admission{20}.admits(five_mb, 99.9)));
  EXPECT_TRUE((Admission{0}.admits(five_mb, 0.0)));
  EXPECT_TRUE((Admission{20}.admits(0, 0.001)));
  EXPECT_FALSE((Admission{20}.admits(0, 0.0)));
}

TEST(CacheSettings, SameOutputsNamesTheFirstDifference) {
  auto t = [](std::string name, std::vector<std::int64_t> shape, std::vector<std::uint8_t> b) {
    return ml::u8_tensor(std::move(name), std::move(shape), b);
  };
  std::vector<std::uint8_t> big(4096, 1), other = big;
  // A single changed byte in the middle shows that the reported offset counts from zero.
  other[17] = 2;
  // Each row differs in one respect, so each message is reached on its own. The dtype row labels a
  // one-byte tensor as f32, which keeps name, dims and length equal. The length row has shape {1}
  // on both sides but one byte against two.
  const std::vector<std::tuple<std::vector<Tensor>, std::vector<Tensor>, std::string>> cases = {
      {{t("y", {1}, {1})}, {}, "1 tensors cached, 0 fresh"},
      {{t("y", {1}, {1})}, {t("z", {1}, {1})}, "name `y` cached, `z` fresh"},
      {{t("y", {1}, {1})}, {t("y", {1, 1}, {1})}, "`y` dims differ"},
      {{t("y", {1}, {1})},
       {ml::make_tensor<std::uint8_t>("y", {1}, ml::DType::f32, std::vector<std::uint8_t>{1})},
       "`y` dtype differs"},
      {{t("y", {1}, {1})}, {t("y", {1}, {1, 2})}, "`y` length differs"},
      {{t("y", {4096}, big)}, {t("y", {4096}, other)}, "`y` differs at byte 17 of 4096"},
  };
  for (const auto& [cached, fresh, text] : cases) {
    std::string diff;
    EXPECT_FALSE(same_outputs(cached, fresh, diff));
    EXPECT_EQ(diff, text);
  }
  std::string diff = "untouched";
  EXPECT_TRUE(same_outputs({}, {}, diff));
  EXPECT_TRUE(same_outputs({t("y", {4096}, big)}, {t("y", {4096}, big)}, diff));
}

// A model that doubles its input's bytes into output "y" (and "z" when asked).
std::unique_ptr<test::FakeSession> doubler() {
  // The doubling works on float values, so {1, 3} gives {2, 6}. Every requested name gets the same
  // values under its own name, in the order asked, and the input's shape is kept. The values are
  // doubled in a local vector, so the input tensor stays as it was.
  return std::make_unique<test::FakeSession>(std::vector<std::string>{"x"}, std::vector<std::string>{"y", "z"},
                                             [](const auto& in, const auto& names) {
                                               std::vector<Tensor> out;
                                               for (const auto& n : names) {
                                                 std::vector<float> v = ml::values_of<float>(in.at(0));
                                                 for (float& f : v) f *= 2;
                                                 out.push_back(ml::f32_tensor(n, in.at(0).shape, v));
                                               }
                                               return out;
                                             });
}

// The identity is a fixed synthetic one, so key_of can work out the very key that the session
// under test uses, and a test can plant or look up entries on disk. open() must come before
// counts() and fake_, as it sets the label and the pointer they rely on.
class Caching : public ::testing::Test {
 protected:
  // A session over `fake` with its own label, so the process-wide counters
  // of other tests do not mix in.
  ml::SessionPtr open(std::unique_ptr<test::FakeSession> fake, Mode mode, std::uint64_t min_ms_per_mb = 0) {
    // Taken before the move, since the returned session owns the fake from then on. The pointer is
    // good only while that session lives.
    fake_ = fake.get();
    // A limit of 0 MB means no sweep, and the default rate of 0 admits answers however fast the
    // model was, so storing does not depend on timing.
    Options o{mode, dir_.str(), 0, min_ms_per_mb};
    label_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return make_caching_session(std::move(fake), identity_, o, label_);
  }
  LabelStats counts() const { return label_stats()[label_]; }
  std::string key_of(const std::vector<Tensor>& in, const std::vector<std::string>& names, Reduction r) const {
    return cache_key(identity_, in, names, r);
  }

  test::TempDir dir_;
  std::string identity_ = synthetic_session_identity("fake").text;
  std::string label_;
  test::FakeSession* fake_ = nullptr;
  // Two channels on axis 1, so the class reduction has something to choose between.
  const std::vector<Tensor> in_ = {ml::f32_tensor("x", {1, 2, 1, 1}, {1.0f, 3.0f})};
};

TEST_F(Caching, ModeOffHandsBackTheSessionItself) {
  auto fake = doubler();
  auto* raw = fake.get();
  EXPECT_EQ(open(std::move(fake), Mode::off).get(), raw);
}

TEST_F(Caching, AnUncachedRunGoesPastTheCacheAndLeavesNoEntry) {
  auto fake = doubler();
  auto* raw = fake.get();
  auto s = open(std::move(fake), Mode::on);
  ml::Session& inner = uncached(*s);
  EXPECT_EQ(&inner, raw);
  EXPECT_EQ(&uncached(inner), raw);  // a session that caches nothing is its own
  EXPECT_EQ(ml::values_of<float>(inner.run(in_, {"y"}).at(0)), (std::vector<float>{2.0f, 6.0f}));
  EXPECT_FALSE(fs::exists(entry_path(dir_.str(), key_of(in_, {"y"}, Reduction::none))));
  // The direct run is not counted as a miss either, since it never reached the caching layer.
  EXPECT_EQ(counts().misses, 0u);
  // So the cached run that follows is a miss, stored then.
  (void)s->run(in_, {"y"});
  EXPECT_EQ(counts().misses, 1u);
  // One direct call and one through the miss. Had the first run stored anything, the second would
  // not have reached the model.
  EXPECT_EQ(fake_->calls.load(), 2);
}

TEST_F(Caching, AStoredRunIsAnsweredFromTheCache) {
  auto s = open(doubler(), Mode::on);
  auto first = s->run(in_, {"y"});
  auto second = s->run(in_, {"y"});
  // The call count is the proof of a hit: the values alone would be equal either way.
  EXPECT_EQ(fake_->calls.load(), 1);
  EXPECT_EQ(ml::values_of<float>(second.at(0)), (std::vector<float>{2.0f, 6.0f}));
  EXPECT_EQ(second[0].name, "y");
  EXPECT_TRUE(fs::exists(entry_path(dir_.str(), key_of(in_, {"y"}, Reduction::none))));

  // The reduced answer is keyed and stored apart from the plain one.
  auto reduced = s->run(in_, {"y"}, Reduction::class_argmax);
  auto again = s->run(in_, {"y"}, Reduction::class_argmax);
  EXPECT_EQ(fake_->calls.load(), 2);
  EXPECT_EQ(again.at(0).name, "y.class");
  // The doubled values are 2 and 6 for the two classes, so the larger is at index 1, held as a
  // single byte.
  EXPECT_EQ(again[0].bytes, (std::vector<std::uint8_t>{1}));

  const LabelStats c = counts();
  // Four runs in all: a miss and then a hit for the plain answer, and the same for the reduced
  // one.
  EXPECT_EQ(c.hits, 2u);
  EXPECT_EQ(c.misses, 2u);
  EXPECT_EQ(c.stored, 2u);
  EXPECT_EQ(c.refused, 0u);
  // The session forwards the wrapped session's names and shapes.
  EXPECT_EQ(s->input_names(), std::vector<std::string>{"x"});
  EXPECT_EQ(s->output_shape("y"), (std::vector<std::int64_t>{-1, 3}));
}

TEST_F(Caching, ADamagedOrForeignEntryIsAMissAndIsReplaced) {
  auto s = open(doubler(), Mode::on);
  const fs::path entry = entry_path(dir_.str(), key_of(in_, {"y"}, Reduction::none));
  // Garbage, then a well-formed entry that answers another run (names z).
  fs::create_directories(entry.parent_path());
  std::ofstream(entry, std::ios::binary) << "KYVIC001 garbage";
  auto out = s->run(in_, {"y"});
  EXPECT_EQ(ml::values_of<float>(out.at(0)), (std::vector<float>{2.0f, 6.0f}));

  // This overwrites the good entry that the run above stored. It can be read and sits under the
  // right key, so only a check of the output names against those asked for can reject it.
  ASSERT_TRUE(
      write_entry(dir_.str(), key_of(in_, {"y"}, Reduction::none), {ml::f32_tensor("z", {1, 2, 1, 1}, {5.0f, 5.0f})}));
  out = s->run(in_, {"y"});
  EXPECT_EQ(out.at(0).name, "y");
  EXPECT_EQ(ml::values_of<float>(out[0]), (std::vector<float>{2.0f, 6.0f}));
  // One call for the garbage and one for the foreign entry.
  EXPECT_EQ(fake_->calls.load(), 2);

  // Stored afresh, the entry answers the next run.
  out = s->run(in_, {"y"});
  EXPECT_EQ(fake_->calls.load(), 2);
  EXPECT_EQ(ml::values_of<float>(out.at(0)), (std::vector<float>{2.0f, 6.0f}));
}

TEST_F(Caching, VerifyRunsTheModelAndFailsOnADifferentAnswer) {
  auto s = open(doubler(), Mode::verify);
  // The verified count covers the whole process and other tests may have raised it, so the change
  // is compared and not the value. counts() needs no such care, as its label belongs to this test.
  const auto before = stats().verified;
  s->run(in_, {"y"});               // a miss, stored
  auto fresh = s->run(in_, {"y"});  // a hit: checked against a fresh run
  EXPECT_EQ(fake_->calls.load(), 2);
  EXPECT_EQ(stats().verified, before + 1);
  EXPECT_EQ(counts().hits, 1u);

  // A stored answer that differs first at byte 17 of 4096.
  std::vector<float> x(1024, 1.0f);
  const std::vector<Tensor> in = {ml::f32_tensor("x", {1024}, x)};
  std::vector<float> wrong(1024, 2.0f);
  // The right answer is 1024 floats of 2.0, or 4096 bytes. Byte 17 is the second byte of the fifth
  // float (17 = 4 * 4 + 1). It is zero in 2.0f, so setting it to 1 makes the first and only
  // difference.
  std::memcpy(reinterpret_cast<std::uint8_t*>(wrong.data()) + 17, "\x01", 1);
  const std::string key = key_of(in, {"y"}, Reduction::none);
  // Planting the entry makes the next run a hit, which verify then compares with the model's own
  // answer.
  ASSERT_TRUE(write_entry(dir_.str(), key, {ml::f32_tensor("y", {1024}, wrong)}));
  try {
    s->run(in, {"y"});
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "infer cache verify FAILED for key " + key +
                  ": `y` differs at byte 17 of 4096. The cache would have answered with something the model does not "
                  "answer with; nothing recorded from this tree is trustworthy until this is explained.");
  }
  // The count is still the one from the earlier good hit: a failed comparison is not counted as a
  // hit, and the entry is left on disk.
  EXPECT_EQ(counts().hits, 1u);
  EXPECT_TRUE(fs::exists(entry_path(dir_.str(), key)));
}

// The rate of 1000 ms per MB separates the two kinds clearly. The 8 MB answer would have to take
// 8000 ms, while the one-byte answer needs about 0.001 ms and sleeps for 2.
TEST_F(Caching, ThreeRefusalsInARowTurnTheSessionIntoAPassThrough) {
  // Large, fast answers are refused; tiny answers that take a millisecond are
  // stored. The input's first value picks which.
  static const auto big = std::make_shared<std::vector<std::uint8_t>>(8 << 20);
  auto fake = std::make_unique<test::FakeSession>(
      std::vector<std::string>{"x"}, std::vector<std::string>{"y"}, [](const auto& in, const auto& names) {
        if (ml::values_of<float>(in.at(0)).at(0) > 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          return std::vector<Tensor>{ml::u8_tensor(names[0], {1}, {1})};
        }
        // This tensor is a view: `bytes` stays empty while the owner keeps the shared buffer
        // alive, so no 8 MB copy is made per run.
        return std::vector<Tensor>{Tensor{names[0], {8 << 20}, ml::DType::u8, {}, big, big->data(), big->size()}};
      });
  auto* session = fake.get();
  auto s = open(std::move(fake), Mode::on, 1000);
  // The second value only makes the input bytes, and so the key, different from run to run.
  // Repeating (1, 3) later asks for the same key on purpose.
  auto input = [](float first, float tag) { return std::vector<Tensor>{ml::f32_tensor("x", {2}, {first, tag})}; };

  s->run(input(0, 1), {"y"});
  s->run(input(0, 2), {"y"});
  s->run(input(1, 3), {"y"});  // stored: the count starts again
  s->run(input(0, 4), {"y"});
  s->run(input(0, 5), {"y"});
  // Four refusals so far, but never more than two in a row. The cast is sound because open() with
  // Mode::on returns a CachingSession.
  EXPECT_FALSE(static_cast<CachingSession&>(*s).pass_through());
  s->run(input(0, 6), {"y"});  // third refusal in a row
  EXPECT_TRUE(static_cast<CachingSession&>(*s).pass_through());
  s->run(input(1, 3), {"y"});  // stored before, but no longer looked up
  // All seven runs reached the model, including the last, whose answer is in the cache.
  EXPECT_EQ(session->calls.load(), 7);
  const LabelStats c = counts();
  EXPECT_EQ(c.refused, 5u);
  EXPECT_EQ(c.stored, 1u);
  // The seventh run counts neither as a hit nor as a miss. The other six are five refused answers
  // and one stored.
  EXPECT_EQ(c.misses, 6u);
  EXPECT_EQ(c.hits, 0u);
}

TEST_F(Caching, ManyThreadsShareOneSession) {
  auto s = open(doubler(), Mode::on);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        // 240 runs share 25 distinct inputs, so threads keep meeting on the same keys. Doubling
        // these small whole numbers is exact in float, so the results can be compared for
        // equality.
        const float v = static_cast<float>((t * 40 + i) % 25);
        auto out = s->run({ml::f32_tensor("x", {1}, {v})}, {"y"});
        if (ml::values_of<float>(out.at(0)) != std::vector<float>{2 * v}) wrong.fetch_add(1);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  const LabelStats c = counts();
  EXPECT_EQ(c.hits + c.misses, 240u);
  // Each input must miss at least once. There may be more misses, because two threads can look for
  // the same entry before either has stored it.
  EXPECT_GE(c.misses, 25u);
}

// Eight threads miss the same entry at once and all store it: each writes
// its own temporary file and renames it into place, so every answer is
// right, the entry reads back whole and no temporary file is left.
TEST_F(Caching, EightThreadsStoringOneEntryAtOnce) {
  // The first eight runs wait for each other inside the model, so none can
  // find the entry stored.
  auto together = std::make_shared<std::barrier<>>(8);
  auto arrived = std::make_shared<std::atomic<int>>(0);
  auto slow =
      std::make_unique<test::FakeSession>(std::vector<std::string>{"x"}, std::vector<std::string>{"y"},
                                          [together, arrived](const auto& in, const auto& names) {
                                            // Only the first eight calls wait. A later miss that
                                            // waited too could block forever, since seven partners
                                            // might never arrive.
                                            if (arrived->fetch_add(1) < 8) together->arrive_and_wait();
                                            std::vector<float> v = ml::values_of<float>(in.at(0));
                                            for (float& f : v) f *= 2;
                                            return std::vector<Tensor>{ml::f32_tensor(names[0], in.at(0).shape, v)};
                                          });
  auto s = open(std::move(slow), Mode::on);
  // This second barrier lines up the threads before their first lookup; the one inside the model
  // holds back the first store.
  std::barrier start(8);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int round = 0; round < 3; ++round) {
        auto out = s->run(in_, {"y"});
        if (ml::values_of<float>(out.at(0)) != std::vector<float>{2.0f, 6.0f}) wrong.fetch_add(1);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  const LabelStats c = counts();
  EXPECT_EQ(c.hits + c.misses, 24u);
  // Nothing is stored until eight runs are inside the model, so each thread's first run is a miss.
  // Later rounds may hit, hence a lower bound for misses and an exact sum of 8 * 3 = 24.
  EXPECT_GE(c.misses, 8u);
  EXPECT_GE(c.stored, 8u);
  std::size_t entries = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
    if (!e.is_regular_file()) continue;
    // rfind with position 0 can match only at the start, so a result of 0 would mean that the name
    // begins with ".tmp.".
    EXPECT_NE(e.path().filename().string().rfind(".tmp.", 0), 0u) << e.path();
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
  const int calls = fake_->calls.load();
  EXPECT_EQ(ml::values_of<float>(s->run(in_, {"y"}).at(0)), (std::vector<float>{2.0f, 6.0f}));
  EXPECT_EQ(fake_->calls.load(), calls);  // answered from the stored entry
}

TEST_F(Caching, StatisticsLinesComeOncePerLabelInByteOrder) {
  testing::internal::CaptureStderr();
  print_stats(false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  Options o{Mode::on, dir_.str(), 0, 0};
  // b is made and run before a, yet a's line must come first, which shows that the order comes
  // from the labels and not from their first use.
  auto b = make_caching_session(doubler(), identity_, o, "stats-label-b");
  auto a = make_caching_session(doubler(), identity_, o, "stats-label-a");
  b->run(in_, {"z"});
  a->run(in_, {"z"});  // a hit on b's entry: the identity is the same
  testing::internal::CaptureStderr();
  print_stats(true);
  const std::string text = testing::internal::GetCapturedStderr();
  EXPECT_THAT(text, testing::StartsWith("infer-cache: hits="));
  // The group between the two lines lets other labels through, as the counters belong to the whole
  // process. The miss time of b varies, so only its form is checked; a had no miss, so its time is
  // exactly 0.
  EXPECT_THAT(text, testing::ContainsRegex(
                        "infer-cache: stats-label-a: hits=1 misses=0 hit_rate=100.0% stored=0 refused=0 stored_mb=0.0 "
                        "miss_ms=0\n(.*\n)*infer-cache: stats-label-b: hits=0 misses=1 hit_rate=0.0% stored=1 "
                        "refused=0 stored_mb=0.0 miss_ms=[0-9]+\n"));
}

// Entry-shaped files of `size` bytes, oldest first.
std::vector<fs::path> fill_cache(const fs::path& dir, int files, std::size_t size, int first_age_hours) {
  std::vector<fs::path> paths;
  for (int i = 0; i < files; ++i) {
    std::string key = std::to_string(1000 + i) + std::string(60, 'a');
    const fs::path p = entry_path(dir.string(), key);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(size, 'x');
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(first_age_hours - i));
    paths.push_back(p);
  }
  return paths;
}

TEST_F(Caching, TheFirstSessionOfADirectorySweepsIt) {
  // The 1100000 bytes exceed the limit of 1 MB (1048576). The target of 85 % is about 891289:
  // removing two files leaves 900000, still too much, and the third brings it to 800000.
  const auto files = fill_cache(dir_.path(), 11, 100000, 100);
  Options o{Mode::on, dir_.str(), 1, 0};

  testing::internal::CaptureStderr();
  auto s = make_caching_session(doubler(), identity_, o, "sweep");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "infer-cache: swept 3 entries, 0.3 MB freed of 1.0 MB\n");
  for (int i = 0; i < 11; ++i) EXPECT_EQ(fs::exists(files[i]), i >= 3) << i;

  // Later sessions of the same directory leave it alone.
  fill_cache(dir_.path(), 11, 100000, 200);
  auto t = make_caching_session(doubler(), identity_, o, "sweep");
  EXPECT_TRUE(std::all_of(files.begin(), files.end(), [](const fs::path& p) { return fs::exists(p); }));
}

TEST_F(Caching, NoSweepWithoutACacheOrALimit) {
  // The directory is over 1 MB in both rounds, so only the mode or the zero limit can be what
  // holds the sweep back.
  for (const Options& o : {Options{Mode::off, dir_.str(), 1, 0}, Options{Mode::on, dir_.str(), 0, 0}}) {
    const auto files = fill_cache(dir_.path(), 11, 100000, 100);
    // The session is dropped at once, because a sweep would already have run while it was being
    // made.
    make_caching_session(doubler(), identity_, o, "nosweep");
    EXPECT_TRUE(std::all_of(files.begin(), files.end(), [](const fs::path& p) { return fs::exists(p); }));
  }
}

}  // namespace
}  // namespace kyv::ml::infer_cache
