/*
 * Brings pages that disagree on their staff counts to one common list of one-staff parts.
 * `match_canonical_parts` drives the work: it reads the staves of each page, may join staves
 * within a page, seeds the canonical parts from the fullest pages, walks the pages in order to map
 * staves to parts, and rewrites the pages last. Staves, mapping rows and `places` rows are tied
 * together by index alone, so a step that removes a staff or opens a part must renumber what
 * refers to it. Notes are gathered on the side and handed over only once the rewrite is done.
 */
#include "musicxml/merge/merge_matching.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include "musicxml/merge/merge_assembly.hpp"
#include "musicxml/merge/merge_canonical.hpp"
#include "musicxml/merge/merge_continuation.hpp"
#include "musicxml/merge/merge_names.hpp"
#include "musicxml/merge/merge_numbers.hpp"
#include "musicxml/merge/merge_part_list.hpp"
#include "musicxml/merge/merge_summaries.hpp"
#include "musicxml/merge/part_names.hpp"

namespace kyv::musicxml::merge {
namespace {

using xml::Element;
using xml::Node;

// 1 for "brace", 2 for "bracket", trimmed; 0 otherwise.
std::int32_t symbol_of(const Element* holder) {
  // 0 doubles as "no symbol", so callers can test the result directly and a missing element needs
  // no check of its own.
  if (holder == nullptr) return 0;
  const std::string text = xml::text_of(*holder);
  const std::string_view word = xml::trim(text);
  if (word == "brace") return 1;
  if (word == "bracket") return 2;
  return 0;
}

std::int32_t span_symbol(const PartGroupSpan& span) { return symbol_of(xml::first_child(span.start, "group-symbol")); }

// Indices count from 0 and ids from 1: index 0 is P1.
std::string part_id(std::size_t k) { return "P" + std::to_string(k + 1); }

std::vector<PartGroupSpan> page_groups(const Element& page) {
  const Element* list = xml::first_child(page, "part-list");
  return list != nullptr ? read_part_list(*list) : std::vector<PartGroupSpan>{};
}

// Every page's declared staff counts of its pitched parts are the first page's.
bool pages_agree(const std::vector<Element>& pages) {
  // Stays empty until a page with parts is met, so leading pages without parts do not become the
  // standard the others are held to.
  std::optional<std::vector<std::int64_t>> first;
  for (const Element& page : pages) {
    // A page without parts is skipped by the merge: it has nothing to match.
    if (xml::first_child(page, "part") == nullptr) continue;
    // The counts are compared in order: {2, 1} and {1, 2} disagree although both pages have three
    // staves. Percussion parts are left out, so pages that differ only in those still agree.
    std::vector<std::int64_t> counts;
    for (const Element& part : xml::children_named(page, "part"))
      if (!is_percussion_part(part)) counts.push_back(declared_staves(part));
    if (!first)
      first = std::move(counts);
    else if (counts != *first)
      return false;
  }
  // Also reached when no page has a part, which counts as agreement and leaves the pages as they
  // are.
  return true;
}

// Every part of every page has a numbered clef for each staff it declares.
bool clefs_cover_staves(const std::vector<Element>& pages) {
  for (const Element& page : pages)
    for (const Element& part : xml::children_named(page, "part")) {
      // A part that declares no staves, or fewer than one, still needs one clef.
      const std::int64_t staves = std::max<std::int64_t>(declared_staves(part), 1);
      // Distinct clef numbers are collected over the whole part, so a staff whose clef first
      // appears in a later measure is covered. A clef without a number counts as staff 1, and
      // repeating it adds nothing.
      std::set<std::string> numbers;
      for (const Element& measure : xml::children_named(part, "measure"))
        for (const Element& attributes : xml::children_named(measure, "attributes"))
          for (const Element& clef : xml::children_named(attributes, "clef")) {
            const std::string* number = xml::attribute(clef, "number");
            numbers.insert(number != nullptr ? *number : std::string("1"));
          }
      if (static_cast<std::int64_t>(numbers.size()) < staves) return false;
    }
  return true;
}

std::vector<StaffSummary> summaries_of(const std::vector<PageStaff>& staves) {
  std::vector<StaffSummary> out;
  out.reserve(staves.size());
  for (const PageStaff& s : staves) out.push_back(s.summary);
  return out;
}

// The id is only used as text in a note, so a missing part or id gives "?" instead of stopping the
// merge.
std::string part_id_at(const Element& page, std::size_t index) {
  const auto parts = xml::children_named(page, "part");
  if (index >= parts.size()) return "?";
  const std::string* id = xml::attribute(parts[index].get(), "id");
  return id != nullptr ? *id : std::string("?");
}

// The page's split-part and moved-staff notes, after its continuation notes.
void page_notes(const Element& page, std::size_t number, const std::vector<PageStaff>& staves,
                const Continuation& continuation, std::vector<std::string>& merge_notes) {
  const std::string prefix = "page " + std::to_string(number) + ": ";
  for (const std::string& line : continuation.notes) merge_notes.push_back(prefix + line);
  // The staves of a split part share one page part index. The first of them inserts it and writes
  // the line; the insert fails for the rest, so a part split in two is noted once.
  std::set<std::size_t> noted;
  for (const PageStaff& s : staves) {
    if (s.staff_count < 2 || !noted.insert(s.page_part_index).second) continue;
    const std::string n = std::to_string(s.staff_count);
    merge_notes.push_back(prefix + "part " + part_id_at(page, s.page_part_index) + " declares " + n +
                          " staves; split into " + n + " one-staff part(s)");
  }
  // Bounded by both lists, so a staff without a mapping gets no line.
  for (std::size_t i = 0; i < staves.size() && i < continuation.part_of_staff.size(); ++i) {
    const std::uint64_t m = continuation.part_of_staff[i];
    // A staff that keeps its own position is not worth a note. With i = 1 and m = 2 the line reads
    // "staff 2 ... continues canonical part 3, not 2".
    if (m == i) continue;
    merge_notes.push_back(prefix + "staff " + std::to_string(i + 1) + " (clef " + clef_text(staves[i].summary) +
                          ", median " + median_text(staves[i].summary) + ") continues canonical part " +
                          std::to_string(m + 1) + ", not " + std::to_string(i + 1));
  }
}

// The score-part a canonical part carries, from the page staff that first
// prints it.
Element slot_score_part(const Element& page, const PageStaff& staff, std::size_t k) {
  // The score-part is found by position, not by id: the part at index 2 takes the third score-part
  // of the list. A copy is changed, so the page itself stays as read.
  Element score_part;
  const Element* list = xml::first_child(page, "part-list");
  const auto score_parts =
      list != nullptr ? xml::children_named(*list, "score-part") : std::vector<std::reference_wrapper<const Element>>{};
  if (staff.page_part_index < score_parts.size()) {
    score_part = score_parts[staff.page_part_index].get();
  } else {
    // The part list is missing or shorter than the parts, so a score-part with an empty name
    // stands in and the id below still has an element to sit on.
    score_part.name = "score-part";
    score_part.children.push_back(Node::of_element(Element{"part-name", {}, {}}));
  }
  xml::set_attribute(score_part, "id", part_id(k));
  // Each instrument keeps an id of its own, so that notes can still tell them apart.
  renumber_instruments(score_part, part_id(k), nullptr);
  // The staves of one split part would otherwise all carry the same name. "Piano" becomes "Piano
  // (staff 2)" for its second staff; a blank name stays blank, without a lone staff number.
  if (staff.staff_count > 1)
    if (Element* name = xml::first_child(score_part, "part-name")) {
      std::string joined;
      for (const Node& n : name->children)
        if (n.is_text()) joined += n.text;
      if (!xml::is_blank(joined)) {
        name->children.clear();
        name->children.push_back(Node::of_text(joined + " (staff " + std::to_string(staff.staff_number) + ")"));
      }
    }
  return score_part;
}

// The staff's part under its canonical id, its instrument references
// following the ids its page's score-part gets under that id.
Element canonical_part(const Element& page, const PageStaff& staff, std::size_t k) {
  // Works on a copy because `staves` is read-only here. Without a part list, or without a
  // score-part at this position, only the id changes and the instrument references stay as they
  // were.
  Element part = staff.part;
  xml::set_attribute(part, "id", part_id(k));
  const Element* list = xml::first_child(page, "part-list");
  if (list == nullptr) return part;
  const auto score_parts = xml::children_named(*list, "score-part");
  if (staff.page_part_index >= score_parts.size()) return part;
  // This score-part is a scratch copy, renumbered so that the references in `part` follow, and
  // then dropped. The one that gets printed comes from `slot_score_part`.
  Element score_part = score_parts[staff.page_part_index].get();
  renumber_instruments(score_part, part_id(k), &part);
  return part;
}

// A null symbol leaves the mark empty, as the stop marks are written.
Element group_mark(std::size_t number, const char* type, const std::string* symbol) {
  Element mark{"part-group", {{"number", std::to_string(number)}, {"type", type}}, {}};
  if (symbol != nullptr)
    mark.children.push_back(Node::of_element(Element{"group-symbol", {}, {Node::of_text(*symbol)}}));
  return mark;
}

// Staff `gone` was joined into staff `into` (before it) and leaves the list.
void remove_staff(std::vector<PageStaff>& staves, StaffPlaces& places, std::size_t gone, std::size_t into) {
  // Staves behind the erased one move down by one, so their places must too. With places {0, 1, 2,
  // 3}, joining 2 into 0 gives {0, 1, 0, 2}. This relies on `into` lying before `gone`; otherwise
  // `into` itself would have shifted.
  staves.erase(staves.begin() + static_cast<std::ptrdiff_t>(gone));
  for (std::size_t& place : places) {
    if (place == gone)
      place = into;
    else if (place > gone)
      --place;
  }
}

// The staff's clef and pitches from its changed part; name and group stay.
void resummarize(PageStaff& staff) {
  // Only clef and pitches are copied over, since a summary made from the bare part does not know
  // the printed name or group that `read_page_staves` filled in.
  const StaffSummary fresh = summarize_staff(staff.part);
  staff.summary.clef = fresh.clef;
  staff.summary.pitches = fresh.pitches;
}

// The references point into the part, so assigning through them changes it. They are good only
// until the part's children or the staff list are restructured.
std::vector<std::reference_wrapper<Element>> measures_of(Element& part) { return xml::children_named(part, "measure"); }

}  // namespace

// The comparison is total <= 2 * labelled with the 1 moved over; the test for zero comes first
// because total - 1 would wrap. Two labelled of four staves pass (3 < 4), two of five do not (4 <
// 4).
bool mostly_labelled(const std::vector<std::vector<PageStaff>>& pages) {
  std::uint64_t total = 0, labelled = 0;
  for (const std::vector<PageStaff>& page : pages)
    for (const PageStaff& s : page) {
      ++total;
      labelled += staff_label_text(s).empty() ? 0 : 1;
    }
  return total > 0 && total - 1 < 2 * labelled;
}

// Each staff takes in its later twins one at a time. A third staff of the same label is tested
// against the already joined result, so it must stay silent wherever either of the first two
// sounds.
void merge_printed_name_twins(std::vector<PageStaff>& staves, StaffPlaces& places) {
  for (std::size_t j = 0; j < staves.size(); ++j) {
    const std::string key = staff_label_text(staves[j]);
    if (key.empty()) continue;
    for (std::size_t t = j + 1; t < staves.size();) {
      if (staff_label_text(staves[t]) != key) {
        ++t;
        continue;
      }
      const auto mine = measures_of(staves[j].part);
      const auto theirs = measures_of(staves[t].part);
      // Differing measure counts, or a single measure in which both staves sound, rule the join
      // out, since measures are exchanged whole and one staff's notes would be lost.
      bool twins = mine.size() == theirs.size();
      for (std::size_t i = 0; twins && i < mine.size(); ++i)
        twins = !(has_sounding_note(mine[i].get()) && has_sounding_note(theirs[i].get()));
      if (!twins) {
        ++t;
        continue;
      }
      // A measure is replaced only where the other staff alone sounds. Where neither does, the
      // first staff's own measure stays.
      for (std::size_t i = 0; i < mine.size(); ++i)
        if (has_sounding_note(theirs[i].get()) && !has_sounding_note(mine[i].get())) mine[i].get() = theirs[i].get();
      resummarize(staves[j]);
      // Must come after the last use of `mine` and `theirs`, since erasing moves the staves they
      // refer into. `t` is not advanced: the next staff has slid into its position.
      remove_staff(staves, places, t, j);
    }
  }
}

// Unlike the twins, these two staves may sound together, so their notes are put side by side as
// separate voices. The search for a partner runs once per staff, so a staff takes in at most one
// other here.
void merge_singer_voices(std::vector<PageStaff>& staves, StaffPlaces& places) {
  for (std::size_t h = 0; h < staves.size(); ++h) {
    const std::string key = staff_label_text(staves[h]);
    if (key.empty() || staves[h].staff_count > 1 || !is_voice_name(staves[h].summary.name)) continue;
    const std::size_t count = measures_of(staves[h].part).size();
    std::size_t p = h + 1;
    // Equal measure counts are needed because the measures are paired by index below, without a
    // further bounds check.
    while (p < staves.size() && (staff_label_text(staves[p]) != key || staves[p].staff_count > 1 ||
                                 measures_of(staves[p].part).size() != count))
      ++p;
    if (p >= staves.size()) continue;

    // The shift by 0 is run only for the value it returns, on a copy so that the staff stays
    // untouched. That value is the offset that lifts the partner's voices clear of this staff's.
    Element probe = staves[h].part;
    const std::int64_t top = shift_voices(probe.children, 0);
    Element partner = staves[p].part;
    shift_voices(partner.children, top);
    const auto mine = measures_of(staves[h].part);
    const auto theirs = measures_of(partner);
    for (std::size_t i = 0; i < mine.size(); ++i) {
      Element& measure = mine[i].get();
      // The staff's own notes have moved the time on by their summed duration. It is taken back to
      // 0 first, or the partner's notes would follow them instead of starting with the measure.
      std::int64_t position = summed_duration(measure.children);
      advance_to(measure, position, 0);
      for (const Node& n : theirs[i].get().children) {
        if (!n.is_element()) continue;
        const std::string& name = n.element.name;
        // The joined measure keeps this staff's own attributes, barlines, prints and sounds; the
        // partner's would state them a second time.
        if (name == "attributes" || name == "barline" || name == "print" || name == "sound") continue;
        measure.children.push_back(n);
      }
    }
    resummarize(staves[h]);
    remove_staff(staves, places, p, h);
  }
}

// The clefs and names must be complete before the first copy is handed out, hence two loops. The
// members then hold equal groups that differ only in `position`. A second call on the same staff
// replaces its earlier group.
void set_staff_group(std::vector<PageStaff>& staves, const std::vector<std::size_t>& members, std::int32_t symbol) {
  StaffGroup group;
  group.symbol = symbol;
  for (std::size_t m : members) {
    group.clefs.push_back(staves[m].summary.clef);
    group.names.emplace_back(bare_part_name(staves[m].summary.name));
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    group.position = static_cast<std::int64_t>(i);
    staves[members[i]].summary.group = group;
  }
}

// Works in three passes: names and symbols per staff, then groups from the part list, then groups
// for split parts. The last pass must follow the second, because it looks at which staves are
// already grouped.
std::vector<PageStaff> read_page_staves(const Element& page) {
  std::vector<PageStaff> staves = summarize_page_parts(page);
  const std::map<std::string, std::string> basis = read_part_basis(page);
  const auto parts = xml::children_named(page, "part");
  const Element* list = xml::first_child(page, "part-list");
  const auto score_parts =
      list != nullptr ? xml::children_named(*list, "score-part") : std::vector<std::reference_wrapper<const Element>>{};
  const std::vector<PartGroupSpan> groups = page_groups(page);

  for (PageStaff& s : staves) {
    if (s.page_part_index >= parts.size()) continue;
    // Score-parts are matched to parts by position, while the name source is looked up by the
    // score-part's id. An id without an entry gives an empty source.
    if (s.page_part_index < score_parts.size()) {
      const Element& score_part = score_parts[s.page_part_index].get();
      if (const Element* name = xml::first_child(score_part, "part-name"))
        s.summary.name = std::string(bare_part_name(xml::text_of(*name)));
      const std::string* id = xml::attribute(score_part, "id");
      const auto found = id != nullptr ? basis.find(*id) : basis.end();
      s.summary.name_source = found != basis.end() ? found->second : std::string();
    }
    // There is no break, so of several groups around the part the last one with a symbol wins. A
    // part-symbol in the measures is read afterwards and overrides them all.
    for (const PartGroupSpan& span : groups)
      if (span.first <= s.page_part_index && s.page_part_index <= span.last)
        if (const std::int32_t symbol = span_symbol(span)) s.summary.group_symbol = symbol;
    for (const Element& measure : xml::children_named(parts[s.page_part_index].get(), "measure"))
      for (const Element& attributes : xml::children_named(measure, "attributes"))
        for (const Element& part_symbol : xml::children_named(attributes, "part-symbol"))
          if (const std::int32_t symbol = symbol_of(&part_symbol)) s.summary.group_symbol = symbol;
  }

  // Spans count page parts, members count staves: a group around a single part that was split in
  // two has two members. Where spans overlap, the later one replaces the group on the staves they
  // share.
  for (const PartGroupSpan& span : groups) {
    const std::int32_t symbol = span_symbol(span);
    if (symbol == 0) continue;
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < staves.size(); ++i)
      if (span.first <= staves[i].page_part_index && staves[i].page_part_index <= span.last) members.push_back(i);
    if (members.size() >= 2) set_staff_group(staves, members, symbol);
  }

