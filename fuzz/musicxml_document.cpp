// The lossless MusicXML document: any text parses and writes back as
// itself; a few edits at addresses taken from the input never crash, and
// what they leave parses and writes back as itself too.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "score/document.hpp"

namespace {

namespace mm = kyv::score::musicxml_model;

// Deterministic choices from the input's own bytes.
struct Picker {
  // Borrowed from the input, which must outlive the picker.
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  std::uint64_t next(std::uint64_t bound) {
    // No choice to make or no bytes to read: 0 avoids a remainder by zero in either place.
    if (bound == 0 || size == 0) return 0;
    // Two bytes make one choice, low byte first, and reading wraps round at the end, so short
    // input still feeds every round. Bytes 0x34 and 0x12 give 4660, and with bound 13 that is 6.
    const std::uint64_t low = data[at++ % size];
    const std::uint64_t high = data[at++ % size];
    return (low | high << 8) % bound;
  }
};

void write_back_or_abort(const mm::Document& d, const std::string& text) {
  if (d.text() != text) std::abort();
}

void edit(mm::Document& d, Picker& pick) {
  if (d.elements.empty()) return;
  // Yields -1 up to the last element's index. The size is read afresh on each call, since edits
  // can change it.
  const auto any_element = [&] { return static_cast<std::int64_t>(pick.next(d.elements.size() + 1)) - 1; };
  // The part index may be one past the end, so edits also meet an address that names nothing.
  mm::NoteAddress address{pick.next(d.parts.size() + 1), pick.next(4), pick.next(8)};
  if (const mm::PartView* p = address.part < d.parts.size() ? &d.parts[address.part] : nullptr;
      p && !p->measures.empty()) {
    // Picked again to suit the part's real length, with one past the end still possible.
    address.measure = pick.next(p->measures.size() + 1);
  }
  // Copied out as a string, because the edits below may change the parts it comes from. An address
  // outside the document falls back to "1".
  const std::string number = address.part < d.parts.size() && address.measure < d.parts[address.part].measures.size()
                                 ? d.parts[address.part].measures[address.measure].number
                                 : "1";
  const std::string id = address.part < d.parts.size() ? d.parts[address.part].id : "P1";
  // Six edits in a row share the one address, so later ones act on a document that earlier ones
  // may have changed.
  for (int round = 0; round < 6; ++round) {
    switch (pick.next(13)) {
      case 0:
        // The text holds & and <, which XML text cannot carry unescaped.
        d.insert_lyric(address, pick.next(3), "single", "a & <b>");
        break;
      case 1:
        d.insert_direction(id, number, {"above", mm::Words{"x<y"}, 60});
        break;
      case 2:
        d.insert_direction_before(address, {"below", mm::Wedge{"crescendo", -1, 2}, {}});
        break;
      case 3:
        // The letter is one of seven, the next number runs from -3 to 3 and the last from 0 to 10.
        d.set_pitch(address, "CDEFGAB"[pick.next(7)], static_cast<std::int64_t>(pick.next(7)) - 3, pick.next(11));
        break;
      case 4:
        d.shift_note_octave(address, static_cast<std::int64_t>(pick.next(5)) - 2);
        break;
      case 5:
        d.show_tuplet_marks(address);
        break;
      case 6:
        d.renumber_measures([](std::int64_t n) { return n + 1; });
        break;
      case 7: {
        const std::int64_t e = any_element();
        // A negative index must not reach the subscript or the unsigned casts in the cases below,
        // where -1 would become a huge number.
        if (e >= 0)
          d.insert_element(d.elements[static_cast<std::size_t>(e)].parent, e, "transpose", {{"chromatic", "2"}});
        break;
      }
      case 8:
        d.set_inner_markup(any_element(), "<step>D</step>");
        break;
      case 9: {
        const std::int64_t e = any_element();
        if (e >= 0) d.set_attribute(static_cast<std::uint64_t>(e), "number", "12");
        break;
      }
      case 10: {
        const std::int64_t e = any_element();
        if (e >= 0) d.split_piece(static_cast<std::uint64_t>(e), pick.next(4), pick.next(8));
        break;
      }
      case 11: {
        const std::int64_t e = any_element();
        if (e >= 0) d.insert_markup(static_cast<std::uint64_t>(e), pick.next(5), "<a b='c'>&amp;<!--d-->");
        break;
      }
      // Only choice 12 lands here; these calls read the document and discard the results.
      default: {
        const std::int64_t e = any_element();
        if (e >= 0) (void)d.line_prefix(static_cast<std::uint64_t>(e));
        (void)d.element(e).decoded_text();
        (void)d.part_clef_signs();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  mm::Document d = mm::Document::parse(text);
  // Checked before any edit, so a failure here belongs to parsing alone.
  write_back_or_abort(d, text);
  Picker pick{data, size};
  edit(d, pick);
  const std::string edited = d.text();
  write_back_or_abort(mm::Document::parse(edited), edited);
  // Indexing the edited document again must leave its text unchanged.
  d.build_index();
  write_back_or_abort(d, edited);
  return 0;
}
