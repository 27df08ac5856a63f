#pragma once
// The page text of a page (Substep 11.2) is not built yet: a Processor holds
// no page-text engine, so a run has no active page text. The records of a
// page's reading are here already, for the page-text dump that stores them.
#include <cstdint>
#include <string>
#include <vector>

namespace kyv::pipeline::page_text {

// Whether this build has a page-text engine to load.
bool engine_built();

enum class TextRole : std::uint8_t {
  lyric = 0,
  dynamic = 1,
  tempo = 2,
  part_label = 3,
  title = 4,
  creator = 5,
  unknown = 6,
  chord = 7,
  speaker_label = 8,
};
inline constexpr std::uint32_t kLargestTextRole = 8;

// One word read under a staff; positions in page pixels.
struct StaffToken {
  std::uint64_t staff = 0;  // index in the page's staff list
  double x = 0.0;           // centre
  std::string text;
  double conf = 0.0;  // 0 to 1
  double w = 0.0;
  TextRole role = TextRole::lyric;
  double y = 0.0;  // centre of the word's box
  double h = 0.0;
  bool operator==(const StaffToken&) const = default;
};

// A text line not filed under a staff.
struct OtherLine {
  double x = 0.0;  // centre
  double y = 0.0;
  std::string text;
  double conf = 0.0;
  double x0 = 0.0, x1 = 0.0;  // the line's box
  double y0 = 0.0, y1 = 0.0;
  TextRole role = TextRole::unknown;
  bool operator==(const OtherLine&) const = default;
};

struct PageTextResult {
  std::vector<StaffToken> staffs;
  std::vector<OtherLine> other;
  bool operator==(const PageTextResult&) const = default;
};

}  // namespace kyv::pipeline::page_text
