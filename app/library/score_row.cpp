/*
 * Derives everything a row shows from the item and the progress, anew on each call, so nothing
 * here has to be kept in step. For scans, scanPending and readingOnDevice separate a reading in
 * progress from one on another device, and the subtitle and the trailing slot build on them. In
 * the strip, window picks the range of pages, and the cells and both ellipses follow from it.
 */
#include "library/score_row.hpp"

#include <algorithm>
#include <cmath>

#include "platform/unicode_text.hpp"
#include "recognition/collection_filing.hpp"

namespace chorvale::library {

using catalogue::RecognitionState;
using catalogue::ScoreKind;
using recognition::CollectionFiling;
using recognition::RecognitionProgress;
using N = ColorRole::Name;
using PageState = RecognitionProgress::PageState;

namespace {
constexpr int kWindow = 14;
}  // namespace

// A state other than done or reading leaves the cell clear, so only its outline shows.
ColorRole PageCell::fill() const {
  if (state == PageState::done) return {N::accent};
  if (state == PageState::reading) return {N::accentSoft};
  return {N::clear};
}

ColorRole PageCell::stroke() const {
  if (state == PageState::waiting) return {N::gray, 0.45};
  return {N::accent};
}

// The state is part of the identity, so a page that goes from "3-waiting" to "3-reading" counts as
// a different cell.
std::string PageCell::identity() const { return std::to_string(page) + "-" + std::string(pageStateName(state)); }

bool PageCell::sweeps(bool reduceMotion) const { return state == PageState::reading && !reduceMotion; }

std::optional<std::pair<int, int>> PageStrip::window() const {
  int n = progress.pageCount;
  if (n < 1) return std::nullopt;
  if (n <= kWindow) return std::pair{1, n};
  // Finishing holds the window at the end, and a page still at 0 counts as page 1.
  int current = progress.stage == RecognitionProgress::Stage::finishing ? n : std::max(progress.page, 1);
  // Keeps three earlier pages in view before the current one. With 30 pages, page 10 gives 7 to
  // 20.
  int start = current <= 4 ? 1 : current - 3;
  // Near the end the window stops moving so that it stays full: with 30 pages, page 28 would start
  // at 25 but is held at 17, giving 17 to 30. This line is reached only with more than 14 pages,
  // so the start never falls below 1.
  start = std::min(start, n - (kWindow - 1));
  return std::pair{start, start + kWindow - 1};
}

std::vector<PageCell> PageStrip::cells() const {
  std::vector<PageCell> out;
  if (auto w = window())
    for (int p = w->first; p <= w->second; ++p) out.push_back({progress.state(p), p});
  return out;
}

bool PageStrip::leadingEllipsis() const {
  auto w = window();
  return w && w->first > 1;
}

bool PageStrip::trailingEllipsis() const {
  auto w = window();
  return w && w->second < progress.pageCount;
}

int PageStrip::pagesRead() const {
  int n = progress.pageCount;
  switch (progress.stage) {
    case RecognitionProgress::Stage::reading:
      // The current page is still being read, so page 3 counts as 2 read. The inner max keeps the
      // upper bound from dropping below 0, which std::clamp does not allow.
      return std::clamp(progress.page - 1, 0, std::max(n, 0));
    case RecognitionProgress::Stage::finishing:
      return n;
    case RecognitionProgress::Stage::cloud:
      // In the cloud the count comes from the pages listed as read, not from the current page
      // number.
      return std::min(static_cast<int>(progress.read.size()), n);
    case RecognitionProgress::Stage::preparing:
    case RecognitionProgress::Stage::sending:
      break;
  }
  return 0;
}

std::string PageStrip::accessibilityLabel() const {
  return std::to_string(pagesRead()) + " of " + std::to_string(progress.pageCount) + " pages read";
}

bool ScoreRow::scanPending() const {
  return (item.kind == ScoreKind::pdf || item.kind == ScoreKind::image) &&
         item.recognition.state == RecognitionState::Case::pending;
}

// Applies only while this item's own recognition state is none; once it is pending, done or
// failed, the device name is no longer shown.
std::optional<std::string> ScoreRow::readingOnDevice() const {
  if ((item.kind == ScoreKind::pdf || item.kind == ScoreKind::image) &&
      item.recognition.state == RecognitionState::Case::none)
    return item.readingOn;
  return std::nullopt;
}

ColorRole ScoreRow::kindColor() const {
  if (item.kind == ScoreKind::pdf) return {N::orange};
  if (item.kind == ScoreKind::image) return {N::purple};
  return {N::accent};
}

std::string ScoreRow::subtitle() const {
  // A pending scan comes before everything else, and the fixed text stands in until there is
  // progress to caption.
  if (scanPending()) return progress ? progress->caption() : "Recognizing…";
  if (auto device = readingOnDevice()) return "Reading on " + *device + "…";
  if (item.kind != ScoreKind::collection)
    return platform::text::formatDate(item.addedAt, "en_US", platform::text::DateStyle::mediumStyle,
                                      platform::text::DateStyle::none);
  return numberCount == 1 ? "1 number" : std::to_string(numberCount) + " numbers";
}

ScoreRow::Thumbnail ScoreRow::thumbnail(bool previewLoads) const {
  // Tested first, so a collection shows its folder even if a preview is set.
  if (item.kind == ScoreKind::collection) return Thumbnail::folderTile;
  if (previewURL && previewLoads) return Thumbnail::preview;
  return Thumbnail::cover;
}

// A list that is absent is treated as an empty one, and a helper that returns no text adds no
// badge. The order is fixed: printed pages, failed pages, bar numbers.
std::vector<Badge> ScoreRow::resultBadges() const {
  std::vector<Badge> out;
  if (auto t = CollectionFiling::pagesLabel(item.printedPages.value_or(std::vector<std::int64_t>{})))
    out.push_back({"book.closed", *t, {N::inkMuted}, {N::line}});
  if (auto t = CollectionFiling::failedPagesText(item.failedPages.value_or(std::vector<std::int64_t>{})))
    out.push_back({"exclamationmark.circle", *t, {N::orange}, {N::orange, 0.14}});
  if (auto t = CollectionFiling::barsOffText(
          item.barNumberDisagreements.value_or(std::vector<recognition::BarNumberDisagreement>{})))
    out.push_back({"number.circle", *t, {N::sky}, {N::sky, 0.14}});
  return out;
}

ScoreRow::Trailing ScoreRow::trailing() const {
  switch (item.kind) {
    case ScoreKind::collection:
      return Trailing::chevron;
    case ScoreKind::musicxml:
      return item.isPlayable() ? Trailing::nothing : Trailing::badge;
    case ScoreKind::pdf:
    case ScoreKind::image:
      break;
  }
  switch (item.recognition.state) {
    case RecognitionState::Case::none:
      return readingOnDevice() ? Trailing::cloudSymbol : Trailing::badge;
    case RecognitionState::Case::pending:
      // With progress at hand the page strip is shown instead, as showsPageStrip tests the same
      // two things, so the slot stays empty.
      return progress ? Trailing::nothing : Trailing::activity;
    case RecognitionState::Case::done:
    case RecognitionState::Case::failed:
      break;
  }
  return Trailing::badge;
}

std::optional<Badge> ScoreRow::trailingBadge() const {
  if (trailing() != Trailing::badge) return std::nullopt;
  // Reached only for a piece that is not playable, because trailing gives a playable one nothing.
  if (item.kind == ScoreKind::musicxml) return Badge{"doc.zipper", "compressed", {N::inkMuted}, {N::line}};
  switch (item.recognition.state) {
    case RecognitionState::Case::done:
      return Badge{"checkmark", "recognized", {N::white}, {N::green}};
    case RecognitionState::Case::failed:
      return Badge{"exclamationmark.triangle.fill", "error", {N::white}, {N::red}};
    default:
      break;
  }
  // Only the state none gets this far: a pending scan never has a badge in the trailing slot.
  return Badge{std::nullopt, "not recognized", {N::inkMuted}, {N::line}};
}

// The same disagreements feed the "number.circle" badge of resultBadges, and a missing list counts
// as empty in both.
std::vector<BarNumbersOffMenuSection::Entry> BarNumbersOffMenuSection::entries() const {
  std::vector<Entry> out;
  for (auto& line : CollectionFiling::barsOffLines(
           item.barNumberDisagreements.value_or(std::vector<recognition::BarNumberDisagreement>{})))
    out.push_back({std::move(line), "number.circle", false});
  return out;
}

}  // namespace chorvale::library
