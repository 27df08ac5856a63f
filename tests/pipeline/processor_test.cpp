/*
 * Exercises the checks that stand around a page run: a run's options are compared with those the
 * Processor was constructed with, and the models directory is checked in the constructor. Failures
 * are asserted by exception type and mostly by message text too, so rewording a message breaks
 * these tests. The remaining cases compare a default PageRun with the installed options, and cover
 * the page checkpoint names and the refusal of an empty split-collection.
 */
#include "pipeline/processor.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/installed_options.hpp"
#include "pipeline/collection_split.hpp"

namespace {

using kyv::config::RunOptions;
using kyv::pipeline::Processor;
using kyv::pipeline::SessionOptionsDiffer;

// The generated segmentation graph and the page-text stand-ins.
std::string models_dir() { return KYV_SEGNET_DIR; }

TEST(Processor, RefusesARunWhoseSessionOptionsDiffer) {
  const Processor processor(models_dir(), RunOptions{});
  RunOptions run;
  run.page_text.hairpins = false;  // a rule switch: sessions need not change
  EXPECT_NO_THROW(processor.check_session_options(run));

  // Two fields now differ at once, so e.path() shows which is compared first: inference_seam.intra
  // is reported, step10.decoder_graph is not.
  run.inference_seam.intra = 4;
  run.step10.decoder_graph = "pruned";
  try {
    processor.check_session_options(run);
    FAIL() << "no SessionOptionsDiffer";
  } catch (const SessionOptionsDiffer& e) {
    EXPECT_STREQ(e.path(), "run_options.inference_seam.intra");  // the first in the comparison order
    EXPECT_THAT(e.what(), ::testing::StartsWith("run_options.inference_seam.intra differs from the value"));
  }
  kyv::Array3<std::uint8_t> page(4, 4, 3, 255);
  kyv::pipeline::PageRun page_run;
  page_run.options = run;
  Processor mutable_processor(models_dir(), RunOptions{});
  EXPECT_THROW(mutable_processor.run_page(page, page_run), SessionOptionsDiffer);
}

TEST(Processor, ConstructionNeedsAModelsDirectory) {
  const std::string missing = models_dir() + "/kyv-no-such-models-dir";
  EXPECT_THAT([&] { Processor p(missing, RunOptions{}); },
              ::testing::ThrowsMessage<std::runtime_error>("the models directory " + missing + " does not exist"));
}

// Page text on: the directory must hold the page-text models, checked before
// any page is read; with page text off the Processor has no engine.
TEST(Processor, PageTextNeedsItsModelsAtConstruction) {
  // This directory exists, so construction gets past the existence check and stops at the missing
  // page-text files instead.
  const std::string bare = std::filesystem::temp_directory_path().string();
  EXPECT_THAT([&] { Processor p(bare, RunOptions{}); },
              ::testing::ThrowsMessage<std::runtime_error>(::testing::HasSubstr("page-text files missing from")));
  RunOptions off;
  off.page_text.page_text = false;
  Processor without(bare, off);
  EXPECT_EQ(without.page_text_engine(), nullptr);
  Processor with(models_dir(), RunOptions{});
  EXPECT_NE(with.page_text_engine(), nullptr);
}

TEST(PageRun, DefaultCopiesTheInstalledOptionsAndSharesTheirLanguageDecision) {
  const kyv::pipeline::PageRun run;
  EXPECT_TRUE(run.title.empty());
  EXPECT_EQ(run.resume_step, 0);
  EXPECT_FALSE(run.debug_output_dir || run.dump_steps_dir || run.resume_dir);
  // Compares the handles, not the language behind them: a decision made through one is seen
  // through the other.
  EXPECT_EQ(run.options.page_text.lang_decision, kyv::abi::current_run_options().page_text.lang_decision);
}

TEST(CollectionSplit, NeedsPagesAndNamesCheckpoints) {
  Processor processor(models_dir(), kyv::abi::current_run_options());
  EXPECT_THAT([&] { kyv::pipeline::run_split_collection(processor, {}, {}, {}, {}); },
              ::testing::ThrowsMessage<std::runtime_error>("split-collection needs one or more pages"));
  // Numbers are padded to three digits but not cut: 1 gives 001 and 1000 keeps four digits, so
  // sorting by name puts page-1000 before page-999.
  EXPECT_EQ(kyv::pipeline::page_checkpoint_name(1), "page-001.json");
  EXPECT_EQ(kyv::pipeline::page_checkpoint_name(999), "page-999.json");
  EXPECT_EQ(kyv::pipeline::page_checkpoint_name(1000), "page-1000.json");
}

}  // namespace
