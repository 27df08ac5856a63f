#pragma once
// Content types of files, from their names and their first bytes. On Linux an
// identifier is a MIME type ("application/pdf").

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace chorvale::platform {

struct ContentType {
  std::string identifier;
  bool operator==(const ContentType&) const = default;
};

enum class KnownType {
  data,  // any bytes: every type of a file conforms to it
  pdf,
  image,  // every picture type conforms to it
  xml,
  zip,
  plainText,
  musicXML,            // uncompressed MusicXML
  compressedMusicXML,  // MusicXML in a ZIP container (".mxl")
};

class ContentTypes {
 public:
  virtual ~ContentTypes() = default;

  // The platform's type for a known kind; nothing when the platform does not
  // know the kind (the MusicXML types are not installed everywhere).
  virtual std::optional<ContentType> known(KnownType kind) const = 0;
  // The type with that identifier, when the platform knows it.
  virtual std::optional<ContentType> withIdentifier(std::string_view identifier) const = 0;
  // The type that a file-name extension (without the dot) stands for.
  virtual std::optional<ContentType> forExtension(std::string_view extension) const = 0;
  // The type of a file from its name and its first bytes; nothing when the
  // file cannot be read.
  virtual std::optional<ContentType> ofFile(const std::filesystem::path& file) const = 0;
  // Whether `type` is `base` or a kind of it.
  virtual bool conforms(const ContentType& type, const ContentType& base) const = 0;
  // The extension files of the type usually carry, without the dot.
  virtual std::optional<std::string> preferredExtension(const ContentType& type) const = 0;

  bool conforms(const ContentType& type, KnownType base) const;
};

}  // namespace chorvale::platform
