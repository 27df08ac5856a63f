// The index of parts, measures and notes, built in two walks of the tree so
// that its cost stays linear in the markup whatever the nesting: the first
// gathers what each element's subtree answers (the first staves, sign, step
// and octave below it, a new-system print, the head of value elements'
// text), the second builds the records from those answers.
#include <algorithm>
#include <limits>

#include "core/pitch_letters.hpp"
#include "score/document.hpp"
#include "score/detail.hpp"

namespace kyv::score::musicxml_model {

namespace {

using detail::leading_digits;

// Enough text of a value element to read its digits (at most 19 before the
// value passes 64 bits), its first character, or a voice up to its limit.
constexpr std::size_t kTextHead = kMaxVoiceBytes + 1;

// Signed overflow would be undefined, and durations come from the file, so sums clamp to the
// 64-bit limits. An addition overflows only when both operands have the same sign, so the sign of
// b alone gives the direction.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return sum;
}

// Here the directions swap: an overflow with b above zero means the true result lies below the
// minimum, as in minimum minus 1.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t difference;
  if (__builtin_sub_overflow(a, b, &difference))
    return b > 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  return difference;
}

// The elements whose text gather keeps. A name read through Answers::head has to be listed here,
// or its slot stays -1 and its text reads as empty.
bool is_value_name(std::string_view name) {
  return name == "staves" || name == "sign" || name == "duration" || name == "staff" || name == "voice" ||
         name == "step" || name == "octave";
}

// What the first walk learns, per element.
struct Answers {
  std::vector<std::int64_t> head_slot;   // index into heads for value elements, else -1
  std::vector<std::string> heads;        // the first kTextHead bytes of the element's text
  // One column serves three kinds of element because an element has a single name. Values are
  // element indices, with -1 where nothing was found.
  std::vector<std::int64_t> first_a;     // part: first staves; clef: first sign; pitch: first step
  std::vector<std::int64_t> first_b;     // pitch: first octave
  std::vector<std::uint8_t> new_system;  // measure: a print with new-system="yes" below it

  // Accepts -1, so an entry of first_a or first_b can be passed straight in. No element, an
  // element that is not a value element and an empty text all give an empty view. The view points
  // into heads and must not outlive this object.
  std::string_view head(std::int64_t element) const {
    if (element < 0) return {};
    const std::int64_t slot = head_slot[static_cast<std::size_t>(element)];
    return slot < 0 ? std::string_view{} : std::string_view(heads[static_cast<std::size_t>(slot)]);
  }
};

Answers gather(const Document& d) {
  const std::size_t n = d.elements.size();
  Answers a{std::vector<std::int64_t>(n, -1),
            {},
            std::vector<std::int64_t>(n, -1),
            std::vector<std::int64_t>(n, -1),
            std::vector<std::uint8_t>(n, 0)};
  // Open value elements; those whose head is still short are a suffix (an
  // outer one has seen every byte an inner one has).
  std::vector<std::uint64_t> sinks;
  // Open elements still waiting for their first descendant of a name. Every
  // one is an ancestor of where the walk stands, so the next such element
  // answers all of them at once.
  std::vector<std::uint64_t> want_staves, want_sign, want_step, want_octave, want_print;
  // Clearing the list keeps the first match in walk order and lets an element be answered once at
  // most, which bounds the total work. With a part inside a part, one staves element in the inner
  // part answers both.
  auto answer = [](std::vector<std::uint64_t>& waiting, std::vector<std::int64_t>& slot, std::uint64_t e) {
    for (const std::uint64_t w : waiting) slot[w] = static_cast<std::int64_t>(e);
    waiting.clear();
  };
  // Called on leaving an element of whatever name, so the comparison is needed: the last entry may
  // be an ancestor that is still open and still waiting.
  auto leave = [](std::vector<std::uint64_t>& waiting, std::uint64_t e) {
    if (!waiting.empty() && waiting.back() == e) waiting.pop_back();
  };
  detail::walk(
      d, d.top,
      [&](std::uint64_t e) {
        const std::string& name = d.elements[e].name;
        if (is_value_name(name)) {
          a.head_slot[e] = static_cast<std::int64_t>(a.heads.size());
          a.heads.emplace_back();
          sinks.push_back(e);
        }
        if (name == "staves") answer(want_staves, a.first_a, e);
        if (name == "sign") answer(want_sign, a.first_a, e);
        if (name == "step") answer(want_step, a.first_a, e);
        if (name == "octave") answer(want_octave, a.first_b, e);
        // A print without the attribute leaves the measures waiting, so a later print in the same
        // measure can still set the flag.
        if (name == "print" && d.attribute_of(e, "new-system") == "yes") {
          for (const std::uint64_t m : want_print) a.new_system[m] = 1;
          want_print.clear();
        }
        if (name == "part") want_staves.push_back(e);
        if (name == "clef") want_sign.push_back(e);
        if (name == "pitch") {
          want_step.push_back(e);
          want_octave.push_back(e);
        }
        if (name == "measure") want_print.push_back(e);
        return false;
      },
      [&](ChildRef c) {
        if (c.kind != ChildKind::text) return false;
        const std::string_view piece = d.pieces[c.index];
        // Each non-empty piece adds at least one byte to every head it reaches below the limit,
        // which bounds the visits to sinks. Empty pieces would cost a pass and fill nothing.
        if (piece.empty()) return false;
        // Runs from the innermost open value element outwards. Once one head is full, those around
        // it are full too, so the loop can stop.
        for (std::size_t i = sinks.size(); i-- > 0;) {
          std::string& head = a.heads[static_cast<std::size_t>(a.head_slot[sinks[i]])];
          if (head.size() >= kTextHead) break;
          head.append(piece.substr(0, kTextHead - head.size()));
        }
        return false;
      },
      [&](std::uint64_t e) {
        // Elements close in the reverse order of opening, so comparing with the last sink is
        // enough.
        if (!sinks.empty() && sinks.back() == e) sinks.pop_back();
        leave(want_staves, e);
        leave(want_sign, e);
        leave(want_step, e);
        leave(want_octave, e);
        leave(want_print, e);
        return false;
      });
  return a;
}

