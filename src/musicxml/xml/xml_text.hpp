#pragma once
// The page merge's MusicXML reader and writer, over the element tree of
// xml_tree.hpp.
//
// The reader takes text from users as well as from the engine, so it reads
// only UTF-8 and is bounded: it expands no entity but the five predefined
// ones and numeric character references (a document type is skipped whole,
// and anything it declares is never fetched or expanded), and it refuses a
// text above kMaxTextBytes, elements nested deeper than kMaxDepth, and more
// nodes and attributes than one per kBytesPerItem bytes of text beyond
// kItemAllowance, which keeps the tree's memory within a small multiple of
// the text.
#include <cstddef>
#include <string>
#include <string_view>

#include "musicxml/xml/xml_tree.hpp"

namespace kyv::musicxml::xml {

// MusicXML itself nests under 20 levels.
inline constexpr std::size_t kMaxDepth = 256;
inline constexpr std::size_t kMaxTextBytes = std::size_t{64} << 20;
inline constexpr std::size_t kBytesPerItem = 4;
inline constexpr std::size_t kItemAllowance = 1024;

// The most elements, text nodes and attributes a text of `bytes` bytes may
// hold: kItemAllowance plus one per kBytesPerItem bytes.
constexpr std::size_t max_items(std::size_t bytes) { return kItemAllowance + bytes / kBytesPerItem; }

// The root element of the document. Throws std::runtime_error: structural
// faults and the limits above with "MusicXML parse error: " and the reason;
// "unbalanced MusicXML end tag", "empty MusicXML document", "Unterminated
// entity", "Invalid character reference" and "Unrecognized entity" bare.
Element parse(std::string_view text);

struct WriteState {
  bool newline_before = false;  // the next element starts on a new line
  std::size_t indent = 0;       // blanks after that line feed
};

// Appends the element as MusicXML text, one element per line, two blanks of
// indentation per level, text and attribute values escaped. Returns out.
std::string& write_element(std::string& out, WriteState& state, const Element& element);

// The five predefined references for & < > " and '.
std::string escape(std::string_view text);

}  // namespace kyv::musicxml::xml
