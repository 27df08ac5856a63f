/*
 * Holds two independent passes over the decoded voices. grace_fill::run compares each bar that has
 * grace notes with the same bar in the other voices; when none has its length and one is longer by
 * exactly the graces' written length, it strips the 'G' from their rhythms so that they become
 * ordinary notes. dashed_barline::mark_streams sets marked_bar_line on bar lines printed dashed.
 * Both split streams into systems at the newline symbols and depend on the system counts agreeing.
 * promote_graces runs the dashed marking only, so rhythms pass through it unchanged.
 */
#include "step10/senza/grace_fill.hpp"

#include <algorithm>
#include <cmath>

#include "music/duration.hpp"
#include "music/groups.hpp"
#include "music/timeline.hpp"
#include "staff/base/units.hpp"
#include "step10/senza/cut_tokens.hpp"
#include "step10/senza/senza_cut.hpp"

namespace kyv::step10 {
namespace grace_fill {
namespace {

bool is_grace_note(const music::EncodedSymbol& s) {
  return music::is_note_token(s.rhythm) && s.rhythm.find('G') != std::string::npos;
}

bool note_or_rest(const music::EncodedSymbol& s) {
  return music::is_note_token(s.rhythm) || music::is_rest_token(s.rhythm);
}

// System segments of a stream: [begin, end) index ranges between "newline"s.
std::vector<std::pair<std::size_t, std::size_t>> segments_of(const music::SymbolStream& s) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t from = 0;
  // An empty run between two newlines is kept as a segment, so that the segment index stays the
  // system index in every voice.
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i].rhythm == "newline") {
      out.emplace_back(from, i);
      from = i + 1;
    }
  if (from < s.size()) out.emplace_back(from, s.size());
  return out;
}

}  // namespace

music::Fraction bar_length(const music::SymbolStream& symbols) {
  music::Fraction total(0);
  for (const music::TimedSymbol& t : music::timed_symbols(symbols)) total += t.time;
  return total;
}

GraceBar grace_bar(const music::SymbolStream& symbols) {
  GraceBar out;
  out.length = bar_length(symbols);
  std::vector<std::vector<const music::EncodedSymbol*>> groups;
  bool joining = false;
  for (const music::EncodedSymbol& s : symbols) {
    if (s.rhythm == "chord") {
      // A chord symbol ties the next note or rest to the latest group; with no group yet there is
      // nothing to join. Any other symbol in between breaks the tie.
      joining = !groups.empty();
      continue;
    }
    if (note_or_rest(s)) {
      if (joining)
        groups.back().push_back(&s);
      else
        groups.push_back({&s});
    }
    joining = false;
  }
  for (const auto& g : groups) {
    bool all_grace = true;
    for (const music::EncodedSymbol* m : g) all_grace = all_grace && is_grace_note(*m);
    if (!all_grace) continue;
    out.has_grace = true;
    std::optional<music::Fraction> least;
    for (const music::EncodedSymbol* m : g) {
      std::string r = m->rhythm;
      r.erase(r.find('G'), 1);
      if (r.size() <= 5) continue;
      const std::optional<music::Duration> d = music::parse_duration(std::string_view(r).substr(5));
      // The shortest member stands for the whole chord: two separate eighth graces add 1/4, but
      // the same two as a chord add 1/8.
      if (d && (!least || d->length < *least)) least = d->length;
    }
    if (least) out.grace += *least;
  }
  return out;
}

music::SymbolStream voice_bar(const music::SymbolStream& stream, const BarSlice& slice) {
  const music::SymbolStream part(stream.begin() + static_cast<std::ptrdiff_t>(slice.begin),
                                 stream.begin() + static_cast<std::ptrdiff_t>(slice.end));
  return slice.voice.empty() ? part : music::voice_stream(part, slice.voice);
}

// One grace note disqualifies the bar, since its own length would then be in question. A bar of
// rests alone, or of no length, does not vouch for another either.
std::optional<music::Fraction> witness_length(const music::SymbolStream& symbols) {
  bool note = false;
  for (const music::EncodedSymbol& s : symbols) {
    if (!music::is_note_token(s.rhythm)) continue;
    if (s.rhythm.find('G') != std::string::npos) return std::nullopt;
    note = true;
  }
  if (!note) return std::nullopt;
  const music::Fraction length = bar_length(symbols);
  if (!(length > music::Fraction(0))) return std::nullopt;
  return length;
}

