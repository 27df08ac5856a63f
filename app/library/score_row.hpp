#pragma once
// The row that lists a piece, and the page strip of a recognition that runs,
// as plain models: every text, colour role, symbol and visibility the row
// shows. The widgets only draw them.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/score_item.hpp"
#include "library/design/color_role.hpp"
#include "recognition/recognition_run.hpp"
#include "settings/skin.hpp"

namespace chorvale::library {

struct PageCell {
  recognition::RecognitionProgress::PageState state = recognition::RecognitionProgress::PageState::waiting;
  int page = 0;
  ColorRole fill() const;
  ColorRole stroke() const;
  // The cell's identity: "3-reading".
  std::string identity() const;
  // Whether the scan bar sweeps: a reading cell without reduced motion.
  bool sweeps(bool reduceMotion) const;
  bool operator==(const PageCell&) const = default;
};

inline constexpr double kSweepSeconds = 0.9;  // each way
inline constexpr double kSweepDistance = 10;  // points

struct PageStrip {
  recognition::RecognitionProgress progress;

  // The first and last page shown; nothing when the strip draws nothing.
  std::optional<std::pair<int, int>> window() const;
  std::vector<PageCell> cells() const;
  bool leadingEllipsis() const;
  bool trailingEllipsis() const;
  int pagesRead() const;
  std::string accessibilityLabel() const;  // "3 of 12 pages read"
};

struct Badge {
  std::optional<std::string> symbol;
  std::string text;
  ColorRole foreground, background;
  bool operator==(const Badge&) const = default;
};

struct ScoreRow {
  catalogue::ScoreItem item;
  std::optional<std::filesystem::path> previewURL;
  std::optional<recognition::RecognitionProgress> progress;
  int numberCount = 0;

  enum class Thumbnail { folderTile, preview, cover };
  enum class Trailing { nothing, chevron, cloudSymbol, badge, activity };

  bool scanPending() const;
  std::optional<std::string> readingOnDevice() const;
  ColorRole kindColor() const;
  std::string subtitle() const;

  // The thumbnail; a preview only when its file loads as a picture, which
  // the caller answers.
  Thumbnail thumbnail(bool previewLoads) const;
  bool veiled() const { return scanPending(); }  // the preview veiled, the cover at half opacity
  bool showsPageStrip() const { return scanPending() && progress.has_value(); }
  std::vector<Badge> resultBadges() const;
  Trailing trailing() const;
  std::optional<Badge> trailingBadge() const;
};

// The "Bar numbers" section of a piece's context menu: one entry per span
// where the printed bar numbers disagree with the bars read. The entries
// only inform: each is disabled and choosing it does nothing.
struct BarNumbersOffMenuSection {
  struct Entry {
    std::string text;  // also the entry's identity
    std::string symbol;
    bool enabled = false;
    bool operator==(const Entry&) const = default;
  };

  catalogue::ScoreItem item;

  // No lines: the section is absent, header and all.
  bool present() const { return !entries().empty(); }
  std::string header() const { return "Bar numbers"; }
  std::vector<Entry> entries() const;
};

}  // namespace chorvale::library
