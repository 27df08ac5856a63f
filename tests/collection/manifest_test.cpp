// The collection manifest's text and reader, and the view of a manifest.
#include "collection/manifest.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kyv::collection;
using Json = nlohmann::ordered_json;

// A text that parses gives "(no exception)" instead of an empty string, so a fault the reader lets
// through shows up as a plain mismatch against the expected message.
std::string message_of(const std::string& text) {
  try {
    parse_manifest(text);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no exception)";
}

// The sound document that the other tests bend in one place. It fills the optional members except
// merge_notes, and its lists that the fault table points into hold at least one element, because
// pointers such as /numbers/0/segments/0/band must find something to change.
Json sample() {
  return Json::parse(R"({
    "schema": "collection-manifest/3",
    "source": {"pdf": "Book.pdf", "dpi": 300, "pages": 3},
    "skipped_pages": [2],
    "failed_pages": [],
    "bar_number_disagreements": [{"page": 1, "anchors": [{"system": 0, "printed": 1}],
                                  "spans": [{"systems": [0, 1], "bars": 2}]}],
    "printed_pages": [{"page": 1, "printed_page": 7}, {"page": 3, "printed_page": null}],
    "printed_page_offset": 6,
    "numbers": [{"index": 1, "number": "12", "title": "Ave", "file": "001.musicxml",
                 "heading": {"page": 1, "y0": 10, "y1": 20},
                 "segments": [{"page": 1, "systems": [0, 2], "band": {"y0": 5, "y1": 900}}]}]
  })");
}

// Returns the sample's text with one member set or removed. Setting through the pointer also
// creates a member that is not there yet, which is how merge_notes gets into a Number. Removal
// goes through the parent and erases by key, so it suits members of objects and not elements of
// arrays.
std::string with(const std::string& pointer, const std::optional<Json>& value) {
  Json j = sample();
  const Json::json_pointer p(pointer);
  // This asks whether a value was given, not whether it is JSON null: Json(nullptr) is a given
  // value and is stored as null, while std::nullopt erases the member.
  if (value)
    j[p] = *value;
  else
    j[p.parent_pointer()].erase(p.back());
  return j.dump();
}

TEST(Manifest, DefaultRecordIsWrittenWholeInOrder) {
  CollectionManifest m;
  // With the schema emptied, the expected text still names collection-manifest/3: the writer puts
  // the current name where the record has none.
  m.schema.clear();
  EXPECT_EQ(manifest_json(m),
            "{\n  \"schema\": \"collection-manifest/3\",\n  \"source\": {\n    \"pdf\": \"\",\n    \"dpi\": 300,\n"
            "    \"pages\": 0\n  },\n  \"skipped_pages\": [],\n  \"failed_pages\": [],\n"
            "  \"bar_number_disagreements\": [],\n  \"printed_pages\": [],\n  \"printed_page_offset\": null,\n"
            "  \"numbers\": []\n}\n");
}