// A staff number or count: digits from 1 to kMaxStaves.
std::optional<std::int64_t> staff_count(std::string_view text) {
  // Digits in front are enough: "2x" reads as 2, while " 2" has no leading digit and gives
  // nothing.
  const std::optional<std::int64_t> v = leading_digits(text);
  // The upper bound also protects the clef table, which is indexed by staff number minus 1.
  if (!v || *v < 1 || *v > kMaxStaves) return std::nullopt;
  return v;
}

std::optional<std::uint64_t> first_child(const Document& d, std::uint64_t element, std::string_view name) {
  return d.first_child_named(element, name);
}

// Turns a missing element into the -1 that Answers::head takes as "no text".
std::int64_t as_signed(std::optional<std::uint64_t> e) { return e ? static_cast<std::int64_t>(*e) : -1; }

// Reads the note's direct children in one pass. Of repeated duration, staff, voice or pitch
// elements the first counts even when its value is unusable: staff "0" followed by staff "2" gives
// 1. The part, measure, note and onset fields are filled in by measure_view.
NoteView note_view(const Document& d, const Answers& a, std::uint64_t element) {
  NoteView v;
  v.element = element;
  bool seen_duration = false, seen_staff = false, seen_voice = false, seen_pitch = false;
  for (const ChildRef& c : d.elements[element].children) {
    if (c.kind != ChildKind::element) continue;
    const ElementRecord& child = d.elements[c.index];
    const std::string& name = child.name;
    const auto e = static_cast<std::int64_t>(c.index);
    if (name == "duration" && !seen_duration) {
      seen_duration = true;
      // A duration with no leading digit, or one too large for 64 bits, becomes 0 and so does not
      // move the time.
      v.duration = leading_digits(a.head(e)).value_or(0);
    } else if (name == "staff" && !seen_staff) {
      seen_staff = true;
      v.staff = staff_count(a.head(e)).value_or(1);
    } else if (name == "voice" && !seen_voice) {
      seen_voice = true;
      const std::string_view head = a.head(e);
      // A head of kMaxVoiceBytes + 1 bytes means the text is over the limit. Such a voice is not
      // assigned at all, since a cut one could match another voice with the same beginning.
      if (head.size() <= kMaxVoiceBytes) v.voice.assign(head);
    } else if (name == "chord") {
      v.chord = true;
    } else if (name == "rest") {
      v.rest = true;
    } else if (name == "grace") {
      v.grace = true;
    } else if (name == "pitch") {
      v.has_pitch = true;
      if (!seen_pitch) {
        seen_pitch = true;
        const std::string_view step = a.head(a.first_a[c.index]);
        // The character is stored unchecked; diatonic() tests whether it names a step.
        if (!step.empty()) v.step = step.front();
        v.octave = leading_digits(a.head(a.first_b[c.index]));
      }
    } else if (name == "tie") {
      const std::optional<std::string> type = d.attribute_of(c.index, "type");
      // These flags accumulate over all tie elements, because one note can end a tie and start
      // another. A missing type attribute equals neither word.
      if (type == "start") v.tie_start = true;
      if (type == "stop") v.tie_stop = true;
    } else if (name == "notations") {
      for (const ChildRef& s : child.children) {
        if (s.kind != ChildKind::element || d.elements[s.index].name != "slur") continue;
        const std::optional<std::string> type = d.attribute_of(s.index, "type");
        if (type == "start") ++v.slur_starts;
        if (type == "stop") ++v.slur_stops;
      }
    }
  }
  return v;
}

