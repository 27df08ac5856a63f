#pragma once
// The page-picture record of a recognised piece, the names of page pictures,
// and where a piece's plate lies.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chorvale::player {

struct Plate {
  struct Page {
    std::int64_t page = 0;  // from 1
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::optional<double> dpi;  // PDF pages only
    std::string picture;        // "/"-separated, percent-encoded, relative to the plate's folder
    bool operator==(const Page&) const = default;
  };

  std::string ink;  // percent-encoded file name of the ink map
  std::vector<Page> pages;

  bool operator==(const Plate&) const = default;

  // Throws platform::JsonDecodingError or the parser's error; the "schema"
  // must be there but any value is taken.
  static Plate decode(std::string_view json);
  // Pretty-printed, keys sorted, "/" as it is, "schema" "plate/1".
  std::string encoded() const;

  // The catalogue-relative path of the plate of the piece at `file`
  // (relative to `catalog`), when both its plate and its ink map exist.
  static std::optional<std::string> sidecarPath(std::string_view file, const std::filesystem::path& catalog);

  // The record with its references following renamed files (old top-level
  // name to new): nothing when it does not decode, nothing changes, or it
  // cannot be written again.
  static std::optional<std::string> refiled(std::string_view json, const std::map<std::string, std::string>& renames);
  // Each "/"-separated component (empty ones kept) passed through refiledComponent.
  static std::string refiledReference(std::string_view reference, const std::map<std::string, std::string>& renames);
  // Decoded, renamed by a whole name or the longest old name followed by
  // ".", and encoded again; otherwise as written.
  static std::string refiledComponent(std::string_view component, const std::map<std::string, std::string>& renames);
};

struct PictureName {
  std::string source;
  std::int64_t page = 0;
  std::int64_t width = 0;
  bool operator==(const PictureName&) const = default;
};

struct PlatePictures {
  // "Hymns.pdf.page-003.w2000.png" is page 3 of "Hymns.pdf" at width 2000.
  static std::optional<PictureName> parsePictureName(std::string_view name);
};

// "%20" and the like decoded; nothing when an escape is malformed or the
// result is not UTF-8.
std::optional<std::string> removingPercentEncoding(std::string_view text);

}  // namespace chorvale::player
