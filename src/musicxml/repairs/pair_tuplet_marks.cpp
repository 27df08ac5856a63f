// Tuplet brackets paired within each staff and voice of a measure. A
// bracket's start can be lost where a chord is split between two staves or
// a bar line cuts a run, and a notation program then opens a bracket of its
// own at the stop.
//
// A line whose voices were rewritten has its brackets set anew from the
// notes' lengths (stem_voices::tuplet_bracket_types and mark_tuplet_brackets,
// which divisi_split's mark_line_tuplets calls for each written line); where
// those lengths do not group, that rule leaves the marks as they are. This
// pass takes a run's brackets from its lengths where they group whole and
// the marks bracket otherwise; elsewhere it works from the marks: it
// completes a lone stop or start at its run of time-modified notes rather
// than leaving it, and the bracket it adds prints as its partner does.
// First, a run that stops short of a whole tuplet where its voice has room
// is completed with rests.

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "musicxml/base/measure_timing.hpp"
#include "musicxml/repairs/bar_rests.hpp"
#include "musicxml/repairs/repair_passes.hpp"
#include "musicxml/streams/stem_voices.hpp"

namespace kyv::musicxml {

namespace {

bool same_ratio(const std::optional<TimeModification>& a, const std::optional<TimeModification>& b) {
  return a && b && a->actual_notes == b->actual_notes && a->normal_notes == b->normal_notes;
}

const Tuplet* mark_of(const Note& n, const std::string& type) {
  for (const Tuplet& t : n.notations.tuplets)
    if (t.type == type) return &t;
  return nullptr;
}

bool has_mark(const Note& n, const std::string& type) { return mark_of(n, type) != nullptr; }

// The partner of `mark`, printed as it is: a hidden triplet stays hidden.
Tuplet partner_of(const Tuplet& mark, const std::string& type) { return Tuplet{type, mark.bracket, mark.show_number}; }

void drop_mark(Note& n, const std::string& type) {
  std::vector<Tuplet>& ts = n.notations.tuplets;
  for (auto it = ts.begin(); it != ts.end(); ++it)
    if (it->type == type) {
      ts.erase(it);
      return;
    }
}

// The bracket marks of one voice's notes (chord leaders, in order).
void pair_line(const std::vector<Note*>& line) {
  std::optional<std::size_t> open;  // the note whose start is not yet matched
  std::size_t free_from = 0;        // the first note of the run not yet in a bracket
  auto close = [&](std::size_t last) {
    if (!open) return;
    if (last > *open)
      line[last]->notations.tuplets.push_back(partner_of(*mark_of(*line[*open], "start"), "stop"));
    else
      drop_mark(*line[*open], "start");
    open.reset();
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    Note& n = *line[i];
    if (!n.time_modification) {
      if (i > 0) close(i - 1);
      // Marks on a note of no ratio bracket nothing.
      drop_mark(n, "start");
      drop_mark(n, "stop");
      continue;
    }
    if (i == 0 || !same_ratio(line[i - 1]->time_modification, n.time_modification)) {
      if (i > 0) close(i - 1);
      free_from = i;
    }
    if (has_mark(n, "stop")) {
      if (open)
        open.reset();
      else if (free_from < i)
        line[free_from]->notations.tuplets.insert(line[free_from]->notations.tuplets.begin(),
                                                  partner_of(*mark_of(n, "stop"), "start"));
      else
        drop_mark(n, "stop");
      free_from = i + 1;
    }
    if (has_mark(n, "start")) {
      if (open) close(i - 1);
      open = i;
    }
  }
  if (!line.empty()) close(line.size() - 1);
}

// Whether the run's marks are exactly `types`.
bool marked_as(const std::vector<Note*>& run, const std::vector<std::string>& types) {
  for (std::size_t k = 0; k < run.size(); ++k) {
    const Note& n = *run[k];
    if (n.notations.tuplets.size() != (types[k].empty() ? 0u : 1u)) return false;
    if (!types[k].empty() && n.notations.tuplets.front().type != types[k]) return false;
  }
  return true;
}

// A run of time-modified notes of one ratio whose lengths group into whole
// tuplets takes its brackets from those lengths wherever its marks bracket
// otherwise (a bracket over two notes of a triplet, one over two groups): a
// notation program cannot divide such a bracket and opens one of its own.
// The notes' lengths, as read, stay. A run with no mark whose lengths do not
// group gets one bracket over the whole run; one with marks keeps them.
void bracket_runs_by_length(const std::vector<Note*>& line) {
  std::size_t i = 0;
  while (i < line.size()) {
    if (!line[i]->time_modification) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < line.size() && same_ratio(line[end]->time_modification, line[i]->time_modification)) ++end;
    const std::vector<Note*> run(line.begin() + static_cast<std::ptrdiff_t>(i),
                                 line.begin() + static_cast<std::ptrdiff_t>(end));
    const Tuplet* first_mark = nullptr;
    std::vector<stem_voices::TupletEvent> events;
    for (const Note* n : run) {
      if (first_mark == nullptr && !n->notations.tuplets.empty()) first_mark = &n->notations.tuplets.front();
      events.push_back(
          {n->duration.value_or(0), n->time_modification->actual_notes, n->time_modification->normal_notes, true});
    }
    if (run.size() >= 2) {
      std::optional<std::vector<std::string>> types = stem_voices::tuplet_bracket_types(events);
      if (!types && first_mark == nullptr) {
        types = std::vector<std::string>(run.size());
        types->front() = "start";
        types->back() = "stop";
      }
      if (types && !marked_as(run, *types)) {
        // The brackets set anew print as the first one read did.
        const Tuplet look = first_mark != nullptr ? *first_mark : Tuplet{};
        for (Note* n : run) n->notations.tuplets.clear();
        for (std::size_t k = 0; k < run.size(); ++k)
          if (!(*types)[k].empty()) run[k]->notations.tuplets.push_back(partner_of(look, (*types)[k]));
      }
    }
    i = end;
  }
}

struct Lead {
  std::size_t index = 0;  // of the element
  std::int64_t onset = 0;
  std::int64_t length = 0;
};

// The value half as long as `type`; empty past the 128th.
std::string half_of(const std::string& type) {
  static constexpr std::pair<const char*, const char*> kHalves[] = {
      {"breve", "whole"}, {"whole", "half"}, {"half", "quarter"}, {"quarter", "eighth"},
      {"eighth", "16th"}, {"16th", "32nd"},  {"32nd", "64th"},    {"64th", "128th"}};
  for (const auto& [value, half] : kHalves)
    if (type == value) return half;
  return {};
}

// Whether the element is a plain rest of the voice: printed in a plain
// value or none, outside any tuplet.
bool plain_rest_of(const MeasureElement& e, const Note& voice) {
  const Note* n = std::get_if<Note>(&e);
  return n != nullptr && n->rest && !n->chord && !n->grace && !n->time_modification && n->staff == voice.staff &&
         n->voice == voice.voice && n->notations.tuplets.empty() && n->rest->measure != "yes";
}

// The elements [first, last) of plain rests of the voice that stand right
// after `after` (or right before `before`, when given) and fill `need`
// divisions whole; none when another element comes first or the rests end
// elsewhere.
std::optional<std::pair<std::size_t, std::size_t>> plain_rests_filling(const Measure& m, std::size_t after,
                                                                       std::optional<std::size_t> before,
                                                                       const Note& voice, std::int64_t need) {
  std::int64_t filled = 0;
  for (std::size_t step = 0; filled < need; ++step) {
    const std::size_t k = before ? *before - 1 - step : after + step;
    if ((before && step >= *before) || k >= m.elements.size() || !plain_rest_of(m.elements[k], voice))
      return std::nullopt;
    filled += std::get<Note>(m.elements[k]).duration.value_or(0);
    if (filled == need) return before ? std::pair{k, *before} : std::pair{after, k + 1};
  }
  return std::nullopt;
}

// A run of time-modified notes of one ratio that ends short of a whole tuplet
// (two notes of a triplet, the third read in another voice or not at all)
// is one a notation program cannot group: it warns and makes a tuplet of its
// own. Where the voice holds nothing for the rest of the tuplet, within the
// bar (up to its meter's length where it was read shorter), rests complete
// it there, and a backup of their length keeps every later element where it
// was. The rests are of the run's shortest note, or,
// where those do not fit, of a half or a quarter of it, where fewer of them
// close a tuplet of that smaller value (a triplet quarter and a triplet eighth
// rest make one beat); they go after the run, or just before it. Other than
// the run's own value after it, the rests must fill a gap between two notes
// of the voice whole, the place of a tuplet's member the reading lost. A run
// that ends the measure short of its meter's length by just what the tuplet
// lacks is completed to the bar's end: the reading lost its last member.
// Plain rests that fill the tuplet's place after the run or just before it,
// as a voice's gap is spelled in plain values (a sixteenth and a sliver no
// value fits for a triplet eighth), give way to the tuplet's rests where the
// run and they then group into whole tuplets; so do plain rests that end a bar
// short of its meter by what the tuplet lacks beyond them.
// `meter_length` is the bar's length in divisions, none for a pickup or
// where no meter is known. One run completed; false when there is none to
// complete.
bool complete_one_short_tuplet(Measure& m, std::optional<std::int64_t> meter_length) {
  const std::vector<std::int64_t> onsets = choir::element_onsets(m);
  std::int64_t bar_end = 0;
  std::map<std::pair<std::int32_t, std::string>, std::vector<Lead>> voices;
  for (std::size_t i = 0; i < m.elements.size(); ++i) {
    if (std::holds_alternative<Forward>(m.elements[i])) bar_end = std::max(bar_end, onsets[i]);
    const Note* n = std::get_if<Note>(&m.elements[i]);
    if (n == nullptr || n->chord || n->grace) continue;
    const std::int64_t length = n->duration.value_or(0);
    bar_end = std::max(bar_end, onsets[i] + length);
    voices[{n->staff, n->voice}].push_back({i, onsets[i], length});
  }
  auto note_at = [&](const Lead& l) -> const Note& { return std::get<Note>(m.elements[l.index]); };
  // A bar read short of its meter still spans the meter: its voices are
  // free up to there.
  const std::int64_t room_end = meter_length ? std::max(bar_end, *meter_length) : bar_end;
  for (const auto& entry : voices) {
    const std::vector<Lead>& leads = entry.second;
    auto free_between = [&](std::int64_t from, std::int64_t to) {
      return from >= 0 && to <= room_end && std::none_of(leads.begin(), leads.end(), [&](const Lead& l) {
               return l.onset < to && l.onset + l.length > from;
             });
    };
    // Whether [from, to) is the whole of a gap between two of the voice's notes.
    auto fills_gap = [&](std::int64_t from, std::int64_t to) {
      const bool after_note =
          std::any_of(leads.begin(), leads.end(), [&](const Lead& l) { return l.onset + l.length == from; });
      const bool before_note = std::any_of(leads.begin(), leads.end(), [&](const Lead& l) { return l.onset == to; });
      return free_between(from, to) && after_note && before_note;
    };
    std::size_t i = 0;
    while (i < leads.size()) {
      const std::optional<TimeModification>& ratio = note_at(leads[i]).time_modification;
      std::size_t end = i + 1;
      if (ratio)
        while (end < leads.size() && same_ratio(note_at(leads[end]).time_modification, ratio) &&
               leads[end].onset == leads[end - 1].onset + leads[end - 1].length)
          ++end;
      if (!ratio || ratio->actual_notes < 2 || ratio->actual_notes > 16) {
        i = end;
        continue;
      }
      std::int64_t total = 0;
      const Lead* shortest = &leads[i];
      for (std::size_t k = i; k < end; ++k) {
        total += leads[k].length;
        if (leads[k].length < shortest->length) shortest = &leads[k];
      }
      const Note& unit = note_at(*shortest);
      const std::int64_t run_start = leads[i].onset;
      const std::int64_t run_end = leads[end - 1].onset + leads[end - 1].length;
      std::int64_t rest_length = shortest->length;
      std::string rest_type = unit.type;
      std::int64_t missing = 0;
      bool before = false;
      std::size_t after_run = leads[end - 1].index + 1;
      while (after_run < m.elements.size() && std::holds_alternative<Note>(m.elements[after_run]) &&
             std::get<Note>(m.elements[after_run]).chord)
        ++after_run;
      std::optional<std::pair<std::size_t, std::size_t>> replaced;  // the plain rests that give way
      std::int64_t lengthened = 0;                                  // how much longer the tuplet's rests are than those
      // Whether the run with `count` rests of `length` before or after it
      // groups into whole tuplets.
      auto groups_whole = [&](std::int64_t count, std::int64_t length, bool in_front) {
        std::vector<stem_voices::TupletEvent> events;
        const stem_voices::TupletEvent rest{length, ratio->actual_notes, ratio->normal_notes, true};
        if (in_front) events.insert(events.end(), static_cast<std::size_t>(count), rest);
        for (std::size_t k = i; k < end; ++k)
          events.push_back({leads[k].length, ratio->actual_notes, ratio->normal_notes, true});
        if (!in_front) events.insert(events.end(), static_cast<std::size_t>(count), rest);
        return stem_voices::tuplet_bracket_types(events).has_value();
      };
      const bool whole = shortest->length <= 0 || total % (ratio->actual_notes * shortest->length) == 0;
      for (int halvings = 0; !whole && unit.dots == 0 && halvings < 3 && rest_length > 0 && !rest_type.empty();
           ++halvings) {
        if (total % rest_length == 0) {
          const std::int64_t group = ratio->actual_notes * rest_length;
          const std::int64_t need = group - total % group;
          // The run's own value fills on after it, as far as the voice is free;
          // any other way only where the rests close a gap the reading left.
          const bool closes_bar = run_end == bar_end && meter_length && run_end + need == *meter_length;
          if (closes_bar ||
              (halvings == 0 ? free_between(run_end, run_end + need) : fills_gap(run_end, run_end + need))) {
            missing = need;
            break;
          }
          if (fills_gap(run_start - need, run_start)) {
            missing = need;
            before = true;
            break;
          }
          for (const bool in_front : {false, true}) {
            if (!groups_whole(need / rest_length, rest_length, in_front)) continue;
            replaced =
                plain_rests_filling(m, after_run, in_front ? std::optional(leads[i].index) : std::nullopt, unit, need);
            if (replaced) {
              before = in_front;
              break;
            }
          }
          // Plain rests to the end of a bar short of its meter by what the
          // tuplet lacks beyond them: the reading lost the rest of the last
          // member's place.
          if (!replaced && meter_length && bar_end < *meter_length && run_end + need == *meter_length &&
              groups_whole(need / rest_length, rest_length, false)) {
            std::size_t k = after_run;
            std::int64_t filled = 0;
            for (; k < m.elements.size() && plain_rest_of(m.elements[k], unit); ++k)
              filled += std::get<Note>(m.elements[k]).duration.value_or(0);
            if (k > after_run && run_end + filled == bar_end) {
              replaced = {after_run, k};
              lengthened = need - filled;
            }
          }
          if (replaced) {
            missing = need;
            break;
          }
        }
        if (rest_length % 2 != 0) break;
        rest_length /= 2;
        rest_type = half_of(rest_type);
      }
      if (missing == 0) {
        i = end;
        continue;
      }
      std::vector<MeasureElement> filling;
      if (before && !replaced) filling.emplace_back(Backup{missing});
      // Rests that take the place of hidden ones stay hidden.
      const bool shown = !replaced || std::get<Note>(m.elements[replaced->first]).print_object;
      for (std::int64_t k = 0; k < missing / rest_length; ++k) {
        Note rest = choir::rest_note({rest_length, rest_type, 0}, unit.voice, unit.staff);
        rest.time_modification = ratio;
        rest.print_object = shown;
        filling.emplace_back(std::move(rest));
      }
      std::size_t at = leads[i].index;
      // Whatever comes after longer rests stays where it was.
      const bool timed_after =
          replaced && std::any_of(m.elements.begin() + static_cast<std::ptrdiff_t>(replaced->second), m.elements.end(),
                                  [](const MeasureElement& e) {
                                    return !std::holds_alternative<Barline>(e) && !std::holds_alternative<Direction>(e);
                                  });
      if (lengthened > 0 && timed_after) filling.emplace_back(Backup{lengthened});
      if (replaced) {
        at = replaced->first;
        m.elements.erase(m.elements.begin() + static_cast<std::ptrdiff_t>(at),
                         m.elements.begin() + static_cast<std::ptrdiff_t>(replaced->second));
      } else if (!before) {
        filling.emplace_back(Backup{missing});
        at = after_run;
      }
      m.elements.insert(m.elements.begin() + static_cast<std::ptrdiff_t>(at), filling.begin(), filling.end());
      return true;
    }
  }
  return false;
}

}  // namespace

