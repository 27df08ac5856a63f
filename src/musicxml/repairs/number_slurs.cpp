// Every slur of a part paired within its staff and voice and numbered so that
// no two curves open at once share a number; marks that cannot be written
// consistently are dropped.

#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "musicxml/repairs/repair_passes.hpp"

namespace kyv::musicxml {

namespace {

// Slot 0 of the taken table stays unused, since numbers run from 1 to this.
constexpr std::int32_t kSlurNumbers = 6;

struct OpenCurve {
  // Empty when all six numbers were in use at the start; the curve still goes on its stack so that
  // its own stop is matched to it and dropped too.
  std::optional<std::int32_t> number;
  std::size_t note = 0;  // among the part's notes
  std::size_t mark = 0;  // in that note's rebuilt list
};

// A dropped mark keeps its place in the list, so the index held by an OpenCurve stays valid.
struct RebuiltMark {
  Slur slur;
  bool dropped = false;
};

// The first pass only collects marks, because a start can be judged only once its stop has turned
// up or the part has ended; the second pass writes back what is kept.
void number_part_slurs(Part& part, bool debug) {
  using Key = std::pair<std::int32_t, std::string>;
  std::vector<Key> key_order;
  std::map<Key, std::vector<OpenCurve>> stacks;
  // Shared by all staves and voices of the part, while the stacks are kept for each staff and
  // voice.
  std::array<bool, kSlurNumbers + 1> taken{};
  std::vector<std::vector<RebuiltMark>> rebuilt;

  for (const Measure& m : part.measures)
    for (const MeasureElement& e : m.elements) {
      const Note* n = std::get_if<Note>(&e);
      if (n == nullptr) continue;
      const std::size_t note_index = rebuilt.size();
      // Notes without slurs get an empty list as well, since the second pass finds a note's list
      // by counting notes.
      rebuilt.emplace_back();
      if (n->notations.slurs.empty()) continue;
      const Key key{n->staff, n->voice};
      if (stacks.find(key) == stacks.end()) {
        key_order.push_back(key);
        stacks[key];
      }
      std::vector<OpenCurve>& stack = stacks[key];
      std::vector<RebuiltMark>& marks = rebuilt.back();
      const auto say = [&](const char* what) {
        if (debug)
          std::fprintf(stderr, "slur: part %s staff %d voice %s measure %s %s\n", part.id.c_str(), n->staff,
                       n->voice.c_str(), m.number.c_str(), what);
      };
      // Stops go before starts, so a start is not closed by a stop on its own note and can take
      // the number just freed.
      for (const Slur& s : n->notations.slurs) {
        if (s.type != "stop") continue;
        if (stack.empty()) {
          marks.push_back({s, true});
          say("drops a stop with no start");
          continue;
        }
        // The latest open curve is closed, whatever number the stop was read with.
        const OpenCurve top = stack.back();
        stack.pop_back();
        if (!top.number) {
          marks.push_back({s, true});
          say("drops the stop of an unnumberable curve");
          continue;
        }
        taken[std::size_t(*top.number)] = false;
        marks.push_back({Slur{s.type, top.number}, false});
        say(("closes " + std::to_string(*top.number)).c_str());
      }
      for (const Slur& s : n->notations.slurs) {
        if (s.type == "stop") continue;
        std::optional<std::int32_t> free;
        // The lowest free number is taken: with 1 and 2 open and 1 then closed, the next curve
        // gets 1.
        for (std::int32_t k = 1; k <= kSlurNumbers && !free; ++k)
          if (!taken[std::size_t(k)]) free = k;
        stack.push_back(OpenCurve{free, note_index, marks.size()});
        if (free) {
          taken[std::size_t(*free)] = true;
          marks.push_back({Slur{s.type, free}, false});
          say(("opens " + std::to_string(*free)).c_str());
        } else {
          marks.push_back({s, true});
          say(("drops a " + std::to_string(kSlurNumbers + 1) + "th concurrent curve").c_str());
        }
      }
    }

  for (const Key& key : key_order)
    for (const OpenCurve& open : stacks[key]) {
      rebuilt[open.note][open.mark].dropped = true;
      if (debug) std::fprintf(stderr, "slur: part %s drops a start that never closed\n", part.id.c_str());
    }

  std::size_t note_index = 0;
  for (Measure& m : part.measures)
    for (MeasureElement& e : m.elements) {
      Note* n = std::get_if<Note>(&e);
      if (n == nullptr) continue;
      std::vector<Slur> kept;
      for (const RebuiltMark& mark : rebuilt[note_index])
        if (!mark.dropped) kept.push_back(mark.slur);
      ++note_index;
      if (!n->notations.slurs.empty() || !kept.empty()) n->notations.slurs = std::move(kept);
    }
}

}  // namespace

void number_slurs(std::vector<Part>& parts, bool debug) {
  for (Part& part : parts) number_part_slurs(part, debug);
}

}  // namespace kyv::musicxml
