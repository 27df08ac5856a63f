#include "musicxml/merge/merge_meter.hpp"

#include <algorithm>
#include <functional>
#include <span>
#include <utility>

#include "musicxml/merge/merge_measures.hpp"
#include "musicxml/merge/merge_signatures.hpp"
#include "musicxml/merge/merge_staves.hpp"
#include "musicxml/merge/merge_walk.hpp"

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

// The first measure position at which some part carries a time other than
// senza misura; `count` when there is none.
std::size_t first_metered_column(const std::vector<std::reference_wrapper<const Element>>& parts, std::size_t count) {
  std::size_t first = count;
  for (const Element& part : parts) {
    std::size_t c = 0;
    for (const Element& m : xml::children_named(part, "measure")) {
      if (c >= first) break;
      const auto times = time_elements(m.children);
      if (std::any_of(times.begin(), times.end(), [](const Element& t) { return !is_senza(t); })) first = c;
      ++c;
    }
  }
  return first;
}

std::size_t sounding_measures(const std::vector<std::reference_wrapper<const Element>>& parts, std::size_t to) {
  std::size_t n = 0;
  for (const Element& part : parts) {
    std::size_t c = 0;
    for (const Element& m : xml::children_named(part, "measure"))
      if (c++ < to && has_sounding_note(m)) ++n;
  }
  return n;
}

// Removes the senza-misura times of the page's measures before `to`; true
// when there was one.
bool drop_senza_times(Element& page, std::size_t to) {
  bool dropped = false;
  for (Element* part : walk::elements_named(page, "part")) {
    std::size_t c = 0;
    for (Element* measure : walk::elements_named(*part, "measure")) {
      if (c++ >= to) break;
      std::vector<const Element*> emptied;
      for (Element* attributes : walk::elements_named(*measure, "attributes")) {
        const std::size_t removed = walk::remove_children_if(
            *attributes, [](const Node& n) { return walk::is_named(n, "time") && is_senza(n.element); });
        dropped = dropped || removed > 0;
        if (removed > 0 && std::none_of(attributes->children.begin(), attributes->children.end(),
                                        [](const Node& n) { return n.is_element(); })) {
          xml::drop_text_nodes(*attributes);
          emptied.push_back(attributes);
        }
      }
      walk::remove_emptied(*measure, emptied);
    }
  }
  return dropped;
}

}  // namespace

void continue_meter_across_pages(std::vector<Element>& pages, std::vector<std::string>& messages) {
  std::optional<Element> in_force;
  std::size_t from_page = 0;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const std::vector<std::reference_wrapper<const Element>> parts =
        xml::children_named(std::as_const(pages[p]), "part");
    if (p > 0 && in_force) {
      std::size_t count = 0;
      for (const Element& part : parts) count = std::max(count, xml::children_named(part, "measure").size());
      const std::size_t open = first_metered_column(parts, count);
      const std::size_t fitting = count_fitting_measures(parts, *in_force, 0, open);
      // Half the bars are enough: a misread rhythm leaves a bar short or long
      // without the page being unmeasured.
      if (fitting > 0 && 2 * fitting >= sounding_measures(parts, open) && drop_senza_times(pages[p], open))
        messages.push_back("page " + std::to_string(p + 1) + ": senza misura replaced by the meter of page " +
                           std::to_string(from_page + 1) + " (" + std::to_string(fitting) + " bar(s) fit)");
    }
    const std::vector<std::reference_wrapper<const Element>> after =
        xml::children_named(std::as_const(pages[p]), "part");
    if (std::any_of(after.begin(), after.end(), [](const Element& part) { return part_has_time(part); })) {
      in_force = meter_at_end(after);
      from_page = p;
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
