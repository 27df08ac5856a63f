#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "catalogue/catalog_disk.hpp"
#include "platform/files.hpp"
#include "platform/json.hpp"
#include "platform/log.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::catalogue {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using recognition::CollectionFiling;

// Missing parent folders are made on the way, so a test can name a nested file directly. The
// default text serves where just the file's presence counts.
void put(const fs::path& file, std::string_view text = "x") {
  fs::create_directories(file.parent_path());
  testing::writeFile(file, text);
}

// The fields are pasted after a comma and before the closing brace, so they must be at least one
// JSON member without a trailing comma. They are also the place for values that a case wants
// wrong.
std::string record(const std::string& fields) {
  return R"({"id": ")" + platform::Uuid::random().text() + R"(", "title": "A", "fileName": "A.pdf", "kind": "pdf", )" +
         fields + "}";
}

// The load time passed in, so the name of a file set aside is known beforehand:
// 2026-03-01T09:05:00Z.
const Date kStart = sys_days(2026y / 3 / 1) + 9h + 5min;

TEST(CatalogDisk, LoadTable) {
  struct Case {
    std::string text;
    CatalogDisk::LoadResult::Case result;
    std::size_t items;
  };
  // One entry with an unknown kind, or with a date lacking its time, sets the whole list aside,
  // even beside a good entry: the readable first piece of the fifth case is not loaded alone.
  const Case cases[] = {
      {"[]", CatalogDisk::LoadResult::Case::loaded, 0},
      {"{}", CatalogDisk::LoadResult::Case::setAside, 0},
      {"not json", CatalogDisk::LoadResult::Case::setAside, 0},
      {"[" + record(R"("addedAt": "2025-03-01T10:00:00Z")") + "]", CatalogDisk::LoadResult::Case::loaded, 1},
      {"[" + record(R"("addedAt": "2025-03-01T10:00:00Z")") + "," +
           R"({"id": "5c3e8a4e-0d0c-4b8e-9a57-2f1e3d4c5b6a", "title": "V", "fileName": "v.mov", "kind": "video", "addedAt": "2025-03-01T10:00:00Z"}])",
       CatalogDisk::LoadResult::Case::setAside, 0},
      {"[" + record(R"("addedAt": "2025-03-01")") + "]", CatalogDisk::LoadResult::Case::setAside, 0},
  };
  for (const auto& c : cases) {
    // A new folder for each case keeps the dated name free; in a shared one the second list set
    // aside at kStart would need another name.
    testing::TempFolder root;
    CatalogDisk disk(root.path(), {});
    // Before the file exists the result is missing, which callers can tell from an empty list
    // ("[]" is loaded) and from an unreadable one.
    EXPECT_EQ(disk.load(kStart).result, CatalogDisk::LoadResult::Case::missing);
    put(root / "catalog.json", c.text);
    auto loaded = disk.load(kStart);
    EXPECT_EQ(loaded.result, c.result) << c.text;
    EXPECT_EQ(loaded.items.size(), c.items) << c.text;
    if (c.result == CatalogDisk::LoadResult::Case::setAside) {
      EXPECT_EQ(loaded.name, "catalog.json.unreadable-2026-03-01T09:05:00Z");
      // Setting aside is a move that keeps each byte: the text is found under the new name and
      // catalog.json is gone.
      EXPECT_EQ(platform::readWholeFile(root / loaded.name), c.text);
      EXPECT_FALSE(fs::exists(root / "catalog.json"));
    }
  }
}

// What is no catalogue file is set aside at once: a pipe is never waited
// on, a device never read, a file over its cap never taken in.
TEST(CatalogDisk, APipeADeviceOrAnOversizeFileIsSetAsideAtOnce) {
  for (const char* kind : {"pipe", "device", "oversize"}) {
    testing::TempFolder root;
    CatalogDisk disk(root.path(), {});
    const auto file = root / "catalog.json";
    // Opening a pipe for reading normally waits for a writer, and none comes here, so a plain read
    // would hang the test instead of failing it.
    if (std::string_view(kind) == "pipe")
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    else if (std::string_view(kind) == "device")
      fs::create_symlink("/dev/zero", file);
    else {
      put(file, "[");
      // Growing the file reaches one byte over the cap without building that much text in memory.
      fs::resize_file(file, platform::kCatalogueFileCap + 1);
    }
    auto loaded = disk.load(kStart);
    EXPECT_EQ(loaded.result, CatalogDisk::LoadResult::Case::setAside) << kind;
    EXPECT_EQ(loaded.name, "catalog.json.unreadable-2026-03-01T09:05:00Z") << kind;
    // symlink_status looks at the link itself. A plain exists would follow it to /dev/zero, so
    // this form asks whether the name in the folder is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << kind;
  }
}

