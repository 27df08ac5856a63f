/*
 * Answers, for a given options record, whether a named rule is on, by looking the name up in a
 * fixed table. A question goes from rule_enabled to find_rule, which scans the vector that rules()
 * copies out of kRules, and ends in a call through the matching row's function pointer. Rows that
 * always apply share one predicate, while each of the others carries a small lambda that reads a
 * single field of the options. No answer is cached, so the same name can give a different result
 * under another options record. The group names and the list test at the end work without the
 * table.
 */
#include "pipeline/page_text/base/registry.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kyv::pipeline::page_text {
namespace {

// The one switch of the rules that are always on.
bool always_on(const config::PageTextOptions&) { return true; }

}  // namespace

// A switched rule reads the run option of its own name.
const RuleEntry kRules[kRuleCount] = {
    {"junk_gate", "0099", kGroupRows, always_on},
    {"lyric_on_head", "0331", kGroupRows, [](const config::PageTextOptions& o) { return o.lyric_on_head; }},
    {"lyric_staff_edge", "0371", kGroupRows, [](const config::PageTextOptions& o) { return o.lyric_staff_edge; }},
    {"midword_case", "0373", kGroupRows, [](const config::PageTextOptions& o) { return o.midword_case; }},
    {"punct_split", "", kGroupRows, always_on},
    {"ru_dot_split", "", kGroupRows, always_on},
    {"seam_repair", "", kGroupRows, always_on},
    {"spaced_join", "", kGroupRows, always_on},
    {"nostaff", "", kGroupRows, always_on},
    {"nostaff_dual", "", kGroupRows, always_on},
    {"row_chain", "0111", kGroupRows, always_on},
    {"underlay_reach", "0097", kGroupRows, always_on},
    {"underlay_by_onset", "0251", kGroupRows, [](const config::PageTextOptions& o) { return o.underlay_by_onset; }},
    {"spread_cap", "", kGroupRows, always_on},
    {"zero_letter", "0338", kGroupRows, [](const config::PageTextOptions& o) { return o.zero_letter; }},
    {"digit_edge", "0432", kGroupRows, [](const config::PageTextOptions& o) { return o.digit_edge; }},
    {"digit_junk", "0437", kGroupRows, [](const config::PageTextOptions& o) { return o.digit_junk; }},
    {"stamp_chord_roles", "0104", kGroupRoles, always_on},
    {"sung_staffs_by_shape", "0106", kGroupRoles, always_on},
    {"sung_before_guard", "0103", kGroupRoles, always_on},
    {"speaker_label", "0098", kGroupRoles, always_on},
    {"dyn_peel", "", kGroupRoles, always_on},
    {"unsung_row", "0102", kGroupRoles, always_on},
    {"unsung_lyric", "0112", kGroupRoles, always_on},
    {"sung_slot_two_staves", "0457", kGroupRoles,
     [](const config::PageTextOptions& o) { return o.sung_slot_two_staves; }},
    {"footer_rows", "0463", kGroupRoles, [](const config::PageTextOptions& o) { return o.footer_rows; }},
    {"metronome_form", "0115", kGroupRoles, always_on},
    {"plate_front_matter", "0093", kGroupRoles, always_on},
    {"creator_peel", "", kGroupRoles, always_on},
    {"head_label", "0116", kGroupRoles, always_on},
    {"entry_labels", "0116", kGroupRoles, always_on},
    {"entry_window", "0116", kGroupRoles, always_on},
    {"label_peel", "0116", kGroupRoles, always_on},
    {"label_reread", "0116", kGroupRoles, always_on},
    {"singer_group", "0084", kGroupRoles, always_on},
    {"two_singer_captions", "0084", kGroupRoles, always_on},
    {"unison_lyrics", "0084", kGroupBind, always_on},
    {"refiled_pair_lyrics", "0374", kGroupBind, [](const config::PageTextOptions& o) { return o.refiled_pair_lyrics; }},
    {"row_over_staff", "0375", kGroupBind, [](const config::PageTextOptions& o) { return o.row_over_staff; }},
    {"tied_held", "0377", kGroupBind, [](const config::PageTextOptions& o) { return o.tied_held; }},
    {"merged_syllables", "0378", kGroupRows, [](const config::PageTextOptions& o) { return o.merged_syllables; }},
    {"hyphen_at_edge", "0381", kGroupRows, [](const config::PageTextOptions& o) { return o.hyphen_at_edge; }},
    {"hyphen_box_padded", "0425", kGroupRows, [](const config::PageTextOptions& o) { return o.hyphen_box_padded; }},
    {"hyphen_on_bar_line", "0425", kGroupRows, [](const config::PageTextOptions& o) { return o.hyphen_on_bar_line; }},
    {"narrow_run_chain", "0383", kGroupRows, [](const config::PageTextOptions& o) { return o.narrow_run_chain; }},
    {"row_over_other", "0384", kGroupRows, [](const config::PageTextOptions& o) { return o.row_over_other; }},
    {"two_sided", "0436", kGroupRows, [](const config::PageTextOptions& o) { return o.two_sided; }},
    {"midword_caps", "0384", kGroupRows, [](const config::PageTextOptions& o) { return o.midword_caps; }},
    {"lexicon_letters", "0465", kGroupRows, [](const config::PageTextOptions& o) { return o.lexicon_letters; }},
    {"row_over_page", "0387", kGroupRows, [](const config::PageTextOptions& o) { return o.row_over_page; }},
    {"pair_columns", "0391", kGroupBind, [](const config::PageTextOptions& o) { return o.pair_columns; }},
    {"role_captions", "0084", kGroupRoles, always_on},
    {"role_track_name", "0167", kGroupRoles, always_on},
    {"head_track_name", "0182", kGroupRoles, always_on},
    {"label_voice_pair", "0190", kGroupRoles, always_on},
    {"caption_capitals", "0245", kGroupRoles, [](const config::PageTextOptions& o) { return o.caption_capitals; }},
    {"hyphen_in_gap", "0265", kGroupRows, [](const config::PageTextOptions& o) { return o.hyphen_in_gap; }},
    {"hyphen_wide", "0287", kGroupRows, [](const config::PageTextOptions& o) { return o.hyphen_wide; }},
    {"hyphen_tail", "0288", kGroupRows, [](const config::PageTextOptions& o) { return o.hyphen_tail; }},
    {"hyphen_centred", "0372", kGroupRows, [](const config::PageTextOptions& o) { return o.hyphen_centred; }},
    {"extender_stub", "0289", kGroupRows, [](const config::PageTextOptions& o) { return o.extender_stub; }},
    {"seam_break", "0290", kGroupBind, [](const config::PageTextOptions& o) { return o.seam_break; }},
    {"underlay_prose", "0291", kGroupBind, [](const config::PageTextOptions& o) { return o.underlay_prose; }},
    {"label_noise_cut", "0292", kGroupRoles, [](const config::PageTextOptions& o) { return o.label_noise_cut; }},
    {"label_divisi_twins", "0327", kGroupRoles, [](const config::PageTextOptions& o) { return o.label_divisi_twins; }},
    {"label_edge_cut", "0325", kGroupRoles, [](const config::PageTextOptions& o) { return o.label_edge_cut; }},
    {"header_anchor", "0191", kGroupRoles, always_on},
    {"part_labels", "0084", kGroupRoles, always_on},
    {"part_abbrev", "0088", kGroupRoles, always_on},
    {"perc_label_form", "0399", kGroupRoles, [](const config::PageTextOptions& o) { return o.perc_label_form; }},
    {"voice_handout", "0402", kGroupRoles, [](const config::PageTextOptions& o) { return o.voice_handout; }},
    {"choir_numeral", "0403", kGroupRoles, [](const config::PageTextOptions& o) { return o.choir_numeral; }},
    {"labels_by_voice", "0417", kGroupRoles, [](const config::PageTextOptions& o) { return o.labels_by_voice; }},
    {"bind_syllables", "0101", kGroupBind, always_on},
    {"bind_bar", "0101", kGroupBind, always_on},
    {"bind_reanchor", "0100", kGroupBind, always_on},
    {"bind_by_order", "0205", kGroupBind, [](const config::PageTextOptions& o) { return o.bind_by_order; }},
    {"bind_by_position", "0466", kGroupBind, [](const config::PageTextOptions& o) { return o.bind_by_position; }},
    {"melisma_opens", "0299", kGroupBind, [](const config::PageTextOptions& o) { return o.melisma_opens; }},
    {"column_head", "0300", kGroupBind, [](const config::PageTextOptions& o) { return o.column_head; }},
    {"system_pair", "0339", kGroupBind, [](const config::PageTextOptions& o) { return o.system_pair; }},
    {"recited_line", "0341", kGroupBind, [](const config::PageTextOptions& o) { return o.recited_line; }},
    {"bracketed_tail", "0328", kGroupBind, [](const config::PageTextOptions& o) { return o.bracketed_tail; }},
    {"enrich_page_musicxml", "0051", kGroupDirections, always_on},
    {"enrich_header_parts_xml", "0093", kGroupDirections, always_on},
    {"enrich_dynamics_xml", "", kGroupDirections, always_on},
    {"hairpins", "0207", kGroupDirections, [](const config::PageTextOptions& o) { return o.hairpins; }},
    {"octave_lines", "0215", kGroupDirections, [](const config::PageTextOptions& o) { return o.octave_lines; }},
    {"hand_marks", "0275", kGroupDirections, [](const config::PageTextOptions& o) { return o.hand_marks; }},
    {"tuplet_numeral", "0277", kGroupDirections, [](const config::PageTextOptions& o) { return o.tuplet_numeral; }},
    {"enrich_tempo_xml", "", kGroupDirections, always_on},
    {"direction_by_bar", "0110", kGroupDirections, always_on},
    {"anchor_bar_numbers_page", "0068", kGroupDirections, always_on},
    {"bar_numbers_chain", "0068", kGroupDirections, always_on},
    {"bar_numbers_reanchor", "0069", kGroupDirections, always_on},
    {"page_numbers", "0070", kGroupDirections, always_on},
};

