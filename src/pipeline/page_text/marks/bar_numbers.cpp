/*
 * Compares bar numbers read from the page with the numbers the document's measures already carry,
 * and shifts the latter where the print can be relied on. Data runs from text lines to anchors (a
 * system and its printed number), from anchors and counted system starts to offset entries, and
 * from those to the renumbered document. Before that last step the anchors are filtered, one
 * misread digit may be mended, and the mapping is checked so that numbers keep rising. The page
 * function drives these steps in order, fills the Numbering record and, when asked, logs a verdict
 * to stderr.
 */
#include "pipeline/page_text/marks/bar_numbers.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

#include "pipeline/page_text/base/thresholds.hpp"
#include "score/document.hpp"

namespace kyv::pipeline::page_text::bar_number {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Log form of the anchors, such as "sys1:23/21" for 23 printed where 21 was counted; a dash stands
// in when the system has no counted start.
std::string anchors_text(const std::vector<Anchor>& anchors, const std::vector<std::int64_t>& counted) {
  std::string out;
  for (const Anchor& a : anchors) {
    if (!out.empty()) out += ' ';
    out += "sys" + std::to_string(a.system) + ":" + std::to_string(a.printed) + "/" +
           (a.system < counted.size() ? std::to_string(counted[a.system]) : std::string("-"));
  }
  return out;
}

// Whether n -> n + offset_at(n) keeps the first part's numbers strictly rising:
// two measures must never be given one number.
bool mapping_rises(const score::musicxml_model::Document& document, const std::vector<OffsetEntry>& entries) {
  if (document.parts.empty()) return true;
  // The set sorts the numbers and folds repeats, so a number that two measures already share does
  // not by itself count as a clash.
  std::set<std::int64_t> numbers;
  for (const auto& m : document.parts.front().measures)
    if (const std::optional<std::int64_t> n = plain_number(m.number)) numbers.insert(*n);
  std::optional<std::int64_t> last;
  for (const std::int64_t n : numbers) {
    const std::int64_t now = n + offset_at(entries, n);
    // With +2 from bar 1 and 0 from bar 5, bar 4 becomes 6 while bar 5 stays 5, so the mapping is
    // turned down.
    if (last && now <= *last) return false;
    last = now;
  }
  return true;
}

// Digits of small type that one stroke or loop more or less turns into each
// other, kept to those whose values lie two or more apart: a number one off
// the count is as often a bar the reader lost or added as a misread digit.
bool confusable_digits(char a, char b) {
  constexpr const char* kPairs[] = {"68", "38", "08", "17"};
  for (const char* pair : kPairs)
    if ((a == pair[0] && b == pair[1]) || (a == pair[1] && b == pair[0])) return true;
  return false;
}

// Whether `read` is `counted` with one digit misread as above.
bool one_digit_misread(std::int64_t read, std::int64_t counted) {
  if (read < 0 || counted < 0) return false;
  const std::string a = std::to_string(read), b = std::to_string(counted);
  // A lost or added digit changes the length and is not mended here.
  if (a.size() != b.size()) return false;
  std::size_t differing = 0;
  bool confusable = true;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) ++differing, confusable = confusable && confusable_digits(a[i], b[i]);
  // 18 against 10 passes, with one differing digit from a listed pair; 66 against 88 fails,
  // because two digits differ.
  return differing == 1 && confusable;
}

}  // namespace

std::optional<std::size_t> mend_misread_anchor(std::vector<Anchor>& anchors, const std::vector<std::int64_t>& counted) {
  if (anchors.size() < 2) return std::nullopt;
  // Systems must rise strictly and have a counted start, which also makes the indexing in offset()
  // valid.
  for (std::size_t i = 0; i < anchors.size(); ++i)
    if (anchors[i].system >= counted.size() || (i > 0 && anchors[i].system <= anchors[i - 1].system))
      return std::nullopt;
  const auto offset = [&](std::size_t i) { return anchors[i].printed - counted[anchors[i].system]; };
  // Takes each anchor in turn as the suspect and asks whether all the others share one offset.
  // With counted starts 1, 8, 15 and printed 3, 18, 17 the offsets are 2, 10, 2: the middle one is
  // the suspect, 8 + 2 = 10 is wanted, and 18 is a one-digit misreading of it.
  for (std::size_t k = 0; k < anchors.size(); ++k) {
    if (anchors.size() - 1 < (k == 0 ? 2u : 1u)) continue;
    const std::int64_t agreed = offset(k == 0 ? 1 : 0);
    if (offset(k) == agreed) continue;
    bool agree = true;
    for (std::size_t i = 0; agree && i < anchors.size(); ++i) agree = i == k || offset(i) == agreed;
    const std::int64_t wanted = counted[anchors[k].system] + agreed;
    if (!agree || !one_digit_misread(anchors[k].printed, wanted)) continue;
    std::vector<Anchor> mended = anchors;
    mended[k].printed = wanted;
    // The list is replaced only after the mended copy passes, so a failed attempt leaves the
    // caller's anchors as they were.
    if (!anchors_vouch(mended, counted)) return std::nullopt;
    anchors = std::move(mended);
    return k;
  }
  return std::nullopt;
}

