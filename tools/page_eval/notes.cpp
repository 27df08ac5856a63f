/*
 * Turns MusicXML, or a subset of LilyPond, into the same Reading, so that the two can be compared
 * bar by bar with times in ticks and pitches as text. MusicXML goes through XmlReader into a tree
 * of Elements, which read_part walks measure by measure with a moving time position. LilyPond is
 * stripped of comments, its staves are found in the \score, and an LyReader of its own plays
 * through each staff's block token by token. Bars follow measures in the one and bar checks in the
 * other. Malformed XML and missing music blocks throw std::runtime_error.
 */
#include "page_eval/notes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <regex>
#include <stdexcept>

namespace kyv::page_eval {

namespace {

// The index of a letter is its diatonic step, C being 0. pitch_name, step_index, semitones and the
// octave arithmetic of LyReader all rest on this order.
const std::string kSteps = "CDEFGAB";

// Expects a step from 0 to 6. Step 2, alter -2 and octave 3 give "Ebb3". Both readers name pitches
// through this function, so equal spellings give equal text, while F#4 and Gb4 remain different.
std::string pitch_name(int step, int alter, int octave) {
  std::string out(1, kSteps[static_cast<std::size_t>(step)]);
  if (alter > 0) out += std::string(static_cast<std::size_t>(alter), '#');
  if (alter < 0) out += std::string(static_cast<std::size_t>(-alter), 'b');
  return out + std::to_string(octave);
}

// ---------------------------------------------------------------- XML

struct Element {
  // A parent owns its children through pointers, so an element keeps its address while the list
  // around it grows; XmlReader relies on that for its stack of open elements.
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;
  std::vector<std::unique_ptr<Element>> children;

  // Looks at direct children and returns the first of that name, or null. The pointer is good for
  // as long as the tree lives.
  const Element* child(const std::string& n) const {
    for (const auto& c : children)
      if (c->name == n) return c.get();
    return nullptr;
  }
  // An absent child and an empty one both give an empty string; callers that must tell them apart
  // use child().
  std::string child_text(const std::string& n) const {
    const Element* c = child(n);
    return c ? c->text : std::string();
  }
  std::string attribute(const std::string& n) const {
    const auto it = attributes.find(n);
    return it == attributes.end() ? std::string() : it->second;
  }
};

// Decodes in one pass and does not look at its own output again, so "&amp;lt;" becomes "&lt;" and
// not "<".
std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const std::size_t end = s.find(';', i);
    if (end == std::string::npos) throw std::runtime_error("MusicXML: an entity has no closing ';'.");
    const std::string name = s.substr(i + 1, end - i - 1);
    if (name == "amp")
      out += '&';
    else if (name == "lt")
      out += '<';
    else if (name == "gt")
      out += '>';
    else if (name == "quot")
      out += '"';
    else if (name == "apos")
      out += '\'';
    else
      out += '?';  // numeric references only appear in words, which are not read
    // Leaves i on the semicolon; the loop's own step moves past it.
    i = end;
  }
  return out;
}

// A small reader of well-formed XML: elements, attributes and text; the
// prolog, comments, processing instructions and the doctype are skipped.
class XmlReader {
 public:
  // Keeps a reference to the text, not a copy, so the text must outlive the reader. The finished
  // tree holds its own strings.
  explicit XmlReader(const std::string& text) : s_(text) {}

