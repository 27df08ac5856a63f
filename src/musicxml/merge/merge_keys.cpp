/*
 * Carries a key signature from one page to the next where the next page opens with no key or with
 * C. Each page is walked twice: a dry run gathers evidence and counts the notes that would change,
 * and only if that convinces does a second run alter the pitches and rewrite the opening keys. The
 * decision is made once for all pitched parts of a page. Pages must be handled in order, because
 * the key left in force by one, after any rewriting, is what the next is tested against.
 */
#include "musicxml/merge/merge_keys.hpp"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>

#include "music/keys.hpp"
#include "musicxml/merge/merge_numbers.hpp"
#include "musicxml/merge/merge_walk.hpp"

namespace kyv::musicxml::merge {
namespace {

using xml::Element;
using xml::Node;

std::optional<int> whole_number(const Element* e) {
  if (e == nullptr) return std::nullopt;
  const std::string* text = xml::first_text(*e);
  if (text == nullptr) return std::nullopt;
  const std::optional<std::int64_t> value = parse_integer(*text);
  // The range is checked before the cast, so a number too large for int counts as unreadable and
  // is not cut down to some other key.
  if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(*value);
}

// Parts without a pitch, such as unpitched percussion or rests alone, are left out of both the
// evidence and the choice of the key in force.
bool has_pitched_note(const Element& part) {
  for (const Element& m : xml::children_named(part, "measure"))
    for (const Element& n : xml::children_named(m, "note"))
      if (xml::first_child(n, "pitch") != nullptr) return true;
  return false;
}

// The keys of the first measure's <attributes> before its first note.
std::vector<Element*> opening_keys(Element& part) {
  std::vector<Element*> out;
  Element* first = xml::first_child(part, "measure");
  if (first == nullptr) return out;
  for (Node& n : first->children) {
    // A key after the first note is a change within the music, not an opening key, so the search
    // ends there.
    if (walk::is_named(n, "note")) break;
    if (walk::is_named(n, "attributes"))
      for (Node& c : n.element.children)
        if (walk::is_named(c, "key")) out.push_back(&c.element);
  }
  return out;
}

// The fifths of the last key the part declares; none when it declares none
// or its last one is no key of fifths.
std::optional<std::optional<int>> last_key(const Element& part) {
  // The outer optional tells whether any key was declared, the inner one whether the last had
  // readable fifths. A later unreadable key therefore replaces an earlier good one.
  std::optional<std::optional<int>> last;
  for (const Element& m : xml::children_named(part, "measure"))
    for (const Element& a : xml::children_named(m, "attributes"))
      for (const Element& key : xml::children_named(a, "key")) last = whole_number(xml::first_child(key, "fifths"));
  return last;
}

// Summed over the parts of one page. Under a key of one sharp, a natural printed on a fresh F
// speaks for the key, as C would not need it; a sharp printed there speaks for C, as the key would
// already supply it.
struct Evidence {
  std::size_t for_key = 0;  // naturals on the key's steps that cancel nothing in their bar
  std::size_t for_c = 0;    // signs of the key's own kind on its steps, needed only without it
};

void set_alter(Element& pitch, int alter) {
  const std::string text = std::to_string(alter);
  if (Element* existing = xml::first_child(pitch, "alter")) {
    existing->children = {Node::of_text(text)};
    return;
  }
  // MusicXML orders a pitch as step, alter, octave, so a new <alter> goes right after <step>. The
  // pitch must have a step, which spell_in_key checks before it calls.
  std::size_t at = 0;
  while (at < pitch.children.size() && !walk::is_named(pitch.children[at], "step")) ++at;
  Element alter_element;
  alter_element.name = "alter";
  alter_element.children.push_back(Node::of_text(text));
  xml::insert_child(pitch, at + 1, Node::of_element(std::move(alter_element)));
}

bool ends_a_tie(const Element& note) {
  for (const Element& tie : xml::children_named(note, "tie")) {
    const std::string* type = xml::attribute(tie, "type");
    if (type != nullptr && *type == "stop") return true;
  }
  return false;
}

// The fallback covers a missing element or missing text; text of spaces alone gives an empty
// string.
std::string text_or(const Element* e, std::string fallback) {
  if (e == nullptr) return fallback;
  const std::string* text = xml::first_text(*e);
  return text == nullptr ? fallback : std::string(xml::trim(*text));
}

// Walks the part from its start to its first key after the opening ones:
// counts the evidence, and with `apply` spells the plain notes in `key`.
// Returns the notes spelled (or that would be).
std::size_t spell_in_key(Element& part, int key, bool apply, Evidence& evidence) {
  using Place = std::tuple<std::string, char, std::string>;  // staff, step, octave
  std::map<Place, int> last;                                 // what each place last sounded
  std::size_t spelled = 0;
  bool first_measure = true;
  for (Element* measure : walk::elements_named(part, "measure")) {
    // Made anew for each bar, because a printed sign lasts only to the barline, while `last` runs
    // on across bars to serve ties.
    std::map<Place, int> signed_in_bar;  // what a printed sign put in force
    bool note_seen = false;
    for (Node& n : measure->children) {
      // A key before the first note of the first measure is the one under test and is passed over.
      // Any later key ends the stretch, so notes from there on keep their spelling.
      if (walk::is_named(n, "attributes") && xml::first_child(n.element, "key") != nullptr &&
          !(first_measure && !note_seen))
        return spelled;
      if (!walk::is_named(n, "note")) continue;
      note_seen = true;
      Element& note = n.element;
      Element* pitch = xml::first_child(note, "pitch");
      if (pitch == nullptr) continue;
      const std::string step = text_or(xml::first_child(*pitch, "step"), "");
      // step[0] is read below, so an empty or longer step is skipped.
      if (step.size() != 1) continue;
      const Element* alter_element = xml::first_child(*pitch, "alter");
      const std::optional<int> alter = alter_element == nullptr ? 0 : whole_number(alter_element);
      if (!alter) continue;  // a microtone is left as read
      const Place place{text_or(xml::first_child(note, "staff"), "1"), step[0],
                        text_or(xml::first_child(*pitch, "octave"), "")};
      const bool key_step = music::key_alters_step(key, step[0]);
      if (const Element* accidental = xml::first_child(note, "accidental")) {
        const std::string sign = text_or(accidental, "");
        // Only the first sign at a place in a bar is evidence; a later natural may merely cancel
        // an earlier sign.
        if (key_step && !signed_in_bar.contains(place)) {
          if (sign == "natural")
            ++evidence.for_key;
          else if (sign == (key < 0 ? "flat" : "sharp"))
            ++evidence.for_c;
        }
        signed_in_bar[place] = *alter;
        last[place] = *alter;
        continue;
      }
      // An earlier sign in the bar still governs this note, or the note already carries an
      // alteration; either way its pitch stands and is only remembered.
      if (signed_in_bar.contains(place) || *alter != 0) {
        last[place] = *alter;
        continue;
      }
      const auto carried = last.find(place);
      // A note that ends a tie takes the pitch last heard at its place, even against the key: an F
      // natural tied over a barline stays natural under one sharp. Other notes follow the key:
      // with two flats a plain B gets -1 and a plain C stays 0.
      const int wanted =
          ends_a_tie(note) && carried != last.end() ? carried->second : (key_step ? (key < 0 ? -1 : 1) : 0);
      if (wanted != 0) {
        ++spelled;
        if (apply) set_alter(*pitch, wanted);
      }
      // Stores the wanted pitch in the dry run too, so both runs follow ties alike and reach the
      // same count.
      last[place] = wanted;
    }
    first_measure = false;
  }
  return spelled;
}

// Gives "1 flat" for -1 and "3 sharps" for 3. The caller has already ruled out zero.
std::string key_words(int fifths) {
  const int n = fifths < 0 ? -fifths : fifths;
  return std::to_string(n) + (fifths < 0 ? " flat" : " sharp") + (n == 1 ? "" : "s");
}

}  // namespace

void continue_key_across_pages(std::vector<Element>& pages, std::vector<std::string>& messages) {
  std::optional<int> in_force;
  std::size_t from_page = 0;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    std::vector<Element*> parts;
    for (Element* part : walk::elements_named(pages[p], "part"))
      if (has_pitched_note(*part)) parts.push_back(part);
    // Page 1 has nothing before it, and a key of C or an unreadable one gives nothing to carry on.
    if (p > 0 && in_force && *in_force != 0) {
      bool any_opening = false, only_c = true;
      for (Element* part : parts)
        for (Element* key : opening_keys(*part)) {
          any_opening = true;
          // One opening key other than C, or one with unreadable fifths, is enough to leave the
          // page alone. With no opening keys the flag stays true.
          only_c = only_c && whole_number(xml::first_child(*key, "fifths")) == 0;
        }
      if (only_c) {
        Evidence evidence;
        std::size_t spelled = 0;
        for (Element* part : parts) spelled += spell_in_key(*part, *in_force, false, evidence);
        // A printed C is overruled only by at least two naturals that outnumber the contrary
        // signs: 3 against 1 passes, 2 against 2 and 1 against 0 do not. With no key read, one
        // note to spell is enough.
        const bool continued = any_opening ? evidence.for_key >= 2 && evidence.for_key > evidence.for_c : spelled > 0;
        if (continued) {
          Evidence ignored;
          for (Element* part : parts) {
            spell_in_key(*part, *in_force, true, ignored);
            // Only keys already present are rewritten; a part without an opening key gets its
            // notes spelled but no key element.
            for (Element* key : opening_keys(*part)) xml::set_child_text(*key, "fifths", std::to_string(*in_force));
          }
          const std::string head = "page " + std::to_string(p + 1) + ": ";
          const std::string key =
              "the key of page " + std::to_string(from_page + 1) + " (" + key_words(*in_force) + ")";
          const std::string notes = std::to_string(spelled) + " note(s) spelled in it";
          messages.push_back(any_opening ? head + "C major read where the signs read as " + key + ", " +
                                               std::to_string(evidence.for_key) + " natural(s) against " +
                                               std::to_string(evidence.for_c) + "; " + notes
                                         : head + "no key read; " + key + " goes on, " + notes);
        }
      }
    }
    // Runs after the rewriting, so a corrected page hands on the corrected key. The first pitched
    // part that declares a key decides; if none does, the key and its page number carry over
    // unchanged.
    for (Element* part : parts)
      if (const std::optional<std::optional<int>> last = last_key(*part)) {
        in_force = *last;
        from_page = p;
        break;
      }
  }
}

}  // namespace kyv::musicxml::merge
