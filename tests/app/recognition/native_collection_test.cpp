/*
 * Drives NativeCollection against two engines: the default one, with manifests and files on disk,
 * and a scripted one built from three callbacks. The callbacks capture nothing, so they share
 * state with the test through one global pointer, which has to point at a live Script before the
 * first call. A test sets the answers in that Script, calls collectionView or writePlate, then
 * reads back the arguments received, the log lines and the number of texts freed. Text handed out
 * by the scripted engine is heap memory that NativeCollection must give back through the third
 * callback.
 */
#include <cstdlib>
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "platform/log.hpp"
#include "player/plate.hpp"
#include "recognition/native_collection.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::recognition {
namespace {

using ::testing::StartsWith;

// The scripted engine: what the next call answers, and what it was given.
struct Script {
  // A null here makes the scripted call hand back null, which is how a test leaves out a view, an
  // error or notes.
  const char* view = nullptr;
  const char* error = nullptr;
  const char* notes = nullptr;
  int result = 0;
  std::vector<int> pages;
  std::string source;
  bool fromInk = false, parentRelative = false;
  // Counts calls of the release callback, null or not. A test that hands out one text therefore
  // expects exactly 1, which also proves that null texts are not passed on for release.
  int freed = 0;
};
Script* script = nullptr;

// Allocates with strdup so that std::free in the release callback matches. The null check is
// needed because strdup must not be given null.
char* copy(const char* text) { return text ? strdup(text) : nullptr; }

NativeCollection::Engine scripted() {
  return {[](const char*, char** error) -> char* {
            *error = copy(script->error);
            return copy(script->view);
          },
          [](const char*, const int* pages, int count, bool fromInk, const char* source, const char*,
             bool parentRelative, char** notes, char** error) {
            // The page numbers are copied out because the test looks at them after the call has
            // returned.
            script->pages.assign(pages, pages + count);
            // A std::string cannot be assigned from a null pointer, so this line relies on the
            // caller passing an empty text when the request has no scan.
            script->source = source;
            script->fromInk = fromInk;
            script->parentRelative = parentRelative;
            *notes = copy(script->notes);
            *error = copy(script->error);
            return script->result;
          },
          [](void* text) {
            ++script->freed;
            std::free(text);
          }};
}

// Turns the outcome of collectionView into a text to compare: the engine's failure as it stands,
// any other standard exception behind "decoding: ", and an empty text when nothing was thrown. The
// prefix lets a test tell a refused manifest from a view that could not be decoded.
std::string viewFailure(NativeCollection& native, const std::string& manifest) {
  try {
    native.collectionView(manifest);
  } catch (const NativeCollection::Failure& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("decoding: ") + e.what();
  }
  return "";
}

TEST(NativeCollection, TheRealEnginesViewOfAManifest) {
  NativeCollection native;
  // Two written numbers, the second over pages 2 and 3, and one unread page.
  const char* manifest = R"({"schema": "collection-manifest/2", "source": {"pdf": "Mass.pdf", "dpi": 300, "pages": 4},
    "skipped_pages": [], "failed_pages": [4], "printed_pages": [{"page": 2, "printed_page": 12}],
    "numbers": [
      {"index": 2, "title": "Gloria", "file": "002.musicxml", "segments": [
        {"page": 2, "systems": [2, 3], "band": {"y0": 900, "y1": 3000}},
        {"page": 3, "systems": [0, 4], "band": {"y0": 0, "y1": 3300}}]},
      {"index": 1, "title": "Kyrie", "file": "001.musicxml", "segments": [
        {"page": 1, "systems": [0, 5], "band": {"y0": 0, "y1": 3300}},
        {"page": 2, "systems": [0, 1], "band": {"y0": 0, "y1": 880}}]},
      {"index": 3, "title": "Credo", "segments": []}]})";
  // The manifest lists index 2 before index 1, and the view puts them in index order. The third
  // entry has no segments, so only two numbers come out.
  auto filing = native.collectionView(manifest);
  EXPECT_EQ(filing.filing, CollectionFiling::Kind::folder);
  EXPECT_EQ(filing.failedPages, (std::vector<std::int64_t>{4}));
  ASSERT_EQ(filing.numbers.size(), 2u);
  EXPECT_EQ(filing.numbers[0].file, "001.musicxml");
  EXPECT_EQ(filing.numbers[0].sourcePages, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(filing.numbers[1].file, "002.musicxml");
  EXPECT_EQ(filing.numbers[1].sourcePages, (std::vector<std::int64_t>{2, 3}));
  // The number covers pages 2 and 3, but the manifest gives a printed number for page 2 alone, so
  // the list holds one entry and is not padded to match sourcePages.
  EXPECT_EQ(filing.numbers[1].printedPages, (std::vector<std::int64_t>{12}));
  // A manifest the engine cannot read fails with its own message.
  EXPECT_EQ(viewFailure(native, R"({"schema": "collection-manifest/3"})"), "collection-manifest: missing source");

  // A piece without an ink map gets no plate; the engine's note is logged.
  platform::LogCapture log;
  PlateRequest request{
      "/tmp/no-such-folder/Kyrie.musicxml", filing.numbers[0], false, "Mass.pdf", "/tmp/no-such-work", true};
  // The missing ink map is an ordinary outcome: the call answers nullopt and does not throw.
  EXPECT_EQ(native.writePlate(request), std::nullopt);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[plate] Kyrie.musicxml: no plate \u2014 no Ink Map"});
}

