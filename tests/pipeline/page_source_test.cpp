/*
 * Tests the JSON record that lies beside a page image: how its path is formed, what a read takes,
 * ignores or refuses, how a merge rewrites it, and what apply hands on. Each fixture test gets its
 * own temporary directory, and the image itself is never created, as only its path is needed. A
 * missing or unusable record gives no value, while a wrong kind of file, an oversized one or a
 * number out of range throws.
 */
#include "pipeline/page_source.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace ps = kyv::pipeline::page_source;

class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kyv-page-source-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a writable buffer, and the path is
    // taken only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // With an error code, a failed removal does not throw out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string image() const { return (dir_ / "page-003.png").string(); }
  void write_record(const std::string& text) const {
    // The temporary stream closes at the end of the statement, so the next read sees the full
    // text; an earlier record is overwritten.
    std::ofstream(dir_ / "page-003.source.json", std::ios::binary) << text;
  }
  fs::path dir_;
};

// Both slash and backslash separate, so the dot in "a.b\page" belongs to a directory and stays. A
// name that is nothing but an extension loses it.
TEST(PageSourcePath, RemovesOnlyAnExtensionAfterTheLastSeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {"work/page-003.png", "work/page-003.source.json"},
      {"scan.first.jpg", "scan.first.source.json"},
      {"pages/first", "pages/first.source.json"},
      {"old.scans/first", "old.scans/first.source.json"},
      {"dir/.png", "dir/.source.json"},
      {"a.b\\page", "a.b\\page.source.json"},
      {"a\\page.tif", "a\\page.source.json"},
  };
  for (const auto& [image, record] : cases) EXPECT_EQ(ps::record_path(image), record) << image;
}

// The unknown key "extra" is passed over and does not spoil the record.
TEST_F(Scratch, ReadsTheKeysItKnows) {
  write_record(R"({"schema":"page-source/1","pdf":"hymns.pdf","page":3,"dpi":300,"raster_width":2480,
                   "raster_height":3508,"trim":{"left":1,"right":2,"top":3,"bottom":4},"extra":true})");
  const auto s = ps::read(image());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->pdf, "hymns.pdf");
  EXPECT_EQ(s->page, 3u);
  EXPECT_EQ(s->dpi, 300.0);
  EXPECT_EQ(s->raster_width, 2480u);
  EXPECT_EQ(s->raster_height, 3508u);
  EXPECT_EQ(s->trim, (ps::Trim{1, 2, 3, 4}));
}

// A bad value costs only its own key, but text that does not parse, is not an object, or lacks the
// expected schema costs the whole record. Neither case throws.
TEST_F(Scratch, AValueOfTheWrongKindCountsAsAbsentLikeUnparsableText) {
  write_record(R"({"schema":"page-source/1","page":"3","dpi":true,"raster_width":[5],"pdf":7,
                   "trim":[1],"raster_height":null})");
  const auto s = ps::read(image());
  ASSERT_TRUE(s) << "one key of the wrong kind must not lose the record";
  EXPECT_EQ(*s, ps::PageSource{});

  for (const char* text :
       {"{not json", "[1, 2]", R"({"schema":"page-source/2"})", R"({"page":3})", "", R"({"schema":1})"}) {
    write_record(text);
    EXPECT_FALSE(ps::read(image())) << text;
  }
  fs::remove(dir_ / "page-003.source.json");
  EXPECT_FALSE(ps::read(image()));
}

// The page number is converted without a range check, unlike dpi and trim: 2.7 is cut to 2,
// 4294967297 is 2^32 + 1 and leaves 1, and -1 wraps to 4294967295.
TEST_F(Scratch, NumbersConvertAsTheJsonLibraryConvertsThem) {
  struct Case {
    const char* page;
    std::optional<std::uint32_t> read;
  };
  const Case cases[] = {
      {"2.7", 2u},         {"-2.5", 0u},           {"true", 1u},
      {"false", 0u},       {"4294967297", 1u},  // low 32 bits
      {"-1", 4294967295u}, {"null", std::nullopt}, {"{}", std::nullopt},
  };
  for (const Case& c : cases) {
    write_record(std::string(R"({"schema":"page-source/1","page":)") + c.page + "}");
    const auto s = ps::read(image());
    ASSERT_TRUE(s) << c.page;
    EXPECT_EQ(s->page, c.read) << c.page;
  }
  write_record(R"({"schema":"page-source/1","dpi":300,"trim":{"left":12,"top":"3","right":null}})");
  const auto s = ps::read(image());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->dpi, 300.0);
  // Trim members that are absent or of the wrong kind become 0, while the good one is kept.
  EXPECT_EQ(s->trim, (ps::Trim{12, 0, 0, 0}));
}

