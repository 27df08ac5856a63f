// A sample page through the development models, run once with its Step 10
// dumps written and then resumed from each of them: every run must end the
// same way, with the same staves decoded and corrected.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "imageio/imageio.hpp"
#include "pipeline/boundary_files.hpp"
#include "pipeline/decode_payload.hpp"
#include "par/lanes.hpp"
#include "pipeline/page_run.hpp"
#include "pipeline/page_text/reading/sessions.hpp"
#include "step10/decode/staff_decoder.hpp"
#include "pipeline/processor.hpp"
#include "pipeline/step10_input.hpp"
#include "scratch.hpp"

namespace kyv::pipeline {
namespace {

namespace fs = std::filesystem;

using testing::file_text;
using testing::Scratch;

// How one run ended: its fragments, or the message it stopped with, and what
// it left behind of Step 10.
struct Outcome {
  std::vector<std::string> xml;
  // The runtime_error's message, left empty when run_page returned; a run that stops can thus
  // still be compared with its resumed runs.
  std::string stopped;
  std::string symbols;
  std::string invariants;
  // Compares all four members, so a resumed run must match in its error text and both dumped files
  // as well as in its fragments.
  bool operator==(const Outcome&) const = default;
};

// Both the Processor and its runs take their options from here, because run_page refuses a run
// whose session options differ from the Processor's.
config::RunOptions options() {
  config::RunOptions o;
  o.inference_seam.cache = "";
  return o;
}

// Takes the run by value and overwrites its options and output paths; the caller's dump and resume
// fields pass through unchanged.
Outcome run_once(Processor& processor, const Array3<std::uint8_t>& image, PageRun run, const fs::path& out) {
  run.options = options();
  run.debug_output_dir = out;
  run.diagnostics.step10.dump_symbols = (out / "symbols.txt").string();
  Outcome o;
  try {
    for (const PageFragment& f : processor.run_page(image, run).fragments) o.xml.push_back(f.xml);
  } catch (const NoStaffsDetected&) {
    // This handler must stay ahead of the runtime_error one: a page found to have no staves should
    // fail the test, not be recorded in stopped as an ordinary ending.
    throw;
  } catch (const std::runtime_error& e) {
    o.stopped = e.what();
  }
  // Read after a stopped run too. file_text gives an empty string for a file that cannot be
  // opened, so a dump that was not written shows up as empty text.
  o.symbols = file_text(out / "symbols.txt");
  o.invariants = file_text(out / "10_invariants.json");
  return o;
}

TEST(ResumedRun, EndsAsTheRunThatWroteTheDump) {
  Scratch s;
  Processor processor(KYV_DEV_MODELS, options());
  const Array3<std::uint8_t> image = imageio::load_rgb(KYV_SAMPLE_PAGE);
  const fs::path dumps = s.dir / "dumps";

  PageRun first;
  first.dump_steps_dir = dumps;
  const Outcome original = run_once(processor, image, first, s.dir / "first");
  // Without this, runs that all wrote no symbols would compare equal and the test would prove
  // nothing about decoding.
  ASSERT_FALSE(original.symbols.empty());
  const std::uint64_t key = page_content_key(image);
  EXPECT_TRUE(fs::exists(boundary_path(dumps, key)));
  EXPECT_TRUE(fs::exists(decoded_path(dumps, key)));
  EXPECT_FALSE(fs::exists(nostaffs_marker_path(dumps, key)));

  // Each resumed run writes to its own directory, from-10 or from-100, so its outcome cannot pick
  // up files left by another run.
  for (int step : {10, 100}) {
    PageRun again;
    again.resume_dir = dumps;
    again.resume_step = step;
    EXPECT_EQ(run_once(processor, image, again, s.dir / ("from-" + std::to_string(step))), original) << step;
  }

  // Another page has no dump there.
  Array3<std::uint8_t> other = image;
  // Flipping one bit of the copy keeps the page's size and changes only its content, which must be
  // enough to give another page_content_key and so another dump path.
  other.data[0] ^= 1;
  PageRun missing;
  missing.resume_dir = dumps;
  missing.resume_step = 100;
  missing.options = options();
  try {
    processor.run_page(other, missing);
    ADD_FAILURE() << "a page without a dump resumed";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), boundary_path(dumps, page_content_key(other)).string() +
                                         ": no Step 10 input for this page (was it dumped with --dump-steps from "
                                         "this same page?)");
  }
}

