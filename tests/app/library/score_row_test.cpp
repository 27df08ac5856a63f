/*
 * Checks what the library list shows for a score, as plain values without a window or a store. The
 * tests build a ScoreItem with item() and, where a run matters, a RecognitionProgress with
 * reading(), wrap them in a ScoreRow or PageStrip and compare the answers. Most of them are tables
 * in which a row of input stands beside its expected output, with a trace to name the row that
 * fails. The later tests cover the menu entries for bar numbers that disagree and the style
 * classes that turn a colour role into CSS.
 */
#include <gtest/gtest.h>

#include "library/score_row.hpp"

namespace chorvale::library {
namespace {

using catalogue::RecognitionState;
using catalogue::ScoreItem;
using catalogue::ScoreKind;
using recognition::RecognitionProgress;
using N = ColorRole::Name;
using Stage = RecognitionProgress::Stage;

// Leaves every optional field unset, so a test adds just the one it is about.
ScoreItem item(std::string fileName, ScoreKind kind, RecognitionState state = {}) {
  ScoreItem i;
  i.id = platform::Uuid::random();
  i.title = "Ave";
  i.fileName = std::move(fileName);
  i.kind = kind;
  i.recognition = std::move(state);
  // Noon UTC keeps the date on January 5 after a change to local time, for zones from twelve hours
  // behind to just under twelve ahead, so the expected subtitle does not hang on the machine's
  // zone.
  i.addedAt = std::chrono::sys_days(std::chrono::year(2026) / 1 / 5) + std::chrono::hours(12);
  return i;
}

// Starts in the reading stage; tests for other stages overwrite it afterwards.
RecognitionProgress reading(int page, int count) {
  RecognitionProgress p;
  p.stage = Stage::reading;
  p.page = page;
  p.pageCount = count;
  return p;
}

// What a row shows, by kind and state.
TEST(ScoreRow, WhatARowShows) {
  using T = ScoreRow::Thumbnail;
  using Tr = ScoreRow::Trailing;
  struct Row {
    const char* name;
    ScoreRow row;
    // Whether the preview file could be loaded is told to the row by its caller. A preview path
    // alone is not enough: the failed case names a file that doesn't load and gets the cover.
    bool previewLoads;
    T thumbnail;
    bool veiled;
    std::string subtitle;
    Tr trailing;
    std::optional<std::string> trailingText;
    bool strip;
  };
  // These three pin down when readingOn counts. It shows on a PDF that is not pending here, is
  // ignored on a MusicXML score, and gives way to the piece's own pending state.
  auto onMac = item("Ave.pdf", ScoreKind::pdf);
  onMac.readingOn = "Mac";
  auto xmlOnMac = item("Ave.musicxml", ScoreKind::musicxml);
  xmlOnMac.readingOn = "Mac";
  auto pendingOnMac = item("Ave.pdf", ScoreKind::pdf, RecognitionState::pending());
  pendingOnMac.readingOn = "Mac";
  // A collection keeps its folder tile even when a preview loads, and its count is singular only
  // for 1. A pending piece is veiled; without progress it shows the activity mark, and with
  // progress the page strip takes over and the trailing place stays empty. For MusicXML, only the
  // .mxl name gets the "compressed" badge.
  std::vector<Row> rows = {
      {"collection of one",
       {item("Mass", ScoreKind::collection), "p.png", std::nullopt, 1},
       true,
       T::folderTile,
       false,
       "1 number",
       Tr::chevron,
       std::nullopt,
       false},
      {"collection of none",
       {item("Mass", ScoreKind::collection), std::nullopt, std::nullopt, 0},
       false,
       T::folderTile,
       false,
       "0 numbers",
       Tr::chevron,
       std::nullopt,
       false},
      {"playable",
       {item("Ave.musicxml", ScoreKind::musicxml), "p.png", std::nullopt, 0},
       true,
       T::preview,
       false,
       "Jan 5, 2026",
       Tr::nothing,
       std::nullopt,
       false},
      {"xml",
       {item("Ave.xml", ScoreKind::musicxml), "p.png", std::nullopt, 0},
       false,
       T::cover,
       false,
       "Jan 5, 2026",
       Tr::nothing,
       std::nullopt,
       false},
      {"compressed",
       {item("Ave.mxl", ScoreKind::musicxml), std::nullopt, std::nullopt, 0},
       false,
       T::cover,
       false,
       "Jan 5, 2026",
       Tr::badge,
       "compressed",
       false},
      {"not recognised",
       {item("Ave.pdf", ScoreKind::pdf), std::nullopt, std::nullopt, 0},
       false,
       T::cover,
       false,
       "Jan 5, 2026",
       Tr::badge,
       "not recognized",
       false},
      {"read on a Mac",
       {onMac, std::nullopt, std::nullopt, 0},
       false,
       T::cover,
       false,
       "Reading on Mac…",
       Tr::cloudSymbol,
       std::nullopt,
       false},
      {"readingOn on a score",
       {xmlOnMac, std::nullopt, std::nullopt, 0},
       false,
       T::cover,
       false,
       "Jan 5, 2026",
       Tr::nothing,
       std::nullopt,
       false},
      {"queued",
       {pendingOnMac, "p.png", std::nullopt, 0},
       true,
       T::preview,
       true,
       "Recognizing…",
       Tr::activity,
       std::nullopt,
       false},
      {"being read",
       {item("Ave.jpg", ScoreKind::image, RecognitionState::pending()), std::nullopt, reading(3, 12), 0},
       false,
       T::cover,
       true,
       "Reading page 3 of 12",
       Tr::nothing,
       std::nullopt,
       true},
      {"recognised",
       {item("Ave.pdf", ScoreKind::pdf, RecognitionState::done()), std::nullopt, std::nullopt, 0},
       false,
       T::cover,
       false,
       "Jan 5, 2026",
       Tr::badge,
       "recognized",
       false},
      {"failed",
       {item("Ave.pdf", ScoreKind::pdf, RecognitionState::failed("x")), "missing.png", std::nullopt, 0},
       false,
       T::cover,
       false,
       "Jan 5, 2026",
       Tr::badge,
       "error",
       false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.row.thumbnail(r.previewLoads), r.thumbnail);
    EXPECT_EQ(r.row.veiled(), r.veiled);
    EXPECT_EQ(r.row.subtitle(), r.subtitle);
    EXPECT_EQ(r.row.trailing(), r.trailing);
    auto badge = r.row.trailingBadge();
    // Compares just the badge's text; symbol and colours are checked below for the done and failed
    // badges.
    EXPECT_EQ(badge ? std::optional(badge->text) : std::nullopt, r.trailingText);
    EXPECT_EQ(r.row.showsPageStrip(), r.strip);
    // None of the items above carries printed, failed or disagreeing pages, so result badges must
    // not come from the recognition state.
    EXPECT_TRUE(r.row.resultBadges().empty());
  }
  ScoreRow done{item("Ave.pdf", ScoreKind::pdf, RecognitionState::done()), std::nullopt, std::nullopt, 0};
  EXPECT_EQ(*done.trailingBadge(), (Badge{"checkmark", "recognized", {N::white}, {N::green}}));
  ScoreRow failed{item("Ave.pdf", ScoreKind::pdf, RecognitionState::failed("x")), std::nullopt, std::nullopt, 0};
  EXPECT_EQ(*failed.trailingBadge(), (Badge{"exclamationmark.triangle.fill", "error", {N::white}, {N::red}}));
  // The colour follows the kind of score, not its state: this PDF is recognized and still orange.
  EXPECT_EQ(done.kindColor(), ColorRole{N::orange});
  EXPECT_EQ((ScoreRow{item("a.png", ScoreKind::image), {}, {}, 0}.kindColor()), ColorRole{N::purple});
  EXPECT_EQ((ScoreRow{item("Mass", ScoreKind::collection), {}, {}, 0}.kindColor()), ColorRole{N::accent});
}

// The order is fixed: printed pages, failed pages, then bar numbers. All three are set at once so
// that a swap would show.
TEST(ScoreRow, ResultBadgesInOrder) {
  auto piece = item("Ave.musicxml", ScoreKind::musicxml);
  piece.printedPages = std::vector<std::int64_t>{3, 4};
  piece.failedPages = std::vector<std::int64_t>{2};
  recognition::BarNumberDisagreement d;
  d.page = 1;
  d.spans = {{5, 7, 6}};
  piece.barNumberDisagreements = std::vector<recognition::BarNumberDisagreement>{d};
  ScoreRow row{piece, std::nullopt, std::nullopt, 0};
  auto badges = row.resultBadges();
  ASSERT_EQ(badges.size(), 3u);
  EXPECT_EQ(badges[0].symbol, "book.closed");
  EXPECT_EQ(badges[0].foreground, ColorRole{N::inkMuted});
  EXPECT_EQ(badges[1].symbol, "exclamationmark.circle");
  EXPECT_EQ(badges[1].background, (ColorRole{N::orange, 0.14}));
  EXPECT_EQ(badges[2].symbol, "number.circle");
  EXPECT_EQ(badges[2].background, (ColorRole{N::sky, 0.14}));
  // An empty list has to count like an unset one, or the row would carry a badge about no pages.
  piece.printedPages = std::vector<std::int64_t>{};
  piece.failedPages.reset();
  piece.barNumberDisagreements.reset();
  EXPECT_TRUE((ScoreRow{piece, std::nullopt, std::nullopt, 0}.resultBadges().empty()));
}

TEST(PageStrip, Windows) {
  struct Row {
    int pages, page;
    Stage stage;
    // First and last page shown, both counted from 1 and inclusive; none when there are no pages.
    std::optional<std::pair<int, int>> window;
    bool before, after;
  };
  // The window holds at most 14 pages and starts three before the current one, shifted to stay
  // within the score. Page 5 of 40 gives 2 to 15 and page 20 gives 17 to 30, while page 39 would
  // start at 36 and is pulled back to 27 to 40. Finishing shows the end whatever the page says. An
  // ellipsis stands on each side where pages are left out.
  for (const auto& r : std::vector<Row>{
           {0, 1, Stage::reading, std::nullopt, false, false},
           {14, 1, Stage::reading, std::pair{1, 14}, false, false},
           {15, 1, Stage::reading, std::pair{1, 14}, false, true},
           {40, 4, Stage::reading, std::pair{1, 14}, false, true},
           {40, 5, Stage::reading, std::pair{2, 15}, true, true},
           {40, 20, Stage::reading, std::pair{17, 30}, true, true},
           {40, 39, Stage::reading, std::pair{27, 40}, true, false},
           {40, 1, Stage::finishing, std::pair{27, 40}, true, false},
           {40, 0, Stage::preparing, std::pair{1, 14}, false, true},
       }) {
    SCOPED_TRACE(std::to_string(r.pages) + " pages at " + std::to_string(r.page));
    auto p = reading(r.page, r.pages);
    p.stage = r.stage;
    PageStrip strip{p};
    EXPECT_EQ(strip.window(), r.window);
    EXPECT_EQ(strip.leadingEllipsis(), r.before);
    EXPECT_EQ(strip.trailingEllipsis(), r.after);
    // Both ends count, so 17 to 30 makes 30 - 17 + 1 = 14 cells.
    EXPECT_EQ(strip.cells().size(), r.window ? static_cast<std::size_t>(r.window->second - r.window->first + 1) : 0u);
  }
  PageStrip strip{reading(3, 5)};
  auto cells = strip.cells();
  // Cells are indexed from 0 and pages from 1. The identity joins page and state, so it changes
  // when the page's state does. At page 3 of 5, pages 1 and 2 are done and 4 and 5 wait.
  EXPECT_EQ(cells[0].identity(), "1-done");
  EXPECT_EQ(cells[2].identity(), "3-reading");
  EXPECT_EQ(cells[4].identity(), "5-waiting");
  EXPECT_EQ(cells[0].fill(), ColorRole{N::accent});
  EXPECT_EQ(cells[2].fill(), ColorRole{N::accentSoft});
  EXPECT_EQ(cells[4].fill(), ColorRole{N::clear});
  EXPECT_EQ(cells[4].stroke(), (ColorRole{N::gray, 0.45}));
  // Only the page being read sweeps, and passing true turns even that off.
  EXPECT_TRUE(cells[2].sweeps(false));
  EXPECT_FALSE(cells[2].sweeps(true));
  EXPECT_FALSE(cells[0].sweeps(false));
}

TEST(PageStrip, PagesReadByStage) {
  struct Row {
    Stage stage;
    int page;
    std::set<int> read;
    int pagesRead;
  };
  // While reading, the pages before the current one count as read, so page 6 gives 5. The cloud
  // reports pages in any order, so there the size of the read set counts. Both are held to the
  // page count: page 30 and a set of 14 each give 12. Preparing and sending count none, finishing
  // counts all.
  for (const auto& r : std::vector<Row>{{Stage::preparing, 5, {}, 0},
                                        {Stage::reading, 1, {}, 0},
                                        {Stage::reading, 6, {}, 5},
                                        {Stage::reading, 30, {}, 12},
                                        {Stage::finishing, 3, {}, 12},
                                        {Stage::sending, 3, {}, 0},
                                        {Stage::cloud, 1, {1, 2, 3}, 3},
                                        {Stage::cloud, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 12}}) {
    auto p = reading(r.page, 12);
    p.stage = r.stage;
    p.read = r.read;
    PageStrip strip{p};
    EXPECT_EQ(strip.pagesRead(), r.pagesRead);
    EXPECT_EQ(strip.accessibilityLabel(), std::to_string(r.pagesRead) + " of 12 pages read");
  }
}

TEST(BarNumbersOff, MenuSection) {
  auto piece = item("Ave.musicxml", ScoreKind::musicxml);
  EXPECT_FALSE(BarNumbersOffMenuSection{piece}.present());
  // A list that is there but empty must hide the section just as an unset one does.
  piece.barNumberDisagreements = std::vector<recognition::BarNumberDisagreement>{};
  EXPECT_FALSE(BarNumbersOffMenuSection{piece}.present());
  EXPECT_TRUE(BarNumbersOffMenuSection{piece}.entries().empty());
  // Pages out of order, a page's spans out of order, and a span that agrees.
  recognition::BarNumberDisagreement third, second;
  third.page = 3;
  // A span is the first system, the last system and the difference in bars. Systems count from 0
  // here and from 1 in the text; a positive difference means missing bars, a negative one extra
  // bars.
  third.spans = {{1, 1, 2}};
  second.page = 2;
  second.spans = {{5, 7, 6}, {3, 3, 0}, {0, 0, -1}};
  piece.barNumberDisagreements = std::vector<recognition::BarNumberDisagreement>{third, second};
  BarNumbersOffMenuSection section{piece};
  EXPECT_TRUE(section.present());
  EXPECT_EQ(section.header(), "Bar numbers");
  using Entry = BarNumbersOffMenuSection::Entry;
  // Sorted by page and then by system, whatever the input order. {5, 7, 6} becomes systems 6 to 8
  // with 6 bars missing, {0, 0, -1} becomes system 1 with 1 bar extra, and {3, 3, 0} drops out
  // because nothing differs.
  EXPECT_EQ(section.entries(), (std::vector<Entry>{{"p. 2, system 1: 1 bar extra", "number.circle", false},
                                                   {"p. 2, systems 6\u20138: 6 bars missing", "number.circle", false},
                                                   {"p. 3, system 2: 2 bars missing", "number.circle", false}}));
}

TEST(Palette, ClassesCarryTheSkinsColours) {
  settings::SkinColors colors;
  // A half is chosen to show the rounding: 0.5 * 255 = 127.5 is written as 128.
  colors.orange = {1, 0.5, 0, 1};
  auto css = paletteCss(colors);
  // The class name ends in the opacity as a percentage, so 0.14 gives 14, while the rule itself
  // writes it with three decimals.
  EXPECT_NE(css.find(".cv-bg-orange-14 { background-color: rgba(255,128,0,0.140); }"), std::string::npos);
  EXPECT_NE(css.find(".cv-fg-white-100 { color: rgba(255,255,255,1.000); }"), std::string::npos);
  // The name built for a widget must match a rule in the stylesheet, or the colour is silently not
  // applied. False asks for the text colour class, with fg in its name.
  EXPECT_EQ(cssClass({N::gray, 0.45}, false), "cv-fg-gray-45");
}

}  // namespace
}  // namespace chorvale::library