TEST(Manifest, ReadsBackWhatItWritesAndKeepsAnOlderSchema) {
  const CollectionManifest m = parse_manifest(sample().dump());
  // Both sides come from the writer, so the sample's own spacing does not matter. The parsed
  // members are checked directly below, since a value dropped by the first read would be absent
  // from both texts.
  EXPECT_EQ(manifest_json(parse_manifest(manifest_json(m))), manifest_json(m));
  // The sample's systems [0, 2] are an inclusive range, so the last system is 2 itself and not one
  // past the end.
  EXPECT_EQ(m.numbers.at(0).segments.at(0).last_system, 2u);
  EXPECT_EQ(m.printed_pages.at(1).printed_page, std::nullopt);
  // A schema that was read is written back as it stood. It is not raised to the current one,
  // unlike the empty schema of a fresh record.
  const CollectionManifest old = parse_manifest(with("/schema", Json("collection-manifest/1")));
  EXPECT_NE(manifest_json(old).find("\"collection-manifest/1\""), std::string::npos);
  // Optional members may be left out.
  Json j = sample();
  // skipped_pages is not in this list because the reader insists on it; the fault table below
  // removes it and expects a refusal.
  for (const char* key : {"failed_pages", "bar_number_disagreements", "printed_pages", "printed_page_offset"})
    j.erase(key);
  const CollectionManifest lean = parse_manifest(j.dump());
  EXPECT_TRUE(lean.failed_pages.empty());
  EXPECT_FALSE(lean.printed_page_offset);
  // A piece's merge notes are read in order and written after its segments;
  // a piece without any gets no key.
  EXPECT_EQ(manifest_json(m).find("merge_notes"), std::string::npos);
  // The sample has no merge_notes, so this adds the member to the first Number.
  const CollectionManifest noted =
      parse_manifest(with("/numbers/0/merge_notes", Json::array({"page 1 (1 part(s), 3 measure(s))", "joined"})));
  EXPECT_EQ(noted.numbers.at(0).merge_notes, (std::vector<std::string>{"page 1 (1 part(s), 3 measure(s))", "joined"}));
  // The fragment begins inside the last segment's band and runs to the brace that closes the
  // Number, which pins merge_notes both after the segments and as the last member.
  EXPECT_NE(manifest_json(noted).find("\"band\": {\n            \"y0\": 5,\n            \"y1\": 900\n          }\n"
                                      "        }\n      ],\n      \"merge_notes\": [\n        \"page 1 (1 part(s), 3 "
                                      "measure(s))\",\n        \"joined\"\n      ]\n    }"),
            std::string::npos)
      << manifest_json(noted);
  EXPECT_EQ(parse_manifest(manifest_json(noted)).numbers.at(0).merge_notes, noted.numbers.at(0).merge_notes);
}