  // The staves of a split part are braced, unless the page grouped them already.
  for (std::size_t i = 0; i < staves.size();) {
    // The staves of a split part are taken to stand next to each other, so the whole run is
    // handled at once and skipped. With a count of 2 at i = 3, staves 3 and 4 are looked at and i
    // becomes 5.
    if (staves[i].staff_count < 2) {
      ++i;
      continue;
    }
    const std::size_t end = std::min(staves.size(), i + staves[i].staff_count);
    std::vector<std::size_t> members;
    bool grouped = false;
    for (std::size_t j = i; j < end; ++j) {
      members.push_back(j);
      // `set_staff_group` enters a clef for each member, so a staff with no clefs in its group has
      // not been grouped yet.
      grouped = grouped || !staves[j].summary.group.clefs.empty();
    }
    // The 1 is the brace. Only the group is set; the summary's own `group_symbol` stays as the
    // page gave it.
    if (members.size() >= 2 && !grouped) set_staff_group(staves, members, 1);
    i = end;
  }
  return staves;
}

// Pages with fewer staves are passed over, because their position i need not be the same part as
// on a full page.
std::vector<StaffSummary> absorb_columns(const std::vector<std::vector<StaffSummary>>& pages, std::size_t n) {
  std::vector<StaffSummary> parts(n);
  std::vector<bool> braced(n, false), bracketed(n, false);
  for (const std::vector<StaffSummary>& page : pages) {
    if (page.size() != n) continue;
    for (std::size_t i = 0; i < n; ++i) {
      absorb_staff(parts[i], page[i]);
      if (page[i].group_symbol == 1) braced[i] = true;
      if (page[i].group_symbol == 2) bracketed[i] = true;
    }
  }
  // Decided after all pages are in, since the conflicting symbol may come from the last one. A
  // column braced on page 1 and bracketed on page 3 ends with 0.
  for (std::size_t i = 0; i < n; ++i)
    if (braced[i] && bracketed[i]) parts[i].group_symbol = 0;
  return parts;
}

