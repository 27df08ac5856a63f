#include "page_eval/compare.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace kyv::page_eval {

namespace {

bool before(const Note& a, const Note& b) {
  return std::tie(a.onset, a.pitch, a.length) < std::tie(b.onset, b.pitch, b.length);
}
bool same(const Note& a, const Note& b) { return a.onset == b.onset && a.pitch == b.pitch && a.length == b.length; }

// b's notes after a's: two bars read as one.
Bar joined(const Bar& a, const Bar& b) {
  Bar out = a;
  for (Note n : b.notes) {
    n.onset += a.length;
    out.notes.push_back(std::move(n));
  }
  out.length = a.length + b.length;
  return out;
}

// Notes of equal onset, pitch and length kept once.
Bar distinct(Bar bar) {
  std::sort(bar.notes.begin(), bar.notes.end(), before);
  bar.notes.erase(std::unique(bar.notes.begin(), bar.notes.end(), same), bar.notes.end());
  return bar;
}

std::vector<Bar> distinct(std::vector<Bar> bars) {
  for (Bar& b : bars) b = distinct(std::move(b));
  return bars;
}

std::size_t note_count(const std::vector<Bar>& bars) {
  std::size_t n = 0;
  for (const Bar& b : bars) n += b.notes.size();
  return n;
}

// Several staves of the reading taken as one, bar by bar.
std::vector<Bar> united(const std::vector<std::vector<Bar>>& staves, const std::vector<std::size_t>& which) {
  std::vector<Bar> out;
  for (const std::size_t k : which) {
    const std::vector<Bar>& line = staves[k];
    if (line.size() > out.size()) out.resize(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
      out[i].length = std::max(out[i].length, line[i].length);
      out[i].notes.insert(out[i].notes.end(), line[i].notes.begin(), line[i].notes.end());
    }
  }
  return distinct(std::move(out));
}

struct VoiceLine {
  std::size_t staff;  // index among the staves of its reading
  const std::vector<Bar>* bars;
};

std::vector<VoiceLine> voice_lines(const Reading& r) {
  std::vector<VoiceLine> out;
  for (std::size_t s = 0; s < r.staves.size(); ++s)
    for (const auto& [voice, bars] : r.staves[s].voices)
      if (note_count(bars) > 0) out.push_back({s, &bars});
  return out;
}

}  // namespace

std::size_t matched_in_bar(const Bar& a, const Bar& b) {
  std::vector<Note> x = a.notes, y = b.notes;
  std::sort(x.begin(), x.end(), before);
  std::sort(y.begin(), y.end(), before);
  std::size_t i = 0, j = 0, n = 0;
  while (i < x.size() && j < y.size()) {
    if (same(x[i], y[j])) {
      ++n, ++i, ++j;
    } else if (before(x[i], y[j])) {
      ++i;
    } else {
      ++j;
    }
  }
  return n;
}

Alignment align_bars(const std::vector<Bar>& source, const std::vector<Bar>& reading) {
  const std::size_t n = source.size(), m = reading.size();
  // best[i][j]: the most notes matched over source[i..] and reading[j..]
  std::vector<std::vector<Alignment>> best(n + 2, std::vector<Alignment>(m + 2));
  const auto better = [](const Alignment& a, const Alignment& b) {
    // more notes; among equals, fewer bars joined or split
    return a.matched != b.matched ? a.matched > b.matched : a.joined + a.split < b.joined + b.split;
  };
  for (std::size_t i = n + 1; i-- > 0;) {
    for (std::size_t j = m + 1; j-- > 0;) {
      Alignment& here = best[i][j];
      if (i >= n || j >= m) continue;  // nothing left to pair
      here = best[i + 1][j];
      if (better(best[i][j + 1], here)) here = best[i][j + 1];
      Alignment one = best[i + 1][j + 1];
      one.matched += matched_in_bar(source[i], reading[j]);
      if (better(one, here)) here = one;
      if (i + 1 < n) {
        Alignment two = best[i + 2][j + 1];
        two.matched += matched_in_bar(joined(source[i], source[i + 1]), reading[j]);
        ++two.joined;
        if (better(two, here)) here = two;
      }
      if (j + 1 < m) {
        Alignment two = best[i + 1][j + 2];
        two.matched += matched_in_bar(source[i], joined(reading[j], reading[j + 1]));
        ++two.split;
        if (better(two, here)) here = two;
      }
    }
  }
  return best[0][0];
}

