/*
 * Reduces a recognition run to the capsule's kind and text: a failure wins over live progress, and
 * a run with neither gives the empty banner.
 */
#include "library/run_progress_banner.hpp"

namespace chorvale::recognition {

std::string RunProgressBanner::bannerText(const RecognitionRun& run) {
  if (run.pageCount() < 1 || run.page() < 1) return "recognizing\u2026";
  auto pages = std::to_string(run.page()) + " of " + std::to_string(run.pageCount());
  if (run.isPreparing()) return "preparing page " + pages;
  // Without a staff count only the page is named, never "staff 0 of 0".
  if (run.staffCount() < 1) return "page " + pages;
  return "page " + pages + " \u00b7 staff " + std::to_string(run.staff()) + " of " + std::to_string(run.staffCount());
}

RunProgressBanner RunProgressBanner::of(const RecognitionRun& run) {
  if (run.errorMessage()) return {Content::error, *run.errorMessage()};
  if (run.isLive()) return {Content::progress, bannerText(run)};
  return {};
}

}  // namespace chorvale::recognition
