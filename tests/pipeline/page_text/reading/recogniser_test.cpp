// The recogniser pass: crop preparation, greedy CTC decoding, batches by
// padded width, crop-by-crop reading on claimed lanes (and every way that
// reading can end), the kind route, the fallback re-read and the label
// re-read callback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "par/lanes.hpp"
#include "par/pool.hpp"
#include "pipeline/page_text/reading/recogniser.hpp"
#include "pipeline/page_text/reading/sessions.hpp"
#include "text_models.hpp"

namespace kyv::pipeline::page_text {
namespace recogniser_test {
namespace {

using pipeline::testing::message_of;
using text_testing::ScriptedSession;

// All three channels hold the same level, so every plane value of a prepared unpadded crop is the
// same number and a test can tell the crops apart by one value.
Array3<std::uint8_t> grey_crop(std::size_t rows, std::size_t cols, std::uint8_t grey) {
  return Array3<std::uint8_t>(rows, cols, 3, grey);
}

struct PrepCase {
  std::size_t rows, cols;
  std::size_t width;  // W
  std::size_t inked;  // columns that hold the crop; the rest are padding
};

TEST(PrepareRecCrop, HeightWidthRuleAndPadding) {
  // The crop is lifted to at least 32 rows, its ratio guarded, then scaled to 48 rows and padded
  // to at least 320 columns. For 20 x 100 that is 32 x 160, then 48 x 240, padded to 320. For 30 x
  // 2200 the guarded 32 x 1984 gives 1984 * 48 / 32 = 2976, which needs no padding.
  const PrepCase cases[] = {
      {20, 100, 320, 240},     // lifted to 32 x 160
      {20, 15, 320, 48},       // lifted to 32 x 24, guarded to 32 x 32
      {48, 1000, 1000, 1000},  // no padding
      {30, 2200, 2976, 2976},  // lifted to 32 x 2347, guarded to 32 x 1984
  };
  for (const PrepCase& c : cases) {
    const PreparedCrop p = prepare_rec_crop(grey_crop(c.rows, c.cols, 0));
    const std::string at = std::to_string(c.rows) + "x" + std::to_string(c.cols);
    ASSERT_EQ(p.width, c.width) << at;
    ASSERT_EQ(p.planes.size(), 3 * 48 * c.width) << at;
    for (std::size_t k = 0; k < 3; ++k)
      for (std::size_t r : {std::size_t{0}, std::size_t{47}}) {
        // The planes lie one after another, each of 48 rows by the padded width, so row r of
        // channel k starts at (k * 48 + r) * width. Checking the first and last row of each plane
        // catches a wrong stride.
        const float* row = p.planes.data() + (k * 48 + r) * c.width;
        EXPECT_FLOAT_EQ(row[0], -1.0f) << at;
        EXPECT_FLOAT_EQ(row[c.inked - 1], -1.0f) << at;
        // With no padding, index `inked` would be the first value of the next row, or past the end
        // of the buffer in the last one, so it is read only when padding exists. Padding is 0, the
        // middle of the range, while black ink is -1.
        if (c.inked < c.width) {
          EXPECT_FLOAT_EQ(row[c.inked], 0.0f) << at;
        }
        EXPECT_FLOAT_EQ(row[c.width - 1], c.inked < c.width ? 0.0f : -1.0f) << at;
      }
  }
  EXPECT_EQ(rec_input_width(48, 100), 320u);
  EXPECT_EQ(rec_input_width(48, 400), 400u);
  // A crop without rows or without columns has no planes at all; read_crops counts such a crop as
  // empty and does not run it.
  EXPECT_TRUE(prepare_rec_crop(Array3<std::uint8_t>(0, 0, 3)).planes.empty());
  EXPECT_TRUE(prepare_rec_crop(Array3<std::uint8_t>(10, 0, 3)).planes.empty());
}

TEST(CtcGreedyDecode, RepeatsMergeAndTheBlankSeparates) {
  const std::vector<std::string> charset = {"blank", "a", "b", "c", "d", "e", " "};
  // Step 1 reads "e", step 2 repeats it and is merged, step 3 is the blank, so step 4 reads a
  // second "e", and step 5 reads "c".
  const std::vector<std::int64_t> idx = {0, 5, 5, 0, 5, 3};
  const std::vector<float> max = {0.9f, 0.5f, 0.7f, 0.9f, 0.25f, 1.0f};
  const RecReading r = ctc_greedy_decode(idx, max, 6, charset);
  EXPECT_EQ(r.text, "eec");
  // The mean takes the maximum of the step that first read each letter: 0.5, 0.25 and 1.0. The 0.7
  // of the merged repeat and the 0.9 of the blanks are left out.
  EXPECT_NEAR(r.conf, (0.5 + 0.25 + 1.0) / 3.0, 1e-6);
  // Each letter is placed at the centre of the step that read it.
  EXPECT_EQ(r.places, (std::vector<float>{1.5f / 6.0f, 4.5f / 6.0f, 5.5f / 6.0f}));

  // With only blanks there is no letter to average over, and the confidence is 0 rather than a
  // division by zero.
  EXPECT_EQ(ctc_greedy_decode(std::vector<std::int64_t>{0, 0}, std::vector<float>{1, 1}, 2, charset).conf, 0.0);
  EXPECT_EQ(ctc_greedy_decode({}, {}, 0, charset).text, "");
  // An index past the charset adds no text, but its maximum counts; a negative one is the blank.
  const RecReading past =
      ctc_greedy_decode(std::vector<std::int64_t>{9, -1, 1}, std::vector<float>{0.2f, 1.0f, 0.6f}, 3, charset);
  EXPECT_EQ(past.text, "a");
  // The mean is (0.2 + 0.6) / 2 = 0.4: index 9 counts with its 0.2 though it writes nothing, and
  // the 1.0 of the negative index is left out.
  EXPECT_NEAR(past.conf, 0.4, 1e-6);
}

// A recogniser whose every item reads as one letter for the level of its
// first plane value: black "a" (class 1) up to white "e" (class 5), with the
// maximum `conf`. It answers [n, 1, 7], or [1, 7] when `flat` is set.
struct LevelAnswer {
  std::function<float(int)> conf = [](int) { return 0.9f; };
  bool flat = false;
  std::vector<ml::Tensor> operator()(const std::vector<ml::Tensor>& in) const {
    const std::vector<float> planes = ml::values_of<float>(in.at(0));
    const std::int64_t n = in[0].shape[0];
    // A batch is one flat run of values, so the values per crop are the total divided by n, and
    // crop i starts at i * item.
    const std::size_t item = planes.size() / static_cast<std::size_t>(n);
    std::vector<float> probs;
    for (std::int64_t i = 0; i < n; ++i) {
      const float v = planes[static_cast<std::size_t>(i) * item];
      // Plane values run from -1 to 1, so (v + 1) * 2 runs from 0 to 4. Grey 64 is about -0.498,
      // which gives 1.004, rounds to 1 and becomes class 2, "b". Class 0 stays free for the blank.
      const int cls = static_cast<int>(std::lround((v + 1.0f) * 2.0f)) + 1;
      const float p = conf(cls);
      // The six other classes share the rest equally, so a step adds up to one. The chosen class
      // stays the greatest while p is above 1/7; at p = 0.5 the others get about 0.083 each.
      for (int k = 0; k < 7; ++k) probs.push_back(k == cls ? p : (1.0f - p) / 6.0f);
    }
    if (flat) return {ml::f32_tensor("y", {1, 7}, probs)};
    return {ml::f32_tensor("y", {n, 1, 7}, probs)};
  }
};
// Evenly spaced levels, close to -1, -0.5, 0, 0.5 and 1 once normalised, so each rounds to its own
// class with a wide margin.
constexpr std::uint8_t kA = 0, kB = 64, kC = 128, kD = 191, kE = 255;

// Sessions of a row whose recognisers are scripted by file name.
struct FakeRecs {
  text_testing::TextModels models;
  // Held by shared pointer because a built session keeps the answer it was made with. Scripting
  // the same name again affects only sessions built afterwards, so tests call sessions() again
  // after script().
  std::map<std::string, std::shared_ptr<ScriptedSession::Answer>> answers;  // by a part of the file name
  std::map<std::string, std::vector<std::vector<std::int64_t>>> shapes;     // input shapes seen
  std::map<std::string, std::string> charsets;                              // the "character" metadata
  // Guards `shapes`, which several reading lanes may append to at the same time.
  std::mutex mutex;