PageScore score_page(const Reading& source, const Reading& reading) {
  PageScore out;
  out.parts_source = source.parts;
  out.parts_read = reading.parts;
  out.chord_share =
      reading.notes ? static_cast<double>(reading.chord_members) / static_cast<double>(reading.notes) : 0.0;

  // Staves: each staff of the reading to the source staff it matches best.
  const std::size_t S = source.staves.size(), R = reading.staves.size();
  std::vector<std::vector<Bar>> source_bars(S), reading_bars(R);
  for (std::size_t s = 0; s < S; ++s) source_bars[s] = distinct(source.staves[s].bars);
  for (std::size_t r = 0; r < R; ++r) reading_bars[r] = distinct(reading.staves[r].bars);
  std::vector<std::vector<std::size_t>> taken(S);
  std::vector<std::size_t> primary(S, R), primary_matched(S, 0);
  for (std::size_t r = 0; r < R; ++r) {
    const std::size_t notes = note_count(reading_bars[r]);
    if (notes == 0) continue;
    ++out.staves_read;
    std::size_t best = S, best_matched = 0;
    for (std::size_t s = 0; s < S; ++s) {
      const std::size_t m = align_bars(source_bars[s], reading_bars[r]).matched;
      if (m > best_matched) best = s, best_matched = m;
    }
    if (best == S) {
      out.staves.found += notes;  // matches no source staff
      continue;
    }
    taken[best].push_back(r);
    if (best_matched > primary_matched[best]) primary[best] = r, primary_matched[best] = best_matched;
  }
  for (std::size_t s = 0; s < S; ++s) {
    StaffScore score;
    const std::vector<Bar> read = united(reading_bars, taken[s]);
    score.bars = align_bars(source_bars[s], read);
    score.notes = {score.bars.matched, note_count(read), note_count(source_bars[s])};
    const StaffReading& want = source.staves[s];
    if (primary[s] < R) {
      const StaffReading& got = reading.staves[primary[s]];
      score.key_right = got.key.value_or(0) == want.key.value_or(0);
      score.meter_right = !got.meter_hidden && got.meter == want.meter;
      score.clef_right = got.clef == want.clef;
    }
    for (const std::size_t r : taken[s])
      score.lines.push_back(reading.staves[r].part + "/" + std::to_string(reading.staves[r].staff));
    out.staves += score.notes;
    out.keys_right += score.key_right;
    out.meters_right += score.meter_right;
    out.clefs_right += score.clef_right;
    out.per_staff.push_back(std::move(score));
  }
  for (const StaffReading& r : reading.staves) out.senza = out.senza || r.meter == "senza";

  // Voices: one to one, the best pairs first.
  const std::vector<VoiceLine> want = voice_lines(source), got = voice_lines(reading);
  struct Pair {
    std::size_t matched, a, b;
  };
  std::vector<Pair> pairs;
  for (std::size_t a = 0; a < want.size(); ++a) {
    out.voices.expected += note_count(*want[a].bars);
    for (std::size_t b = 0; b < got.size(); ++b) {
      const std::size_t m = align_bars(*want[a].bars, *got[b].bars).matched;
      if (m > 0) pairs.push_back({m, a, b});
    }
  }
  for (const VoiceLine& v : got) out.voices.found += note_count(*v.bars);
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) { return x.matched > y.matched; });
  std::vector<bool> used_a(want.size()), used_b(got.size());
  struct Held {
    std::size_t voice, matched;
  };
  std::map<std::string, std::vector<Held>> paired;  // part of the reading: the source voices it holds
  for (const Pair& p : pairs) {
    if (used_a[p.a] || used_b[p.b]) continue;
    used_a[p.a] = used_b[p.b] = true;
    out.voices.matched += p.matched;
    paired[reading.staves[got[p.b].staff].part].push_back({p.a, p.matched});
  }

  // Parts: those that the choral rules wrote from one staff of the source,
  // one singer each, count as that staff.
  std::map<std::string, std::set<std::size_t>> sources_of;  // part of the reading: the source staves it read
  std::map<std::string, std::size_t> notes_of;
  for (std::size_t r = 0; r < R; ++r) notes_of[reading.staves[r].part] += note_count(reading_bars[r]);
  for (std::size_t s = 0; s < S; ++s)
    for (const std::size_t r : taken[s]) sources_of[reading.staves[r].part].insert(s);
  std::vector<std::vector<std::string>> singers(S);  // per source staff, the parts that read it alone
  for (const auto& [part, staves] : sources_of)
    if (staves.size() == 1) singers[*staves.begin()].push_back(part);
  std::size_t folded = 0;
  for (std::size_t s = 0; s < S; ++s) {
    const std::vector<std::string>& parts = singers[s];
    if (parts.size() < 2) continue;
    // every part holds one voice of this staff, each its own, and little
    // else: a staff read twice or a part cut in two holds both voices
    std::set<std::size_t> held;
    bool one_each = true;
    for (const std::string& part : parts) {
      const auto it = paired.find(part);
      if (it == paired.end() || it->second.size() != 1 || want[it->second.front().voice].staff != s ||
          !held.insert(it->second.front().voice).second || 3 * it->second.front().matched < 2 * notes_of[part]) {
        one_each = false;
        break;
      }
    }
    if (one_each) folded += parts.size() - 1;
  }
  out.parts_counted = out.parts_read - std::min(folded, out.parts_read);
  return out;
}

}  // namespace kyv::page_eval
