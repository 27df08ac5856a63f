#pragma once
// The records that carry a page's text from its reading to its MusicXML:
// words filed under staves, the other lines of the page, and the per-page
// record the page pipeline keeps until the page is written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pipeline/page_text/base/numbering.hpp"
#include "pipeline/page_text/base/staff_geom.hpp"

namespace kyv::pipeline::page_text {

// Roles as the role ladder numbers them; the pass stores lyric for staff
// words and unknown for other lines.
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
using Role = TextRole;
inline constexpr std::uint32_t kLargestTextRole = 8;

// "lyric" ... "speaker-label"; "unknown" for any value past the table.
std::string_view role_name(std::uint8_t role);
inline std::string_view role_name(TextRole role) { return role_name(static_cast<std::uint8_t>(role)); }

// One word read under a staff; positions in page pixels.
struct StaffToken {
  std::uint64_t staff = 0;  // index in the page's StaffGeom list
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

// A crop as a page line of that role: its box from its centre, width and height.
OtherLine line_of_crop(const StaffToken& crop, TextRole role);

// One sung syllable of an underlay row.
struct UnderlaySyllable {
  std::int32_t staff = -1;  // page staff, copied from the crop; negative: none
  double x = 0.0;
  std::string text;  // one syllable or word, a trailing "-" kept
  double conf = 0.0;
  std::string syllabic;  // empty until the underlay writer gives the value
  bool operator==(const UnderlaySyllable&) const = default;
};

struct PageTextResult {
  std::vector<StaffToken> staffs;
  std::vector<OtherLine> other;
  // Labels read from the ink of the margin before a staff where the detector
  // found none: they name the parts written, never the staves that the
  // grouping of the page's music sees.
  std::vector<OtherLine> margin_labels;
  bool operator==(const PageTextResult&) const = default;
};

// One recogniser reading; an empty crop reads as the empty text with conf 0.
struct RecReading {
  std::string text;  // UTF-8
  double conf = 0.0;
  // Where the recogniser read each code point of the text: its time step's
  // centre as a share of the padded input's width. Empty when not known.
  std::vector<float> places;
  bool operator==(const RecReading&) const = default;
};

// A page's text from its entry to the writing of the page. It holds the
// page's whole reading and MusicXML, so it is moved, never copied.
struct PageTextPage {
  PageTextResult result;                  // roles assigned
  std::vector<StaffGeom> staff_geoms;     // the page shape's staves
  std::vector<std::uint8_t> staff_kinds;  // 1 for a one-line staff
  std::string musicxml;                   // after page text was written into it
  std::optional<std::uint64_t> printed_page;
  bar_number::Numbering numbering;
  bool caption_capitals = true;
  std::vector<std::pair<std::string, std::string>> dump_files;  // (file name, text)

  PageTextPage() = default;
  PageTextPage(const PageTextPage&) = delete;
  PageTextPage& operator=(const PageTextPage&) = delete;
  PageTextPage(PageTextPage&&) noexcept = default;
  PageTextPage& operator=(PageTextPage&&) noexcept = default;
};

}  // namespace kyv::pipeline::page_text