std::optional<std::int64_t> plain_number(const std::string& text) {
  // Eighteen digits fit in 64 bits, so the conversion below cannot overflow.
  if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), is_digit)) return std::nullopt;
  return std::stoll(text);
}

std::vector<Anchor> printed_bar_anchors(const PageTextResult& result, const std::vector<StaffGeom>& staffs,
                                        const std::vector<std::uint64_t>& staffs_per_system) {
  std::vector<NumberWindow> windows;
  for (const SystemRange& range : system_ranges(staffs, staffs_per_system))
    windows.push_back(number_window(staffs, range));
  std::vector<Anchor> anchors;
  for (const OtherLine& line : result.other) {
    const std::optional<std::int64_t> value = short_number(line.text);
    if (!value) continue;
    // The first window that holds the line takes it, so one line yields at most one anchor.
    for (std::size_t s = 0; s < windows.size(); ++s)
      if (windows[s].holds(line.x, line.y)) {
        anchors.push_back({s, *value});
        break;
      }
  }
  // Sorting puts equal anchors side by side, as std::unique needs, and gives the later checks
  // their page order. Two different numbers in one system both survive here; anchor_offsets then
  // refuses the list.
  std::sort(anchors.begin(), anchors.end(), [](const Anchor& a, const Anchor& b) {
    return a.system != b.system ? a.system < b.system : a.printed < b.printed;
  });
  anchors.erase(std::unique(anchors.begin(), anchors.end()), anchors.end());
  return anchors;
}

std::vector<std::int64_t> counted_system_starts(const score::musicxml_model::Document& document) {
  std::vector<std::int64_t> counted;
  if (document.parts.empty() || document.parts.front().measures.empty()) return counted;
  const auto& measures = document.parts.front().measures;
  // Two ways of marking a break are handled: a flag on the measure that opens the system, or one
  // on the measure before it. If any measure has the first kind, the second is ignored throughout.
  const bool leading =
      std::any_of(measures.begin(), measures.end(), [](const auto& m) { return m.leads_with_new_system; });
  for (std::size_t i = 0; i < measures.size(); ++i) {
    const bool starts = i == 0 || (leading ? measures[i].leads_with_new_system : measures[i - 1].new_system);
    if (!starts) continue;
    const std::optional<std::int64_t> n = plain_number(measures[i].number);
    // Leaving out one start would shift the later entries against their system index, so the whole
    // list is given up instead.
    if (!n) return {};
    counted.push_back(*n);
  }
  return counted;
}

bool anchors_vouch(const std::vector<Anchor>& anchors, const std::vector<std::int64_t>& counted) {
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    if (anchors[i].system >= counted.size()) return false;
    if (i > 0 && anchors[i].printed <= anchors[i - 1].printed) return false;
  }
  return true;
}

std::vector<Anchor> anchors_in_reach(const std::vector<Anchor>& anchors, const std::vector<std::int64_t>& counted) {
  if (counted.empty() || anchors_vouch(anchors, counted)) return anchors;
  std::vector<Anchor> kept;
  // The test is the number the page's first bar would get: with counted starts 1 and 20, a printed
  // 2 on the second system gives 1 + 2 - 20 = -17, and the anchor goes.
  for (const Anchor& a : anchors)
    if (a.system < counted.size() && counted.front() + a.printed - counted[a.system] >= 0) kept.push_back(a);
  return kept;
}

std::pair<bool, std::vector<OffsetEntry>> anchor_offsets(const std::vector<Anchor>& anchors,
                                                         const std::vector<std::int64_t>& counted) {
  std::vector<OffsetEntry> entries;
  if (anchors.size() < bar_number_thresholds().min_anchors) return {false, entries};
  // Reached only when the minimum is 0: with no anchors the count stands as it is, provided there
  // is one.
  if (anchors.empty()) return {!counted.empty(), entries};
  if (!anchors_vouch(anchors, counted) || counted.empty()) return {false, entries};
  const std::int64_t a = counted.front();
  for (const Anchor& anchor : anchors) {
    const std::int64_t c = counted[anchor.system];
    // Strictly rising starts are what offset_at relies on; two anchors on one system share a start
    // and fail here.
    if (!entries.empty() && c <= entries.back().counted_start) return {false, {}};
    if (a + (anchor.printed - c) < 0) return {false, {}};
    entries.push_back({c, anchor.printed - c});
  }
  // The first printed number numbers the bars before it too: a piece's first
  // system prints none, and counting on from 1 there would give the bars of a
  // page whose pickup was counted a bar twice, or leave a gap the print does not.
  entries.front().counted_start = a;
  return {true, entries};
}

std::int64_t offset_at(const std::vector<OffsetEntry>& entries, std::int64_t n) {
  std::int64_t offset = 0;
  // The last entry starting at or before n wins. With +2 from 1 and +3 from 9, bar 8 gets +2 and
  // bar 9 gets +3; a number before the first entry gets 0.
  for (const OffsetEntry& e : entries)
    if (e.counted_start <= n) offset = e.offset;
  return offset;
}

