#pragma once
// The text of a MusicXML file as UTF-8, whatever encoding of the two that
// XML requires every reader to know (UTF-8 and UTF-16) it was saved in.
#include <string>

namespace kyv::musicxml {

// UTF-8 comes back unchanged. UTF-16 with its byte-order mark, in either byte
// order, becomes UTF-8 without the mark, and an encoding its XML declaration
// names becomes "UTF-8". Throws std::runtime_error naming `name` for UTF-16
// that does not decode (an odd number of bytes, an unpaired surrogate) and for
// a text holding a NUL character, which no XML document holds.
std::string utf8_document(const std::string& bytes, const std::string& name);

}  // namespace kyv::musicxml
