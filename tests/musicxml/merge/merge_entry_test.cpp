// The page merge's entry: its argument checks, the reading of every page,
// the page limits, the single page, the pass order end to end and the text.
#include "musicxml/merge/merge.hpp"

#include <atomic>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "merge_pages.hpp"
#include "musicxml/merge/merge_staves.hpp"
#include "musicxml/xml/xml_text.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::musicxml::merge {
namespace merge_entry_test {
namespace {

using kyv::musicxml::testing::bar_numbers_of;
using kyv::musicxml::testing::merge_texts;
using kyv::musicxml::testing::page_text;
using kyv::musicxml::testing::PagePlan;

std::string merge_with(const std::vector<std::string>& pages, const std::vector<std::int32_t>& provenance,
                       const std::optional<std::vector<bool>>& breaks, MergeReport& report) {
  return merge_pages(pages, report, {}, {}, {}, {}, provenance, breaks, std::nullopt);
}

// A score of `parts` parts whose part `wide` declares `staves` staves and
// routes a note to its last staff.
std::string wide_page(std::size_t parts, std::size_t staves = 1, std::size_t wide = 0) {
  std::string out = "<score-partwise>";
  for (std::size_t k = 0; k < parts; ++k) {
    out += "<part id=\"P" + std::to_string(k + 1) + "\"><measure number=\"1\">";
    if (k == wide && staves > 1)
      out += "<attributes><staves>" + std::to_string(staves) +
             "</staves></attributes><note><rest/><duration>1"
             "</duration><staff>" +
             std::to_string(staves) + "</staff></note>";
    out += "</measure></part>";
  }
  return out + "</score-partwise>";
}

TEST(MergeEntry, RefusesWhatItCannotMerge) {
  const std::string good = page_text({});
  struct Case {
    const char* what;
    std::vector<std::string> pages;
    std::vector<std::int32_t> provenance;
    std::optional<std::vector<bool>> breaks;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no pages", {}, {}, std::nullopt, "Serialization error: no MusicXML pages to merge"},
      // Checked before any page is read: neither page reads.
      {"provenance",
       {"", ""},
       {0, 1, 0},
       std::nullopt,
       "Serialization error: bar-number provenance length 3 does not match 2 pages"},
      {"page breaks",
       {good, good},
       {},
       std::vector<bool>{true},
       "Serialization error: page-break flag length 1 does not match 2 pages"},
      {"page 2 unreadable",
       {good, "<score-partwise><!-- cut"},
       {},
       std::nullopt,
       "Serialization error: page 2: MusicXML parse error: unterminated comment"},
      {"page 1 unreadable",
       {"<score-partwise>", good},
       {},
       std::nullopt,
       "Serialization error: page 1: MusicXML parse error: missing </score-partwise>"},
      {"page 1 without parts",
       {"<score-partwise><part-list/></score-partwise>", good},
       {},
       std::nullopt,
       "Serialization error: page 1 has no <part> to merge into"},
      {"page 2 timewise",
       {good, "<score-timewise><measure/></score-timewise>"},
       {},
       std::nullopt,
       "Serialization error: page 2: the document's root is <score-timewise>, not <score-partwise>"},
      // The page limits, just above each.
      {"parts",
       {wide_page(kMaxPartsPerPage + 1)},
       {},
       std::nullopt,
       "Serialization error: page 1: 513 parts, more than the 512 a page may hold"},
      {"staves of a page",
       {good, wide_page(450, 64)},
       {},
       std::nullopt,
       "Serialization error: page 2: 513 staves, more than the 512 a page may hold"},
      {"staves of a part",
       {wide_page(2, kMaxStavesPerPart + 1, 1)},
       {},
       std::nullopt,
       "Serialization error: page 1: part 2 declares 65 staves, more than the 64 a part may hold"},
      {"a billion staves",
       {good, wide_page(1, 1000000000)},
       {},
       std::nullopt,
       "Serialization error: page 2: part 1 declares 1000000000 staves, more than the 64 a part may hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MergeReport report;
    report.messages = {"stale"};
    try {
      merge_with(c.pages, c.provenance, c.breaks, report);
      ADD_FAILURE() << "merged";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    EXPECT_TRUE(report.messages.empty());
    EXPECT_TRUE(report.page_part_counts.empty());
  }
}

TEST(MergeEntry, TakesPagesJustInsideTheLimits) {
  MergeReport report;
  const std::string page = page_text({});
  for (const std::string& edge : {wide_page(kMaxPartsPerPage), wide_page(449, 64), wide_page(2, 64, 1)}) {
    EXPECT_EQ(xml::parse(merge_with({edge}, {}, std::nullopt, report)), xml::parse(edge));
    EXPECT_NO_THROW(merge_with({page, edge}, {}, std::nullopt, report));
  }
  // A present but empty list of page breaks fits any number of pages.
  EXPECT_NO_THROW(merge_with({page, page, page}, {}, std::vector<bool>{}, report));
}

// One page is read as two are and written as every merge writes: what the
// reader passes over (a document type and its entities, a repeated
// attribute, text outside the root) never reaches the result, which other
// programs read.
TEST(MergeEntry, OnePageIsWrittenAsEveryMergeWritesIt) {
  const std::string written =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"4.0\">\n  <part id=\"P1\">\n"
      "    <measure number=\"1\"/>\n  </part>\n</score-partwise>\n";
  const std::string body = "<part id='P1'><measure number=\"1\"/></part>\r\n</score-partwise>\r\n\r\n";
  const char* const heads[] = {
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!DOCTYPE score-partwise>\r\n<!-- kept -->"
      "<score-partwise version=\"4.0\">\r\n  ",
      "<score-partwise version=\"4.0\" version=\"3.1\">",
      "<![CDATA[outside the root]]><score-partwise version=\"4.0\">",
      "<!DOCTYPE score-partwise SYSTEM \"http://example.invalid/partwise.dtd\"><score-partwise version=\"4.0\">",
      "<!DOCTYPE s [<!ENTITY % ext SYSTEM \"x.ent\"> %ext; <!ENTITY lt \"a < b > c\">]><score-partwise "
      "version=\"4.0\">",
      "<!DOCTYPE s [<!-- a comment's \"quote\" and <tag> --><?pi it's ?>]><score-partwise version=\"4.0\">",
  };
  for (const char* head : heads) {
    MergeReport report;
    report.messages = {"stale"};
    EXPECT_EQ(merge_with({std::string(head) + body}, {1}, std::vector<bool>{false}, report), written) << head;
    EXPECT_TRUE(report.messages.empty());
    EXPECT_TRUE(report.page_part_counts.empty());
  }
  // A document type left open is still no document, and said so once.
  MergeReport report;
  std::string message = "(merged)";
  try {
    merge_with({"<!DOCTYPE s [<!ENTITY e \"<\">" + body}, {}, std::nullopt, report);
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "Serialization error: page 1: MusicXML parse error: unterminated DOCTYPE");
}

TEST(MergeEntry, CountsEachPagesPartsAndSkipsAPageWithout) {
  MergeReport report;
  const std::string four = page_text({});
  PagePlan five_plan;
  five_plan.names.push_back("Piano");
  const std::string merged = merge_with({four, four, page_text(five_plan)}, {}, std::nullopt, report);
  EXPECT_EQ(report.page_part_counts, (std::vector<std::uint64_t>{4, 4, 5}));
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(merged, "4, 4 and 5 parts"));

  const std::string empty = "<score-partwise><part-list/></score-partwise>";
  const std::string two = merge_with({four, empty}, {}, std::nullopt, report);
  EXPECT_EQ(report.page_part_counts, (std::vector<std::uint64_t>{4, 0}));
  EXPECT_THAT(report.messages, ::testing::Contains("page 2 has no parts, skipped"));
  EXPECT_EQ(bar_numbers_of(xml::parse(two))[0], (std::vector<std::string>{"1", "2"}));
}

// Two pages of one choir: every page's measures in order in every part, one
// bar-number sequence, and the text in the merge's own layout.
TEST(MergeEntry, MergesPagesThatAgreeOnTheirParts) {
  PagePlan first;
  first.measures = 3;
  PagePlan second = first;
  second.first_number = 4;
  std::vector<std::string> messages;
  const std::string merged = merge_texts({page_text(first), page_text(second)}, &messages);

  ASSERT_GE(merged.size(), 40u);
  EXPECT_EQ(merged.substr(0, 39), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  EXPECT_EQ(merged.substr(39, 16), "<score-partwise>");
  EXPECT_TRUE(merged.ends_with("</score-partwise>\n"));
  EXPECT_FALSE(merged.ends_with("\n\n"));
  EXPECT_EQ(merged.find("standalone"), std::string::npos);
  EXPECT_EQ(merged.find("<!DOCTYPE"), std::string::npos);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(merged, "two pages"));

  const std::vector<std::string> numbers = {"1", "2", "3", "4", "5", "6"};
  EXPECT_EQ(bar_numbers_of(xml::parse(merged)), std::vector<std::vector<std::string>>(4, numbers));
  EXPECT_EQ(messages,
            (std::vector<std::string>{"page 1 (4 part(s), 3 measure(s))", "page 2 (4 part(s), 3 measure(s))"}));
}

// Document tracks that fit the pages are taken without a line and merge as
// the pages stand; rows that do not fit are refused with one line.
TEST(MergeEntry, TakesDocumentTracksThatFitAndRefusesTheRest) {
  const std::string page = page_text({});
  const std::string refusal =
      "document tracks: 3 page row(s) offered, refused; the merge reads the pages' own structure (ADR 0159)";
  MergeReport report;
  const std::string plain = merge_with({page, page}, {}, std::nullopt, report);
  std::string merged = merge_pages({page, page}, report, {}, {}, {}, {}, {}, std::nullopt,
                                   std::vector<std::vector<std::uint64_t>>{{0, 1, 2, 3}, {0, 1, 2, 3}});
  EXPECT_EQ(merged, plain);
  EXPECT_THAT(report.messages, ::testing::Not(::testing::Contains(::testing::StartsWith("document tracks"))));
  merged = merge_pages({page, page}, report, {}, {}, {}, {}, {}, std::nullopt,
                       std::vector<std::vector<std::uint64_t>>{{0, 1, 2, 3}, {0, 1, 2, 3}, {0}});
  EXPECT_THAT(report.messages, ::testing::Contains(refusal));
  EXPECT_EQ(merged, plain);
  merge_with({page, page}, {}, std::nullopt, report);
  EXPECT_THAT(report.messages, ::testing::Not(::testing::Contains(::testing::StartsWith("document tracks"))));
}

// The merge keeps no state and takes no lock: eight threads merging the same
// pages at once get the same text.
TEST(MergeEntry, MergesOnManyThreadsAtOnce) {
  PagePlan plan;
  plan.measures = 12;
  const std::vector<std::string> pages(6, page_text(plan));
  const std::string expected = merge_texts(pages);
  std::atomic<int> differing = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int round = 0; round < 4; ++round)
        if (merge_texts(pages) != expected) ++differing;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(differing.load(), 0);
}

}  // namespace
}  // namespace merge_entry_test
}  // namespace kyv::musicxml::merge