// `staves` must have a row for each page. All reading of the part lists for score-parts and
// brackets is done before the last loop, which empties those lists.
void rewrite_to_canonical_parts(std::vector<Element>& pages, const std::vector<std::vector<PageStaff>>& staves,
                                const std::vector<std::vector<std::uint64_t>>& staff_mappings, std::size_t part_count,
                                std::vector<std::string>& merge_notes) {
  const std::size_t m = part_count;
  // A staff without a mapping gets the index m, one past the last part. The callers test against m
  // and leave such a staff out.
  const auto index_of = [&](std::size_t p, std::size_t j) -> std::uint64_t {
    return p < staff_mappings.size() && j < staff_mappings[p].size() ? staff_mappings[p][j] : m;
  };

  // The first page, in page order, that prints a part supplies its score-part. The same one then
  // goes into all the rewritten part lists, so the pages agree on names and instruments.
  std::vector<std::optional<Element>> slots(m);
  for (std::size_t p = 0; p < pages.size(); ++p)
    for (std::size_t j = 0; j < staves[p].size(); ++j) {
      const std::uint64_t k = index_of(p, j);
      if (k < m && !slots[k]) slots[k] = slot_score_part(pages[p], staves[p][j], k);
    }

  std::vector<bool> bracketed(m, false), braced(m, false), nested(m, false);
  for (std::size_t p = 0; p < pages.size(); ++p) {
    std::vector<PartGroupSpan> brackets = page_groups(pages[p]);
    std::erase_if(brackets, [](const PartGroupSpan& s) { return span_symbol(s) != 2; });
    std::vector<std::pair<std::uint64_t, std::uint64_t>> inner;
    // A bracket is inner when another one contains it and differs from it. Of 0-3 and 1-2, the
    // second is inner; two equal spans are not inner to each other. The break keeps it from being
    // entered twice.
    for (const PartGroupSpan& s : brackets)
      for (const PartGroupSpan& t : brackets)
        if (t.first <= s.first && s.last <= t.last && (t.first != s.first || t.last != s.last)) {
          inner.emplace_back(s.first, s.last);
          break;
        }
    for (std::size_t j = 0; j < staves[p].size(); ++j) {
      const std::uint64_t k = index_of(p, j);
      if (k >= m) continue;
      const PageStaff& s = staves[p][j];
      for (const auto& [first, last] : inner)
        if (first <= s.page_part_index && s.page_part_index <= last) nested[k] = true;
      if (s.summary.group_symbol == 1) braced[k] = true;
      if (s.summary.group_symbol == 2) bracketed[k] = true;
    }
  }
  const std::vector<PartGroup> groups = merged_part_groups(bracketed, braced, nested);
  for (const PartGroup& g : groups)
    merge_notes.push_back("canonical parts " + std::to_string(g.first + 1) + "-" + std::to_string(g.last + 1) +
                          " keep the " + g.symbol + " the pages printed");

  for (std::size_t p = 0; p < pages.size(); ++p) {
    Element& page = pages[p];
    if (xml::first_child(page, "part") == nullptr) continue;  // left for the merge to skip
    std::vector<Element> parts(m);
    // A part that this page does not print still gets its element, without measures, so position k
    // means the same part on each rewritten page.
    for (std::size_t k = 0; k < m; ++k) parts[k] = Element{"part", {{"id", part_id(k)}}, {}};
    // Has to run before the part list is cleared below, since `canonical_part` reads the page's
    // old score-parts from it.
    for (std::size_t j = 0; j < staves[p].size(); ++j) {
      const std::uint64_t k = index_of(p, j);
      if (k < m) parts[k] = canonical_part(page, staves[p][j], k);
    }
    std::erase_if(page.children, [](const Node& n) { return n.is_element() && n.element.name == "part"; });
    if (Element* list = xml::first_child(page, "part-list")) {
      list->children.clear();
      for (std::size_t k = 0; k < m; ++k) {
        // Starts are written in ascending and stops in descending order, so that groups close in
        // reverse of how they opened. If groups 1 and 2 both cover parts 0 to 1, the marks run
        // start 1, start 2, stop 2, stop 1.
        for (std::size_t g = 0; g < groups.size(); ++g)
          if (groups[g].first == k)
            list->children.push_back(Node::of_element(group_mark(g + 1, "start", &groups[g].symbol)));
        if (slots[k]) {
          // Copied, not moved, because the following pages need the same slot.
          list->children.push_back(Node::of_element(*slots[k]));
        } else {
          // No staff of any page was mapped to this part, so it is listed with an empty name.
          Element fresh{"score-part", {{"id", part_id(k)}}, {Node::of_element(Element{"part-name", {}, {}})}};
          list->children.push_back(Node::of_element(std::move(fresh)));
        }
        for (std::size_t g = groups.size(); g-- > 0;)
          if (groups[g].last == k) list->children.push_back(Node::of_element(group_mark(g + 1, "stop", nullptr)));
      }
    }
    for (Element& part : parts) page.children.push_back(Node::of_element(std::move(part)));
  }
}

