#pragma once
// A stored MusicXML file on its way out of the application, plain or
// compressed, always in its stored form and under its stored name; and the
// two MusicXML content types, which also lead the importers' kinds.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/content_types.hpp"
#include "platform/pickers.hpp"

namespace chorvale::library {

struct MusicXMLFile {
  std::filesystem::path url;

  enum class Representation { plain, compressed };
  // Exactly one per file: compressed when the extension, in any letter
  // case, is "mxl".
  Representation representation() const;
  platform::ContentType contentType(const platform::ContentTypes& types) const;

  // Uncompressed MusicXML: the platform's MusicXML type, else the type of
  // the extension "musicxml" when it is a kind of data, else XML.
  static platform::ContentType plainType(const platform::ContentTypes& types);
  // Compressed MusicXML: the platform's type, else the type of "mxl" when
  // it is a kind of data, else ZIP.
  static platform::ContentType compressedType(const platform::ContentTypes& types);
};

// What the importers take, in order: plain MusicXML, compressed MusicXML,
// XML, PDF and pictures, each with its type and the patterns of its file
// names in any letter case ("*.[mM][xX][lL]").
std::vector<platform::FileKind> importKinds(const platform::ContentTypes& types);

// A glob pattern matching "*.<extension>" in any letter case.
std::string anyCasePattern(std::string_view extension);

}  // namespace chorvale::library
