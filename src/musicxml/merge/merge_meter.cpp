#include "musicxml/merge/merge_meter.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <span>
#include <utility>

#include "musicxml/merge/merge_measures.hpp"
#include "musicxml/merge/merge_numbers.hpp"
#include "musicxml/merge/merge_signatures.hpp"
#include "musicxml/merge/merge_staves.hpp"
#include "musicxml/merge/merge_walk.hpp"
#include "music/meter.hpp"

namespace kyv::musicxml::merge {
namespace {

using xml::Element;
using xml::Node;

struct MeterTally {
  std::string key;
  const Element* element = nullptr;  // the first seen with that key
  std::size_t count = 0;
};

void count_vote(std::vector<MeterTally>& tally, const Element& time) {
  std::string key = meter_key(time);
  for (MeterTally& entry : tally)
    if (entry.key == key) {
      ++entry.count;
      return;
    }
  tally.push_back({std::move(key), &time, 1});
}

bool is_printed(const Element& time) {
  const std::string* shown = xml::attribute(time, "print-object");
  return shown == nullptr || *shown != "no";
}

std::vector<std::vector<const Element*>> measures_by_part(const Element& merged) {
  std::vector<std::vector<const Element*>> out;
  for (const Element& part : xml::children_named(merged, "part")) {
    std::vector<const Element*>& list = out.emplace_back();
    for (const Element& m : xml::children_named(part, "measure")) list.push_back(&m);
  }
  return out;
}

bool is_senza(const Element& time) { return xml::first_child(time, "senza-misura") != nullptr; }

bool any_senza_misura(const std::vector<std::vector<const Element*>>& parts) {
  for (const auto& measures : parts)
    for (const Element* m : measures)
      for (const Element& time : time_elements(m->children))
        if (is_senza(time)) return true;
  return false;
}

// Whether some measure of the part carries a time.
bool part_has_time(const Element& part) {
  for (const Element& m : xml::children_named(part, "measure"))
    if (!time_elements(m.children).empty()) return true;
  return false;
}

// The first <attributes> before the measure's first note, backup or forward;
// one is made after the leading <print> elements when there is none.
Element& attributes_for_time(Element& measure) {
  for (Node& n : measure.children) {
    if (walk::is_named(n, "note") || walk::is_named(n, "backup") || walk::is_named(n, "forward")) break;
    if (walk::is_named(n, "attributes")) return n.element;
  }
  std::size_t at = 0;
  while (at < measure.children.size() &&
         (walk::is_named(measure.children[at], "print") || measure.children[at].is_text()))
    ++at;
  Element attributes;
  attributes.name = "attributes";
  xml::insert_child(measure, at, Node::of_element(std::move(attributes)));
  return measure.children[at].element;
}

void apply_to_part(Element& part, const std::vector<std::optional<Element>>& decisions) {
  std::optional<std::string> running, column;
  const std::vector<Element*> measures = walk::elements_named(part, "measure");
  for (std::size_t j = 0; j < measures.size(); ++j) {
    Element& measure = *measures[j];
    const bool decided = j < decisions.size() && decisions[j].has_value();
    if (decided) column = meter_key(*decisions[j]);
    if (!column) {
      const auto times = time_elements(measure.children);
      if (!times.empty()) running = meter_key(times.back());
      continue;
    }
    bool matched = false;
    std::vector<const Element*> emptied;
    for (Element* attributes : walk::elements_named(measure, "attributes")) {
      const std::size_t removed = walk::remove_children_if(
          *attributes, [&](const Node& n) { return walk::is_named(n, "time") && meter_key(n.element) != *column; });
      if (xml::first_child(*attributes, "time") != nullptr) matched = true;
      if (removed > 0 && attributes->children.empty()) emptied.push_back(attributes);
    }
    walk::remove_emptied(measure, emptied);
    if (decided && !matched && running != column) insert_attribute_child(attributes_for_time(measure), *decisions[j]);
    running = column;
  }
}

// The meter the page leaves in force: the last time of the first part that
// carries one; none when that is senza misura.
std::optional<Element> meter_at_end(const std::vector<std::reference_wrapper<const Element>>& parts) {
  for (const Element& part : parts) {
    const Element* last = nullptr;
    for (const Element& m : xml::children_named(part, "measure"))
      for (const Element& time : time_elements(m.children)) last = &time;
    if (last != nullptr) return is_senza(*last) ? std::nullopt : std::optional<Element>(*last);
  }
  return std::nullopt;
}

// The first measure position at which some part carries a time that `counts`;
// `count` when there is none.
template <class Counts>
std::size_t first_column_with(const std::vector<std::reference_wrapper<const Element>>& parts, std::size_t count,
                              Counts counts) {
  std::size_t first = count;
  for (const Element& part : parts) {
    std::size_t c = 0;
    for (const Element& m : xml::children_named(part, "measure")) {
      if (c >= first) break;
      const auto times = time_elements(m.children);
      if (std::any_of(times.begin(), times.end(), counts)) first = c;
      ++c;
    }
  }
  return first;
}

std::size_t first_metered_column(const std::vector<std::reference_wrapper<const Element>>& parts, std::size_t count) {
  return first_column_with(parts, count, [](const Element& t) { return !is_senza(t); });
}

std::size_t first_shown_column(const std::vector<std::reference_wrapper<const Element>>& parts, std::size_t count) {
  return first_column_with(parts, count, [](const Element& t) { return is_printed(t); });
}

std::size_t sounding_measures(const std::vector<std::reference_wrapper<const Element>>& parts, std::size_t to,
                              std::size_t from = 0) {
  std::size_t n = 0;
  for (const Element& part : parts) {
    std::size_t c = 0;
    for (const Element& m : xml::children_named(part, "measure")) {
      if (c >= from && c < to && has_sounding_note(m)) ++n;
      ++c;
    }
  }
  return n;
}

Element value_element(const char* name, std::int64_t value) {
  Element e;
  e.name = name;
  e.children.push_back(Node::of_text(std::to_string(value)));
  return e;
}

// The printed time whose bar is `length` divisions long: on the beat unit in
// force where that counts it whole in a usual number of beats, else on the
// first unit of quarter, eighth, half, sixteenth and 32nd that does (2/4
// after 6/8, 4/4 after 3/8), else on the first that counts it whole; none
// when no unit does.
std::optional<Element> time_of_length(std::int64_t length, std::int64_t divisions, std::int64_t unit) {
  constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max() / 32;
  if (length <= 0 || length > kLargest || divisions <= 0 || divisions > kLargest) return std::nullopt;
  const std::int64_t whole = 4 * divisions;
  std::optional<std::int64_t> chosen;
  for (const std::int64_t beat_type :
       {unit, std::int64_t{4}, std::int64_t{8}, std::int64_t{2}, std::int64_t{16}, std::int64_t{32}}) {
    if (beat_type <= 0 || beat_type > 32 || (length * beat_type) % whole != 0) continue;
    if (!chosen) chosen = beat_type;
    if (music::snap_beats(length * beat_type / whole, beat_type) == length * beat_type / whole) {
      chosen = beat_type;
      break;
    }
  }
  if (!chosen) return std::nullopt;
  Element time;
  time.name = "time";
  time.children.push_back(Node::of_element(value_element("beats", length * *chosen / whole)));
  time.children.push_back(Node::of_element(value_element("beat-type", *chosen)));
  return time;
}

// Removes the times of the page's measures before `to` that `drop` picks;
// true when there was one.
template <class Drop>
bool drop_times(Element& page, std::size_t to, Drop drop) {
  bool dropped = false;
  for (Element* part : walk::elements_named(page, "part")) {
    std::size_t c = 0;
    for (Element* measure : walk::elements_named(*part, "measure")) {
      if (c >= to) break;
      std::vector<const Element*> emptied;
      for (Element* attributes : walk::elements_named(*measure, "attributes")) {
        const std::size_t removed = walk::remove_children_if(
            *attributes, [&](const Node& n) { return walk::is_named(n, "time") && drop(n.element, c); });
        dropped = dropped || removed > 0;
        if (removed > 0 && std::none_of(attributes->children.begin(), attributes->children.end(),
                                        [](const Node& n) { return n.is_element(); })) {
          xml::drop_text_nodes(*attributes);
          emptied.push_back(attributes);
        }
      }
      walk::remove_emptied(*measure, emptied);
      ++c;
    }
  }
  return dropped;
}

bool drop_senza_times(Element& page, std::size_t to) {
  return drop_times(page, to, [](const Element& time, std::size_t) { return is_senza(time); });
}

// The beats and beat type of a time, held small enough that two of them
// multiply within 64 bits.
std::optional<TimeBeats> beats_of(const Element& time) {
  const std::optional<TimeBeats> b = time_beats(time);
  return b && b->beats <= 1024 && b->beat_type <= 1024 ? b : std::nullopt;
}

bool same_bar(const Element& a, const Element& b) {
  const auto x = beats_of(a), y = beats_of(b);
  return x && y && x->beats * y->beat_type == y->beats * x->beat_type;
}

// The page's bars as the meter rules count them: every measure column but a
// pickup and the halves of a bar split by a repeat, whose lengths are no
// bar's of the meter.
struct PageBars {
  std::vector<std::reference_wrapper<const Element>> parts;
  std::vector<bool> half;  // per column