  // The v6 recogniser takes its letters from this file and not from the metadata; the fallback
  // test overwrites it to change the first reading's letters.
  FakeRecs() { models.write("v6/tiny/rec.txt", "a\nb\nc\nd\ne\n"); }

  void script(const std::string& name, ScriptedSession::Answer answer, std::string charset = "a\nb\nc\nd\ne") {
    answers[name] = std::make_shared<ScriptedSession::Answer>(std::move(answer));
    charsets[name] = std::move(charset);
  }
  // The engine lives only for this call, but the scripted sessions keep a pointer to this object,
  // so the FakeRecs must outlive the sessions it hands out.
  std::shared_ptr<const PageTextSessions> sessions(const config::PageTextOptions& options, std::string_view language) {
    const PageTextEngine engine([this](const std::string& path, int, bool) {
      for (auto& [name, answer] : answers)
        if (path.find(name) != std::string::npos) {
          auto held = answer;
          const std::string key = name;
          return PageTextEngine::Model{
              std::make_unique<ScriptedSession>([this, held, key](const std::vector<ml::Tensor>& in) {
                {
                  // The lock covers only the record of the shape. Held during the answer as well,
                  // it would let one run in at a time, and the tests that wait for several readers
                  // inside at once would fail.
                  std::lock_guard lock(mutex);
                  shapes[key].push_back(in.at(0).shape);
                }
                return (*held)(in);
              }),
              charsets[name]};
        }
      // Models no test scripted still load, with a session that returns no tensors, so the set of
      // sessions can be built without them.
      return PageTextEngine::Model{
          std::make_unique<ScriptedSession>([](const auto&) { return std::vector<ml::Tensor>{}; }), ""};
    });
    return std::make_shared<const PageTextSessions>(engine, options, models.dir, language, false);
  }
};

TEST(ReadCrops, BatchesGoByPaddedWidth) {
  FakeRecs fake;
  fake.script("v6/tiny/rec", LevelAnswer{});
  config::PageTextOptions o;
  o.rec_batch = 4;
  std::vector<Array3<std::uint8_t>> crops;
  for (int i = 0; i < 9; ++i) crops.push_back(grey_crop(48, 100, kA));
  // The wide crop sits fourth in the input but is run in the last group, so the text check below
  // also proves that readings go back to their crops' own positions.
  crops.insert(crops.begin() + 3, grey_crop(48, 400, kC));
  crops.push_back(Array3<std::uint8_t>(0, 0, 3));  // empty: counted, never read
  const CropReadings r = read_crops(o, *fake.sessions(o, "en"), crops, {});
  ASSERT_EQ(r.readings.size(), 11u);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(r.readings[i].text, i == 3 ? "c" : "a") << i;
  EXPECT_EQ(r.readings[10].text, "");
  EXPECT_EQ(r.readings[10].conf, 0.0);
  EXPECT_EQ(r.stats.crops, 11u);
  // Nine crops of width 320 in batches of 4 make three runs (4, 4, 1), and the one of width 400
  // makes the fourth. The empty crop is in no run and no group, but still in the count of 11.
  EXPECT_EQ(r.stats.rec_runs, 4u);
  EXPECT_EQ(r.stats.empty, 1u);
  EXPECT_EQ(r.stats.groups, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{320, 9}, {400, 1}}));
  const std::vector<std::vector<std::int64_t>> runs = {
      {4, 3, 48, 320}, {4, 3, 48, 320}, {1, 3, 48, 320}, {1, 3, 48, 400}};
  EXPECT_EQ(fake.shapes["v6/tiny/rec"], runs);
}

// The process-wide lane settings of one test, put back afterwards.
class Lanes : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied because setenv may invalidate the pointer getenv returned. An empty
    // optional means the variable was not set, which TearDown must tell apart from an empty value.
    if (const char* t = std::getenv("KYV_THREADS")) saved_env_ = t;
    saved_units_ = par::detail::decode_units_slot().load();
    saved_max_units_ = par::detail::max_decode_units_slot().load();
    par::detail::max_decode_units_slot().store(std::max<std::uint64_t>(saved_max_units_, 8));
    // Eight units whatever the machine has, so the lane counts the tests expect do not depend on
    // the host.
    par::detail::decode_units_slot().store(8);
    // A claim left over from an earlier test would lower every count here. A failure at this point
    // skips the test body, but TearDown still runs, and the settings it puts back are already
    // saved.
    ASSERT_EQ(par::detail::extra_lane_claims_slot().load(), 0u);
  }
  void TearDown() override {
    if (saved_env_)
      ::setenv("KYV_THREADS", saved_env_->c_str(), 1);
    else
      ::unsetenv("KYV_THREADS");
    par::detail::decode_units_slot().store(saved_units_);
    par::detail::max_decode_units_slot().store(saved_max_units_);
  }
  // Called before or after a read_crops call, never during one, since changing the environment is
  // not safe while another thread reads it.
  static void threads(const char* n) { ::setenv("KYV_THREADS", n, 1); }

  std::optional<std::string> saved_env_;
  std::uint64_t saved_units_ = 0, saved_max_units_ = 0;
};

