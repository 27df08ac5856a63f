#include "note_match.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <tuple>

namespace kyv::interface::testing {

namespace {

const std::string kSteps = "CDEFGAB";

int step_index(char lower) { return static_cast<int>(kSteps.find(static_cast<char>(lower - 'a' + 'A'))); }

std::string pitch_name(int step, int alter, int octave) {
  std::string out(1, kSteps[static_cast<std::size_t>(step)]);
  if (alter > 0) out += std::string(static_cast<std::size_t>(alter), '#');
  if (alter < 0) out += std::string(static_cast<std::size_t>(-alter), 'b');
  return out + std::to_string(octave);
}

// The text of the block after "name = ", from its command to its closing brace.
std::string block_of(const std::string& text, const std::string& name, std::string& command) {
  const std::regex head("(^|\\n)" + name + "\\s*=\\s*([^{]*)\\{");
  std::smatch m;
  if (!std::regex_search(text, m, head)) throw std::runtime_error("no block " + name);
  command = m[2].str();
  std::size_t at = static_cast<std::size_t>(m.position(0) + m.length(0));
  int depth = 1;
  const std::size_t start = at;
  for (; at < text.size() && depth > 0; ++at) depth += text[at] == '{' ? 1 : text[at] == '}' ? -1 : 0;
  return text.substr(start, at - start - 1);
}

std::string without_comments(const std::string& text) {
  std::string out;
  bool comment = false;
  for (char c : text) {
    if (c == '%') comment = true;
    if (c == '\n') comment = false;
    if (!comment) out += c;
  }
  return out;
}

struct Reader {
  bool relative = false, drums = false;
  int reference = 0;  // diatonic number (octave * 7 + step) of the last note
  int fixed_octave = 3;
  std::int64_t length = 16;  // 64ths
  std::int64_t measure = 0;
  std::int64_t time = 0;  // 64ths into the measure
  std::vector<NoteEvent> out;

  // Length in 64ths of a duration text ("4", "2.", ""), the last one when empty.
  std::int64_t length_of(const std::string& digits, const std::string& dots) {
    if (!digits.empty()) {
      std::int64_t len = 64 / std::stoll(digits);
      std::int64_t add = len;
      for (std::size_t i = 0; i < dots.size(); ++i) len += (add /= 2);
      length = len;
    }
    return length;
  }

  // The pitch of one note text; moves the reference in relative mode.
  std::string pitch_of(const std::string& name, const std::string& marks, int& ref) {
    const int step = step_index(name[0]);
    int alter = 0;
    const std::string sign = name.substr(1);
    if (sign == "is") alter = 1;
    if (sign == "isis") alter = 2;
    if (sign == "es" || sign == "s") alter = -1;
    if (sign == "eses" || sign == "ses") alter = -2;
    int shift = 0;
    for (char c : marks) shift += c == '\'' ? 1 : -1;
    int octave;
    if (relative) {
      octave = ref / 7;
      int best = octave * 7 + step;
      for (int o = octave - 1; o <= octave + 1; ++o)
        if (std::abs(o * 7 + step - ref) < std::abs(best - ref)) best = o * 7 + step;
      octave = best / 7 + shift;
      ref = octave * 7 + step;
    } else {
      octave = fixed_octave + shift;
    }
    return pitch_name(step, alter, octave);
  }

  void add(const std::string& pitch, std::int64_t len, std::int64_t at) {
    out.push_back({measure, at / 64.0, pitch, len});
  }

  void read(const std::string& body) {
    static const std::regex token("<[^>]*>[0-9]*\\.*|\"[^\"]*\"|\\\\[a-zA-Z]+|[^\\s]+");
    static const std::regex note("([a-g](?:isis|eses|is|es|s)?)([',]*)([0-9]*)(\\.*)");
    static const std::regex drum("([a-z]+?)([0-9]*)(\\.*)");
    static const std::regex chord_head("<([^>]*)>([0-9]*)(\\.*)");
    static const std::regex word("[^\\s]+");
    static const std::regex rest_length("r([0-9]*)(\\.*)");
    std::vector<std::string> tokens;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), token); it != std::sregex_iterator(); ++it)
      tokens.push_back(it->str());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      std::string t = tokens[i];
      if (t == "\\clef" || t == "\\time" || t == "\\bar" || t == "\\key" || t == "\\tempo") {
        ++i;
        continue;
      }
      if (t[0] == '\\' || t[0] == '"' || t == "~") continue;
      if (t == "|") {
        ++measure;
        time = 0;
        continue;
      }
      if (const std::size_t cut = t.find_first_of("\\-^_~("); cut != std::string::npos && cut > 0) t = t.substr(0, cut);
      std::smatch m;
      if (std::regex_match(t, m, chord_head)) {
        const std::int64_t len = length_of(m[2].str(), m[3].str());
        const std::string inner = m[1].str();
        int ref = reference;
        bool first = true;
        for (auto it = std::sregex_iterator(inner.begin(), inner.end(), word); it != std::sregex_iterator(); ++it) {
          std::smatch n;
          const std::string text = it->str();
          if (!std::regex_match(text, n, note)) continue;
          add(pitch_of(n[1].str(), n[2].str(), ref), len, time);
          if (first) reference = ref;
          first = false;
        }
        time += len;
      } else if (!drums && std::regex_match(t, m, rest_length)) {
        time += length_of(m[1].str(), m[2].str());
      } else if (!drums && std::regex_match(t, m, note)) {
        const std::int64_t len = length_of(m[3].str(), m[4].str());
        add(pitch_of(m[1].str(), m[2].str(), reference), len, time);
        time += len;
      } else if (drums && std::regex_match(t, m, drum)) {
        const std::int64_t len = length_of(m[2].str(), m[3].str());
        add("unpitched", len, time);
        time += len;
      }
    }
  }
};