  // Returns a nameless root whose children are the top-level elements. The stack holds the
  // elements still open, innermost last, with the root always at the bottom.
  std::unique_ptr<Element> document() {
    auto root = std::make_unique<Element>();
    std::vector<Element*> open{root.get()};
    while (at_ < s_.size()) {
      const std::size_t lt = s_.find('<', at_);
      if (lt == std::string::npos) break;
      // Text before the first element or between top-level ones is dropped. Text split by children
      // is joined in the element that holds it.
      if (open.size() > 1) open.back()->text += unescape(s_.substr(at_, lt - at_));
      at_ = lt;
      // Must be tested before "<!", which a comment also begins with: a comment may contain '>'
      // and has to be skipped to its own end.
      if (starts("<!--")) {
        skip_past("-->");
      } else if (starts("<?")) {
        skip_past("?>");
      } else if (starts("<!")) {
        skip_past(">");
      } else if (starts("</")) {
        const std::size_t gt = s_.find('>', at_);
        if (gt == std::string::npos) fail("a closing tag has no '>'");
        const std::string name = trim(s_.substr(at_ + 2, gt - at_ - 2));
        // A stack of one holds just the root, which no tag may close.
        if (open.size() < 2 || open.back()->name != name) fail("</" + name + "> closes no open element");
        open.pop_back();
        at_ = gt + 1;
      } else {
        auto e = std::make_unique<Element>();
        // The bare pointer is taken before the move; ownership passes to the parent, but the
        // element stays where it is. A self-closing tag is not put on the stack, since no closing
        // tag will come for it.
        Element* raw = e.get();
        const bool empty = open_tag(*e);
        open.back()->children.push_back(std::move(e));
        if (!empty) open.push_back(raw);
      }
    }
    if (open.size() != 1) fail("<" + open.back()->name + "> is never closed");
    return root;
  }

 private:
  const std::string& s_;
  std::size_t at_ = 0;

  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error("MusicXML: " + what + " (at byte " + std::to_string(at_) + ").");
  }
  bool starts(const char* p) const { return s_.compare(at_, std::char_traits<char>::length(p), p) == 0; }
  void skip_past(const char* end) {
    const std::size_t e = s_.find(end, at_);
    if (e == std::string::npos) fail(std::string("no closing ") + end);
    at_ = e + std::char_traits<char>::length(end);
  }
  static std::string trim(const std::string& t) {
    const std::size_t a = t.find_first_not_of(" \t\r\n");
    const std::size_t b = t.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
  }
  // Reads "<name attr="v" ...>" or ".../>" at at_; true when self-closing.
  bool open_tag(Element& e) {
    // at_ stays on the '<' until the whole tag has been read, so an error in any attribute reports
    // the byte where the tag begins.
    std::size_t i = at_ + 1;
    const auto name_end = [&](std::size_t j) {
      while (j < s_.size() && !std::isspace(static_cast<unsigned char>(s_[j])) && s_[j] != '>' && s_[j] != '/') ++j;
      return j;
    };
    std::size_t j = name_end(i);
    e.name = s_.substr(i, j - i);
    if (e.name.empty()) fail("a tag has no name");
    i = j;
    while (true) {
      while (i < s_.size() && std::isspace(static_cast<unsigned char>(s_[i]))) ++i;
      if (i >= s_.size()) fail("<" + e.name + " is never closed");
      if (s_[i] == '>') {
        at_ = i + 1;
        return false;
      }
      if (s_.compare(i, 2, "/>") == 0) {
        at_ = i + 2;
        return true;
      }
      j = i;
      while (j < s_.size() && s_[j] != '=' && s_[j] != '>' && !std::isspace(static_cast<unsigned char>(s_[j]))) ++j;
      const std::string key = s_.substr(i, j - i);
      while (j < s_.size() && std::isspace(static_cast<unsigned char>(s_[j]))) ++j;
      if (j >= s_.size() || s_[j] != '=') fail("attribute " + key + " of <" + e.name + "> has no value");
      ++j;
      while (j < s_.size() && std::isspace(static_cast<unsigned char>(s_[j]))) ++j;
      if (j >= s_.size() || (s_[j] != '"' && s_[j] != '\'')) fail("attribute " + key + " is not quoted");
      const char quote = s_[j];
      // The value runs to the next quote of the same kind, so it may hold the other kind, or a '>'
      // or '/', without ending the tag.
      const std::size_t close = s_.find(quote, j + 1);
      if (close == std::string::npos) fail("attribute " + key + " is never closed");
      e.attributes[key] = unescape(s_.substr(j + 1, close - j - 1));
      i = close + 1;
    }
  }
};

