// The three sample pages split as one collection through the development
// models, twice into the same folders: the second run reads every page back
// and writes the same files; the view, the done count and a plate follow.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support.hpp"
#include "support/musicxml_schema.hpp"

namespace {

using kyv::interface::testing::ScratchDir;
using kyv::interface::testing::Text;

// Binary mode keeps the bytes as written, so two runs can be compared exactly. A file that cannot
// be opened gives an empty string.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Global because the split is given a NULL context; the test clears it between runs.
std::vector<std::pair<int, double>> finished;
void on_page(int page, int, void*, double seconds) {
  // A report with negative seconds carries no finishing time and is left out.
  if (seconds >= 0) finished.push_back({page, seconds});
}

// The steps build on one another: the second split needs the first one's checkpoints, and the view
// and the plate need its manifest and output files.
TEST(CollectionSplit, ThreeSamplePagesResumeAndFile) {
  ScratchDir dir;
  const std::string work = dir.make_dir("work"), out = dir.make_dir("out");
  const std::string samples = KYV_SAMPLES_DIR;
  const std::string p1 = samples + "/three-pages-1.png", p2 = samples + "/three-pages-2.png",
                    p3 = samples + "/three-pages-3.png";
  const char* pages[] = {p1.c_str(), p2.c_str(), p3.c_str()};
  Text error;
  Text manifest(chorvale_kyv_split_collection(pages, 3, KYV_DEV_MODELS, work.c_str(), out.c_str(), "Three.pdf", 300,
                                              false, on_page, nullptr, error.slot()));
  ASSERT_FALSE(manifest.null()) << error.str();
  EXPECT_EQ(finished.size(), 3u);
  EXPECT_EQ(chorvale_kyv_collection_checkpointed_pages(work.c_str(), 3), 3);
  const std::string xml = file_text(dir / "out/001.musicxml");
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(xml, "001.musicxml"));
  EXPECT_THAT(xml, ::testing::Not(::testing::HasSubstr("kyv-ink-seq")));
  EXPECT_THAT(file_text(dir / "out/001.ink.json"), ::testing::HasSubstr("\"notes\""));

  // Emptied so that whatever is found after the second split can only come from that split.
  finished.clear();
  Text again(chorvale_kyv_split_collection(pages, 3, KYV_DEV_MODELS, work.c_str(), out.c_str(), "Three.pdf", 300, false,
                                           on_page, nullptr, error.slot()));
  ASSERT_FALSE(again.null()) << error.str();
  EXPECT_TRUE(finished.empty());  // every page read back
  // Compared as whole texts, so nothing that differs from run to run, such as a time, may enter
  // the manifest or the score.
  EXPECT_EQ(again.str(), manifest.str());
  EXPECT_EQ(file_text(dir / "out/001.musicxml"), xml);

  Text view(chorvale_kyv_collection_view(manifest.str().c_str(), error.slot()));
  EXPECT_THAT(view.str(), ::testing::HasSubstr("\"filing\": \"single\"")) << error.str();

  // Written by hand, and for page 1 only, so the plate can be drawn for that page and not for page
  // 2.
  dir.write("work/page-001.source.json", R"({"raster_width": 1754, "raster_height": 2480, "dpi": 300})");
  const int wanted[] = {1, 2};
  Text notes;
  // Two pages are asked for and one has a source record. The call still returns 1 and reports page
  // 2 in the notes, so a missing record is not an error.
  EXPECT_EQ(chorvale_kyv_write_plate((dir / "out/001.musicxml").c_str(), wanted, 2, false, "Three.pdf", work.c_str(),
                                     false, notes.slot(), error.slot()),
            1)
      << error.str();
  EXPECT_EQ(notes.str(), "001.musicxml: page 2 has no page-source record \u2014 left out of the plate\n");
  EXPECT_THAT(file_text(dir / "out/001.plate.json"),
              ::testing::HasSubstr("\"picture\": \"Three.pdf.page-001.w2000.png\""));
}

}  // namespace
