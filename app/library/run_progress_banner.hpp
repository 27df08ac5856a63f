#pragma once
// The small capsule over the player while a piece is still being read: the
// page the engine reads, or the error once the run has failed.

#include <string>

#include "recognition/recognition_run.hpp"

namespace chorvale::recognition {

struct RunProgressBanner {
  enum class Content { nothing, progress, error };
  Content content = Content::nothing;
  std::string text;  // shown, and read out by accessibility

  static constexpr const char* kErrorSymbol = "exclamationmark.triangle.fill";
  static constexpr double kMaxWidth = 420;

  // "page 3 of 12 · staff 2 of 9", "preparing page 1 of 12", "recognizing…".
  static std::string bannerText(const RecognitionRun& run);
  static RunProgressBanner of(const RecognitionRun& run);
  bool operator==(const RunProgressBanner&) const = default;
};

}  // namespace chorvale::recognition
