#pragma once
// A page's ink map: its notes tied to their places on the page picture, and
// six layers of boxes of the printed structure (staves, bar lines, clefs and
// keys, text, bars and systems). The map is written beside the MusicXML as
// JSON; notes are linked to the MusicXML text by note ordinal, the position
// of a note's start tag among all note start tags of the text.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geometry/rotated_box.hpp"
#include "music/voice_assembly.hpp"
#include "pipeline/page_layout.hpp"
#include "staff/base/records.hpp"

namespace kyv::musicxml {
struct Score;
}
namespace kyv::pipeline::page_text {
struct PageTextResult;
}

namespace kyv::pipeline {

struct InkPage {
  std::uint32_t page = 1;
  std::string image;  // file name of the page picture, no directory
  PageFrame frame;
  bool operator==(const InkPage&) const = default;
};

struct InkNote {
  std::string id;  // page, anchor staff and anchor index joined by ":"
  std::uint32_t page = 1;
  std::string part;
  std::string measure;
  std::uint64_t note = 0;  // among the notes of its measure
  std::uint64_t seq = 0;   // the note ordinal in the MusicXML text
  double work_x = 0, work_y = 0;
  double page_x = 0, page_y = 0;
  std::optional<double> pdf_x, pdf_y;
  bool operator==(const InkNote&) const = default;
};

struct InkLayerEntry {
  std::string id;  // page, layer name and position in the layer joined by ":"
  std::string kind;
  std::uint32_t page = 1;
  double work_x0 = 0, work_y0 = 0, work_x1 = 0, work_y1 = 0;
  double page_x0 = 0, page_y0 = 0, page_x1 = 0, page_y1 = 0;
  std::optional<double> pdf_x0, pdf_y0, pdf_x1, pdf_y1;
  std::optional<std::uint32_t> staff;  // from 1
  std::optional<double> unit;
  std::optional<double> angle;
  std::vector<std::string> parts;  // empty counts as absent
  std::optional<std::string> text;
  std::optional<double> conf;
  std::optional<std::string> role;
  std::optional<std::string> measure;
  std::optional<std::uint64_t> seq;
  std::optional<std::uint32_t> system;  // from 1
  std::vector<std::uint32_t> staves;    // empty counts as absent
  std::optional<std::string> left, right;
  std::optional<std::uint32_t> bars;
  std::optional<std::uint32_t> printed_barlines;
  std::optional<bool> agrees;
  bool operator==(const InkLayerEntry&) const = default;
};

inline constexpr const char* kInkMapSchema = "ink-map/3";
inline constexpr const char* kInkMapSchemaWithSystems = "ink-map/4";

struct InkMap {
  std::vector<InkPage> pages;
  std::vector<InkNote> notes;
  std::string schema = kInkMapSchema;
  std::vector<InkLayerEntry> staves, barlines, clefs_keys, text, bars, systems;
  bool operator==(const InkMap&) const = default;
};

// The unpitched part a one-line staff was read into, when it was.
struct UnpitchedRecord {
  bool placed = false;
  std::optional<std::size_t> part;
  bool operator==(const UnpitchedRecord&) const = default;
};

// --- The file ---

// The shortest decimal text that reads back as the same double: fixed form
// for exponents -5 to 15, else d.ddde-7 (no plus sign, no leading zeros);
// "null" for a value that is not finite.
std::string ink_number_text(double value);

// Keys in byte order, two blanks of indentation, a final line break. A turned
// page's "transform" also holds "turn": its "slope" and centre "x", "y" in
// pixels of the crop (PageFrame); a level page writes none. A text
// that is not valid UTF-8 has its bad bytes replaced, so a strange reading
// never costs a page its map.
std::string write_ink_map_json(const InkMap& map);

// None when the file cannot be opened, is not JSON, or has no known
// "ink-map/N" schema. A member of the wrong shape raises the JSON library's
// error; a count or a size outside its type (a negative page, a width past
// 32 bits) or a number that is not finite raises std::runtime_error naming
// the member. What is no regular file, or is larger than
// core::kMaxInkMapBytes, is refused with std::runtime_error unread.
std::optional<InkMap> read_ink_map_json(const std::string& path);
// The same for a text already read.
std::optional<InkMap> parse_ink_map_json(const std::string& text);

// The path without its extension, then ".ink.json".
std::string ink_map_path(std::string_view path);

// --- The page's map ---

struct CropBox {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};
struct TrimMargins {
  std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
};

PageFrame ink_page_frame(std::uint32_t picture_width, std::uint32_t picture_height, const CropBox& crop,
                         std::pair<double, double> scale, std::uint32_t work_width, std::uint32_t work_height,
                         const TrimMargins& trim, std::optional<double> dpi);

// "page:a:b".
std::string note_ink_id(std::uint32_t page, std::uint32_t a, std::uint32_t b);

// One page and the anchored notes of the score, schema "ink-map/3".
InkMap base_ink_map(const musicxml::Score& score, const PageFrame& frame, std::uint32_t page,
                    const std::string& image_name);

// What the layers are drawn from. It refers to data it does not own.
struct InkLayerInput {
  const std::vector<staff::Staff>* flat_staves = nullptr;  // Step 7's list
  const std::vector<geometry::RotatedBoundingBox>* line_boxes = nullptr;
  const std::vector<geometry::RotatedBoundingBox>* barline_boxes = nullptr;
  const std::vector<geometry::RotatedBoundingBox>* clef_boxes = nullptr;
  std::vector<const staff::Staff*> staves_by_system;
  std::vector<std::optional<std::uint64_t>> percussion_parts;  // one per entry of staves_by_system
  const page_text::PageTextResult* page_text = nullptr;
  const musicxml::Score* score = nullptr;
  const std::vector<music::VoiceSlot>* tracks = nullptr;
  std::vector<std::uint64_t> system_of_staff;  // one per entry of staves_by_system
};

// Score and tracks stay unset. The three box lists are the page's Step 7
// fragments (its staff lines), clefs and bar lines.
InkLayerInput ink_layers_of_page(const std::vector<geometry::RotatedBoundingBox>& line_boxes,
                                 const std::vector<geometry::RotatedBoundingBox>& barline_boxes,
                                 const std::vector<geometry::RotatedBoundingBox>& clef_boxes,
                                 const std::vector<staff::Staff>& flat_staves,
                                 const std::vector<staff::MultiStaff>& systems,
                                 const page_text::PageTextResult* page_text);

// The i-th one-line staff of the input takes the i-th record's part; one past
// the records takes none.
void place_unpitched(InkLayerInput& input, const std::vector<UnpitchedRecord>& records);

// Work box rounded to 3 decimals, with its page box and (with a dpi above 0)
// its pdf box; the corners keep their order.
InkLayerEntry make_ink_entry(const PageFrame& frame, std::uint32_t page, std::string_view layer, std::size_t index,
                             std::string_view kind, double x0, double y0, double x1, double y1);

// A staff's unit, or 1 when the unit is below 1.
double staff_tolerance(const staff::Staff& s);
// Whether one of the staff's editorial brackets lies within its tolerance of x.
bool beside_editorial_bracket(const staff::Staff& s, double x);
// A bar-line box whose centre stands beside an editorial bracket of a staff
// it overlaps vertically is the bracket, not a bar line.
bool bracket_box(const InkLayerInput& input, const geometry::RotatedBoundingBox& box);

// The staff of staves_by_system that a flat staff matches: of the same line
// count, overlapping it horizontally, with the largest vertical overlap above
// 0 (the first of equals); none when no staff overlaps.
std::optional<std::size_t> match_staff(const InkLayerInput& input, const staff::Staff& flat_staff);

// Appends staves, bar lines, clefs and keys, systems and bars, and text;
// the schema becomes "ink-map/4" when a system entry was written.
void build_ink_map(InkMap& map, const InkLayerInput& input, const PageFrame& frame, std::uint32_t page);

// The y band of systems first..last: from halfway between system first - 1
// and system first (minus infinity for system 0) to halfway between system
// last and system last + 1 (plus infinity for the last system); (0, 0) when
// last < first or last is past the end.
std::pair<double, double> band_between_staffs(const std::vector<staff::MultiStaff>& systems, std::size_t first,
                                              std::size_t last);

// Keeps in each layer only the entries whose vertical centre lies in
// [top, bottom): the fragment's own band. This reads the band the other way
// round from removing the entries inside it, which would leave a fragment
// with the other fragments' staves and empty the map of a page's only system.
// Identifiers keep their gaps; notes and pages are not touched.
void keep_ink_in_band(InkMap& map, double top, double bottom);

// The tracks with the staves of the first n systems (at most all) added to
// every staff number present.
std::vector<music::VoiceSlot> shift_by_system_heights(std::vector<music::VoiceSlot> tracks,
                                                      const std::vector<staff::MultiStaff>& systems, std::size_t n);

// Every page, entry and note moved to page p, entry ids dense again.
void renumber_ink_map_page(InkMap& map, std::uint32_t page);

// --- Systems and bars ---

// The systems and bars layers of build_ink_map, with the schema change.
void build_systems_and_bars(InkMap& map, const InkLayerInput& input, const PageFrame& frame, std::uint32_t page);

struct BarBoundary {
  double x = 0;
  std::string source;  // "system", "printed", "detected", "notes" or "even"
  bool operator==(const BarBoundary&) const = default;
};

std::vector<std::size_t> decide_measure_systems(const std::vector<std::vector<std::uint64_t>>& votes,
                                                const std::vector<std::uint64_t>& new_system_counts, std::size_t S);

std::vector<double> filter_bar_xs(std::vector<double> xs, const std::vector<double>& excluded, double left,
                                  double right, double tolerance);

void fill_bar_gap(std::vector<BarBoundary>& out, std::size_t count, const std::vector<BarBoundary>& candidates,
                  bool between_notes, double lo, double hi);

struct BarBoundaries {
  std::vector<BarBoundary> boundaries;
  std::size_t printed = 0;  // printed xs kept
};
BarBoundaries bar_boundaries(const std::vector<double>& printed, const std::vector<double>& detected,
                             const std::vector<std::optional<std::pair<double, double>>>& note_ranges, double left,
                             double right, double tolerance);

// --- Linking to the MusicXML text ---

struct NotePlace {
  std::string part;
  std::string measure;
  std::uint64_t note = 0;
  bool operator==(const NotePlace&) const = default;
};

// One place per note start tag, in document order.
std::vector<NotePlace> note_places(std::string_view text);

// The value of the first `name="` anywhere in the tag, searched as plain
// text (so "id" also matches the end of "xml:id"); empty when absent. Unlike
// the MusicXML document's attribute reader, which matches whole names.
std::string tag_text_attribute(std::string_view tag, std::string_view name);

// False, the map unchanged, when a note or bar names an ordinal past the
// text's notes; else part, measure and note index taken from the text.
bool relink_ink_map(InkMap& map, std::string_view text);

// Every note start tag of fragment i gets kyv-ink-seq="i.k" first in the tag.
std::vector<std::string> tag_note_ink_seq(const std::vector<std::string>& texts);

struct NoteInkPlacement {
  std::map<std::pair<std::uint64_t, std::uint64_t>, NotePlace> notes;  // (fragment, ordinal) to place
  std::map<std::string, std::uint64_t> part_order;
};
NoteInkPlacement read_note_ink_seq(std::string_view text);

}  // namespace kyv::pipeline
