/*
 * Checks the JSON forms of bar number disagreements and collection filings, and the short texts
 * made from them. Decoding is strict about required keys and tolerant of extra ones, so most
 * refusal tests take a valid document and spoil one thing in it. The text functions work on plain
 * lists without a decoded filing. They sort pages and turn system numbers counted from 0 into ones
 * counted from 1.
 */
#include <gtest/gtest.h>

#include "platform/json.hpp"
#include "recognition/collection_filing.hpp"

namespace chorvale::recognition {
namespace {

using nlohmann::json;

// Answers the error text, or "decoded" when nothing was thrown. Only JsonDecodingError is caught,
// so a bad value that raised another exception type would fail the test.
std::string decodeError(const json& value) {
  try {
    BarNumberDisagreement::decode(value);
  } catch (const platform::JsonDecodingError& e) {
    return e.what();
  }
  return "decoded";
}

TEST(BarNumberDisagreement, ReadsAndWritesTheSystemsPair) {
  auto d = BarNumberDisagreement::decode(json::parse(
      R"({"page": 3, "spans": [{"systems": [1, 2], "bars": 1, "note": "x"}, {"systems": [5, 2], "bars": -2}]})"));
  EXPECT_EQ(d.page, 3);
  ASSERT_EQ(d.spans.size(), 2u);
  // A span is first system, last system and bars, so the JSON pair [1, 2] fills the first two
  // fields.
  EXPECT_EQ(d.spans[0], (BarNumberDisagreement::Span{1, 2, 1}));
  EXPECT_EQ(d.spans[1], (BarNumberDisagreement::Span{5, 2, -2}));  // nothing reorders the pair
  // The extra key is dropped, and the pair travels as "systems".
  EXPECT_EQ(d.encoded(),
            json::parse(R"({"page": 3, "spans": [{"systems": [1, 2], "bars": 1}, {"systems": [5, 2], "bars": -2}]})"));
  EXPECT_EQ(BarNumberDisagreement::decode(d.encoded()), d);

  auto empty = BarNumberDisagreement::decode(json::parse(R"({"page": 2, "spans": []})"));
  EXPECT_EQ(empty.encoded(), json::parse(R"({"page": 2, "spans": []})"));

  BarNumberDisagreement a{1, {{0, 0, 1}, {1, 1, 2}}}, b{1, {{1, 1, 2}, {0, 0, 1}}};
  // The order of spans counts in the comparison: the same two spans swapped make an unequal
  // record.
  EXPECT_NE(a, b);
}

TEST(BarNumberDisagreement, RefusesBadSpans) {
  // A pair of the wrong length has its own message. The cases after the loop check only that
  // decoding fails, not the wording.
  for (const char* systems : {"[4]", "[1, 2, 3]", "[]"})
    EXPECT_EQ(
        decodeError(json::parse(std::string(R"({"page": 1, "spans": [{"systems": )") + systems + R"(, "bars": 1}]})")),
        "systems must be [first, last]")
        << systems;
  EXPECT_NE(decodeError(json::parse(R"({"page": 1, "spans": [{"systems": [1, 2]}]})")), "decoded");
  EXPECT_NE(decodeError(json::parse(R"({"page": 1, "spans": [{"systems": [1, "2"], "bars": 1}]})")), "decoded");
  EXPECT_NE(decodeError(json::parse(R"({"spans": []})")), "decoded");
  EXPECT_NE(decodeError(json::parse(R"({"page": 1})")), "decoded");
}

// The valid document that the tests below alter one key at a time, so a failure points to that
// key. Its schema and title are not required: the "single" document further down decodes without
// them.
constexpr const char* kFolder = R"({"schema": "collection-view/1", "title": "Messe", "filing": "folder",
  "numbers": [{"index": 1, "file": "001.musicxml", "title": "Kyrie", "source_pages": [1, 2], "printed_pages": [3, 4],
               "bar_number_disagreements": [{"page": 2, "spans": [{"systems": [0, 0], "bars": 1}]}]}],
  "failed_pages": [5], "bar_number_disagreements": []})";

