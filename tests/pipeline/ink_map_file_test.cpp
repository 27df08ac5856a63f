// The ink map's JSON text: its number text, the layout of the file, and
// reading it back.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_caps.hpp"
#include "pipeline/ink_map.hpp"

namespace {

using kyv::pipeline::InkLayerEntry;
using kyv::pipeline::InkMap;
using kyv::pipeline::InkNote;
using kyv::pipeline::InkPage;

// Pins where the layout changes. Plain digits run up to 1e15 and down to 0.00001, with exponents
// from 1e16 and from 1e-6 on. Whole numbers keep a ".0" and negative zero its sign. Infinities and
// NaN become null, since JSON has no number for them.
TEST(InkNumberText, IsTheShortestTextThatReadsBackInTheMapsLayout) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {72.0, "72.0"},
      {-3.25, "-3.25"},
      {123.456, "123.456"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {2.5e20, "2.5e20"},
      {2.0 / 3.0, "0.6666666666666666"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-6, "1.5e-6"},
      {5e-324, "5e-324"},
      {inf, "null"},
      {-inf, "null"},
      {std::nan(""), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(kyv::pipeline::ink_number_text(c.value), c.text) << c.text;
}

// Notes and pages are printed even when empty, while the empty layers, such as staves and text,
// are left out altogether.
TEST(InkMapJson, AnEmptyMapPrintsFiveLines) {
  EXPECT_EQ(kyv::pipeline::write_ink_map_json(InkMap{}),
            "{\n  \"notes\": [],\n  \"pages\": [],\n  \"schema\": \"ink-map/3\"\n}\n");
}

// One page without dpi, a note with its pdf point, one without and with a
// quote in its id, and one staff entry at the same work point as the note.
InkMap two_note_map() {
  // Leaves several members at their defaults so that the printed text shows how those look: the
  // page numbers come out as 1, the horizontal scale as 1.0 and the dpi as null. Tests that need
  // more set it on their own copy.
  InkMap map;
  InkPage page;
  page.image = "p1.png";
  page.frame.width = 40;
  page.frame.height = 30;
  page.frame.trim_left = 3;
  page.frame.trim_top = 4;
  page.frame.crop_x = 1;
  page.frame.crop_y = 2;
  page.frame.crop_width = 10;
  page.frame.crop_height = 20;
  // Agrees with the sizes around it: a crop 20 high at scale 2.0 gives a work height of 40, and
  // the width stays at 10.
  page.frame.scale_y = 2.0;
  page.frame.work_width = 10;
  page.frame.work_height = 40;
  map.pages.push_back(page);
  InkNote a;
  a.id = "1:0:1";
  a.part = "P1";
  a.measure = "1";
  a.work_x = 100;
  a.work_y = 0.00001;
  a.page_x = 101;
  a.page_y = 0.00001;
  a.pdf_x = 72;
  a.pdf_y = 0.5;
  InkNote b;
  b.id = "1:\"2";
  b.part = "P2";
  b.measure = "3";
  b.note = 1;
  b.seq = 5;
  b.work_x = 1.5;
  b.work_y = -2;
  b.page_x = 1.5;
  b.page_y = -2;
  map.notes = {a, b};
  InkLayerEntry e;
  e.id = "1:staves:0";
  e.kind = "staff";
  // The same point as the first note's, because the two are printed by different paths: 0.00001
  // appears as such in a note but as 1e-05 in a staff entry. The expected text below pins both
  // spellings.
  e.work_x0 = 100;
  e.work_y0 = 0.00001;
  e.work_x1 = 2.5;
  e.work_y1 = 3;
  e.staff = 1;
  map.staves.push_back(e);
  return map;
}

// Compares the whole file, so key order, indentation and omitted members are all fixed. The second
// note has no pdf keys because its pdf point is unset, and the staff entry likewise prints only
// the optional members it was given.
TEST(InkMapJson, PrintsNotesByHandAndEverythingElseInKeyOrder) {
  const std::string expected = R"({
  "notes": [
    {
      "id": "1:0:1",
      "measure": "1",
      "note": 0,
      "page": 1,
      "page_x": 101.0,
      "page_y": 0.00001,
      "part": "P1",
      "pdf_x": 72.0,
      "pdf_y": 0.5,
      "seq": 0,
      "work_x": 100.0,
      "work_y": 0.00001
    },
    {
      "id": "1:\"2",
      "measure": "3",
      "note": 1,
      "page": 1,
      "page_x": 1.5,
      "page_y": -2.0,
      "part": "P2",
      "seq": 5,
      "work_x": 1.5,
      "work_y": -2.0
    }
  ],
  "pages": [
    {
      "image": "p1.png",
      "page": 1,
      "transform": {
        "crop": {
          "height": 20,
          "width": 10,
          "x": 1,
          "y": 2
        },
        "dpi": null,
        "scale": {
          "x": 1.0,
          "y": 2.0
        },
        "source_height": 30,
        "source_width": 40,
        "trim": {
          "bottom": 0,
          "left": 3,
          "right": 0,
          "top": 4
        },
        "work_height": 40,
        "work_width": 10
      }
    }
  ],
  "schema": "ink-map/3",
  "staves": [
    {
      "id": "1:staves:0",
      "kind": "staff",
      "page": 1,
      "page_x0": 0.0,
      "page_x1": 0.0,
      "page_y0": 0.0,
      "page_y1": 0.0,
      "staff": 1,
      "work_x0": 100.0,
      "work_x1": 2.5,
      "work_y0": 1e-05,
      "work_y1": 3.0
    }
  ]
}
)";
  EXPECT_EQ(kyv::pipeline::write_ink_map_json(two_note_map()), expected);
}

