#pragma once
// The page merge from files to a file, and the page merge with every option
// at its default.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "musicxml/merge/merge.hpp"

namespace kyv::musicxml::merge {

// The largest page file read, as the engine interface reads its files.
inline constexpr std::uint64_t kMaxPageFileBytes = 256ull << 20;

// Reads the page files (regular files within kMaxPageFileBytes, taken byte
// for byte), merges them and writes the merged document to `out_path`,
// creating its folder. The file is replaced only once the whole document is
// written: a merge or a write that fails leaves what stood there. Throws
// std::runtime_error: "Serialization error: no MusicXML files to merge",
// "IO error: " and the page's path, "IO error: cannot write " and `out_path`,
// and the merge's own errors.
MergeReport merge_files(const std::vector<std::string>& paths, const std::string& out_path,
                        const config::MergeOptions& merge_options, const config::MusicXmlOptions& musicxml_options,
                        const config::MergeDiagnostics& merge_diagnostics,
                        const config::MusicXmlDiagnostics& musicxml_diagnostics,
                        const std::optional<std::vector<bool>>& page_breaks);

// The same with every option at its default and no diagnostics.
MergeReport merge_files(const std::vector<std::string>& paths, const std::string& out_path,
                        const std::optional<std::vector<bool>>& page_breaks = std::nullopt);

// merge_pages with every option at its default, no diagnostics, no bar-number
// provenance and no document tracks.
std::string merge_pages(const std::vector<std::string>& pages, MergeReport& report,
                        const std::optional<std::vector<bool>>& page_breaks = std::nullopt);

}  // namespace kyv::musicxml::merge
