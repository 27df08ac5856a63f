/*
 * Tells plain from compressed MusicXML by file extension, finds a content type for each and builds
 * the list of kinds for the file chooser. Type lookups go through one chain of fallbacks that ends
 * in a fixed identifier, so the MusicXML entries have a type even where the platform knows none.
 */
#include "library/musicxml_file.hpp"

#include <cctype>

#include "catalogue/score_item.hpp"
#include "platform/unicode_text.hpp"

namespace chorvale::library {

using platform::ContentType;
using platform::KnownType;

namespace {

// Tries the exact type first, then the one registered for the extension, then the broader known
// type, and last the bare identifier. The extension's type counts only if it conforms to data;
// otherwise the search goes on.
ContentType fallback(const platform::ContentTypes& types, KnownType kind, std::string_view extension, KnownType last,
                     std::string_view lastIdentifier) {
  if (auto t = types.known(kind)) return *t;
  if (auto t = types.forExtension(extension); t && types.conforms(*t, KnownType::data)) return *t;
  if (auto t = types.known(last)) return *t;
  return {std::string(lastIdentifier)};
}

}  // namespace

MusicXMLFile::Representation MusicXMLFile::representation() const {
  // Lowercased first, so "Song.MXL" is compressed too. Any other extension, or none, counts as
  // plain.
  auto extension = platform::text::lowercased(catalogue::pathExtension(url.filename().string()));
  return extension == "mxl" ? Representation::compressed : Representation::plain;
}

ContentType MusicXMLFile::contentType(const platform::ContentTypes& types) const {
  return representation() == Representation::compressed ? compressedType(types) : plainType(types);
}

ContentType MusicXMLFile::plainType(const platform::ContentTypes& types) {
  return fallback(types, KnownType::musicXML, "musicxml", KnownType::xml, "application/xml");
}

ContentType MusicXMLFile::compressedType(const platform::ContentTypes& types) {
  return fallback(types, KnownType::compressedMusicXML, "mxl", KnownType::zip, "application/zip");
}

// Gives each letter both cases for choosers that match case: "mxl" becomes "*.[mM][xX][lL]".
std::string anyCasePattern(std::string_view extension) {
  std::string out = "*.";
  for (char c : extension) {
    // The cast matters: std::tolower and std::toupper are undefined for negative char values other
    // than EOF.
    auto lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Characters without case, such as digits, need no brackets: "mp3" gives "*.[mM][pP]3".
    if (lower == upper)
      out += c;
    else
      out += std::string("[") + lower + upper + "]";
  }
  return out;
}

std::vector<platform::FileKind> importKinds(const platform::ContentTypes& types) {
  auto kind = [](std::string name, std::optional<ContentType> type, std::vector<std::string_view> extensions) {
    platform::FileKind k{std::move(name), {}, {}};
    // XML, PDF and image types may be unknown to the platform; such a kind then matches by its
    // patterns alone.
    if (type) k.mimeTypes.push_back(type->identifier);
    for (auto e : extensions) k.patterns.push_back(anyCasePattern(e));
    return k;
  };
  return {
      kind("MusicXML", MusicXMLFile::plainType(types), {"musicxml"}),
      kind("Compressed MusicXML", MusicXMLFile::compressedType(types), {"mxl"}),
      kind("XML", types.known(KnownType::xml), {"xml"}),
      kind("PDF", types.known(KnownType::pdf), {"pdf"}),
      kind("Pictures", types.known(KnownType::image), {"png", "jpg", "jpeg", "heic"}),
  };
}

}  // namespace chorvale::library