TEST(Manifest, ReaderRefusesEachFaultWithItsDetail) {
  // One change to the sound sample: a JSON pointer to the place, the new value or nothing to
  // remove the member, and the message expected after the "collection-manifest: " prefix.
  struct Case {
    std::string pointer;
    std::optional<Json> value;
    std::string detail;
  };
  // Kind is judged before range. 300.0 is refused as an integer although it is whole, and 0 or -3
  // as a skipped page passes as an integer and then fails the 1-based rule. 4294967297 is 2^32 +
  // 1, which would turn into page 1 if cut to 32 bits, so it must be refused as it stands. For
  // systems, [3, "4"] fails on kind, while [3, 2] and [-1, 4] fail as ranges.
  const std::vector<Case> cases = {
      {"/schema", Json(3), "missing schema"},
      {"/schema", Json("collection-manifest/4"), "unsupported schema \"collection-manifest/4\""},
      {"/source", std::nullopt, "missing source"},
      {"/source/pdf", Json(1), "source.pdf must be a string"},
      {"/source/dpi", Json(300.0), "dpi must be an integer"},
      {"/source/pages", Json(-1), "pages must be a non-negative integer"},
      {"/source/pages", Json(-9223372036854775807LL), "pages must be a non-negative integer"},
      {"/skipped_pages", std::nullopt, "skipped_pages must be an array"},
      {"/skipped_pages/0", Json(0), "skipped_pages are 1-based"},
      {"/skipped_pages/0", Json("2"), "skipped_pages entries must be integers"},
      {"/skipped_pages/0", Json(-3), "skipped_pages are 1-based"},
      {"/skipped_pages/0", Json(4294967297LL), "skipped_pages entries must be integers"},
      {"/failed_pages", Json(1), "failed_pages must be an array"},
      {"/failed_pages", Json::array({0}), "failed_pages are 1-based"},
      {"/bar_number_disagreements/0/page", Json(0), "bar_number_disagreements pages are 1-based"},
      {"/bar_number_disagreements/0/anchors/0/printed", Json(1.5), "printed must be an integer"},
      {"/bar_number_disagreements/0/spans/0/systems", Json::array({2, 1}),
       "span systems must be inclusive [first, last]"},
      {"/bar_number_disagreements/0/spans/0/systems", Json::array({1}), "span systems must be [first, last]"},
      {"/bar_number_disagreements/0/spans/0/bars", std::nullopt, "bars must be an integer"},
      {"/printed_pages/0/page", Json(0), "printed_pages pages are 1-based"},
      {"/printed_pages/0/printed_page", Json("7"), "printed_page must be an integer or null"},
      {"/printed_page_offset", Json(1.0), "printed_page_offset must be an integer or null"},
      {"/numbers", std::nullopt, "numbers must be an array"},
      {"/numbers/0", Json(1), "number entry must be an object"},
      {"/numbers/0/number", Json(12), "number must be a string or null"},
      {"/numbers/0/heading", Json(1), "heading must be an object"},
      {"/numbers/0/heading/y0", Json(1.0), "y0 must be an integer"},
      {"/numbers/0/segments/0/systems", Json::array({3, 2}), "systems must be inclusive [first, last]"},
      {"/numbers/0/segments/0/systems", Json::array({3}), "systems must be [first, last]"},
      {"/numbers/0/segments/0/systems", Json::array({3, "4"}), "systems must be integers"},
      {"/numbers/0/segments/0/systems", Json::array({-1, 4}), "systems must be inclusive [first, last]"},
      {"/numbers/0/segments/0/band", std::nullopt, "segment missing band"},
      {"/numbers/0/segments/0/band", Json(1), "band must be an object"},
      {"/numbers/0/merge_notes", Json("joined"), "merge_notes must be an array"},
      {"/numbers/0/merge_notes", Json::array({"joined", 2}), "merge_notes entries must be texts"},
  };
  // The pointer is printed on failure because many cases share this one line.
  for (const Case& c : cases)
    EXPECT_EQ(message_of(with(c.pointer, c.value)), "collection-manifest: " + c.detail) << c.pointer;
  EXPECT_EQ(message_of("[]"), "collection-manifest: root must be an object");
  // rfind with position 0 is a "starts with" test. The rest of the message is the JSON library's
  // own wording and is left open.
  EXPECT_EQ(message_of("{ // no comments\n}").rfind("collection-manifest: JSON parse failed: ", 0), 0u);
  // This number is well formed, but its exponent is beyond what a double holds. The library
  // reports that with a different exception type than a syntax error, and the reader must give
  // both the same prefix.
  EXPECT_EQ(message_of("-3333333333333333333e33333333333").rfind("collection-manifest: JSON parse failed: ", 0), 0u);
  // A null heading, page 0 and system 0 of a segment are accepted.
  EXPECT_FALSE(parse_manifest(with("/numbers/0/heading", Json(nullptr))).numbers[0].heading);
  // Page 0 passes here although skipped_pages, failed_pages and printed_pages refuse it as not
  // 1-based.
  EXPECT_EQ(parse_manifest(with("/numbers/0/segments/0/page", Json(0))).numbers[0].segments[0].page, 0u);
}

// Builds a Number with neither a printed number nor a title, so its label in the view has to fall
// back on the index. A file of std::nullopt means the Number was not filed.
ManifestNumber number(std::uint64_t index, std::optional<std::string> file, std::vector<ManifestSegment> segments) {
  ManifestNumber n;
  n.index = index;
  n.file = std::move(file);
  n.segments = std::move(segments);
  return n;
}

