/*
 * Rewrites a MusicXML page so that its pitched parts read right for a transposing instrument or a
 * capo, or declares the transposition that a part's name implies. Control runs from transpose_page
 * through check_options to transpose_document, which parses the page and takes one part at a time.
 * For each part it gathers a summary, lets plan_part decide without touching the document, then
 * applies the plan with shift_part, declare and a rename. Each edit reports whether it wrote, and
 * that decides whether the input text or the edited document is returned. The instrument table is
 * the one piece of shared state, cached behind a mutex.
 */
#include "score/transpose.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "config/domain_documents.hpp"
#include "core/json_text.hpp"
#include "core/pitch_letters.hpp"
#include "core/rounding.hpp"
#include "core/utf8.hpp"
#include "core/xml_escape.hpp"
#include "score/document.hpp"

namespace kyv::score::transpose {

namespace {

using musicxml_model::Document;
using musicxml_model::ElementRef;
using nlohmann::json;

// Semitones above C of the natural steps C to B, indexed by the value core::step_index gives.
constexpr int kSemitones[7] = {0, 2, 4, 5, 7, 9, 11};

// C++ division truncates toward zero, which would put steps below C in the wrong octave. For -1
// and 7 the quotient is 0 with a remainder of opposite sign, so this gives -1, and floor_mod then
// gives 6, the B below.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

std::vector<TranspositionRow> build_rows() {
  const std::string file = config::kPageTextDomainFile;
  const json doc = json::parse(config::page_text_domain_text());
  const auto table = doc.find("transposition");
  if (table == doc.end() || !table->is_object() || !table->contains("rows"))
    throw std::logic_error(file + " has no " + "transposition" + ".rows");
  std::vector<TranspositionRow> rows;
  for (const json& r : table->at("rows")) {
    // Builds the error without throwing it; the two readers below throw it, so one message serves
    // a row that is no object, an absent key and a wrong type.
    const auto missing = [&](const char* key) {
      return std::logic_error(file + ": a transposition row has no `" + key + "`");
    };
    const auto text = [&](const char* key) {
      if (!r.is_object() || !r.contains(key) || !r.at(key).is_string()) throw missing(key);
      return r.at(key).get<std::string>();
    };
    // A JSON number written as 2.0 is a float to the library and is refused here, so the intervals
    // must be whole numbers in the table.
    const auto integer = [&](const char* key) {
      if (!r.is_object() || !r.contains(key) || !r.at(key).is_number_integer()) throw missing(key);
      return r.at(key).get<std::int64_t>();
    };
    TranspositionRow row;
    row.name = text("name");
    row.id = text("id");
    row.diatonic = integer("diatonic");
    row.chromatic = integer("chromatic");
    rows.push_back(std::move(row));
  }
  return rows;
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

// The code points of Unicode's White_Space property, which include the no-break space U+00A0 but
// not the zero-width space U+200B.
bool unicode_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// In the record, null means that there is no interval, while [0, 0] is an interval that moves
// nothing.
json interval_json(const std::optional<Interval>& i) {
  if (!i) return nullptr;
  return json::array({i->diatonic, i->chromatic});
}

std::vector<ElementRef> children_named(const ElementRef& e, std::string_view name) {
  std::vector<ElementRef> out;
  for (const ElementRef& c : e.children())
    if (c.get().name == name) out.push_back(c);
  return out;
}

// Pitches, keys and chord symbols of one part moved by the shift.
bool shift_part(Document& doc, std::size_t p, const Interval& shift) {
  bool wrote = false;
  const musicxml_model::PartView& part = doc.parts[p];
  for (std::size_t m = 0; m < part.measures.size(); ++m)
    for (std::size_t n = 0; n < part.measures[m].notes.size(); ++n) {
      const musicxml_model::NoteView& note = doc.parts[p].measures[m].notes[n];
      if (!note.has_pitch) continue;
      const ElementRef pitch = doc.element(static_cast<std::int64_t>(note.element)).child("pitch");
      // step_text is a view into this string, so the string has to stay alive as long as the view
      // is read.
      const std::string step_store = pitch.child("step").text();
      std::string_view step_text = step_store;
      while (!step_text.empty() && is_ascii_space(step_text.front())) step_text.remove_prefix(1);
      if (step_text.empty() || !core::step_index(step_text.front())) continue;
      // An absent alter counts as 0, but one that is not a whole number, such as 0.5, leaves the
      // note as written.
      std::int64_t alter = 0;
      if (const ElementRef a = pitch.child("alter"); !a.is_null()) {
        const std::optional<std::int64_t> v = parse_integer(a.text());
        if (!v) continue;
        alter = *v;
      }
      const ElementRef o = pitch.child("octave");
      if (o.is_null()) continue;
      const std::optional<std::int64_t> octave = parse_integer(o.text());
      if (!octave) continue;
      // No result means the new spelling is out of range, and the note keeps its old pitch. A
      // result has an octave of 0 to 9, so the cast to unsigned cannot wrap.
      const std::optional<SpelledPitch> moved = spell_pitch(step_text.front(), alter, *octave, shift);
      if (moved && doc.set_pitch({p, m, n}, moved->step, moved->alter, static_cast<std::uint64_t>(moved->octave)))
        wrote = true;
    }
  const ElementRef part_element = doc.element(static_cast<std::int64_t>(doc.parts[p].element));
  for (const ElementRef& key : part_element.find_all("key")) {
    const ElementRef fifths = key.child("fifths");
    const std::optional<std::int64_t> f = parse_integer(fifths.text());
    if (!f) continue;
    // A semitone adds 7 fifths and a diatonic step takes away 12. Up a major second (1, 2) gives
    // 14 - 12 = 2, so C major becomes D major; an octave (7, 12) gives 84 - 84 = 0 and leaves the
    // key alone.
    wrote |= doc.set_inner_markup(fifths.index, std::to_string(*f + 7 * shift.chromatic - 12 * shift.diatonic));
  }
  for (const ElementRef& harmony : part_element.find_all("harmony")) {
    // Root and bass share one layout, so the prefix yields the names of the holder and of its step
    // and alter children. Each is moved on its own, and a skipped bass does not undo a written
    // root.
    for (const std::string prefix : {"root", "bass"}) {
      const ElementRef holder = harmony.child(prefix);
      if (holder.is_null()) continue;
      const std::string step_text = holder.child(prefix + "-step").text();
      const std::string_view step = trim_unicode_space(step_text);
      if (step.empty()) continue;
      std::int64_t alter = 0;
      if (const ElementRef a = holder.child(prefix + "-alter"); !a.is_null()) {
        const std::string alter_text = a.text();
        const std::optional<double> v = parse_number(trim_unicode_space(alter_text));
        if (!v) continue;
        // Unlike a note's alter, this one may be written as a decimal: -1.0 is read as -1, and 0.5
        // rounds away from zero to 1.
        alter = trunc_to<std::int64_t>(std::round(*v));
      }
      // The first byte of a multi-byte character is kept from step_index, which is asked about
      // ASCII letters alone.
      const std::optional<int> i =
          static_cast<unsigned char>(step.front()) < 0x80 ? core::step_index(step.front()) : std::nullopt;
      if (!i) continue;
      // A chord symbol has no octave, so it is spelled as if in octave 4: 28 is 4 * 7 steps, and
      // the 48 below is 4 * 12 semitones. The rest matches spell_pitch. G moved by (1, 2) gives P
      // = 4 + 1 + 28 = 33, so ni = 5, k = 4 and new_alter = 2 + 0 + 7 - 9 - 48 + 48 = 0, an A.
      const std::int64_t P = *i + shift.diatonic + 28;
      const std::int64_t ni = floor_mod(P, 7), k = floor_div(P, 7);
      const std::int64_t new_alter = shift.chromatic + alter + kSemitones[*i] - kSemitones[ni] - 12 * k + 48;
      if (k < 0 || k > 9 || new_alter < -2 || new_alter > 2) continue;
      wrote |= doc.write_step_alter(holder.index, prefix, core::kStepLetters[static_cast<std::size_t>(ni)], new_alter);
    }
  }
  return wrote;
}

// A <transpose> and a capo in the part's opening attributes.
bool declare(Document& doc, std::size_t p, const PartPlan& plan) {
  const musicxml_model::PartView& part = doc.parts[p];
  if ((!plan.transpose && plan.capo == 0) || part.measures.empty()) return false;
  const ElementRef measure = doc.element(static_cast<std::int64_t>(part.measures.front().element));
  const std::vector<ElementRef> all = children_named(measure, "attributes");
  if (all.empty()) return false;
  // The first attributes element is the fallback. The loop runs on without a break, so the last
  // one holding a key or a clef wins.
  ElementRef chosen = all.front();
  for (const ElementRef& a : all)
    if (!a.child("key").is_null() || !a.child("clef").is_null()) chosen = a;
  // The schema fixes the order of the children of attributes, and transpose comes after all the
  // names tested here. The last such child is therefore the anchor; without one nothing is
  // declared.
  ElementRef anchor;
  for (const ElementRef& c : chosen.children()) {
    const std::string& n = c.get().name;
    if (n == "divisions" || n == "key" || n == "time" || n == "staves" || n == "part-symbol" || n == "instruments" ||
        n == "clef" || n == "staff-details")
      anchor = c;
  }
  if (anchor.is_null()) return false;
  bool wrote = false;
  if (plan.transpose) {
    // Whole octaves go into octave-change. Truncation keeps the remainder's sign: (-8, -14) gives
    // q = -1, diatonic -1, chromatic -2 and octave-change -1, while chromatic -2 gives q = 0 and
    // no octave-change.
    const std::int64_t q = plan.transpose->chromatic / 12;
    std::vector<std::pair<std::string, std::string>> children = {
        {"diatonic", std::to_string(plan.transpose->diatonic - 7 * q)},
        {"chromatic", std::to_string(plan.transpose->chromatic - 12 * q)}};
    if (plan.transpose->chromatic < -11 || plan.transpose->chromatic > 11)
      children.emplace_back("octave-change", std::to_string(q));
    wrote |= doc.insert_element(chosen.index, anchor.index, "transpose", children);
  }
  // Uses the same anchor as transpose and must run second, since swapping the two inserts would
  // swap the elements, and the schema wants staff-details ahead of transpose. Existing
  // staff-details are left as they are, and the capo then stands in the record and in the
  // transpose interval.
  if (plan.capo != 0 && chosen.child("staff-details").is_null())
    wrote |= doc.insert_element(chosen.index, anchor.index, "staff-details", {{"capo", std::to_string(plan.capo)}});
  return wrote;
}

}  // namespace

// The lock covers the build as well, so concurrent first calls parse the table once. Callers use
// the reference after the lock is gone, which works because rows is not assigned again once
// filled.
const std::vector<TranspositionRow>& transposition_rows() {
  static std::mutex lock;
  static std::optional<std::vector<TranspositionRow>> rows;
  const std::lock_guard<std::mutex> hold(lock);
  if (!rows) rows = build_rows();
  return *rows;
}

std::optional<Interval> transposition_of_id(std::string_view id) {
  for (const TranspositionRow& r : transposition_rows())
    if (r.id == id) return Interval{r.diatonic, r.chromatic};
  return std::nullopt;
}

// The first row with the name settles the search, so a matching 0/0 row ends it with none instead
// of trying later rows.
std::optional<Interval> transposition_of_word(std::string_view name) {
  for (const TranspositionRow& r : transposition_rows())
    if (r.id != "concert" && r.name == name)
      return r.diatonic == 0 && r.chromatic == 0 ? std::nullopt
                                                 : std::optional<Interval>(Interval{r.diatonic, r.chromatic});
  return std::nullopt;
}

TranspositionSettings check_options(const std::string& transpose_for, std::uint32_t capo, bool label_transposition) {
  TranspositionSettings s;
  if (!transpose_for.empty()) {
    s.instrument = transposition_of_id(transpose_for);
    if (!s.instrument) {
      std::string known;
      for (const TranspositionRow& r : transposition_rows()) known += (known.empty() ? "" : ", ") + r.id;
      throw std::invalid_argument("--transpose-for: unknown instrument `" + transpose_for + "` (known: " + known + ")");
    }
    // With "concert" the interval is set but the name is not: plan_part still treats the part as
    // asked for, yet does not rename it.
    if (transpose_for != "concert")
      for (const TranspositionRow& r : transposition_rows())
        if (r.id == transpose_for) s.instrument_name = r.name;
  }
  if (capo > 11) throw std::invalid_argument("--capo: fret " + std::to_string(capo) + " is past 11");
  s.capo = capo;
  s.label_transposition = label_transposition;
  return s;
}

// Seven twelfths of the fret, rounded to the nearest diatonic step: fret 3 gives 27 / 12 = 2, a
// third, and fret 7 gives 55 / 12 = 4, a fifth.
std::int64_t capo_steps(std::uint32_t fret) { return (7 * static_cast<std::int64_t>(fret) + 6) / 12; }

// One more step at the same chromatic distance lowers the key by 12 fifths, one step fewer raises
// it by 12. So 7 sharps become 5 flats and 7 flats become 5 sharps. The correction is made once,
// not repeated until the key fits.
std::int64_t enharmonic_steps(std::int64_t diatonic, std::int64_t fifths_after) {
  if (fifths_after > 6) return diatonic + 1;
  if (fifths_after < -6) return diatonic - 1;
  return diatonic;
}

// Sounding pitch is the written pitch plus p, and the new written pitch is the sounding pitch less
// t, so the notes move by p - t. A concert part asked for with t = (-1, -2) is written up by (1,
// 2).
PartPlan plan_part(const PartSummary& part, const TranspositionSettings& settings) {
  PartPlan plan;
  plan.printed = settings.label_transposition ? transposition_of_word(part.name) : std::nullopt;
  const Interval p = plan.printed.value_or(Interval{});
  if ((settings.instrument || settings.capo != 0) && part.pitched) {
    plan.rung = "asked";
    const Interval inst = settings.instrument.value_or(Interval{});
    // Instrument and capo add up, as a capo raises the sounding pitch by one semitone a fret.
    const Interval t{inst.diatonic + (settings.capo != 0 ? capo_steps(settings.capo) : 0),
                     inst.chromatic + static_cast<std::int64_t>(settings.capo)};
    // The key that the plain shift would give, with a missing key counted as 0. For 2 sharps and
    // capo 1, h = 2 - 7 + 12 = 7, so the shift (-1, -1) becomes (0, -1) and D major is written as
    // D flat instead of C sharp.
    const std::int64_t h = part.fifths.value_or(0) + 7 * (p.chromatic - t.chromatic) - 12 * (p.diatonic - t.diatonic);
    plan.shift = {enharmonic_steps(p.diatonic - t.diatonic, h), p.chromatic - t.chromatic};
    if (t.diatonic != 0 || t.chromatic != 0) plan.transpose = t;
    plan.capo = settings.capo;
    if (settings.instrument_name && *settings.instrument_name != part.name) plan.new_name = settings.instrument_name;
  } else if (plan.printed && part.pitched) {
    // The notes are already written for the instrument, so the shift stays zero and the part just
    // gains its transpose element.
    plan.rung = "printed";
    plan.transpose = plan.printed;
  } else {
    // Unpitched parts land here too, even when an instrument or a capo was asked for, and may
    // still carry a printed interval in the record.
    plan.rung = "concert";
  }
  return plan;
}

std::optional<SpelledPitch> spell_pitch(char step, std::int64_t alter, std::int64_t octave, const Interval& shift) {
  const std::optional<int> i = core::step_index(step);
  if (!i) return std::nullopt;
  // P counts diatonic steps from the C of octave 0. B4 moved by (1, 2) gives P = 6 + 28 + 1 = 35,
  // so octave 5 and step C, and new_alter = -12 + 0 + 2 + 11 - 0 = 1, a C sharp 5.
  const std::int64_t P = *i + 7 * octave + shift.diatonic;
  const std::int64_t new_octave = floor_div(P, 7), ni = floor_mod(P, 7);
  const std::int64_t new_alter = 12 * (octave - new_octave) + alter + shift.chromatic + kSemitones[*i] - kSemitones[ni];
  if (new_octave < 0 || new_octave > 9 || new_alter < -2 || new_alter > 2) return std::nullopt;
  return SpelledPitch{core::kStepLetters[static_cast<std::size_t>(ni)], new_alter, new_octave};
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
  text = trim_ascii(text);
  const bool plus = !text.empty() && text.front() == '+';
  // std::from_chars takes a minus sign but no plus, so the plus is removed by hand. The digit test
  // below then refuses a second sign, as in "+-3".
  if (plus) text.remove_prefix(1);
  const std::string_view digits = !plus && !text.empty() && text.front() == '-' ? text.substr(1) : text;
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Overflow and leftover characters both give none, so "4.0" is not read as 4.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// The result is a view into the caller's text. Malformed UTF-8 stops the trimming at that end and
// stays in the result.
std::string_view trim_unicode_space(std::string_view text) {
  while (!text.empty()) {
    const core::Utf8Step c = core::decode_utf8(text, 0, core::Utf8Policy::strict);
    if (!c.whole || !unicode_space(c.code_point)) break;
    text.remove_prefix(c.length);
  }
  while (!text.empty()) {
    const std::size_t start = core::last_code_point_at(text);
    const core::Utf8Step c = core::decode_utf8(text, start, core::Utf8Policy::strict);
    // The decoded character must reach exactly to the end of the text, or stray bytes after it
    // would be cut off along with it.
    if (!c.whole || start + c.length != text.size() || !unicode_space(c.code_point)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

// The form is checked by hand because strtod alone would also take leading space, hexadecimal and
// trailing text. Digits on either side of the point are enough, so "5." and ".5" pass and "." does
// not.
std::optional<double> parse_number(std::string_view text) {
  std::size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::string rest;
  for (std::size_t k = i; k < text.size(); ++k)
    rest += static_cast<char>(text[k] >= 'A' && text[k] <= 'Z' ? text[k] - 'A' + 'a' : text[k]);
  if (rest == "inf" || rest == "infinity") return negative ? -HUGE_VAL : HUGE_VAL;
  if (rest == "nan") return std::nan("");
  std::size_t k = i, digits = 0;
  while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k, ++digits;
  if (k < text.size() && text[k] == '.') {
    ++k;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
    ++k;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
    std::size_t exp_digits = 0;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (k != text.size()) return std::nullopt;
  return std::strtod(std::string(text).c_str(), nullptr);
}

TransposedPage transpose_document(std::string text, const TranspositionSettings& settings) {
  // With no instrument or capo, a plain text search for the known part names decides whether
  // parsing is worth it. Without a hit the page goes back untouched and with no record.
  if (!settings.instrument && settings.capo == 0) {
    bool named = false;
    if (settings.label_transposition)
      for (const TranspositionRow& r : transposition_rows())
        named = named || (r.id != "concert" && text.find("<part-name>" + r.name + "</part-name>") != std::string::npos);
    if (!named) return {std::move(text), std::nullopt};
  }
  Document doc = Document::parse(text);
  std::vector<std::pair<std::string, std::string>> names;
  // Read before any part is renamed, so the record shows the names the page came with.
  for (const ElementRef& sp : doc.root().find_all("score-part"))
    names.emplace_back(sp.attribute("id").value_or(""), sp.child("part-name").decoded_text());

  json parts = json::array();
  bool wrote = false;
  for (std::size_t p = 0; p < doc.parts.size(); ++p) {
    PartSummary summary;
    summary.id = doc.parts[p].id;
    for (const auto& [id, name] : names)
      if (id == summary.id) {
        summary.name = name;
        break;
      }
    const ElementRef part_element = doc.element(static_cast<std::int64_t>(doc.parts[p].element));
    // Key and pitches must be summed up before shift_part rewrites them, because plan_part reasons
    // from the page as written.
    summary.fifths = parse_integer(part_element.find("key").child("fifths").text());
    for (const musicxml_model::MeasureView& m : doc.parts[p].measures)
      for (const musicxml_model::NoteView& n : m.notes) summary.pitched = summary.pitched || n.has_pitch;
    const PartPlan plan = plan_part(summary, settings);

    if (plan.shift.diatonic != 0 || plan.shift.chromatic != 0) wrote |= shift_part(doc, p, plan.shift);
    // Runs even when the shift is zero, as a printed transposition is declared without moving a
    // note.
    wrote |= declare(doc, p, plan);
    if (plan.new_name)
      for (const ElementRef& sp : doc.root().find_all("score-part")) {
        if (sp.attribute("id").value_or("") != summary.id) continue;
        const ElementRef name = sp.child("part-name");
        // The name goes in as markup, so characters such as an ampersand have to be escaped first.
        if (!name.is_null()) wrote |= doc.set_inner_markup(name.index, core::escape_xml_text(*plan.new_name));
        break;
      }
    // The entry tells what was planned; notes or chord symbols that shift_part left alone are not
    // listed.
    parts.push_back({{"capo", plan.capo},
                     {"name", summary.name},
                     {"part", summary.id},
                     {"printed", interval_json(plan.printed)},
                     {"renamed", plan.new_name ? json(*plan.new_name) : json(nullptr)},
                     {"rung", plan.rung},
                     {"shift", interval_json(plan.shift)},
                     {"transpose", interval_json(plan.transpose)}});
  }
  const json record = {{"parts", std::move(parts)}};
  TransposedPage out;
  out.record = core::json_text(record, 2);
  // If no edit took effect, the input text is returned as it came instead of the document's own
  // output.
  out.text = wrote ? doc.text() : std::move(text);
  return out;
}

TransposedPage transpose_page(std::string text, const std::string& transpose_for, std::uint32_t capo,
                              bool label_transposition) {
  // The options are checked before the page is parsed, so a bad instrument or capo throws whatever
  // the page holds.
  return transpose_document(std::move(text), check_options(transpose_for, capo, label_transposition));
}

}  // namespace kyv::score::transpose