// A piece whose file names climb out of the catalogue is refused on load, as
// the sync refuses it in a payload: the rest loads, the list as it was is
// kept beside it, and the log says which piece and why.
TEST(CatalogDisk, APieceWhoseNamesLeaveTheFolderIsKeptAside) {
  // The names climb with "..", start at the root, hold a "." step, or use a backslash. In the last
  // one the raw string carries the JSON escape, two backslashes, while the decoded name and the
  // log text have a single one.
  const struct {
    std::string fields;
    const char* why;
  } cases[] = {
      {R"("fileName": "../../outside/secret", "kind": "pdf")", "its fileName \"../../outside/secret\" leaves"},
      {R"("fileName": "/etc/passwd", "kind": "pdf")", "its fileName \"/etc/passwd\" leaves"},
      {R"("fileName": "Folder/./x.musicxml", "kind": "musicxml")", "its fileName \"Folder/./x.musicxml\" leaves"},
      {R"("fileName": "A.musicxml", "kind": "musicxml", "sourceFileName": "..\\up.pdf")",
       "its sourceFileName \"..\\up.pdf\" leaves"},
  };
  for (const auto& c : cases) {
    testing::TempFolder root;
    CatalogDisk disk(root.path(), {});
    const std::string bad = R"({"id": "5c3e8a4e-0d0c-4b8e-9a57-2f1e3d4c5b6a", "title": "Out", )" + c.fields +
                            R"(, "addedAt": "2025-03-01T10:00:00Z"})";
    // The good piece comes first and the bad one second, so exactly one item titled "A" shows that
    // the rest of the list survives.
    const std::string text = "[" + record(R"("addedAt": "2025-03-01T10:00:00Z")") + "," + bad + "]";
    put(root / "catalog.json", text);
    // The capture has to exist before load runs, or the line written during the load would be
    // missed.
    platform::LogCapture log;
    auto loaded = disk.load(kStart);
    // Unlike a bad date or kind, a bad name costs one piece and not the list: the result is
    // loaded, and the full text is kept under the dated name besides.
    EXPECT_EQ(loaded.result, CatalogDisk::LoadResult::Case::loaded) << c.fields;
    ASSERT_EQ(loaded.items.size(), 1u) << c.fields;
    EXPECT_EQ(loaded.items[0].title, "A");
    EXPECT_EQ(platform::readWholeFile(root / "catalog.json.unreadable-2026-03-01T09:05:00Z"), text) << c.fields;
    ASSERT_EQ(log.lines().size(), 1u) << c.fields;
    // The id is lower case in the list and upper case in the log. Start and end are matched
    // separately, which leaves the wording between them free.
    EXPECT_THAT(log.lines()[0], ::testing::StartsWith("[catalog] a piece is kept aside, \"Out\" "
                                                      "(5C3E8A4E-0D0C-4B8E-9A57-2F1E3D4C5B6A): " +
                                                      std::string(c.why)));
    EXPECT_THAT(log.lines()[0],
                ::testing::EndsWith("; the list as it was is kept as catalog.json.unreadable-2026-03-01T09:05:00Z"));
  }
}

