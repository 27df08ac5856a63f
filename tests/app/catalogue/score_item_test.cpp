/*
 * Checks the stored form of catalogue records: reading them from JSON, writing them back,
 * comparing them, and deriving file names and titles. Several tests grow a record out of one JSON
 * fragment, pass it through decodeItem, then look at its fields or at its re-encoded JSON. The
 * golden test goes the other way: it fills an item by hand and compares the encoded catalogue as
 * text, so key order, indentation and escaping matter there and not in the JSON comparisons. The
 * last test leaves records aside and works on files in a temporary folder.
 */
#include <gtest/gtest.h>

#include "catalogue/catalog_disk.hpp"
#include "platform/json.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::catalogue {
namespace {

using nlohmann::json;
using namespace std::chrono;

ScoreItem decodeItem(const std::string& text) { return ScoreItem::decode(json::parse(text)); }

// The closing brace is missing on purpose of use: each test appends its extra keys, if it has
// some, and then "}". Parsed as it stands, the fragment is not valid JSON.
constexpr const char* kMinimal =
    R"({"id": "5c3e8a4e-0d0c-4b8e-9a57-2f1e3d4c5b6a", "title": "Ave", "fileName": "Ave.pdf", "kind": "pdf",
        "addedAt": "2026-03-01T09:05:00Z")";

// Two input forms are read: the state as an object key, and a flat "state" with an optional
// "message". They treat the unknown differently: a flat "queued" becomes none, while an object
// whose sole key is "queued" throws.
TEST(RecognitionState, ReadsBothFormsAndWritesTheCaseKeyedOne) {
  struct Case {
    const char* json;
    RecognitionState state;
    const char* written;
  };
  // An unknown key beside a known one is skipped, the contents of "done" are dropped on writing,
  // and a flat "failed" without a message gets an empty one.
  const Case cases[] = {
      {R"({"none": {}})", RecognitionState::none(), R"({"none": {}})"},
      {R"({"pending": {}})", RecognitionState::pending(), R"({"pending": {}})"},
      {R"({"done": {"x": 1}})", RecognitionState::done(), R"({"done": {}})"},
      {R"({"failed": {"_0": "No sheet music was found in this file."}})",
       RecognitionState::failed("No sheet music was found in this file."),
       R"({"failed": {"_0": "No sheet music was found in this file."}})"},
      {R"({"queued": {}, "done": {}})", RecognitionState::done(), R"({"done": {}})"},
      {R"({"state": "failed"})", RecognitionState::failed(""), R"({"failed": {"_0": ""}})"},
      {R"({"state": "failed", "message": "Bad page"})", RecognitionState::failed("Bad page"),
       R"({"failed": {"_0": "Bad page"}})"},
      {R"({"state": "pending"})", RecognitionState::pending(), R"({"pending": {}})"},
      {R"({"state": "done"})", RecognitionState::done(), R"({"done": {}})"},
      {R"({"state": "none", "message": "x"})", RecognitionState::none(), R"({"none": {}})"},
      {R"({"state": "queued"})", RecognitionState::none(), R"({"none": {}})"},
  };
  for (const auto& c : cases) {
    auto state = RecognitionState::decode(json::parse(c.json));
    EXPECT_EQ(state, c.state) << c.json;
    EXPECT_EQ(state.encoded(), json::parse(c.written)) << c.json;
  }
  for (const char* bad : {"{}", R"({"queued": {}})"}) {
    try {
      RecognitionState::decode(json::parse(bad));
      // Reached when decode returns normally. An exception of another type passes the catch below
      // and fails the test by itself.
      ADD_FAILURE() << bad;
    } catch (const platform::JsonDecodingError& e) {
      EXPECT_STREQ(e.what(), "a recognition state with no case");
    }
  }
  // The keyed form must carry "_0", unlike the flat form, where a missing message is accepted.
  EXPECT_ANY_THROW(RecognitionState::decode(json::parse(R"({"failed": {}})")));
  EXPECT_ANY_THROW(RecognitionState::decode(json::parse(R"({"state": 3})")));
  EXPECT_NE(RecognitionState::failed("a"), RecognitionState::failed("b"));
}

