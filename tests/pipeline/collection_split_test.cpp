// The collection split over pages read by a fake page reading: pages read
// and read back, failed pages, stale and foreign checkpoints, pages
// prepared ahead, the Numbers written with their headers, names and ink maps.
#include "pipeline/collection_split.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "../musicxml/merge_pages.hpp"
#include "collection/manifest.hpp"
#include "core/file_caps.hpp"
#include "musicxml/writer.hpp"
#include "pipeline/collection_pages.hpp"
#include "pipeline/number_assembly.hpp"
#include "scratch.hpp"
#include "sung_pages.hpp"
#include "support/musicxml_schema.hpp"

namespace {

namespace kp = kyv::pipeline;
namespace fs = std::filesystem;
using kp::testing::message_of;
using kp::testing::Scratch;

// The text of a two-part page whose bars are numbered from first_bar. Pages made with 1 and 3 have
// bars 1-2 and 3-4 and so run on from each other.
std::string page_xml(std::int64_t first_bar, std::size_t bars = 2) {
  kyv::musicxml::testing::PagePlan plan;
  plan.names = {"Soprano", "Bass"};
  plan.clefs = {"G2", "F4"};
  plan.measures = bars;
  plan.first_number = first_bar;
  return kyv::musicxml::testing::page_text(plan);
}

// A page of one fragment over systems 0-1, band rows 100-900 of a page
// resized from 2000 to 1000 rows, with an ink map whose notes are the first
// two notes of the text.
kp::PageResult one_fragment_page(std::int64_t first_bar = 1) {
  kp::PageResult r;
  kp::PageFragment f;
  f.xml = page_xml(first_bar);
  f.first_system = 0;
  f.last_system = 1;
  f.band_y0 = 100.0f;
  f.band_y1 = 900.0f;
  f.loaded = {2000, 1400};
  f.resized = {1000, 700};
  r.fragments.push_back(f);
  kp::InkMap map;
  // The map calls its page 1, whatever page of the collection it will be; the split has to put the
  // collection's number in its place.
  map.pages.push_back({1, "p.png", {}});
  for (std::uint64_t seq = 0; seq < 2; ++seq) {
    kp::InkNote n;
    n.id = "1:0:" + std::to_string(seq);
    n.seq = seq;
    // Gives 10.0 and 20.0. A later test searches the written map for the text 10.0, so changing
    // these values breaks it.
    n.work_x = 10.0 * static_cast<double>(seq + 1);
    map.notes.push_back(n);
  }
  r.ink_map = map;
  return r;
}

// Stands in for recognition and records which pages it was asked for, and by which of the two
// ways: read in one go, or prepare followed by finish. Indexes here start at 0, while pages in
// messages, file names and callbacks start at 1.
struct FakeReading {
  std::map<std::size_t, std::function<kp::PageResult()>> pages;  // by index; absent throws
  // Preparation may run on another thread, so the records are changed under this lock.
  std::mutex mutex;
  std::vector<std::size_t> read, prepared, finished;
  std::set<std::thread::id> prepare_threads;

  kp::PageResult page(std::size_t k) {
    const auto it = pages.find(k);
    // An index without an entry acts as a page that cannot be recognised: index 1 gives the
    // message for page 2.
    if (it == pages.end()) throw std::runtime_error("unreadable page image " + std::to_string(k + 1));
    return it->second();
  }
  // The functions hold a pointer to this object, so it must outlive the reading made from it.
  kp::PageReading reading() {
    kp::PageReading r;
    r.read = [this](std::size_t k, const kp::PageRun&) {
      {
        std::lock_guard lock(mutex);
        read.push_back(k);
      }
      // The lock is released first, so a page function runs without it.
      return page(k);
    };
    r.prepare = [this](std::size_t k, const kp::PageRun&) -> std::shared_ptr<void> {
      std::lock_guard lock(mutex);
      prepared.push_back(k);
      prepare_threads.insert(std::this_thread::get_id());
      // The prepared value is the page's own index, which lets finish check that it was handed the
      // preparation of the same page.
      return std::make_shared<std::size_t>(k);
    };
    r.finish = [this](std::size_t k, const kp::PageRun&, std::shared_ptr<void> p) {
      EXPECT_EQ(*std::static_pointer_cast<std::size_t>(p), k);
      {
        std::lock_guard lock(mutex);
        finished.push_back(k);
      }
      return page(k);
    };
    return r;
  }
};

// One collection run with its own folders. Tests change options, host or pages and call run again
// on the same object to resume from what the earlier run left in the state folder.
struct Split {
  Scratch scratch;
  std::vector<std::string> pages{"in/page-001.png", "in/page-002.png", "in/page-003.png"};
  kyv::config::CollectionSplitOptions options;
  kp::CollectionSplitHost host;
  kp::PageRun base;
  Split() {
    options.output_dir = (scratch.dir / "out").string();
    options.page_state_dir = (scratch.dir / "state").string();
    options.source_pdf = "Book.pdf";
    // With this set, a checkpoint that does not read is set aside and its page read again; without
    // it, the call ends with an exception.
    host.check_checkpoints = true;
  }
  fs::path out(const std::string& name) const { return fs::path(options.output_dir) / name; }
  // Needs page_state_dir to be set; a test that resets it must not call this.
  fs::path state(const std::string& name) const { return fs::path(*options.page_state_dir) / name; }
  // True means that at least one page failed, not that the run succeeded, so a good run is checked
  // with ASSERT_FALSE.
  bool run(FakeReading& fake) { return kp::run_split_collection_with(fake.reading(), base, pages, options, host); }
};

nlohmann::json manifest_of(const Split& s) {
  return nlohmann::json::parse(kp::read_text_file(s.out("manifest.json").string()));
}

TEST(CollectionSplit, ThreePagesOneFailedThenResumedFromCheckpoints) {
  Split s;
  FakeReading fake;
  // Index 1 is left out, so page 2 fails. Page 3 starts at bar 3 and carries on from page 1.
  fake.pages = {{0, [] { return one_fragment_page(1); }}, {2, [] { return one_fragment_page(3); }}};
  std::vector<std::size_t> started, finished;
  s.host.on_page_started = [&](std::size_t p, std::size_t n) {
    EXPECT_EQ(n, 3u);
    started.push_back(p);
  };
  s.host.on_page_finished = [&](std::size_t p, double seconds) {
    EXPECT_GE(seconds, 0.0);
    finished.push_back(p);
  };
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(s.run(fake));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err,
              ::testing::HasSubstr("  error: unreadable page image 2 \u2014 page 2 failed, listed in failed_pages\n"));
  EXPECT_THAT(err, ::testing::HasSubstr("\n3 pages: 2 recognised, 0 without music, 1 failed, 1 numbers\n"));
  EXPECT_EQ(started, (std::vector<std::size_t>{1, 2, 3}));
  // A failed page is reported as finished too.
  EXPECT_EQ(finished, (std::vector<std::size_t>{1, 2, 3}));