// Steps through the measure's children with a running time that starts at 0. Notes and forwards
// advance it, backups take it back, and each of them is logged as an event. The part and position
// arguments are copied into each note, so its fields match the indices by which Document::note
// finds it.
MeasureView measure_view(const Document& d, const Answers& a, std::uint64_t element, std::uint64_t part,
                         std::uint64_t position) {
  MeasureView m;
  m.element = element;
  m.number = d.attribute_of(element, "number").value_or("");
  m.new_system = a.new_system[element] != 0;
  std::int64_t time = 0;
  std::int64_t last_onset = 0;
  std::size_t child_elements = 0;
  bool leads = false;
  for (const ChildRef& c : d.elements[element].children) {
    if (c.kind != ChildKind::element) continue;
    const std::string& name = d.elements[c.index].name;
    // Looks at the first child element alone, unlike new_system, which accepts a print at any
    // depth.
    if (child_elements++ == 0) leads = name == "print" && d.attribute_of(c.index, "new-system") == "yes";
    if (name == "note") {
      NoteView v = note_view(d, a, c.index);
      v.part = part;
      v.measure = position;
      v.note = m.notes.size();
      // A chord note shares the onset of the note before it and leaves the time alone. Notes of
      // duration 4, 4 (chord) and 4 get onsets 0, 0 and 4, and the time then stands at 8.
      v.onset = v.chord ? last_onset : time;
      last_onset = v.onset;
      if (!v.chord) time = saturating_add(time, v.duration);
      // The event refers to the note by its index in m.notes, and is written before v is moved
      // from.
      m.events.push_back({EventKind::note, static_cast<std::int64_t>(v.note), v.duration, v.onset});
      m.notes.push_back(std::move(v));
    } else if (name == "backup" || name == "forward") {
      const std::int64_t duration = leading_digits(a.head(as_signed(first_child(d, c.index, "duration")))).value_or(0);
      const bool back = name == "backup";
      // The event records the time before the jump; the next line applies it.
      m.events.push_back({back ? EventKind::backup : EventKind::forward, -1, duration, time});
      time = back ? saturating_sub(time, duration) : saturating_add(time, duration);
    }
  }
  // A measure whose sole child element is the print does not count as leading with a new system.
  m.leads_with_new_system = leads && child_elements > 1;
  return m;
}

// A part's clef signs while its subtree is walked: an inner part hands what
// it found to the part around it when it closes, so each clef is read once.
struct OpenPart {
  // An index and not a pointer, since parts can grow and reallocate while this part is open.
  std::size_t part;
  std::array<std::optional<char>, kMaxStaves> signs{};
  std::int64_t highest = 0;  // the highest clef staff number met
};

// Runs when the inner part closes. Signs the outer part already holds came earlier in the walk and
// stay; later clefs of the outer part find the entry taken. The first sign per staff therefore
// wins across nesting.
void merge_into(OpenPart& outer, const OpenPart& inner) {
  outer.highest = std::max(outer.highest, inner.highest);
  for (std::size_t k = 0; k < outer.signs.size(); ++k)
    if (!outer.signs[k]) outer.signs[k] = inner.signs[k];
}

}  // namespace

// Counts scale steps as seven per octave plus the step's index: octave 4 with step index 2 gives
// 30. There is no value when the step or octave is missing, the step is not recognised, or the
// product overflows.
std::optional<std::int64_t> NoteView::diatonic() const {
  if (!step || !octave) return std::nullopt;
  const std::optional<int> value = core::step_index(*step);
  if (!value) return std::nullopt;
  std::int64_t seven_octaves;
  if (__builtin_mul_overflow(*octave, std::int64_t{7}, &seven_octaves)) return std::nullopt;
  return saturating_add(seven_octaves, *value);
}