// The engine's plate writer reads the page-source records the application
// writes: their sizes and resolution reach the plate.
TEST(NativeCollection, TheRealEnginesPlateFromOurPageSourceRecords) {
  testing::TempFolder dir;
  auto work = dir / "Work/ABC";
  auto masses = dir / "Catalog/Mass";
  std::filesystem::create_directories(work);
  std::filesystem::create_directories(masses);
  player::Plate::writePageSource(work / "page-001.png", "Mass.pdf", 1, 300.0, 2550, 3300);
  // Size and resolution differ from page 1, so mixed-up records would show in the plate. No page
  // pictures are put in the work folder, so the numbers can come only from these records.
  player::Plate::writePageSource(work / "page-002.png", "Mass.pdf", 2, 299.5, 2473, 3500);
  testing::writeFile(masses / "Kyrie.musicxml", "<score-partwise/>");
  // The ink map sits beside the score under the same stem. It lists page 3, for which no record
  // was written, so that page is the one dropped while the plate is still made.
  testing::writeFile(masses / "Kyrie.ink.json", R"({"pages": [{"page": 1}, {"page": 2}, {"page": 3}]})");
  CollectionFiling::Number number;
  number.sourcePages = {1, 2, 3};
  NativeCollection native;
  platform::LogCapture log;
  // The answer is the bare file name. The plate itself lies in the score's folder, where the next
  // lines read it back.
  EXPECT_EQ(native.writePlate({masses / "Kyrie.musicxml", number, false, "Mass.pdf", work, true}), "Kyrie.plate.json");
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "[plate] Kyrie.musicxml: page 3 has no page-source record \u2014 left out of the plate"});
  auto plate = player::Plate::decode(platform::readWholeFile(masses / "Kyrie.plate.json").value_or(""));
  ASSERT_EQ(plate.pages.size(), 2u);
  EXPECT_EQ(plate.pages[0], (player::Plate::Page{1, 2550, 3300, 300.0, "../Mass.pdf.page-001.w2000.png"}));
  EXPECT_EQ(plate.pages[1], (player::Plate::Page{2, 2473, 3500, 299.5, "../Mass.pdf.page-002.w2000.png"}));
}

