/*
 * Helpers for placing tempo marks in a score: they read the time signature in force at a measure,
 * pick measure numbers and ids, pair tempo words with metronome marks, cut the metronome part off
 * a text, and assign a text between two systems. They change neither the document nor the marks,
 * and most report a missing answer as an empty optional.
 */
#include "pipeline/page_text/tempo_directions.hpp"

#include <algorithm>
#include <cstdlib>

#include "pipeline/page_text/metronome_text.hpp"
#include "score/document.hpp"

namespace kyv::pipeline::page_text {

namespace mx = score::musicxml_model;

namespace {

// Leading white space and a sign allowed; reading stops at the first non-digit.
std::optional<std::int32_t> leading_integer(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // A sign without a digit after it is no number.
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  std::int64_t v = 0;
  // Clamping at each digit keeps v * 10 far inside 64 bits however long the text is. Reading "3+2"
  // stops at the plus and gives 3.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    v = std::min<std::int64_t>(v * 10 + (text[i] - '0'), INT32_MAX);
  return static_cast<std::int32_t>(negative ? -v : v);
}

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The result is a view into the argument's characters and must not outlive them.
std::string_view trim_blank(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trim_blank_end(std::string_view s) {
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<TimeSignature> time_signature_at(const mx::Document& document, const mx::PartView& part,
                                               const std::optional<std::string>& measure) {
  if (!measure) return std::nullopt;
  // Carried from measure to measure, so a measure without a signature of its own inherits the last
  // one read; before the first signature the defaults of TimeSignature hold.
  TimeSignature ts;
  for (const mx::MeasureView& m : part.measures) {
    // A measure without a number is passed over entirely, including any signature inside it.
    if (m.number.empty()) continue;
    for (const std::uint64_t attributes : document.descendants_named(m.element, "attributes")) {
      if (!document.first_child_named(attributes, "time")) continue;
      if (document.first_descendant_named(attributes, "senza-misura")) continue;
      const std::optional<std::uint64_t> beats = document.first_descendant_named(attributes, "beats");
      const std::optional<std::uint64_t> type = document.first_descendant_named(attributes, "beat-type");
      if (!beats || !type) continue;
      const std::string beats_text = document.inner_text(*beats), type_text = document.inner_text(*type);
      if (beats_text.empty() || type_text.empty()) continue;
      const std::optional<std::int32_t> b = leading_integer(beats_text);
      // Unreadable beats leave the signature as it was, while an unreadable beat type below still
      // lets the new beats in and keeps the earlier type.
      if (!b) continue;
      ts.beats = *b;
      if (const std::optional<std::int32_t> t = leading_integer(type_text)) ts.beat_type = *t;
    }
    // Compared only after the measure's own attributes are read, so a change inside the wanted
    // measure counts, and the last of several wins.
    if (m.number == *measure) return ts;
  }
  return std::nullopt;
}

std::pair<std::string, bool> beat_unit_of_time_signature(std::int32_t beats, std::int32_t beat_type) {
  switch (beat_type) {
    case 1:
      return {"whole", false};
    case 2:
      return {"half", false};
    case 8:
      // The flag marks a dotted unit: 6/8 counts in dotted quarters, as does 3/8, while 2/8 counts
      // in plain eighths.
      return beats % 3 == 0 ? std::pair<std::string, bool>{"quarter", true}
                            : std::pair<std::string, bool>{"eighth", false};
    case 16:
      return {"16th", false};
    default:
      return {"quarter", false};
  }
}

std::optional<std::string> first_measure_number(const mx::Document& document, std::string_view part_id) {
  const mx::PartView* part = document.find_part(part_id);
  if (!part) return std::nullopt;
  // A part that exists but has no measures yet gets "1"; an unknown part, or a first measure
  // without a number, gets none.
  if (part->measures.empty()) return "1";
  if (part->measures.front().number.empty()) return std::nullopt;
  return part->measures.front().number;
}

std::optional<std::string> last_id_not_in(const std::vector<std::string>& ids,
                                          const std::vector<std::string>& excluded) {
  // Searches from the back, so ids a, b, c with c excluded give b.
  for (auto it = ids.rbegin(); it != ids.rend(); ++it)
    if (std::find(excluded.begin(), excluded.end(), *it) == excluded.end()) return *it;
  return std::nullopt;
}

// Entry i holds the index of the metronome mark paired with words mark i, and stays empty for
// other marks and for words without a partner.
std::vector<std::optional<std::size_t>> metronome_partners(const std::vector<TempoMark>& marks) {
  std::vector<std::optional<std::size_t>> partners(marks.size());
  std::vector<std::uint8_t> taken(marks.size(), 0);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const TempoMark& w = marks[i];
    if (w.kind != TempoMarkKind::words || !w.part || !w.measure) continue;
    for (std::size_t j = 0; j < marks.size(); ++j) {
      const TempoMark& m = marks[j];
      if (taken[j] || m.kind != TempoMarkKind::metronome || !m.pace || !m.beat_unit) continue;
      // The words mark is known to have a part and a measure here, so two missing values can't
      // count as equal.
      if (m.part != w.part || m.measure != w.measure || m.placement != w.placement) continue;
      // A metronome mark serves one words mark only: of two at the same place, the earlier in the
      // list gets it and the later looks further.
      taken[j] = 1;
      partners[i] = j;
      break;
    }
  }
  return partners;
}

std::string tempo_words_text(std::string_view text) {
  const std::string s = normalise_metronome_glyphs(text);
  // The last equals sign counts, so an earlier one stays in the words.
  const std::size_t eq = s.rfind('=');
  if (eq == std::string::npos) return std::string(text);
  const std::string_view after = trim_blank(std::string_view(s).substr(eq + 1));
  // Only two or three digits are accepted as a pace; otherwise the text comes back as it was
  // given, not in its normalised form.
  if (after.size() < 2 || after.size() > 3 ||
      !std::all_of(after.begin(), after.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::string(text);
  std::string_view head = trim_blank_end(std::string_view(s).substr(0, eq));
  // A single character after a blank is taken for the beat unit and dropped: "Allegro q = 120"
  // gives "Allegro". The Roman numeral letters are spared, so "Tempo I = 120" keeps its "I".
  if (head.size() >= 2 && head[head.size() - 2] == ' ') {
    const char last = head.back();
    if (std::string_view("IVXivx").find(last) == std::string_view::npos)
      head = trim_blank_end(head.substr(0, head.size() - 2));
  }
  // With nothing left before the equals sign, the given text is returned, so a non-empty input
  // never yields an empty result.
  return head.empty() ? std::string(text) : std::string(head);
}

std::optional<std::size_t> next_system_staff(std::size_t staff, const std::vector<StaffGeom>& staffs,
                                             const std::function<std::optional<std::size_t>(std::size_t)>& system_of,
                                             double y) {
  // The y must lie strictly in the gap below this staff and above the next; a y on either line
  // gives none, as does the page's last staff.
  if (staff + 1 >= staffs.size() || !(staffs[staff].bottom < y && y < staffs[staff + 1].top)) return std::nullopt;
  const std::optional<std::size_t> a = system_of(staff), b = system_of(staff + 1);
  // Both systems must be known and differ; a gap inside one system gives none.
  if (a && b && *a != *b) return staff + 1;
  return std::nullopt;
}

}  // namespace kyv::pipeline::page_text