// Replaces all part, measure and note records, so pointers obtained earlier from find_part,
// find_measure or note are invalid afterwards. The answers must be gathered first, as the records
// read them from the tables.
void Document::build_index() {
  parts.clear();
  const Answers a = gather(*this);
  std::vector<OpenPart> open;
  detail::walk(
      *this, top,
      [&](std::uint64_t e) {
        const ElementRecord& r = elements[e];
        if (r.name == "part") {
          PartView p;
          p.element = e;
          p.id = attribute_of(e, "id").value_or("");
          p.staves = staff_count(a.head(a.first_a[e])).value_or(1);
          // The index this part will have once pushed. It is taken before the measures are built
          // because their notes store it.
          const std::uint64_t position = parts.size();
          // Takes direct children only, so the measures of a nested part go to that part's own
          // record.
          for (const ChildRef& c : r.children)
            if (c.kind == ChildKind::element && elements[c.index].name == "measure")
              p.measures.push_back(measure_view(*this, a, c.index, position, p.measures.size()));
          parts.push_back(std::move(p));
          open.push_back({parts.size() - 1});
        } else if (r.name == "clef" && !open.empty()) {
          // A clef belongs to the innermost open part; the parts around it receive it through
          // merge_into.
          OpenPart& p = open.back();
          const std::optional<std::string> number = attribute_of(e, "number");
          // A missing, unreadable or out-of-range number means staff 1, so the index below stays
          // inside the table.
          const std::int64_t staff = number ? staff_count(*number).value_or(1) : 1;
          // Raised even if the clef has no sign, so that its staff still gets an entry, though an
          // empty one.
          p.highest = std::max(p.highest, staff);
          std::optional<char>& entry = p.signs[static_cast<std::size_t>(staff - 1)];
          const std::string_view sign = a.head(a.first_a[e]);
          // Later clef changes on the same staff are ignored once a sign is stored.
          if (!entry && !sign.empty()) entry = sign.front();
        }
        return false;
      },
      [](ChildRef) { return false; },
      [&](std::uint64_t e) {
        // Parts close in reverse order of opening, so only the last one can match the element
        // being left.
        if (open.empty() || parts[open.back().part].element != e) return false;
        const OpenPart done = open.back();
        open.pop_back();
        PartView& p = parts[done.part];
        // Covers both the declared staves and the staves met in clefs: one declared staff and a
        // clef numbered 2 give two entries. Neither number exceeds kMaxStaves, so the copy stays
        // within signs.
        const std::int64_t entries = std::max(done.highest, p.staves);
        p.clef_signs.assign(done.signs.begin(), done.signs.begin() + entries);
        if (!open.empty()) merge_into(open.back(), done);
        return false;
      });
}

// With duplicate ids the first part wins. Parts without an id are stored with an empty one, so an
// empty argument finds the first of those.
const PartView* Document::find_part(std::string_view id) const {
  for (const PartView& p : parts)
    if (p.id == id) return &p;
  return nullptr;
}

// Numbers are compared as text: "1" does not match "01". The first match wins here too.
const MeasureView* Document::find_measure(std::string_view part_id, std::string_view number) const {
  const PartView* p = find_part(part_id);
  if (p == nullptr) return nullptr;
  for (const MeasureView& m : p->measures)
    if (m.number == number) return &m;
  return nullptr;
}

std::optional<std::uint64_t> Document::measure_element(std::string_view part_id, std::string_view number) const {
  const MeasureView* m = find_measure(part_id, number);
  if (m == nullptr) return std::nullopt;
  return m->element;
}

// Each index is checked before the next level is touched, so an address outside the current index
// gives null.
const NoteView* Document::note(const NoteAddress& address) const {
  if (address.part >= parts.size()) return nullptr;
  const PartView& p = parts[address.part];
  if (address.measure >= p.measures.size()) return nullptr;
  const MeasureView& m = p.measures[address.measure];
  if (address.note >= m.notes.size()) return nullptr;
  return &m.notes[address.note];
}

// The cast is sound because this member is not const: the record belongs to a modifiable document,
// and note() merely added the const.
NoteView* Document::note_record(const NoteAddress& address) { return const_cast<NoteView*>(note(address)); }

// This list and the two below follow the order of parts, so equal positions describe the same
// part.
std::vector<std::string> Document::part_ids() const {
  std::vector<std::string> out;
  for (const PartView& p : parts) out.push_back(p.id);
  return out;
}

std::vector<std::int64_t> Document::part_staves() const {
  std::vector<std::int64_t> out;
  for (const PartView& p : parts) out.push_back(p.staves);
  return out;
}

// Reports the first staff's sign only; it is empty when that staff has none, even if a lower staff
// has one.
std::vector<std::optional<char>> Document::part_clef_signs() const {
  std::vector<std::optional<char>> out;
  for (const PartView& p : parts) out.push_back(p.clef_signs.empty() ? std::nullopt : p.clef_signs.front());
  return out;
}

}  // namespace kyv::score::musicxml_model
