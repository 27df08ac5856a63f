#pragma once
// The plate record of a piece (".plate.json" beside its MusicXML): its ink map
// and the pictures of its source pages, named by a fixed rule so that the
// application can render them on demand.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kyv::collection::plate {

inline constexpr const char* kPlateSchema = "plate/1";

struct PlatePage {
  std::uint64_t page = 0;
  std::int64_t width = 0, height = 0;
  std::optional<double> dpi;
  std::string picture;  // percent-encoded, relative
};

struct PlateRecord {
  std::string ink;  // percent-encoded file name of the ink map
  std::vector<PlatePage> pages;
};

struct PlateOutcome {
  std::optional<std::string> plate_file;  // the written plate's file name; none when nothing was written
  std::vector<std::string> notes;         // one line per page left out, and one when no plate was written
};

// "Book.pdf.page-001.w2000.png" for a PDF, "Scan.jpg.upright.png" for a
// picture; none for any other source.
std::optional<std::string> picture_name(const std::string& source_name, std::uint64_t page);
// Letters, digits and "-._~" kept; every other byte as %XX.
std::string percent_encode(const std::string& text);
// Keys in byte order, two blanks of indentation, a final line break.
std::string plate_json(const PlateRecord& record);
// A regular file's whole text, at most `max_bytes`; none for anything else
// (a pipe or a device is never waited on or read).
std::optional<std::string> read_file(const std::string& path, std::uint64_t max_bytes);
PlateOutcome no_plate(PlateOutcome outcome, const std::string& score_name, const std::string& plate_path,
                      const std::string& reason);

// Writes the plate through a temporary file renamed into place; `pages` are 1-based; with `all_pages` an empty list
// means every page of the piece's ink map; with `in_subfolder` picture paths begin with "../". Throws
// std::runtime_error with a message.
PlateOutcome write_plate(const std::string& musicxml_path, const std::vector<std::uint64_t>& pages, bool all_pages,
                         const std::string& source_name, const std::string& work_dir, bool in_subfolder);

}  // namespace kyv::collection::plate
