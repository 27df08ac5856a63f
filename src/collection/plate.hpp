#pragma once
// The plate record of a piece (".plate.json" beside its MusicXML): its ink map
// and the pictures of its source pages. Not built yet: write_plate fails with
// a message naming what is missing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kyv::collection::plate {

inline constexpr const char* kPlateSchema = "plate/1";

struct PlateOutcome {
  std::optional<std::string> plate_file;  // the written plate's file name; none when nothing was written
  std::vector<std::string> notes;         // one line per page left out, and one when no plate was written
};

// `pages` are 1-based; with `all_pages` an empty list means every page of the
// piece's ink map; with `in_subfolder` picture paths begin with "../".
// Throws std::runtime_error with a message.
PlateOutcome write_plate(const std::string& musicxml_path, const std::vector<std::uint64_t>& pages, bool all_pages,
                         const std::string& source_name, const std::string& work_dir, bool in_subfolder);

}  // namespace kyv::collection::plate
