/*
 * Checks how a catalogue item and its files become a sync piece, and how that piece is written,
 * fingerprinted and read back. The tests build real folders, assemble pieces from them through a
 * FileHashes cache, and compare file lists, canonical text and payloads with exact values. A
 * fingerprint is the hash of the canonical text, so item order, key order and escaping all have to
 * be stable. The listed set gathers paths over several assemblies and the cache is pruned by it
 * afterwards. The last test joins the parts: it scans, saves, reloads and rescans a catalogue and
 * hands the pieces to SyncRules.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/json.hpp"
#include "platform/sha256.hpp"
#include "support/temp_folder.hpp"
#include "sync/sync_score.hpp"
#include "sync/sync_rules.hpp"

namespace chorvale::sync {
namespace piece_test {

namespace fs = std::filesystem;
using catalogue::RecognitionState;
using catalogue::ScoreKind;
using testing::TempFolder;
using testing::writeFile;

Uuid uuid(const char* text) { return *Uuid::parse(text); }

// Title and date are fixed, so items differ just in id, file name and kind until a test sets more.
ScoreItem item(const char* id, std::string fileName, ScoreKind kind) {
  ScoreItem i;
  i.id = uuid(id);
  i.title = "Title";
  i.fileName = std::move(fileName);
  i.kind = kind;
  i.addedAt = catalogue::Date(std::chrono::seconds(1767323045));  // 2026-01-02T03:04:05Z
  return i;
}

const std::string kA(64, 'a'), kB(64, 'b'), kC(64, 'c');

TEST(SyncPieceFiles, ListsWhatTravelsWithEachKind) {
  TempFolder dir;
  auto cat = dir / "Catalog";
  // Each file contains its own path, so no two of them share a digest.
  for (const char* f :
       {"Song.musicxml", "Song.ink.json", "Ave.musicxml", "Ave.ink.json", "Ave.plate.json", "Ave.pdf", "Hymns.pdf",
        "Pic.jpg", "Folder/001.musicxml", "Folder/001.ink.json", "Folder/.DS_Store", "Folder/.hidden/x.musicxml",
        "Folder/001.musicxml.preview.png", "Folder/scan.jpg.upright.png", "Folder/scan.pdf.page-001.w2000.png",
        "Folder/A.PREVIEW.PNG", "Folder/sub/002.musicxml", "Folder/sub/.git/config"}) {
    // Some paths are nested, and writing the file needs its parent folder to exist.
    fs::create_directories((cat / f).parent_path());
    writeFile(cat / f, f);
  }
  fs::create_symlink(cat / "Song.musicxml", cat / "Folder" / "link.musicxml");
  // The target is relative to the link's own folder, so loop leads back to the catalogue. A scan
  // that followed it would meet Folder/loop again without end.
  fs::create_directory_symlink("..", cat / "Folder" / "loop");  // must not hang the scan

  // Takes the item by value, so it returns a changed copy and can be used inside the table.
  auto withSource = [](ScoreItem i, const char* source) {
    i.sourceFileName = source;
    return i;
  };
  struct Case {
    ScoreItem item;
    std::vector<std::string> expected;
  };
  // A companion or source is listed only if it is on disk: Song has no plate file and Deleted.pdf
  // was not created. Pic.jpg is its own source and appears once. In a folder, dot names and
  // generated previews are skipped, along with what lies under a hidden folder; the preview match
  // is case-sensitive, so A.PREVIEW.PNG stays. A missing file or folder gives an empty list.
  const Case cases[] = {
      {item("00000000-0000-0000-0000-000000000001", "Song.musicxml", ScoreKind::musicxml),
       {"Song.ink.json", "Song.musicxml"}},
      {withSource(item("00000000-0000-0000-0000-000000000002", "Ave.musicxml", ScoreKind::musicxml), "Ave.pdf"),
       {"Ave.ink.json", "Ave.musicxml", "Ave.pdf", "Ave.plate.json"}},
      {withSource(item("00000000-0000-0000-0000-000000000003", "Hymns.pdf", ScoreKind::pdf), "Deleted.pdf"),
       {"Hymns.pdf"}},
      {withSource(item("00000000-0000-0000-0000-000000000004", "Pic.jpg", ScoreKind::image), "Pic.jpg"), {"Pic.jpg"}},
      {item("00000000-0000-0000-0000-000000000005", "Gone.musicxml", ScoreKind::musicxml), {}},
      {item("00000000-0000-0000-0000-000000000006", "Folder", ScoreKind::collection),
       {"Folder/001.ink.json", "Folder/001.musicxml", "Folder/A.PREVIEW.PNG", "Folder/link.musicxml",
        "Folder/sub/002.musicxml"}},
      {item("00000000-0000-0000-0000-000000000007", "Missing", ScoreKind::collection), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SyncPiece::fileNames(c.item, cat), c.expected) << c.item.fileName;

  // The link is listed but has no digest of its own, so it stays out of the piece.
  FileHashes hashes;
  std::set<std::string> listed;
  // Index 5 is the Folder case, so a case added above it shifts this index. Of the five listed
  // names the link drops out, which leaves four files.
  auto piece = SyncPiece::assemble(cases[5].item, {cases[5].item}, cat, listed, hashes, dir / "Modules", "Linux");
  EXPECT_TRUE(listed.contains("Folder/link.musicxml"));
  EXPECT_FALSE(piece.files.contains("Folder/link.musicxml"));
  EXPECT_EQ(piece.files.size(), 4u);
}

TEST(SyncPieceFiles, TheListDoesNotDependOnTheOrderFilesWereMade) {
  std::vector<std::string> names = {"b.musicxml", "a/z.musicxml", "a/b.musicxml", "C.musicxml", "é.musicxml", "0.pdf"};
  std::vector<std::vector<std::string>> lists;
  // The second round makes the same files in reverse order in a fresh folder, so a list that
  // followed directory order could differ between the rounds.
  for (int round = 0; round < 2; ++round) {
    TempFolder dir;
    for (const auto& n : names) {
      fs::create_directories((dir / "F" / n).parent_path());
      writeFile(dir / "F" / n, n);
    }
    lists.push_back(
        SyncPiece::fileNames(item("00000000-0000-0000-0000-000000000001", "F", ScoreKind::collection), dir.path()));
    std::reverse(names.begin(), names.end());
  }
  EXPECT_EQ(lists[0], lists[1]);
  // Names sort by their bytes: "0" is 30, "C" is 43, "a" is 61, "b" is 62 and the first byte of é
  // is C3. Capitals therefore come before small letters and accented names last.
  EXPECT_EQ(lists[0], (std::vector<std::string>{"F/0.pdf", "F/C.musicxml", "F/a/b.musicxml", "F/a/z.musicxml",
                                                "F/b.musicxml", "F/\u00e9.musicxml"}));
}

TEST(SyncPiece, CanonicalTextIsTheSameBytesEverywhere) {
  auto top = item("11111111-1111-1111-1111-111111111111", "Folder", ScoreKind::collection);
  // The slash and the accent test two sides of the writer: the slash is escaped as \/ while é
  // stays as raw UTF-8.
  top.title = "Ave \u00e9/x";
  auto member = item("22222222-2222-2222-2222-222222222222", "Folder/f.musicxml", ScoreKind::musicxml);
  member.title = "One\t\x01";
  member.parentID = top.id;
  member.manifestIndex = 1;
  // The page count and the pending state belong to the device that reads the score. Neither may
  // show in the expected text, where the state becomes none with readingOn "Linux".
  member.splitPageCount = 3;
  member.recognition = RecognitionState::pending();

  SyncPiece piece;
  piece.id = top.id;
  piece.items = {SyncPiece::syncForm(top, "Linux"), SyncPiece::syncForm(member, "Linux")};
  // Two spellings of é, decomposed (65 CC 81) and composed (C3 A9), must stay two separate keys,
  // since normalising the names would merge them and lose a file.
  piece.files = {{"Folder/f.musicxml", kA}, {"Folder/e\u0301.musicxml", kB}, {"Folder/\u00e9.musicxml", kC}};
  std::string doc = "not a state document";
  piece.modules["Folder/f.musicxml"] = platform::Bytes(doc.begin(), doc.end());

  // The file order is not that of the std::map: by bytes the decomposed é, which starts with 65,
  // would precede f, which is 66. Here f comes first, then the decomposed and then the composed
  // spelling, as if composed forms were compared first and bytes broke the tie. A change to this
  // order changes fingerprints. Modules enter as a digest instead of their content, and the
  // piece's id has no field of its own.
  const std::string golden =
      R"({"files":{"Folder\/f.musicxml":")" + kA +
      R"(","Folder\/e)"
      "\xcc\x81"
      R"(.musicxml":")" +
      kB +
      R"(","Folder\/)"
      "\xc3\xa9"
      R"(.musicxml":")" +
      kC +
      R"("},"items":[)"
      R"({"addedAt":"2026-01-02T03:04:05Z","fileName":"Folder","id":"11111111-1111-1111-1111-111111111111",)"
      R"("kind":"collection","recognition":{"none":{}},"title":"Ave )"
      "\xc3\xa9"
      R"(\/x"},)"
      R"({"addedAt":"2026-01-02T03:04:05Z","fileName":"Folder\/f.musicxml","id":"22222222-2222-2222-2222-222222222222",)"
      R"("kind":"musicxml","manifestIndex":1,"parentID":"11111111-1111-1111-1111-111111111111","readingOn":"Linux",)"
      R"("recognition":{"none":{}},"title":"One\t\u0001"}],)"
      R"("modules":{"Folder\/f.musicxml":"c10ff8ba813daf79c0a771e5f88ec6e74926236bb854e7cff44a3d6cb2adcf03"}})";
  EXPECT_EQ(piece.canonicalText(), golden);
  // The hash covers exactly these bytes, so a single different escape would make an unchanged
  // piece look changed.
  EXPECT_EQ(piece.fingerprint(), platform::hexLowercase(platform::sha256(golden)));

  // The payload reads back to the same piece.
  EXPECT_EQ(SyncPiece::decodePayload(piece.payload()), piece);
  EXPECT_EQ(piece.topNames(), (std::set<std::string>{"Folder"}));
}

TEST(SyncPiece, SyncFormOfItems) {
  auto pending = item("00000000-0000-0000-0000-000000000001", "a.pdf", ScoreKind::pdf);
  pending.recognition = RecognitionState::pending();
  pending.splitPageCount = 4;
  // Pending turns into none, and readingOn records which device has the reading in hand.
  auto sent = SyncPiece::syncForm(pending, "Linux");
  EXPECT_EQ(sent.recognition, RecognitionState::none());
  EXPECT_EQ(sent.readingOn, "Linux");
  EXPECT_FALSE(sent.splitPageCount);
  // An empty page count leaves no key behind, not even a null, which would alter the canonical
  // text.
  EXPECT_FALSE(sent.encoded().contains("splitPageCount"));

  auto failed = pending;
  // A failed reading is a result, so it travels with its message. The readingOn already set to
  // "Mac" is kept, while the page count is dropped here too.
  failed.recognition = RecognitionState::failed("No staves.");
  failed.readingOn = "Mac";
  sent = SyncPiece::syncForm(failed, "Linux");
  EXPECT_EQ(sent.recognition, failed.recognition);
  EXPECT_EQ(sent.readingOn, "Mac");
  EXPECT_FALSE(sent.splitPageCount);
}

TEST(SyncPiece, AssemblesMembersInOrderWithTheirStateDocuments) {
  TempFolder dir;
  auto cat = dir / "Catalog";
  fs::create_directories(cat / "F");
  // Only a and b get a file; c and d exist as items alone.
  writeFile(cat / "F" / "a.musicxml", "hello\n");
  writeFile(cat / "F" / "b.musicxml", "hello\n");
  fs::create_directories(dir / "Modules" / "F");
  // The trailing control character makes this invalid JSON, so the document has to travel byte for
  // byte.
  const std::string raw = "{\"not\": \"a state document\"}\n\x01";
  writeFile(dir / "Modules" / "F" / "b.musicxml.json", raw);

  auto top = item("11111111-1111-1111-1111-111111111111", "F", ScoreKind::collection);
  // The ids and indexes are chosen against the order of the file names. A member without an index
  // comes first (b), then index 1 with ties settled by id, C0 before C1 (d, then c), then index 2
  // (a).
  auto m2 = item("00000000-0000-0000-0000-0000000000A2", "F/a.musicxml", ScoreKind::musicxml);
  auto mAbsent = item("00000000-0000-0000-0000-0000000000B0", "F/b.musicxml", ScoreKind::musicxml);
  auto m1 = item("00000000-0000-0000-0000-0000000000C1", "F/c.musicxml", ScoreKind::musicxml);
  auto m1b = item("00000000-0000-0000-0000-0000000000C0", "F/d.musicxml", ScoreKind::musicxml);
  m2.manifestIndex = 2;
  m1.manifestIndex = 1;
  m1b.manifestIndex = 1;
  // It has no parent and is not the top item, so it must not enter the piece.
  auto other = item("99999999-9999-9999-9999-999999999999", "x.pdf", ScoreKind::pdf);
  for (auto* m : {&m2, &mAbsent, &m1, &m1b}) m->parentID = top.id;

  std::set<std::string> listed;
  FileHashes hashes;
  // The candidates come in mixed order and include the top item itself, which must end up first
  // and not twice.
  auto piece =
      SyncPiece::assemble(top, {m2, other, mAbsent, top, m1, m1b}, cat, listed, hashes, dir / "Modules", "Linux");
  std::vector<std::string> order;
  for (const auto& i : piece.items) order.push_back(i.fileName);
  EXPECT_EQ(order, (std::vector<std::string>{"F", "F/b.musicxml", "F/d.musicxml", "F/c.musicxml", "F/a.musicxml"}));
  // The SHA-256 of "hello\n", in lowercase hex.
  const std::string hello = "5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03";
  // c and d keep their place among the items but have no entry here, since there is nothing on
  // disk to hash.
  EXPECT_EQ(piece.files, (std::map<std::string, std::string>{{"F/a.musicxml", hello}, {"F/b.musicxml", hello}}));
  EXPECT_EQ(listed, (std::set<std::string>{"F/a.musicxml", "F/b.musicxml"}));
  // The document of F/b.musicxml lies at F/b.musicxml.json under the modules folder, and the key
  // drops that added ending. Stopping here on a wrong count keeps at() below from throwing.
  ASSERT_EQ(piece.modules.size(), 1u);
  EXPECT_EQ(piece.modules.at("F/b.musicxml"), platform::Bytes(raw.begin(), raw.end()));
  EXPECT_EQ(piece.fingerprint().size(), 64u);

  // The same maps filled in another order give the same fingerprint.
  SyncPiece reversed = piece;
  reversed.files.clear();
  for (auto it = piece.files.rbegin(); it != piece.files.rend(); ++it) reversed.files.insert(*it);
  EXPECT_EQ(reversed.fingerprint(), piece.fingerprint());
}

TEST(SyncPiece, AStateDocumentTravelsWithTheEmptyAccount) {
  TempFolder dir;
  auto cat = dir / "Catalog";
  fs::create_directories(cat);
  writeFile(cat / "Song.musicxml", "hello\n");
  fs::create_directories(dir / "Modules");
  // This one is a readable state document, unlike the raw text in the test above, so its account
  // part can be replaced.
  const std::string stored =
      R"({"account":{"profile":{"divisi":"lower","line":"T","source":"chosen"},"xp":120},)"
      R"("piece":{"id":"11111111-1111-1111-1111-111111111111","name":"Song",)"
      R"("scoreUrl":"chorvale://player/catalog/Song.musicxml"},"plan":null,"plays":2,"session":null,)"
      R"("settings":{"dress":"lesson/paper","input":"voice","part":"Tenor","tempo":0.5,"transpose":-1},)"
      R"("v":4,"voice":null})";
  writeFile(dir / "Modules" / "Song.musicxml.json", stored);
  // Only the account differs: the profile becomes null and xp goes from 120 to 0. Everything else,
  // down to key order and the number 0.5, has to match the stored text, because the comparison is
  // made on bytes.
  const std::string sent =
      R"({"account":{"profile":null,"xp":0},)"
      R"("piece":{"id":"11111111-1111-1111-1111-111111111111","name":"Song",)"
      R"("scoreUrl":"chorvale://player/catalog/Song.musicxml"},"plan":null,"plays":2,"session":null,)"
      R"("settings":{"dress":"lesson/paper","input":"voice","part":"Tenor","tempo":0.5,"transpose":-1},)"
      R"("v":4,"voice":null})";

  auto top = item("11111111-1111-1111-1111-111111111111", "Song.musicxml", ScoreKind::musicxml);
  std::set<std::string> listed;
  FileHashes hashes;
  auto piece = SyncPiece::assemble(top, {top}, cat, listed, hashes, dir / "Modules", "Linux");
  ASSERT_EQ(piece.modules.size(), 1u);
  EXPECT_EQ(piece.modules.at("Song.musicxml"), platform::Bytes(sent.begin(), sent.end()));
}

TEST(SyncPiece, TheDecoderRefusesUnsafeNamesAndBadDigests) {
  auto top = item("11111111-1111-1111-1111-111111111111", "Song.musicxml", ScoreKind::musicxml);
  top.sourceFileName = "Song.pdf";
  SyncPiece good{top.id, {top}, {{"Song.musicxml", kA}}, {{"Song.musicxml", {1, 2}}}};
  // The unspoiled piece must decode first; otherwise the refusals below could come from the base
  // and not from the damage.
  ASSERT_EQ(SyncPiece::decode(good.encoded()), good);

  struct Case {
    std::function<void(nlohmann::json&)> spoil;
    const char* named;  // what the message names
  };
  // The digest is well formed, so the key is the one thing left to refuse.
  auto badFileKey = [](const char* key) {
    return [key](nlohmann::json& j) { j["files"][key] = std::string(64, 'a'); };
  };
  auto badFileName = [](const char* name) { return [name](nlohmann::json& j) { j["items"][0]["fileName"] = name; }; };
  // File keys, module keys and both name fields of an item refuse paths that climb, are absolute
  // or have odd parts. The NUL case gives its length of 3, since a plain literal would end at "a".
  // A digest must be exactly 64 lowercase hex digits: capitals, 63 digits and a "g" each fail.
  const Case cases[] = {
      {badFileKey("../escape"), "files key"},
      {badFileKey("/etc/passwd"), "files key"},
      {badFileKey("a//b"), "files key"},
      {badFileKey("a/./b"), "files key"},
      {badFileKey("a\\b"), "files key"},
      {badFileKey(""), "files key"},
      {[](nlohmann::json& j) { j["files"][std::string("a\0b", 3)] = std::string(64, 'a'); }, "files key"},
      {[](nlohmann::json& j) { j["modules"]["../x"] = "AQI="; }, "modules key"},
      {badFileName("../Song.musicxml"), "fileName"},
      {badFileName("Folder/.."), "fileName"},
      {[](nlohmann::json& j) { j["items"][0]["sourceFileName"] = "/tmp/x.pdf"; }, "sourceFileName"},
      {[](nlohmann::json& j) { j["files"]["Song.musicxml"] = std::string(64, 'A'); }, "digest"},
      {[](nlohmann::json& j) { j["files"]["Song.musicxml"] = std::string(63, 'a'); }, "digest"},
      {[](nlohmann::json& j) { j["files"]["Song.musicxml"] = std::string(63, 'a') + "g"; }, "digest"},
      {[](nlohmann::json& j) { j["files"]["Song.musicxml"] = 7; }, "files"},
      {[](nlohmann::json& j) { j["modules"]["Song.musicxml"] = "not base64!"; }, "module"},
      {[](nlohmann::json& j) { j.erase("modules"); }, "modules"},
      {[](nlohmann::json& j) { j.erase("id"); }, "id"},
      {[](nlohmann::json& j) { j["id"] = "nope"; }, "id"},
      {[](nlohmann::json& j) { j["items"] = nlohmann::json::object(); }, "items"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so the damage does not add up.
    auto j = good.encoded();
    c.spoil(j);
    // Caught by hand because the message is checked too: it has to name the part that was refused.
    // ADD_FAILURE does not stop the loop, so the remaining cases still run.
    try {
      SyncPiece::decode(j);
      ADD_FAILURE() << "accepted " << j.dump();
    } catch (const platform::JsonDecodingError& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
  // Broken syntax and a wrong top-level type must both surface as JsonDecodingError, so a caller
  // has one type to catch.
  for (const char* text : {"", "{", "[1]", "{\"id\":"})
    EXPECT_THROW(SyncPiece::decodePayload(text), platform::JsonDecodingError) << text;
}

TEST(SyncPiece, TopNames) {
  auto top = item("11111111-1111-1111-1111-111111111111", "Folder", ScoreKind::collection);
  auto member = item("22222222-2222-2222-2222-222222222222", "Folder/001.musicxml", ScoreKind::musicxml);
  member.sourceFileName = "Scans/a.pdf";  // whole, not cut
  SyncPiece piece{top.id, {top, member}, {{"Folder/001.musicxml", kA}, {"Song.musicxml", kB}}, {}};
  // Item file names and files keys are cut at the first slash, so Folder/001.musicxml gives
  // Folder. Song.musicxml appears in files alone and still counts.
  EXPECT_EQ(piece.topNames(), (std::set<std::string>{"Folder", "Scans/a.pdf", "Song.musicxml"}));
}

// Sets every file's time back to what it was, so that only a read of its content could notice.
void keepTimes(const fs::path& file, const struct stat& before) {
  // utimensat expects the access time first and the modification time second. It cannot set the
  // change time, so a cache that compared this as well would read the files again.
  timespec times[2] = {before.st_atim, before.st_mtim};
  // A failed ASSERT leaves only this helper; the calling test goes on with the failure recorded.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(SyncPiece, ScansOfAnUnchangedCatalogueReadNoContentAndAgree) {
  TempFolder dir;
  auto cat = dir / "Catalog";
  const std::vector<std::string> paths = {"Imported.musicxml", "Hymns.pdf",        "Hymns.musicxml",
                                          "Hymns.ink.json",    "Hymns.plate.json", "Book/001.musicxml",
                                          "Book/002.musicxml"};
  for (const auto& p : paths) {
    fs::create_directories((cat / p).parent_path());
    // Book/002 gets the text of Book/001, which gives two paths with one digest for the plan at
    // the end.
    writeFile(cat / p, p == "Book/002.musicxml" ? "Book/001.musicxml" : p);  // the numbers share their content
  }
  auto imported = item("10000000-0000-0000-0000-000000000000", "Imported.musicxml", ScoreKind::musicxml);
  auto recognised = item("20000000-0000-0000-0000-000000000000", "Hymns.musicxml", ScoreKind::musicxml);
  recognised.sourceFileName = "Hymns.pdf";
  recognised.recognition = RecognitionState::done();
  auto book = item("30000000-0000-0000-0000-000000000000", "Book", ScoreKind::collection);
  auto n1 = item("30000000-0000-0000-0000-000000000001", "Book/001.musicxml", ScoreKind::musicxml);
  auto n2 = item("30000000-0000-0000-0000-000000000002", "Book/002.musicxml", ScoreKind::musicxml);
  n1.parentID = n2.parentID = book.id;
  std::vector<ScoreItem> all = {imported, recognised, book, n1, n2};

  // Captures the items by reference, so a later change of title is seen by the next scan.
  auto scan = [&](FileHashes& hashes) {
    std::set<std::string> listed;
    std::vector<SyncPiece> pieces;
    // Members are skipped as starting points, since they come in through their parent: five items
    // give three pieces.
    for (const auto& i : all)
      if (!i.parentID) pieces.push_back(SyncPiece::assemble(i, all, cat, listed, hashes, dir / "Modules", "Linux"));
    // Has to wait until every piece is assembled. After one piece, listed would lack the paths of
    // the others, and pruning would throw away digests that are still needed.
    hashes.prune(listed);
    return pieces;
  };
  auto fingerprints = [](const std::vector<SyncPiece>& pieces) {
    std::vector<std::string> out;
    for (const auto& p : pieces) out.push_back(p.fingerprint());
    return out;
  };
  FileHashes hashes;
  auto first = scan(hashes);
  ASSERT_EQ(first.size(), 3u);
  // The score, its source PDF, the ink and the plate.
  EXPECT_EQ(first[1].files.size(), 4u);
  EXPECT_EQ(first[2].files.size(), 2u);
  // Saved before the files are overwritten, so the reloaded cache holds the digests of the old
  // content.
  hashes.save(dir / "hashes.json");

  // Other content under the same stamps: a scan that read any file would see it.
  for (const auto& p : paths) {
    struct stat before {};
    ASSERT_EQ(::stat((cat / p).c_str(), &before), 0);
    // The same length as before, because a different size would give the change away without a
    // read.
    writeFile(cat / p, std::string(static_cast<std::size_t>(before.st_size), '#'));
    keepTimes(cat / p, before);
  }
  // Uses the cache still in memory; the third scan uses the one loaded from disk, as after a
  // restart.
  auto second = scan(hashes);
  auto restarted = FileHashes::load(dir / "hashes.json");
  auto third = scan(restarted);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, third);
  EXPECT_EQ(fingerprints(first), fingerprints(third));

  // A new title or a new file changes that piece's fingerprint and no other.
  all[1].title = "Hymns, renamed";
  auto retitled = fingerprints(scan(hashes));
  // No item describes this file. The folder listing finds it, and that alone changes the
  // fingerprint of Book.
  writeFile(cat / "Book" / "003.musicxml", "new");
  // Compared with retitled and not with first, because the new title is still in place.
  auto grown = fingerprints(scan(hashes));
  auto before = fingerprints(first);
  EXPECT_EQ(retitled[0], before[0]);
  EXPECT_NE(retitled[1], before[1]);
  EXPECT_EQ(retitled[2], before[2]);
  EXPECT_EQ(grown[0], retitled[0]);
  EXPECT_EQ(grown[1], retitled[1]);
  EXPECT_NE(grown[2], retitled[2]);

  // With an empty ledger every piece is sent, each distinct digest once.
  auto plan = SyncRules::plan(first, {}, {});
  // The loop below indexes sends and pieces side by side, so the counts must agree before it
  // starts.
  ASSERT_EQ(plan.sends.size(), 3u);
  EXPECT_TRUE(plan.unchanged.empty() && plan.removals.empty());
  for (std::size_t i = 0; i < 3; ++i) {
    std::set<std::string> distinct;
    for (const auto& [path, digest] : first[i].files) distinct.insert(digest);
    EXPECT_EQ(plan.sends[i].key, first[i].key());
    EXPECT_EQ(plan.sends[i].newFiles.size(), distinct.size());
    // newFiles maps a digest to a path, the reverse of files; looking the path up again proves
    // that each upload has the right content.
    for (const auto& [digest, path] : plan.sends[i].newFiles) EXPECT_EQ(first[i].files.at(path), digest);
  }
  EXPECT_EQ(plan.sends[2].newFiles.size(), 1u) << "the two numbers share their content";
}

}  // namespace piece_test
}  // namespace chorvale::sync
