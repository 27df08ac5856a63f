/*
 * Tests what happens to an arriving piece whose file names are already in use. A rename map is
 * worked out for the whole set of names against a predicate that says which are taken. That map is
 * then applied to a piece's keys, names and sources, and to the percent-encoded references inside
 * a plate document. The tests feed hand-written maps to the later steps, so each step is checked
 * apart from the others.
 */
#include <gtest/gtest.h>

#include "player/plate.hpp"
#include "sync/sync_score.hpp"

namespace chorvale::sync {
namespace renames_test {

using catalogue::ScoreKind;

// One number serves the whole set: "Folder" alone is taken, yet the two free names get 2 as well,
// so related names stay recognisable together. The number goes before the first dot, which turns
// "Mass.alto.musicxml" into "Mass 2.alto.musicxml".
TEST(ArrivalRenames, EveryNameTakesTheSameFreeNumber) {
  const std::set<std::string> names = {"Song.musicxml", "Folder", "Mass.alto.musicxml"};
  // An empty map means that no name has to change. With no names at all, even a predicate that
  // refuses everything must still come to an end.
  EXPECT_TRUE(SyncPiece::renames(names, [](const std::string&) { return false; }).empty());
  EXPECT_TRUE(SyncPiece::renames({}, [](const std::string&) { return true; }).empty());

  std::set<std::string> taken = {"Folder"};
  EXPECT_EQ(SyncPiece::renames(names, [&](const std::string& n) { return taken.contains(n); }),
            (RenameMap{{"Folder", "Folder 2"},
                       {"Mass.alto.musicxml", "Mass 2.alto.musicxml"},
                       {"Song.musicxml", "Song 2.musicxml"}}));
  // "Folder 2" is free, but "Song 2.musicxml" now is not, so 2 is dropped for all three names and
  // 3 is used.
  taken.insert("Song 2.musicxml");
  EXPECT_EQ(SyncPiece::renames(names, [&](const std::string& n) { return taken.contains(n); }),
            (RenameMap{{"Folder", "Folder 3"},
                       {"Mass.alto.musicxml", "Mass 3.alto.musicxml"},
                       {"Song.musicxml", "Song 3.musicxml"}}));
}

TEST(ArrivalRenames, TagsAreDrawnAgainWhileAnyTaggedNameIsTaken) {
  const std::set<std::string> names = {"Song.musicxml", "Folder"};
  std::string firstTag;
  int tagTests = 0;
  auto isTaken = [&](const std::string& n) {
    if (n == "Song.musicxml" || n == "Folder") return true;
    auto space = n.find(' ');
    if (space == std::string::npos) return false;
    // Cuts out what stands between the space and the next dot: "Song 2.musicxml" gives "2". For
    // "Folder 2" there is no dot, and substr cuts the oversized count off at the end of the
    // string.
    auto tail = n.substr(space + 1, n.find('.', space) - space - 1);
    if (tail.size() == 8 && tail.find_first_not_of("0123456789ABCDEF") == std::string::npos) {
      ++tagTests;
      if (firstTag.empty()) firstTag = tail;
      return tail == firstTag;  // the first tag is taken, later ones are free
    }
    return true;  // every number
  };
  auto map = SyncPiece::renames(names, isTaken);
  ASSERT_EQ(map.size(), 2u);
  // Skips the seven characters of "Folder " and leaves the bare tag, which the other name must
  // share.
  auto tag = map.at("Folder").substr(7);
  EXPECT_EQ(tag.size(), 8u);
  EXPECT_NE(tag, firstTag);
  EXPECT_EQ(map.at("Song.musicxml"), "Song " + tag + ".musicxml");
  EXPECT_GE(tagTests, 2);
  EXPECT_EQ(SyncPiece::taggedNames({"A.b.c", "D"}, "0A1B2C3D"),
            (std::vector<std::pair<std::string, std::string>>{{"A.b.c", "A 0A1B2C3D.b.c"}, {"D", "D 0A1B2C3D"}}));
}

TEST(ArrivalRenames, RefilesKeysNamesAndSourcesButNotTitles) {
  ScoreItem top;
  top.id = *Uuid::parse("11111111-1111-1111-1111-111111111111");
  top.title = "Folder";
  top.fileName = "Folder";
  top.kind = ScoreKind::collection;
  // The copies keep the title "Folder", equal to a name that the map changes, so the title check
  // at the end would notice a title being renamed.
  ScoreItem member = top;
  member.id = *Uuid::parse("22222222-2222-2222-2222-222222222222");
  member.fileName = "Folder/001.musicxml";
  member.kind = ScoreKind::musicxml;
  member.sourceFileName = "Scan.pdf";
  ScoreItem other = member;
  other.sourceFileName = "Folder/scan.pdf";  // only a whole-name match renames a source
  const std::string d(64, 'a');
  SyncPiece piece{
      top.id, {top, member, other}, {{"Folder/001.musicxml", d}, {"Scan.pdf", d}}, {{"Folder/001.musicxml", {7}}}};
  // "Folder" also matches as the leading part of a path, so "Folder/001.musicxml" becomes "Folder
  // 2/001.musicxml".
  RenameMap map = {{"Folder", "Folder 2"}, {"Scan.pdf", "Scan 2.pdf"}};

  auto out = piece.refiled(map);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->id, piece.id);
  EXPECT_EQ(out->files, (std::map<std::string, std::string>{{"Folder 2/001.musicxml", d}, {"Scan 2.pdf", d}}));
  EXPECT_EQ(out->modules, (std::map<std::string, platform::Bytes>{{"Folder 2/001.musicxml", {7}}}));
  EXPECT_EQ(out->items[0].fileName, "Folder 2");
  EXPECT_EQ(out->items[1].fileName, "Folder 2/001.musicxml");
  EXPECT_EQ(out->items[1].sourceFileName, "Scan 2.pdf");
  EXPECT_EQ(out->items[2].sourceFileName, "Folder/scan.pdf");
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(out->items[i].title, "Folder");