// Hands out the table as a vector, which callers can size and iterate without kRuleCount. The
// reference stays good until static objects are destroyed at exit, so callers may hold it. Its
// order is that of kRules, where the groups are interleaved: a caller that wants one group has to
// filter on the group field and can't take a contiguous slice.
const std::vector<RuleEntry>& rules() {
  // The language makes the initialisation of a local static thread-safe, so two threads asking
  // first at the same time still get one table. The copy takes exactly kRuleCount rows. That
  // constant must therefore follow when a row is added or removed: an extra row doesn't compile,
  // while a missing one leaves a zeroed row whose null name find_rule would go on to compare.
  static const std::vector<RuleEntry> table(std::begin(kRules), std::end(kRules));
  return table;
}

// Returns a copy of the row, so the caller holds no reference into the table. The copied name and
// adr pointers stay valid, because they point at string literals. An empty name finds nothing,
// since no row has one.
std::optional<RuleEntry> find_rule(std::string_view name) {
  // A linear scan, because the rows aren't sorted by name. The comparison turns the row's C string
  // into a view, so lengths count as well as bytes: "hyphen" doesn't find "hyphen_wide", and
  // "Hairpins" doesn't find "hairpins". Were a name entered twice, the earlier row would win and
  // the later one could never be reached by name.
  for (const RuleEntry& r : rules())
    if (name == r.name) return r;
  // An unknown name is an ordinary result here; it's rule_enabled that turns it into an error.
  // Code that only wants to probe for a name should therefore call this function.
  return std::nullopt;
}

