#pragma once
// Printed part labels bound to the parts of the page's part list: by the
// staff's place in its system (singer labels handed out one per singer part
// of the choir's bracket group), by the page's voice map, and for the
// one-line (percussion) staves by the labels beside or over their line.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/page_text/roles/part_list.hpp"
#include "pipeline/page_text/roles/part_map.hpp"
#include "pipeline/page_text/base/records.hpp"

namespace kyv::pipeline::page_text {

// A printed label and the staff whose name it gives.
struct LabelCandidate {
  std::size_t staff = 0;
  std::string text;  // trimmed of bytes up to 0x20
  double conf = 0.0;
  bool operator==(const LabelCandidate&) const = default;
};

// One singer the hand-out found, first-seen order.
struct SingerEntry {
  std::string name;  // canonical, "Soprano II" with choir numerals
  std::size_t system = 0;
  std::string abbreviation;  // the label that named it again on a later system
  double conf = 0.0;
  std::size_t staff = 0;
};

// Maps a staff to the staff whose name a label there gives; none refuses it.
using LabelStaff = std::function<std::optional<std::size_t>(std::size_t staff)>;
using StaffPart = std::function<std::optional<std::string>(std::size_t staff)>;
using EntryXs = std::vector<std::optional<double>>;

// The page lines that are part labels, each with its staff, in line order.
std::vector<LabelCandidate> label_candidates(const std::vector<OtherLine>& lines, const std::vector<StaffGeom>& staffs,
                                             const LabelStaff& label_staff, const std::optional<EntryXs>& entries);

struct PositionalBinding {
  std::optional<std::vector<std::uint64_t>> staff_counts;  // per system
  std::size_t staffs_per_system = 0;
  std::vector<std::string> ids;        // every score-part, document order
  std::vector<std::string> first_ids;  // the ids of the vocal staves
  std::size_t singer_start = 0, singer_size = 0;
  std::optional<EntryXs> entries;
  bool divisi_twins = true;
  bool choir_numeral = true;
};
PartNames bind_part_labels(const std::vector<OtherLine>& lines, const std::vector<StaffGeom>& staffs,
                           const PositionalBinding& binding);

// The singer names of the candidates, one per group part in first-seen
// order; none unless they are exactly as many as the group's parts.
std::optional<PartNames> hand_out_singers(const std::vector<LabelCandidate>& candidates,
                                          const std::vector<std::size_t>& system_of_staff,
                                          const std::vector<std::string>& group_ids, bool divisi, bool choir_numeral);
bool is_singer_label(const LabelCandidate& candidate, bool choir_numeral);
// Each staff's one-word labels name its part; a part named on an earlier
// system takes a later system's printed label as its abbreviation. Names
// already in `names` stay.
void name_parts_by_staff(const std::vector<LabelCandidate>& candidates, const std::vector<std::size_t>& system_of_staff,
                         const StaffPart& staff_part, PartNames& names);

// The five-line staves' labels bound through the voice map.
PartNames bind_pitched_labels_by_voice(const std::vector<OtherLine>& lines, const std::vector<StaffGeom>& staffs,
                                       const std::vector<std::uint8_t>& one_line,
                                       const std::optional<std::vector<std::uint64_t>>& counts,
                                       const std::optional<VoiceMap>& voice_map, const PartMap& part_map,
                                       bool voice_handout);
// Whether every one-word label beside a staff whose voice holds one part
// names that part as the hand-out does.
bool handout_agrees_with_voices(const PartNames& handout, const std::vector<LabelCandidate>& group,
                                const StaffPart& sole_part);

// The label a one-line staff took.
struct StaffLabel {
  std::string name;
  double conf = 0.0;
  bool canonical = false;  // from the part-name table, not the printed words
  std::size_t line = 0;
  bool operator==(const StaffLabel&) const = default;
};

struct StaffPartIds {
  std::vector<std::optional<StaffLabel>> labels;       // per staff
  std::vector<std::optional<std::size_t>> line_staff;  // per line: the one-line staff that took it
};

StaffPartIds staff_part_ids(const std::vector<OtherLine>& lines, const std::vector<StaffGeom>& staffs,
                            const std::vector<std::uint8_t>& one_line, bool label_form);
std::optional<std::size_t> head_label_over_line(const OtherLine& line, const std::vector<StaffGeom>& staffs,
                                                const std::vector<std::uint8_t>& one_line);
// The instrument a head label names, past leading bar numbers; no singer.
std::optional<std::string> head_label_name(std::string_view text);
// A letter first and at least two letters.
bool reads_as_printed_name(std::string_view text);

// How a label the vocabulary does not know reads: a name ("All", "II",
// "Solo Violin": a letter first, at least two letters and nothing but
// letters, digits, blanks and . - '), an abbreviation (one word of one to
// five letters and a full stop: "W.", "Tromb."), or neither.
enum class PrintedLabel : std::uint8_t { none, name, abbreviation };
inline constexpr std::size_t kLongestPrintedLabel = 24;    // code points
inline constexpr std::ptrdiff_t kLongestAbbreviation = 5;  // letters
PrintedLabel printed_label_form(std::string_view text);
// The names of the unpitched parts; `remaining` gets every line no unpitched
// part took.
PartNames build_part_map(const std::vector<OtherLine>& lines, const std::vector<StaffGeom>& staffs,
                         const std::vector<std::uint8_t>& one_line,
                         const std::optional<std::vector<std::uint64_t>>& counts, const PartMap& part_map,
                         std::vector<OtherLine>& remaining, bool label_form,
                         const std::optional<UnpitchedSlotMap>& slot_map);

}  // namespace kyv::pipeline::page_text