// On false, the pages and `merge_notes` are untouched and `staff_mappings` is empty. A single
// page, pages that agree, or a staff without a clef of its own end the matching before anything is
// read.
bool match_canonical_parts(std::vector<Element>& pages, std::vector<std::string>& merge_notes,
                           CanonicalMap& staff_mappings, bool name_fold, bool by_printed_name, bool choir_voices) {
  staff_mappings.clear();
  if (pages.size() < 2 || pages_agree(pages) || !clefs_cover_staves(pages)) return false;

  std::vector<std::vector<PageStaff>> page_staves;
  page_staves.reserve(pages.size());
  for (const Element& page : pages) page_staves.push_back(read_page_staves(page));

  // Staves the same-page merges join share their part; `places` keeps each
  // staff as read, since the merge's names and connectors count them so.
  std::vector<StaffPlaces> places;
  for (const std::vector<PageStaff>& staves : page_staves) {
    StaffPlaces& row = places.emplace_back(staves.size());
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = i;
  }
  // Judged once over all pages, before any join changes the number of staves, so one setting holds
  // for the whole document.
  const bool printed_names = by_printed_name && mostly_labelled(page_staves);
  if (printed_names)
    for (std::size_t p = 0; p < page_staves.size(); ++p) {
      merge_printed_name_twins(page_staves[p], places[p]);
      if (choir_voices) merge_singer_voices(page_staves[p], places[p]);
    }

  // Counted after the joins: a page whose four staves were joined into three counts as three,
  // which can lower the number of canonical parts.
  std::vector<std::uint64_t> counts;
  std::size_t n = 0;
  std::vector<std::vector<StaffSummary>> summaries;
  for (const std::vector<PageStaff>& staves : page_staves) {
    counts.push_back(staves.size());
    n = std::max(n, staves.size());
    summaries.push_back(summaries_of(staves));
  }
  if (n == 0) return false;

  std::vector<std::string> notes;
  notes.push_back("pages disagree on part structure (staves per page: " + list_text(counts) + "); reconciling to " +
                  std::to_string(n) +
                  " canonical part(s) of one staff each, matched by clef and pitch range. No measure is dropped.");
  std::vector<StaffSummary> canonical = absorb_columns(summaries, n);
  CanonicalMap mappings;
  // Page order matters, since each page is matched against the parts as the pages before it left
  // them. When a page opens new parts, the earlier mappings are shifted to keep pointing at the
  // same parts. The page's own row is added afterwards and is not shifted.
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const Continuation r = continue_canonical_part(summaries[p], canonical);
    if (!r.opened.empty()) {
      canonical = extend_canonical_parts(canonical, summaries[p], r);
      for (std::vector<std::uint64_t>& earlier : mappings) earlier = shift_indices(std::move(earlier), r.opened);
    }
    page_notes(pages[p], p + 1, page_staves[p], r, notes);
    mappings.push_back(r.part_of_staff);
  }
  // Printed names take precedence: folding by name runs only when they were not asked for or too
  // few staves are labelled.
  if (printed_names)
    align_page_staves(page_staves, mappings, canonical);
  else if (name_fold)
    fold_parts_by_name(page_staves, mappings, canonical);

  rewrite_to_canonical_parts(pages, page_staves, mappings, canonical.size(), notes);
  merge_notes.insert(merge_notes.end(), notes.begin(), notes.end());
  // The mappings count staves after the joins, the caller counts them as printed, and `places`
  // translates. With places {0, 1, 0} and mapping {1, 2} the page's row becomes {1, 2, 1}.
  staff_mappings.resize(pages.size());
  for (std::size_t p = 0; p < pages.size(); ++p)
    for (std::size_t place : places[p]) staff_mappings[p].push_back(mappings[p][place]);
  return true;
}

}  // namespace kyv::musicxml::merge
