/*
 * Turns a binding case into JSON text and back, so that a bar row can be stored and replayed. The
 * writer fills an ordered document, whose keys keep the order in which they are set. The reader
 * looks up the same keys, gives absent optional ones a default and throws where a note id or the x
 * of a column or syllable is missing. A key added on one side needs its counterpart on the other.
 */
#include "pipeline/page_text/lyrics/bar_rows_corpus.hpp"

#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_text.hpp"

namespace kyv::pipeline::page_text {
namespace {

using J = nlohmann::ordered_json;

J id_of(const NoteKey& key) { return J::array({key.part, key.measure, key.index}); }

NoteKey key_of(const J& id) {
  if (!id.is_array() || id.size() != 3)
    throw std::runtime_error("bar_rows corpus: a note id is [part, measure, index]");
  return {id[0].get<std::uint64_t>(), id[1].get<std::uint64_t>(), id[2].get<std::uint64_t>()};
}

// A lookup that may be absent. In a non-object it raises the library's
// error, as a lookup with a default does.
const J* member(const J& object, const char* key) {
  // On a non-object, find returns end, which would pass for an absent key; value throws there, and
  // its result is not used.
  if (!object.is_object()) (void)object.value(key, 0);
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The elements of an array; any other value raises the library's error.
std::vector<J> elements(const J& value) { return value.get<std::vector<J>>(); }

// Unlike member, this treats an absent key as an error: at throws.
const J& required(const J& object, const char* key) { return object.at(key); }

}  // namespace

std::string write_bar_rows_case(const CorpusCase& c) {
  const BarRow& r = c.row;
  J row = J::object();
  row["bar_id"] = r.bar_id;
  row["staff"] = r.staff;
  row["verse"] = r.verse;
  row["unit"] = r.unit;
  row["clamp"] = r.clamp;
  if (r.slots != r.notes.size()) row["slots"] = r.slots;
  J notes = J::array();
  // A note is saved with its id, place, duration and staff. Its onset, slur counts and diatonic
  // step are not written, so a row read back does not carry them.
  for (const BindNote& n : r.notes) {
    J note = J::object();
    note["id"] = id_of(n.key);
    // A null x stands for a note without a place. The reader turns null or a missing x back into
    // an empty place, and the source, which belongs to the place, is left out.
    note["x"] = n.place ? J(n.place->x) : J(nullptr);
    if (n.place) note["source"] = n.place->from_ink_map ? "InkMap" : "Decoded";
    note["duration"] = n.duration;
    note["staff"] = n.staff;
    notes.push_back(std::move(note));
  }
  row["notes"] = std::move(notes);
  J columns = J::array();
  for (const NoteColumn& col : r.columns) columns.push_back(J{{"x", col.x}, {"source", column_source_label(col)}});
  row["columns"] = std::move(columns);
  J syllables = J::array();
  for (const UnderlaySyllable& s : r.syllables)
    syllables.push_back(
        J{{"staff", s.staff}, {"x", s.x}, {"text", s.text}, {"conf", s.conf}, {"syllabic", s.syllabic}});
  row["syllables"] = std::move(syllables);

  // The map is laid flat, one object per entry: a note with verses 1 and 2 gives two objects with
  // the same id, which the reader gathers under one key in the order written.
  J binding = J::array();
  for (const auto& [key, entries] : c.expect)
    for (const LyricEntry& e : entries)
      binding.push_back(J{{"note", id_of(key)}, {"verse", e.verse}, {"syllabic", e.syllabic}, {"text", e.text}});
  J doc = J::object();
  doc["row"] = std::move(row);
  doc["expect"] = J{{"binding", std::move(binding)}};
  doc["why"] = c.why;
  return core::json_text(doc, 2) + "\n";
}

CorpusCase read_bar_rows_case(std::string_view text) {
  // The flags ask for exceptions on bad text and make comments in it an error.
  const J doc = J::parse(text, nullptr, true, false);
  if (!doc.is_object() || !doc.contains("row")) throw std::runtime_error("bar_rows corpus: no \"row\"");
  const J& row = doc.at("row");
  CorpusCase c;
  BarRow& r = c.row;
  r.bar_id = row.value("bar_id", std::uint64_t{0});
  r.staff = row.value("staff", std::uint64_t{0});
  r.verse = row.value("verse", std::uint64_t{1});
  r.unit = row.value("unit", 1.0);
  r.clamp = row.value("clamp", true);
  if (const J* notes = member(row, "notes"))
    for (const J& n : elements(*notes)) {
      BindNote note;
      note.key = key_of(required(n, "id"));
      if (const J* x = member(n, "x"); x && !x->is_null())
        note.place = NotePlace{x->get<double>(), n.value("source", std::string("Decoded")) == "InkMap"};
      note.duration = n.value("duration", std::int64_t{0});
      note.staff = n.value("staff", std::uint64_t{1});
      r.notes.push_back(std::move(note));
    }
  // Has to follow the notes, since an absent "slots" means as many slots as notes read: three
  // notes and no key give 3.
  r.slots = row.value("slots", static_cast<std::uint64_t>(r.notes.size()));
  if (const J* columns = member(row, "columns"))
    for (const J& col : elements(*columns)) {
      NoteColumn column;
      column.x = required(col, "x").get<double>();
      column.source = column_source_of(col.value("source", std::string("Mask")));
      r.columns.push_back(std::move(column));
    }
  if (const J* syllables = member(row, "syllables"))
    for (const J& s : elements(*syllables)) {
      UnderlaySyllable syllable;
      syllable.staff = s.value("staff", std::int32_t{0});
      syllable.x = required(s, "x").get<double>();
      syllable.text = s.value("text", std::string());
      syllable.conf = s.value("conf", 0.0);
      syllable.syllabic = s.value("syllabic", std::string("single"));
      r.syllables.push_back(std::move(syllable));
    }
  // A missing "expect", one that is not an object, or one without "binding" leaves the expected
  // map empty.
  if (const auto expect = doc.find("expect"); expect != doc.end() && expect->is_object())
    if (const auto binding = expect->find("binding"); binding != expect->end())
      for (const J& e : elements(*binding))
        c.expect[key_of(required(e, "note"))].push_back({e.value("verse", std::uint64_t{1}),
                                                         e.value("syllabic", std::string("single")),
                                                         e.value("text", std::string())});
  c.why = doc.value("why", std::string());
  return c;
}

}  // namespace kyv::pipeline::page_text