// Costs one table scan and one indirect call each time. A loop over many items can ask once
// beforehand and keep the answer, provided its options don't change meanwhile.
bool rule_enabled(const config::PageTextOptions& options, std::string_view name) {
  const std::optional<RuleEntry> rule = find_rule(name);
  // This test has to come before the call below, which dereferences the optional. Throwing,
  // instead of answering false, keeps a misspelt name apart from a rule that is switched off. The
  // name is copied into a std::string for the message because a view need not end in a null byte.
  if (!rule)
    throw std::runtime_error("unknown Substep 11.2 rule '" + std::string(name) + "'; see kRules in page_text/registry");
  // The row's own predicate decides. For "junk_gate" that is always_on, which ignores the options
  // and gives true; for "hairpins" it is a lambda that returns options.hairpins. Each pointer in
  // the table must be non-null, as nothing checks it before this call.
  return rule->enabled(options);
}

// The result views a string literal, so it stays valid for the whole run and needs no copy.
std::string_view group_name(std::uint32_t group) {
  switch (group) {
    case kGroupBind:
      return "bind";
    case kGroupRoles:
      return "roles";
    case kGroupDirections:
      return "directions";
    // kGroupRows has no case of its own and lands here together with unknown numbers, so 1 and 7
    // both give "rows". A new group needs its own case above, or it would be reported under this
    // name without any error.
    default:
      return "rows";
  }
}

// A plain scan for short fixed word lists. Each of the first count pointers must be a non-null,
// null-terminated string, as each is read up to its terminator when compared.
bool is_one_of(const char* const* list, std::size_t count, std::string_view text) {
  // With a count of 0 the range is empty and any_of gives false without reading the list. The
  // match is case-sensitive, so callers wanting looser matching have to normalise the text first.
  return std::any_of(list, list + count, [&](const char* item) { return text == item; });
}

}  // namespace kyv::pipeline::page_text
