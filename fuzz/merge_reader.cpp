// The page merge's MusicXML reader and writer: any text reads or fails with
// a runtime error; what the writer makes of a tree that read, reads again.
// From there on the two are exact inverses: the tree read back equals the
// tree written, and writing it again gives the same text. Only the first
// write may lose what the reader keeps and the writer cannot show (an empty
// CDATA section, a line feed alone in one, two texts side by side).
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "musicxml/xml/xml_text.hpp"

namespace {

namespace xml = kyv::musicxml::xml;

std::string written(const xml::Element& root) {
  std::string out;
  xml::WriteState state;
  xml::write_element(out, state, root);
  return out;
}

// The size and item limits bound the text as it was read: decoding
// references, dropping comments and CDATA markup and adding the writer's
// indentation can leave the written text denser or longer, so a text at the
// edge of a limit may read while the text written from it does not.
bool refused_by_a_limit(const std::runtime_error& e) {
  const std::string_view message = e.what();
  return message.starts_with("MusicXML parse error: more than ") ||
         message.starts_with("MusicXML parse error: the text is ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  xml::Element first;
  try {
    first = xml::parse(text);
  } catch (const std::runtime_error&) {
    return 0;
  }
  const std::string once = written(first);
  try {
    const xml::Element second = xml::parse(once);
    const std::string twice = written(second);
    const xml::Element third = xml::parse(twice);
    if (third != second || written(third) != twice) std::abort();
  } catch (const std::runtime_error& e) {
    if (!refused_by_a_limit(e)) std::abort();  // the writer wrote what the reader refuses
  }
  return 0;
}
