// A page cut into partitions by its number headings: the grouping of each
// partition carries the records of the one before, and Step 11 writes no
// partition before the divisi ledger has seen them all.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../step10/track_fixtures.hpp"
#include "pipeline/page_assembly.hpp"
#include "pipeline/page_run.hpp"
#include "pipeline/page_text_applied.hpp"
#include "step10/base/context.hpp"
#include "sung_pages.hpp"

namespace kyv::pipeline {
namespace partitioned_test {
namespace {

using musicxml::divisi::PageLedger;
using staff::ConnectorKind;
using step10::track_fixtures::clef_stream;
using step10::track_fixtures::staff_under;
using step10::track_fixtures::system_of;
using testing::divided;
using testing::sung_page;

TEST(PartitionedPage, HandsOnTheLastPartitionsRecords) {
  PageRun run;
  const config::RunOptions& o = run.options;
  const step10::Step10Context context{&o.step10,  &run.diagnostics.step10,  &o.staff_prep,
                                      &o.cleanup, &run.diagnostics.cleanup, &o.musicxml};
  Step10Input input;
  input.staff_page.systems = {system_of({staff_under(ConnectorKind::none)}),
                              system_of({staff_under(ConnectorKind::none)})};
  const std::vector<staff::MultiStaff>& systems = input.staff_page.systems;
  staff::HeadingBand heading;
  heading.y0 = 150.0f;
  heading.y1 = 180.0f;
  heading.gap = 1;
  const std::vector<staff::HeadingPartition> partitions{{0, 0, std::nullopt, {}}, {1, 1, heading, {}}};
  const page_text::PageTextApplied applied;
  const PageRunContext page{run, input, systems, partitions, false, applied};
  const std::vector<std::optional<std::string>> names(2), line_names;
  const std::vector<std::size_t> crops(2, 0);
  const PageSteps steps{page, context, names, crops, line_names};

  PageResult result;
  partitioned(steps, {clef_stream("clef_G2"), clef_stream("clef_F4")}, result);
  ASSERT_EQ(result.fragments.size(), 2u);
  EXPECT_EQ(result.fragment_staff_facts.size(), 2u);
  EXPECT_EQ(result.step11_pages.size(), 2u);
  // The page hands on the last partition's records, not the ones it was given.
  ASSERT_EQ(result.grouped_facts.size(), 1u);
  EXPECT_EQ(result.grouped_facts[0].clef, "clef_F4");
  EXPECT_NE(result.fragments[0].xml.find("<sign>G</sign>"), std::string::npos);
  EXPECT_NE(result.fragments[1].xml.find("<sign>F</sign>"), std::string::npos);
}

TEST(PartitionScores, TheLedgerSeesEveryPartitionBeforeAnyIsWritten) {
  // No partition alone prints the 24 columns a staff needs; together they do.
  const std::vector<Step11Page> pages{sung_page(8, 0), sung_page(8, 0), sung_page(12, 0)};
  for (const Step11Page& p : pages) EXPECT_FALSE(divided(build_step11_page(p, nullptr)));
  PageRun run;
  std::vector<musicxml::Score> scores = partition_scores(run, pages);
  ASSERT_EQ(scores.size(), 3u);
  for (const musicxml::Score& s : scores) EXPECT_TRUE(divided(s));

  // In a document its pooled counts decide instead: a slot they never met
  // refuses, one they counted far enough splits every partition.
  run.document_counts = std::make_shared<PageLedger>();
  scores = partition_scores(run, pages);
  ASSERT_EQ(scores.size(), 3u);
  for (const musicxml::Score& s : scores) EXPECT_FALSE(divided(s));
  PageLedger pooled;
  (void)build_document_scores({sung_page(28, 0)}, &pooled);
  run.document_counts = std::make_shared<PageLedger>(pooled);
  scores = partition_scores(run, {sung_page(8, 0)});
  ASSERT_EQ(scores.size(), 1u);
  EXPECT_TRUE(divided(scores[0]));
}

}  // namespace
}  // namespace partitioned_test
}  // namespace kyv::pipeline
