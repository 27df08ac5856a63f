#pragma once
// A key signature in sharps that the decoder lost, read back from the ink at
// the opening of every staff: the staves of a page vote, and a clear vote for
// more sharps than were decoded rewrites the openings' keys and the lifts of
// the notes the new sharps govern. Flats are never read from the ink.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "step10/base/chain_types.hpp"

namespace kyv::step10 {

enum class KeyInkClef { unread, treble, bass };

struct KeyInkReading {
  KeyInkClef clef = KeyInkClef::unread;
  std::optional<std::int32_t> opening_key;
  std::int32_t ink_sharps = 0;  // 0 to 7
};

// One 8-connected piece of ink in a staff's opening window, in staff units:
// xs from the window's left column, the centre y from the staff's top line.
struct KeyInkPiece {
  float left = 0.0f;
  float center_x = 0.0f;
  float center_y = 0.0f;
  float height = 0.0f;
  float width = 0.0f;
};

// Off, or on an empty image, the streams come back unchanged; otherwise one
// line whenever the page reaches a verdict.
StreamsAndLines key_ink(Streams streams, const Systems& systems, const PageImage& page, bool enabled);

namespace key_inks {

// "clef_G2" treble, "clef_F4" bass, from the first clef before the first
// timed symbol; anything else is unread.
KeyInkClef opening_clef(const music::SymbolStream& stream);
std::optional<std::size_t> opening_key_index(const music::SymbolStream& stream);
// None without a key symbol in the opening or when its number does not parse.
std::optional<std::int32_t> opening_key(const music::SymbolStream& stream);
// In the order of each piece's first pixel, row by row.
std::vector<KeyInkPiece> opening_pieces(const PageImage& page, const staff::Staff& staff);
std::int32_t count_sharps(const std::vector<KeyInkPiece>& pieces, KeyInkClef clef);
std::optional<std::int32_t> vote_key(const std::vector<KeyInkReading>& readings);
// One flag per staff: rewritten.
std::vector<bool> systems_to_rewrite(const std::vector<KeyInkReading>& readings,
                                     const std::vector<std::size_t>& system_of_staff, std::int32_t key);
// "#" for a note whose letter gains a sharp going from `from` sharps to `to`
// and whose lift is "_"; the lift unchanged otherwise.
std::string sharpen_lift(std::string_view pitch, std::string_view lift, std::int32_t from, std::int32_t to);

}  // namespace key_inks
}  // namespace kyv::step10
