/*
 * Rebuilds the list of parts from the names printed beside the staves and points each page staff
 * at one of them. The alignment turns staves into text keys, gives each distinct key a table row,
 * finds rows for the staves left without a key, then orders the rows and overwrites both the
 * mappings and the parts. The fold is the smaller step: it keeps the existing parts and joins
 * those of one name that share no page. Both read the old mappings by page and staff index and
 * pass over indexes beyond the mapping or the part list.
 */
#include "musicxml/merge/merge_names.hpp"

#include <algorithm>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>

#include "musicxml/merge/merge_summaries.hpp"
#include "musicxml/merge/part_names.hpp"

namespace kyv::musicxml::merge {
namespace {

// Control bytes separate the fields of a key, so that a place, a clef or a count joined to a name
// is not mistaken for printed text.
constexpr char kPlaceMark = '\x01';
constexpr char kUnnamedMark = '\x02';
constexpr char kClefMark = '\x03';
constexpr char kCountMark = '\x04';

// Without a place mark, find returns npos and substr gives the whole key.
std::string name_part(const std::string& key) { return key.substr(0, key.find(kPlaceMark)); }

// Staff 1 of 2 gives the byte 0x01 and "1/2". A single staff gives an empty suffix, which the row
// search in align_page_staves takes as no restriction on place.
std::string place_suffix(const PageStaff& staff) {
  if (staff.staff_count < 2) return {};
  return std::string(1, kPlaceMark) + std::to_string(staff.staff_number) + "/" + std::to_string(staff.staff_count);
}

// Runs from 0.0 at the top staff to 1.0 at the bottom one: the third of five staves (s = 2) gives
// 2 / 4 = 0.5. The test on n also avoids a division by zero for a lone staff.
double relative_height(std::size_t s, std::size_t n) {
  return n < 2 ? 0.0 : static_cast<double>(s) / static_cast<double>(n - 1);
}

double mean_of(const std::vector<double>& values) {
  if (values.empty()) return 0.0;
  return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

// The most counted key; the first in key order on equal counts.
std::string most_voted(const std::map<std::string, std::uint64_t>& votes) {
  // Stays empty when there are no votes; align_page_staves reads an empty result as a part without
  // a printed key.
  std::string best;
  std::uint64_t count = 0;
  for (const auto& [key, n] : votes)
    if (n > count) {
      best = key;
      count = n;
    }
  return best;
}

// A staff printed "Soprano/Alto" where each name labels several staves
// stands for no part of its own.
bool names_several_parts(const std::string& name, const std::map<std::string, std::uint64_t>& counts) {
  if (name.find('/') == std::string::npos) return false;
  std::string_view rest = name;
  while (true) {
    const std::size_t cut = rest.find('/');
    const auto found = counts.find(std::string(xml::trim(rest.substr(0, cut))));
    // Each piece has to be counted at least twice on its own. With Soprano counted 4 times and
    // Alto 3 times, "Soprano/Alto" is a combined name; with Alto counted once it stays a name of
    // its own.
    if (found == counts.end() || found->second < 2) return false;
    if (cut == std::string_view::npos) return true;
    rest.remove_prefix(cut + 1);
  }
}

// Each page's staves keyed by their printed names: spellings folded to the
// most printed one, combined names dropped, one-staff parts widened to the
// split parts other pages print, and a name's repeats on one page numbered.
std::vector<std::vector<std::string>> page_keys_of(const std::vector<std::vector<PageStaff>>& page_staves) {
  // Totals over all pages come first, because both the spelling aliases and the test for combined
  // names compare them.
  std::map<std::string, std::uint64_t> counts;
  for (const std::vector<PageStaff>& page : page_staves)
    for (const PageStaff& s : page)
      if (const std::string key = staff_label_text(s); !key.empty()) ++counts[name_part(key)];

  std::map<std::string, std::string> aliases;
  // A spelling yields only to one counted strictly more often, so two spellings with equal counts
  // both stay.
  for (const auto& [a, a_count] : counts) {
    const std::string fold = name_fold_key(a);
    if (fold.empty()) continue;
    for (const auto& [b, b_count] : counts)
      if (b != a && b_count > a_count && name_fold_key(b) == fold) aliases[a] = b;
  }

  std::map<std::string, std::map<std::string, std::uint64_t>> split_votes;
  for (const std::vector<PageStaff>& page : page_staves)
    for (const PageStaff& s : page) {
      const std::string key = staff_label_text(s);
      if (s.staff_count < 2 || key.empty() || !s.summary.clef.present) continue;
      // Votes are filed under bare name and clef, and cast for the full key with its place. A
      // one-staff part on another page can then find the staff of the split part that carries the
      // same clef.
      ++split_votes[std::string(bare_part_name(s.summary.name)) + kClefMark + clef_text(s.summary)][key];
    }

  std::vector<std::vector<std::string>> out;
  out.reserve(page_staves.size());
  for (const std::vector<PageStaff>& page : page_staves) {
    std::vector<std::string>& keys = out.emplace_back();
    std::map<std::string, std::uint64_t> seen;
    for (const PageStaff& s : page) {
      std::string key = staff_label_text(s);
      if (!key.empty()) {
        std::string name = name_part(key);
        // The suffix has to be cut off before an alias replaces the name, since the length of the
        // old name marks the cut.
        const std::string suffix = key.substr(name.size());
        if (names_several_parts(name, counts)) {
          // An emptied key makes the staff count as unlabelled, so align_page_staves looks for its
          // row by place and cost.
          key.clear();
        } else {
          if (const auto alias = aliases.find(name); alias != aliases.end()) name = alias->second;
          key = name + suffix;
        }
      }
      if (!key.empty() && s.staff_count < 2 && s.summary.clef.present) {
        const auto votes = split_votes.find(key + kClefMark + clef_text(s.summary));
        if (votes != split_votes.end()) key = most_voted(votes->second);
      }
      if (!key.empty()) {
        // Numbering comes after aliasing and widening, because either can give two staves of a
        // page the same key. Three staves keyed "Violin" become "Violin", "Violin#2" and
        // "Violin#3".
        const auto [at, fresh] = seen.try_emplace(key, 1);
        if (!fresh) key += "#" + std::to_string(++at->second);
      }
      keys.push_back(std::move(key));
    }
  }
  return out;
}

}  // namespace

std::uint64_t label_index(LabelTable& table, const std::string& key) {
  // The size before the append is the new row's number, so labels, positions and summaries must
  // grow together here to stay in step with the index.
  const auto [at, fresh] = table.index.try_emplace(key, table.labels.size());
  if (fresh) {
    table.labels.push_back(key);
    table.positions.emplace_back();
    table.summaries.emplace_back();
  }
  return at->second;
}

std::string name_fold_key(const std::string& name) {
  std::string skeleton;
  std::size_t characters = 0;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) skeleton += c;
    // Bytes 0x80 to 0xBF continue a UTF-8 character and are not counted. "Flöte" has the skeleton
    // "Flte" and 5 characters, so a spelling with another accented letter in place of the "ö"
    // folds to the same key.
    if (byte < 0x80 || byte > 0xBF) ++characters;
  }
  if (skeleton.size() < 3 || skeleton.size() == name.size()) return {};
  return skeleton + kCountMark + std::to_string(characters);
}