// Counts the threads that run it and how many are inside at once; the first
// runs wait (a while at most) until `together` are inside.
struct Crowd {
  std::mutex mutex;
  std::condition_variable cv;
  std::set<std::thread::id> ids;
  int inside = 0, peak = 0, together = 1;

  void enter() {
    std::unique_lock lock(mutex);
    ids.insert(std::this_thread::get_id());
    peak = std::max(peak, ++inside);
    cv.notify_all();
    // The condition looks at the peak, which never falls. On `inside`, the first thread to leave
    // would lower the count and strand the others until the timeout. The wait gives up the mutex
    // so others can enter, and the time limit turns missing readers into a failed count instead of
    // a hang.
    cv.wait_for(lock, std::chrono::seconds(5), [&] { return peak >= together; });
    --inside;
  }
};

TEST_F(Lanes, EightThreadsReadOnSevenLanesAndGiveThemBack) {
  threads("8");
  FakeRecs fake;
  auto crowd = std::make_shared<Crowd>();
  // The first seven runs wait for one another, so each of the seven lanes must take a crop.
  // Without this a quick thread could read most crops and the peak would depend on timing.
  crowd->together = 7;
  fake.script("v6/tiny/rec", [crowd](const std::vector<ml::Tensor>& in) {
    crowd->enter();
    return LevelAnswer{}(in);
  });
  const config::PageTextOptions o;
  const auto sessions = fake.sessions(o, "en");
  std::vector<Array3<std::uint8_t>> crops;
  for (int i = 0; i < 40; ++i) crops.push_back(grey_crop(48, 100, i % 2 == 0 ? kA : kB));
  const CropReadings r = read_crops(o, *sessions, crops, {});
  for (std::size_t i = 0; i < crops.size(); ++i) EXPECT_EQ(r.readings[i].text, i % 2 == 0 ? "a" : "b") << i;
  EXPECT_EQ(crowd->peak, 7);
  EXPECT_EQ(crowd->ids.size(), 7u);  // six threads and the caller
  EXPECT_TRUE(crowd->ids.count(std::this_thread::get_id()));
  EXPECT_EQ(r.stats.rec_runs, 40u);
  EXPECT_EQ(par::detail::extra_lane_claims_slot().load(), 0u);

  // One thread: nothing is claimed and the caller reads alone.
  threads("1");
  // The old sessions still hold the earlier crowd, so a new script needs new sessions. `together`
  // stays 1 here, which means no run ever waits.
  auto alone = std::make_shared<Crowd>();
  fake.script("v6/tiny/rec", [alone](const std::vector<ml::Tensor>& in) {
    alone->enter();
    return LevelAnswer{}(in);
  });
  (void)read_crops(o, *fake.sessions(o, "en"), crops, {});
  EXPECT_EQ(alone->ids, std::set<std::thread::id>{std::this_thread::get_id()});

  // Lanes someone else holds leave the reading serial too.
  threads("8");
  // This claim is not declared as the thread's own, so read_crops takes it for someone else's work
  // and reads on the calling thread, although eight threads are allowed.
  ASSERT_TRUE(par::claim_extra_lane());
  auto beside = std::make_shared<Crowd>();
  fake.script("v6/tiny/rec", [beside](const std::vector<ml::Tensor>& in) {
    beside->enter();
    return LevelAnswer{}(in);
  });
  (void)read_crops(o, *fake.sessions(o, "en"), crops, {});
  EXPECT_EQ(beside->ids.size(), 1u);
  par::release_extra_lane();
  EXPECT_EQ(par::detail::extra_lane_claims_slot().load(), 0u);
}