// Space after the digits is accepted. "4.5" throws because reading stops at the point, and an
// empty text throws as well.
std::int64_t parse_int(const std::string& t, const char* what) {
  char* end = nullptr;
  const long long v = std::strtoll(t.c_str(), &end, 10);
  if (t.empty() || (end && *end != '\0' && !std::isspace(static_cast<unsigned char>(*end))))
    throw std::runtime_error(std::string("MusicXML: ") + what + " \"" + t + "\" is no whole number.");
  return v;
}

std::string clef_text(const Element& clef) {
  std::string out = clef.child_text("sign") + clef.child_text("line");
  const std::string change = clef.child_text("clef-octave-change");
  if (!change.empty() && change != "0") out += change[0] == '-' ? "-8" : "+8";
  return out;
}

// The bars of a part, staff by staff and voice by voice.
void read_part(const Element& part, Reading& out) {
  std::map<int, StaffReading> staves;
  // Creates a staff at its first mention. The map keeps staves sorted by number, which is the
  // order in which they enter the reading at the end.
  const auto staff_of = [&](int n) -> StaffReading& {
    auto [it, fresh] = staves.try_emplace(n);
    if (fresh) {
      it->second.part = part.attribute("id");
      it->second.staff = n;
    }
    return it->second;
  };
  // Divisions and the number of staves hold until stated anew, so they live outside the loop over
  // measures.
  std::int64_t divisions = 1;
  int declared = 1;
  std::size_t measure_index = 0;
  std::vector<std::int64_t> lengths;
  for (const auto& m : part.children) {
    if (m->name != "measure") continue;
    // A measure marked implicit after the first is the second half of a bar
    // split by a repeat: read on in the bar of the half before it.
    const bool folded = measure_index > 0 && m->attribute("implicit") == "yes";
    // After each measure lengths has measure_index entries, so its last entry is the bar being
    // reopened. If the first half lasted two quarters, the second starts at two quarters and its
    // notes land behind those already there.
    if (folded) --measure_index;
    const std::int64_t start = folded ? lengths.back() : 0;
    // position is where the next note starts, last_onset where the last one did, and reach the
    // furthest point any note or skip has come to. A backup moves position alone, so the bar keeps
    // its full length.
    std::int64_t position = start, last_onset = start, reach = start;
    const auto ticks = [&](const std::string& d) {
      // MusicXML counts durations in divisions of a quarter. With 2 divisions, a duration of 3 is
      // one and a half quarters, or 3/8 of kTicksPerWhole. Rounding gives equal ticks for equal
      // durations that do not divide evenly.
      const std::int64_t v = parse_int(d, "a duration");
      return static_cast<std::int64_t>(
          std::llround(static_cast<double>(v) * kTicksPerWhole / 4.0 / static_cast<double>(divisions)));
    };
    const auto bar_of = [&](std::vector<Bar>& bars) -> Bar& {
      if (bars.size() <= measure_index) bars.resize(measure_index + 1);
      return bars[measure_index];
    };
    for (const auto& e : m->children) {
      if (e->name == "attributes") {
        if (const Element* d = e->child("divisions"))
          divisions = std::max<std::int64_t>(1, parse_int(d->text, "divisions"));
        if (const Element* s = e->child("staves")) declared = static_cast<int>(parse_int(s->text, "staves"));
        for (const auto& a : e->children) {
          const std::string number = a->attribute("number");
          // A key or meter without a staff number applies to each declared staff. The <staves>
          // count is therefore read before this loop, wherever it stands among the attributes.
          const auto each = [&](auto&& apply) {
            if (!number.empty()) {
              apply(staff_of(static_cast<int>(parse_int(number, "a staff number"))));
            } else {
              for (int s = 1; s <= declared; ++s) apply(staff_of(s));
            }
          };
          if (a->name == "key" && a->child("fifths")) {
            const int fifths = static_cast<int>(parse_int(a->child_text("fifths"), "fifths"));
            each([&](StaffReading& r) {
              // Keeps the opening key and ignores later changes, as meter and clef do below. The
              // key is an optional because 0 fifths is a real key.
              if (!r.key) r.key = fifths;
            });
          } else if (a->name == "time") {
            const std::string meter =
                a->child("senza-misura") ? "senza" : a->child_text("beats") + "/" + a->child_text("beat-type");
            const bool hidden = a->attribute("print-object") == "no";
            each([&](StaffReading& r) {
              if (r.meter.empty()) {
                r.meter = meter;
                r.meter_hidden = hidden;
              }
            });
          } else if (a->name == "clef") {
            const std::string clef = clef_text(*a);
            StaffReading& r = staff_of(number.empty() ? 1 : static_cast<int>(parse_int(number, "a clef number")));
            if (r.clef.empty()) r.clef = clef;
          }
        }
      } else if (e->name == "backup") {
        position -= ticks(e->child_text("duration"));
      } else if (e->name == "forward") {
        position += ticks(e->child_text("duration"));
        reach = std::max(reach, position);
      } else if (e->name == "note") {
        // Grace notes are dropped before they can touch position or last_onset, so the notes after
        // them keep their onsets.
        if (e->child("grace")) continue;
        const std::string d = e->child_text("duration");
        const std::int64_t length = d.empty() ? 0 : ticks(d);
        const bool chord = e->child("chord") != nullptr;
        // A chord member starts with the note before it and does not move position. A quarter at 0
        // leaves position at one quarter; its chord member still gets onset 0, and the next plain
        // note starts at one quarter.
        const std::int64_t onset = chord ? last_onset : position;
        if (!chord) position += length;
        last_onset = onset;
        reach = std::max(reach, onset + length);
        const std::string staff_text = e->child_text("staff");
        StaffReading& r = staff_of(staff_text.empty() ? 1 : static_cast<int>(parse_int(staff_text, "a staff")));
        std::string voice = e->child_text("voice");
        if (voice.empty()) voice = "1";
        // Done before rests are passed over, so that a voice or staff with nothing but rests still
        // exists with its bars.
        bar_of(r.voices[voice]);
        bar_of(r.bars);
        if (e->child("rest") || length <= 0) continue;
        std::string pitch = "unpitched";
        if (const Element* p = e->child("pitch")) {
          const std::string step = p->child_text("step");
          if (step.size() != 1 || kSteps.find(step[0]) == std::string::npos)
            throw std::runtime_error("MusicXML: a pitch has the step \"" + step + "\".");
          const std::string alter = p->child_text("alter");
          pitch = pitch_name(static_cast<int>(kSteps.find(step[0])),
                             alter.empty() ? 0 : static_cast<int>(std::lround(std::stod(alter))),
                             static_cast<int>(parse_int(p->child_text("octave"), "an octave")));
        }
        const Note n{onset, pitch, length, voice};
        // The note is kept twice, under its voice and under the staff as a whole; both copies must
        // stay the same.
        bar_of(r.voices[voice]).notes.push_back(n);
        bar_of(r.bars).notes.push_back(n);
        ++out.notes;
        if (chord) ++out.chord_members;
      }
    }
    if (folded)
      lengths.back() = reach;
    else
      lengths.push_back(reach);
    ++measure_index;
  }
  for (int s = 1; s <= declared; ++s) staff_of(s);
  for (auto& [number, r] : staves) {
    // Bars are made only up to the last one with a note or rest. Padding gives all staves and
    // voices of the part the same count, so that one index means the same bar everywhere, with the
    // part's length for it.
    r.bars.resize(measure_index);
    for (std::size_t i = 0; i < measure_index; ++i) r.bars[i].length = lengths[i];
    for (auto& [voice, bars] : r.voices) {
      bars.resize(measure_index);
      for (std::size_t i = 0; i < measure_index; ++i) bars[i].length = lengths[i];
    }
    out.staves.push_back(std::move(r));
  }
  out.part_bar_lengths.push_back(std::move(lengths));
  ++out.parts;
}