  const nlohmann::json m = manifest_of(s);
  EXPECT_EQ(m["failed_pages"], nlohmann::json::array({2}));
  EXPECT_EQ(m["source"]["pdf"], "Book.pdf");
  ASSERT_EQ(m["numbers"].size(), 1u);
  EXPECT_EQ(m["numbers"][0]["file"], "001.musicxml");
  // No crop is recorded, so the factor is 2000 loaded rows over 1000 resized ones, and row 100
  // becomes 200.
  EXPECT_EQ(m["numbers"][0]["segments"][0]["band"]["y0"], 200);  // 100 work rows of a page halved
  // The failed page between them does not split the music: pages 1 and 3 give two segments of one
  // Number.
  EXPECT_EQ(m["numbers"][0]["segments"].size(), 2u);
  const std::string xml = kp::read_text_file(s.out("001.musicxml").string());
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(xml, "001.musicxml"));
  EXPECT_THAT(xml, ::testing::HasSubstr("<work-number>1</work-number>"));
  // The failed page has a checkpoint as well, which is why the second run does not try it again.
  for (const char* name : {"page-001.json", "page-002.json", "page-003.json", "page-001.ink.json"})
    EXPECT_TRUE(fs::exists(s.state(name))) << name;
  EXPECT_FALSE(fs::exists(s.state("page-002.ink.json")));
  EXPECT_FALSE(fs::exists(s.state("page-001.json.part")));
  // The Number's ink map: four notes from two pages, page numbers of the collection.
  const nlohmann::json ink = nlohmann::json::parse(kp::read_text_file(s.out("001.ink.json").string()));
  ASSERT_EQ(ink["notes"].size(), 4u);
  // Notes 0 and 1 come from page 1, so note 2 is the first of page 3; its fragment's map had
  // called that page 1.
  EXPECT_EQ(ink["notes"][2]["page"], 3);

  // The second run reads every page back and writes the same files.
  const std::string manifest_before = kp::read_text_file(s.out("manifest.json").string());
  const std::string ink_before = kp::read_text_file(s.out("001.ink.json").string());
  // It knows no page, so an attempt to recognise one would show in its read list and as a failure.
  FakeReading none;
  started.clear();
  finished.clear();
  ::testing::internal::CaptureStdout();
  // The failure of page 2 is carried over from its checkpoint, so the result is still true.
  EXPECT_TRUE(s.run(none));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, ::testing::HasSubstr("[2/3] in/page-002.png\n  <- page-002.json (already read)\n"));
  EXPECT_TRUE(none.read.empty());
  // The start callback is also called for pages read back, the finish callback for recognised
  // pages alone.
  EXPECT_EQ(started.size(), 3u);
  EXPECT_TRUE(finished.empty());
  EXPECT_EQ(kp::read_text_file(s.out("manifest.json").string()), manifest_before);
  EXPECT_EQ(kp::read_text_file(s.out("001.ink.json").string()), ink_before);
}

// A checkpoint of an earlier build among current ones is set aside and its
// page alone read again; without the check it ends the call. A folder of an
// earlier build's checkpoints alone starts the collection over.
TEST(CollectionSplit, StaleCheckpointsAreSetAsideOrRefusedOrSwept) {
  // The flag is put into the host after a first good run, so both rounds start from the same three
  // checkpoints.
  for (const bool check : {true, false}) {
    Split s;
    FakeReading first;
    for (std::size_t k = 0; k < 3; ++k) first.pages[k] = [] { return one_fragment_page(); };
    ASSERT_FALSE(s.run(first));
    std::string two = kp::read_text_file(s.state("page-002.json").string());
    // The schema name is 17 characters long and its replacement equally so, which leaves the rest
    // of the record untouched.
    two.replace(two.find("collection-page/3"), 17, "collection-page/2");
    kp::write_text_file(s.state("page-002.json").string(), two);
    s.host.check_checkpoints = check;
    FakeReading again = {};
    for (std::size_t k = 0; k < 3; ++k) again.pages[k] = [] { return one_fragment_page(); };
    ::testing::internal::CaptureStderr();
    const std::string message = message_of([&] { s.run(again); });
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (check) {
      EXPECT_EQ(message, "(no exception)");
      EXPECT_THAT(err, ::testing::HasSubstr("  page-002.json does not read (collection-page: unsupported schema "
                                            "\"collection-page/2\""));
      EXPECT_THAT(err, ::testing::HasSubstr("): set aside as page-002.json.unreadable-"));
      EXPECT_THAT(err, ::testing::HasSubstr("; page 2 is read again\n"));
      // Pages 1 and 3 come from their checkpoints; index 1 is page 2.
      EXPECT_EQ(again.read, (std::vector<std::size_t>{1}));
    } else {
      EXPECT_THAT(message, ::testing::StartsWith("page state " + s.state("page-002.json").string() +
                                                 " does not read: collection-page: unsupported schema "
                                                 "\"collection-page/2\""));
      // Page 2 is unreadable here and the call ends there, before any page is recognised.
      EXPECT_TRUE(again.read.empty());
    }
  }
  Split s;
  FakeReading first;
  for (std::size_t k = 0; k < 3; ++k) first.pages[k] = [] { return one_fragment_page(); };
  ASSERT_FALSE(s.run(first));
  // No current checkpoint remains among the three, and that is the condition for sweeping the
  // folder instead of setting files aside one by one.
  for (const char* name : {"page-001.json", "page-002.json", "page-003.json"}) {
    std::string text = kp::read_text_file(s.state(name).string());
    text.replace(text.find("collection-page/3"), 17, "collection-page/2");
    kp::write_text_file(s.state(name).string(), text);
  }
  FakeReading again;
  for (std::size_t k = 0; k < 3; ++k) again.pages[k] = [] { return one_fragment_page(); };
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(s.run(again));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("3 checkpoint(s) are not collection-page/3: this collection starts over\n"));
  EXPECT_EQ(again.read, (std::vector<std::size_t>{0, 1, 2}));
}

