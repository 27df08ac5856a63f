// The header contest over the lines above a page's first staff: the word
// classes, the evidence rule, titles, creator, lyricist and tempo, and the
// header taken from lines the ladder has already named.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pipeline/page_text/roles/header_contest.hpp"
#include "text_fixtures.hpp"

namespace kyv::pipeline::page_text {
namespace {

// The first staff's top is 1000 and its unit 20: lines above 990 compete,
// and a line stands clear when its bottom lies at or above 910.
const std::vector<StaffGeom> kStaffs = {{1000, 1080, 100, 1900, 20}};
constexpr double kWidth = 2000;

OtherLine header_line(const char* text, double x, double y, double w = 400, double h = 40, double conf = 0.9,
                      Role role = Role::unknown) {
  return fixtures::line_box(text, x - w / 2, x + w / 2, y, h / 2, conf, role);
}

// A line as the detector boxed it on a page: left, top, right, bottom.
OtherLine box(const char* text, double x0, double y0, double x1, double y1, Role role = Role::unknown) {
  return fixtures::line_box(text, x0, x1, (y0 + y1) / 2, (y1 - y0) / 2, 0.95, role);
}

TEST(HeaderContest, WordClasses) {
  struct Case {
    const char* text;
    bool person;
  };
  const Case people[] = {
      {"(1790-1850)", true},
      {"Franz Schubert (c. 1700)", true},
      {"(ca.1850)", true},
      {"K. L. Marsh", true},
      {"J.S.", true},
      {"AVE MARIA", true},
      {"Opus Dei", true},
      {"arr. J. Smith", false},
      {"Psalm 23", false},
      {"Op. 12", false},
      {"Op.12", false},
      {"D. 960", false},
      {"Ps 100", false},
      {"Words by Ann Lee", false},
      {"Ab", false},
      {"", false},
      {"Smith, Jones, and Lee", false},
      // Cyrillic capitals count as Latin ones do.
      {"\xd0\x9c. \xd0\x98. \xd0\x9d\xd0\xbe\xd0\xb2\xd0\xb8\xd0\xba\xd0\xbe\xd0\xb2", true},  // М. И. Новиков
      {"\xd0\x9c.\xd0\x98.", true},                                                            // М.И.
      {"\xd0\xa1\xd1\x82\xd0\xb5\xd0\xbf\xd0\xb0\xd0\xbd \xd0\x9b\xd1\x8c\xd0\xb2\xd0\xbe\xd0\xb2",
       true},                                                                        // Степан Львов
      {"\xd0\x92\xd0\xb5\xd1\x87\xd0\xb5\xd1\x80 \xd1\x82\xd0\xb8\xd1\x85", false},  // Вечер тих
      {"\xd0\x9c \xd0\xaf", false},  // М Я: a capital alone in its run
  };
  for (const Case& c : people) EXPECT_EQ(looks_like_person_name(c.text), c.person) << c.text;

  for (const char* genre : {"Motet", "LIEDER", "Anthem", "psalm"}) EXPECT_TRUE(is_genre_word(genre)) << genre;
  EXPECT_FALSE(is_genre_word("Motets"));
  EXPECT_FALSE(is_title_like(header_line("Anthem", 1000, 100)));

  for (const char* yes : {"F\xc3\xbcr Chor", "for SATB", "Pour orgue", "  composed 1901", "Componirt von X"})
    EXPECT_TRUE(starts_with_dedication(yes)) << yes;
  for (const char* no : {"f\xc3\xbcr Chor", "Fortissimo", "F\xc3\xbcr"}) EXPECT_FALSE(starts_with_dedication(no)) << no;

  for (const char* yes : {"mf dolce", "  pp.", "Sfz!", "p"}) EXPECT_TRUE(starts_with_dynamic(yes)) << yes;
  for (const char* no : {"piano", "fine", "mfx"}) EXPECT_FALSE(starts_with_dynamic(no)) << no;
  EXPECT_TRUE(has_dynamic_word("dolce, mf"));
  EXPECT_FALSE(has_dynamic_word("mfx"));

  for (const char* credit : {"Words by X", "ed.", "Arr. Y", "Po\xc3\xa9sie de Z"})
    EXPECT_TRUE(starts_with_credit_word(credit));
  EXPECT_FALSE(starts_with_credit_word("Bythesea"));

  EXPECT_FALSE(is_title_like(header_line("Morning light", 1000, 100, 400, 40, 0.4)));  // not confident
  EXPECT_FALSE(is_title_like(header_line("Ave", 1000, 100)));                          // three letters
  EXPECT_TRUE(is_title_like(header_line("  Morning light ", 1000, 100)));
  EXPECT_FALSE(is_title_like(header_line("Morning Light", 1000, 100)));  // two capitalised words read as a name
}

TEST(HeaderContest, NothingToContest) {
  EXPECT_EQ(header_contest({header_line("Morning light", 1000, 100)}, {}, kWidth), PageHeader{});
  EXPECT_EQ(header_contest({}, kStaffs, kWidth), PageHeader{});
  EXPECT_EQ(header_contest({header_line("Morning light", 1000, 995)}, kStaffs, kWidth), PageHeader{});
}

TEST(HeaderContest, TitlesCreatorLyricistAndTempo) {
  // Two centred titles: the larger is the title, the smaller one over it the
  // collection it comes from; the tempo line takes no part, the lower of two
  // tempo lines wins.
  const std::vector<OtherLine> lines = {
      header_line("A hymn for evening", 1000, 300, 900, 80),
      header_line("Morning light", 1000, 200, 300, 30),
      header_line("Allegro", 300, 700),
      header_line("Andante", 300, 800),
      header_line("(1790-1850)", 1700, 400),
      header_line("K. L. Marsh", 1750, 450),
      header_line("Words by Ann Lee", 300, 450),
  };
  PageHeader want;
  want.title = "A hymn for evening";
  want.subtitle = "Morning light";
  want.creator = "(1790-1850)";  // life dates beat a name
  want.lyricist = "Words by Ann Lee";
  want.tempo = "Andante";
  EXPECT_EQ(header_of_page(lines, kStaffs, kWidth), want);

  // Without names the rightmost line at or right of 0.55 W with more than
  // three letters becomes the creator; without a credit word the first left
  // line the lyricist.
  const std::vector<OtherLine> plain = {header_line("Morning light", 1000, 200), header_line("Lieder", 1800, 450),
                                        header_line("Traditional", 1700, 450), header_line("Anonymous text", 300, 450)};
  const PageHeader h = header_contest(plain, kStaffs, kWidth);
  EXPECT_EQ(h.title, "Morning light");
  EXPECT_EQ(h.creator, "Traditional");
  EXPECT_EQ(h.lyricist, "Anonymous text");
  EXPECT_FALSE(h.movement_title);
}

TEST(HeaderContest, ACollectionLineOverTheTitleAndACatalogueNumber) {
  // As a song's first page prints them: the collection, the title in large
  // type, a subtitle under it; the composer with the catalogue number.
  const std::vector<OtherLine> lines = {
      header_line("from Songs of the Western Isles", 1000, 150, 700, 30),
      header_line("The Ferryman's Daughter", 1000, 260, 1100, 70),
      header_line("a ballad", 1000, 360, 300, 30),
      header_line("Words by Anna Reed", 300, 500),
      header_line("T. Hale, Op. 12 No. 3", 1700, 500),
  };
  const PageHeader h = header_of_page(lines, kStaffs, kWidth);
  EXPECT_EQ(h.title, "The Ferryman's Daughter");
  EXPECT_EQ(h.subtitle, "from Songs of the Western Isles");
  EXPECT_EQ(h.movement_title, "a ballad");
  EXPECT_EQ(h.lyricist, "Words by Anna Reed");
  EXPECT_EQ(h.catalogue, "Op. 12 No. 3");

  // The ladder's title lines are ordered the same way.
  std::vector<OtherLine> named = lines;
  for (std::size_t i = 0; i < 3; ++i) named[i].role = Role::title;
  const PageHeader by_roles = header_of_page(named, kStaffs, kWidth);
  EXPECT_EQ(by_roles.lyricist, "Words by Anna Reed");
  EXPECT_EQ(by_roles.title, "The Ferryman's Daughter");
  EXPECT_EQ(by_roles.subtitle, "from Songs of the Western Isles");
  EXPECT_EQ(by_roles.movement_title, "a ballad");
  EXPECT_EQ(by_roles.catalogue, "Op. 12 No. 3");
}

TEST(HeaderContest, CatalogueNumbers) {
  struct Case {
    const char* text;
    std::optional<std::string> number;
  };
  const std::vector<Case> cases = {
      {"Chorale BWV 269", "BWV 269"},
      {"BWV244b", "BWV244b"},
      {"Op. 3, No. 2", "Op. 3, No. 2"},
      {"op.12", "op.12"},
      {"Messiah, HWV 56", "HWV 56"},
      {"Requiem K. 626", "K. 626"},
      {"D. 960", "D. 960"},
      {"K. L. Marsh", std::nullopt},
      {"Open the gates", std::nullopt},
      {"Opus Dei", std::nullopt},
      {"Hob. XXII", std::nullopt},
      // read by the Cyrillic recogniser with its twins of Latin letters:
      // Ор. 112, К. 505, ВWV 674 (Cyrillic В), and a name, К. Петров
      {"\xD0\x9E\xD1\x80. 112", "Op. 112"},
      {"\xD0\x9A. 505", "K. 505"},
      {"\xD0\x92WV 674", "BWV 674"},
      {"\xD0\x9A. \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2", std::nullopt},
      {"", std::nullopt},
      // a number alone on its line after "No." is the work's; in a title it is the title's
      {"No. 36", "No. 36"},
      {" Nr. 12a ", "Nr. 12a"},
      {"KAUDERWELSCHS No. 4", std::nullopt},
      {"No. 4 and 5", std::nullopt},
      {"No.", std::nullopt},
      {"Nocturne", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(catalogue_number(c.text), c.number) << c.text;
}

TEST(HeaderContest, CapitalisedTitleWinsBySize) {
  // Two capitalised words read as a name, so no line is title-like; the
  // larger box wins the second choice list, though it does not stand clear,
  // because the names are evidence. The other name is the creator.
  const std::vector<OtherLine> lines = {header_line("JOHN SMITH", 1000, 600, 300, 30),
                                        header_line("AVE MARIA", 1000, 940, 800, 60)};
  const PageHeader h = header_contest(lines, kStaffs, kWidth);
  EXPECT_EQ(h.title, "AVE MARIA");
  EXPECT_EQ(h.creator, "JOHN SMITH");
}

TEST(HeaderContest, EvidenceKeepsALineNearTheStaff) {
  // A title whose bottom stands 3 units above the staff is no evidence itself.
  const OtherLine near = header_line("Morning light", 1000, 920, 400, 40);
  EXPECT_EQ(header_contest({near}, kStaffs, kWidth), PageHeader{});
  const PageHeader with_name = header_contest({near, header_line("K. L. Marsh", 1700, 600)}, kStaffs, kWidth);
  EXPECT_EQ(with_name.title, "Morning light");
  EXPECT_EQ(with_name.creator, "K. L. Marsh");
  const PageHeader with_clear_title = header_contest({near, header_line("Evening hymn", 300, 300)}, kStaffs, kWidth);
  EXPECT_EQ(with_clear_title.title, "Morning light");  // the centred pool holds only the near line
}

TEST(HeaderContest, ATitleCloseOverTheStaffIsKnownByItsType) {
  // Lines over a page's first staff, their bottoms less than 4.5 staff spaces
  // above it, boxed as the detector boxed them: a title alone in large type
  // (4.3 staff spaces to the em) is the title; a word over the staff in
  // ordinary type (2.6) is no heading, nor is a chord name read as letters in
  // a row of chord names, however large its box.
  struct Case {
    const char* what;
    std::vector<OtherLine> lines;
    StaffGeom staff;
    double width;
    std::optional<std::string> title;
  };
  const std::vector<Case> cases = {
      {"a title alone",
       {box("Over the Notes", 583.5, 62.5, 1159.5, 132.5)},
       {183.5, 266.5, 120, 1630, 20.75},
       1748,
       "Over the Notes"},
      {"a word over the staff",
       {box("tutti", 900.5, 218.1, 952.1, 241.7)},
       {272.5, 322, 80, 1575, 12.38},
       1653,
       std::nullopt},
      {"chord names",
       {box("cst", 801.4, 39.1, 893.0, 85.0), box("cgst", 348.0, 41.4, 437.3, 85.0),
        box("D", 1069.3, 52.9, 1089.9, 75.8, Role::chord), box("Dbm", 611.4, 52.9, 670.9, 80.4, Role::chord),
        box("Eg", 1318.9, 48.3, 1371.6, 87.3), box("c#", 250.7, 47.1, 308.0, 90.8)},
       {132.5, 178.5, 150, 1500, 11.5},
       1612,
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(header_contest(c.lines, {c.staff}, c.width).title, c.title) << c.what;
}

TEST(HeaderContest, ABookHeaderAsEngravedInCapitalsWithItsCreditsStacked) {
  // A centred title in capitals read with small letters of the same shape, a
  // subtitle under it that reads as a name, the poet on the left, and on the
  // right the composer over the arranger, both ending at the right margin.
  const std::vector<OtherLine> lines = {
      header_line("GLoRIA IN EXcELsIS Bwv 191", 1000, 200, 1000, 70),
      header_line("Salve Regina", 1000, 290, 400, 40),
      header_line("Trad.", 200, 400, 120, 30),
      header_line("A. Esposito (15th century)", 1600, 400, 600, 30),
      header_line("Henry Whitacre", 1750, 450, 300, 30),
  };
  const PageHeader h = header_of_page(lines, kStaffs, kWidth);
  EXPECT_EQ(h.title, "GLORIA IN EXCELSIS BWV 191");
  EXPECT_EQ(h.catalogue, "BWV 191");
  EXPECT_EQ(h.movement_title, "Salve Regina");
  EXPECT_EQ(h.creator, "A. Esposito (15th century)");
  EXPECT_EQ(h.arranger, "Henry Whitacre");
  EXPECT_EQ(h.lyricist, "Trad.");

  // A performer's word centred under the title is no subtitle.
  const std::vector<OtherLine> marked = {header_line("Evening hymn", 1000, 200, 600, 60),
                                         header_line("dolce", 1000, 290, 120, 30)};
  const PageHeader d = header_of_page(marked, kStaffs, kWidth);
  EXPECT_EQ(d.title, "Evening hymn");
  EXPECT_FALSE(d.movement_title);

  // A poet's name on the left is no composer: the credit on the right is.
  const std::vector<OtherLine> credited = {header_line("Evening hymn", 1000, 200, 600, 60),
                                           header_line("K. Smith", 250, 400, 200, 30),
                                           header_line("Music: G. F. Vivaldi", 1650, 400, 500, 30)};
  const PageHeader c = header_of_page(credited, kStaffs, kWidth);
  EXPECT_EQ(c.creator, "Music: G. F. Vivaldi");
  EXPECT_EQ(c.lyricist, "K. Smith");
  EXPECT_FALSE(c.arranger);
}

TEST(HeaderContest, ANameOnTheLeftAloneIsThePoets) {
  // The poet prints on the left, the composer on the right: a page that
  // prints only the poet has no composer. The name stands close over the
  // staff, as a song's first page sets it.
  for (const char* left : {"Thomas Howells", "Bruckner (1676-1740)", "Words by Anna Reed"}) {
    const std::vector<OtherLine> lines = {header_line("Evening hymn", 1000, 300, 600, 60),
                                          header_line(left, 200, 930, 300, 30)};
    const PageHeader h = header_of_page(lines, kStaffs, kWidth);
    EXPECT_EQ(h.title, "Evening hymn") << left;
    EXPECT_FALSE(h.creator) << left;
    EXPECT_EQ(h.lyricist, left);
  }
  // With a composer on the right the left name is the poet's as before.
  const PageHeader both =
      header_of_page({header_line("Evening hymn", 1000, 300, 600, 60), header_line("Thomas Howells", 200, 930, 300, 30),
                      header_line("A. Dvořák (1841-1904)", 1750, 930, 400, 30)},
                     kStaffs, kWidth);
  EXPECT_EQ(both.creator, "A. Dvořák (1841-1904)");
  EXPECT_EQ(both.lyricist, "Thomas Howells");
}

TEST(HeaderContest, TheLargestCentredLineIsTheTitleWhateverTheLadderNamedIt) {
  // The ladder took the title for a name and the subtitle under it for the
  // title; the composer on the right is known by no role.
  const std::vector<OtherLine> named = {
      header_line("Broader Segue", 1000, 100, 600, 44, 0.97, Role::creator),
      header_line("Implodiert Subsoil Moroni", 1000, 160, 1000, 31, 0.92, Role::title),
      header_line("Reger (1532-1595)", 1700, 240, 400, 30, 0.9),
  };
  const PageHeader h = header_of_page(named, kStaffs, kWidth);
  EXPECT_EQ(h.title, "Broader Segue");
  EXPECT_EQ(h.movement_title, "Implodiert Subsoil Moroni");
  EXPECT_EQ(h.creator, "Reger (1532-1595)");
  // A title the ladder named nothing over a movement line it named title.
  const PageHeader m = header_of_page({header_line("Dominus Te", 1000, 100, 800, 65),
                                       header_line("Gewerbeanteil premier faux", 500, 190, 800, 55, 0.9, Role::title),
                                       header_line("G. F. Bruckner", 1700, 150, 400, 30, 0.9, Role::creator)},
                                      kStaffs, kWidth);
  EXPECT_EQ(m.title, "Dominus Te");
  EXPECT_EQ(m.movement_title, "Gewerbeanteil premier faux");
  EXPECT_EQ(m.creator, "G. F. Bruckner");
  // As tall as the ladder's title, or off the centre, it stays what it was.
  const PageHeader same = header_of_page({header_line("Anna Reed", 1000, 100, 400, 33, 0.9, Role::creator),
                                          header_line("Evening hymn", 1000, 160, 600, 31, 0.9, Role::title)},
                                         kStaffs, kWidth);
  EXPECT_EQ(same.title, "Evening hymn");
  EXPECT_EQ(same.creator, "Anna Reed");
  const PageHeader aside = header_of_page({header_line("Anna Reed", 1600, 100, 400, 60, 0.9, Role::creator),
                                           header_line("Evening hymn", 1000, 160, 600, 31, 0.9, Role::title)},
                                          kStaffs, kWidth);
  EXPECT_EQ(aside.title, "Evening hymn");
  EXPECT_EQ(aside.creator, "Anna Reed");
}

TEST(HeaderContest, TheTitleIsTheLineInTheLargestType) {
  // Heading blocks as engraved pages print them and the detector boxes them:
  // the title in large type is shorter than the subtitle under it, its box
  // no taller (descenders and nearby ink stretch the others), and it reads
  // as a name or has three letters. Roles are those the ladder gave the lines
  // before; unknown everywhere gives the contest alone.
  struct Block {
    const char* what;
    StaffGeom staff;
    double width;
    std::vector<OtherLine> lines;
    const char* title;
    std::optional<std::string> movement;
    std::optional<std::string> creator;
    std::optional<std::string> named_movement;  // with the ladder's roles of before
  };
  const std::vector<Block> blocks = {
      {"a title of two capitalised words over a longer subtitle",
       {250.5, 290, 80, 1620, 9.75},
       1700,
       {box("In Deus", 791.3, 45.5, 906.4, 74.3),
        box("Wresting filigree septet Raising Liedern", 644.1, 82.1, 1053.6, 115.3),
        box("J. Monteverdi", 1500.8, 119.8, 1622.5, 144.2), box("Anna Mendelssohn", 1448.8, 156.4, 1621.4, 176.3),
        box("Brightly", 139.5, 219.6, 216.9, 244.0)},
       "In Deus",
       "Wresting filigree septet Raising Liedern",
       "J. Monteverdi",
       "Wresting filigree septet Raising Liedern"},
      {"a title of three letters over a subtitle in capitals, a word over the staff",
       {272.5, 322, 80, 1575, 12.38},
       1653,
       {box("qui", 787.8, 50.7, 860.5, 93.1), box("KAUDERWELSCHS No. 4", 636.3, 90.8, 1014.3, 134.4),
        box("A. Moreau", 1458.1, 146.2, 1575.5, 172.1), box("Trad.", 1512.1, 188.6, 1570.8, 214.6),
        box("tutti", 900.5, 218.1, 952.1, 241.7)},
       "qui",
       "KAUDERWELSCHS No. 4",
       "A. Moreau",
       "KAUDERWELSCHS No. 4"},
      {"a short Cyrillic title, tempo words read as none left of it, with a stray letter",
       {302.0, 372, 80, 1578, 17.38},
       1653,
       {box("\xD0\x9E\xD1\x82\xD1\x87\xD0\xB5", 756.1, 50.7, 896.9, 103.7),  // Отче
        box("\xD0\x9D\xD0\xB5 \xD1\x81\xD0\xBA\xD0\xBE\xD1\x80\xD0\xBE \xD1\x8C", 302.9, 202.8, 521.3,
            262.9),  // Не скоро ь
        box("\xD0\xA1\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xB0 \xD0\x9E\xD0\xBB\xD1\x8C\xD0\xB3\xD0\xB0 "
            "\xD0\x93\xD0\xB0\xD0\xB2\xD1\x80\xD0\xB8\xD0\xBB\xD0\xB8\xD0\xBD",
            1171.7, 125.0, 1577.9, 167.4)},  // Слова Ольга Гаврилин
       "\xD0\x9E\xD1\x82\xD1\x87\xD0\xB5",
       std::nullopt,
       "\xD0\xA1\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xB0 \xD0\x9E\xD0\xBB\xD1\x8C\xD0\xB3\xD0\xB0 "
       "\xD0\x93\xD0\xB0\xD0\xB2\xD1\x80\xD0\xB8\xD0\xBB\xD0\xB8\xD0\xBD",
       // the ladder's title line under the title is its movement
       "\xD0\x9D\xD0\xB5 \xD1\x81\xD0\xBA\xD0\xBE\xD1\x80\xD0\xBE \xD1\x8C"},
  };
  for (const Block& b : blocks) {
    const std::vector<StaffGeom> staffs = {b.staff};
    // The contest alone, and the ladder's roles of before: the subtitle or
    // the tempo words named title, the composer creator.
    std::vector<OtherLine> named = b.lines;
    named[1].role = Role::title;
    named[2].role = Role::creator;
    for (const bool by_roles : {false, true}) {
      const PageHeader h = header_of_page(by_roles ? named : b.lines, staffs, b.width);
      EXPECT_EQ(h.title, b.title) << b.what;
      EXPECT_EQ(h.movement_title, by_roles ? b.named_movement : b.movement) << b.what;
      EXPECT_EQ(h.creator, b.creator) << b.what;
      EXPECT_FALSE(h.subtitle) << b.what;
    }
  }

  // Two centred lines in type of about one size: the title is as before,
  // the taller of the ladder's title lines, the other its subtitle.
  const std::vector<StaffGeom> staffs = {{250.5, 290, 80, 1620, 9.75}};
  const std::vector<OtherLine> even = {box("Evening hymn", 700, 40, 1000, 80, Role::title),
                                       box("A song for the road home", 550, 90, 1150, 120, Role::title)};
  const PageHeader h = header_of_page(even, staffs, 1700);
  EXPECT_EQ(h.title, "Evening hymn");
  EXPECT_EQ(h.movement_title, "A song for the road home");
}

TEST(HeaderContest, TheLinesUnderTheComposer) {
  // Two Russian pages' credits on the right as printed: the composer, the
  // arranger under him, and under both the work's number alone on its line;
  // an arranger with a year after a comma. Boxes as the detector gives them.
  const std::vector<StaffGeom> first = {{296.5, 353, 80, 1540, 14.12}};
  const PageHeader numbered = header_of_page(
      {box("\xD0\x9F\xD0\xBE\xD1\x81\xD0\xB2\xD1\x8F\xD1\x89\xD0\xB0\xD0\xB5\xD1\x82\xD1\x81\xD1\x8F \xD0\x90. "
           "\xD0\xA7\xD0\xB0\xD0\xB9\xD0\xBA\xD0\xBE\xD0\xB2\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9",
           601.8, 48.3, 1009.2, 80.5),
       box("\xD0\x9E\xD1\x82\xD1\x86\xD0\xB0 "
           "\xD0\xA1\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBD\xD1\x86\xD0\xB5\xD0\xB2\xD0\xB0\xD0\xB2\xD1\x88\xD0\xB8\xD0\xB9",
           545.8, 79.3, 1065.2, 139.1, Role::title),
       box("\xD0\x9F. \xD0\x95\xD1\x81\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xBD", 73.2, 147.2, 219.7, 179.4),
       box("\xD0\x9F\xD1\x91\xD1\x82\xD1\x80 "
           "\xD0\x91\xD0\xB5\xD1\x80\xD0\xB5\xD0\xB7\xD0\xBE\xD0\xB2\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9",
           1267.7, 143.7, 1540.1, 188.6, Role::creator),
       box("\xD0\x90. \xD0\xA8\xD0\xB5\xD0\xB1\xD0\xB0\xD0\xBB\xD0\xB8\xD0\xBD", 1357.0, 190.8, 1540.1, 232.2),
       box("No. 36", 1434.8, 229.9, 1535.5, 255.2)},
      first, 1611);
  EXPECT_EQ(numbered.title,
            "\xD0\x9E\xD1\x82\xD1\x86\xD0\xB0 "
            "\xD0\xA1\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBD\xD1\x86\xD0\xB5\xD0\xB2\xD0\xB0\xD0\xB2\xD1\x88\xD0\xB8\xD0\xB9");
  EXPECT_EQ(numbered.creator,
            "\xD0\x9F\xD1\x91\xD1\x82\xD1\x80 "
            "\xD0\x91\xD0\xB5\xD1\x80\xD0\xB5\xD0\xB7\xD0\xBE\xD0\xB2\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9");
  EXPECT_EQ(numbered.arranger, "\xD0\x90. \xD0\xA8\xD0\xB5\xD0\xB1\xD0\xB0\xD0\xBB\xD0\xB8\xD0\xBD");
  EXPECT_EQ(numbered.lyricist, "\xD0\x9F. \xD0\x95\xD1\x81\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xBD");
  EXPECT_EQ(numbered.catalogue, "No. 36");

  const std::vector<StaffGeom> second = {{234.2, 274, 80, 1537, 10.0}};
  const PageHeader dated = header_of_page(
      {box("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBE\xD0\xB1\xD1\x89\xD0\xB0\xD0\xB2\xD1\x88\xD0\xB8\xD0\xB9\xD1\x81\xD1\x8F "
           "\xD0\xA2\xD0\xB5\xD1\x81\xD0\xBD\xD0\xB5\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB9 "
           "\xD0\x9A\xD1\x83\xD0\xBB\xD1\x8C\xD1\x82\xD1\x8F\xD1\x85",
           310.3, 67.8, 1299.4, 111.5, Role::title),
       box("\xD0\x95. \xD0\x95\xD1\x81\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xBD", 1440.3, 114.9, 1536.4, 140.2, Role::creator),
       box("\xD0\xA1\xD1\x82\xD0\xB5\xD0\xBF\xD0\xB0\xD0\xBD "
           "\xD0\x9A\xD0\xB0\xD0\xBB\xD0\xB8\xD0\xBD\xD0\xBD\xD0\xB8\xD0\xBA\xD0\xBE\xD0\xB2, 1762",
           1269.7, 148.2, 1537.6, 175.8)},
      second, 1612);
  EXPECT_EQ(dated.creator, "\xD0\x95. \xD0\x95\xD1\x81\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xBD");
  EXPECT_EQ(dated.arranger,
            "\xD0\xA1\xD1\x82\xD0\xB5\xD0\xBF\xD0\xB0\xD0\xBD "
            "\xD0\x9A\xD0\xB0\xD0\xBB\xD0\xB8\xD0\xBD\xD0\xBD\xD0\xB8\xD0\xBA\xD0\xBE\xD0\xB2, 1762");
  EXPECT_FALSE(dated.catalogue);
}

TEST(HeaderContest, LinesNamedByTheLadder) {
  const std::vector<OtherLine> lines = {header_line("Some Creator", 1700, 400, 400, 40, 0.9, Role::creator),
                                        header_line("Lento", 300, 800, 200, 40, 0.9, Role::tempo),
                                        header_line("Presto", 300, 850, 200, 40, 0.9, Role::tempo),
                                        header_line("Morning light", 1000, 200)};
  PageHeader want;
  want.creator = "Some Creator";
  want.tempo = "Lento";
  EXPECT_EQ(header_of_page(lines, kStaffs, kWidth), want);
}

}  // namespace
}  // namespace kyv::pipeline::page_text