// Dates of the years 1 to 9999 read, clamped to what the clock holds;
// year 0 is refused with the range named.
TEST(CatalogDisk, DatesOfEveryYearTheFormatWritesReadWithoutOverflow) {
  const Date last = Date(floor<seconds>(Date::max()) - 1s);
  // Flooring goes down, so the floored minimum can lie before the earliest Date. The second is
  // added while the value is still in whole seconds, before the conversion back, which keeps that
  // conversion within range.
  const Date first = Date(floor<seconds>(Date::min()) + 1s);
  // The year is judged as written, before the offset is applied. 0001-01-01T00:00:00+23:59 falls
  // in year 0 in UTC and 9999-12-31T23:59:59.999-12:00 in year 10000, yet both are accepted and
  // clamped. The 2261 date lies inside the range and comes back exact.
  const struct {
    const char* text;
    std::optional<Date> date;
  } cases[] = {
      {"9999-12-31T23:59:59Z", last},
      {"9999-12-31T23:59:59.999-12:00", last},
      {"0001-01-01T00:00:00Z", first},
      {"0001-01-01T00:00:00+23:59", first},
      {"2261-12-31T00:00:00Z", sys_days(2261y / 12 / 31)},
      {"0000-01-01T00:00:00Z", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CatalogDisk::parseDate(c.text), c.date) << c.text;
  // parseDate answers a refusal with an empty optional, decodeDate with an exception that carries
  // the text; ADD_FAILURE is reached when nothing is thrown.
  try {
    CatalogDisk::decodeDate(nlohmann::json("0000-06-01T00:00:00Z"));
    ADD_FAILURE();
  } catch (const platform::JsonDecodingError& e) {
    EXPECT_STREQ(e.what(), "not an ISO 8601 date of the years 0001 to 9999: 0000-06-01T00:00:00Z");
  }
}

// Both loads get the same kStart and so would choose the same dated name. Reusing it would
// overwrite the first list, which is why both contents are read back at the end.
TEST(CatalogDisk, ASecondSetAsideInTheSameSecondTakesAnotherName) {
  testing::TempFolder root;
  CatalogDisk disk(root.path(), {});
  put(root / "catalog.json", "{");
  auto first = disk.load(kStart);
  put(root / "catalog.json", "}");
  auto second = disk.load(kStart);
  EXPECT_EQ(first.name, "catalog.json.unreadable-2026-03-01T09:05:00Z");
  ASSERT_EQ(second.result, CatalogDisk::LoadResult::Case::setAside);
  EXPECT_NE(second.name, first.name);
  EXPECT_EQ(platform::readWholeFile(root / first.name), "{");
  EXPECT_EQ(platform::readWholeFile(root / second.name), "}");
}

TEST(CatalogDisk, DatesInThreeFormsAndWrittenInWholeSeconds) {
  struct Case {
    const char* text;
    std::optional<Date> date;
  };
  const Date ten = sys_days(2025y / 3 / 1) + 10h;
  // Offsets are taken off to reach UTC: 12:00+02:00 is 10:00, and 10:00:00.5-01:30 is 11:30:00.5.
  // Refused are a date alone, a time without a zone, a point without digits, 30 February and hour
  // 24.
  const Case cases[] = {
      {"2025-03-01T10:00:00Z", ten},
      {"2025-03-01T10:00:00.250Z", ten + 250ms},
      {"2025-03-01T12:00:00+02:00", ten},
      {"2025-03-01T10:00:00.5-01:30", ten + 1h + 30min + 500ms},
      {"2025-03-01", std::nullopt},
      {"2025-03-01T10:00:00", std::nullopt},
      {"2025-03-01T10:00:00.Z", std::nullopt},
      {"2025-02-30T10:00:00Z", std::nullopt},
      {"2025-03-01T24:00:00Z", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CatalogDisk::parseDate(c.text), c.date) << c.text;

  testing::TempFolder root;
  CatalogDisk disk(root.path(), {});
  put(root / "catalog.json", "[" + record(R"("addedAt": "2025-03-01T10:00:00.250Z")") + "]");
  auto loaded = disk.load(kStart);
  ASSERT_EQ(loaded.items.size(), 1u);
  EXPECT_EQ(loaded.items[0].addedAt, ten + 250ms);
  // Fractions are read but not written: the 250 ms are present in the loaded item and gone from
  // the encoded text, so a date can change by less than a second over a save and a load.
  EXPECT_NE(CatalogDisk::encoded(loaded.items).find(R"("addedAt": "2025-03-01T10:00:00Z")"), std::string::npos);
  try {
    CatalogDisk::decodeDate(nlohmann::json("soon"));
    ADD_FAILURE();
  } catch (const platform::JsonDecodingError& e) {
    EXPECT_STREQ(e.what(), "not an ISO 8601 date of the years 0001 to 9999: soon");
  }
}

TEST(CatalogDisk, SettledAndResumable) {
  auto item = [](ScoreKind kind, RecognitionState state, std::optional<std::int64_t> split) {
    ScoreItem i;
    i.id = platform::Uuid::random();
    i.kind = kind;
    i.recognition = state;
    i.splitPageCount = split;
    return i;
  };
  // Each item differs from the first in what decides its fate: no split count, already done, not a
  // scan, or another kind of scan with a count of 1.
  std::vector<ScoreItem> items{item(ScoreKind::pdf, RecognitionState::pending(), 12),
                               item(ScoreKind::pdf, RecognitionState::pending(), std::nullopt),
                               item(ScoreKind::pdf, RecognitionState::done(), 12),
                               item(ScoreKind::musicxml, RecognitionState::pending(), 12),
                               item(ScoreKind::image, RecognitionState::pending(), 1)};
  auto settled = CatalogDisk::settled(items);
  EXPECT_EQ(settled[0].recognition, RecognitionState::pending());
  // A pending scan without a split count falls back to none, while one with a count stays pending
  // and can be taken up again.
  EXPECT_EQ(settled[1].recognition, RecognitionState::none());
  EXPECT_EQ(settled[3].recognition, RecognitionState::pending());
  // Works on the settled list, so the second item is already out. Done work and the MusicXML piece
  // are left out as well, although the latter still says pending; the first and the last remain,
  // in list order.
  auto resumable = CatalogDisk::resumable(settled);
  ASSERT_EQ(resumable.size(), 2u);
  EXPECT_EQ(resumable[0].id, items[0].id);
  EXPECT_EQ(resumable[1].id, items[4].id);
}

TEST(CatalogDisk, FreeNames) {
  testing::TempFolder root;
  CatalogDisk disk(root.path(), {});
  put(root / "Catalog/Ave.pdf");
  put(root / "Catalog/Ave 2.pdf");
  put(root / "Catalog/README");
  put(root / "Catalog/Messe");  // a file takes the folder name too
  // The number goes before the ending and counts up until a name is free: "Ave.pdf" and "Ave
  // 2.pdf" exist, so 3 is next. A name without an ending, such as README, gets it at the end.
  EXPECT_EQ(disk.freeFileURL("Ave.pdf"), root / "Catalog/Ave 3.pdf");
  EXPECT_EQ(disk.freeFileURL("README"), root / "Catalog/README 2");
  EXPECT_EQ(disk.freeFileURL("Gloria.pdf"), root / "Catalog/Gloria.pdf");
  // The folder name is the file name without its ending, so "Messe.pdf" asks for "Messe", which a
  // plain file holds already.
  EXPECT_EQ(disk.freeFolderURL("Messe.pdf"), root / "Catalog/Messe 2");
  EXPECT_EQ(disk.freeFolderURL("Credo.pdf"), root / "Catalog/Credo");
  // The player's own state files in "Modules" carry these names.
  EXPECT_EQ(disk.freeFolderURL("account.pdf"), root / "Catalog/account 2");
  EXPECT_EQ(disk.freeFolderURL("voice-proposal"), root / "Catalog/voice-proposal 2");
}

TEST(CatalogDisk, StarterPiecesOnlyIntoAnEmptyCatalogue) {
  testing::TempFolder root, starter;
  put(starter / "b.musicxml", "<b/>");
  // The ending is matched without regard to case and copied as it stands. c.xml is no starter
  // piece, so two of the three files are taken.
  put(starter / "a.MusicXML", "<a/>");
  put(starter / "c.xml", "<c/>");
  fs::create_directories(root / "Catalog");
  // A file of the same name is already in the catalogue, so the starter copy has to go to "b
  // 2.musicxml" instead of over it.
  put(root / "Catalog/b.musicxml", "taken");
  CatalogDisk disk(root.path(), {});
  auto items = disk.starterPieces(starter.path(), {});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].fileName, "a.MusicXML");
  EXPECT_EQ(items[0].title, "A");
  EXPECT_EQ(items[1].fileName, "b 2.musicxml");
  EXPECT_EQ(platform::readWholeFile(root / "Catalog/b 2.musicxml"), "<b/>");
  EXPECT_EQ(items[1].kind, ScoreKind::musicxml);
  // A single known item is enough to hold the starter pieces back. No starter folder, or one that
  // does not exist, gives an empty list and no error.
  EXPECT_TRUE(disk.starterPieces(starter.path(), items).empty());
  EXPECT_TRUE(disk.starterPieces(std::nullopt, {}).empty());
  EXPECT_TRUE(disk.starterPieces(starter / "missing", {}).empty());
}