TEST(CollectionSplit, CheckpointOfAnotherPageIsSetAsideOrEndsTheCall) {
  for (const bool check : {true, false}) {
    Split s;
    s.host.check_checkpoints = check;
    fs::create_directories(s.state(""));
    kp::CollectionPageCheckpoint record;
    // The record is valid in itself; the number inside it disagrees with the file name, and that
    // alone must be enough to refuse it.
    record.page = 5;
    record.failed = true;
    kp::write_text_file(s.state("page-002.json").string(), kp::page_checkpoint_json(record));
    FakeReading fake;
    for (std::size_t k = 0; k < 3; ++k) fake.pages[k] = [] { return one_fragment_page(); };
    ::testing::internal::CaptureStderr();
    const std::string message = message_of([&] { s.run(fake); });
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (check) {
      EXPECT_EQ(message, "(no exception)");
      EXPECT_THAT(err, ::testing::HasSubstr("  page-002.json does not read (it is the checkpoint of page 5)"));
      // Pages 1 and 3 had no checkpoint in this folder, so they are read along with page 2.
      EXPECT_EQ(fake.read, (std::vector<std::size_t>{0, 1, 2}));
    } else {
      EXPECT_EQ(message,
                "page state " + s.state("page-002.json").string() + " does not read: it is the checkpoint of page 5");
    }
  }
}

TEST(CollectionSplit, LeftoverPartAndRecomputeRecogniseAgain) {
  Split s;
  FakeReading fake;
  for (std::size_t k = 0; k < 3; ++k) fake.pages[k] = [] { return one_fragment_page(); };
  ASSERT_FALSE(s.run(fake));
  // Leaves the state folder as a write that stopped before its rename would: the whole text is
  // there, but under the unfinished name, which does not count as a checkpoint.
  fs::rename(s.state("page-003.json"), s.state("page-003.json.part"));
  FakeReading again;
  for (std::size_t k = 0; k < 3; ++k) again.pages[k] = [] { return one_fragment_page(); };
  s.run(again);
  EXPECT_EQ(again.read, (std::vector<std::size_t>{2}));
  EXPECT_TRUE(fs::exists(s.state("page-003.json")));
  // Writing page 3 again uses up the leftover file.
  EXPECT_FALSE(fs::exists(s.state("page-003.json.part")));
  // All three checkpoints are current at this point; the flag makes the run pass over them.
  s.host.recompute = true;
  FakeReading fresh;
  for (std::size_t k = 0; k < 3; ++k) fresh.pages[k] = [] { return one_fragment_page(); };
  s.run(fresh);
  EXPECT_EQ(fresh.read, (std::vector<std::size_t>{0, 1, 2}));
}

TEST(CollectionSplit, PagesWithoutMusicOnlyYieldNoMusicAndAFailingInkWriteIsAWarning) {
  Split s;
  FakeReading empty;
  // Two ways to have no music: a result without fragments, and the exception for a page without
  // staffs. Neither counts as a failure, but when no page brings music there is nothing to put in
  // a manifest and the call throws.
  empty.pages = {{0, [] { return kp::PageResult{}; }},
                 {1, []() -> kp::PageResult { throw kp::NoStaffsDetected(); }},
                 {2, [] { return kp::PageResult{}; }}};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(message_of([&] { s.run(empty); }), "no page yielded music");
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("  no staffs detected \u2014 page carries no music, skipped\n"));
  EXPECT_FALSE(fs::exists(s.out("manifest.json")));

  // A page whose ink map cannot be written is not checkpointed: the call
  // ends there, saying why, and a later run reads that page again.
  Split t;
  // A folder that is not empty stands at the ink map's name, so a file cannot be renamed over it.
  fs::create_directories(t.state("page-002.ink.json") / "in-the-way");
  FakeReading fake;
  for (std::size_t k = 0; k < 3; ++k) fake.pages[k] = [] { return one_fragment_page(); };
  EXPECT_EQ(message_of([&] { t.run(fake); }),
            "cannot write " + t.state("page-002.ink.json").string() + ": Is a directory; page 2 is not checkpointed");
  EXPECT_TRUE(fs::exists(t.state("page-001.json")));
  EXPECT_FALSE(fs::exists(t.state("page-002.json")));
  // Page 3 was not begun: the call ends at the first page that cannot be stored.
  EXPECT_EQ(fake.read, (std::vector<std::size_t>{0, 1}));
  fs::remove_all(t.state("page-002.ink.json"));
  FakeReading again;
  for (std::size_t k = 0; k < 3; ++k) again.pages[k] = [] { return one_fragment_page(); };
  EXPECT_FALSE(t.run(again));
  // Page 1 comes back from its checkpoint. Page 2 has none, because its checkpoint would have
  // vouched for an ink map that was not there.
  EXPECT_EQ(again.read, (std::vector<std::size_t>{1, 2}));
  EXPECT_TRUE(fs::exists(t.state("page-002.ink.json")));
}

TEST(CollectionSplit, CheckpointIsWrittenOnlyAfterItsInkMaps) {
  Split s;
  FakeReading first;
  for (std::size_t k = 0; k < 3; ++k) first.pages[k] = [] { return one_fragment_page(); };
  ASSERT_FALSE(s.run(first));
  const std::string old_map = kp::read_text_file(s.state("page-002.ink.json").string());
  // Page 2's checkpoint cannot be written this time; its new ink map stands already.
  fs::remove(s.state("page-002.json"));
  // Blocks the checkpoint's name in the same way as the ink map's name above, so the failure falls
  // between the two writes.
  fs::create_directories(s.state("page-002.json") / "in-the-way");
  // Makes the run recognise all pages, whatever stands at the checkpoint names.
  s.host.recompute = true;
  FakeReading again;
  for (std::size_t k = 0; k < 3; ++k) again.pages[k] = [] { return one_fragment_page(5); };
  again.pages[1] = [] {
    kp::PageResult r = one_fragment_page(5);
    // A value the first run did not write, so the file shows whether the new map reached the disk.
    r.ink_map->notes[0].work_x = 77.0;
    return r;
  };
  EXPECT_EQ(message_of([&] { s.run(again); }),
            "cannot write " + s.state("page-002.json").string() + ": Is a directory; page 2 is not checkpointed");
  const std::string new_map = kp::read_text_file(s.state("page-002.ink.json").string());
  // The map on disk is already the new one although its checkpoint failed. In the opposite order,
  // a stop between the writes would leave a checkpoint whose map is missing or old.
  EXPECT_NE(new_map, old_map);
  EXPECT_EQ(nlohmann::json::parse(new_map)["notes"][0]["work_x"], 77.0);
}

// A page reading that writes each page's one fragment from its Step 11
// input, on the document's pooled counts when the run carries them, as the
// page run does.
struct SungReading {
  std::vector<kp::Step11Page> pages;
  std::vector<std::size_t> read;
  std::vector<bool> pooled;  // per read: whether the run carried the document's counts
  bool fail_pooled = false;  // a read on the pooled counts throws