  explicit PageBars(const Element& page) : parts(xml::children_named(page, "part")) {
    for (const Element& part : parts) {
      const auto measures = xml::children_named(part, "measure");
      half.resize(std::max(half.size(), measures.size()), false);
      for (std::size_t c = 0; c < measures.size(); ++c) {
        const std::string* implicit = xml::attribute(measures[c].get(), "implicit");
        if (implicit == nullptr || *implicit != "yes") continue;
        half[c] = true;
        if (c > 0) half[c - 1] = true;
      }
    }
  }
  bool counts(std::size_t c) const { return c >= half.size() || !half[c]; }
  std::size_t fit(const Element& time, std::size_t from, std::size_t to) const {
    std::size_t n = 0;
    for (std::size_t c = from; c < to; ++c)
      if (counts(c)) n += count_fitting_measures(parts, time, c, c + 1);
    return n;
  }
  std::size_t sounding(std::size_t from, std::size_t to) const {
    std::size_t n = 0;
    for (std::size_t c = from; c < to; ++c)
      if (counts(c)) n += sounding_measures(parts, c + 1, c);
    return n;
  }
  // Whether at least half the sounding measures of column c fit the time.
  bool column_fits(const Element& time, std::size_t c) const {
    const std::size_t fitting = fit(time, c, c + 1);
    return fitting > 0 && 2 * fitting >= sounding(c, c + 1);
  }
};

// Of the meters the bars at columns from..to-1 are long, the one most of them
// fit, other than a meter of `in_force`'s bar; with the bars it fits.
std::pair<std::optional<Element>, std::size_t> meter_of_bars(const PageBars& bars, const Element& in_force,
                                                             std::size_t from, std::size_t to) {
  std::int64_t unit = 4;
  if (const auto b = beats_of(in_force)) unit = b->beat_type;
  std::optional<Element> best;
  std::size_t best_fit = 0;
  for (const Element& part : bars.parts) {
    std::optional<std::int64_t> divisions;
    std::size_t c = 0;
    for (const Element& m : xml::children_named(part, "measure")) {
      if (const auto d = divisions_of(m.children)) divisions = d;
      const std::size_t at = c++;
      if (at < from || at >= to || !bars.counts(at) || !divisions || !has_sounding_note(m)) continue;
      const std::optional<std::int64_t> length = measure_length(m.children);
      std::optional<Element> time = length ? time_of_length(*length, *divisions, unit) : std::nullopt;
      if (!time || same_bar(*time, in_force) || (best && meter_key(*time) == meter_key(*best))) continue;
      const std::size_t fit = bars.fit(*time, from, to);
      if (fit > best_fit) {
        best_fit = fit;
        best = std::move(time);
      }
    }
  }
  return {std::move(best), best_fit};
}

// A page without a printed meter before `open` whose bars run in the meter in
// force and then, from some bar to `open`, in one other length, or whose bars
// keep one other length from its start where most of them do not fit the
// meter in force: the print changed meter and the reader missed the sign, so
// the page takes the meter of that length from there. More than half the
// bars on either side must fit their meter, two bars at least stand on
// either side of a change within the page (one odd bar is a misreading, and
// the bar closing a piece that opened with a pickup is short), and the bar
// of the change fits its meter. The
// column of the change; none when the page's bars do not read so. `dropped`
// picks the times the page loses before `open`.
template <class Dropped>
std::optional<std::size_t> change_meter_on_page(Element& page, const Element& in_force, std::size_t open,
                                                std::size_t& fitting, Dropped dropped) {
  const PageBars bars(std::as_const(page));
  const std::size_t kept = bars.fit(in_force, 0, open);
  std::optional<std::size_t> change;
  std::optional<Element> best;
  std::size_t best_score = kept;
  for (std::size_t c = 0; c + 2 <= open; c = c == 0 ? 2 : c + 1) {
    const std::size_t before = bars.fit(in_force, 0, c);
    if (c == 0 ? 2 * kept >= bars.sounding(0, open) : 2 * before <= bars.sounding(0, c)) continue;
    auto [time, fit] = meter_of_bars(bars, in_force, c, open);
    if (!time || 2 * fit <= bars.sounding(c, open) || before + fit <= best_score) continue;
    // The change stands at a bar of its meter, and two bars at least keep it.
    std::size_t keeping = 0;
    for (std::size_t k = c; k < open; ++k) keeping += bars.column_fits(*time, k) ? 1 : 0;
    if (keeping < 2 || (c > 0 && !bars.column_fits(*time, c))) continue;
    best_score = before + fit;
    change = c;
    best = std::move(time);
  }
  if (!change) return std::nullopt;
  drop_times(page, open, dropped);
  for (Element* part : walk::elements_named(page, "part")) {
    const std::vector<Element*> measures = walk::elements_named(*part, "measure");
    if (*change < measures.size()) insert_attribute_child(attributes_for_time(*measures[*change]), *best);
  }
  fitting = best_score;
  return change;
}

// A time shown on the page that none of the bars it governs fits, where more
// than half of them fit the meter before it, was misread: the print's sign
// would govern their lengths. Each such time is dropped from every part, with
// a line in `messages`; `in_force` is the meter before the page, if any.
void drop_times_no_bar_fits(Element& page, std::size_t p, std::optional<Element> in_force,
                            std::vector<std::string>& messages) {
  const PageBars bars(std::as_const(page));
  const std::vector<std::reference_wrapper<const Element>>& parts = bars.parts;
  std::size_t count = 0;
  for (const Element& part : parts) count = std::max(count, xml::children_named(part, "measure").size());
  std::vector<std::size_t> unfit;
  for (std::size_t c = first_shown_column(parts, count); c < count; c = next_time_signature(parts, c, count)) {
    std::optional<Element> shown;
    for (const Element& part : parts) {
      const auto measures = xml::children_named(part, "measure");
      if (c < measures.size())
        for (const Element& time : time_elements(measures[c].get().children))
          if (is_printed(time) && !shown) shown = time;
    }
    if (!shown || is_senza(*shown)) {
      in_force = std::nullopt;
      continue;
    }
    const std::size_t to = next_time_signature(parts, c, count);
    if (in_force && !same_bar(*shown, *in_force) && bars.fit(*shown, c, to) == 0 &&
        2 * bars.fit(*in_force, c, to) > bars.sounding(c, to)) {
      unfit.push_back(c);
      messages.push_back("page " + std::to_string(p + 1) + ": the time read at its measure " + std::to_string(c + 1) +
                         " fits none of its bars, which keep the meter before it; it is not taken");
      continue;
    }
    in_force = *shown;
  }
  if (!unfit.empty())
    drop_times(page, count, [&](const Element& time, std::size_t c) {
      return is_printed(time) && std::find(unfit.begin(), unfit.end(), c) != unfit.end();
    });
}

// The first meter the page carries: the first time of the first part that
// carries one other than senza misura; none when no part does.
std::optional<Element> first_meter(const std::vector<std::reference_wrapper<const Element>>& parts) {
  for (const Element& part : parts)
    for (const Element& m : xml::children_named(part, "measure"))
      for (const Element& time : time_elements(m.children))
        if (!is_senza(time)) return time;
  return std::nullopt;
}

// The pages that open the piece written senza misura, before any page
// carries a meter, take the first meter a later page carries where at least
// half their sounding bars fit it, as a page after a meter does: the print
// states the piece's meter at its start, and the reader missed it, so the
// meter is shown there.
void open_with_later_meter(std::vector<Element>& pages, std::vector<std::string>& messages) {
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const std::vector<std::reference_wrapper<const Element>> parts =
        xml::children_named(std::as_const(pages[p]), "part");
    if (std::any_of(parts.begin(), parts.end(), [](const Element& part) {
          for (const Element& m : xml::children_named(part, "measure"))
            for (const Element& time : time_elements(m.children))
              if (!is_senza(time)) return true;
          return false;
        }))
      return;  // a meter in force from here
    std::optional<Element> later;
    std::size_t from = p + 1;
    for (; from < pages.size() && !later; ++from)
      later = first_meter(xml::children_named(std::as_const(pages[from]), "part"));
    if (!later) return;
    std::size_t count = 0;
    for (const Element& part : parts) count = std::max(count, xml::children_named(part, "measure").size());
    const std::size_t fitting = count_fitting_measures(parts, *later, 0, count);
    if (fitting == 0 || 2 * fitting < sounding_measures(parts, count) || !drop_senza_times(pages[p], count)) continue;
    xml::remove_attribute(*later, "print-object");
    for (Element* part : walk::elements_named(pages[p], "part")) {
      const std::vector<Element*> measures = walk::elements_named(*part, "measure");
      if (!measures.empty()) insert_attribute_child(attributes_for_time(*measures.front()), *later);
    }
    messages.push_back("page " + std::to_string(p + 1) + ": senza misura replaced by the meter of page " +
                       std::to_string(from) + " (" + std::to_string(fitting) + " bar(s) fit)");
    return;  // the pages after it continue its meter
  }
}

}  // namespace