// The filing of a fixture manifest: its text is the filing's JSON.
std::optional<CollectionFiling> fakeFiling(const std::string& manifest) {
  // A decoding error becomes an empty optional, which is how the rebuild learns that a folder is
  // no collection; text that is not JSON is enough to reject one.
  try {
    return CollectionFiling::decode(manifest);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Builds a manifest in which the second file has index 2, source page 2 and printed page 11:
// positions count from 1 and printed pages from 10. Page 4 is listed as failed whatever the files
// are.
std::string filingWith(const std::vector<std::string>& files) {
  auto numbers = nlohmann::json::array();
  for (std::size_t i = 0; i < files.size(); ++i)
    numbers.push_back({{"index", i + 1},
                       {"file", files[i]},
                       {"title", "No. " + std::to_string(i + 1)},
                       {"source_pages", {i + 1}},
                       {"printed_pages", {i + 10}},
                       {"bar_number_disagreements", nlohmann::json::array()}});
  return nlohmann::json{{"filing", "folder"},
                        {"numbers", numbers},
                        {"failed_pages", {4}},
                        {"bar_number_disagreements", nlohmann::json::array()}}
      .dump();
}

// The picture is named one folder up, as seen from a collection's folder. The scan's name is the
// front of the picture's name: "Messe.pdf.page-001.w2400.png" leads to Messe.pdf.
std::string plateNaming(const std::string& picture) {
  return R"({"schema": "plate/1", "ink": "x.ink.json", "pages": [{"page": 1, "width": 10, "height": 10, "picture": "../)" +
         picture + R"("}]})";
}