  EXPECT_EQ(piece.refiled({}), piece);
  // A map that files two keys onto one name is refused.
  SyncPiece two{top.id, {top}, {{"A.pdf", d}, {"B.pdf", d}}, {}};
  // The digests are equal, yet the map is refused, since two keys on one name would leave a single
  // entry.
  EXPECT_EQ(two.refiled({{"A.pdf", "C.pdf"}, {"B.pdf", "C.pdf"}}), std::nullopt);
  SyncPiece twoModules{top.id, {top}, {}, {{"A.pdf", {1}}, {"B.pdf", {2}}}};
  // The clash may also be with a key that the map leaves alone, here "B.pdf".
  EXPECT_EQ(twoModules.refiled({{"A.pdf", "B.pdf"}}), std::nullopt);
}

TEST(ArrivalRenames, PlateReferencesFollowTheirFiles) {
  RenameMap map = {{"Song.musicxml", "Song 2.musicxml"}, {"Song", "Song 2"}, {"Ave Verum.pdf", "Ave Verum 2.pdf"}};
  struct Case {
    const char* component;
    const char* expected;
  };
  // Names are compared in decoded form and encoded again afterwards:
  // "Ave%20Verum.pdf.page-001.w2000.png" starts with "Ave Verum.pdf" followed by a dot, so it gets
  // "%202" before ".pdf".
  const Case cases[] = {
      {"Song.musicxml", "Song%202.musicxml"},                    // whole name
      {"Song.musicxml.ink.json", "Song%202.musicxml.ink.json"},  // longest old name followed by "."
      {"Song.ink.json", "Song%202.ink.json"},
      {"Songs.ink.json", "Songs.ink.json"},  // an old name followed by another character
      {"Ave%20Verum.pdf.page-001.w2000.png", "Ave%20Verum%202.pdf.page-001.w2000.png"},
      {"%zz", "%zz"},  // an invalid escape stays as written
      {"Other%20one.png", "Other%20one.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(player::Plate::refiledComponent(c.component, map), c.expected) << c.component;
  // Each part between slashes is rewritten by itself; ".." and the empty part of the double slash
  // come through unchanged.
  EXPECT_EQ(player::Plate::refiledReference("/../Song//Song.ink.json", map), "/../Song%202//Song%202.ink.json");
  // A slash inside a new name has to become "%2F", or it would be read as a path separator. The
  // accented letters stay unescaped.
  EXPECT_EQ(player::Plate::refiledComponent("S\u00e9~a-b_c.d!", {{"S\u00e9~a-b_c.d!", "N\u00e9 \u00e9/1"}}),
            "N\u00e9%20\u00e9%2F1");

  const char* plate = R"({"schema":"plate/1","ink":"Song.ink.json","pages":[
      {"page":1,"width":10,"height":20,"picture":"Ave%20Verum.pdf.page-001.w10.png"}]})";
  auto rewritten = player::Plate::refiled(plate, map);
  ASSERT_TRUE(rewritten);
  auto back = player::Plate::decode(*rewritten);
  EXPECT_EQ(back.ink, "Song%202.ink.json");
  EXPECT_EQ(back.pages.at(0).picture, "Ave%20Verum%202.pdf.page-001.w10.png");
  EXPECT_EQ(back.pages.at(0).width, 10);

  // No result means there is nothing to write back, either because no reference matches the map or
  // because the text does not parse.
  EXPECT_EQ(player::Plate::refiled(plate, {{"Else", "Else 2"}}), std::nullopt);
  EXPECT_EQ(player::Plate::refiled("{not json", map), std::nullopt);
}

}  // namespace renames_test
}  // namespace chorvale::sync
