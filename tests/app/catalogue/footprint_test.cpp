/*
 * Checks which files belong to a piece and that removing the piece deletes those and no others. A
 * footprint is built from a piece and its members; namesKept collects the names other pieces still
 * claim, and the file lists leave those out. The tests first compare the lists alone, then run
 * removeFiles on real folders and look at what is left.
 */
#include <gtest/gtest.h>

#include "catalogue/footprint.hpp"
#include "platform/log.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::catalogue {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The random id matters beyond equality, since a piece's working folder under Work is named after
// it.
ScoreItem make(std::string fileName, ScoreKind kind, std::optional<std::string> source = std::nullopt) {
  ScoreItem item;
  item.id = platform::Uuid::random();
  item.fileName = std::move(fileName);
  item.kind = kind;
  item.sourceFileName = std::move(source);
  return item;
}

// Deliberately out of order and with a stranger at the end, so the test shows both the sorting and
// the choice of names.
const Names kAveListing{"Ave.musicxml", "Ave.ink.json",        "Ave.plate.json",
                        "Ave.pdf",      "Ave.pdf.preview.png", "Ave.pdf.page-001.w4000.png",
                        "Other.pdf"};

TEST(PieceFootprint, TheAvePieceInOrder) {
  PieceFootprint ave{make("Ave.musicxml", ScoreKind::musicxml, "Ave.pdf"), {}};
  EXPECT_EQ(ave.catalogFiles(kAveListing, {}),
            (Names{"Ave.ink.json", "Ave.musicxml", "Ave.pdf", "Ave.pdf.page-001.w4000.png", "Ave.pdf.preview.png",
                   "Ave.plate.json"}));
  // The state file is named after the full file name, extension included: "Ave.musicxml" gives
  // "Ave.musicxml.json".
  EXPECT_EQ(ave.moduleFiles({}), Names{"Ave.musicxml.json"});

  // Another piece read from the same scan keeps it and its pictures.
  auto other = make("Ave 2.musicxml", ScoreKind::musicxml, "Ave.pdf");
  auto kept = PieceFootprint::namesKept(ave.top, {ave.top, other});
  // Keeping Ave.pdf also keeps the names derived from it, the preview and the page picture; only
  // the files of the piece itself go.
  EXPECT_EQ(ave.catalogFiles(kAveListing, kept), (Names{"Ave.ink.json", "Ave.musicxml", "Ave.plate.json"}));

  // A scan lists only what is there.
  PieceFootprint scan{make("Scan.pdf", ScoreKind::pdf), {}};
  EXPECT_EQ(scan.catalogFiles({"Scan.pdf", "Scan.pdf.upright.png"}, {}), (Names{"Scan.pdf", "Scan.pdf.upright.png"}));

  // A name another piece claims stays, in both folders.
  auto twin = make("Ave.musicxml", ScoreKind::musicxml);
  auto keptByTwin = PieceFootprint::namesKept(ave.top, {ave.top, twin});
  // Sharing the file name also protects the state file in the modules folder, because its name is
  // derived from the kept one.
  EXPECT_TRUE(ave.moduleFiles(keptByTwin).empty());
  auto files = ave.catalogFiles(kAveListing, keptByTwin);
  EXPECT_EQ(std::count(files.begin(), files.end(), "Ave.musicxml"), 0);
}

TEST(PieceFootprint, ACollectionGoesWholeWithItsSource) {
  testing::TempFolder root;
  auto catalog = root / "Catalog", modules = root / "Modules";
  fs::create_directories(catalog / "Messe");
  fs::create_directories(modules / "Messe");
  for (const char* n : {"Messe/001.musicxml", "Messe/002.musicxml", "Messe/manifest.json", "Messe.pdf",
                        "Messe.pdf.preview.png", "Messe.pdf.upright.png", "Messe.pdf.page-002.w2000.png", "Keep.pdf"})
    testing::writeFile(catalog / n, "x");
  for (const char* n : {"Messe.json", "Messe/001.musicxml.json", "account.json", "voice-proposal.json"})
    testing::writeFile(modules / n, "{}");
  auto collection = make("Messe", ScoreKind::collection, "Messe.pdf");
  auto one = make("Messe/001.musicxml", ScoreKind::musicxml);
  auto two = make("Messe/002.musicxml", ScoreKind::musicxml);
  one.parentID = two.parentID = collection.id;
  PieceFootprint footprint{collection, {one, two}};
  // Module names come from the pieces and not from a listing: the file for 002 is named though it
  // was never written, so removal has to bear a missing file. The folder comes last, after the
  // files inside it.
  EXPECT_EQ(footprint.moduleFiles({}),
            (Names{"Messe.json", "Messe/001.musicxml.json", "Messe/002.musicxml.json", "Messe"}));
  for (const auto& id : footprint.ids()) fs::create_directories(root / "Work" / id.text() / "out");
  // The collection and its own members are in the full list too. They must not count as other
  // claimants, or a collection would keep its own files alive.
  auto kept = PieceFootprint::namesKept(collection, {collection, one, two});
  EXPECT_TRUE(kept.empty());
  footprint.removeFiles(catalog, modules, kept, root.path());
  Names left;
  for (const auto& e : fs::recursive_directory_iterator(root.path()))
    left.push_back(fs::relative(e.path(), root.path()).string());
  // A directory iterator gives no fixed order, so the names are sorted before comparing.
  std::sort(left.begin(), left.end());
  // The working folders of all three ids are gone, while the shared Work folder stays, now empty.
  EXPECT_EQ(left, (Names{"Catalog", "Catalog/Keep.pdf", "Modules", "Modules/account.json",
                         "Modules/voice-proposal.json", "Work"}));
}

TEST(PieceFootprint, NeverTouchesThePlayersOwnFilesOrWhatLiesOutside) {
  testing::TempFolder root;
  auto catalog = root / "Catalog", modules = root / "Modules";
  fs::create_directories(catalog / "account");
  fs::create_directories(modules);
  testing::writeFile(modules / "account.json", "{}");
  testing::writeFile(root / "x", "outside");
  fs::create_directories(root / "inner");
  testing::writeFile(root / "inner/x", "outside");
  // A collection named "account" would have "account.json" as its state file, which is the
  // player's own. That name is withheld, while the collection's folder in Catalog is still
  // removed.
  PieceFootprint account{make("account", ScoreKind::collection), {}};
  EXPECT_TRUE(account.moduleFiles({}).empty());
  account.removeFiles(catalog, modules, {}, root.path());
  EXPECT_TRUE(fs::exists(modules / "account.json"));
  EXPECT_FALSE(fs::exists(catalog / "account"));

  // A loaded name that climbs out removes nothing outside: its state file
  // would be <root>/x.json, its working folder is by id.
  testing::writeFile(root / "x.json", "outside");
  fs::create_directories(modules / "deep");
  PieceFootprint climber{make("../../x", ScoreKind::pdf), {}};
  // The list still holds the climbing name; the refusal comes later, in removeFiles. From
  // Modules/deep the two steps up would reach x.json in the root.
  EXPECT_EQ(climber.moduleFiles({}), Names{"../../x.json"});
  platform::LogCapture log;
  climber.removeFiles(catalog, modules / "deep", {}, root.path());
  EXPECT_TRUE(fs::exists(root / "x.json"));
  EXPECT_TRUE(fs::exists(root / "x"));
  EXPECT_EQ(log.lines(), Names{"[catalog] skipped removing a name that leads out of deep"});
}

}  // namespace
}  // namespace chorvale::catalogue
