#pragma once
// The underlay writer: the lyric crops filed under the staves become verse
// rows of syllables, the rows are handed to the parts that sing them, bound
// to their notes and written as <lyric> elements into the page's MusicXML.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "core/array.hpp"
#include "pipeline/page_text/lyrics/binding.hpp"
#include "pipeline/page_text/words/lexicon.hpp"
#include "pipeline/page_text/roles/part_map.hpp"
#include "pipeline/page_text/base/records.hpp"
#include "pipeline/page_text/base/shape.hpp"

namespace kyv::pipeline::page_text {

// A note head read as a letter: one "0", "O" or "o" (Latin or Cyrillic)
// standing at the staff, within two units of its band.
bool is_head_letter(std::string_view text, const StaffGeom& staff, double x, double y, double h);

// A chord name ("Am7", "F#"), a German note name ("gis", "es"), a figure
// ("6", "4 3", "#6") or a single letter ("M"): a mark, not a syllable, when
// it stands over a staff.
bool reads_as_mark(std::string_view text);
// A crop over its staff that reads as a mark; below it, nearer the staff
// below (`next_top`, when there is one) than its own staff's bottom, only a
// chord name or a figure.
bool is_mark_crop(std::string_view text, double y, const StaffGeom& staff, std::optional<double> next_top);

// A reading that is noise: another script, or too unsure and too thin.
bool is_junk_crop(std::string_view text, bool cyrillic, double conf, double crop_top, double staff_top,
                  double staff_bottom);

struct UnderlayRows {
  std::uint64_t staffs_per_system = 1;
  std::uint64_t systems = 1;
  bool fused = false;  // one part of two-staff systems
  std::vector<std::vector<NoteColumn>> columns;
  std::vector<std::vector<double>> column_xs;
  StaffVerses rows;                     // per page staff, its kept rows from the top
  std::vector<std::vector<bool>> over;  // per page staff, per kept row: printed over the staff
  bool any_syllable = false;
};

// `parts` and `first_part_staves` are the document's part count and the
// `<staves>` count of its first part.
UnderlayRows build_underlay_rows(const config::PageTextOptions& options, const config::PageTextDiagnostics& diagnostics,
                                 const PageTextResult& result, const Array2<std::uint8_t>& notehead_mask,
                                 const PageShape& shape, const Lexicon* lexicon, std::size_t parts,
                                 std::int64_t first_part_staves);

// The MusicXML with the page's syllables written under their notes; the
// text as given, byte for byte, when nothing binds. Appends one trace bar
// per bound bar row to `trace`. With the page run's voice map on the shape
// and its part origins (one per part), each part reads the staves of the
// voice slot it was filed from; otherwise the k-th part reads the k-th
// staff of every system.
std::string write_underlay(const config::PageTextOptions& options, const config::PageTextDiagnostics& diagnostics,
                           const std::string& musicxml, const PageTextResult& result,
                           const Array2<std::uint8_t>& notehead_mask, const PageShape& shape, const Lexicon* lexicon,
                           std::vector<BindTraceBar>& trace,
                           const std::optional<std::vector<PartOrigin>>& origins = std::nullopt);

}  // namespace kyv::pipeline::page_text
