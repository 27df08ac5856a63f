// A sample page through the development models, run once with its Step 10
// dumps written and then resumed from each of them: every run must end the
// same way, with the same staves decoded and corrected.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "imageio/imageio.hpp"
#include "pipeline/boundary_files.hpp"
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
  std::string stopped;
  std::string symbols;
  std::string invariants;
  bool operator==(const Outcome&) const = default;
};

config::RunOptions options() {
  config::RunOptions o;
  o.inference_seam.cache = "";
  return o;
}

Outcome run_once(Processor& processor, const Array3<std::uint8_t>& image, PageRun run, const fs::path& out) {
  run.options = options();
  run.debug_output_dir = out;
  run.diagnostics.step10.dump_symbols = (out / "symbols.txt").string();
  Outcome o;
  try {
    for (const PageFragment& f : processor.run_page(image, run).fragments) o.xml.push_back(f.xml);
  } catch (const NoStaffsDetected&) {
    throw;
  } catch (const std::runtime_error& e) {
    o.stopped = e.what();
  }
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
  ASSERT_FALSE(original.symbols.empty());
  const std::uint64_t key = page_content_key(image);
  EXPECT_TRUE(fs::exists(boundary_path(dumps, key)));
  EXPECT_TRUE(fs::exists(decoded_path(dumps, key)));
  EXPECT_FALSE(fs::exists(nostaffs_marker_path(dumps, key)));

  for (int step : {10, 100}) {
    PageRun again;
    again.resume_dir = dumps;
    again.resume_step = step;
    EXPECT_EQ(run_once(processor, image, again, s.dir / ("from-" + std::to_string(step))), original) << step;
  }

  // Another page has no dump there.
  Array3<std::uint8_t> other = image;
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
  EXPECT_THROW(processor.run_page(blank, resumed), NoStaffsDetected);
}

}  // namespace
}  // namespace kyv::pipeline