GraceVerdict grace_verdict(const GraceBar& bar, const std::vector<music::Fraction>& witnesses) {
  if (witnesses.empty()) return GraceVerdict::no_witness;
  // A match with the plain length wins over any other. For a bar of 3/4 with 1/4 of graces,
  // witnesses of 3/4 and 1 give fits, 1 alone gives fills, and 7/8 alone gives short_.
  for (const music::Fraction& w : witnesses)
    if (w == bar.length) return GraceVerdict::fits;
  for (const music::Fraction& w : witnesses)
    if (w == bar.length + bar.grace) return GraceVerdict::fills;
  return GraceVerdict::short_;
}

StreamsAndLines run(Streams voices, bool enabled) {
  StreamsAndLines out;
  // Most pages hold no grace note: skip re-timing every bar of every voice.
  const auto holds_grace = [](const music::SymbolStream& v) { return std::any_of(v.begin(), v.end(), is_grace_note); };
  if (!enabled || voices.size() < 2 || std::none_of(voices.begin(), voices.end(), holds_grace)) {
    out.streams = std::move(voices);
    return out;
  }
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> segments;
  for (const music::SymbolStream& v : voices) segments.push_back(segments_of(v));
  for (const auto& s : segments)
    if (s.size() != segments.front().size()) {
      out.streams = std::move(voices);
      return out;
    }
  for (std::size_t sys = 0; sys < segments.front().size(); ++sys) {
    std::vector<std::vector<BarSlice>> tracks;
    for (std::size_t v = 0; v < voices.size(); ++v) {
      const auto [from, to] = segments[v][sys];
      const music::SymbolStream part(voices[v].begin() + static_cast<std::ptrdiff_t>(from),
                                     voices[v].begin() + static_cast<std::ptrdiff_t>(to));
      std::vector<std::string> names = music::voices_in_stream(part);
      // An empty name makes voice_bar take the whole slice; a stream is split into one track per
      // voice only when it names at least two.
      if (names.size() < 2) names = {std::string()};
      std::vector<std::pair<std::size_t, std::size_t>> bars;
      std::size_t start = from;
      for (std::size_t i = from; i < to; ++i) {
        if (!is_cut_token(voices[v][i])) continue;
        bars.emplace_back(start, i);
        start = i + 1;
      }
      // What follows the last bar line is a bar only if it holds a note or rest; other trailing
      // symbols would otherwise make the bar counts uneven.
      bool timed = false;
      for (std::size_t i = start; i < to; ++i) timed = timed || note_or_rest(voices[v][i]);
      if (timed) bars.emplace_back(start, to);
      for (const std::string& name : names) {
        std::vector<BarSlice> track;
        for (const auto& [b, e] : bars) track.push_back({v, name, b, e});
        tracks.push_back(std::move(track));
      }
    }
    bool even = !tracks.empty() && !tracks.front().empty();
    // Bars are matched by index, which holds only when all tracks have equally many. An uneven
    // system is skipped and the next one is still tried.
    for (const auto& t : tracks) even = even && t.size() == tracks.front().size();
    if (!even) continue;
    for (std::size_t b = 0; b < tracks.front().size(); ++b) {
      for (std::size_t t = 0; t < tracks.size(); ++t) {
        const BarSlice& slice = tracks[t][b];
        const auto slice_begin = voices[slice.stream].begin();
        if (std::none_of(slice_begin + static_cast<std::ptrdiff_t>(slice.begin),
                         slice_begin + static_cast<std::ptrdiff_t>(slice.end), is_grace_note))
          continue;
        const GraceBar bar = grace_bar(voice_bar(voices[slice.stream], slice));
        if (!bar.has_grace) continue;
        std::vector<music::Fraction> witnesses;
        for (std::size_t o = 0; o < tracks.size(); ++o) {
          if (o == t) continue;
          const BarSlice& other = tracks[o][b];
          if (const auto w = witness_length(voice_bar(voices[other.stream], other))) witnesses.push_back(*w);
        }
        const GraceVerdict verdict = grace_verdict(bar, witnesses);
        out.log_lines.push_back(music::printf_string("grace_fill: system %zu bar %zu voice %zu%s%s: %s", sys, b,
                                                     slice.stream, slice.voice.empty() ? "" : " ", slice.voice.c_str(),
                                                     grace_verdict_name(verdict).data()));
        if (verdict != GraceVerdict::fills) continue;
        // Only characters are erased, never symbols, so the stored slice indices stay valid. The
        // change takes effect at once: a promoted bar no longer holds a 'G' and can serve as
        // witness for the tracks after it.
        for (std::size_t i = slice.begin; i < slice.end; ++i) {
          music::EncodedSymbol& s = voices[slice.stream][i];
          if (!is_grace_note(s) || (!slice.voice.empty() && s.position != slice.voice)) continue;
          s.rhythm.erase(s.rhythm.find('G'), 1);
        }
      }
    }
  }
  out.streams = std::move(voices);
  return out;
}

}  // namespace grace_fill

