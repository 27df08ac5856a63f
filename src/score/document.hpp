#pragma once
// A MusicXML text held losslessly: every byte of the input is stored in
// exactly one piece or tag, so the text writes back byte for byte wherever
// it was not edited, malformed markup included. Parts, measures and notes are
// indexed once, after parsing; the page-text passes, the numbering of a
// collection and the transposition query the markup through element handles
// and edit it in place.
//
// The Document raises no error for any markup. Its limits are of size only:
// `parse` and `tokenize` refuse a text longer than kMaxTextBytes or holding
// more than kMaxElements elements with std::length_error. No walk over the
// tree recurses, so any depth the element limit allows is read.
//
// Edits answer false and change nothing when they refuse. Element indices
// never change: edits only append to the element and piece tables, and an
// element whose content is replaced keeps the old children's records,
// unreachable. Edits do not rebuild the index; the few index fields they
// update are named with each edit. A Document and its handles are used by one
// thread at a time.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "score/child_ref.hpp"
#include "score/directions.hpp"

namespace kyv::score::musicxml_model {

// 64 MiB of text, a few thousand pages of the engine's MusicXML.
inline constexpr std::size_t kMaxTextBytes = std::size_t{64} << 20;
// More than 64 MiB of the engine's MusicXML holds (about 46 bytes an
// element); keeps the tables near a third of a gigabyte whatever the markup.
inline constexpr std::size_t kMaxElements = std::size_t{1} << 21;
// A staff number or staff count above this is read as not numeric: no score
// has so many, and the index grows a vector to it.
inline constexpr std::int64_t kMaxStaves = 64;
// A voice text longer than this is read as absent.
inline constexpr std::size_t kMaxVoiceBytes = 64;

struct ElementRecord {
  std::string name;       // as written, no namespace handling
  std::string start_tag;  // "<" to ">" as read, or to the end of the text when never closed
  std::string end_tag;    // empty when self-closing, left open or closed by an ancestor's end tag
  bool self_closing = false;
  std::vector<std::pair<std::string, std::string>> attributes;  // raw values, in order, duplicates kept
  std::vector<ChildRef> children;
  std::int64_t parent = -1;  // -1 at top level
};

struct NoteAddress {
  std::uint64_t part = 0;
  std::uint64_t measure = 0;
  std::uint64_t note = 0;
  friend bool operator==(const NoteAddress&, const NoteAddress&) = default;
};

struct NoteView {
  std::uint64_t part = 0;
  std::uint64_t measure = 0;
  std::uint64_t note = 0;
  std::int64_t duration = 0;
  std::int64_t onset = 0;
  std::int64_t staff = 1;
  std::string voice;
  bool chord = false;
  bool rest = false;
  bool has_pitch = false;
  bool grace = false;
  std::int64_t slur_starts = 0;
  std::int64_t slur_stops = 0;
  bool tie_start = false;
  bool tie_stop = false;
  std::optional<char> step;
  std::optional<std::int64_t> octave;
  std::uint64_t element = 0;
  // The indentation of the note's lyrics, from the line prefix of its end
  // tag; filled by the first lyric insert and kept for the note's later ones.
  std::optional<std::string> indent;

  NoteAddress address() const { return {part, measure, note}; }
  // Step value (C 0 to B 6) plus 7 times the octave; none without both or
  // for a step that is not an upper-case letter A to G.
  std::optional<std::int64_t> diatonic() const;
};

enum class EventKind : std::uint8_t { note = 0, backup = 1, forward = 2 };

struct MeasureEvent {
  EventKind kind = EventKind::note;
  std::int64_t note = -1;  // position among the measure's notes; -1 for backup and forward
  std::int64_t duration = 0;
  std::int64_t onset = 0;  // divisions from the start of the measure; saturates, never wraps
};

struct MeasureView {
  std::string number;  // raw, empty when absent
  std::vector<NoteView> notes;
  std::vector<MeasureEvent> events;
  bool new_system = false;             // a print anywhere inside has new-system="yes"
  bool leads_with_new_system = false;  // the first child element is such a print, and more follow
  std::uint64_t element = 0;
};

struct PartView {
  std::string id;  // raw, empty when absent
  std::vector<MeasureView> measures;
  std::int64_t staves = 1;
  std::vector<std::optional<char>> clef_signs;  // entry k: the sign of staff k + 1; at least `staves` entries
  std::uint64_t element = 0;
};

struct Document;

// A handle on one element; null when `document` is null or `index` is -1
// (or past the table). It stays valid as long as its Document lives. Every
// query of a null handle answers empty.
struct ElementRef {
  const Document* document = nullptr;
  std::int64_t index = -1;