// The page text runs on a lane it claimed itself: that lane does not keep its
// own reading serial, and a few crops take no more lanes than they need.
TEST_F(Lanes, TheLaneThePageTextRunsOnIsItsOwn) {
  threads("8");
  struct Case {
    int crops;
    int readers;           // of the lanes below 8 left by the page text's own one
    std::uint64_t claims;  // held while the crops are read, the page text's among them
  };
  // When several lanes read, each reader holds a claim, the caller included, on top of the page
  // text's own: 6 + 1 = 7 for forty crops and 3 + 1 = 4 for three. A single crop is read serially
  // and adds no claim.
  for (const Case c : {Case{40, 6, 7}, Case{3, 3, 4}, Case{1, 1, 1}}) {
    ASSERT_TRUE(par::claim_extra_lane());
    FakeRecs fake;
    auto crowd = std::make_shared<Crowd>();
    crowd->together = c.readers;
    // Atomic because every reader stores into it. The last store stays, so the check below also
    // needs the claims to be still held at that point.
    auto claims = std::make_shared<std::atomic<std::uint64_t>>(0);
    fake.script("v6/tiny/rec", [crowd, claims](const std::vector<ml::Tensor>& in) {
      claims->store(par::detail::extra_lane_claims_slot().load());
      crowd->enter();
      return LevelAnswer{}(in);
    });
    const config::PageTextOptions o;
    const auto sessions = fake.sessions(o, "en");
    const std::vector<Array3<std::uint8_t>> crops(static_cast<std::size_t>(c.crops), grey_crop(48, 100, kA));
    std::thread task([&] {
      // Tells the reading that one of the claims belongs to this thread. Without it the claim
      // would look like another's and the crops would be read serially, as in the test above. The
      // count is kept per thread, hence the separate task thread.
      const par::OwnLaneClaims own(1);
      const CropReadings r = read_crops(o, *sessions, crops, {});
      EXPECT_EQ(r.stats.rec_runs, static_cast<std::uint64_t>(c.crops)) << c.crops;
      EXPECT_EQ(par::own_lane_claims(), 1u);
    });
    task.join();
    EXPECT_EQ(crowd->peak, c.readers) << c.crops;
    EXPECT_EQ(crowd->ids.size(), static_cast<std::size_t>(c.readers)) << c.crops;
    EXPECT_EQ(claims->load(), c.claims) << c.crops;
    EXPECT_EQ(par::own_lane_claims(), 0u);  // another thread's scope
    // Only the claim made at the top of the loop is left, and it must be released here or the next
    // case would start one lane short.
    EXPECT_EQ(par::detail::extra_lane_claims_slot().load(), 1u);
    par::release_extra_lane();
  }
}