TEST(CollectionFiling, DecodesEveryKeyAndRefusesMissingOnes) {
  auto f = CollectionFiling::decode(kFolder);
  EXPECT_EQ(f.filing, CollectionFiling::Kind::folder);
  ASSERT_EQ(f.numbers.size(), 1u);
  EXPECT_EQ(f.numbers[0].file, "001.musicxml");
  EXPECT_EQ(f.numbers[0].sourcePages, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(f.numbers[0].printedPages, (std::vector<std::int64_t>{3, 4}));
  EXPECT_EQ(f.numbers[0].barNumberDisagreements.at(0).page, 2);
  EXPECT_EQ(f.failedPages, (std::vector<std::int64_t>{5}));
  EXPECT_FALSE(f.singleNumber());  // a folder of one number is no single piece

  auto single = CollectionFiling::decode(
      R"({"filing": "single", "numbers": [], "failed_pages": [], "bar_number_disagreements": []})");
  // The filing is "single" but holds no number, so there is none to give.
  EXPECT_FALSE(single.singleNumber());

  auto withNumber = json::parse(kFolder);
  // Only the filing changes, which shows that singleNumber depends on it and not just on a list of
  // one.
  withNumber["filing"] = "single";
  EXPECT_EQ(CollectionFiling::decode(withNumber.dump()).singleNumber()->title, "Kyrie");

  for (const char* key : {"filing", "numbers", "failed_pages", "bar_number_disagreements"}) {
    auto broken = json::parse(kFolder);
    broken.erase(key);
    EXPECT_ANY_THROW(CollectionFiling::decode(broken.dump())) << key;
  }
  for (const char* key : {"index", "file", "title", "source_pages", "printed_pages", "bar_number_disagreements"}) {
    auto broken = json::parse(kFolder);
    broken["numbers"][0].erase(key);
    EXPECT_ANY_THROW(CollectionFiling::decode(broken.dump())) << key;
  }
  auto many = json::parse(kFolder);
  many["filing"] = "many";
  EXPECT_ANY_THROW(CollectionFiling::decode(many.dump()));
  EXPECT_ANY_THROW(CollectionFiling::decode("not json"));
}

TEST(CollectionFiling, PageTexts) {
  using P = std::vector<std::int64_t>;
  struct Case {
    P pages;
    std::optional<std::string> failed, label;
  };
  // The failed text keeps the given order and repeats, and names up to three pages before it turns
  // to a count. The label sorts and drops repeats: 5, 3, 4 becomes the range 3–5, while 2 and 5
  // are listed as they are not adjacent. Four pages with gaps are shortened to lowest and highest,
  // so 2, 5, 9, 11 reads 2–11.
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt},
      {{7}, "page 7 not read", "p. 7"},
      {{7, 7}, "pages 7, 7 not read", "p. 7"},
      {{5, 3, 4}, "pages 5, 3, 4 not read", "pp. 3\u20135"},
      {{2, 5}, "pages 2, 5 not read", "pp. 2, 5"},
      {{2, 5, 9, 11}, "4 pages not read", "pp. 2\u201311"},
      {{1, 3, 7, 9}, "4 pages not read", "pp. 1\u20139"},
      {{-1}, "page -1 not read", "p. -1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CollectionFiling::failedPagesText(c.pages), c.failed);
    EXPECT_EQ(CollectionFiling::pagesLabel(c.pages), c.label);
  }
  // A title of nothing but white space falls back to a fixed word. Otherwise only the ends are
  // trimmed.
  EXPECT_EQ(CollectionFiling::collectionTitle("   \n"), "Collection");
  EXPECT_EQ(CollectionFiling::collectionTitle("  Messe in G \t"), "Messe in G");
}

TEST(CollectionFiling, BarTexts) {
  using D = BarNumberDisagreement;
  // Positive bars are missing and negative ones extra. Page 4 appears twice, out of page order,
  // and page 9 has a count of 0, which drops it from both results below.
  std::vector<D> list{{4, {{2, 3, -1}, {0, 0, 1}}}, {2, {{1, 1, 2}}}, {4, {{0, 1, 3}}}, {9, {{0, 0, 0}}}};
  // Each entry counts by itself, so page 4 is named twice.
  EXPECT_EQ(CollectionFiling::barsOffText(list), "bars off on pp. 2, 4, 4");
  // Entries are ordered by page and spans by system within their entry, but the two entries of
  // page 4 are not merged. Its systems 1 and 3–4 come from the first entry, and 1–2 follows from
  // the second.
  EXPECT_EQ(
      CollectionFiling::barsOffLines(list),
      (std::vector<std::string>{"p. 2, system 2: 2 bars missing", "p. 4, system 1: 1 bar missing",
                                "p. 4, systems 3\u20134: 1 bar extra", "p. 4, systems 1\u20132: 3 bars missing"}));
  EXPECT_EQ(CollectionFiling::barsOffText({{9, {{0, 0, 0}}}}), std::nullopt);
  EXPECT_EQ(CollectionFiling::barsOffText({{9, {{0, 0, 1}}}}), "bars off on p. 9");
  // As with failed pages, four are given as a count and not listed.
  EXPECT_EQ(CollectionFiling::barsOffText({{1, {{0, 0, 1}}}, {2, {{0, 0, 1}}}, {3, {{0, 0, 1}}}, {4, {{0, 0, 1}}}}),
            "bars off on 4 pages");
  EXPECT_TRUE(CollectionFiling::barsOffLines({}).empty());
  EXPECT_EQ(CollectionFiling::barsOffLine({0, 2, -1}, 7), "p. 7, systems 1\u20133: 1 bar extra");
  EXPECT_EQ(CollectionFiling::barsOffLine({1, 1, 2}, 3), "p. 3, system 2: 2 bars missing");
  // The single line does not filter: a count of 0 is worded as extra. Leaving such spans out is up
  // to barsOffLines.
  EXPECT_EQ(CollectionFiling::barsOffLine({1, 1, 0}, 3), "p. 3, system 2: 0 bars extra");
}

}  // namespace
}  // namespace chorvale::recognition