namespace dashed_barline {

DashedMarks system_marks(const staff::MultiStaff& system) {
  DashedMarks out;
  const staff::Staff* grid = grid_staff(system);
  if (grid == nullptr) return out;
  out.closing = grid->closing_barline_dashed;
  if (grid->dashed_barline_xs.empty()) return out;
  const staff::SystemGeometry g = staff::system_geometry(system);
  // grid_staff returns only a staff whose printed_barlines is set, so the dereference holds. Bars
  // without heads on both sides are dropped, leaving one flag for each inner bar.
  for (const float x : senza_cut::inner_bar_xs(*grid->printed_barlines, g.notehead_xs, g.unit).xs) {
    bool dashed = false;
    for (const float d : grid->dashed_barline_xs) dashed = dashed || std::fabs(d - x) <= 0.5f;
    out.inner.push_back(dashed);
  }
  return out;
}

std::vector<bool> with_closing(const DashedMarks& marks, std::size_t count) {
  // The inner flags are used only if there is one per inner bar symbol; otherwise none is set, so
  // no mark lands on the wrong bar. Three flags for two symbols yield false, false and the closing
  // flag.
  std::vector<bool> out = count > 0 && marks.inner.size() == count ? marks.inner : std::vector<bool>(count, false);
  out.push_back(marks.closing);
  return out;
}

void mark_segment(music::SymbolStream& stream, std::size_t from, std::size_t to, const DashedMarks& marks) {
  std::vector<std::size_t> bars;
  for (std::size_t i = from; i < to && i < stream.size(); ++i)
    if (is_cut_token(stream[i])) bars.push_back(i);
  if (bars.empty()) return;
  // The last bar-line symbol takes the closing flag, so four symbols need three inner flags.
  const std::vector<bool> flags = with_closing(marks, bars.size() - 1);
  // Repeat signs and other bar-line kinds use up a flag without being marked, which keeps the
  // later flags in step.
  for (std::size_t k = 0; k < bars.size(); ++k)
    if (flags[k] && stream[bars[k]].rhythm == "barline") stream[bars[k]].marked_bar_line = true;
}

Streams mark_streams(Streams streams, const Systems& systems) {
  std::vector<DashedMarks> marks;
  bool any = false;
  for (const staff::MultiStaff& system : systems) {
    marks.push_back(system_marks(system));
    for (const bool b : marks.back().inner) any = any || b;
    any = any || marks.back().closing;
  }
  if (!any) return streams;
  for (music::SymbolStream& s : streams) {
    if (senza_cut::system_count(s) != systems.size()) continue;
    std::size_t system = 0, from = 0;
    // The index runs one past the end so that a last system without a closing newline is marked
    // too.
    for (std::size_t i = 0; i <= s.size() && system < systems.size(); ++i) {
      if (i < s.size() && s[i].rhythm != "newline") continue;
      if (i > from || i < s.size()) mark_segment(s, from, i, marks[system]);
      ++system;
      from = i + 1;
    }
  }
  return streams;
}

}  // namespace dashed_barline

Streams promote_graces(Streams voices, const Systems& systems) {
  return dashed_barline::mark_streams(std::move(voices), systems);
}

}  // namespace kyv::step10
