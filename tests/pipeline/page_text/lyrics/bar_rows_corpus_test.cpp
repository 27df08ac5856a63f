// Saved binding cases: the document written and read back, its defaults and
// errors, and a case replayed through the binding.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "config/run_options.hpp"
#include "pipeline/page_text/lyrics/bar_rows_corpus.hpp"

namespace kyv::pipeline::page_text {
namespace {

// Builds one small bar row by hand and follows it through the corpus format: written to JSON, read
// back, and bound to lyrics with bind_bar_row. The hand-built case feeds the exact-text,
// round-trip and replay tests, so a change to its values has to be carried into the expected JSON
// and the expected lyrics. Short inline documents pin the reader's defaults and errors. The last
// test reads the saved hymn cases from disk and counts how many expected lyrics the binding still
// produces.
BindNote note(std::uint64_t measure, std::uint64_t index, std::optional<NotePlace> place, std::int64_t duration) {
  BindNote n;
  n.key = {0, measure, index};
  n.place = place;
  n.duration = duration;
  return n;
}

// The three notes differ on purpose: one has a place with the flag false, one a place with the
// flag true, and one no place at all. They are written as source "Decoded", as source "InkMap",
// and as a null x with no source key.
CorpusCase three_note_case() {
  CorpusCase c;
  BarRow& r = c.row;
  r.bar_id = 4;
  r.staff = 2;
  r.verse = 1;
  r.unit = 20.5;
  r.clamp = true;
  r.notes = {note(3, 0, NotePlace{100, false}, 2), note(3, 1, NotePlace{200.25, true}, 1), note(3, 2, std::nullopt, 1)};
  r.columns = {{100, kColumnFromMask, std::nullopt},
               {200, kColumnFromInkMap, std::nullopt},
               {300, kColumnSynthetic, std::string("ink-join")}};
  r.syllables = {{2, 101, "Light", 0.9, "single"}, {2, 199, "of", 0.75, "single"}, {2, 302, "morn-", 1, "begin"}};
  // Equal to the number of notes, which is why the written document has no "slots" key.
  r.slots = 3;
  c.expect[{0, 3, 0}] = {{1, "single", "Light"}};
  // Two entries for the same note and verse, so the round trip shows that the second is not merged
  // away.
  c.expect[{0, 3, 1}] = {{1, "single", "of"}, {1, "single", "off"}};
  c.why = "three notes";
  return c;
}

TEST(BarRowsCorpus, WritesTheDocument) {
  // The comparison is exact: key order, two-space indent, whole doubles written as 100.0 and the
  // closing newline all count. The two entries of note 1 become two separate binding items with
  // the same id.
  EXPECT_EQ(write_bar_rows_case(three_note_case()), R"({
  "row": {
    "bar_id": 4,
    "staff": 2,
    "verse": 1,
    "unit": 20.5,
    "clamp": true,
    "notes": [
      {
        "id": [
          0,
          3,
          0
        ],
        "x": 100.0,
        "source": "Decoded",
        "duration": 2,
        "staff": 1
      },
      {
        "id": [
          0,
          3,
          1
        ],
        "x": 200.25,
        "source": "InkMap",
        "duration": 1,
        "staff": 1
      },
      {
        "id": [
          0,
          3,
          2
        ],
        "x": null,
        "duration": 1,
        "staff": 1
      }
    ],
    "columns": [
      {
        "x": 100.0,
        "source": "Mask"
      },
      {
        "x": 200.0,
        "source": "InkMap"
      },
      {
        "x": 300.0,
        "source": "Synthetic:ink-join"
      }
    ],
    "syllables": [
      {
        "staff": 2,
        "x": 101.0,
        "text": "Light",
        "conf": 0.9,
        "syllabic": "single"
      },
      {
        "staff": 2,
        "x": 199.0,
        "text": "of",
        "conf": 0.75,
        "syllabic": "single"
      },
      {
        "staff": 2,
        "x": 302.0,
        "text": "morn-",
        "conf": 1.0,
        "syllabic": "begin"
      }
    ]
  },
  "expect": {
    "binding": [
      {
        "note": [
          0,
          3,
          0
        ],
        "verse": 1,
        "syllabic": "single",
        "text": "Light"
      },
      {
        "note": [
          0,
          3,
          1
        ],
        "verse": 1,
        "syllabic": "single",
        "text": "of"
      },
      {
        "note": [
          0,
          3,
          1
        ],
        "verse": 1,
        "syllabic": "single",
        "text": "off"
      }
    ]
  },
  "why": "three notes"
}
)");
}

TEST(BarRowsCorpus, ReadsBackWhatItWrote) {
  CorpusCase c = three_note_case();
  const std::string text = write_bar_rows_case(c);
  const CorpusCase back = read_bar_rows_case(text);
  // A synthetic column comes back without its label.
  c.row.columns[2].label.reset();
  EXPECT_EQ(back.row.notes, c.row.notes);
  EXPECT_EQ(back.row.columns, c.row.columns);
  EXPECT_EQ(back.row.syllables, c.row.syllables);
  EXPECT_EQ(back.row.slots, 3u);
  EXPECT_EQ(back.expect, c.expect);  // both entries of one note and verse kept
  EXPECT_EQ(back.why, "three notes");
  // Writing the label-less column again leaves the prefix with nothing after the colon, so a
  // second write differs from the first, which had "Synthetic:ink-join".
  EXPECT_THAT(write_bar_rows_case(back), ::testing::HasSubstr("\"source\": \"Synthetic:\""));

  // Slots other than the note count are written and read back.
  c.row.slots = 5;
  const std::string five = write_bar_rows_case(c);
  EXPECT_THAT(five, ::testing::HasSubstr("\"slots\": 5"));
  EXPECT_EQ(read_bar_rows_case(five).row.slots, 5u);
  // Checks the first document, where 3 slots for 3 notes left the key out.
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("\"slots\"")));
}

