/*
 * Lines up percussion parts across pages by padding the pages that print fewer of them with empty
 * parts. The first page with the largest count is the reference, and its percussion positions are
 * the slots. A shorter page that can be compared has its own parts assigned to slots, by the
 * tracks ladder or else to the last ones, then gets empty parts in the slots left over, a rebuilt
 * part list and a note. Pages must be walked in order, because one page's placement is evidence
 * for the next.
 */
#include "musicxml/merge/merge_unpitched.hpp"

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>

#include "music/part_names.hpp"
#include "music/tracks_ladder.hpp"
#include "musicxml/merge/merge_assembly.hpp"
#include "musicxml/merge/merge_part_list.hpp"
#include "musicxml/merge/merge_staves.hpp"
#include "musicxml/merge/part_names.hpp"

namespace kyv::musicxml::merge {
namespace {

using xml::Element;
using xml::Node;
using Names = std::vector<std::optional<std::string>>;

// The name each unpitched part prints by a label, per unpitched part.
Names printed_names(const Element& page, const std::vector<std::size_t>& unpitched) {
  // Entry e belongs to unpitched[e]; an entry left empty means the part counts as unnamed and is
  // placed by position.
  Names out(unpitched.size());
  const Element* list = xml::first_child(page, "part-list");
  if (list == nullptr) return out;
  const auto score_parts = xml::children_named(*list, "score-part");
  const std::map<std::string, std::string> basis = read_part_basis(page);
  for (std::size_t e = 0; e < unpitched.size(); ++e) {
    // Part indices are used to index the score-part list, so the two must run in the same order; a
    // list that is too short leaves the name empty.
    if (unpitched[e] >= score_parts.size()) continue;
    const Element& score_part = score_parts[unpitched[e]].get();
    const Element* name = xml::first_child(score_part, "part-name");
    const std::string* text = name != nullptr ? xml::first_text(*name) : nullptr;
    const std::string* id = xml::attribute(score_part, "id");
    if (text == nullptr || id == nullptr || xml::trim(*text).empty()) continue;
    const auto source = basis.find(*id);
    // A name whose basis is anything but "label" is not taken as printed evidence, even when the
    // text is there.
    if (source != basis.end() && source->second == "label") out[e] = std::string(xml::trim(*text));
  }
  return out;
}

// Slots count from 0 to m - 1 within the reference page's percussion parts; they are not part
// positions, which u[s] gives.
struct Placement {
  std::vector<std::size_t> slots;                 // per unpitched part of the page
  std::optional<std::vector<music::Rung>> rungs;  // the deciding rungs in the ladder's order; none when it failed
};

std::string rungs_text(const std::vector<music::Rung>& rungs) {
  std::string out;
  for (const music::Rung r : rungs) out += (out.empty() ? "" : ", ") + std::string(music::rung_name(r));
  return out;
}

// Asks the tracks ladder which of the m slots each of the page's unpitched
// parts is.
Placement place_on_ladder(const Names& names, const Names& slot_names, std::size_t m,
                          const std::vector<std::size_t>& carry) {
  // The caller must keep k below or equal to m, since m - k is unsigned; it asks only for pages
  // with fewer parts than the reference.
  const std::size_t k = names.size();
  music::TrackQuestion question;
  question.track_count = m;
  // An unnamed part e may stand in slots e to e + (m - k), which leaves room for its neighbours in
  // order. With m = 4 and k = 2, part 0 claims slot 2 at 1, slot 1 at 1/2 and slot 0 at 1/3, while
  // part 1 claims slots 3, 2 and 1.
  for (std::size_t e = 0; e < k; ++e) {
    music::TrackUnit& unit = question.units.emplace_back();
    if (names[e]) {
      std::vector<std::size_t> candidates;
      for (std::size_t s = 0; s < m; ++s)
        if (slot_names[s] && music::names_agree(*names[e], *slot_names[s])) candidates.push_back(s);
      // Set even when it stays empty: a printed name that agrees with no slot, or with several,
      // gets no claim and no allowed slot rather than a guess by position.
      unit.allowed.emplace();
      if (candidates.size() == 1) {
        unit.claims.push_back({candidates[0], music::Rung::label, 1.0f, 0});
        unit.allowed->push_back(candidates[0]);
      }
    } else {
      // The latest slot the page's order leaves it is the strongest.
      for (std::size_t i = 0; i <= m - k; ++i)
        unit.claims.push_back({e + (m - k) - i, music::Rung::position, 1.0f / static_cast<float>(i + 1), 0});
    }
  }
  // The page before is evidence only when it placed the same number of parts; the caller passes an
  // empty list otherwise.
  if (carry.size() == k) {
    question.carry.same_shape = true;
    for (const std::size_t s : carry) question.carry.previous.emplace_back(s);
  }
  const music::TrackAssignment answer = music::assign_tracks(question);
  Placement out;
  // All or nothing: one unplaced part leaves rungs unset, and the caller falls back for the whole
  // page. The dereference below relies on this test.
  if (music::placed_unit_count(answer) != k) return out;
  for (std::size_t e = 0; e < k; ++e) out.slots.push_back(*music::first_track_of_unit(answer, e));
  std::vector<music::Rung>& rungs = out.rungs.emplace();
  // Walking the ladder's order lists each deciding rung once, however many parts it placed, so the
  // caller can compare the list with a single rung.
  for (const std::uint8_t r : music::tracks_ladder().order) {
    const bool placed_some = std::ranges::any_of(answer.verdicts, [&](const music::UnitVerdict& v) {
      return v.placed_by && static_cast<std::uint8_t>(*v.placed_by) == r;
    });
    if (placed_some) rungs.push_back(static_cast<music::Rung>(r));
  }
  return out;
}

}  // namespace

// With reference {3, 4, 5}, a page {3} lacks {3, 4}: two parts inserted there push its own part to
// 5. A page {} lacks all three, and a page {2} gets no answer because it does not start where the
// run starts.
std::vector<std::size_t> missing_unpitched_slots(const std::vector<std::size_t>& reference,
                                                 const std::vector<std::size_t>& page) {
  if (page.size() >= reference.size()) return {};
  if (page.empty()) return reference;
  for (std::size_t s = 1; s < reference.size(); ++s)
    if (reference[s] != reference[s - 1] + 1) return {};
  if (!std::equal(page.begin(), page.end(), reference.begin())) return {};
  return {reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(reference.size() - page.size())};
}

std::vector<std::vector<std::uint64_t>> insert_unpitched_parts(std::vector<Element>& pages,
                                                               std::vector<std::string>& merge_notes) {
  // Each row starts as the identity and is shifted as parts are inserted, so it maps a part's old
  // index to its new one.
  std::vector<std::vector<std::uint64_t>> positions;
  std::vector<std::vector<std::size_t>> unpitched;
  for (const Element& page : pages) {
    const auto parts = xml::children_named(page, "part");
    std::vector<std::uint64_t>& row = positions.emplace_back(parts.size());
    std::iota(row.begin(), row.end(), 0);
    unpitched.push_back(percussion_part_indices(page));
  }
  std::size_t m = 0, r = 0;
  // The strict comparison keeps the earliest page on a tie.
  for (std::size_t p = 0; p < pages.size(); ++p)
    if (unpitched[p].size() > m) {
      m = unpitched[p].size();
      r = p;
    }
  if (m == 0 || std::ranges::all_of(unpitched, [&](const auto& u) { return u.size() == m; })) return positions;
  const std::vector<std::size_t> u = unpitched[r];
  const std::size_t n_r = positions[r].size();
  bool last_parts = true;
  // When the reference page's percussion parts are its last parts, such as 4 and 5 of six, no page
  // is changed.
  for (std::size_t s = 0; s < m; ++s) last_parts = last_parts && u[s] == n_r - m + s;
  if (last_parts) return positions;

  std::vector<Element> reference_parts;
  std::vector<PartGroupSpan> reference_groups;
  if (const Element* list = xml::first_child(pages[r], "part-list")) {
    for (const Element& sp : xml::children_named(*list, "score-part")) reference_parts.push_back(sp);
    // A group is carried over only if its whole span is percussion: with u = {3, 4}, a span 3 to 4
    // stays, while 2 to 4 is dropped because part 2 is not in u.
    for (PartGroupSpan& g : read_part_list(*list)) {
      bool inside = true;
      for (std::uint64_t i = g.first; inside && i <= g.last; ++i) inside = std::ranges::find(u, i) != u.end();
      if (inside) reference_groups.push_back(std::move(g));
    }
  }

  // Read for all pages before the first insert, because the unpitched indices refer to the pages
  // as they came.
  std::vector<Names> names;
  for (std::size_t p = 0; p < pages.size(); ++p) names.push_back(printed_names(pages[p], unpitched[p]));
  // A slot takes its name from the first full page that labels it; a page with fewer parts cannot
  // tell which slot its name belongs to.
  Names slot_names(m);
  for (std::size_t s = 0; s < m; ++s)
    for (std::size_t p = 0; p < pages.size() && !slot_names[s]; ++p)
      if (unpitched[p].size() == m) slot_names[s] = names[p][s];
  const bool slots_named = std::ranges::any_of(slot_names, [](const auto& n) { return n.has_value(); });

  std::vector<std::size_t> carry;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const std::vector<std::size_t>& v = unpitched[p];
    const std::size_t k = v.size();
    const std::vector<std::size_t> missing = p == r ? std::vector<std::size_t>{} : missing_unpitched_slots(u, v);
    if (missing.empty()) {
      // A page that needs nothing breaks the chain, so the next page is not placed by an older
      // one.
      carry.clear();
      continue;
    }
    Placement placement;
    if (k > 0)
      placement = place_on_ladder(names[p], slot_names, m, carry.size() == k ? carry : std::vector<std::size_t>{});
    std::vector<std::size_t> inserts;
    // The slots its own parts did not take are the ones to fill, turned into reference positions.
    if (placement.rungs) {
      for (std::size_t s = 0; s < m; ++s)
        if (std::ranges::find(placement.slots, s) == placement.slots.end()) inserts.push_back(u[s]);
    } else {
      // The fallback puts the page's parts in the last k slots, which matches inserting at the
      // first m - k. With m = 3 and k = 1 the part takes slot 2; with k = 0 every slot is missing.
      placement.slots.clear();
      for (std::size_t e = 0; e < k; ++e) placement.slots.push_back(e + (m - k));
      inserts = missing;
    }
    carry = placement.slots;

    Element& page = pages[p];
    std::vector<InsertedScorePart> inserted;
    for (const std::size_t q : inserts) {
      if (q >= reference_parts.size()) continue;
      // The returned index decides the shift: a row {0, 1, 2, 3} with a part inserted at 3 becomes
      // {0, 1, 2, 4}.
      const std::size_t taken = insert_empty_part(page, q);
      for (std::uint64_t& position : positions[p])
        if (position >= taken) ++position;
      inserted.emplace_back(q, reference_parts[q]);
    }
    // The reference positions that the page's own parts fill.
    std::vector<std::uint64_t> kept;
    for (const std::size_t position : u)
      if (std::ranges::find(inserts, position) == inserts.end()) kept.push_back(position);
    if (Element* list = xml::first_child(page, "part-list")) rebuild_part_list(*list, inserted, reference_groups, kept);
    renumber_parts(page);

    std::string note = "page " + std::to_string(p + 1) + ": ";
    std::string adr = "0474";
    if (k == 0) {
      note += "no Unpitched Part";
      adr = "0107";
    } else {
      note += std::to_string(k) + " of " + std::to_string(m) + " Unpitched Part(s)";
      const bool named = std::ranges::any_of(names[p], [](const auto& n) { return n.has_value(); });
      // Without a single named slot the note gives the counts alone and says nothing of how the
      // parts were placed.
      if (!slots_named) {
      } else if (!placement.rungs) {
        note += named ? ", its names do not place it, placed last" : ", unnamed, placed last";
      } else if (*placement.rungs == std::vector{music::Rung::position}) {
        note += ", unnamed, placed last";
      } else if (*placement.rungs == std::vector{music::Rung::label}) {
        note += ", placed by the names it prints";
        adr = "0479";
      } else {
        note += ", placed on the ladder by " + rungs_text(*placement.rungs);
        adr = "0480";
      }
    }
    merge_notes.push_back(note + "; empty ones inserted at " +
                          list_text(std::vector<std::uint64_t>(inserts.begin(), inserts.end())) + ", where page " +
                          std::to_string(r + 1) + " prints them (ADR " + adr + ")");
  }
  return positions;
}

}  // namespace kyv::musicxml::merge