// ---------------------------------------------------------------- LilyPond

int step_index(char lower) { return static_cast<int>(kSteps.find(static_cast<char>(lower - 'a' + 'A'))); }

// The newline that ends a comment is kept, because block_of accepts a name only at the start of a
// line.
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

// The text of the block after "name = ", from its command to its closing
// brace; empty when there is no such block.
std::string block_of(const std::string& text, const std::string& name, std::string& command) {
  // The command is whatever stands between the '=' and the first '{', such as "\relative c' ".
  const std::regex head("(^|\\n)" + name + "\\s*=\\s*([^{]*)\\{");
  std::smatch m;
  if (!std::regex_search(text, m, head)) return {};
  command = m[2].str();
  std::size_t at = static_cast<std::size_t>(m.position(0) + m.length(0));
  int depth = 1;
  const std::size_t start = at;
  // Depth starts at 1 since the pattern has already taken the opening brace. The loop stops one
  // past the matching brace, hence the 1 taken off below.
  for (; at < text.size() && depth > 0; ++at) depth += text[at] == '{' ? 1 : text[at] == '}' ? -1 : 0;
  return text.substr(start, at - start - 1);
}

std::optional<int> key_of(const std::string& text) {
  static const std::regex key("\\\\key\\s+([a-g](?:is|es|s)?)\\s*\\\\(major|minor)");
  static const std::map<std::string, int> major{
      {"c", 0},    {"g", 1},   {"d", 2},    {"a", 3},   {"e", 4},    {"b", 5},    {"fis", 6},  {"cis", 7}, {"f", -1},
      {"bes", -2}, {"es", -3}, {"ees", -3}, {"as", -4}, {"aes", -4}, {"des", -5}, {"ges", -6}, {"ces", -7}};
  std::smatch m;
  if (!std::regex_search(text, m, key)) return std::nullopt;
  const auto it = major.find(m[1].str());
  if (it == major.end()) return std::nullopt;
  // A minor key has three fifths fewer than the major on the same tonic: a minor is 3 - 3 = 0, g
  // minor 1 - 3 = -2. A tonic outside the table gives no key.
  return m[2].str() == "minor" ? it->second - 3 : it->second;
}