std::vector<std::string> fileNames(const std::vector<ScoreItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.fileName);
  return out;
}

TEST(CatalogRebuild, AdoptsTheMesseCollectionWithItsSource) {
  testing::TempFolder root;
  auto catalog = root / "Catalog";
  // The three numbers are listed in the manifest but not written as files, so the pieces expected
  // below come from the manifest itself.
  put(catalog / "Messe/manifest.json", filingWith({"001.musicxml", "002.musicxml", "003.musicxml"}));
  put(catalog / "Messe/001.plate.json", plateNaming("Messe.pdf.page-001.w2400.png"));
  put(catalog / "Messe.pdf");
  put(catalog / "Alpha.pdf");
  put(catalog / "Ave.pdf");
  // Pictures made from a scan end in .png yet are not scans of their own, and must not come back
  // as image pieces; the same goes for dot files.
  put(catalog / "Ave.pdf.preview.png");
  put(catalog / "Ave.pdf.page-001.w2400.png");
  put(catalog / ".DS_Store");
  put(catalog / ".catalog.json.tmp");
  // What a crash can leave of the engine's plate and number writes.
  put(catalog / "Ave.plate.json.4242-0.part");
  put(catalog / "Messe/002.plate.json.part");
  put(catalog / "Messe/003.musicxml.part");
  // A text file is no kind of score and is passed over.
  put(catalog / "notes.txt");
  put(catalog / "scan_2-b.JPG");
  // The filing is refused, so the folder yields nothing at all: the score inside it is not adopted
  // as a loose piece either.
  put(catalog / "Zeta/manifest.json", "rejected by the filing");
  put(catalog / "Zeta/001.musicxml");
  CatalogDisk disk(root.path(), fakeFiling);
  auto items = disk.orphans({});
  // A collection comes first, directly followed by its numbers, and then the loose files by name.
  // Messe.pdf has no entry of its own because the collection claims it as its source.
  EXPECT_EQ(fileNames(items), (std::vector<std::string>{"Messe", "Messe/001.musicxml", "Messe/002.musicxml",
                                                        "Messe/003.musicxml", "Alpha.pdf", "Ave.pdf", "scan_2-b.JPG"}));
  const auto& messe = items[0];
  EXPECT_EQ(messe.kind, ScoreKind::collection);
  EXPECT_EQ(messe.title, "Messe");
  EXPECT_EQ(messe.sourceFileName, "Messe.pdf");
  EXPECT_EQ(messe.failedPages, (std::vector<std::int64_t>{4}));
  for (int i = 1; i <= 3; ++i) {
    // The numbers point to their collection by id and share its date, so the parent has to be made
    // before them. With i counting from 1, printed page i + 9 is the i + 10 of the manifest, where
    // i starts at 0.
    EXPECT_EQ(items[i].parentID, messe.id);
    EXPECT_EQ(items[i].manifestIndex, i);
    EXPECT_EQ(items[i].addedAt, messe.addedAt);
    EXPECT_EQ(items[i].printedPages, (std::vector<std::int64_t>{i + 9}));
  }
  EXPECT_EQ(items[5].title, "Ave");
  // Underscores and hyphens in a file name turn into spaces and words get a capital:
  // "scan_2-b.JPG" becomes "Scan 2 B", and the capital ending still makes it an image.
  EXPECT_EQ(items[6].title, "Scan 2 B");
  EXPECT_EQ(items[6].kind, ScoreKind::image);

  // A piece that already claims the scan keeps it, and known folders stay known.
  ScoreItem scan;
  scan.fileName = "Ave.musicxml";
  scan.sourceFileName = "Messe.pdf";
  ScoreItem number;
  number.fileName = "Zeta/001.musicxml";
  // Messe.pdf already belongs to a known piece, so the collection is adopted without a source, and
  // the scan is not listed as a loose piece either.
  auto again = disk.orphans({scan, number});
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again[0].fileName, "Messe");
  EXPECT_FALSE(again[0].sourceFileName);
  auto names = fileNames(again);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Messe.pdf"), 0);
}

