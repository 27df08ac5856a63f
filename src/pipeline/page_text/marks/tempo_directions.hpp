#pragma once
// Tempo marks written as MusicXML directions: the beat unit of a metronome
// mark, the words a mark is written with, and which metronome mark joins
// which tempo word.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/array.hpp"
#include "pipeline/page_text/marks/placement.hpp"
#include "pipeline/page_text/base/staff_geom.hpp"
#include "pipeline/page_text/marks/tempo_marks.hpp"

namespace kyv::score::musicxml_model {
struct Document;
struct PartView;
}  // namespace kyv::score::musicxml_model

namespace kyv::pipeline::page_text {

struct TimeSignature {
  std::int32_t beats = 4;
  std::int32_t beat_type = 4;
  bool operator==(const TimeSignature&) const = default;
};

// The time signature in force in the measure numbered `measure` of the part.
std::optional<TimeSignature> time_signature_at(const score::musicxml_model::Document& document,
                                               const score::musicxml_model::PartView& part,
                                               const std::optional<std::string>& measure);
// The beat unit text and whether it is dotted.
std::pair<std::string, bool> beat_unit_of_time_signature(std::int32_t beats, std::int32_t beat_type);
std::optional<std::string> first_measure_number(const score::musicxml_model::Document& document,
                                                std::string_view part_id);
// The last id the excluded list does not hold.
std::optional<std::string> last_id_not_in(const std::vector<std::string>& ids,
                                          const std::vector<std::string>& excluded);
// Per mark, the metronome mark of the same part, measure and placement that joins it.
std::vector<std::optional<std::size_t>> metronome_partners(const std::vector<TempoMark>& marks);
// The words without a trailing "= NN" and the misread glyph before it.
std::string tempo_words_text(std::string_view text);
// s + 1 when y stands between staves s and s + 1 and they lie in different systems.
std::optional<std::size_t> next_system_staff(std::size_t staff, const std::vector<StaffGeom>& staffs,
                                             const std::function<std::optional<std::size_t>(std::size_t)>& system_of,
                                             double y);

struct TempoPassOptions {
  bool words_only = false;  // no metronome directions and no sound
  bool word_bracket_peel = true;
  bool tempo_next_system = true;
  bool tempo_words_side = true;
};

// The page's tempo marks as directions in the part and measure they bind to.
// `page_counts` are the per-system page-staff counts, when known.
void write_tempo_directions(score::musicxml_model::Document& document, const PageTextResult& result,
                            const Array2<std::uint8_t>& notehead_mask, const PageShape& shape,
                            const Array3<std::uint8_t>* image, const Array2<std::uint8_t>* stem_mask,
                            const PageBars* bars, const std::optional<std::vector<std::uint64_t>>& page_counts,
                            const TempoPassOptions& options);
void write_tempo_marks(score::musicxml_model::Document& document, std::vector<TempoMark> marks,
                       const std::vector<std::vector<double>>& columns, const PageShape& shape, const PagePartIds& ids,
                       const Array3<std::uint8_t>* image, const Array2<std::uint8_t>* notehead_mask,
                       const Array2<std::uint8_t>* stem_mask, const PageBars* bars, const TempoPassOptions& options);

}  // namespace kyv::pipeline::page_text