// Plays through one block, carrying pitch reference, length and time from note to note as the
// notation does. bars is never empty, so back() always has a bar to write to. Each block needs a
// fresh reader.
struct LyReader {
  bool relative = false, drums = false;
  int reference = 0;  // diatonic number (octave * 7 + step) of the last note
  int fixed_octave = 3;
  std::int64_t length = kTicksPerWhole / 4;
  std::int64_t time = 0;  // ticks into the bar
  std::vector<Bar> bars{Bar{}};
  // Grace notes take no time and the MusicXML reader leaves them out, but a
  // grace note's length carries to the next note written without one, and
  // under \relative it moves the octave reference: they are read as any
  // note, with these set so that they are neither kept nor timed.
  bool grace_next = false;  // a grace command read: its note, chord or braced group is next
  int grace_braces = 0;     // braces open in a braced group of grace notes

  // A note without digits repeats the last length, dots included, which is why the dotted sum is
  // stored. Each dot adds half of the previous addition: "4." is 1/4 + 1/8 = 3/8 of a whole, "4.."
  // is 7/16.
  std::int64_t length_of(const std::string& digits, const std::string& dots) {
    if (!digits.empty()) {
      std::int64_t len = digits == "\\breve" ? 2 * kTicksPerWhole : kTicksPerWhole / std::stoll(digits);
      std::int64_t add = len;
      for (std::size_t i = 0; i < dots.size(); ++i) len += (add /= 2);
      length = len;
    }
    return length;
  }