void align_page_staves(const std::vector<std::vector<PageStaff>>& page_staves, CanonicalMap& staff_mappings,
                       std::vector<StaffSummary>& canonical_parts) {
  const std::vector<std::vector<std::string>> keys = page_keys_of(page_staves);
  const std::size_t k_parts = canonical_parts.size();

  // The key each continued part's staves vote for most.
  std::vector<std::map<std::string, std::uint64_t>> votes(k_parts);
  for (std::size_t p = 0; p < page_staves.size() && p < staff_mappings.size(); ++p)
    for (std::size_t s = 0; s < page_staves[p].size() && s < staff_mappings[p].size(); ++s) {
      const std::uint64_t c = staff_mappings[p][s];
      if (c < k_parts && !keys[p][s].empty()) ++votes[c][keys[p][s]];
    }
  std::vector<std::string> part_key(k_parts);
  for (std::size_t c = 0; c < k_parts; ++c) part_key[c] = most_voted(votes[c]);

  // Every printed key enters the table before any unlabelled staff is placed. Rows below `printed`
  // therefore belong to printed keys, and later rows to staves that found none.
  LabelTable table;
  for (std::size_t p = 0; p < page_staves.size(); ++p)
    for (std::size_t s = 0; s < page_staves[p].size(); ++s) {
      if (keys[p][s].empty()) continue;
      const std::uint64_t row = label_index(table, keys[p][s]);
      table.positions[row].push_back(relative_height(s, page_staves[p].size()));
      absorb_staff(table.summaries[row], page_staves[p][s].summary);
    }
  const std::size_t printed = table.labels.size();
  std::vector<double> printed_mean(printed);
  for (std::size_t r = 0; r < printed; ++r) printed_mean[r] = mean_of(table.positions[r]);

  std::vector<std::vector<std::uint64_t>> rows_of_page;
  rows_of_page.reserve(page_staves.size());
  for (std::size_t p = 0; p < page_staves.size(); ++p) {
    const std::vector<PageStaff>& page = page_staves[p];
    const std::size_t n = page.size();
    // Labelled staves claim their rows first, so an unlabelled staff higher on the page cannot
    // take the row of a labelled one below it.
    std::set<std::uint64_t> taken;
    for (std::size_t s = 0; s < n; ++s)
      if (!keys[p][s].empty()) taken.insert(table.index.at(keys[p][s]));
    std::vector<StaffSummary> summaries;
    summaries.reserve(n);
    for (const PageStaff& s : page) summaries.push_back(s.summary);
    const PageFacts facts = page_facts(summaries);

    std::vector<std::uint64_t>& rows = rows_of_page.emplace_back();
    for (std::size_t s = 0; s < n; ++s) {
      if (!keys[p][s].empty()) {
        rows.push_back(table.index.at(keys[p][s]));
        continue;
      }
      // The nearest labelled staves above and below bound the mean heights allowed. The defaults
      // lie outside 0 to 1, so a missing neighbour excludes nothing.
      double above = -1.0, below = 2.0;
      for (std::size_t t = s; t-- > 0;)
        if (!keys[p][t].empty()) {
          above = printed_mean[table.index.at(keys[p][t])];
          break;
        }
      for (std::size_t t = s + 1; t < n; ++t)
        if (!keys[p][t].empty()) {
          below = printed_mean[table.index.at(keys[p][t])];
          break;
        }
      const std::string suffix = place_suffix(page[s]);
      std::optional<std::uint64_t> chosen;
      // Starting at the conflict cost means that only a strictly cheaper row is accepted; among
      // equal costs the earliest row wins.
      std::int64_t best = kConflictCost;
      for (std::uint64_t r = 0; r < printed; ++r) {
        if (taken.contains(r) || !(above < printed_mean[r] && printed_mean[r] < below)) continue;
        const std::string& label = table.labels[r];
        // The repeat number follows the place, so it has to go before the ending is compared with
        // the suffix.
        const std::string base = label.substr(0, label.find('#'));
        if (!suffix.empty() && !base.ends_with(suffix)) continue;
        const std::int64_t cost = part_match_cost(page[s].summary, table.summaries[r], facts);
        if (cost < best) {
          best = cost;
          chosen = r;
        }
      }
      if (!chosen) {
        const bool mapped = p < staff_mappings.size() && s < staff_mappings[p].size();
        // k_parts stands for "no continued part" and fails the range test below.
        const std::uint64_t c = mapped ? staff_mappings[p][s] : k_parts;
        // The lookup with at() cannot miss: part keys are voted from the page keys, which all have
        // a row by now.
        if (c < k_parts && !part_key[c].empty() && !taken.contains(table.index.at(part_key[c]))) {
          chosen = table.index.at(part_key[c]);
        } else {
          // The label carries the continued part's number, so unlabelled staves of one part meet
          // in the same row across pages. If the page already uses that row, "#2", "#3" and so on
          // are tried until one is free.
          const std::string own = std::string(1, kUnnamedMark) + std::to_string(c);
          chosen = label_index(table, own);
          for (std::uint64_t repeat = 2; taken.contains(*chosen); ++repeat)
            chosen = label_index(table, own + "#" + std::to_string(repeat));
        }
      }
      taken.insert(*chosen);
      // Printed rows keep the heights of their labelled staves only.
      if (*chosen >= printed) table.positions[*chosen].push_back(relative_height(s, n));
      rows.push_back(*chosen);
    }
  }

  // Rows ordered by how the pages stack them, then by mean height. The
  // above-minus-below counts are kept only for rows that share a page
  // (sorted pairs rather than an R x R table, R growing with every page's
  // staves).
  const std::size_t r_rows = table.labels.size();
  std::vector<std::pair<std::uint64_t, std::int64_t>> stacked;  // row a * R + row b, +1 or -1
  for (const std::vector<std::uint64_t>& rows : rows_of_page)
    for (std::size_t i = 0; i < rows.size(); ++i)
      for (std::size_t j = i + 1; j < rows.size(); ++j) {
        // A pair of rows is packed into one number so that sorting brings its entries together.
        // With 10 rows, row 2 above row 5 adds +1 under 25 and -1 under 52.
        stacked.emplace_back(rows[i] * r_rows + rows[j], 1);
        stacked.emplace_back(rows[j] * r_rows + rows[i], -1);
      }
  std::sort(stacked.begin(), stacked.end());
  std::vector<std::int64_t> score(r_rows, 0);
  for (std::size_t k = 0; k < stacked.size();) {
    const std::uint64_t key = stacked[k].first;
    std::int64_t m = 0;
    for (; k < stacked.size() && stacked[k].first == key; ++k) m += stacked[k].second;
    // Each pair counts once, however many pages show it: three pages for and one against sum to 2
    // and add 1. Dividing by the row count recovers the first row of the pair.
    score[key / r_rows] += m > 0 ? 1 : m < 0 ? -1 : 0;
  }
  std::vector<double> mean(r_rows);
  for (std::size_t r = 0; r < r_rows; ++r) mean[r] = mean_of(table.positions[r]);
  std::vector<std::size_t> order(r_rows);
  std::iota(order.begin(), order.end(), 0);
  // A higher score means the row lies above more of its neighbours and comes first.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (score[a] != score[b]) return score[a] > score[b];
    return mean[a] < mean[b];
  });
  // Inverts the order, from position to row, into the new part number of each row.
  std::vector<std::uint64_t> rank(r_rows);
  for (std::size_t i = 0; i < r_rows; ++i) rank[order[i]] = i;

  // The old mappings are cleared only here, because the fallback for unlabelled staves still reads
  // them above.
  staff_mappings.assign(page_staves.size(), {});
  std::vector<StaffSummary> parts(r_rows);
  for (std::size_t p = 0; p < page_staves.size(); ++p)
    for (std::size_t s = 0; s < page_staves[p].size(); ++s) {
      const std::uint64_t k = rank[rows_of_page[p][s]];
      staff_mappings[p].push_back(k);
      absorb_staff(parts[k], page_staves[p][s].summary);
    }
  canonical_parts = std::move(parts);
}