TEST(InkMapJson, ATextThatIsNotUtf8HasItsBadByteReplaced) {
  InkMap map;
  InkLayerEntry e;
  e.id = "1:text:0";
  // C3 opens a two-byte UTF-8 sequence that never gets its second byte. The JSON library's default
  // is to throw on such text when printing; here the byte must become U+FFFD, which is EF BF BD in
  // UTF-8, so one bad text does not cost the whole map.
  e.text = "a\xC3";
  map.text.push_back(e);
  const std::string text = kyv::pipeline::write_ink_map_json(map);
  EXPECT_NE(text.find("\"text\": \"a\xEF\xBF\xBD\""), std::string::npos) << text;
}

class InkMapFile : public ::testing::Test {
 protected:
  // The process id and the test's name are both part of the file name, so tests running side by
  // side in separate processes do not overwrite or remove one another's file.
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("kyv-ink-" + std::to_string(::getpid()) + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ink.json");
  // The stream is a temporary, so it is flushed and closed when the statement ends. A read on the
  // next line sees the complete text.
  void write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  // Runs after tests that never created the file too; removing a path that does not exist is no
  // error. For a symbolic link it removes the link, not its target.
  void TearDown() override { std::filesystem::remove(path); }
};

TEST_F(InkMapFile, ReadsBackWhatWasWrittenMemberByMember) {
  InkMap map = two_note_map();
  map.schema = "ink-map/4";
  map.pages[0].frame.dpi = 300;
  // The dpi counts only together with this flag: without it the file holds null, as the two-note
  // map shows.
  map.pages[0].frame.dpi_given = true;
  InkLayerEntry full = map.staves[0];
  full.pdf_x0 = 1.25;
  full.pdf_y0 = 2;
  full.pdf_x1 = 3;
  full.pdf_y1 = 4;
  full.unit = 12.5;
  full.angle = -0.25;
  full.parts = {"P1", "P2"};
  full.text = "Gloria";
  full.conf = 0.875;
  full.role = "lyric";
  full.measure = "12a";
  full.seq = 9;
  full.system = 2;
  full.staves = {1, 3};
  full.left = "printed";
  full.right = "system";
  full.bars = 4;
  full.printed_barlines = 3;
  full.agrees = true;
  // The filled entry goes into bars while the sparse one stays in staves, so one round trip covers
  // optional members both present and absent.
  map.bars.push_back(full);
  write(kyv::pipeline::write_ink_map_json(map));
  const std::optional<InkMap> read = kyv::pipeline::read_ink_map_json(path.string());
  ASSERT_TRUE(read);
  // These comparisons by layer come before the one of the whole map only to show which part
  // differs when the test fails.
  EXPECT_EQ(read->pages, map.pages);
  EXPECT_EQ(read->notes, map.notes);
  EXPECT_EQ(read->staves, map.staves);
  EXPECT_EQ(read->bars, map.bars);
  EXPECT_EQ(*read, map);
}

// A level page's file is as before; a turned page adds its turn to the
// transform, and reads it back.
TEST_F(InkMapFile, ATurnedPageWritesItsTurnAndALevelPageNone) {
  InkMap map = two_note_map();
  EXPECT_EQ(kyv::pipeline::write_ink_map_json(map).find("\"turn\""), std::string::npos);
  // Expected beside the slope is the centre of the crop in pixel positions: (10 - 1) / 2 = 4.5 and
  // (20 - 1) / 2 = 9.5 for the 10 by 20 crop. A slope of zero writes no turn at all.
  map.pages[0].frame.turn_slope = -0.04;
  const std::string text = kyv::pipeline::write_ink_map_json(map);
  EXPECT_NE(text.find(R"(      "trim": {
          "bottom": 0,
          "left": 3,
          "right": 0,
          "top": 4
        },
        "turn": {
          "slope": -0.04,
          "x": 4.5,
          "y": 9.5
        },
        "work_height": 40,)"),
            std::string::npos)
      << text;
  write(text);
  const std::optional<InkMap> read = kyv::pipeline::read_ink_map_json(path.string());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, map);
}