std::string signed_number_text(std::int64_t n) { return (n > 0 ? "+" : "") + std::to_string(n); }

void mark_pickup(score::musicxml_model::Document& document) {
  for (const score::musicxml_model::PartView& part : document.parts)
    if (!part.measures.empty() && part.measures.front().number == "0")
      (void)document.add_attribute(part.measures.front().element, "implicit", "yes");
}

void anchor_bar_numbers_page(const config::PageTextOptions&, const config::PageTextDiagnostics& diagnostics,
                             score::musicxml_model::Document& document, const PageTextResult& result,
                             const std::vector<StaffGeom>& staffs,
                             const std::optional<std::vector<std::uint64_t>>& staffs_per_system, Numbering& numbering) {
  numbering = {};
  if (staffs.empty()) return;
  const std::vector<std::int64_t> counted = counted_system_starts(document);
  std::vector<Anchor> anchors = anchors_in_reach(
      printed_bar_anchors(result, staffs, staffs_per_system.value_or(std::vector<std::uint64_t>{})), counted);
  std::optional<Anchor> misread;
  // The copy is taken before mending overwrites the anchor, so that the log can still show the
  // number as it was read.
  if (const std::vector<Anchor> read = anchors;
      const std::optional<std::size_t> k = mend_misread_anchor(anchors, counted))
    misread = read[*k];
  // Read before any renumbering, so this is the last plain number of the count, not of the print.
  std::optional<std::int64_t> last_counted;
  if (!document.parts.empty())
    for (const auto& m : document.parts.front().measures)
      if (const std::optional<std::int64_t> n = plain_number(m.number)) last_counted = n;

  auto [anchored, entries] = anchor_offsets(anchors, counted);
  bool refused = false, rising = true;
  std::size_t dropped = 0;
  // When all offsets are 0 the document already agrees and is left untouched, though the page
  // still counts as anchored.
  if (anchored && std::any_of(entries.begin(), entries.end(), [](const OffsetEntry& e) { return e.offset != 0; })) {
    rising = mapping_rises(document, entries);
    // A later number that the page counted more bars to than the print
    // shows cannot win without two bars taking one number: the numbers
    // before it win, the count runs on from them, and the disagreement is
    // recorded for the manifest as before.
    while (!rising && entries.size() > 1) {
      // Dropping the last entry lets the offset before it run on to the end of the page.
      entries.pop_back();
      ++dropped;
      rising = mapping_rises(document, entries);
    }
    // Renumbering is tried only on a rising mapping. If it then fails, refused is set, which gives
    // the log its own reason; a mapping that does not rise leaves refused false.
    if (!rising || !document.renumber_measures([&by = entries](std::int64_t n) { return n + offset_at(by, n); })) {
      refused = rising;
      anchored = false;
    } else {
      mark_pickup(document);
    }
  }
  numbering.anchors = anchors;
  numbering.counted = counted;
  numbering.last_counted = last_counted;
  // Records the shift at the first system's start, even if later systems have other offsets;
  // without anchoring the field keeps its default.
  if (anchored) numbering.offset = offset_at(entries, counted.empty() ? 0 : counted.front());

  if (!diagnostics.bar_numbers_debug) return;
  std::string verdict;
  const std::uint64_t needed = bar_number_thresholds().min_anchors;
  if (refused) {
    verdict = "counted \u2014 a number would go below zero";
  } else if (anchored) {
    // Equal neighbouring offsets collapse into one, so a single value means one shift holds for
    // the whole page.
    std::vector<std::int64_t> values;
    for (const OffsetEntry& e : entries)
      if (values.empty() || values.back() != e.offset) values.push_back(e.offset);
    if (values.size() <= 1) {
      const std::int64_t v = values.empty() ? 0 : values.front();
      verdict =
          v != 0 ? "anchored, offset " + signed_number_text(v) : "anchored, offset 0 \u2014 the count already agrees";
    } else {
      verdict = "re-anchored at " + std::to_string(entries.size()) + " anchors, offsets [";
      for (std::size_t i = 0; i < values.size(); ++i) verdict += (i ? " " : "") + signed_number_text(values[i]);
      verdict += "] \u2014 the plate and the count part company";
    }
    if (dropped > 0)
      verdict +=
          "; the last " + std::to_string(dropped) + " anchor(s) counted on, as the page counts more bars to them";
  } else if (anchors.size() < needed) {
    verdict = "counted \u2014 " + std::to_string(anchors.size()) + " anchor(s), " + std::to_string(needed) + " needed";
  } else {
    verdict = "counted \u2014 the anchors do not vouch for themselves";
  }
  if (misread)
    verdict += "; sys" + std::to_string(misread->system) + ":" + std::to_string(misread->printed) +
               " read as the count's number, a digit misread";
  std::fprintf(stderr, "bar-numbers: systems %zu anchors [%s] -> %s\n", counted.size(),
               anchors_text(anchors, counted).c_str(), verdict.c_str());
}

}  // namespace kyv::pipeline::page_text::bar_number
