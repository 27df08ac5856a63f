/*
 * Turns the raw bytes of a file into UTF-8 text. The first two bytes choose the path: a UTF-16
 * byte-order mark leads through the decoder and then the rewrite of the XML declaration, while
 * other input is returned as it came once it is known to hold no zero byte. Whether that input is
 * well-formed UTF-8 is not tested here; xml::parse does that.
 */
#include "musicxml/xml/encoding.hpp"

#include <cstdint>
#include <stdexcept>

#include "core/utf8.hpp"

namespace kyv::musicxml {
namespace {

std::string from_utf16(const std::string& bytes, bool little, const std::string& name) {
  // An even size is what lets unit() read the byte after each even position without a range check
  // of its own.
  if (bytes.size() % 2 != 0)
    throw std::runtime_error("MusicXML file " + name + " is UTF-16 but holds an odd number of bytes");
  auto unit = [&](std::size_t at) -> std::uint32_t {
    const auto a = static_cast<std::uint8_t>(bytes[at]), b = static_cast<std::uint8_t>(bytes[at + 1]);
    return little ? (std::uint32_t{b} << 8) | a : (std::uint32_t{a} << 8) | b;
  };
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 2; at < bytes.size(); at += 2) {
    std::uint32_t c = unit(at);
    if (c >= 0xD800 && c <= 0xDFFF) {
      const bool paired = c <= 0xDBFF && at + 3 < bytes.size() && unit(at + 2) >= 0xDC00 && unit(at + 2) <= 0xDFFF;
      if (!paired)
        throw std::runtime_error("MusicXML file " + name + " is UTF-16 with an unpaired surrogate at byte " +
                                 std::to_string(at));
      // The units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step below
      // skips the second unit, which would otherwise be reported as unpaired.
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
      at += 2;
    }
    // Tested on the decoded character, because zero bytes are normal in UTF-16: "A" is 41 00 in
    // little-endian order.
    if (c == 0)
      throw std::runtime_error("MusicXML file " + name + " holds a NUL character at byte " + std::to_string(at) +
                               ", which no XML document holds");
    core::append_utf8(out, c);
  }
  return out;
}

// The XML declaration's encoding, when it names one, now says UTF-8.
void declare_utf8(std::string& text) {
  if (text.compare(0, 5, "<?xml") != 0) return;
  const std::size_t end = text.find("?>");
  const std::size_t key = text.find("encoding", 5);
  if (end == std::string::npos || key == std::string::npos || key > end) return;
  const std::size_t open = text.find_first_of("\"'", key);
  if (open == std::string::npos || open > end) return;
  const std::size_t close = text.find(text[open], open + 1);
  if (close == std::string::npos || close > end) return;
  text.replace(open + 1, close - open - 1, "UTF-8");
}

}  // namespace

std::string utf8_document(const std::string& bytes, const std::string& name) {
  const bool le = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
  const bool be = bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF';
  if (le || be) {
    std::string text = from_utf16(bytes, le, name);
    declare_utf8(text);
    return text;
  }
  // ASCII characters in UTF-16 without a byte-order mark carry a zero byte each, so such a file
  // ends here.
  if (const std::size_t nul = bytes.find('\0'); nul != std::string::npos)
    throw std::runtime_error("MusicXML file " + name + " holds a NUL byte at byte " + std::to_string(nul) +
                             ", which no XML document holds");
  return bytes;
}

}  // namespace kyv::musicxml