// A picture cut tight round its staves writes where it lies from the crop,
// and reads it back; any other page writes no origin.
TEST_F(InkMapFile, APictureSetOnPaperWritesItsOrigin) {
  InkMap map = two_note_map();
  EXPECT_EQ(kyv::pipeline::write_ink_map_json(map).find("\"origin\""), std::string::npos);
  map.pages[0].frame.origin_x = -140;
  map.pages[0].frame.origin_y = -150.5;
  const std::string text = kyv::pipeline::write_ink_map_json(map);
  EXPECT_NE(text.find(R"("origin": {
          "x": -140.0,
          "y": -150.5
        },)"),
            std::string::npos)
      << text;
  write(text);
  const std::optional<InkMap> read = kyv::pipeline::read_ink_map_json(path.string());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, map);
}

// Only an object with a number for its slope is a turn; its centre comes
// from the crop, whatever the file says.
TEST_F(InkMapFile, ReadsATurnOnlyFromAnObjectWithANumberSlope) {
  // A turn of the wrong shape, even a slope given as text, reads as a level page without an error.
  // This is gentler than the treatment of a missing scale or a null pdf_x0, which throw.
  const std::pair<const char*, double> cases[] = {{R"({"slope": 0.25, "x": 99, "y": 99})", 0.25},
                                                  {"3", 0.0},
                                                  {"null", 0.0},
                                                  {R"({"slope": "0.25"})", 0.0},
                                                  {"{}", 0.0}};
  for (const auto& [turn, slope] : cases) {
    write(std::string(R"({"schema": "ink-map/3", "pages": [{"transform": {"trim": {}, "crop": {}, "scale": {},
           "turn": )") +
          turn + "}}]}");
    const std::optional<InkMap> read = kyv::pipeline::read_ink_map_json(path.string());
    ASSERT_TRUE(read) << turn;
    ASSERT_EQ(read->pages.size(), 1u);
    EXPECT_EQ(read->pages[0].frame.turn_slope, slope) << turn;
  }
}

