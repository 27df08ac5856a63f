// Beam marks made whole within each staff and voice of a measure, after the
// passes that move, split and hide notes have run: a notation program drops
// a beam whose begin, continue and end do not follow each other in one
// voice, and warns. A join between two notes stands only where the first
// opens it (begin or continue) and the second takes it (continue or end),
// both can carry the beam and, above the first level, the level below joins
// them too; every run of joins is then written begin, continue ..., end, and
// a note left alone keeps only a hook under a level that joins it. A note
// of another voice written between two notes breaks their beam: notation
// programs read a beam from notes that follow each other in the file.

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "musicxml/repairs/beam_measures.hpp"
#include "musicxml/repairs/repair_passes.hpp"

namespace kyv::musicxml {

namespace {

std::optional<BeamValue> value_at(const Note& n, std::int32_t level) {
  for (const Beam& b : n.beams)
    if (b.number == level) return b.value;
  return std::nullopt;
}

bool opens(std::optional<BeamValue> v) { return v == BeamValue::begin || v == BeamValue::continue_; }
bool takes(std::optional<BeamValue> v) { return v == BeamValue::continue_ || v == BeamValue::end; }
bool hook(std::optional<BeamValue> v) { return v == BeamValue::forward_hook || v == BeamValue::backward_hook; }

bool carries_beams(const Note& n) { return n.pitch.has_value() || n.unpitched.has_value(); }

struct LineNote {
  Note* note = nullptr;
  bool after_other_voice = false;  // a note of another voice stands between it and the one before
};

void beam_line(const std::vector<LineNote>& notes) {
  std::vector<Note*> line;
  for (const LineNote& n : notes) line.push_back(n.note);
  std::int32_t levels = 0;
  for (const Note* n : line)
    for (const Beam& b : n->beams) levels = std::max(levels, b.number);
  // joined[L][k]: note k takes level L + 1 from note k - 1.
  std::vector<std::vector<bool>> joined(std::size_t(levels), std::vector<bool>(line.size() + 1, false));
  for (std::int32_t level = 1; level <= levels; ++level) {
    std::vector<bool>& j = joined[std::size_t(level - 1)];
    for (std::size_t k = 1; k < line.size(); ++k) {
      const Note& a = *line[k - 1];
      const Note& b = *line[k];
      j[k] = !notes[k].after_other_voice && opens(value_at(a, level)) && takes(value_at(b, level)) &&
             carries_beams(a) && carries_beams(b) && beam_count(a.type) >= level && beam_count(b.type) >= level &&
             a.grace == b.grace && (level == 1 || joined[std::size_t(level - 2)][k]);
    }
  }
  for (std::size_t k = 0; k < line.size(); ++k) {
    std::vector<Beam> beams;
    for (std::int32_t level = 1; level <= levels; ++level) {
      const std::vector<bool>& j = joined[std::size_t(level - 1)];
      const bool left = j[k];
      const bool right = j[k + 1];
      if (left && right)
        beams.push_back({level, BeamValue::continue_});
      else if (left)
        beams.push_back({level, BeamValue::end});
      else if (right)
        beams.push_back({level, BeamValue::begin});
      else if (level > 1 && hook(value_at(*line[k], level)) &&
               (joined[std::size_t(level - 2)][k] || joined[std::size_t(level - 2)][k + 1]))
        beams.push_back({level, *value_at(*line[k], level)});
    }
    line[k]->beams = std::move(beams);
  }
}

}  // namespace

void pair_beams(std::vector<Part>& parts) {
  for (Part& part : parts)
    for (Measure& m : part.measures) {
      using Key = std::pair<std::int32_t, std::string>;
      std::vector<Key> order;
      std::map<Key, std::vector<LineNote>> lines;
      std::optional<Key> last_key;
      for (MeasureElement& e : m.elements) {
        Note* n = std::get_if<Note>(&e);
        if (!n || n->chord) continue;
        Key key = std::make_pair(n->staff, n->voice);
        auto [line, fresh] = lines.try_emplace(key);
        if (fresh) order.push_back(key);
        line->second.push_back({n, !fresh && last_key != key});
        last_key = std::move(key);
      }
      for (const auto& key : order) beam_line(lines[key]);
      // A chord's members are beamed as its first note is.
      const Note* lead = nullptr;
      for (MeasureElement& e : m.elements) {
        Note* n = std::get_if<Note>(&e);
        if (!n) continue;
        if (!n->chord)
          lead = n;
        else if (lead)
          n->beams = lead->beams;
      }
    }
}

}  // namespace kyv::musicxml
