#pragma once
// The page-source record beside a page image: the image path without its
// extension followed by ".source.json", a JSON object saying which document
// page the image was rendered from, at what resolution, and what was trimmed.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/file_caps.hpp"
#include "core/page_source_ranges.hpp"

namespace kyv::pipeline::page_source {

inline constexpr const char* kSchema = "page-source/1";

// Records are read as run-options documents are: regular files only, none
// larger than this.
inline constexpr std::uint64_t kMaxRecordBytes = core::kMaxRecordBytes;
// The values a record may give.
inline constexpr double kMinDpi = core::kMinSourceDpi;
inline constexpr double kMaxDpi = core::kMaxSourceDpi;
inline constexpr double kMaxTrimSide = core::kMaxTrimSide;

struct Trim {
  std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
  bool operator==(const Trim&) const = default;
};

struct PageSource {
  std::optional<std::string> pdf;
  std::optional<std::uint32_t> page;
  std::optional<double> dpi;
  std::optional<std::uint32_t> raster_width;
  std::optional<std::uint32_t> raster_height;
  std::optional<Trim> trim;
  bool operator==(const PageSource&) const = default;
};

// Pixels cut from each edge, in the order the ink map takes them.
struct TrimOffset {
  std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const TrimOffset&) const = default;
};

// Pure text work: the extension is removed only when its "." follows the
// last "/" or "\".
std::string record_path(const std::string& image_path);

// Absent without a usable record: no file, text that is not a JSON object, or
// another schema. A key of the wrong JSON kind counts as absent, like a null
// one; numbers and booleans convert as the JSON library converts them. Throws
// when the record's place holds something other than a readable regular file
// within the size limit, or when a dpi or trim side lies outside its range.
std::optional<PageSource> read(const std::string& image_path);

// The record held in `text`, read as read() reads a file's; `path` names the
// record in messages.
std::optional<PageSource> parse(const std::string& text, const std::string& path);

// Reads the record (an empty one when there is none), lets the edit change
// it and writes it under a temporary name renamed over the record. True when
// the record was written.
bool merge(const std::string& image_path, const std::function<void(PageSource&)>& edit);

// The image name, the trim and the dpi of the image's record; a zero trim
// and no dpi without one.
void apply(const std::string& image_path, std::string& page_file, TrimOffset& trim, std::optional<double>& dpi);

}  // namespace kyv::pipeline::page_source
