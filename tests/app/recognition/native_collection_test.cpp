#include <cstdlib>
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/log.hpp"
#include "recognition/native_collection.hpp"

namespace chorvale::recognition {
namespace {

using ::testing::StartsWith;

// The scripted engine: what the next call answers, and what it was given.
struct Script {
  const char* view = nullptr;
  const char* error = nullptr;
  const char* notes = nullptr;
  int result = 0;
  std::vector<int> pages;
  std::string source;
  bool fromInk = false, parentRelative = false;
  int freed = 0;
};
Script* script = nullptr;

char* copy(const char* text) { return text ? strdup(text) : nullptr; }

NativeCollection::Engine scripted() {
  return {[](const char*, char** error) -> char* {
            *error = copy(script->error);
            return copy(script->view);
          },
          [](const char*, const int* pages, int count, bool fromInk, const char* source, const char*,
             bool parentRelative, char** notes, char** error) {
            script->pages.assign(pages, pages + count);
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
  const char* manifest = R"({"schema": "collection-manifest/3", "pieces": [{"file": "01-Kyrie.musicxml"}]})";
  EXPECT_THAT(viewFailure(native, manifest), StartsWith("the collection split is not built yet"));
  // And its plate writer's refusal is logged, never thrown.
  platform::LogCapture log;
  PlateRequest request{"/tmp/Kyrie.musicxml", {}, true, std::nullopt, "/tmp/work", false};
  EXPECT_EQ(native.writePlate(request), std::nullopt);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_THAT(log.lines()[0],
              StartsWith("[plate] Kyrie.musicxml: plate not written: the plate record is not built yet"));
}

TEST(NativeCollection, ViewAnswers) {
  Script s;
  script = &s;
  NativeCollection native(scripted());
  s.error = "cannot read the manifest";
  EXPECT_EQ(viewFailure(native, "{}"), "cannot read the manifest");
  EXPECT_EQ(s.freed, 1);
  s = {};
  EXPECT_EQ(viewFailure(native, "{}"), "Unknown error.");
  // A view that lacks a key fails with the decoder's error, its text freed.
  s = {};
  s.view = R"({"filing": "single", "numbers": []})";
  EXPECT_THAT(viewFailure(native, "{}"), StartsWith("decoding: "));
  EXPECT_EQ(s.freed, 1);
  s = {};
  s.view = R"({"filing": "folder", "failed_pages": [4], "bar_number_disagreements": [], "numbers": [
    {"index": 1, "file": "01.musicxml", "title": "Kyrie", "source_pages": [1, 2], "printed_pages": [],
     "bar_number_disagreements": []}]})";
  auto filing = native.collectionView("{}");
  EXPECT_EQ(filing.filing, CollectionFiling::Kind::folder);
  EXPECT_EQ(filing.failedPages, (std::vector<std::int64_t>{4}));
  ASSERT_EQ(filing.numbers.size(), 1u);
  EXPECT_EQ(filing.numbers[0].sourcePages, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(s.freed, 1);
  script = nullptr;
}

TEST(NativeCollection, PlatesNotesAndFailures) {
  Script s;
  script = &s;
  NativeCollection native(scripted());
  CollectionFiling::Number number;
  number.sourcePages = {3, 0, 4, 5000000000};
  PlateRequest request{"/c/Catalog/Masses/Kyrie.musicxml", number, false, std::nullopt, "/w", true};

  s.result = 1;
  s.notes = "page 4 has no page-source record — left out of the plate\n\npage 9 has no picture\n";
  platform::LogCapture log;
  EXPECT_EQ(native.writePlate(request), "Kyrie.plate.json");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[plate] page 4 has no page-source record — left out of the plate",
                                                   "[plate] page 9 has no picture"}));
  EXPECT_EQ(s.pages, (std::vector<int>{3, 0, 4, 0}));
  EXPECT_EQ(s.source, "");  // an absent scan is an empty text
  EXPECT_FALSE(s.fromInk);
  EXPECT_TRUE(s.parentRelative);
  EXPECT_EQ(s.freed, 1);

  struct Case {
    int result;
    const char* error;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {0, nullptr, {}},
      {-1, "the ink map is unreadable", {"[plate] Kyrie.musicxml: plate not written: the ink map is unreadable"}},
      {-1, nullptr, {"[plate] Kyrie.musicxml: plate not written: Unknown error."}},
  };
  for (const auto& c : cases) {
    s = {};
    s.result = c.result;
    s.error = c.error;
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
