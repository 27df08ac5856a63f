/*
 * Ranks where part names come from, strips staff notes from them, and names keyboards that pages
 * brace but leave unnamed. The inference first tallies brace spans over all pages, then hands out
 * names from the most braced span down, so that overlapping spans cannot both claim a part.
 */
#include "musicxml/merge/part_names.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "musicxml/base/thresholds.hpp"
#include "musicxml/xml/xml_tree.hpp"

namespace kyv::musicxml::merge {

std::uint32_t name_source_rank(std::string_view source) {
  source = xml::trim(source);
  if (source == "role" || source == "label") return 2;
  if (source == "inferred") return 1;
  return 0;
}

std::string_view bare_part_name(std::string_view name) {
  name = xml::trim(name);
  // Both the opening and a final ')' are needed: "Piano (staff 2)" gives "Piano", while "Piano
  // (staff 2) solo" stays whole.
  const std::size_t note = name.rfind(" (staff ");
  if (note == std::string_view::npos || !name.ends_with(')')) return name;
  name = name.substr(0, note);
  while (!name.empty() && xml::is_white(name.back())) name.remove_suffix(1);
  return name;
}

bool is_voice_name(std::string_view name) {
  const std::string_view bare = bare_part_name(name);
  return bare == "Soprano" || bare == "Alto" || bare == "Tenor" || bare == "Bass";
}

bool is_keyboard_name(std::string_view name) {
  const std::string_view bare = bare_part_name(name);
  return bare == "Pianoforte" || bare == "Klavier" || bare == "Piano" || bare == "Organ" || bare == "Orgue";
}

std::vector<InferredName> infer_keyboard_names(const std::vector<std::string>& names,
                                               const std::vector<PageConnectors>& pages) {
  const std::uint64_t n = names.size();
  // Counts pages per part; one bracket on one page is enough to rule a part out below.
  std::vector<std::uint64_t> bracketed_on(n, 0);
  struct Tally {
    std::uint64_t first, last, pages;
  };
  std::vector<Tally> tally;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> tallied;  // span -> place in tally
  for (const PageConnectors& page : pages) {
    // The set makes a part that the page lists twice count once.
    const std::set<std::uint64_t> bracketed(page.bracketed.begin(), page.bracketed.end());
    for (const std::uint64_t i : bracketed)
      if (i < n) ++bracketed_on[i];
    std::set<std::pair<std::uint64_t, std::uint64_t>> counted;
    for (const auto& [first, last] : page.brace_spans) {
      // Skips spans past the last part, spans of more than two parts, and repeats on the same
      // page, so a tally counts pages and not braces.
      if (last >= n || (last != first && last != first + 1) || !counted.insert({first, last}).second) continue;
      const auto [at, fresh] = tallied.try_emplace({first, last}, tally.size());
      if (fresh)
        tally.push_back({first, last, 1});
      else
        ++tally[at->second].pages;
    }
  }
  // The most braced span goes first, the upper one on a tie. If (2, 3) is braced on five pages and
  // (3, 4) on four, (2, 3) takes part 3 and part 4 gets no name from the other span.
  std::stable_sort(tally.begin(), tally.end(), [](const Tally& a, const Tally& b) {
    if (a.pages != b.pages) return a.pages > b.pages;
    if (a.first != b.first) return a.first < b.first;
    return a.last < b.last;
  });

  const std::uint64_t least_pages = merge_thresholds().continued_inputs;
  std::vector<bool> taken(n, false);
  std::vector<InferredName> out;
  for (const Tally& t : tally) {
    if (t.pages < least_pages) continue;
    // One part that is taken, bracketed or named rules out the whole span, so a pair is not half
    // named.
    bool free = true;
    for (std::uint64_t p = t.first; p <= t.last && free; ++p)
      free = !taken[p] && bracketed_on[p] == 0 && xml::is_blank(names[p]);
    if (!free) continue;
    for (std::uint64_t p = t.first; p <= t.last; ++p) {
      taken[p] = true;
      out.push_back({p, "Piano", "inferred"});
    }
  }
  // Spans were picked by page count, so index order has to be restored.
  std::sort(out.begin(), out.end(), [](const InferredName& a, const InferredName& b) { return a.index < b.index; });
  return out;
}

}  // namespace kyv::musicxml::merge