TEST_F(Scratch, MergeKeepsWhatItDoesNotChangeAndLeavesNoTemporaryFile) {
  write_record(R"({"schema":"page-source/1","pdf":"hymns.pdf","dpi":300,"scanner":"x"})");
  ASSERT_TRUE(ps::merge(image(), [](ps::PageSource& s) { s.trim = ps::Trim{5, 6, 7, 8}; }));
  const auto s = ps::read(image());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->pdf, "hymns.pdf");
  EXPECT_EQ(s->dpi, 300.0);
  EXPECT_EQ(s->trim, (ps::Trim{5, 6, 7, 8}));
  // Counts everything in the directory; a temporary file left by the merge would make it 2.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);

  std::ifstream in(dir_ / "page-003.source.json");
  std::stringstream text;
  text << in.rdbuf();
  // Pins the exact bytes: sorted keys, two-space indent, a closing newline, and dpi as a floating
  // number. "scanner" is gone, since only known keys are written back.
  EXPECT_EQ(text.str(), R"({
  "dpi": 300.0,
  "pdf": "hymns.pdf",
  "schema": "page-source/1",
  "trim": {
    "bottom": 8,
    "left": 5,
    "right": 6,
    "top": 7
  }
}
)");

  // Into a directory that does not exist nothing is written.
  EXPECT_FALSE(ps::merge((dir_ / "missing" / "p.png").string(), [](ps::PageSource&) {}));
}

TEST_F(Scratch, ApplyFillsNameTrimAndDpi) {
  std::string name;
  // Starts from values that are not defaults, so the checks show that apply resets trim and dpi
  // when there is no record, and still fills the name.
  ps::TrimOffset trim{9, 9, 9, 9};
  std::optional<double> dpi = 1.0;
  ps::apply(image(), name, trim, dpi);
  EXPECT_EQ(name, "page-003.png");
  EXPECT_EQ(trim, ps::TrimOffset{});
  EXPECT_FALSE(dpi);

  write_record(R"({"schema":"page-source/1","dpi":150.5,"trim":{"left":1,"right":2,"top":3,"bottom":4}})");
  ps::apply(image(), name, trim, dpi);
  // Trim lists left, right, top, bottom, but TrimOffset puts top second, so a copy by position
  // would swap 2 and 3.
  EXPECT_EQ(trim, (ps::TrimOffset{1, 3, 2, 4}));  // left, top, right, bottom
  EXPECT_EQ(dpi, 150.5);
}

// What lies in the record's place is checked before a byte is read: a pipe
// would block the run for ever, a huge file fill memory.
TEST_F(Scratch, ARecordThatIsNotASmallRegularFileIsRefusedWithoutWaiting) {
  const fs::path record = dir_ / "page-003.source.json";
  ASSERT_EQ(mkfifo(record.c_str(), 0600), 0);
  EXPECT_THROW(
      {
        try {
          ps::read(image());
        } catch (const std::runtime_error& e) {
          EXPECT_NE(std::string(e.what()).find("is not a regular file"), std::string::npos) << e.what();
          // Thrown again, so that the enclosing EXPECT_THROW sees it too.
          throw;
        }
      },
      std::runtime_error);
  fs::remove(record);

  fs::create_directory(record);
  EXPECT_THROW(ps::read(image()), std::runtime_error);
  fs::remove(record);

  {
    // The block closes the stream, so the whole file is on disk before the read. The padding alone
    // reaches the limit and the JSON is well formed, so only the size can be the cause.
    std::ofstream out(record, std::ios::binary);
    out << R"({"schema":"page-source/1","pad":")";
    out << std::string(ps::kMaxRecordBytes, 'x') << "\"}";
  }
  try {
    ps::read(image());
    ADD_FAILURE() << "an oversized record was read";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("larger than 16 MiB"), std::string::npos) << e.what();
  }
}

// The accepted cases mark the edges: dpi 1 and 100000, trim 1048576, with 1048577 already refused.
// A trim of -1 is refused, not wrapped as a page number is.
TEST_F(Scratch, ADpiOrTrimOutsideItsRangeIsRefusedNamingTheKey) {
  struct Case {
    const char* fields;
    const char* key;  // named in the message; empty when the record is read
  };
  const Case cases[] = {
      {R"("dpi":1e308)", "dpi"},
      {R"("dpi":5e-324)", "dpi"},
      {R"("dpi":0)", "dpi"},
      {R"("dpi":-300)", "dpi"},
      {R"("trim":{"left":4294967295})", "trim.left"},
      {R"("trim":{"bottom":-1})", "trim.bottom"},
      {R"("trim":{"top":1048577})", "trim.top"},
      {R"("dpi":1,"trim":{"right":1048576})", ""},
      {R"("dpi":100000)", ""},
  };
  for (const Case& c : cases) {
    write_record(std::string(R"({"schema":"page-source/1",)") + c.fields + "}");
    if (*c.key == '\0') {
      EXPECT_TRUE(ps::read(image())) << c.fields;
      continue;
    }
    try {
      ps::read(image());
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << c.fields << " was read";
    } catch (const std::runtime_error& e) {
      // The words around the key are part of the search, so a message naming only "trim" does not
      // pass for "trim.left".
      EXPECT_NE(std::string(e.what()).find(std::string(" gives ") + c.key + " as "), std::string::npos) << e.what();
    }
  }
}

}  // namespace
