// The page's two dumps, byte for byte, and how they are written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "../../scratch.hpp"
#include "core/utf8.hpp"
#include "pipeline/page_text/reading/dumps.hpp"

namespace kyv::pipeline::page_text {
namespace {

using pipeline::testing::file_text;
using pipeline::testing::Scratch;

// Each value exercises one rule of the two writers. The first token's role is left unset and must
// come out as lyric.
PageTextResult small_result() {
  PageTextResult r;
  StaffToken a;
  a.staff = 0;
  a.x = 120.26;
  a.text = "Ho-";
  a.conf = 0.95;
  StaffToken b;
  b.staff = 2;
  b.x = 88.0;
  b.text = "it's";
  b.conf = 0.5;
  b.role = TextRole::speaker_label;
  r.staffs = {a, b};
  OtherLine t;
  t.x = 300.0;
  t.y = 40.04;
  t.text = "\"Morning\" \\ Light\t\x01";
  t.conf = 0.999999;
  t.role = TextRole::title;
  OtherLine c;
  c.x = 500.0;
  c.y = 80.0;
  c.text = "\xd0\x94\xd0\xb0 'o' \"x\"";
  c.conf = 1.0;
  // A number with no role name must be written as unknown rather than fail the dump.
  c.role = static_cast<TextRole>(9);
  // Everything but the text stays at its default, which pins zeros and the unknown role.
  OtherLine e;
  e.text = "";
  // The last line has y 0 yet stays last in both dumps: the writers keep the order of the list and
  // do not sort.
  r.other = {t, c, e};
  return r;
}

TEST(PageTextDumps, AGoldenPair) {
  // Positions are rounded to one decimal, 120.26 to 120.3 and 40.04 to 40.0, and confidences
  // always show six. Control characters are escaped, while Cyrillic letters stay as plain UTF-8.
  const std::string json =
      "{\n"
      "  \"staffs\": [\n"
      "    {\n"
      "      \"staff\": 0,\n"
      "      \"x\": 120.3,\n"
      "      \"text\": \"Ho-\",\n"
      "      \"conf\": 0.950000,\n"
      "      \"role\": \"lyric\"\n"
      "    },\n"
      "    {\n"
      "      \"staff\": 2,\n"
      "      \"x\": 88.0,\n"
      "      \"text\": \"it's\",\n"
      "      \"conf\": 0.500000,\n"
      "      \"role\": \"speaker-label\"\n"
      "    }\n"
      "  ],\n"
      "  \"other\": [\n"
      "    {\n"
      "      \"x\": 300.0,\n"
      "      \"y\": 40.0,\n"
      "      \"text\": \"\\\"Morning\\\" \\\\ Light\\t\\u0001\",\n"
      "      \"conf\": 0.999999,\n"
      "      \"role\": \"title\"\n"
      "    },\n"
      "    {\n"
      "      \"x\": 500.0,\n"
      "      \"y\": 80.0,\n"
      "      \"text\": \"\xd0\x94\xd0\xb0 'o' \\\"x\\\"\",\n"
      "      \"conf\": 1.000000,\n"
      "      \"role\": \"unknown\"\n"
      "    },\n"
      "    {\n"
      "      \"x\": 0.0,\n"
      "      \"y\": 0.0,\n"
      "      \"text\": \"\",\n"
      "      \"conf\": 0.000000,\n"
      "      \"role\": \"unknown\"\n"
      "    }\n"
      "  ]\n"
      "}\n";
  // The text dump leaves out confidence and role. Its quoting depends on the content: single
  // quotes normally, double quotes when the text holds only apostrophes, and single quotes with \'
  // when it holds both kinds. The control byte 0x01 stays raw here.
  const std::string txt =
      "staff=0 x=120.3 'Ho-'\n"
      "staff=2 x=88.0 \"it's\"\n"
      "other x=300.0 y=40.0 '\"Morning\" \\\\ Light\\t\x01'\n"
      "other x=500.0 y=80.0 '\xd0\x94\xd0\xb0 \\'o\\' \"x\"'\n"
      "other x=0.0 y=0.0 ''\n";
  const PageTextResult r = small_result();
  EXPECT_EQ(page_text_json(r), json);
  EXPECT_EQ(page_text_txt(r), txt);

  Scratch s;
  // Neither folder level exists yet, so the writer has to create both.
  const std::filesystem::path dir = s.dir / "deep" / "page 1";
  EXPECT_TRUE(write_page_text_dump(r, dir));
  EXPECT_EQ(file_text(dir / "11_2_page_text.json"), json);
  EXPECT_EQ(file_text(dir / "11_2_page_text.txt"), txt);
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 2u);  // no temporary file is left

  // Empty lists stay on one line in the JSON, and the text dump of an empty result has no bytes at
  // all, not even a newline.
  EXPECT_EQ(page_text_json({}), "{\n  \"staffs\": [],\n  \"other\": []\n}\n");
  EXPECT_EQ(page_text_txt({}), "");
}

TEST(PageTextDumps, InvalidUtf8IsReplacedInTheJsonOnly) {
  PageTextResult r;
  StaffToken t;
  // The literal is split because b is a hex digit and would otherwise be taken into the \xff
  // escape.
  t.text =
      "a\xff"
      "b\xd0";  // a stray byte and a cut sequence
  r.staffs = {t};
  const std::string json = page_text_json(r);
  EXPECT_THAT(json, ::testing::HasSubstr("\"text\": \"a\xef\xbf\xbd"
                                         "b\xef\xbf\xbd\","));
  EXPECT_THAT(page_text_txt(r), ::testing::HasSubstr("'a\xff"
                                                     "b\xd0'"));
  // The valid sharp sign is kept. The encoded surrogate after it is not legal UTF-8 and gives
  // three replacement characters, one for each of its bytes.
  EXPECT_EQ(core::replace_bad_utf8("\xe2\x99\xaf \xed\xa0\x80"), "\xe2\x99\xaf \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(PageTextDumps, ADumpThatCannotBeWrittenSaysSoAndFailsNothing) {
  Scratch s;
  // A regular file where a folder is needed stops the writer for every user, root included.
  const std::filesystem::path blocked = s.dir / "file";
  std::ofstream(blocked) << "x";
  ::testing::internal::CaptureStderr();
  const bool written = write_page_text_dump(small_result(), blocked / "dumps");
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(written);
  EXPECT_THAT(said, ::testing::StartsWith("page-text dump: "));
  // One newline means the failure is reported in a single line, not once per dump.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);

  if (::geteuid() != 0) {  // root writes anywhere
    const std::filesystem::path ro = s.dir / "ro";
    std::filesystem::create_directories(ro);
    ::chmod(ro.c_str(), 0500);
    ::testing::internal::CaptureStderr();
    // The folder exists but its mode 0500 allows no new entries, so here it is the writing of a
    // file that fails, not the creation of the folder.
    EXPECT_FALSE(write_page_text_dump(small_result(), ro));
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("cannot write"));
    ::chmod(ro.c_str(), 0700);
  }
}

}  // namespace
}  // namespace kyv::pipeline::page_text