TEST_F(Lanes, AWorkerThatThrowsEndsTheReadingAndTheLanesComeBack) {
  threads("8");
  FakeRecs fake;
  fake.script("v6/tiny/rec", [](const std::vector<ml::Tensor>& in) {
    // Only the white crop, at 1.0, passes 0.9. The error is raised on whichever lane reads crop 17
    // and must be carried to the caller, since an exception that leaves a thread's body ends the
    // process.
    if (ml::values_of<float>(in.at(0)).front() > 0.9f) throw std::runtime_error("the model gave up on a white crop");
    return LevelAnswer{}(in);
  });
  const config::PageTextOptions o;
  const auto sessions = fake.sessions(o, "en");
  std::vector<Array3<std::uint8_t>> crops(30, grey_crop(48, 100, kA));
  crops[17] = grey_crop(48, 100, kE);
  EXPECT_EQ(message_of([&] { (void)read_crops(o, *sessions, crops, {}); }), "the model gave up on a white crop");
  EXPECT_EQ(par::detail::extra_lane_claims_slot().load(), 0u);
}

TEST_F(Lanes, AThreadThatCannotStartStopsAndJoinsTheOthers) {
  threads("8");
  FakeRecs fake;
  std::atomic<int> runs{0};
  fake.script("v6/tiny/rec", [&runs](const std::vector<ml::Tensor>& in) {
    ++runs;
    // Even on two lanes, 200 runs of at least 1 ms take 100 ms or more, so the reading cannot be
    // over before the third thread fails to start.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return LevelAnswer{}(in);
  });
  const config::PageTextOptions o;
  const auto sessions = fake.sessions(o, "en");
  std::vector<Array3<std::uint8_t>> crops(200, grey_crop(48, 100, kA));
  std::vector<const Array3<std::uint8_t>*> list;
  for (const auto& c : crops) list.push_back(&c);
  int started = 0;
  // Stands in for the creation of threads: two start, the third attempt throws what std::thread
  // throws when the system has none left. Those already running must be joined before the error
  // goes on, because destroying a joinable std::thread terminates the process.
  const detail::StartThread start = [&started](std::function<void()> body) {
    if (started == 2) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    ++started;
    return std::thread(std::move(body));
  };
  EXPECT_THAT(message_of([&] { (void)detail::read_crop_list(o, *sessions->rec, sessions->rec_charset, list, start); }),
              std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)).what());
  EXPECT_EQ(started, 2);
  EXPECT_LT(runs.load(), 200);  // the two that started were stopped
  EXPECT_EQ(par::detail::extra_lane_claims_slot().load(), 0u);
}