void continue_meter_across_pages(std::vector<Element>& pages, std::vector<std::string>& messages) {
  open_with_later_meter(pages, messages);
  std::optional<Element> in_force;
  std::size_t from_page = 0;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    drop_times_no_bar_fits(pages[p], p, in_force, messages);
    const std::vector<std::reference_wrapper<const Element>> parts =
        xml::children_named(std::as_const(pages[p]), "part");
    if (p > 0 && in_force) {
      const std::string page = "page " + std::to_string(p + 1) + ": ";
      const std::string of_page = "the meter of page " + std::to_string(from_page + 1);
      std::size_t count = 0;
      for (const Element& part : parts) count = std::max(count, xml::children_named(part, "measure").size());
      const std::size_t open = first_metered_column(parts, count);
      const bool senza = std::any_of(parts.begin(), parts.end(), [&](const Element& part) {
        std::size_t c = 0;
        for (const Element& m : xml::children_named(part, "measure")) {
          if (c++ >= open) break;
          for (const Element& time : time_elements(m.children))
            if (is_senza(time)) return true;
        }
        return false;
      });
      const std::size_t fitting = count_fitting_measures(parts, *in_force, 0, open);
      std::size_t kept = 0;
      const auto fit_text = [&] { return " (" + std::to_string(kept) + " bar(s) fit)"; };
      // Half the bars are enough: a misread rhythm leaves a bar short or long
      // without the page being unmeasured.
      if (senza && fitting > 0 && 2 * fitting >= sounding_measures(parts, open) && drop_senza_times(pages[p], open)) {
        kept = fitting;
        messages.push_back(page + "senza misura replaced by " + of_page + fit_text());
      } else if (senza) {
        // Senza misura stands only where no meter fits the page's bars.
        const auto dropped = [](const Element& time, std::size_t) { return is_senza(time); };
        if (const auto change = change_meter_on_page(pages[p], *in_force, open, kept, dropped))
          messages.push_back(page + "senza misura replaced by " +
                             (*change == 0 ? std::string("the meter its bars keep")
                                           : of_page + " and, from its measure " + std::to_string(*change + 1) +
                                                 ", the meter its bars keep") +
                             fit_text());
      } else {
        // A page that shows no meter keeps the one in force, unless its bars
        // keep another; its hidden times, the reader's guesses, go.
        const auto dropped = [](const Element& time, std::size_t) { return !is_printed(time); };
        if (const auto change =
                change_meter_on_page(pages[p], *in_force, first_shown_column(parts, count), kept, dropped))
          messages.push_back(page +
                             (*change == 0 ? "the meter its bars keep in place of " + of_page
                                           : of_page + " and, from its measure " + std::to_string(*change + 1) +
                                                 ", the meter its bars keep") +
                             fit_text());
      }
    }
    const std::vector<std::reference_wrapper<const Element>> after =
        xml::children_named(std::as_const(pages[p]), "part");
    if (std::any_of(after.begin(), after.end(), [](const Element& part) { return part_has_time(part); })) {
      // A page of hidden times only keeps the meter in force: the merge drops
      // them after a part's first measure.
      std::optional<Element> at_end = meter_at_end(after);
      if (!in_force || first_shown_column(after, std::numeric_limits<std::size_t>::max()) !=
                           std::numeric_limits<std::size_t>::max()) {
        in_force = std::move(at_end);
        from_page = p;
      } else if (at_end && meter_key(*at_end) == meter_key(*in_force)) {
        from_page = p;
      }
    }
  }
}