TEST(NativeCollection, ViewAnswers) {
  Script s;
  script = &s;
  NativeCollection native(scripted());
  s.error = "cannot read the manifest";
  EXPECT_EQ(viewFailure(native, "{}"), "cannot read the manifest");
  EXPECT_EQ(s.freed, 1);
  // Assigning in place resets the answers and the freed count but keeps the address, so the global
  // pointer stays valid.
  s = {};
  // Neither a view nor an error text was given, so the failure falls back to a fixed message.
  EXPECT_EQ(viewFailure(native, "{}"), "Unknown error.");
  // A view that lacks a key fails with the decoder's error, its text freed.
  s = {};
  // Leaves out failed_pages and bar_number_disagreements, which the decoder requires.
  s.view = R"({"filing": "single", "numbers": []})";
  EXPECT_THAT(viewFailure(native, "{}"), StartsWith("decoding: "));
  EXPECT_EQ(s.freed, 1);
  s = {};
  s.view = R"({"filing": "folder", "failed_pages": [4], "bar_number_disagreements": [], "numbers": [
    {"index": 1, "file": "01.musicxml", "title": "Kyrie", "source_pages": [1, 2], "printed_pages": [],
     "bar_number_disagreements": []}]})";
  // The scripted engine ignores the manifest, so the result depends on the view set above alone.
  auto filing = native.collectionView("{}");
  EXPECT_EQ(filing.filing, CollectionFiling::Kind::folder);
  EXPECT_EQ(filing.failedPages, (std::vector<std::int64_t>{4}));
  ASSERT_EQ(filing.numbers.size(), 1u);
  EXPECT_EQ(filing.numbers[0].sourcePages, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(s.freed, 1);
  // The Script is a local of this test, so the global pointer must not outlive it.
  script = nullptr;
}

TEST(NativeCollection, PlatesNotesAndFailures) {
  Script s;
  script = &s;
  NativeCollection native(scripted());
  CollectionFiling::Number number;
  // The page numbers are 64-bit here but reach the engine as int. 5000000000 is above the int
  // maximum of 2147483647 and arrives as 0, as the check below shows, while the list keeps its
  // length and order.
  number.sourcePages = {3, 0, 4, 5000000000};
  PlateRequest request{"/c/Catalog/Masses/Kyrie.musicxml", number, false, std::nullopt, "/w", true};

  s.result = 1;
  // Notes arrive as one text. It is split at line breaks, the empty line is dropped, and each
  // remaining line is logged behind "[plate] ".
  s.notes = "page 4 has no page-source record — left out of the plate\n\npage 9 has no picture\n";
  platform::LogCapture log;
  EXPECT_EQ(native.writePlate(request), "Kyrie.plate.json");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[plate] page 4 has no page-source record — left out of the plate",
                                                   "[plate] page 9 has no picture"}));
  EXPECT_EQ(s.pages, (std::vector<int>{3, 0, 4, 0}));
  EXPECT_EQ(s.source, "");  // an absent scan is an empty text
  EXPECT_FALSE(s.fromInk);
  EXPECT_TRUE(s.parentRelative);
  // Only the notes were handed out, as the error stayed null, so one release is expected.
  EXPECT_EQ(s.freed, 1);

  struct Case {
    int result;
    const char* error;
    std::vector<std::string> lines;
  };
  // A result of 1 above meant a written plate. Here 0 means no plate and logs nothing, while -1 is
  // a failure that logs one line with the score's name and the error, or the fixed message when
  // there is none.
  const Case cases[] = {
      {0, nullptr, {}},
      {-1, "the ink map is unreadable", {"[plate] Kyrie.musicxml: plate not written: the ink map is unreadable"}},
      {-1, nullptr, {"[plate] Kyrie.musicxml: plate not written: Unknown error."}},
  };
  for (const auto& c : cases) {
    s = {};
    s.result = c.result;
    s.error = c.error;
    // A fresh capture for each case, so that lines from earlier cases do not count.
    platform::LogCapture quiet;
    request.scan = "Mass.pdf";
    EXPECT_EQ(native.writePlate(request), std::nullopt);
    EXPECT_EQ(quiet.lines(), c.lines);
    EXPECT_EQ(s.source, "Mass.pdf");
  }
  script = nullptr;
}

}  // namespace
}  // namespace chorvale::recognition