  bool is_null() const;
  // The record, or a shared empty one for a null handle.
  const ElementRecord& get() const;
  std::optional<std::string> attribute(std::string_view name) const;
  // Text pieces below the element, as stored: no comments or CDATA, entities not decoded.
  std::string text() const;
  // `text` with the five predefined entities decoded, left to right, once.
  std::string decoded_text() const;
  ElementRef child(std::string_view name) const;
  std::vector<ElementRef> children() const;
  // The first element below this one with the name, in pre-order (never this one).
  ElementRef find(std::string_view name) const;
  std::vector<ElementRef> find_all(std::string_view name) const;
  // The leading decimal digits of the first such child's text.
  std::optional<std::int64_t> child_number(std::string_view name) const;
  std::string outer_markup() const;
};

// The bytes from `position` up to a blank, tab, line feed, carriage return,
// "/" or ">", or to the end.
std::string read_tag_name(std::string_view text, std::size_t position);

struct Document {
  std::vector<ElementRecord> elements;  // an element's index is its identity; the table only grows
  std::vector<std::string> pieces;      // text and raw runs; only grows
  std::vector<ChildRef> top;            // everything outside the root element, and the root
  std::vector<PartView> parts;          // the index

  // Tokenises and indexes. Throws std::length_error past the size limits.
  static Document parse(std::string_view text);
  // Replaces the element and piece tables and the top level (not the index)
  // by the text's. Throws std::length_error past the size limits, leaving
  // the Document as it was.
  void tokenize(std::string_view text);
  std::string text() const;
  void serialize_node(ChildKind kind, std::uint64_t index, std::string& out) const;
  // Empty past the element table.
  std::string outer_markup(std::uint64_t element) const;
  // Appends a child to the element on top of the stack, or to the top level.
  void append_child(const std::vector<std::uint64_t>& open, ChildKind kind, std::uint64_t index);

  // Element handles and queries. Bad indices answer empty.
  ElementRef element(std::int64_t index) const;
  ElementRef root() const;
  std::vector<std::uint64_t> elements_in_order() const;
  std::vector<std::uint64_t> children_named(std::uint64_t element, std::string_view name) const;
  std::vector<std::uint64_t> descendants_named(std::uint64_t element, std::string_view name) const;
  std::optional<std::uint64_t> first_child_named(std::uint64_t element, std::string_view name) const;
  std::optional<std::uint64_t> first_descendant_named(std::uint64_t element, std::string_view name) const;
  std::string inner_text(std::uint64_t element) const;
  std::optional<std::string> attribute_of(std::uint64_t element, std::string_view name) const;

  // The index. Lookups answer null or none; pointers stay valid until the
  // index is built again.
  void build_index();
  const PartView* find_part(std::string_view id) const;
  // In the first part of the id only.
  const MeasureView* find_measure(std::string_view part_id, std::string_view number) const;
  std::optional<std::uint64_t> measure_element(std::string_view part_id, std::string_view number) const;
  const NoteView* note(const NoteAddress& address) const;
  std::vector<std::string> part_ids() const;
  std::vector<std::int64_t> part_staves() const;
  // Each part's first staff's clef sign.
  std::vector<std::optional<char>> part_clef_signs() const;