std::string meter_key(const Element& time) {
  std::string key;
  for (const Node& n : time.children)
    if (n.is_element()) xml::append_element(key, n.element);
  return key;
}

std::vector<std::optional<Element>> vote_meters(const Element& merged, const std::vector<bool>& starts_with_padding) {
  const std::vector<std::vector<const Element*>> parts = measures_by_part(merged);
  const std::vector<std::reference_wrapper<const Element>> part_refs = xml::children_named(merged, "part");
  std::size_t n = 0;
  for (const auto& measures : parts) n = std::max(n, measures.size());
  std::vector<std::optional<Element>> decisions(n);
  std::optional<std::string> previous_key;
  std::optional<Element> previous;
  for (std::size_t c = 0; c < n; ++c) {
    std::vector<MeterTally> printed, hidden;
    for (std::size_t k = 0; k < parts.size(); ++k) {
      if (c == 0 && k < starts_with_padding.size() && starts_with_padding[k]) continue;
      if (c >= parts[k].size()) continue;
      for (const Element& time : time_elements(parts[k][c]->children))
        count_vote(is_printed(time) ? printed : hidden, time);
    }
    const bool from_hidden = c == 0 && printed.empty();
    const std::vector<MeterTally>& candidates = from_hidden ? hidden : printed;
    if (candidates.empty()) continue;
    const MeterTally* winner = &candidates.front();
    for (const MeterTally& entry : candidates)
      if (entry.count > winner->count) winner = &entry;
    if (from_hidden && candidates.size() >= 2) {
      const std::size_t next = next_time_signature(part_refs, 0, n);
      std::size_t best = 0;
      for (const MeterTally& entry : candidates) {
        const std::size_t score = count_fitting_measures(part_refs, *entry.element, 0, next);
        if (score > best) {
          best = score;
          winner = &entry;
        }
      }
    }
    if (previous_key == winner->key) continue;
    bool gap = false;
    for (const auto& measures : parts) {
      if (c >= measures.size()) continue;
      const Element& m = *measures[c];
      if (m.children.empty() || !has_sounding_note(m)) continue;
      const auto times = time_elements(m.children);
      if (std::none_of(times.begin(), times.end(), [](const Element& t) { return is_printed(t); })) gap = true;
    }
    if (gap && previous) {
      const std::size_t next = next_time_signature(part_refs, c, n);
      if (count_fitting_measures(part_refs, *previous, c, next) >
          count_fitting_measures(part_refs, *winner->element, c, next))
        continue;
    }
    previous_key = winner->key;
    previous = *winner->element;
    decisions[c] = *winner->element;
  }
  return decisions;
}

void settle_meter(Element& merged, const std::vector<bool>& starts_with_padding) {
  if (any_senza_misura(measures_by_part(merged))) return;
  const std::vector<std::optional<Element>> decisions = vote_meters(merged, starts_with_padding);
  for (Element* part : walk::elements_named(merged, "part"))
    if (part_has_time(*part)) apply_to_part(*part, decisions);
}

}  // namespace kyv::musicxml::merge