  kp::PageReading reading() {
    kp::PageReading r;
    r.read = [this](std::size_t k, const kp::PageRun& run) {
      read.push_back(k);
      // Counts are present when the split asks for a page a second time, after pooling; the first
      // reading goes without them.
      pooled.push_back(run.document_counts != nullptr);
      if (fail_pooled && run.document_counts) throw std::runtime_error("unreadable page image");
      kp::PageResult result = one_fragment_page();
      // These pages carry no ink, so the test is about the text alone.
      result.ink_map.reset();
      std::optional<kyv::musicxml::divisi::PageLedger> ledger;
      if (run.document_counts) {
        // Takes a copy of the document's counts and puts this page's own slots into it: the
        // amounts are pooled, the slots stay those of the page.
        ledger = *run.document_counts;
        ledger->slots = pages.at(k).slots;
      }
      // Without a ledger the null pointer makes the page decide on its own counts.
      result.fragments[0].xml =
          kyv::musicxml::write_musicxml(kp::build_step11_page(pages.at(k), ledger ? &*ledger : nullptr));
      // Handing back the Step 11 input gives the split what it needs to pool the counts of the
      // pages it has just read.
      result.step11_pages = {pages.at(k)};
      return result;
    };
    return r;
  }
};

// A split staff line shows in the text as a second voice.
bool two_voices(const std::string& xml) { return xml.find("<voice>2</voice>") != std::string::npos; }

// Looks at the first fragment; at() throws if the page has none, instead of reading past the end.
std::string checkpoint_xml(const Split& s, const std::string& name) {
  return kp::parse_page_checkpoint(kp::read_text_file(s.state(name).string())).fragments.at(0).xml;
}

TEST(CollectionSplit, DivisiCountsArePooledOverThePagesRecognised) {
  Split s;
  s.pages = {"in/page-001.png", "in/page-002.png"};
  SungReading sung;
  // One staff line under one slot: 8 columns of two heads on a stem alone
  // are too few to split, 8 + 28 pooled are enough; 28 split alone.
  sung.pages = {kp::testing::sung_page(8, 3), kp::testing::sung_page(28, 3)};

  // Page 1 alone first: pooled over itself it writes the same, so it is not written again.
  const std::vector<std::string> both = s.pages;
  // The state folder keeps page 1's checkpoint for the next run, which then adds page 2.
  s.pages = {both[0]};
  ::testing::internal::CaptureStdout();
  ASSERT_FALSE(kp::run_split_collection_with(sung.reading(), s.base, s.pages, s.options, s.host));
  EXPECT_THAT(::testing::internal::GetCapturedStdout(),
              ::testing::HasSubstr("divisi counts pooled over the document: 0 page(s) written again\n"));
  // One entry means there was no second reading: the pooled counts of a single page are its own.
  EXPECT_EQ(sung.read, (std::vector<std::size_t>{0}));
  const std::string alone = kp::read_text_file(s.state("page-001.json").string());
  EXPECT_FALSE(two_voices(checkpoint_xml(s, "page-001.json")));

  // Both pages, page 1 read back: it keeps its text and page 2 pools alone.
  s.pages = both;
  // The records add up over runs, so they are emptied before each one that is checked.
  sung.read.clear();
  sung.pooled.clear();
  ::testing::internal::CaptureStdout();
  ASSERT_FALSE(kp::run_split_collection_with(sung.reading(), s.base, s.pages, s.options, s.host));
  EXPECT_THAT(::testing::internal::GetCapturedStdout(),
              ::testing::HasSubstr("divisi counts pooled over the document: 0 page(s) written again\n"));
  EXPECT_EQ(sung.read, (std::vector<std::size_t>{1}));
  // The text is the same byte for byte: a page read back is not rewritten on counts from pages
  // recognised later.
  EXPECT_EQ(kp::read_text_file(s.state("page-001.json").string()), alone);
  EXPECT_TRUE(two_voices(checkpoint_xml(s, "page-002.json")));

  // Both recognised: page 1 is read again on the pooled counts and now
  // splits; page 2, which split alone already, is not read again.
  s.host.recompute = true;
  sung.read.clear();
  sung.pooled.clear();
  const std::string page_two = kp::read_text_file(s.state("page-002.json").string());
  ::testing::internal::CaptureStdout();
  ASSERT_FALSE(kp::run_split_collection_with(sung.reading(), s.base, s.pages, s.options, s.host));
  EXPECT_THAT(::testing::internal::GetCapturedStdout(),
              ::testing::HasSubstr("divisi counts pooled over the document: 1 page(s) written again\n"));
  // Both pages are read first and page 1 again afterwards, since the pooled counts exist only when
  // the last page is done. The flags below confirm that the third reading alone carried them.
  EXPECT_EQ(sung.read, (std::vector<std::size_t>{0, 1, 0}));
  EXPECT_EQ(sung.pooled, (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(two_voices(checkpoint_xml(s, "page-001.json")));
  EXPECT_EQ(kp::read_text_file(s.state("page-002.json").string()), page_two);
  const std::string number = kp::read_text_file(s.out("001.musicxml").string());
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(number, "a Number of two pooled pages"));
  // Searches no further than the first measure 3, so that a second voice later in the Number does
  // not satisfy the check.
  EXPECT_TRUE(two_voices(number.substr(0, number.find("<measure number=\"3\""))));

  // A page that does not read again keeps what it was first written with.
  sung.fail_pooled = true;
  sung.read.clear();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(kp::run_split_collection_with(sung.reading(), s.base, s.pages, s.options, s.host));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("  warning: page 1 kept as first written: unreadable page image\n"));
  EXPECT_THAT(::testing::internal::GetCapturedStdout(),
              ::testing::HasSubstr("divisi counts pooled over the document: 0 page(s) written again\n"));
  EXPECT_EQ(sung.read, (std::vector<std::size_t>{0, 1, 0}));
  // Page 1 is back to the unsplit text of its own counts, and the failed second reading does not
  // put it on the list of failed pages.
  EXPECT_FALSE(two_voices(checkpoint_xml(s, "page-001.json")));
  EXPECT_EQ(manifest_of(s)["failed_pages"], nlohmann::json::array());
}