// The text between <tag> and </tag> after `from` inside [from, to); empty when absent.
std::string field(const std::string& text, const std::string& tag, std::size_t from, std::size_t to) {
  const std::size_t a = text.find("<" + tag + ">", from);
  if (a == std::string::npos || a >= to) return {};
  const std::size_t b = text.find("</" + tag + ">", a);
  return text.substr(a + tag.size() + 2, b - a - tag.size() - 2);
}

bool has(const std::string& text, const std::string& what, std::size_t from, std::size_t to) {
  const std::size_t a = text.find(what, from);
  return a != std::string::npos && a < to;
}

}  // namespace

StaffNotes read_lilypond(const std::string& source, const std::vector<std::string>& blocks) {
  const std::string text = without_comments(source);
  StaffNotes out;
  for (const std::string& name : blocks) {
    std::string command;
    const std::string body = block_of(text, name, command);
    Reader r;
    std::smatch m;
    if (command.find("\\drummode") != std::string::npos) {
      r.drums = true;
    } else if (std::regex_search(command, m, std::regex("\\\\(relative|fixed)\\s+([a-g])([',]*)"))) {
      int octave = 3;
      for (char c : m[3].str()) octave += c == '\'' ? 1 : -1;
      r.relative = m[1].str() == "relative";
      r.reference = octave * 7 + step_index(m[2].str()[0]);
      r.fixed_octave = octave;
    }
    r.read(body);
    out.push_back(std::move(r.out));
  }
  return out;
}

StaffNotes read_musicxml(const std::string& text, bool by_voice) {
  StaffNotes out;
  std::size_t part = text.find("<part id=");
  while (part != std::string::npos) {
    const std::size_t part_end = text.find("</part>", part);
    std::map<std::pair<int, std::string>, std::vector<NoteEvent>> staves;
    double whole = 4;
    std::int64_t measure_index = 0;
    for (std::size_t m = text.find("<measure", part); m != std::string::npos && m < part_end;
         m = text.find("<measure", m + 1), ++measure_index) {
      const std::size_t m_end = text.find("</measure>", m);
      double position = 0, last_onset = 0;
      std::size_t at = m;
      while (true) {
        const std::size_t note = std::min({text.find("<note>", at), text.find("<note ", at), text.find("<backup>", at),
                                           text.find("<forward>", at), text.find("<divisions>", at)});
        if (note == std::string::npos || note >= m_end) break;
        const std::size_t end = text.find('>', note);
        const std::string tag = text.substr(note + 1, text.find_first_of(" >", note + 1) - note - 1);
        if (tag == "divisions") {
          whole = 4 * std::stod(field(text, "divisions", note, m_end));
          at = end;
          continue;
        }
        const std::size_t close = text.find("</" + tag + ">", note);
        const std::string duration = field(text, "duration", note, close);
        const double d = duration.empty() ? 0 : std::stod(duration) / whole;
        if (tag == "backup") {
          position -= d;
        } else if (tag == "forward") {
          position += d;
        } else {
          const bool chord = has(text, "<chord/>", note, close);
          const double onset = chord ? last_onset : position;
          if (!chord) position += d;
          last_onset = onset;
          if (!has(text, "<grace", note, close) && !has(text, "<rest", note, close) && d > 0) {
            std::string pitch = "unpitched";
            if (has(text, "<pitch>", note, close)) {
              const std::string alter = field(text, "alter", note, close);
              pitch = pitch_name(static_cast<int>(kSteps.find(field(text, "step", note, close)[0])),
                                 alter.empty() ? 0 : std::stoi(alter), std::stoi(field(text, "octave", note, close)));
            }
            const std::string staff = field(text, "staff", note, close);
            const std::string voice = by_voice ? field(text, "voice", note, close) : std::string();
            staves[{staff.empty() ? 1 : std::stoi(staff), voice}].push_back(
                {measure_index, onset, pitch, static_cast<std::int64_t>(std::lround(d * 64))});
          }
        }
        at = close;
      }
    }
    for (auto& [staff, notes] : staves) out.push_back(std::move(notes));
    part = text.find("<part id=", part_end);
  }
  return out;
}

NoteScore match_notes(const StaffNotes& found, const StaffNotes& expected) {
  NoteScore score;
  const auto order = [](std::vector<NoteEvent> list) {
    std::stable_sort(list.begin(), list.end(), [](const NoteEvent& a, const NoteEvent& b) {
      return std::tie(a.measure, a.onset, a.pitch) < std::tie(b.measure, b.onset, b.pitch);
    });
    return list;
  };
  for (const auto& s : found) score.found += s.size();
  for (const auto& s : expected) score.expected += s.size();
  for (std::size_t i = 0; i < std::min(found.size(), expected.size()); ++i) {
    const std::vector<NoteEvent> a = order(found[i]);
    const std::vector<NoteEvent> b = order(expected[i]);
    std::vector<std::vector<std::size_t>> lcs(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
    for (std::size_t x = 1; x <= a.size(); ++x)
      for (std::size_t y = 1; y <= b.size(); ++y)
        lcs[x][y] = a[x - 1].pitch == b[y - 1].pitch && a[x - 1].sixty_fourths == b[y - 1].sixty_fourths
                        ? lcs[x - 1][y - 1] + 1
                        : std::max(lcs[x - 1][y], lcs[x][y - 1]);
    score.matched += lcs[a.size()][b.size()];
  }
  return score;
}

}  // namespace kyv::interface::testing
