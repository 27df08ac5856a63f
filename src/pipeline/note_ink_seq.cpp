// Notes of a MusicXML text found by a light scan of start tags, no XML
// parser: an ink map is tied to its text by note ordinal, and the ink
// sequence attribute follows fragment notes through a merge.
#include <algorithm>
#include <set>

#include "pipeline/ink_map.hpp"

namespace kyv::pipeline {

namespace {

// Written by tag_note_ink_seq and looked up by read_note_ink_seq; the two must agree on it.
constexpr std::string_view kInkSeq = "kyv-ink-seq";

// What may follow "<note" in a note start tag. The same five for counting
// and for tagging, so that the ordinals of a tagged and an untagged text agree.
bool ends_name(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '/' || c == '>'; }

// Calls on_tag(name, tag) for every start tag in order.
template <class F>
void walk_start_tags(std::string_view text, F on_tag) {
  std::size_t at = 0;
  while ((at = text.find('<', at)) != std::string_view::npos) {
    // Only the '<' is stepped over, so a start tag inside a comment is still reported, as
    // tag_note_ink_seq, which searches the raw text, also tags it.
    if (at + 1 < text.size() && (text[at + 1] == '?' || text[at + 1] == '/' || text[at + 1] == '!')) {
      ++at;
      continue;
    }
    const std::size_t close = text.find('>', at);
    // A tag without its '>' ends the walk; tag_note_ink_seq stops at the same place, which keeps
    // the ordinals equal.
    if (close == std::string_view::npos) return;
    const std::string_view tag = text.substr(at, close - at + 1);
    std::size_t end = 1;
    while (end < tag.size() && !ends_name(tag[end])) ++end;
    on_tag(tag.substr(1, end - 1), tag);
    at = close + 1;
  }
}

// Reads up to the first character that is no digit; 0 when there is none at the start.
std::uint64_t leading_digits(std::string_view s) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
  return v;
}

}  // namespace

// The raw value between double quotes, with entities left undecoded. An absent attribute, an
// unclosed one and an empty one all give an empty string.
std::string tag_text_attribute(std::string_view tag, std::string_view name) {
  const std::string key = std::string(name) + "=\"";
  const std::size_t at = tag.find(key);
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + key.size();
  const std::size_t end = tag.find('"', start);
  if (end == std::string_view::npos) return {};
  return std::string(tag.substr(start, end - start));
}

// The position in the result is the note's ordinal in the whole text, which relink_ink_map uses as
// seq, while the stored index starts again at 0 in each measure. The second note of measure 3 in
// part P1 becomes {P1, 3, 1}.
std::vector<NotePlace> note_places(std::string_view text) {
  std::vector<NotePlace> out;
  std::string part, measure;
  std::uint64_t index = 0;
  walk_start_tags(text, [&](std::string_view name, std::string_view tag) {
    if (name == "measure") {
      measure = tag_text_attribute(tag, "number");
      index = 0;
    } else if (name == "part") {
      part = tag_text_attribute(tag, "id");
    } else if (name == "note") {
      out.push_back({part, measure, index++});
    }
  });
  return out;
}

bool relink_ink_map(InkMap& map, std::string_view text) {
  const std::vector<NotePlace> places = note_places(text);
  const std::size_t n = places.size();
  // Every seq is checked before anything is written, so a false return leaves the map untouched
  // and the lookups in places below stay in range.
  if (std::any_of(map.notes.begin(), map.notes.end(), [&](const InkNote& note) { return note.seq >= n; }) ||
      std::any_of(map.bars.begin(), map.bars.end(), [&](const InkLayerEntry& e) { return e.seq && *e.seq >= n; }))
    return false;
  for (InkNote& note : map.notes) {
    const NotePlace& p = places[note.seq];
    note.part = p.part;
    note.measure = p.measure;
    note.note = p.note;
  }
  for (InkLayerEntry& bar : map.bars)
    if (bar.seq) bar.measure = places[*bar.seq].measure;
  // A part id without a single note in the text is dropped from the staves' entries.
  std::set<std::string> with_notes;
  for (const NotePlace& p : places) with_notes.insert(p.part);
  for (InkLayerEntry& e : map.staves)
    std::erase_if(e.parts, [&](const std::string& id) { return !with_notes.contains(id); });
  return true;
}

// The value is the text's index, a dot and the note's ordinal within that text: the third note of
// the second text gets "1.2".
std::vector<std::string> tag_note_ink_seq(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string_view text = texts[i];
    std::string copy;
    copy.reserve(text.size() + text.size() / 20);
    std::size_t at = 0;
    std::uint64_t k = 0;
    for (;;) {
      std::size_t tag = text.find("<note", at);
      // Passes over longer names such as "<notehead", whose sixth character does not end the name.
      while (tag != std::string_view::npos && !(tag + 5 < text.size() && ends_name(text[tag + 5])))
        tag = text.find("<note", tag + 1);
      if (tag == std::string_view::npos) break;
      const std::size_t close = text.find('>', tag);
      if (close == std::string_view::npos) break;
      copy.append(text.substr(at, tag + 5 - at));
      copy += ' ';
      copy += kInkSeq;
      copy += "=\"" + std::to_string(i) + "." + std::to_string(k++) + "\"";
      copy.append(text.substr(tag + 5, close + 1 - (tag + 5)));
      at = close + 1;
    }
    // Also carries over an unfinished last tag unchanged, since at still points before it.
    copy.append(text.substr(at));
    out.push_back(std::move(copy));
  }
  return out;
}

// Maps each (text index, note ordinal) pair to the note's place in the merged text.
NoteInkPlacement read_note_ink_seq(std::string_view text) {
  NoteInkPlacement out;
  std::string part, measure;
  std::uint64_t index = 0;
  walk_start_tags(text, [&](std::string_view name, std::string_view tag) {
    if (name == "part") {
      part = tag_text_attribute(tag, "id");
      // A part id seen again keeps the rank of its first appearance.
      out.part_order.try_emplace(part, out.part_order.size());
    } else if (name == "measure") {
      measure = tag_text_attribute(tag, "number");
      index = 0;
    } else if (name == "note") {
      const std::string v = tag_text_attribute(tag, kInkSeq);
      const std::size_t dot = v.find('.');
      // A note without a well-formed tag gets no entry but still counts in index, because the
      // index must be the note's true position in its measure.
      if (!v.empty() && dot != std::string::npos)
        out.notes[{leading_digits(std::string_view(v).substr(0, dot)),
                   leading_digits(std::string_view(v).substr(dot + 1))}] = {part, measure, index};
      ++index;
    }
  });
  return out;
}

}  // namespace kyv::pipeline