TEST(CollectionSplit, ABadPageSourceRecordFailsOnlyItsPage) {
  // Runs once in page order and once with pages prepared ahead, since an error met during
  // preparation has to reach the same page's result.
  for (const bool ahead : {false, true}) {
    Split s;
    s.host.read_ahead = ahead;
    fs::create_directories(s.scratch.dir / "in");
    // The paths now lie in a real folder, so that a source record can stand beside page 2. The
    // images themselves are not created.
    for (std::size_t k = 0; k < 3; ++k)
      s.pages[k] = (s.scratch.dir / "in" / ("page-00" + std::to_string(k + 1) + ".png")).string();
    // A resolution of 0 is refused. The record belongs to page 2 alone, so the pages on both sides
    // must still be read.
    kp::write_text_file((s.scratch.dir / "in" / "page-002.source.json").string(),
                        "{\"schema\": \"page-source/1\", \"dpi\": 0}");
    FakeReading fake;
    for (std::size_t k = 0; k < 3; ++k) fake.pages[k] = [] { return one_fragment_page(); };
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    bool failed = false;
    const std::string message = message_of([&] { failed = s.run(fake); });
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(message, "(no exception)") << ahead;
    EXPECT_TRUE(failed) << ahead;
    EXPECT_THAT(err, ::testing::HasSubstr("page-002.source.json gives dpi as 0"));
    EXPECT_THAT(err, ::testing::HasSubstr(" \u2014 page 2 failed, listed in failed_pages\n"));
    ASSERT_TRUE(fs::exists(s.out("manifest.json"))) << ahead;
    EXPECT_EQ(manifest_of(s)["failed_pages"], nlohmann::json::array({2})) << ahead;
    // Pages prepared ahead are completed through finish and the others through read, so the list
    // to look at depends on the mode.
    std::vector<std::size_t> read = ahead ? fake.finished : fake.read;
    EXPECT_EQ(read, (std::vector<std::size_t>{0, 2})) << ahead;
  }
}

TEST(CollectionSplit, AnUnreadableCheckpointIsNamed) {
  Split s;
  FakeReading first;
  for (std::size_t k = 0; k < 3; ++k) first.pages[k] = [] { return one_fragment_page(); };
  ASSERT_FALSE(s.run(first));
  // The text begins with the current schema and is then cut off. The quick test on the first bytes
  // would pass it; the full parse does not.
  kp::write_text_file(s.state("page-002.json").string(), "{\"schema\": \"collection-page/3\", \"page\": ");
  // Makes the call end with the message instead of setting the file aside.
  s.host.check_checkpoints = false;
  FakeReading none;
  ::testing::internal::CaptureStdout();
  const std::string message = message_of([&] { s.run(none); });
  ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(message, ::testing::StartsWith("page state " + s.state("page-002.json").string() +
                                             " does not read: collection-page: JSON parse failed: "));
}

// Whatever stands in a checkpoint's place that does not read whole (a pipe,
// a folder, a device, a file over the cap, a cut text, ink maps lost or
// changed since, a map named outside the folder) is set aside with one line
// and its page alone read again; the good checkpoints beside it stay.
TEST(CollectionSplit, AnOddOrDamagedCheckpointIsSetAsideAndOnlyItsPageReadAgain) {
  const auto checkpoint = [](const Split& s) { return s.state("page-002.json"); };
  // The spoil function damages page 2 after a good run. The reason is compared as the beginning of
  // what stands in the brackets, so text after it may vary.
  const struct {
    const char* what;
    std::function<void(const Split&)> spoil;
    std::string reason;
  } cases[] = {
      {"a pipe",
       [&](const Split& s) {
         fs::remove(checkpoint(s));
         // Opening a pipe that nobody writes to would block, so the kind of file has to be known
         // before it is opened for reading.
         ASSERT_EQ(::mkfifo(checkpoint(s).c_str(), 0600), 0);
       },
       "it is not a regular file"},
      {"a folder",
       [&](const Split& s) {
         fs::remove(checkpoint(s));
         fs::create_directory(checkpoint(s));
       },
       "it is a directory"},
      {"a device",
       [&](const Split& s) {
         fs::remove(checkpoint(s));
         // The link leads to a device that yields bytes without end, which a reader going on to
         // the end of the file would not survive.
         fs::create_symlink("/dev/zero", checkpoint(s));
       },
       "it is not a regular file"},
      {"a file over the cap",
       [&](const Split& s) { fs::resize_file(checkpoint(s), kyv::core::kMaxCheckpointBytes + 1); },
       "it is larger than 256 MiB"},
      {"a cut text",
       [&](const Split& s) {
         // Half of the text still starts with the right schema, so the parse has to find the
         // damage.
         const std::string text = kp::read_text_file(checkpoint(s).string());
         kp::write_text_file(checkpoint(s).string(), text.substr(0, text.size() / 2));
       },
       "collection-page: JSON parse failed: "},
      {"an ink map changed since",
       [](const Split& s) {
         std::string map = kp::read_text_file(s.state("page-002.ink.json").string());
         // This is the first note's work_x. The new text is as long as the old and still valid
         // JSON, so neither size nor syntax gives the change away.
         map.replace(map.find("10.0"), 4, "11.0");
         kp::write_text_file(s.state("page-002.ink.json").string(), map);
       },
       "its ink map page-002.ink.json was changed after the checkpoint was written"},
      {"an ink map lost", [](const Split& s) { fs::remove(s.state("page-002.ink.json")); },
       "its ink map page-002.ink.json does not read: it does not exist"},
      {"an ink map named outside the folder",
       [&](const Split& s) {
         std::string text = kp::read_text_file(checkpoint(s).string());
         // The name with its quotes is 19 characters. The new name leads to the parent folder, so
         // following it would read a file that does not belong to this work folder.
         text.replace(text.find("\"page-002.ink.json\""), 19, "\"../page-002.ink.json\"");
         kp::write_text_file(checkpoint(s).string(), text);
       },
       "collection-page: ink_maps file must be a file name in the checkpoint's folder"},
  };
  for (const auto& c : cases) {
    Split s;
    FakeReading first;
    for (std::size_t k = 0; k < 3; ++k) first.pages[k] = [] { return one_fragment_page(); };
    ASSERT_FALSE(s.run(first));
    // Taken before the damage; after the repair the manifest must be the same again.
    const std::string manifest = kp::read_text_file(s.out("manifest.json").string());
    c.spoil(s);
    FakeReading again;
    for (std::size_t k = 0; k < 3; ++k) again.pages[k] = [] { return one_fragment_page(); };
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const std::string message = message_of([&] { s.run(again); });
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(message, "(no exception)") << c.what;
    EXPECT_THAT(err, ::testing::HasSubstr("  page-002.json does not read (" + c.reason)) << c.what;
    EXPECT_THAT(err, ::testing::HasSubstr("; page 2 is read again\n")) << c.what;
    // Pages 1 and 3 stay out of this list because their checkpoints are good, which the output
    // lines below show as well.
    EXPECT_EQ(again.read, (std::vector<std::size_t>{1})) << c.what;
    EXPECT_THAT(out, ::testing::HasSubstr("  <- page-001.json (already read)\n")) << c.what;
    EXPECT_THAT(out, ::testing::HasSubstr("  <- page-003.json (already read)\n")) << c.what;
    // Set aside under its own name and the time, and written anew.
    std::vector<std::string> aside;
    for (const auto& e : fs::directory_iterator(s.state("")))
      if (e.path().filename().string().starts_with("page-002.json.unreadable-"))
        aside.push_back(e.path().filename().string());
    EXPECT_EQ(aside.size(), 1u) << c.what;
    // Whatever odd thing stood here has been moved away and an ordinary file written in its place.
    EXPECT_TRUE(fs::is_regular_file(checkpoint(s))) << c.what;
    EXPECT_EQ(kp::read_text_file(s.out("manifest.json").string()), manifest) << c.what;
  }
}