  std::string pitch_of(const std::string& name, const std::string& marks, int& ref) const {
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
      // Relative pitch takes the octave that lies nearest in steps, whatever the accidentals.
      // After B3, number 27, a c could be 14, 21 or 28; 28 is one step off, so it is C4. Seven
      // steps to an octave leave no ties. Marks shift the result afterwards, and ref keeps the
      // shifted pitch.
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

  bool grace() const { return grace_next || grace_braces > 0; }
  // Does not move time, so that the notes of a chord can be added one by one and advance() called
  // once after them.
  void add(const std::string& pitch, std::int64_t len) {
    if (grace()) return;
    bars.back().notes.push_back({time, pitch, len, "1"});
  }
  void advance(std::int64_t len) {
    if (grace()) return;
    time += len;
    bars.back().length = std::max(bars.back().length, time);
  }

  void read(const std::string& body) {
    // The chord comes first among the alternatives, since the last one would break "<c e g>4"
    // apart at its spaces.
    static const std::regex token("<[^>]*>(?:[0-9]+|\\\\breve)?\\.*|\"[^\"]*\"|\\\\[a-zA-Z]+|[^\\s]+");
    static const std::regex note("([a-g](?:isis|eses|is|es|s)?)([',]*)((?:[0-9]+|\\\\breve)?)(\\.*)");
    static const std::regex drum("([a-z]+?)([0-9]*)(\\.*)");
    static const std::regex chord_head("<([^>]*)>((?:[0-9]+|\\\\breve)?)(\\.*)");
    static const std::regex word("[^\\s]+");
    static const std::regex rest_length("r((?:[0-9]+|\\\\breve)?)(\\.*)");
    // A full-bar rest; "*N" at the start of a bar stands for N such bars.
    static const std::regex bar_rest("R((?:[0-9]+|\\\\breve)?)(\\.*)(?:\\*([0-9]+))?");
    std::vector<std::string> tokens;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), token); it != std::sregex_iterator(); ++it)
      tokens.push_back(it->str());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      std::string t = tokens[i];
      // The argument is skipped with its command; otherwise the d of "\key d \major" would be read
      // as a note. read_lilypond looks up clef, key and meter separately.
      if (t == "\\clef" || t == "\\time" || t == "\\bar" || t == "\\key" || t == "\\tempo") {
        ++i;
        continue;
      }
      if (t == "\\grace" || t == "\\acciaccatura" || t == "\\appoggiatura" || t == "\\slashedGrace") {
        grace_next = true;
        continue;
      }
      if (t == "{") {
        if (grace_next || grace_braces > 0) ++grace_braces;
        grace_next = false;
        continue;
      }
      if (t == "}") {
        if (grace_braces > 0) --grace_braces;
        continue;
      }
      if (t[0] == '\\' || t[0] == '"' || t == "~") continue;
      // Bars are divided by the written bar checks, not by counting time. The last length carries
      // over into the new bar.
      if (t == "|") {
        bars.emplace_back();
        time = 0;
        continue;
      }
      // A length written as \breve stays with its note; marks after it go.
      const std::size_t breve = t.find("\\breve");
      // The 6 is the length of "\breve". For "c\breve(" the search starts behind it and cuts only
      // the slur; from 0 it would cut at the backslash and lose the length.
      const std::size_t from = breve == std::string::npos ? 0 : breve + 6;
      if (const std::size_t cut = t.find_first_of("\\-^_~(", from); cut != std::string::npos && cut > 0)
        t = t.substr(0, cut);
      std::smatch m;
      if (std::regex_match(t, m, chord_head)) {
        const std::int64_t len = length_of(m[2].str(), m[3].str());
        const std::string inner = m[1].str();
        // Inside a chord each note is relative to the one before it, but the note after the chord
        // is relative to the chord's first. So the notes move a copy, and only the first is
        // written back to reference.
        int ref = reference;
        bool first = true;
        for (auto it = std::sregex_iterator(inner.begin(), inner.end(), word); it != std::sregex_iterator(); ++it) {
          std::smatch n;
          const std::string text = it->str();
          if (!std::regex_match(text, n, note)) continue;
          add(pitch_of(n[1].str(), n[2].str(), ref), len);
          if (first) reference = ref;
          first = false;
        }
        advance(len);
      } else if (!drums && std::regex_match(t, m, rest_length)) {
        advance(length_of(m[1].str(), m[2].str()));
      } else if (!drums && std::regex_match(t, m, bar_rest)) {
        const std::int64_t len = length_of(m[1].str(), m[2].str());
        const std::int64_t count = m[3].matched ? std::stoll(m[3].str()) : 1;
        if (time == 0) {
          // The first rest fills the bar already open and the others open their own: "R1*3" leaves
          // three bars, and the bar check after it opens the fourth.
          for (std::int64_t k = 0; k < count; ++k) {
            if (k > 0) bars.emplace_back();
            time = 0;
            advance(len);
          }
        } else {
          advance(len * count);
        }
      } else if (!drums && std::regex_match(t, m, note)) {
        const std::int64_t len = length_of(m[3].str(), m[4].str());
        add(pitch_of(m[1].str(), m[2].str(), reference), len);
        advance(len);
      } else if (drums && std::regex_match(t, m, drum)) {
        const std::int64_t len = length_of(m[2].str(), m[3].str());
        add("unpitched", len);
        advance(len);
      } else {
        // Skips the reset below, so a token that is no note does not use up a pending grace
        // command.
        continue;
      }
      // Cleared only after add and advance have seen it: a grace command without braces covers a
      // single note or chord.
      grace_next = false;
    }
    // A bar check at the very end has opened a bar with nothing in it. A bar of rests has a length
    // and stays.
    if (bars.size() > 1 && bars.back().notes.empty() && bars.back().length == 0) bars.pop_back();
  }
};