TEST(BarRowsCorpus, DefaultsOfAMinimalDocument) {
  // Only "row" has to be present; a missing "expect" or "why" reads as empty.
  const CorpusCase c = read_bar_rows_case(R"({"row": {}})");
  EXPECT_EQ(c.row.bar_id, 0u);
  EXPECT_EQ(c.row.staff, 0u);
  EXPECT_EQ(c.row.verse, 1u);
  EXPECT_EQ(c.row.unit, 1.0);
  EXPECT_TRUE(c.row.clamp);
  EXPECT_TRUE(c.row.notes.empty() && c.row.columns.empty() && c.row.syllables.empty());
  EXPECT_EQ(c.row.slots, 0u);
  EXPECT_TRUE(c.expect.empty());
  EXPECT_EQ(c.why, "");

  // An empty array is accepted for "expect" too, although the writer emits an object there.
  const CorpusCase d = read_bar_rows_case(
      R"({"row": {"notes": [{"id": [1, 2, 3]}], "columns": [{"x": 5}], "syllables": [{"x": 6}]}, "expect": []})");
  EXPECT_EQ(d.row.notes.at(0), (BindNote{{1, 2, 3}, std::nullopt, 0, 1, 0, 0, 0, std::nullopt}));
  EXPECT_EQ(d.row.columns.at(0), (NoteColumn{5, kColumnFromMask, std::nullopt}));
  EXPECT_EQ(d.row.syllables.at(0), (UnderlaySyllable{0, 6, "", 0.0, "single"}));
  // With no "slots" key the count falls back to the number of notes: one here, none in the
  // document above.
  EXPECT_EQ(d.row.slots, 1u);
  EXPECT_TRUE(d.expect.empty());
}