void fold_parts_by_name(const std::vector<std::vector<PageStaff>>& page_staves, CanonicalMap& staff_mappings,
                        std::vector<StaffSummary>& canonical_parts) {
  const std::size_t k_parts = canonical_parts.size();
  std::vector<std::optional<std::string>> name(k_parts);
  std::vector<bool> consistent(k_parts, true);
  std::vector<std::set<std::size_t>> pages(k_parts);
  std::vector<std::size_t> parent(k_parts);
  std::iota(parent.begin(), parent.end(), 0);

  for (std::size_t p = 0; p < page_staves.size() && p < staff_mappings.size(); ++p)
    for (std::size_t s = 0; s < page_staves[p].size() && s < staff_mappings[p].size(); ++s) {
      const std::uint64_t c = staff_mappings[p][s];
      if (c >= k_parts) continue;
      // The page is recorded before the key is checked, so a staff without a name still blocks a
      // fold on its page.
      pages[c].insert(p);
      const std::string key = staff_label_text(page_staves[p][s]);
      if (key.empty()) continue;
      // Two different keys on one part rule it out of folding altogether.
      if (name[c] && *name[c] != key) consistent[c] = false;
      name[c] = key;
    }

  bool folded = false;
  for (std::size_t j = 0; j < k_parts; ++j) {
    if (parent[j] != j || !consistent[j] || !name[j]) continue;
    for (std::size_t m = j + 1; m < k_parts; ++m) {
      if (parent[m] != m || !consistent[m] || name[m] != name[j]) continue;
      if (std::ranges::any_of(pages[m], [&](std::size_t p) { return pages[j].contains(p); })) continue;
      parent[m] = j;
      // The survivor takes over the pages, so later candidates are tested against the union. If
      // parts 0, 3 and 5 share a name and have pages {0}, {1} and {1}, part 3 folds into 0 and
      // part 5 does not.
      pages[j].insert(pages[m].begin(), pages[m].end());
      folded = true;
    }
  }
  if (!folded) return;

  std::vector<std::uint64_t> renumbered(k_parts);
  std::vector<StaffSummary> kept;
  for (std::size_t c = 0; c < k_parts; ++c)
    if (parent[c] == c) {
      renumbered[c] = kept.size();
      kept.push_back(std::move(canonical_parts[c]));
    }
  // One lookup is enough, since a parent is itself never folded. Parents 0, 1, 0, 3 give the new
  // numbers 0, 1, 0, 2.
  for (std::size_t c = 0; c < k_parts; ++c) renumbered[c] = renumbered[parent[c]];
  for (std::vector<std::uint64_t>& row : staff_mappings)
    for (std::uint64_t& c : row)
      if (c < k_parts) c = renumbered[c];
  canonical_parts = std::move(kept);
}

}  // namespace kyv::musicxml::merge