TEST(ReadCrops, TheKindRouteTakesTheFlagZeroCrops) {
  FakeRecs fake;
  fake.script("ft2", LevelAnswer{}, "a\nb\nc\nd\ne");
  // The same classes in capitals, so the case of a letter shows which recogniser read the crop.
  fake.script("cyrillic_PP-OCRv5_rec", LevelAnswer{}, "A\nB\nC\nD\nE");
  config::PageTextOptions o;
  o.lang = "ru";
  const auto sessions = fake.sessions(o, "ru");
  ASSERT_TRUE(sessions->kind_rec);
  const std::vector<Array3<std::uint8_t>> crops = {grey_crop(48, 100, kA), grey_crop(48, 100, kB),
                                                   grey_crop(48, 100, kC)};
  const CropReadings r = read_crops(o, *sessions, crops, {1, 0, 1});
  EXPECT_EQ(r.readings[0].text, "a");
  EXPECT_EQ(r.readings[1].text, "B");
  EXPECT_EQ(r.readings[2].text, "c");
  EXPECT_EQ(r.stats.kind_other, 1u);
  EXPECT_EQ(r.stats.rec_runs, 3u);
  // Groups are kept per recogniser: all three crops have width 320, yet the kind route's one crop
  // and the main route's two are not merged.
  EXPECT_EQ(r.stats.groups, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{320, 1}, {320, 2}}));

  // Two flags for three crops: all go to the main recogniser.
  const CropReadings all = read_crops(o, *sessions, crops, {1, 0});
  EXPECT_EQ(all.readings[1].text, "b");
  EXPECT_EQ(all.stats.kind_other, 0u);
  EXPECT_EQ(read_one_crop(o, *sessions, crops[1], 0).text, "B");
}

TEST(ReadCrops, TheFallbackKeepsOnlySurerAsciiReadings) {
  // Row "v6t+v4": crops below 0.92 are read again by the v4 recogniser.
  struct Case {
    float first, again;
    std::string again_charset;
    std::string first_charset;
    std::string text;  // kept
    // Counts re-reads made, not re-reads kept: in the second case the fallback runs once and the
    // first text still stays.
    int fallback_runs;
  };
  const Case cases[] = {
      {0.90f, 0.91f, "x\nx\nx\nx\nx", "a\nb\nc\nd\ne", "x", 1},         // surer and ASCII
      {0.91f, 0.91f, "x\nx\nx\nx\nx", "a\nb\nc\nd\ne", "a", 1},         // not strictly surer
      {0.50f, 0.99f, "\xd0\xb4\nx\nx\nx\nx", "a\nb\nc\nd\ne", "a", 1},  // Cyrillic, however sure
      {0.50f, 0.99f, "x\nx\nx\nx\nx", "'\nb\nc\nd\ne", "'", 0},         // an apostrophe is never re-read
      {0.95f, 0.99f, "x\nx\nx\nx\nx", "a\nb\nc\nd\ne", "a", 0},         // sure enough already
  };
  for (const Case& c : cases) {
    FakeRecs fake;
    fake.models.write("v6/tiny/rec.txt", c.first_charset + "\n");
    const float first = c.first, again = c.again;
    fake.script("v6/tiny/rec", LevelAnswer{[first](int) { return first; }});
    fake.script("ch_PP-OCRv4_rec", LevelAnswer{[again](int) { return again; }}, c.again_charset);
    config::PageTextOptions o;
    o.rec = "v6t+v4";
    const auto sessions = fake.sessions(o, "en");
    const CropReadings r = read_crops(o, *sessions, {grey_crop(48, 100, kA)}, {1});
    EXPECT_EQ(r.readings[0].text, c.text) << c.first << " " << c.again;
    EXPECT_EQ(r.stats.fallback, static_cast<std::uint64_t>(c.fallback_runs)) << c.first << " " << c.again;
  }
}