TEST(ScoreItem, MinimalRecordReadsWithDefaultsAndWritesBackOneMoreKey) {
  auto item = decodeItem(std::string(kMinimal) + "}");
  EXPECT_EQ(item.recognition, RecognitionState::none());
  EXPECT_FALSE(item.parentID || item.manifestIndex || item.sourceFileName || item.failedPages ||
               item.barNumberDisagreements || item.printedPages || item.splitPageCount || item.readingOn);
  auto expected = json::parse(std::string(kMinimal) + "}");
  // The id is read in lower case and written in upper case, so the expected JSON has to be changed
  // before comparing.
  expected["id"] = "5C3E8A4E-0D0C-4B8E-9A57-2F1E3D4C5B6A";
  // A missing recognition reads as none but is written out, which is the one extra key; the other
  // optional fields stay out of the JSON while unset.
  expected["recognition"] = {{"none", json::object()}};
  EXPECT_EQ(item.encoded(), expected);
  // Null reads as absent; a wrong type anywhere, or an unknown kind, fails.
  EXPECT_FALSE(decodeItem(std::string(kMinimal) + R"(, "parentID": null})").parentID);
  // The "kind" entry repeats a key already in the fragment, so that case depends on the parser
  // keeping the later value.
  for (const char* extra : {R"("failedPages": "1")", R"("manifestIndex": 1.5)", R"("parentID": "nope")",
                            R"("readingOn": 3)", R"("recognition": {}})", R"("kind": "video")"})
    EXPECT_ANY_THROW(decodeItem(std::string(kMinimal) + ", " + extra + "}")) << extra;
  // The key left out here is fileName, which has no default.
  EXPECT_ANY_THROW(decodeItem(
      R"({"id": "5c3e8a4e-0d0c-4b8e-9a57-2f1e3d4c5b6a", "title": "A", "kind": "pdf", "addedAt": "2026-03-01T09:05:00Z"})"));
}

TEST(ScoreItem, EqualityLooksAtEveryField) {
  auto a = decodeItem(std::string(kMinimal) + "}");
  auto b = a;
  EXPECT_EQ(a, b);
  b.readingOn = "iPad";
  EXPECT_NE(a, b);
  // Resets b, so that the differing readingOn cannot decide the title comparison that follows.
  b = a;
  a.title = "Av\u00e9";  // canonically the same text
  b.title = "Ave\u0301";
  EXPECT_EQ(a, b);
}