void pair_tuplet_marks(std::vector<Part>& parts) {
  for (Part& part : parts) {
    MeasureMeter meter;
    bool unmeasured = false;
    for (Measure& m : part.measures) {
      meter = measure_meter(m, meter);
      for (const MeasureElement& e : m.elements)
        if (const Attributes* a = std::get_if<Attributes>(&e); a != nullptr && a->time)
          unmeasured = a->time->senza_misura;
      const std::optional<std::int64_t> length = m.implicit || unmeasured ? std::nullopt : nominal_length(meter);
      for (std::size_t left = m.elements.size(); left > 0 && complete_one_short_tuplet(m, length); --left) {}
    }
  }
  for (Part& part : parts)
    for (Measure& m : part.measures) {
      std::vector<std::pair<std::int32_t, std::string>> order;
      std::map<std::pair<std::int32_t, std::string>, std::vector<Note*>> lines;
      for (MeasureElement& e : m.elements) {
        Note* n = std::get_if<Note>(&e);
        if (!n || n->chord || n->grace) continue;
        const auto key = std::make_pair(n->staff, n->voice);
        if (!lines.count(key)) order.push_back(key);
        lines[key].push_back(n);
      }
      for (const auto& key : order) {
        bracket_runs_by_length(lines[key]);
        pair_line(lines[key]);
      }
    }
}

}  // namespace kyv::musicxml
