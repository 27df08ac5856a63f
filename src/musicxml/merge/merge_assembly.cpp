/*
 * Builds the measures of the merged document and numbers them. Page by page, the measures are
 * copied into the merged parts by position, and parts that come up short are padded, so that a
 * measure index means the same bar in each part. MeasureAssembly carries what later steps need to
 * know of each column: its printed number, whether it is padding, where pages start and which bars
 * were joined. Its bar numbers and padding flags must stay in step with the measures. Numbers are
 * written once the columns are final, and the page starts are compared with them after that.
 */
#include "musicxml/merge/merge_assembly.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "core/rounding.hpp"
#include "musicxml/merge/merge_bar_joins.hpp"
#include "musicxml/merge/merge_barlines.hpp"
#include "musicxml/merge/merge_numbers.hpp"

namespace kyv::musicxml::merge {
namespace {

using xml::Element;
using xml::Node;

// A bar number as the pages print it: the "number" attribute stripped of
// every byte of code 32 or below at both ends, 1 to 18 decimal digits.
std::optional<std::int64_t> bar_number(const Element& measure) {
  const std::string* number = xml::attribute(measure, "number");
  if (number == nullptr) return std::nullopt;
  std::string_view s = *number;
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  // At most 18 digits always fit an int64, so the conversion below cannot overflow. " 007 " reads
  // as 7, while "12a", "-3" and an empty text give none.
  if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int64_t v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// The pointers lead into the part's own list of children and hold only until a child is added to
// or removed from it.
std::vector<Element*> measures_of(Element& part) {
  std::vector<Element*> out;
  for (Node& n : part.children)
    if (n.is_element() && n.element.name == "measure") out.push_back(&n.element);
  return out;
}

std::size_t measure_count(const Element& part) { return xml::children_named(part, "measure").size(); }

// The divisions in force at each measure of the part.
std::vector<std::optional<std::int64_t>> divisions_in_force(const std::vector<Element*>& measures) {
  // An entry stays empty until the first declaration and then repeats the last one: measures
  // declaring nothing, 8, nothing, 4 give none, 8, 8, 4.
  std::vector<std::optional<std::int64_t>> out;
  std::optional<std::int64_t> carried;
  for (const Element* m : measures) {
    if (const auto d = divisions_of(m->children)) carried = d;
    out.push_back(carried);
  }
  return out;
}

// The bar the part's last divisions and time signature ask for:
// divisions x beats x 4 / beat type, none when either is missing or below 1,
// or the length does not fit.
std::optional<std::int64_t> bar_of_time(const std::vector<Element*>& measures) {
  std::optional<std::int64_t> divisions;
  std::optional<TimeBeats> bar;
  // Divisions and time are followed separately, each keeping its last readable value, so they may
  // come from different measures.
  for (const Element* m : measures)
    for (const auto& attributes : xml::children_named(*m, "attributes")) {
      if (const Element* d = xml::first_child(attributes.get(), "divisions"))
        if (const std::string* text = xml::first_text(*d)) {
          // Read as a double, so a fraction is cut off. The bound matters because converting a
          // double outside the int64 range is undefined behaviour.
          double v = 0;
          if (parse_number(xml::trim(*text), v) && std::isfinite(v) && std::abs(v) < 0x1p63)
            divisions = static_cast<std::int64_t>(v);
        }
      if (const Element* time = xml::first_child(attributes.get(), "time"))
        if (const auto read = time_beats(*time)) bar = read;  // a senza misura keeps the bar before it
    }
  if (!divisions || !bar || *divisions < 1) return std::nullopt;
  // With 8 divisions to the quarter, 6/8 gives 8 x 6 x 4 / 8 = 24. The product is formed in the
  // wide type and tested against the int64 range before it is narrowed.
  const WideUnsigned length = WideUnsigned(*divisions) * WideUnsigned(bar->beats) * 4 / WideUnsigned(bar->beat_type);
  if (length > WideUnsigned(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(length);
}

// What one padding measure is built from. Either field may be absent: without a length the measure
// holds no rest, without a width it gets no such attribute.
struct Padding {
  std::optional<std::int64_t> length;
  std::optional<std::string> width;
};

// The result has no number attribute; number_bars puts one in when it finds none.
Element padding_measure(const Padding& record) {
  Element measure;
  measure.name = "measure";
  if (record.width) measure.attributes.emplace_back("width", *record.width);
  if (!record.length) return measure;
  const auto leaf = [](std::string name, std::string text) {
    Element e;
    e.name = std::move(name);
    if (!text.empty()) e.children.push_back(Node::of_text(std::move(text)));
    return e;
  };
  Element rest = leaf("rest", "");
  // Marks the rest as filling the whole measure; the duration below gives its length in the part's
  // own divisions.
  rest.attributes.emplace_back("measure", "yes");
  Element note;
  note.name = "note";
  note.children.push_back(Node::of_element(std::move(rest)));
  note.children.push_back(Node::of_element(leaf("duration", std::to_string(*record.length))));
  note.children.push_back(Node::of_element(leaf("voice", "1")));
  measure.children.push_back(Node::of_element(std::move(note)));
  return measure;
}

// Per measure of the part, whether it is the second half of a bar split by a
// repeat: marked implicit after the first measure, with a repeat on the bar
// line between it and the measure before.
std::vector<bool> second_halves(const Element* part) {
  // The first measure is never a second half, as nothing stands before it; the callers rely on
  // this. A null part gives an empty list.
  std::vector<bool> out;
  if (part == nullptr) return out;
  const Element* before = nullptr;
  for (const Node& n : part->children) {
    if (!n.is_element() || n.element.name != "measure") continue;
    const Element& m = n.element;
    const std::string* implicit = xml::attribute(m, "implicit");
    out.push_back(before != nullptr && implicit != nullptr && *implicit == "yes" &&
                  (has_repeat_barline(before->children, "right", "backward") ||
                   has_repeat_barline(m.children, "left", "forward")));
    before = &m;
  }
  return out;
}

// Where the measure's sounding notes end: the furthest end of a note with a
// pitch, 0 for a measure of rests.
std::int64_t sounding_end(const Element& measure) {
  // p is the running position and start the onset of the last note that was not a chord member. A
  // pitched 4, a rest of 4, a backup of 8 and a pitched 6 move p to 4, 8, 0 and 6, and the end is
  // 6: the rest advances p but does not count as sound.
  std::int64_t p = 0, start = 0, end = 0;
  for (const Node& n : measure.children) {
    if (!n.is_element()) continue;
    const Element& e = n.element;
    const std::optional<std::int64_t> d = duration_of(e);
    if (e.name == "backup" && d) p = saturating_sub(p, *d);
    if (e.name == "forward" && d) p = saturating_add(p, *d);
    if (e.name != "note" || !d) continue;
    // A chord member sounds from the onset of the note before it, so it neither moves p nor takes
    // a new start.
    if (xml::first_child(e, "chord") == nullptr) {
      start = p;
      p = saturating_add(p, *d);
    }
    if (xml::first_child(e, "pitch") != nullptr || xml::first_child(e, "unpitched") != nullptr)
      end = std::max(end, saturating_add(start, *d));
  }
  return end;
}

}  // namespace

std::string list_text(const std::vector<std::uint64_t>& counts) {
  std::string out = "[";
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(counts[i]);
  }
  return out + "]";
}

// The numbers come from the first of the longest parts. A part no longer than the one already read
// is passed over unread, so a bad number there does no harm; one unreadable number in a part that
// is read leaves the whole page without numbers.
std::optional<std::vector<std::int64_t>> printed_bar_numbers(const std::vector<const Element*>& parts) {
  std::vector<std::int64_t> numbers;
  for (const Element* part : parts) {
    const auto measures = xml::children_named(*part, "measure");
    if (measures.size() <= numbers.size()) continue;
    std::vector<std::int64_t> read;
    for (const Element& m : measures) {
      const std::optional<std::int64_t> n = bar_number(m);
      if (!n) return std::nullopt;
      read.push_back(*n);
    }
    numbers = std::move(read);
  }
  if (numbers.empty()) return std::nullopt;
  return numbers;
}

bool keeps_printed_numbers(const std::optional<std::vector<std::int64_t>>& numbers,
                           std::optional<std::int32_t> provenance) {
  // Codes 1 and 3 keep the numbers and 2 drops them, whatever they look like. Any other code, or
  // none, leaves the choice to the numbers.
  if (provenance == 1 || provenance == 3) return true;
  if (provenance == 2) return false;
  if (!numbers) return false;
  const std::vector<std::int64_t>& n = *numbers;
  // The list must hold at least one number. A plain count such as 1, 2, 3 could be mere counting
  // and is not kept; 5, 6, 7 is kept for its start and 1, 2, 4 for its gap.
  if (n.front() > 1) return true;
  for (std::size_t i = 1; i < n.size(); ++i)
    if (n[i] - n[i - 1] != 1) return true;
  return false;
}

std::string rescaled_width(const std::string& width, double factor) {
  double v = 0;
  const std::string_view stripped = xml::trim(width);
  if (stripped.empty() || !parse_number(stripped, v) || !std::isfinite(v)) return width;
  return number_text(v * factor);
}

// Brings each merged part up to target measures for the page just copied and returns how many were
// added. The before list holds each part's measure count from before that copy. Since a part gets
// no more than target from a page, parts that were level before the page are level after it.
std::uint64_t pad_parts(Element& merged, std::size_t target, const std::vector<std::uint64_t>& before,
                        MeasureAssembly& assembly) {
  std::vector<std::reference_wrapper<Element>> parts = xml::children_named(merged, "part");
  std::vector<std::vector<Element*>> measures;
  std::vector<std::vector<std::optional<std::int64_t>>> divisions;
  for (Element& part : parts) {
    measures.push_back(measures_of(part));
    divisions.push_back(divisions_in_force(measures.back()));
  }

  std::vector<std::vector<Padding>> records(parts.size());
  std::uint64_t added = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const std::size_t held = measures[k].size();
    // With 14 measures held, 10 before the page and a target of 6, the part received 4 and gets
    // padding at indexes 14 and 15. The min keeps the unsigned subtraction from wrapping.
    const std::size_t received = held - std::min<std::size_t>(held, before[k]);
    if (received >= target) continue;
    // Our divisions, 0 for none (a declared value is at least 1).
    std::int64_t ours = divisions[k].empty() ? 0 : divisions[k].back().value_or(0);
    // A part that has declared nothing so far takes the first divisions found for it on any page,
    // so padding ahead of its first entry is already counted in the divisions it will open with.
    if (ours == 0 && k < assembly.first_divisions.size()) ours = assembly.first_divisions[k].value_or(0);
    // The outer optional tells whether the bar has been looked up, the inner one whether there was
    // any, so a part without a time signature is not searched again for each measure.
    std::optional<std::optional<std::int64_t>> from_time;  // the part's own bar, read once
    for (std::size_t i = held; i < held + (target - received); ++i) {
      Padding& record = records[k].emplace_back();
      bool found = false;
      // The length is taken from the first part whose measure in the same column has one. The
      // measure lists date from before this call's padding, so padding added here is not
      // consulted.
      for (std::size_t x = 0; x < parts.size() && !found; ++x) {
        if (i >= measures[x].size()) continue;
        const std::optional<std::int64_t> length = measure_length(measures[x][i]->children);
        if (!length) continue;
        found = true;
        const std::optional<std::int64_t> theirs = divisions[x][i];
        // Durations count in the divisions of their own part: a bar of 32 at 8 divisions is a bar
        // of 16 at 4. Where either value is unknown, the length is taken over as it stands.
        if (theirs && *theirs >= 1 && ours > 0 && *theirs != ours)
          record.length = converted_duration(*length, *theirs, ours);
        else
          record.length = length;
      }
      // No part knows how long this bar is, so the part's last time signature decides; without one
      // the padding measure stays empty.
      if (!found) {
        if (!from_time) from_time = bar_of_time(measures[k]);
        record.length = *from_time;
      }
      // Looked up apart from the length, so the two may come from different parts. The page's
      // widths were already rescaled when they were copied.
      for (std::size_t x = 0; x < parts.size(); ++x)
        if (i < measures[x].size())
          if (const std::string* width = xml::attribute(*measures[x][i], "width")) {
            record.width = *width;
            break;
          }
    }
  }
  // Measures are added only now that all records are complete: adding a child can move a part's
  // children in memory, and the pointers in the measure lists above would then dangle.
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (records[k].empty()) continue;
    // The list was taken before any padding went in, so empty means that the part's very first
    // measure is a padding one.
    if (measures[k].empty()) assembly.starts_with_padding[k] = true;
    for (const Padding& record : records[k]) {
      parts[k].get().children.push_back(Node::of_element(padding_measure(record)));
      assembly.padding[k].push_back(true);
      ++added;
    }
  }
  return added;
}

MeasureAssembly assemble_measures(Element& merged, const std::vector<Element>& pages,
                                  const std::vector<std::uint64_t>& page_part_counts,
                                  const std::vector<ScalingRatio>& page_scales,
                                  const std::vector<std::int32_t>& bar_number_provenance, bool structure_settled,
                                  std::vector<std::string>& messages) {
  MeasureAssembly out;
  // These references stay good while measures are added inside a part, but would not survive a
  // part being added to or removed from the merged document.
  std::vector<std::reference_wrapper<Element>> merged_parts = xml::children_named(merged, "part");
  const std::size_t width = merged_parts.size();

  // The first divisions each part position declares, page after page.
  out.first_divisions.resize(width);
  // Searched over all pages before any measure is copied, because padding on an early page may
  // need the divisions a part declares only on a later one.
  for (const Element& page : pages) {
    const auto parts = xml::children_named(page, "part");
    for (std::size_t k = 0; k < std::min(width, parts.size()); ++k) {
      if (out.first_divisions[k]) continue;
      for (const Element& m : xml::children_named(parts[k], "measure"))
        if (const auto d = divisions_of(m.children)) {
          out.first_divisions[k] = d;
          break;
        }
    }
  }

  // Says only that the counts differ, and stays silent where the caller has already settled which
  // part is which.
  if (std::set<std::uint64_t>(page_part_counts.begin(), page_part_counts.end()).size() >= 2 && !structure_settled)
    messages.push_back("part counts differ across pages: " + list_text(page_part_counts) +
                       ". Usually a system-grouping error on a page (issue #56). No measure is dropped: parts align "
                       "by index and missing ones get padding measures.");

  out.starts_with_padding.assign(width, false);
  out.padding.assign(width, {});
  for (std::size_t p = 0; p < pages.size(); ++p) {
    std::vector<const Element*> parts;
    for (const Element& part : xml::children_named(pages[p], "part")) parts.push_back(&part);
    // A skipped page adds no measures, numbers or page start. The loop index still moves on, so
    // codes, scales and part counts stay matched to their pages.
    if (parts.empty()) {
      messages.push_back("page " + std::to_string(p + 1) + " has no parts, skipped");
      continue;
    }
    std::size_t longest = 0;
    for (const Element* part : parts) longest = std::max(longest, measure_count(*part));

    const std::optional<std::vector<std::int64_t>> numbers = printed_bar_numbers(parts);
    const std::optional<std::int32_t> code =
        bar_number_provenance.empty() ? std::nullopt : std::optional<std::int32_t>(bar_number_provenance[p]);
    // the second half of a bar split by a repeat repeats its bar's number
    // without the page's numbers being printed ones
    std::optional<std::vector<std::int64_t>> counted = numbers;
    // The flags are paired with the numbers by index, so they are used only when the two lists are
    // equally long. Numbers 1, 2, 2, 3 with the third bar a second half become 1, 2, 3, a plain
    // count. The first bar is never taken out, so the list cannot become empty.
    if (const std::vector<bool> halves = second_halves(parts.front()); counted && halves.size() == counted->size()) {
      std::vector<std::int64_t> bars;
      for (std::size_t i = 0; i < halves.size(); ++i)
        if (!halves[i]) bars.push_back((*counted)[i]);
      counted = std::move(bars);
    }
    const bool keep = keeps_printed_numbers(counted, code);
    // Adds one record per column of the page, the same number each merged part gains from copying
    // and padding. The full list is used here, not the one without second halves, to keep the
    // columns aligned.
    for (std::size_t i = 0; i < longest; ++i)
      out.bar_numbers.push_back(numbers && i < numbers->size() ? BarNumberRecord{(*numbers)[i], keep}
                                                               : BarNumberRecord{});

    // Must be counted before the copy below, as pad_parts works out from it what each part
    // received.
    std::vector<std::uint64_t> before;
    for (const Element& part : merged_parts) before.push_back(measure_count(part));
    // Counts the measures before any joining. Joins are not worked into this value later, so
    // whoever reads it has to allow for them.
    if (width > 0) out.page_starts.push_back({before.front(), p});

    const ScalingRatio scale = p < page_scales.size() ? page_scales[p] : ScalingRatio{};
    for (std::size_t k = 0; k < std::min(parts.size(), width); ++k)
      for (const Element& m : xml::children_named(*parts[k], "measure")) {
        Element copy = m;
        // Only a scale of kind 2 changes widths here; a page with no scale of its own gets a
        // default one.
        if (scale.kind == 2)
          for (auto& [name, value] : copy.attributes)
            if (name == "width") {
              value = rescaled_width(value, scale.factor);
              break;
            }
        merged_parts[k].get().children.push_back(Node::of_element(std::move(copy)));
        out.padding[k].push_back(false);
      }
    const std::uint64_t padded = pad_parts(merged, longest, before, out);
    const std::uint64_t count = p < page_part_counts.size() ? page_part_counts[p] : parts.size();
    messages.push_back("page " + std::to_string(p + 1) + " (" + std::to_string(count) + " part(s), " +
                       std::to_string(longest) + " measure(s)" +
                       (padded > 0 ? ", " + std::to_string(padded) + " padding" : std::string()) + ")");
  }

  std::vector<std::uint64_t> first_measures;
  for (const PageStart& start : out.page_starts) first_measures.push_back(start.first_measure);
  out.joined = join_cut_bars(merged, first_measures, messages);
  // Each entry is the index of a bar that took in the one after it, counted before the joins, so
  // the entry at index + 1 goes. Working from the back keeps the smaller indexes valid: for joins
  // at 4 and 9, entry 10 is erased first and then 5.
  for (auto it = out.joined.rbegin(); it != out.joined.rend(); ++it) {
    const std::size_t gone = *it + 1;
    if (gone < out.bar_numbers.size())
      out.bar_numbers.erase(out.bar_numbers.begin() + static_cast<std::ptrdiff_t>(gone));
    for (std::vector<bool>& flags : out.padding)
      if (gone < flags.size()) flags.erase(flags.begin() + static_cast<std::ptrdiff_t>(gone));
  }
  return out;
}

// Decides what the first bar is called, works out one list of numbers for all parts, then writes
// it. The records must already match the columns left after the joins.
void number_bars(Element& merged, const std::vector<BarNumberRecord>& records,
                 const std::vector<std::int32_t>& bar_number_provenance) {
  std::vector<std::reference_wrapper<Element>> parts = xml::children_named(merged, "part");
  // The first bar is the piece's pickup where a part marks it implicit and no
  // other part's first bar fills its meter: the page reader marks a short bar
  // only in the parts it read one in, and a part whose rhythm it misread
  // leaves a bar too long or too short, seldom exactly full. Marked in no
  // part, it is the pickup where every part's first bar falls short of its
  // meter by the same share.
  bool marked = false, filled = false, alike_short = !parts.empty();
  std::optional<std::pair<std::int64_t, std::int64_t>> share;  // the first part's length and bar
  for (Element& part : parts) {
    Element* first = xml::first_child(part, "measure");
    if (first == nullptr) {
      alike_short = false;
      continue;
    }
    const std::string* implicit = xml::attribute(*first, "implicit");
    const bool marks = implicit != nullptr && *implicit == "yes";
    marked = marked || marks;
    const std::optional<std::int64_t> length = measure_length(first->children);
    const std::optional<std::int64_t> bar = bar_of_time({first});
    // A first bar that is not marked and exactly fills its meter is evidence against a pickup.
    filled = filled || (!marks && length && bar && *length == *bar);
    if (!length || !bar || *length >= *bar) {
      alike_short = false;
      continue;
    }
    if (!share) share = {*length, *bar};
    // Compares two fractions by cross-multiplying, with no rounding: 4 of 16 and 2 of 8 agree, as
    // 2 x 16 = 4 x 8. The wide type leaves room for the products.
    alike_short = alike_short && Wide(*length) * share->second == Wide(share->first) * *bar;
  }
  bool pickup = (marked && !filled) || alike_short;
  // The second half of a bar split by a repeat stays implicit under its
  // bar's number, as the pages wrote it; the bars after it count on from the
  // bar.
  const std::vector<bool> halves = second_halves(parts.empty() ? nullptr : &parts.front().get());
  // The flags come from the first part and serve the same column in all parts. They are read
  // before the loop at the end rewrites the implicit marks they rest on.
  const auto half = [&](std::size_t i) { return i > 0 && i < halves.size() && halves[i]; };
  std::int64_t start = 0;
  if (!pickup) {
    const Element* first = parts.empty() ? nullptr : xml::first_child(parts.front().get(), "measure");
    // A first bar without a readable number, such as a padding measure, counts as 1. A number kept
    // under code 1 or 3 takes precedence below.
    start = first == nullptr ? 1 : bar_number(*first).value_or(1);
    if (!records.empty() && !bar_number_provenance.empty() &&
        (bar_number_provenance.front() == 1 || bar_number_provenance.front() == 3) && records.front().keep)
      start = records.front().number;
  }
  // The reader fills a short first bar to its meter with rests; where no
  // part's notes reach the bar's end, some part marks it or sounds in it, and
  // the first printed number after the counted bars counts them from 0, the
  // bar is the pickup.
  if (!pickup && start == 1) {
    std::size_t i = 1;
    while (i < records.size() && !records[i].keep) ++i;
    // Say three uncounted bars are followed by one printed 3. Then i is 3 and bars is 1 + 2 = 3,
    // which agrees with the print, so the first bar becomes 0 and the rest run 1, 2, 3. A printed
    // 4 would mean that counting from 1 was right. Second halves add nothing.
    std::int64_t bars = 1;  // the number column i takes counted from a pickup
    for (std::size_t k = 1; k < i; ++k) bars += half(k) ? 0 : 1;
    bool reaches = false, sounds = false;
    for (Element& part : parts) {
      Element* first = xml::first_child(part, "measure");
      if (first == nullptr) continue;
      const std::int64_t end = sounding_end(*first);
      const std::optional<std::int64_t> bar = bar_of_time({first});
      sounds = sounds || end > 0;
      // A part whose bar length is unknown counts as reaching the end, so doubt speaks against a
      // pickup.
      reaches = reaches || !bar || end >= *bar;
    }
    pickup = i < records.size() && !records.front().keep && !half(i) && records[i].number == bars &&
             (marked || sounds) && !reaches;
    if (pickup) start = 0;
  }
  // From a start of 1, a second half, a plain bar, one printed 7 and another plain bar give 1, 1,
  // 2, 7, 8.
  std::vector<std::int64_t> numbers;
  for (std::size_t i = 0; i < records.size(); ++i)
    numbers.push_back(i == 0            ? start
                      : half(i)         ? numbers.back()
                      : records[i].keep ? records[i].number
                                        : saturating_add(numbers.back(), 1));

  for (Element& part : parts) {
    std::int64_t v = start;
    std::size_t i = 0;
    for (Node& n : part.children) {
      if (!n.is_element() || n.element.name != "measure") continue;
      Element& measure = n.element;
      // After the first bar the implicit mark is kept for second halves alone. A first bar that is
      // not the pickup keeps whatever mark it had.
      if (half(i))
        xml::set_attribute(measure, "implicit", "yes");
      else if (i > 0)
        xml::remove_attribute(measure, "implicit");
      else if (pickup)
        xml::set_attribute(measure, "implicit", "yes");
      // Past the last record the count simply runs on. v is already one beyond the previous bar,
      // so a second half takes that one back.
      if (i < numbers.size())
        v = numbers[i];
      else if (half(i))
        v = saturating_sub(v, 1);
      if (xml::attribute(measure, "number") != nullptr)
        xml::set_attribute(measure, "number", std::to_string(v));
      else
        measure.attributes.insert(measure.attributes.begin(), {"number", std::to_string(v)});
      v = saturating_add(v, 1);
      ++i;
    }
  }
}

// Reads the numbers as number_bars wrote them and must run after it. The first part is enough,
// since a column has the same number in all parts.
void note_bar_number_disagreements(const Element& merged, const MeasureAssembly& assembly,
                                   std::vector<std::string>& messages, std::vector<BarNumberBreak>& breaks) {
  const Element* part = xml::first_child(merged, "part");
  if (part == nullptr) return;
  std::vector<const Element*> measures;
  for (const Node& n : part->children)
    if (n.is_element() && n.element.name == "measure") measures.push_back(&n.element);
  const std::vector<bool> halves = second_halves(part);
  for (const PageStart& start : assembly.page_starts) {
    // The page's first measure after the bar joins; none when it was joined
    // to the bar before it.
    std::uint64_t at = start.first_measure;
    bool joined_away = false;
    for (std::uint64_t j : assembly.joined) {
      if (j + 1 == start.first_measure) joined_away = true;
      // Each bar joined away before the page moves its start down by one: a start of 20 with joins
      // at 4 and 11 is now at 18. A join at 19 means that the page's own first bar is gone.
      if (j + 1 < start.first_measure) --at;
    }
    // Index 0 has no bar before it to compare with, and a start beyond the last measure has no bar
    // of its own.
    if (joined_away || at == 0 || at >= assembly.bar_numbers.size() || at >= measures.size()) continue;
    if (at < halves.size() && halves[at]) continue;  // the page opens inside a bar split by a repeat
    const BarNumberRecord& record = assembly.bar_numbers[at];
    const std::optional<std::int64_t> before = bar_number(*measures[at - 1]);
    if (!record.keep || !before) continue;
    const std::int64_t counted = saturating_add(*before, 1);
    if (record.number == counted) continue;
    // After bar 12 the count expects 13. A printed 15 is off by 2 and reported as 2 bars missing;
    // a printed 12 is off by -1 and reported as 1 bar more than printed.
    const std::int64_t off = saturating_sub(record.number, counted);
    // The page is stored counting from 0, while the message names it counting from 1.
    breaks.push_back({start.page, record.number, *before});
    messages.push_back("page " + std::to_string(start.page + 1) + ": its bars are numbered from " +
                       std::to_string(record.number) + " as printed where the bars before it count to " +
                       std::to_string(*before) + " (" +
                       (off > 0 ? std::to_string(off) + " bar(s) missing"
                                : std::to_string(saturating_sub(0, off)) + " bar(s) more than printed") +
                       "); the printed numbers stand");
  }
}

}  // namespace kyv::musicxml::merge
