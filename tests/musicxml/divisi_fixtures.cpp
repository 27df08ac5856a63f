/*
 * Turns short bar texts into measures and measures back into text, so that tests can state both as
 * strings. bar_elements writes each staff through write_staff, which reads its notes with note_of;
 * voices_text goes the other way, and counts_of feeds parsed bars to the texture counter.
 */
#include "divisi_fixtures.hpp"

#include <map>
#include <sstream>
#include <stdexcept>

namespace kyv::musicxml::testing {
namespace {

// "F#4:8u" gives step F, alter 1, octave 4, duration 8 and stem up. Only '#' is read as an
// alteration; a 'b' there reaches std::stoi, which throws.
Note note_of(const std::string& text, std::int32_t staff) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) throw std::invalid_argument("note without duration: " + text);
  Note n;
  n.voice = "1";
  n.staff = staff;
  std::string length = text.substr(colon + 1);
  if (!length.empty() && (length.back() == 'u' || length.back() == 'd')) {
    n.stem = length.back() == 'u' ? StemDirection::up : StemDirection::down;
    length.pop_back();
  }
  n.duration = std::stoll(length);
  const std::string head = text.substr(0, colon);
  if (head == "r") {
    n.rest = Rest{};
    return n;
  }
  Pitch p;
  p.step = head.substr(0, 1);
  std::size_t at = 1;
  if (head[at] == '#') {
    p.alter = 1;
    ++at;
  }
  p.octave = std::stoi(head.substr(at));
  n.pitch = p;
  return n;
}

// Returns the length of the staff, counting each column once by its first note: "C5:4+A4:4 G4:2"
// gives 6.
std::int64_t write_staff(std::vector<MeasureElement>& out, const std::string& text, std::int32_t staff) {
  std::istringstream in(text);
  std::string column;
  std::int64_t total = 0;
  while (in >> column) {
    std::size_t start = 0;
    bool first = true;
    // The <= lets a trailing '+' lead to one last empty piece, which note_of rejects by throwing
    // instead of it passing unnoticed.
    while (start <= column.size()) {
      const std::size_t plus = column.find('+', start);
      const std::string one = column.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
      Note n = note_of(one, staff);
      n.chord = !first;
      if (first) total += *n.duration;
      first = false;
      out.emplace_back(std::move(n));
      if (plus == std::string::npos) break;
      start = plus + 1;
    }
  }
  return total;
}

}  // namespace

std::vector<MeasureElement> bar_elements(const std::string& upper, const std::string& lower) {
  std::vector<MeasureElement> out;
  const std::int64_t total = write_staff(out, upper, 1);
  if (!lower.empty()) {
    // With an empty upper text the position is still at the bar's start, so there is nothing to
    // back up over.
    if (total > 0) out.emplace_back(Backup{total});
    write_staff(out, lower, 2);
  }
  return out;
}

Measure bar(const std::string& upper, const std::string& lower) {
  Measure m;
  m.number = "1";
  m.elements = bar_elements(upper, lower);
  return m;
}

std::string voices_text(const Measure& measure) {
  std::map<std::string, std::string> lines;
  // The map sorts voices by name; this list keeps them in order of first appearance.
  std::vector<std::string> order;
  for (const MeasureElement& e : measure.elements) {
    const Note* n = std::get_if<Note>(&e);
    if (n == nullptr) continue;
    if (!lines.count(n->voice)) order.push_back(n->voice);
    std::string& line = lines[n->voice];
    std::string head = n->rest ? "r" : n->pitch->step + (n->pitch->alter ? "#" : "") + std::to_string(n->pitch->octave);
    head += ":" + std::to_string(n->duration.value_or(0));
    // A hidden note ends in "h" and a whole-measure rest in "m", so a hidden measure rest of 4
    // reads "r:4hm".
    if (!n->print_object) head += "h";
    if (n->rest && n->rest->measure) head += "m";
    line += line.empty() ? head : (n->chord ? "+" : " ") + head;
  }
  std::string text;
  for (const std::string& v : order) text += (text.empty() ? "" : " | ") + v + ": " + lines[v];
  return text;
}

divisi::TextureCounts counts_of(const std::vector<std::string>& bars) {
  divisi::TextureCounts c;
  for (const std::string& b : bars) {
    const std::optional<divisi::MeasureCells> cells = divisi::measure_cells(bar(b));
    // A bar that yields no cells is skipped and adds nothing to the counts. Only the first staff
    // is counted, the one bar(b) writes.
    if (cells) divisi::count_texture(c, cells->staves[0]);
  }
  return c;
}

}  // namespace kyv::musicxml::testing