// The music blocks the \score puts on its staves, with the clef each staff's
// expression sets before its block.
std::vector<std::pair<std::string, std::string>> score_staves(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::size_t score = text.find("\\score");
  if (score == std::string::npos) return out;
  static const std::regex staff("\\\\new\\s+(Staff|DrumStaff|RhythmicStaff)\\b");
  static const std::regex name("\\\\([a-zA-Z]+)");
  static const std::regex clef("\\\\clef\\s+\"?([a-z_0-9]+)\"?");
  const std::string tail = text.substr(score);
  std::vector<std::size_t> starts;
  for (auto it = std::sregex_iterator(tail.begin(), tail.end(), staff); it != std::sregex_iterator(); ++it)
    starts.push_back(static_cast<std::size_t>(it->position(0) + it->length(0)));
  for (std::size_t k = 0; k < starts.size(); ++k) {
    // The text after one staff's head, up to the end of the next head, is searched for that
    // staff's music.
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : tail.size();
    const std::string part = tail.substr(starts[k], end - starts[k]);
    std::string clef_name;
    for (auto it = std::sregex_iterator(part.begin(), part.end(), name); it != std::sregex_iterator(); ++it) {
      const std::string n = (*it)[1].str();
      if (n == "clef") {
        std::smatch c;
        const std::string rest = part.substr(static_cast<std::size_t>(it->position(0)));
        if (std::regex_search(rest, c, clef)) clef_name = c[1].str();
        continue;
      }
      std::string command;
      // The first command that names a non-empty block is the staff's music; commands without such
      // a block are passed over. global is left out by name because it may be a block too, yet
      // holds settings.
      if (n != "global" && !block_of(text, n, command).empty()) {
        out.emplace_back(n, clef_name);
        break;
      }
    }
  }
  return out;
}

// Any other name, or none, counts as the treble clef.
std::string clef_token(const std::string& ly) {
  if (ly == "bass" || ly == "F") return "F4";
  if (ly == "treble_8" || ly == "G_8") return "G2-8";
  if (ly == "alto" || ly == "C") return "C3";
  if (ly == "tenor") return "C4";
  if (ly == "percussion") return "percussion2";
  return "G2";
}

}  // namespace