  // Edit primitives.
  // Tokenises the markup and grafts it before the child at `position` (past
  // the end appends). Nothing happens for empty markup, a bad index, or an
  // element that holds no content (self-closing, or a start tag never closed).
  void insert_markup(std::uint64_t element, std::uint64_t position, std::string_view markup);
  void graft(const Document& scratch, std::uint64_t element, std::uint64_t position);
  // Splits the piece child at `position` after `offset` bytes; returns the
  // position new markup goes to (see the definition for the cases).
  std::uint64_t split_piece(std::uint64_t element, std::uint64_t position, std::size_t offset);
  // The element's content becomes the string, verbatim, as one text piece.
  bool set_inner_markup(std::int64_t element, std::string markup);
  // Rewrites a double-quoted attribute's value in the raw start tag and the
  // first parsed attribute of the name. Refuses a value holding a double
  // quote, which would end the value early.
  bool set_attribute(std::uint64_t element, std::string_view name, std::string_view value);
  // Where the value of the first double-quoted `name="` stands in a raw start
  // tag, the name after white space, outside other attributes' quotes.
  static std::optional<std::pair<std::size_t, std::size_t>> attribute_value_span(std::string_view start_tag,
                                                                                 std::string_view name);
  // Writes ` name="value"` after the raw start tag's last attribute. Refuses an
  // attribute already there, a value holding a double quote, or a tag never closed.
  bool add_attribute(std::uint64_t element, std::string_view name, std::string_view value);
  void set_attribute_if(std::uint64_t element, std::string_view name, std::string_view old_value,
                        std::string_view new_value, bool& changed);
  // The stored text on the line that ends where the element's content ends:
  // for pretty-printed markup, the indentation of its end tag.
  std::string line_prefix(std::uint64_t element) const;
  // A new element of simple children, on its own lines right after the sibling.
  // Names and texts are written as given: the caller escapes texts.
  bool insert_element(std::int64_t parent, std::int64_t sibling, std::string_view name,
                      const std::vector<std::pair<std::string, std::string>>& children);
  bool insert_text_element(std::int64_t parent, std::int64_t sibling, std::string_view name, std::string_view text);
  // The element's content becomes <P-step> and, for an alter that is not 0, <P-alter>.
  bool write_step_alter(std::int64_t element, std::string_view prefix, char step, std::int64_t alter);
  // Every indexed measure's double-quoted number through the mapping, all or
  // nothing; an empty mapping throws std::bad_function_call first.
  bool renumber_measures(const std::function<std::int64_t(std::int64_t)>& mapping);

  // Directions.
  bool insert_at_measure_head(std::uint64_t measure, std::string_view markup);
  bool insert_direction(std::string_view part_id, std::string_view measure_number, const DirectionMark& mark);
  bool insert_direction_before(const NoteAddress& address, const DirectionMark& mark);
  // A wedge placed in time by the order of the measure's elements, written
  // without its offset: right before the first note or rest of its staff
  // that starts at the offset (no chord member), or, at the measure's reach,
  // right after the last note or forward that ends there. MusicXML reads a
  // direction's <offset> as a shift of its drawing only, so a wedge written
  // at the head with one sounds, and opens in a notation program, at the bar
  // line. Any other mark, or a wedge at a time where nothing of its staff
  // starts, goes to the head as insert_direction writes it.
  bool insert_wedge(std::string_view part_id, std::string_view measure_number, const DirectionMark& mark);
  bool place_direction(std::string_view part_id, std::string_view measure_number, const TempoMark& tempo);

  // Note edits.
  bool insert_lyric(const NoteAddress& address, std::uint64_t number, std::string_view syllabic, std::string_view text);
  bool shift_note_octave(const NoteAddress& address, std::int64_t shift);
  bool set_pitch(const NoteAddress& address, char step, std::int64_t alter, std::uint64_t octave);
  bool show_tuplet_marks(const NoteAddress& address);

 private:
  NoteView* note_record(const NoteAddress& address);
  bool holds_content(std::uint64_t element) const;
  std::optional<std::size_t> child_position(std::int64_t parent, ChildRef child) const;
  std::optional<std::string> bounded_line_prefix(std::uint64_t element, std::size_t max_bytes) const;
  // The markup on lines of its own before the child at `place` (the end for
  // the child count): the text before it must end in a line break.
  bool insert_on_line_before(std::uint64_t parent, std::size_t place, std::string_view markup);
};

}  // namespace kyv::score::musicxml_model