TEST(ResumedRun, APageWithoutStavesLeavesItsMarkerAndResumesToTheSameRefusal) {
  Scratch s;
  Processor processor(KYV_DEV_MODELS, options());
  const Array3<std::uint8_t> blank(600, 400, 3, 255);
  const std::uint64_t key = page_content_key(blank);
  const fs::path dumps = s.dir / "dumps";
  fs::create_directories(dumps);
  // Plants a Step 10 input under this page's key. The run below must remove it when it finds no
  // staves, or a later resume would pick up input that does not belong to that result. The
  // temporary stream closes, and so flushes, at the end of the statement.
  std::ofstream(boundary_path(dumps, key)) << "stale";

  PageRun run;
  run.options = options();
  run.dump_steps_dir = dumps;
  EXPECT_THROW(processor.run_page(blank, run), NoStaffsDetected);
  EXPECT_TRUE(nostaffs_marker_present(nostaffs_marker_path(dumps, key), key));
  EXPECT_FALSE(fs::exists(boundary_path(dumps, key)));

  PageRun resumed;
  resumed.options = options();
  resumed.resume_dir = dumps;
  resumed.resume_step = 10;
  // With the boundary file gone, the marker is what makes this NoStaffsDetected; the page without
  // any dump in the test above gets a message about missing Step 10 input instead.
  EXPECT_THROW(processor.run_page(blank, resumed), NoStaffsDetected);
}

bool carries_line(const PageResult& result, const std::string& text) {
  for (const PageFragment& f : result.fragments)
    for (const page_text::OtherLine& l : f.text_lines)
      if (l.text == text) return true;
  return false;
}

// Plants a line in the dumped page-text reading and uses it as a tracer: a resumed run that
// carries the line took the stored reading, and one that lacks it did not.
TEST(ResumedRun, TakesTheStoredPageTextOnlyWhereItFitsTheLanguage) {
  Scratch s;
  Processor processor(KYV_DEV_MODELS, options());
  const Array3<std::uint8_t> image = imageio::load_rgb(KYV_SAMPLE_PAGE);
  const fs::path dumps = s.dir / "dumps";
  const std::uint64_t key = page_content_key(image);

  PageRun first;
  first.options = options();
  first.dump_steps_dir = dumps;
  first.page_text_boundary = true;
  const PageResult original = processor.run_page(image, first);
  const fs::path path = page_text_read_path(dumps, key);
  ASSERT_TRUE(fs::exists(path));
  PageTextRead read = read_page_text_read(path, key);
  EXPECT_EQ(read.language_at_start, "");

  // The stored reading gains a line near the page's foot and says it decided "de".
  const Step10Input input = read_step10_input(boundary_path(dumps, key), key);
  // Centred across the page and 95% of the way down: on a page of 1000 rows, y is 950 and the
  // line's box spans 940 to 960.
  const double x = static_cast<double>(input.page.cols) / 2.0, y = static_cast<double>(input.page.rows) * 0.95;
  const std::string mark = "Kept from the dump";
  read.page_text.other.push_back(
      {x, y, mark, 0.99, x - 100.0, x + 100.0, y - 10.0, y + 10.0, page_text::TextRole::unknown});
  read.language_decided = "de";
  // Written back under the same path and key, so the resumed runs find the altered reading in
  // place of the one the first run stored.
  write_page_text_read(path, key, read);
  ASSERT_FALSE(carries_line(original, mark));

  struct Case {
    const char* decided;  // the run's language at start
    bool boundary;
    bool taken;
    const char* after;
  };
  // With no language at start the stored reading is taken and its "de" becomes the run's language.
  // A run starting with "fr" does not take it and keeps "fr". With the boundary off it is not
  // taken either, and the resulting language is left unchecked.
  const Case cases[] = {{nullptr, true, true, "de"}, {"fr", true, false, "fr"}, {nullptr, false, false, nullptr}};
  for (const Case& c : cases) {
    PageRun resumed;
    resumed.options = options();
    // Set afresh for each case, since a run can change it: the first case starts with none and
    // ends with "de".
    resumed.options.page_text.lang_decision->lang = c.decided;
    resumed.resume_dir = dumps;
    resumed.resume_step = 100;
    resumed.page_text_boundary = c.boundary;
    const PageResult result = processor.run_page(image, resumed);
    EXPECT_EQ(carries_line(result, mark), c.taken) << (c.decided ? c.decided : "none") << " " << c.boundary;
    const char* after = resumed.options.page_text.lang_decision->lang;
    if (c.after) {
      EXPECT_STREQ(after, c.after);
    }
  }
}