TEST(ReadCrops, MalformedRecogniserAnswersThrow) {
  FakeRecs fake;
  fake.script("v6/tiny/rec", LevelAnswer{[](int) { return 0.9f; }, true});
  config::PageTextOptions o;
  o.par = false;
  const auto sessions = fake.sessions(o, "en");
  // [T] is taken for a batch of one and refused for a batch of two.
  EXPECT_EQ(read_one_crop(o, *sessions, grey_crop(48, 100, kA), 1).text, "a");
  // The batch size is taken from the options passed to read_crops, so the sessions built above
  // serve for this too. Both crops now go into one run.
  o.rec_batch = 2;
  EXPECT_EQ(message_of([&] {
              (void)read_crops(o, *sessions, {grey_crop(48, 100, kA), grey_crop(48, 100, kA)}, {});
            }),
            "page-text rec unexpected shape");
  fake.script("v6/tiny/rec", [](const std::vector<ml::Tensor>&) {
    // The rank is right but the answer holds three items for two crops, which could not be matched
    // to their readings.
    return std::vector<ml::Tensor>{ml::f32_tensor("y", {3, 1, 7}, std::vector<float>(21, 0.1f))};
  });
  const auto wrong = fake.sessions(o, "en");
  EXPECT_EQ(message_of([&] {
              (void)read_crops(o, *wrong, {grey_crop(48, 100, kA), grey_crop(48, 100, kA)}, {});
            }),
            "page-text rec batch size mismatch");
}

TEST(LabelRereadCallback, ReturnsTheFullOutputOrNothing) {
  // Captured by reference, so each assignment below changes the shape of the next answer while the
  // six values stay the same.
  std::vector<std::int64_t> answer_shape = {1, 2, 3};
  ScriptedSession session([&answer_shape](const std::vector<ml::Tensor>&) {
    return std::vector<ml::Tensor>{ml::f32_tensor("y", answer_shape, {0.1f, 0.2f, 0.7f, 0.6f, 0.3f, 0.1f})};
  });
  const std::vector<Array3<std::uint8_t>> crops = {Array3<std::uint8_t>(0, 0, 3), grey_crop(48, 100, kA)};
  EXPECT_FALSE(label_reread_callback(session, crops, 0)().has_value());
  // An empty crop gives nothing without running the model at all.
  EXPECT_EQ(session.calls.load(), 0);
  const std::optional<RecOutput> out = label_reread_callback(session, crops, 1)();
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->steps, 2u);
  EXPECT_EQ(out->classes, 3u);
  EXPECT_EQ(out->probabilities, (std::vector<float>{0.1f, 0.2f, 0.7f, 0.6f, 0.3f, 0.1f}));
  // Without the batch dimension the output is taken for a single crop: 2 steps of 3 classes. A
  // batch of two is refused below, even though its six values would fit.
  answer_shape = {2, 3};
  EXPECT_EQ(label_reread_callback(session, crops, 1)()->steps, 2u);
  answer_shape = {2, 1, 3};
  EXPECT_EQ(message_of([&] { (void)label_reread_callback(session, crops, 1)(); }),
            "page-text rec: the label re-read's output is not [1, T, C]");
}

TEST(ReadCrops, TheGeneratedRecogniserReadsGreyLevels) {
  // Through onnxruntime: three blocks of the three levels on paper.
  text_testing::TextModels models;
  text_testing::fill_text_models(models, false);
  PageTextEngine engine(text_testing::onnx_model);
  const config::PageTextOptions options;
  const auto sessions = engine.sessions(options, models.dir, "en");
  Array3<std::uint8_t> crop(48, 200, 3, 255);
  // Three blocks of 32 x 32 pixels with 32 white columns between them; the crop already has 48
  // rows, so its height is not scaled.
  text_testing::paint(crop, 8, 16, 40, 48, kA);
  text_testing::paint(crop, 8, 80, 40, 112, 36);
  text_testing::paint(crop, 8, 144, 40, 176, 70);
  const RecReading r = read_one_crop(options, *sessions, crop, 1);
  EXPECT_EQ(r.text, "abc");
  EXPECT_GT(r.conf, 0.8);
}

}  // namespace
}  // namespace recogniser_test
}  // namespace kyv::pipeline::page_text