// The pages of collection A, on disk, and the run that read them.
struct OnDisk : Split {
  OnDisk() {
    fs::create_directories(scratch.dir / "in");
    for (std::size_t k = 0; k < 3; ++k) {
      pages[k] = (scratch.dir / "in" / ("page-00" + std::to_string(k + 1) + ".png")).string();
      kp::write_text_file(pages[k], "picture " + std::to_string(k + 1));
    }
  }
  // Each page gets the same music, so the tests tell readings apart by the recorded indexes and
  // not by the result.
  static void fill(FakeReading& fake) {
    for (std::size_t k = 0; k < 3; ++k) fake.pages[k] = [] { return one_fragment_page(); };
  }
};

// Checkpoints carry what their pages were read from: another collection's in
// the same work folder are refused, naming the folder, or the collection
// starts over there, as the caller says; never are they read as this one's.
TEST(CollectionSplit, AnotherCollectionsCheckpointsAreNeverReadAsThisOnes) {
  OnDisk s;
  FakeReading first;
  OnDisk::fill(first);
  ASSERT_FALSE(s.run(first));
  const std::string a_manifest = kp::read_text_file(s.out("manifest.json").string());

  // Collection B: other pages into the same work folder.
  OnDisk b;
  // B's images have the same bytes as A's but lie in another folder, so equal bytes alone do not
  // make the checkpoints B's.
  b.options.page_state_dir = s.options.page_state_dir;
  b.options.output_dir = (b.scratch.dir / "out").string();
  // Three checkpoints that all belong elsewhere end the call before any page is read.
  b.host.other_collection = kp::OtherCollection::refuse;
  FakeReading refused;
  OnDisk::fill(refused);
  EXPECT_EQ(message_of([&] { b.run(refused); }),
            "the work folder " + *s.options.page_state_dir +
                " holds the checkpoints of another collection (page-001.json, page-002.json, page-003.json); they "
                "are not read as this collection's");
  EXPECT_TRUE(refused.read.empty());
  // A's checkpoints stand untouched and still read back as A's.
  FakeReading none;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(s.run(none));
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(none.read.empty());
  EXPECT_EQ(kp::read_text_file(s.out("manifest.json").string()), a_manifest);

  // The same state of the folder, with the other choice: the checkpoints are dropped and B's own
  // are written.
  b.host.other_collection = kp::OtherCollection::start_over;
  FakeReading over;
  OnDisk::fill(over);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(b.run(over));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("3 checkpoint(s) belong to another collection: this collection starts over\n"));
  EXPECT_EQ(over.read, (std::vector<std::size_t>{0, 1, 2}));

  // One page image changed since: that page alone is read again.
  kp::write_text_file(b.pages[1], "another picture");
  FakeReading changed;
  OnDisk::fill(changed);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(b.run(changed));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("  page-002.json was read from another page image or with other options: page 2 "
                                   "is read again\n"));
  EXPECT_EQ(changed.read, (std::vector<std::size_t>{1}));

  // Other run options read every page otherwise: none is this run's.
  b.base.options.merge.name_fold = false;
  b.host.other_collection = kp::OtherCollection::refuse;
  FakeReading capo;
  OnDisk::fill(capo);
  EXPECT_THAT(message_of([&] { b.run(capo); }), ::testing::HasSubstr("holds the checkpoints of another collection"));
}