TEST_F(InkMapFile, FillsMissingMembersWithDefaultsAndIgnoresUnknownKeys) {
  write(R"({"schema": "ink-map/2", "extra": 1, "pages": [{"transform": {"trim": {}, "crop": {}, "scale": {},
           "dpi": null, "more": 2}}], "notes": [{}, {"page": 0}], "staves": [{"pdf_x0": 1}], "text": null})");
  const std::optional<InkMap> read = kyv::pipeline::read_ink_map_json(path.string());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->schema, "ink-map/2");
  ASSERT_EQ(read->pages.size(), 1u);
  EXPECT_EQ(read->pages[0], InkPage{});
  ASSERT_EQ(read->notes.size(), 2u);
  // An empty note takes the defaults, and the default page is 1. The second note states page 0,
  // which must be kept as read and not replaced by that default.
  EXPECT_EQ(read->notes[0], InkNote{});
  EXPECT_EQ(read->notes[1].page, 0u);
  ASSERT_EQ(read->staves.size(), 1u);
  EXPECT_EQ(read->staves[0].pdf_x0, 1.0);
  // The four pdf coordinates are optional one by one: giving pdf_x0 alone leaves pdf_y0 unset.
  EXPECT_FALSE(read->staves[0].pdf_y0);
  EXPECT_TRUE(read->text.empty());
}

// An absent file, text that does not parse, a root that is no object, a missing schema and an
// unknown schema all give an empty result. Once the schema is accepted, a badly shaped member
// throws instead, as the next test shows.
TEST_F(InkMapFile, GivesNoneForWhatIsNotAnInkMap) {
  EXPECT_FALSE(kyv::pipeline::read_ink_map_json(path.string()));  // no file
  for (const char* text : {"", "not json", "[1]", "{\"pages\": []}", "{\"schema\": \"ink-map/5\"}"}) {
    write(text);
    EXPECT_FALSE(kyv::pipeline::read_ink_map_json(path.string())) << text;
  }
}

// The trim, crop and scale objects must be present, though each may be empty; leaving out scale
// raises out_of_range. A null coordinate or a note that is a plain number raises type_error.
TEST_F(InkMapFile, RaisesTheLibrarysErrorForAMemberOfTheWrongShape) {
  write(R"({"schema": "ink-map/3", "pages": [{"transform": {"trim": {}, "crop": {}}}]})");
  EXPECT_THROW(kyv::pipeline::read_ink_map_json(path.string()), nlohmann::json::out_of_range);
  write(R"({"schema": "ink-map/3", "staves": [{"pdf_x0": null}]})");
  EXPECT_THROW(kyv::pipeline::read_ink_map_json(path.string()), nlohmann::json::type_error);
  write(R"({"schema": "ink-map/3", "notes": [3]})");
  EXPECT_THROW(kyv::pipeline::read_ink_map_json(path.string()), nlohmann::json::type_error);
}

// Only a dot after the last slash or backslash starts an extension. The rule differs from
// std::filesystem's, which would keep ".png" as a bare name and, on POSIX, would not treat the
// backslash as a separator.
TEST(InkMapPath, ReplacesTheExtensionOfTheLastPathPart) {
  const std::pair<const char*, const char*> cases[] = {{"pages/p001.png", "pages/p001.ink.json"},
                                                       {"lib.d/score", "lib.d/score.ink.json"},
                                                       {"a\\b.c\\d", "a\\b.c\\d.ink.json"},
                                                       {".png", ".ink.json"},
                                                       {"score.", "score.ink.json"},
                                                       {"score", "score.ink.json"}};
  for (const auto& [path, expected] : cases) EXPECT_EQ(kyv::pipeline::ink_map_path(path), expected) << path;
}