TEST(PageTextLane, AReadingThatFailsOnTheLaneFailsThePageAndGivesTheLaneBack) {
  Scratch s;
  Processor processor(KYV_DEV_MODELS, options());
  const Array3<std::uint8_t> image = imageio::load_rgb(KYV_SAMPLE_PAGE);
  const fs::path dumps = s.dir / "dumps";
  PageRun first;
  first.options = options();
  first.dump_steps_dir = dumps;
  processor.run_page(image, first);
  const std::uint64_t key = page_content_key(image);

  const char* threads_env = std::getenv("KYV_THREADS");
  // Copied into a string because the pointer from getenv may no longer be valid once setenv has
  // changed the variable.
  const std::string threads_before = threads_env ? threads_env : "";
  setenv("KYV_THREADS", "4", 1);
  std::atomic<std::uint64_t>& units = par::detail::decode_units_slot();
  // The slot is shared by the whole process, so exchange stores 4 and hands back the old value for
  // the restore at the end.
  const std::uint64_t units_before = units.exchange(4);
  std::atomic<std::uint64_t>& claims = par::detail::extra_lane_claims_slot();
  const std::uint64_t claims_before = claims.load();

  const std::thread::id caller = std::this_thread::get_id();
  // Atomic because the engine's callback may set it on another thread than the one that reads it.
  std::atomic<bool> on_lane = false;
  page_text::PageTextEngine engine([&](const std::string& path, int, bool) -> page_text::PageTextEngine::Model {
    if (std::this_thread::get_id() != caller) on_lane = true;
    throw std::runtime_error(path + ": this detector cannot be opened");
  });
  const step10::StaffDecoder decoder(KYV_DEV_MODELS);
  PageRun run;
  run.options = options();
  run.options.page_text.overlap = true;
  std::string message;
  try {
    // Called directly rather than through the Processor, so that the engine with the failing
    // callback can be passed in; the Step 10 input comes from the dump of the first run.
    run_page_steps(read_step10_input(boundary_path(dumps, key), key), run, decoder, 0, &engine, KYV_DEV_MODELS);
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  // The exception must cross from the lane to the caller. Had nothing been thrown, message would
  // be empty and this find would fail the test.
  EXPECT_NE(message.find(": this detector cannot be opened"), std::string::npos) << message;
  EXPECT_TRUE(on_lane);
  // An unchanged count shows that the claimed lane was released although its work threw.
  EXPECT_EQ(claims.load(), claims_before);

  // The checks above are EXPECTs, which do not leave the test, so the shared settings are restored
  // even when one fails.
  units.store(units_before);
  if (threads_env)
    setenv("KYV_THREADS", threads_before.c_str(), 1);
  else
    unsetenv("KYV_THREADS");
}

}  // namespace
}  // namespace kyv::pipeline