// A small file system of its own in a child process (a tmpfs in a mount
// namespace of its own); false when this machine lets no test make one.
bool mount_small_tmpfs(const fs::path& at, std::size_t bytes) {
  // Mounting needs privileges. A process without them gets a user namespace of its own, in which
  // it may mount.
  if (::geteuid() != 0) {
    // The ids are taken before unshare, because inside the new namespace they read as unmapped
    // until the maps are written.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    const auto put = [](const char* file, const std::string& text) { std::ofstream(file) << text; };
    // The kernel accepts a gid_map from an unprivileged process only after setgroups has been
    // denied, so this line comes before that one.
    put("/proc/self/setgroups", "deny");
    // Maps one id: root inside is the calling user outside.
    put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  } else if (::unshare(CLONE_NEWNS) != 0) {
    return false;
  }
  // Makes every mount private to this namespace, so that the tmpfs does not spread to the rest of
  // the machine.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  fs::create_directories(at);
  const std::string options = "size=" + std::to_string(bytes);
  return ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// Takes all the room of the file system at `dir` but `keep` bytes.
void fill_up(const fs::path& dir, std::uint64_t keep) {
  struct statvfs st {};
  ::statvfs(dir.c_str(), &st);
  // Counts the blocks open to ordinary users, in bytes, before the filler file exists.
  const std::uint64_t room = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  std::ofstream filler(dir / "filler", std::ios::binary);
  const std::string block(4096, 'x');
  // Writes a block only while that block and the kept bytes both fit. With 12288 bytes of room and
  // 4096 to keep, two blocks are written and 4096 bytes stay free.
  for (std::uint64_t n = 0; n + keep + block.size() <= room; n += block.size()) filler << block;
  filler.flush();
}

// Rounds up to whole blocks of 4096, since a file takes up its last block in full: 1 gives 4096,
// 4096 stays 4096, 4097 gives 8192.
std::uint64_t in_blocks(std::uintmax_t bytes) { return (bytes + 4095) / 4096 * 4096; }

// Runs `body` in a child whose `mount` is a small tmpfs; what it says comes
// back, or nothing when no tmpfs could be made.
std::optional<std::string> on_small_tmpfs(const fs::path& mount, const fs::path& report,
                                          const std::function<std::string()>& body) {
  // The namespaces are changed in a child so that the test process keeps its own. The child also
  // has a single thread, which unshare demands for a user namespace. It works on a copy of memory,
  // so what body changes in captured objects does not reach the parent.
  const pid_t child = ::fork();
  if (child == 0) {
    // Exit code 77 is the agreed sign for no tmpfs; the size is 1 MiB.
    if (!mount_small_tmpfs(mount, 1 << 20)) ::_exit(77);
    std::string said;
    try {
      // Results travel as text, because a gtest check that fails in the child would not be counted
      // in the parent.
      said = body();
    } catch (const std::exception& e) {
      said = std::string("thrown: ") + e.what();
    }
    // The report has to lie outside the mount, which the parent cannot see. The temporary stream
    // is closed at the end of this statement, and it must be, since _exit flushes nothing and runs
    // no destructors.
    std::ofstream(report) << said;
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 77) return std::nullopt;
  return kp::testing::file_text(report);
}

// A full disk loses nothing: the split stops with the system's reason and
// fails, no page is checkpointed without its ink maps, and once there is
// room a resumed run writes the same files as a run that never stopped.
TEST(CollectionSplit, AFullDiskStopsTheSplitAndAResumeWritesTheSameFiles) {
  // The run that never meets a full disk; its files are the standard for both halves of the test.
  Split whole;
  {
    FakeReading fake;
    for (std::size_t k = 0; k < 3; ++k) fake.pages[k] = [] { return one_fragment_page(); };
    ::testing::internal::CaptureStdout();
    ASSERT_FALSE(whole.run(fake));
    ::testing::internal::GetCapturedStdout();
  }
  const std::vector<std::string> outputs = {"001.musicxml", "001.ink.json", "manifest.json"};
  // Returns the names that differ as text, so that the answer can be part of what the child
  // reports.
  const auto same_outputs = [&](const Split& s) {
    std::string differ;
    for (const std::string& name : outputs)
      if (kp::testing::file_text(s.out(name)) != kp::testing::file_text(whole.out(name))) differ += " " + name;
    return differ.empty() ? std::string("same") : "differ:" + differ;
  };
  // Starts each run with a new fake and gives back its message, which is the no exception text
  // when the run ends well.
  const auto run_all = [](Split& s) {
    FakeReading fake;
    for (std::size_t k = 0; k < 3; ++k) fake.pages[k] = [] { return one_fragment_page(); };
    return message_of([&] { s.run(fake); });
  };

  // The work folder full: page 1's ink map is refused, so page 1 is not checkpointed.
  Split work;
  const fs::path full = work.scratch.dir / "full";
  // Only the state folder moves to the small disk, so the refusal has to come from a checkpoint or
  // its ink map. The option is set before the fork, so parent and child agree on the path in the
  // message.
  work.options.page_state_dir = (full / "state").string();
  const std::optional<std::string> said = on_small_tmpfs(full, work.scratch.dir / "report", [&] {
    fs::create_directories(*work.options.page_state_dir);
    // Nothing is kept free, so the first file with content is refused.
    fill_up(full, 0);
    std::string out = run_all(work) + "\n";
    out += fs::exists(work.state("page-001.json")) ? "checkpointed\n" : "not checkpointed\n";
    // Removing the filler gives the room back, and the second run on the same folder has to
    // recover unaided.
    fs::remove(full / "filler");
    out += run_all(work) + "\n";
    return out + same_outputs(work);
  });
  // The skip is decided here once; below, where the tmpfs has already been shown to work, its
  // absence is a failure.
  if (!said) GTEST_SKIP() << "no small tmpfs can be made here (unshare or mount refused), so no disk can be filled";
  EXPECT_EQ(*said, "cannot write " + work.state("page-001.ink.json").string() +
                       ": No space left on device; page 1 is not checkpointed\nnot checkpointed\n(no exception)\nsame");

  // The output folder with room for the piece and the manifest but not its
  // ink map: the split fails, naming it, where it once ended well.
  Split out;
  const fs::path small = out.scratch.dir / "small";
  out.options.output_dir = (small / "out").string();
  // The sizes come from the undisturbed run, whose two files have the same content, and are
  // rounded up to blocks because that is how the small disk spends its room.
  const std::uint64_t keep =
      in_blocks(fs::file_size(whole.out("001.musicxml"))) + in_blocks(fs::file_size(whole.out("manifest.json")));
  const std::optional<std::string> told = on_small_tmpfs(small, out.scratch.dir / "report", [&] {
    fs::create_directories(out.options.output_dir);
    // Leaves less than one block beyond those two files. The state folder is on the ordinary disk,
    // so the pages are checkpointed and only the output is short of room.
    fill_up(small, keep);
    std::string text = run_all(out) + "\n";
    fs::remove(small / "filler");
    text += run_all(out) + "\n";
    return text + same_outputs(out);
  });
  ASSERT_TRUE(told);
  // The exception names the Number as well as the map, and the resumed run completes all three
  // files from the checkpoints.
  EXPECT_EQ(*told, "the Ink Maps of 001.musicxml could not be written: cannot write " +
                       out.out("001.ink.json").string() + ": No space left on device\n(no exception)\nsame");
}

TEST(CollectionSplit, PagesAheadPrepareUnreadPagesOnAnotherThread) {
  Split s;
  s.pages.push_back("in/page-004.png");
  // Page 2 is read back in between.
  {
    // An earlier run over the same folders, made only to leave four checkpoints; removing three of
    // them below leaves page 2 as the one to be read back.
    Split only;
    only.options.page_state_dir = s.options.page_state_dir;
    only.options.output_dir = s.options.output_dir;
    only.pages = s.pages;
    FakeReading all;
    for (std::size_t k = 0; k < 4; ++k) all.pages[k] = [] { return one_fragment_page(); };
    ASSERT_FALSE(only.run(all));
  }
  fs::remove(s.state("page-001.json"));
  fs::remove(s.state("page-003.json"));
  fs::remove(s.state("page-004.json"));
  s.host.read_ahead = true;
  FakeReading fake;
  for (std::size_t k = 0; k < 4; ++k) fake.pages[k] = [] { return one_fragment_page(); };
  fake.pages.erase(3);  // the preparation succeeds, the rest of page 4 fails
  ::testing::internal::CaptureStderr();
  // True because of page 4, whose error comes out of finish and not out of its preparation.
  EXPECT_TRUE(s.run(fake));
  ::testing::internal::GetCapturedStderr();
  // The page with a checkpoint is passed over, and the order of the pages is kept. Both lists
  // agree, so each preparation was used.
  EXPECT_EQ(fake.prepared, (std::vector<std::size_t>{0, 2, 3}));
  EXPECT_EQ(fake.finished, (std::vector<std::size_t>{0, 2, 3}));
  // With pages prepared ahead, the one-go function is not called at all.
  EXPECT_TRUE(fake.read.empty());
  // The test's own thread is the one that called the split, so it must not appear among the
  // preparing threads.
  EXPECT_EQ(fake.prepare_threads.count(std::this_thread::get_id()), 0u);

  // One unread page: nothing is prepared ahead.
  fs::remove(s.state("page-001.json"));
  FakeReading single;
  for (std::size_t k = 0; k < 4; ++k) single.pages[k] = [] { return one_fragment_page(); };
  ::testing::internal::CaptureStderr();
  s.run(single);
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(single.prepared.empty());
  EXPECT_EQ(single.read, (std::vector<std::size_t>{0}));
}

TEST(CollectionSplit, AWrongTranspositionStopsBeforeThePages) {
  Split s;
  // An unknown name must be refused before the first page, or the mistake would show only after
  // the pages had been recognised.
  s.base.options.musicxml.transpose_for = "kazoo";
  FakeReading fake;
  EXPECT_NE(message_of([&] { s.run(fake); }), "(no exception)");
  EXPECT_TRUE(fake.read.empty());
}

TEST(CollectionPageRun, TitlesAndHeadingsFromTheManifest) {
  const kp::PageRun base;
  // The title is the file name without its last extension. A leading dot starts no extension, a
  // dot in a folder name does not count, and page.old.png loses only its last part.
  EXPECT_EQ(kp::collection_page_run(base, ".scan", 1, std::nullopt).title, ".scan");
  EXPECT_EQ(kp::collection_page_run(base, "dir.old/page", 1, std::nullopt).title, "page");
  EXPECT_EQ(kp::collection_page_run(base, "dir/page.old.png", 1, std::nullopt).title, "page.old");
  // Without a manifest the page run has to find the headings itself.
  EXPECT_TRUE(kp::collection_page_run(base, "a.png", 1, std::nullopt).detect_number_headings);
  kyv::collection::CollectionManifest m;
  kyv::collection::ManifestNumber n;
  n.index = 2;
  // The segment lies on page 3, the page asked for below, so its 2 and its 500 come back as the
  // gap and upper row of the heading band.
  n.segments = {{3, 2, 4, 500, 900}};
  m.numbers = {n};
  const kp::PageRun run = kp::collection_page_run(base, "a.png", 3, m);
  // A manifest already says where Numbers begin, so looking for headings is turned off and the
  // bands are handed over instead.
  EXPECT_FALSE(run.detect_number_headings);
  ASSERT_EQ(run.heading_bands.size(), 1u);
  EXPECT_EQ(run.heading_bands[0].gap, 2u);
  EXPECT_EQ(run.heading_bands[0].y0, 500.0f);
}

TEST(CollectionPage, RecordAndInkOfOneReading) {
  kp::PageResult two;
  for (int i = 0; i < 2; ++i) {
    kp::PageFragment f;
    f.band_y0 = 100.4f;
    f.band_y1 = 250.5f;
    // Resized 1000 rows against 2000 cropped ones give a factor of 2: 100.4 becomes 201 and 250.5
    // becomes 501.
    f.resized = {1000, 1};
    f.autocropped = {2000, 1};
    // Only the first fragment has a heading, which shows below whether the lists of the record
    // keep step with the fragments.
    if (i == 0) f.heading = kyv::staff::HeadingBand{50.0f, 60.0f, 0, 1.0f, 0.0f, 0.0f};
    two.fragments.push_back(f);
  }
  kp::InkMap map;
  map.pages.push_back({1, "p.png", {}});
  // The second fragment's missing map holds its place, so that positions still match the
  // fragments.
  two.fragment_ink_maps = {map, std::nullopt};
  two.printed_page = 9;
  kp::CollectionPageCheckpoint record;
  kp::CollectionPageInk ink;
  kp::recognize_collection_page_with(
      record, {}, [&](const kp::PageRun&) { return two; }, 4, &ink);
  EXPECT_EQ(record.page, 4u);
  EXPECT_EQ(record.printed_page, 9);
  EXPECT_EQ(record.trim_bands[0], (kp::TrimBand{201, 501}));
  // The heading's rows 50 and 60 double like the band's, and the page number is the one passed in
  // the call.
  EXPECT_EQ(record.trim_headings[0], (kp::TrimHeading{4, 100, 120}));
  // An empty entry, not a shorter list: index 1 still means the second fragment.
  EXPECT_FALSE(record.trim_headings[1]);
  EXPECT_EQ(record.trim_empty_headings.size(), 2u);
  // The result had maps for its fragments and none for the page as a whole.
  EXPECT_FALSE(ink.page);
  ASSERT_EQ(ink.fragments.size(), 2u);
  // The map came in as page 1 and is renumbered to page 4 of the collection.
  EXPECT_EQ(ink.fragments[0]->pages[0].page, 4u);
  EXPECT_FALSE(ink.fragments[1]);

  ::testing::internal::CaptureStderr();
  // Calling an empty function throws, and that error is taken as a failed page like any other. The
  // record and ink of the call before are passed in again on purpose.
  kp::recognize_collection_page_with(record, {}, {}, 3, &ink);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("\u2014 page 3 failed, listed in failed_pages\n"));
  EXPECT_TRUE(record.failed);
  // The maps of the earlier page are gone, so a reused object does not pass them on to the failed
  // one.
  EXPECT_TRUE(ink.fragments.empty());
  ::testing::internal::CaptureStderr();
  // The ink pointer may be null when the caller wants the record alone.
  kp::recognize_collection_page_with(
      record, {}, [](const kp::PageRun&) { return kp::PageResult{}; }, 3, nullptr);
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(record.without_music);
  // The failure left by the previous call is cleared again, and so are the bands of the first one.
  EXPECT_FALSE(record.failed);
  EXPECT_TRUE(record.trim_bands.empty());
}