// Numbers from outside are checked before they are converted: a size past
// 32 bits or a negative count is refused with the member named, never cut
// or wrapped.
TEST_F(InkMapFile, NumbersOutsideTheirTypesAreRefusedNamingTheMember) {
  // Ends inside the open transform object, so each text that uses it adds one more member and
  // closes the transform, the page, the list and the root with }}]}.
  const std::string page_head =
      R"({"schema": "ink-map/3", "pages": [{"transform": {"trim": {}, "crop": {}, "scale": {})";
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {page_head + R"(, "source_width": 1.75e86}}]})",
       "ink map: source_width is 1.75e+86, not a whole number from 0 to 4294967295"},
      {page_head + R"(, "work_height": -1}}]})", "ink map: work_height is -1, not a whole number from 0 to 4294967295"},
      {page_head + R"(, "source_height": 4294967296}}]})",
       "ink map: source_height is 4294967296, not a whole number from 0 to 4294967295"},
      {R"({"schema": "ink-map/3", "pages": [{"page": -3, "transform": {"trim": {}, "crop": {}, "scale": {}}}]})",
       "ink map: page is -3, not a whole number from 0 to 4294967295"},
      {R"({"schema": "ink-map/3", "pages": [{"transform": {"trim": {"left": 1e10}, "crop": {}, "scale": {}}}]})",
       "ink map: left is 10000000000.0, not a whole number from 0 to 4294967295"},
      {R"({"schema": "ink-map/3", "notes": [{"seq": -1}]})",
       "ink map: seq is -1, not a whole number from 0 to 18446744073709551615"},
      {R"({"schema": "ink-map/3", "staves": [{"staves": [1, -2]}]})",
       "ink map: staves is -2, not a whole number from 0 to 4294967295"},
  };
  for (const auto& c : cases) {
    write(c.text);
    // Stands in the comparison when nothing is thrown, so a number that is wrongly accepted fails
    // with a readable message.
    std::string message = "(no exception)";
    try {
      kyv::pipeline::read_ink_map_json(path.string());
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message) << c.text;
  }
  // Within their types they read as they stand.
  write(page_head + R"(, "source_width": 4294967295, "work_width": 7.9}}], "notes": [{"seq": 18446744073709551615}]})");
  const std::optional<InkMap> read = kyv::pipeline::read_ink_map_json(path.string());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->pages[0].frame.width, 4294967295u);
  // A fraction within range is cut towards zero, so 7.9 reads as 7 and is not refused.
  EXPECT_EQ(read->pages[0].frame.work_width, 7u);
  // The largest 64-bit value has to arrive as an integer. Passing through a double would round it
  // up to 2^64, which no longer fits the type.
  EXPECT_EQ(read->notes[0].seq, std::numeric_limits<std::uint64_t>::max());
}

// A pipe, a device or an oversize file in a map's place is refused unread.
TEST_F(InkMapFile, WhatIsNoRegularFileWithinTheCapIsRefusedUnread) {
  std::filesystem::remove(path);
  // Opening a pipe for reading blocks until something opens it for writing, so a reader that did
  // not check the file type first would hang this test instead of failing it.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_THROW(kyv::pipeline::read_ink_map_json(path.string()), std::runtime_error);
  std::filesystem::remove(path);
  // The link is followed when the type is checked: its target is a device that never ends, so
  // reading it to the end would not finish.
  std::filesystem::create_symlink("/dev/zero", path);
  std::string message;
  try {
    kyv::pipeline::read_ink_map_json(path.string());
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "ink map " + path.string() + " does not read: it is not a regular file");
  std::filesystem::remove(path);
  write("{}");
  // Grows the file to one byte past the cap without writing the data out here. The cap itself is
  // 256 MiB, as the message says.
  std::filesystem::resize_file(path, kyv::core::kMaxInkMapBytes + 1);
  try {
    kyv::pipeline::read_ink_map_json(path.string());
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  // If the last read threw nothing, message would still hold the text about the regular file, and
  // the comparison would fail.
  EXPECT_EQ(message, "ink map " + path.string() + " does not read: it is larger than 256 MiB");
}

}  // namespace