TEST(CatalogRebuild, SourceFromALaterPlateAndNumbersThatLeaveTheFolder) {
  testing::TempFolder root;
  auto catalog = root / "Catalog";
  put(catalog / "Messe/manifest.json", filingWith({"001.musicxml", "002.musicxml"}));
  // Number 001 has no plate, so the search for the source has to go on to the next number. The
  // picture also ends differently here, in ".upright.png", and still leads to Messe.jpg.
  put(catalog / "Messe/002.plate.json", plateNaming("Messe.jpg.upright.png"));
  put(catalog / "Messe.jpg");
  // One number that points out of the folder refuses the whole collection, its good first number
  // included, whereas a manifest without numbers is adopted as an empty collection.
  put(catalog / "Bad/manifest.json", filingWith({"001.musicxml", "../x"}));
  put(catalog / "Empty/manifest.json", filingWith({}));
  CatalogDisk disk(root.path(), fakeFiling);
  auto items = disk.orphans({});
  EXPECT_EQ(fileNames(items), (std::vector<std::string>{"Empty", "Messe", "Messe/001.musicxml", "Messe/002.musicxml"}));
  EXPECT_EQ(items[1].sourceFileName, "Messe.jpg");
}

// A score read from a scan claims the scan its plate names: one piece, not
// the score and its scan "not recognized" beside it.
TEST(CatalogRebuild, ALooseScoreClaimsTheScanItsPlateNames) {
  testing::TempFolder root;
  auto catalog = root / "Catalog";
  put(catalog / "Two.musicxml");
  put(catalog / "Two.plate.json", plateNaming("Two.pdf.page-001.w2400.png"));
  put(catalog / "Two.pdf");
  put(catalog / "Two.pdf.preview.png");
  put(catalog / "Three.musicxml");
  // Names a scan that is not on disk: the score is still adopted, just without a source, so no
  // piece points to a missing file.
  put(catalog / "Three.plate.json", plateNaming("Gone.pdf.page-001.w2400.png"));
  CatalogDisk disk(root.path(), fakeFiling);
  auto items = disk.orphans({});
  EXPECT_EQ(fileNames(items), (std::vector<std::string>{"Three.musicxml", "Two.musicxml"}));
  EXPECT_FALSE(items[0].sourceFileName) << "its plate names a file that is not there";
  EXPECT_EQ(items[1].sourceFileName, "Two.pdf");
  // A scan another piece claims already is not claimed twice.
  ScoreItem claimant;
  claimant.fileName = "One.musicxml";
  claimant.sourceFileName = "Two.pdf";
  // The score is listed again because it is not known itself, but without a source. Two.pdf stays
  // off the list too, since the other piece holds it.
  auto again = disk.orphans({claimant});
  EXPECT_EQ(fileNames(again), (std::vector<std::string>{"Three.musicxml", "Two.musicxml"}));
  EXPECT_FALSE(again[1].sourceFileName);
}

TEST(CatalogRebuild, NothingFromAMissingOrEmptyCatalogue) {
  testing::TempFolder root;
  // At first the root has no "Catalog" folder at all; the rebuild has to answer that with an empty
  // list and not an error, the same as for an empty folder.
  CatalogDisk disk(root.path(), fakeFiling);
  EXPECT_TRUE(disk.orphans({}).empty());
  fs::create_directories(root / "Catalog");
  EXPECT_TRUE(disk.orphans({}).empty());
}

}  // namespace
}  // namespace chorvale::catalogue