TEST(CollectionSplit, AnErrorWhileAPageIsPreparedLeavesAfterThePreparation) {
  Split s;
  // Without a state folder nothing is read back, so all three pages are open for preparation.
  s.options.page_state_dir.reset();
  s.host.read_ahead = true;
  FakeReading fake;
  for (std::size_t k = 0; k < 3; ++k) fake.pages[k] = [] { return one_fragment_page(); };
  kp::PageReading reading = fake.reading();
  // Set on the preparing thread and read on this one, hence atomic.
  std::atomic<bool> second_prepared{false};
  // Keeps the fake's own function, because the line below replaces the one the wrapper has to
  // call.
  const auto prepare = reading.prepare;
  reading.prepare = [&](std::size_t k, const kp::PageRun& run) {
    if (k == 1) {
      // The delay keeps page 2's preparation running while the callback throws. The flag is set
      // after it, so it tells a preparation that ended from one that merely began.
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      second_prepared = true;
    }
    return prepare(k, run);
  };
  s.host.on_page_started = [](std::size_t p, std::size_t) {
    // Callback pages count from 1, so this is the page with index 1 above.
    if (p == 2) throw std::runtime_error("stopped at page 2");
  };
  EXPECT_EQ(message_of([&] { kp::run_split_collection_with(reading, s.base, s.pages, s.options, s.host); }),
            "stopped at page 2");
  // The call waited for the running preparation before it let the exception out. Otherwise that
  // thread could go on using the fake and the flag after the test had destroyed them.
  EXPECT_TRUE(second_prepared);
}

}  // namespace