// Counts C4 as (4 + 1) * 12 = 60 and Bb3 as 48 + 11 - 1 = 58. "unpitched" begins with no step
// letter and gives nothing, as does a name without an octave.
std::optional<int> semitones(const std::string& pitch) {
  static const int kSemitone[] = {0, 2, 4, 5, 7, 9, 11};
  if (pitch.size() < 2) return std::nullopt;
  const std::size_t step = kSteps.find(pitch[0]);
  if (step == std::string::npos) return std::nullopt;
  int alter = 0;
  std::size_t i = 1;
  for (; i < pitch.size() && (pitch[i] == '#' || pitch[i] == 'b'); ++i) alter += pitch[i] == '#' ? 1 : -1;
  if (i >= pitch.size()) return std::nullopt;
  char* end = nullptr;
  const long octave = std::strtol(pitch.c_str() + i, &end, 10);
  if (end == pitch.c_str() + i || *end != '\0') return std::nullopt;
  return static_cast<int>((octave + 1) * 12) + kSemitone[step] + alter;
}

Reading read_musicxml(const std::string& text) {
  const std::unique_ptr<Element> root = XmlReader(text).document();
  const Element* score = root->child("score-partwise");
  if (!score) throw std::runtime_error("MusicXML: the text holds no <score-partwise>.");
  Reading out;
  for (const auto& c : score->children)
    if (c->name == "part") read_part(*c, out);
  return out;
}

Reading read_lilypond(const std::string& source, const std::vector<std::string>& blocks) {
  const std::string text = without_comments(source);
  std::vector<std::pair<std::string, std::string>> staves;
  if (blocks.empty()) {
    staves = score_staves(text);
  } else {
    // Blocks named by the caller come without a clef from the \score, so their own \clef or the
    // treble default applies.
    for (const std::string& b : blocks) staves.emplace_back(b, "");
  }
  std::string global_command;
  const std::string global = block_of(text, "global", global_command);
  Reading out;
  for (const auto& [name, staff_clef] : staves) {
    std::string command;
    const std::string body = block_of(text, name, command);
    if (body.empty()) throw std::runtime_error("LilyPond: no music block \"" + name + "\".");
    LyReader r;
    std::smatch m;
    if (command.find("\\drummode") != std::string::npos) {
      r.drums = true;
    } else if (std::regex_search(command, m, std::regex("\\\\(relative|fixed)\\s+([a-g])([',]*)"))) {
      // An unmarked c lies in octave 3. "\relative c'" gives octave 4 and reference 4 * 7 + 0 =
      // 28, so a first c is C4. With neither command the reader's defaults read pitches as
      // absolute.
      int octave = 3;
      for (char c : m[3].str()) octave += c == '\'' ? 1 : -1;
      r.relative = m[1].str() == "relative";
      r.reference = octave * 7 + step_index(m[2].str()[0]);
      r.fixed_octave = octave;
    }
    r.read(body);
    StaffReading staff;
    staff.part = name;
    // The block's own key and meter go before those of global, which count only where the block
    // calls it.
    const bool uses_global = body.find("\\global") != std::string::npos;
    staff.key = key_of(body);
    if (!staff.key && uses_global) staff.key = key_of(global);
    std::smatch t;
    static const std::regex time("\\\\time\\s+([0-9]+/[0-9]+)");
    if (std::regex_search(body, t, time) || (uses_global && std::regex_search(global, t, time)))
      staff.meter = t[1].str();
    std::smatch c;
    static const std::regex clef("\\\\clef\\s+\"?([a-z_0-9]+)\"?");
    staff.clef = r.drums ? "percussion2" : clef_token(std::regex_search(body, c, clef) ? c[1].str() : staff_clef);
    for (const Bar& bar : r.bars) out.notes += bar.notes.size();
    // The copy for the voice must be made before the bars are moved into the staff on the next
    // line.
    staff.voices["1"] = r.bars;
    staff.bars = std::move(r.bars);
    out.staves.push_back(std::move(staff));
  }
  out.parts = out.staves.size();
  return out;
}

}  // namespace kyv::page_eval