TEST(BarRowsCorpus, Errors) {
  const auto message = [](const char* text) -> std::string {
    try {
      read_bar_rows_case(text);
    } catch (const std::exception& e) {
      return e.what();
    }
    // Reached only when nothing was thrown, so a document wrongly accepted shows up as "read" in
    // the failed comparison.
    return "read";
  };
  // A root that is not an object gets the same message as an object without the key.
  EXPECT_EQ(message("[]"), "bar_rows corpus: no \"row\"");
  EXPECT_EQ(message(R"({"why": "x"})"), "bar_rows corpus: no \"row\"");
  EXPECT_EQ(message(R"({"row": {"notes": [{"id": [0, 1]}]}})"), "bar_rows corpus: a note id is [part, measure, index]");
  EXPECT_EQ(message(R"({"row": {}, "expect": {"binding": [{"note": 4}]}})"),
            "bar_rows corpus: a note id is [part, measure, index]");
  // This message comes from the JSON library, so only its stable beginning is matched.
  EXPECT_THAT(message(R"({"row": []})"), ::testing::HasSubstr("cannot use value() with "));
  EXPECT_THROW(read_bar_rows_case(R"({"row": {"verse": "one"}})"), nlohmann::json::type_error);
  EXPECT_THROW(read_bar_rows_case(R"({"row": {"notes": [3]}})"), nlohmann::json::type_error);
  EXPECT_THROW(read_bar_rows_case(R"({"row": {"notes": {}}})"), nlohmann::json::type_error);
  // The parser rejects comments by default, so the text after the closing brace is an error, not
  // ignored.
  EXPECT_THROW(read_bar_rows_case(R"({"row": {}} // no comments)"), nlohmann::json::parse_error);
}

TEST(BarRowsCorpus, ReplayedCaseBindsItsExpectedLyrics) {
  // The case goes through the text form first, so the binding sees what a saved file would give
  // it. The syllables at 101, 199 and 302 lie 1, 1 and 2 from the columns at 100, 200 and 300, and
  // so reach notes 0, 1 and 2.
  CorpusCase c = read_bar_rows_case(write_bar_rows_case(three_note_case()));
  c.expect[{0, 3, 1}].pop_back();  // the binding files only the first entry of a verse
  // The hand-built case has no expectation for this note, but the binding files its syllable,
  // hyphen included.
  c.expect[{0, 3, 2}] = {{1, "begin", "morn-"}};
  LyricMap map;
  bind_bar_row(c.row, map, nullptr, false, false);
  // Whole maps are compared, so a lyric too many fails as well as one missing.
  EXPECT_EQ(map, c.expect);
}

// The bar rows of samples/satb-hymn.png as the binding met them, saved by
// tools/bar_rows with the lyrics of samples/satb-hymn.ly as their
// expectation. Of the 24 syllables printed, the reading misses the hyphen of
// "Bright-er" and the full stop of "end.", so 21 bind as printed.
TEST(BarRowsCorpus, HymnRowsBindTheirPrintedLyrics) {
  const std::filesystem::path dir = std::filesystem::path(KYV_SOURCE_DIR) / "tests/pipeline/page_text/corpus/satb-hymn";
  const config::PageTextOptions options;
  std::size_t cases = 0, expected = 0, right = 0;
  // The iteration order is unspecified, which does no harm because only totals are kept. Whatever
  // lies in the directory is read as a case, so a stray file breaks the test.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CorpusCase c = read_bar_rows_case(text);
    // A fresh map per case, since an entry already filed for a note and verse would keep a later
    // one out.
    LyricMap map;
    bind_bar_row(c.row, map, nullptr, options.bind_by_order, options.melisma_opens, options.bind_by_position);
    ++cases;
    for (const auto& [key, entries] : c.expect) {
      expected += entries.size();
      const auto got = map.find(key);
      // An entry counts as right only if verse, syllabic and text all match. Lyrics bound beyond
      // the expected ones are not counted against the result.
      for (const LyricEntry& e : entries)
        if (got != map.end() && std::find(got->second.begin(), got->second.end(), e) != got->second.end()) ++right;
    }
  }
  EXPECT_EQ(cases, 8u);
  EXPECT_EQ(expected, 24u);
  // A lower bound, so a binding that gets more right still passes, while the two totals above must
  // match exactly.
  EXPECT_GE(right, 21u);
}

}  // namespace
}  // namespace kyv::pipeline::page_text