TEST(CollectionView, FilesNothingOneOrAFolder) {
  CollectionManifest m;
  m.failed_pages = {5};
  // Page 4 has two spans, systems 0-2 and 6-7, both ends included. The segments below are moved
  // around them to touch both, one or neither.
  m.bar_number_disagreements = {{4, {}, {{0, 2, 1}, {6, 7, -1}}}};
  m.printed_pages = {{2, 20}, {3, 21}, {4, 0}};
  // Index 2 stands before index 1 so that the sorting can be seen. An empty file name counts as
  // not filed, just like an absent one.
  m.numbers = {number(2, "b.musicxml", {{4, 3, 5, 0, 0}}), number(1, "", {{4, 0, 1, 0, 0}}),
               number(3, std::nullopt, {})};

  // Nothing filed: every disagreement at the collection level.
  m.numbers[0].file.reset();
  CollectionView none = build_collection_view(m);
  EXPECT_TRUE(none.numbers.empty());
  EXPECT_EQ(none.filing, Filing::nothing);
  ASSERT_EQ(none.bar_number_disagreements.size(), 1u);
  // Systems 0-1 of the Number with index 1 do touch the span 0-2, yet both spans stay at the
  // collection level because no Number is filed to carry them.
  EXPECT_EQ(none.bar_number_disagreements[0].spans.size(), 2u);

  // One filed: both spans touch its segment over systems 2-6, and the
  // collection level still lists both.
  m.numbers[0].file = "b.musicxml";
  // Page 3 comes twice and before page 2, so source_pages must drop the repeat and keep the order
  // of first appearance: 3, 2, 4.
  m.numbers[0].segments = {{3, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {3, 1, 1, 0, 0}, {4, 2, 6, 0, 0}};
  const CollectionView one = build_collection_view(m);
  EXPECT_EQ(one.filing, Filing::single);
  ASSERT_EQ(one.numbers.size(), 1u);
  EXPECT_EQ(one.numbers[0].source_pages, (std::vector<std::uint64_t>{3, 2, 4}));
  // The printed pages come out as 20, 21 although the segments visit page 3 before page 2. Page
  // 4's printed page of 0 is not listed.
  EXPECT_EQ(one.numbers[0].printed_pages, (std::vector<std::int64_t>{20, 21}));
  ASSERT_EQ(one.numbers[0].bar_number_disagreements.size(), 1u);
  EXPECT_EQ(one.numbers[0].bar_number_disagreements[0].spans.size(), 2u);  // 0-2 and 6-7 both touch 2-6
  EXPECT_EQ(one.numbers[0].title, "\u2116 2");

  // A folder: spans that touch any Number's segment (filed or not) leave the collection level.
  m.numbers[0].segments = {{4, 3, 5, 0, 0}};
  // A second filed Number turns the filing into a folder. Its systems 0-1 touch the span 0-2,
  // which therefore leaves the collection level. The span 6-7 meets neither 0-1 nor 3-5 and stays.
  m.numbers[1].file = "a.musicxml";
  const CollectionView folder = build_collection_view(m);
  EXPECT_EQ(folder.filing, Filing::folder);
  ASSERT_EQ(folder.numbers.size(), 2u);
  EXPECT_EQ(folder.numbers[0].index, 1u);  // sorted by index
  ASSERT_EQ(folder.bar_number_disagreements.size(), 1u);
  ASSERT_EQ(folder.bar_number_disagreements[0].spans.size(), 1u);
  EXPECT_EQ(folder.bar_number_disagreements[0].spans[0].first_system, 6u);
  EXPECT_TRUE(folder.numbers[1].bar_number_disagreements.empty());  // 0-2 misses 3-5

  const std::string text = collection_view_json(folder);
  EXPECT_EQ(text.rfind("{\n  \"schema\": \"collection-view/1\",\n  \"filing\": \"folder\",", 0), 0u) << text;
  EXPECT_EQ(text.back(), '\n');
}

// A manifest from outside cannot make the view grow with its square: a view
// that would list too many spans, or test too many span and segment pairs,
// is refused at once, and a large but sound one is built.
TEST(CollectionView, AViewPastItsBoundsIsRefused) {
  // Puts everything on page 1, with Number k on systems 2k to 2k+1. A narrow span covers exactly
  // one Number's systems; a wide one runs from 0 to past the last system and so touches every
  // Number.
  const auto manifest = [](std::size_t numbers, bool wide_spans) {
    CollectionManifest m;
    ManifestDisagreement d{1, {}, {}};
    for (std::size_t k = 0; k < numbers; ++k) {
      m.numbers.push_back(number(k + 1, "n" + std::to_string(k) + ".musicxml", {{1, 2 * k, 2 * k + 1, 0, 0}}));
      d.spans.push_back(wide_spans ? BarSpan{0, 2 * numbers, 1} : BarSpan{2 * k, 2 * k + 1, 1});
    }
    // The disagreement is moved in after the loop, once its spans are complete.
    m.bar_number_disagreements.push_back(std::move(d));
    return m;
  };
  // Catches std::runtime_error alone, so a failure of another kind, such as running out of memory,
  // ends the test instead of passing for a refusal.
  const auto refusal = [](const CollectionManifest& m) {
    try {
      build_collection_view(m);
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("(built)");
  };
  // 2000 Numbers each touched by all 2000 spans: 4 million entries.
  EXPECT_EQ(refusal(manifest(2000, true)),
            "collection-view: the view of the manifest would list more than 100000 bar-number disagreement spans");
  // 60000 Numbers and spans on one page: each span alone is cheap, all pairs are not.
  EXPECT_EQ(refusal(manifest(60000, false)),
            "collection-view: the manifest's bar-number disagreements and segments ask for more than 50000000 "
            "overlap tests");
  // 2000 Numbers, each with its own span: built, one span each.
  const CollectionView view = build_collection_view(manifest(2000, false));
  // 2000 spans against 2000 segments make 4 million pairs, below the bound of 50 million, and 2000
  // listed spans are below 100000. The refused case of 60000 would need 3.6 billion pairs.
  ASSERT_EQ(view.numbers.size(), 2000u);
  for (const CollectionViewNumber& n : view.numbers) ASSERT_EQ(n.bar_number_disagreements.size(), 1u);
  // Number 1999 sits on systems 3998-3999, so the span it carries must start at 2 * 1999 = 3998.
  EXPECT_EQ(view.numbers[1999].bar_number_disagreements[0].spans[0].first_system, 3998u);
  // Each span touched a Number, and a disagreement with no spans left is dropped rather than kept
  // empty.
  EXPECT_TRUE(view.bar_number_disagreements.empty());
}

// A part that is blank after trimming counts as absent: without a number the index takes its place
// before the title, and without a title the label is the numero sign and the number. The no-break
// space and the ideographic space count as white space too.
TEST(CollectionView, TitlesTrimUnicodeWhiteSpace) {
  EXPECT_EQ(number_label(std::string("  12 "), std::string("Ave"), 1), "12. Ave");
  EXPECT_EQ(number_label(std::string(" "), std::string("Gloria"), 5), "5. Gloria");
  EXPECT_EQ(number_label(std::string("7\u00a0"), std::string("\u3000"), 5), "\u2116 7");
  EXPECT_EQ(number_label(std::nullopt, std::nullopt, 3), "\u2116 3");
  // Trimming works on the ends; the space between the letters stays.
  EXPECT_EQ(trim_white_space("\u2003a b\u3000"), "a b");
  EXPECT_EQ(trim_white_space(" \xff "), "\xff");  // a byte that does not decode stays
}

TEST(FilingWords, EachFilingIsReadBackFromTheWordTheViewWrites) {
  const std::pair<Filing, std::string_view> words[] = {
      {Filing::nothing, "nothing"}, {Filing::single, "single"}, {Filing::folder, "folder"}};
  for (const auto& [filing, word] : words) {
    EXPECT_EQ(filing_name(filing), word);
    EXPECT_EQ(filing_from_name(word), filing) << word;
  }
  // The words are matched with their case, and an unknown word gives no value instead of a default
  // filing.
  EXPECT_EQ(filing_from_name("Folder"), std::nullopt);
}

}  // namespace
