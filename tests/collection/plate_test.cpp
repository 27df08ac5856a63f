// The plate record: picture names and their encoding, pages left out with
// their reasons, and the file written only by a rename.
#include "collection/plate.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace kyv::collection::plate;
namespace fs = std::filesystem;

// A fresh folder for one test, removed with its contents when the object goes out of scope, also
// when an assertion returns early.
struct Dir {
  fs::path path;
  Dir() {
    std::string t = (fs::temp_directory_path() / "kyv-plate-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer it is given, so it needs a writable string, and
    // the path can be taken from it only afterwards.
    if (::mkdtemp(t.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = t;
  }
  ~Dir() {
    // The error_code form keeps remove_all from reporting a file system error by exception, which
    // would end the program if it left a destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// The stream is a temporary, so the file is flushed and closed by the end of the statement and
// complete before the code under test opens it.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
// A file that cannot be opened reads as empty text, which then fails the comparison.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A PDF page number is padded to three digits but not cut when longer, as 1234 shows. A picture
// has no page in its name, so the 7 disappears. The extension is recognised in either case and
// keeps its spelling, and a bare ".pdf" gives no name.
TEST(Plate, PictureNamesAndEncoding) {
  EXPECT_EQ(picture_name("Book.pdf", 1), "Book.pdf.page-001.w2000.png");
  EXPECT_EQ(picture_name("Book.PDF", 1234), "Book.PDF.page-1234.w2000.png");
  EXPECT_EQ(picture_name("Scan.JPG", 7), "Scan.JPG.upright.png");
  for (const char* none : {"", "notes.txt", "score.musicxml", ".pdf"}) EXPECT_FALSE(picture_name(none, 1)) << none;
  EXPECT_EQ(percent_encode("My Book.pdf"), "My%20Book.pdf");
  // The two bytes of the UTF-8 letter are escaped one by one with capital hex digits. The slash is
  // escaped as well, so the result stays one path segment.
  EXPECT_EQ(percent_encode("\xc3\xa9/a~_-"), "%C3%A9%2Fa~_-");
}

// A Number's file with its ink map and page records. Members are initialised in the order they are
// declared, so dir has to come first: xml and work are built from its path.
struct Score {
  Dir dir;
  fs::path xml, work;
  Score() : xml(dir.path / "001.musicxml"), work(dir.path / "work") {
    fs::create_directories(work);
    write(xml, "<score-partwise/>");
    // Pages 1 and 3 have ink. The entries 0, -2 and 2.0 are no usable page numbers, so page 2
    // counts as having none.
    write(dir.path / "001.ink.json",
          R"({"pages": [{"page": 1}, {"page": 3}, {"page": 0}, {"page": -2}, {"page": 2.0}], "schema": "ink-map/3"})");
    write(work / "page-001.source.json", R"({"raster_width": 2480, "raster_height": 3508, "dpi": 300})");
    // The width is written as 2480.0, not as an integer, which makes this record unusable: page 3
    // has ink but is left out.
    write(work / "page-003.source.json", R"({"raster_width": 2480.0, "raster_height": 3508})");
  }
};

TEST(Plate, WritesThePagesThatHaveInkARecordAndAPicture) {
  Score s;
  // The list asks for pages 3, 1 and 2, and the notes follow that order. The last argument being
  // true puts "../" before the picture's name; later tests pass false and get the bare name.
  const PlateOutcome out = write_plate(s.xml.string(), {3, 1, 2}, false, "Book.pdf", s.work.string(), true);
  ASSERT_EQ(out.plate_file, "001.plate.json");
  EXPECT_EQ(out.notes,
            (std::vector<std::string>{"001.musicxml: page 3 has no page-source record \u2014 left out of the plate",
                                      "001.musicxml: page 2 has no ink for this Number \u2014 left out of the plate"}));
  EXPECT_EQ(read(s.dir.path / "001.plate.json"),
            "{\n  \"ink\": \"001.ink.json\",\n  \"pages\": [\n    {\n      \"dpi\": 300.0,\n      \"height\": 3508,\n"
            "      \"page\": 1,\n      \"picture\": \"../Book.pdf.page-001.w2000.png\",\n      \"width\": 2480\n"
            "    }\n  ],\n  \"schema\": \"plate/1\"\n}\n");
  // The temporary file is gone once it has been renamed to the plate's name.
  EXPECT_FALSE(fs::exists(s.dir.path / "001.plate.json.part"));
}

TEST(Plate, AFailedWriteSaysSoAndLeavesNoTemporary) {
  Score s;
  // A directory under the plate's own name lets the temporary file be written and makes the rename
  // onto it fail.
  fs::create_directories(s.dir.path / "001.plate.json");
  std::string message = "(no exception)";
  try {
    write_plate(s.xml.string(), {1}, false, "Book.pdf", s.work.string(), true);
  } catch (const std::exception& e) {
    message = e.what();
  }
  EXPECT_EQ(message, (s.dir.path / "001.plate.json.part").string() + ": cannot be written (Is a directory)");
  for (const auto& entry : fs::directory_iterator(s.dir.path))
    EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
}

// With no plate to write, an older one must go too, since it would describe pages that no longer
// hold. The second field takes the pages from the ink map instead of the list, so an empty list
// with it off leaves nothing to show.
TEST(Plate, NoPlateRemovesAStaleOneWithItsReason) {
  struct Case {
    std::vector<std::uint64_t> pages;
    bool all;
    std::string source;
    bool remove_ink;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {{1}, false, "Book.pdf", true, "no Ink Map"},
      {{1}, false, "notes.txt", false, "the source is not a PDF or a picture, so no page has a picture"},
      {{}, false, "Book.pdf", false, "no page of it has ink, a record and a picture"},
      {{2}, false, "Book.pdf", false, "no page of it has ink, a record and a picture"},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps a removed ink map from reaching the next one.
    Score s;
    write(s.dir.path / "001.plate.json", "old");
    if (c.remove_ink) fs::remove(s.dir.path / "001.ink.json");
    const PlateOutcome out = write_plate(s.xml.string(), c.pages, c.all, c.source, s.work.string(), false);
    EXPECT_FALSE(out.plate_file);
    ASSERT_FALSE(out.notes.empty());
    // The reason for having no plate is the last note. Notes on single pages, such as page 2
    // having no ink, come before it.
    EXPECT_EQ(out.notes.back(), "001.musicxml: no plate \u2014 " + c.reason);
    EXPECT_FALSE(fs::exists(s.dir.path / "001.plate.json")) << c.reason;
  }
  Score s;
  // This is valid JSON, but pages is not an array, so the map counts as one that does not read.
  write(s.dir.path / "001.ink.json", "{\"pages\": 3}");
  EXPECT_EQ(write_plate(s.xml.string(), {1}, false, "Book.pdf", s.work.string(), false).notes.back(),
            "001.musicxml: no plate \u2014 the Ink Map does not read");
}

// Page-source values are checked before a plate takes them: a page whose
// record gives a size or a resolution no raster has is left out with the
// value named, and the other pages stand.
TEST(Plate, APageSourceRecordOutsideItsRangesLeavesItsPageOut) {
  // 18446744073709551615 is 2^64 - 1 and fits only an unsigned 64-bit integer; read as signed it
  // would turn into -1. The note must name the value as the record gives it.
  const struct {
    const char* record;
    const char* note;  // after "001.musicxml: page 3's page-source record gives "
  } cases[] = {
      {R"({"raster_width": -5, "raster_height": 3508})", "raster_width is -5, outside 1 to 1048576 pixels"},
      {R"({"raster_width": 0, "raster_height": 3508})", "raster_width is 0, outside 1 to 1048576 pixels"},
      {R"({"raster_width": 2480, "raster_height": 9223372036854775807})",
       "raster_height is 9223372036854775807, outside 1 to 1048576 pixels"},
      {R"({"raster_width": 2480, "raster_height": 18446744073709551615})",
       "raster_height is 18446744073709551615, outside 1 to 1048576 pixels"},
      {R"({"raster_width": 2480, "raster_height": 3508, "dpi": -1e308})", "dpi is -1e+308, outside 1 to 100000"},
      {R"({"raster_width": 2480, "raster_height": 3508, "dpi": 0})", "dpi is 0, outside 1 to 100000"},
  };
  for (const auto& c : cases) {
    Score s;
    write(s.work / "page-003.source.json", c.record);
    const PlateOutcome out = write_plate(s.xml.string(), {1, 3}, false, "Book.pdf", s.work.string(), false);
    ASSERT_TRUE(out.plate_file) << c.record;
    // One note and a written plate show that page 1 is unaffected by page 3's record.
    ASSERT_EQ(out.notes.size(), 1u) << c.record;
    EXPECT_EQ(out.notes[0], std::string("001.musicxml: page 3's page-source record gives ") + c.note +
                                " \u2014 left out of the plate");
    EXPECT_EQ(read(s.dir.path / "001.plate.json").find("\"page\": 3"), std::string::npos) << c.record;
  }
}

// An ink map or a record that is no regular file is never waited on or read
// for ever: the plate says it does not read, or leaves the page out.
TEST(Plate, APipeOrADeviceInPlaceOfAFileIsNotRead) {
  {
    Score s;
    fs::remove(s.dir.path / "001.ink.json");
    // Opening a pipe for reading blocks until something opens it for writing. Nothing does here,
    // so a plain open would hang the test.
    ASSERT_EQ(::mkfifo((s.dir.path / "001.ink.json").c_str(), 0600), 0);
    EXPECT_EQ(write_plate(s.xml.string(), {1}, false, "Book.pdf", s.work.string(), false).notes.back(),
              "001.musicxml: no plate \u2014 the Ink Map does not read");
  }
  Score s;
  fs::remove(s.dir.path / "001.ink.json");
  // The link leads to a device that has no end, so the kind of file has to be judged by the link's
  // target.
  fs::create_symlink("/dev/zero", s.dir.path / "001.ink.json");
  EXPECT_EQ(write_plate(s.xml.string(), {1}, false, "Book.pdf", s.work.string(), false).notes.back(),
            "001.musicxml: no plate \u2014 the Ink Map does not read");
  // Written under another name first, because 001.ink.json is still the link and writing to it
  // would go to the device.
  write(s.dir.path / "001.ink.json.real", R"({"pages": [{"page": 1}], "schema": "ink-map/3"})");
  fs::remove(s.dir.path / "001.ink.json");
  fs::rename(s.dir.path / "001.ink.json.real", s.dir.path / "001.ink.json");
  fs::remove(s.work / "page-001.source.json");
  fs::create_symlink("/dev/zero", s.work / "page-001.source.json");
  // The page's note comes first and the closing "no plate" note after it, hence front() here and
  // back() above.
  EXPECT_EQ(write_plate(s.xml.string(), {1}, false, "Book.pdf", s.work.string(), false).notes.front(),
            "001.musicxml: page 1 has no page-source record \u2014 left out of the plate");
}

TEST(Plate, AllPagesTakesTheInkedPagesAndAnInkMapBeingWrittenKeepsThePlate) {
  Score s;
  // Gives page 3 whole numbers, so it can now be used. A dpi that is text is left out of the plate
  // without costing the page, whereas a number out of range does cost it.
  write(s.work / "page-003.source.json", R"({"raster_width": 100, "raster_height": 200, "dpi": "x"})");
  // An ink map being written stands under its temporary name only.
  write(s.dir.path / "001.ink.json.part", "{\"pag");
  // The page list is empty and the flag is true, so pages 1 and 3 come from the ink map.
  const PlateOutcome out = write_plate(s.xml.string(), {}, true, "Scan.png", s.work.string(), false);
  ASSERT_TRUE(out.plate_file);
  const std::string text = read(s.dir.path / "001.plate.json");
  EXPECT_LT(text.find("\"page\": 1"), text.find("\"page\": 3"));
  EXPECT_NE(text.find("\"picture\": \"Scan.png.upright.png\""), std::string::npos);
  EXPECT_EQ(text.find("\"dpi\": \"x\""), std::string::npos);
}

}  // namespace