TEST(ScoreItem, StoredNames) {
  struct Case {
    const char* proposed;
    ScoreKind kind;
    std::optional<std::string_view> extension;
    const char* stored;
  };
  // The last path component is kept if its extension suits the kind; otherwise the kind's own is
  // appended, so "page.png" stored as a PDF becomes "page.png.pdf". Names with nothing usable,
  // such as "/" or "..", fall back to "Score". An extension passed in is matched without regard to
  // case.
  const Case cases[] = {
      {"/tmp/x/Ave.PDF", ScoreKind::pdf, std::nullopt, "Ave.PDF"},
      {"notes.txt", ScoreKind::pdf, std::nullopt, "notes.txt.pdf"},
      {"scan", ScoreKind::image, std::nullopt, "scan.jpg"},
      {"", ScoreKind::musicxml, std::nullopt, "Score.musicxml"},
      {"/", ScoreKind::pdf, std::nullopt, "Score.pdf"},
      {"..", ScoreKind::pdf, std::nullopt, "Score.pdf"},
      {"song.xml", ScoreKind::musicxml, std::nullopt, "song.xml"},
      {"page.png", ScoreKind::pdf, std::nullopt, "page.png.pdf"},
      {"a.mxl", ScoreKind::pdf, "MXL", "a.mxl"},
      {"Folder/", ScoreKind::pdf, std::nullopt, "Folder.pdf"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ScoreItem::storedFileName(c.proposed, c.kind, c.extension), c.stored) << c.proposed;
}

TEST(ScoreItem, TitlesFromNames) {
  // Just the last extension goes, so "Mass.in.B.pdf" gives "Mass.in.B", and a leading dot does not
  // start one.
  const std::pair<const char*, const char*> titles[] = {
      {"  Messe.pdf ", "Messe"}, {"..", "Collection"},   {"Requiem/", "Requiem"},       {"/", "Collection"},
      {"a/b/Gloria", "Gloria"},  {".hidden", ".hidden"}, {"Mass.in.B.pdf", "Mass.in.B"}};
  for (const auto& [name, title] : titles) EXPECT_EQ(ScoreItem::titleFromFileName(name), title) << name;
  // Separators turn into spaces one for one, which is why "__x" yields two leading spaces. Letters
  // after the first are lowered, accented ones included.
  const std::pair<const char*, const char*> shown[] = {{"ave_verum-corpus.pdf", "Ave Verum Corpus"},
                                                       {"BACH_chorale.musicxml", "Bach Chorale"},
                                                       {"scan_2-b.JPG", "Scan 2 B"},
                                                       {"ÉTUDE_élan.pdf", "Étude Élan"},
                                                       {"dir/__x.pdf", "  X"}};
  for (const auto& [name, title] : shown) EXPECT_EQ(ScoreItem::displayTitle(name), title) << name;
}

TEST(ScoreItem, KindsAndPlayability) {
  EXPECT_EQ(scoreKindForExtension("MXL"), ScoreKind::musicxml);
  EXPECT_EQ(scoreKindForExtension("heic"), ScoreKind::image);
  EXPECT_EQ(scoreKindForExtension("txt"), std::nullopt);
  EXPECT_EQ(scoreKindForExtension(""), std::nullopt);
  ScoreItem item;
  item.kind = ScoreKind::musicxml;
  item.fileName = "x.mxl";
  // Both kind and extension count: .mxl fails despite the MusicXML kind, and .xml fails under the
  // PDF kind.
  EXPECT_FALSE(item.isPlayable());
  item.fileName = "Messe/001.XML";
  EXPECT_TRUE(item.isPlayable());
  item.kind = ScoreKind::pdf;
  item.fileName = "x.xml";
  EXPECT_FALSE(item.isPlayable());
  EXPECT_EQ(catalogSort("oldest"), CatalogSort::oldest);
  EXPECT_EQ(rawValue(kAllCatalogSorts[0]), "newest");
}

TEST(ScoreItem, NumberOfACollection) {
  recognition::CollectionFiling::Number number{3, "003.musicxml", "Credo", {4, 5}, {}, {}};
  auto parent = platform::Uuid::random();
  auto when = sys_days(2026y / 3 / 1) + 9h;
  ScoreItem item(number, "Mass 2", when, parent);
  // The stored path joins the collection's folder and the number's own file name with a slash.
  EXPECT_EQ(item.fileName, "Mass 2/003.musicxml");
  EXPECT_EQ(item.manifestIndex, 3);
  EXPECT_EQ(item.parentID, parent);
  EXPECT_EQ(item.recognition, RecognitionState::none());
  EXPECT_EQ(item.kind, ScoreKind::musicxml);
  EXPECT_EQ(item.addedAt, when);
  EXPECT_FALSE(item.printedPages || item.barNumberDisagreements || item.sourceFileName);
  EXPECT_NE(item.id, parent);
}

TEST(CatalogFile, GoldenText) {
  ScoreItem item;
  item.id = *platform::Uuid::parse("5c3e8a4e-0d0c-4b8e-9a57-2f1e3d4c5b6a");
  item.title = "Ave / Verum";
  item.fileName = "Messe/001.musicxml";
  item.kind = ScoreKind::musicxml;
  // The 250 ms are there to be lost: the text holds whole seconds, and the value read back is
  // 09:05:00 exactly.
  item.addedAt = sys_days(2026y / 3 / 1) + 9h + 5min + 250ms;
  item.recognition = RecognitionState::failed("No music");
  item.parentID = *platform::Uuid::parse("00000000-0000-4000-8000-00000000abcd");
  item.manifestIndex = 1;
  item.barNumberDisagreements = {{2, {{0, 1, -1}}}};
  // Keys are in alphabetical order, slashes are escaped, and no newline follows the final bracket.
  const char* golden = R"([
  {
    "addedAt": "2026-03-01T09:05:00Z",
    "barNumberDisagreements": [
      {
        "page": 2,
        "spans": [
          {
            "bars": -1,
            "systems": [
              0,
              1
            ]
          }
        ]
      }
    ],
    "fileName": "Messe\/001.musicxml",
    "id": "5C3E8A4E-0D0C-4B8E-9A57-2F1E3D4C5B6A",
    "kind": "musicxml",
    "manifestIndex": 1,
    "parentID": "00000000-0000-4000-8000-00000000ABCD",
    "recognition": {
      "failed": {
        "_0": "No music"
      }
    },
    "title": "Ave \/ Verum"
  }
])";
  auto text = CatalogDisk::encoded({item});
  EXPECT_EQ(text, golden);
  auto back = CatalogDisk::decoded(text);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].title, "Ave / Verum");
  EXPECT_EQ(back[0].addedAt, sys_days(2026y / 3 / 1) + 9h + 5min);
}

TEST(WriteIfMissing, WritesOnlyWhatIsMissingAndNotEmpty) {
  testing::TempFolder dir;
  int calls = 0;
  auto make = [&]() -> std::optional<std::string> {
    ++calls;
    return std::string("png");
  };
  EXPECT_TRUE(writeIfMissing(dir / "a.png", make));
  // The file exists by now, so the call succeeds without running make, and the count stays at 1.
  EXPECT_TRUE(writeIfMissing(dir / "a.png", make));
  EXPECT_EQ(calls, 1);
  // An empty string and an absent value are handled alike: the result is false and no empty file
  // is left behind.
  EXPECT_FALSE(writeIfMissing(dir / "b.png", [] { return std::optional<std::string>(""); }));
  EXPECT_FALSE(writeIfMissing(dir / "c.png", [] { return std::optional<std::string>(); }));
  EXPECT_FALSE(std::filesystem::exists(dir / "b.png"));
  // Here make has bytes to offer but the parent folder does not exist; the answer is false, not an
  // exception.
  EXPECT_FALSE(writeIfMissing(dir / "no/such/d.png", make));
}

}  // namespace
}  // namespace chorvale::catalogue
