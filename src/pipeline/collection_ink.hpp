#pragma once
// The ink maps of a collection: a page's maps kept beside its checkpoint and
// read back on resume, and every Number's map built from its fragments' maps
// through a merge of note-tagged texts, written beside the Number's file.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "pipeline/collection_pages.hpp"
#include "pipeline/ink_map.hpp"
#include "pipeline/number_assembly.hpp"

namespace kyv::pipeline {

// The ink maps of one collection page, renumbered to its page.
struct CollectionPageInk {
  std::optional<InkMap> page;                    // a page of at most one fragment
  std::vector<std::optional<InkMap>> fragments;  // entry k for fragment k
};

// The page map path without ".ink.json", then ".f<k>.ink.json".
std::string fragment_ink_map_path(const std::string& path, std::size_t fragment);

// Replaces the map files of the page whose checkpoint is `checkpoint_path`,
// removing fragment maps of an earlier run first; the files written, with
// their digests, for the checkpoint to list. A map that cannot be written
// throws FileWriteError.
std::vector<KeptInkMap> keep_page_ink_maps(const std::string& checkpoint_path, const CollectionPageInk& ink);

// A missing, foreign or unreadable map is absent; so is one that fails to
// read, with one line on standard error: a page's map never ends the split.
CollectionPageInk read_page_ink_maps(const std::string& checkpoint_path, std::size_t fragment_count);

// The maps a checkpoint lists, each read (within core::kMaxInkMapBytes) and
// checked against its digest. Throws std::runtime_error saying which map is
// missing, changed or unreadable: the checkpoint is then no longer whole.
CollectionPageInk read_kept_ink_maps(const std::string& checkpoint_path, const CollectionPageCheckpoint& record);

// The merge settings a Number's own merge received; the traces stay off here.
struct NumberMergeSettings {
  config::MergeOptions merge;
  config::MusicXmlOptions musicxml;
  config::MergeDiagnostics merge_diagnostics;
  config::MusicXmlDiagnostics musicxml_diagnostics;
};

// The Number's map from its fragments' maps (map i for text i); none when
// the maps hold nothing. `unplaced` counts notes the merge did not carry.
std::optional<InkMap> number_ink_map(const std::vector<std::string>& texts, const std::vector<InkMap>& maps,
                                     const NumberMergeSettings& settings, const std::vector<std::int32_t>& provenance,
                                     std::uint64_t& unplaced);
InkMap merge_ink_maps(const std::vector<std::string>& texts, const std::vector<InkMap>& maps,
                      const NumberMergeSettings& settings, const std::vector<std::int32_t>& provenance,
                      std::uint64_t& unplaced);
void strip_ink_layers(InkMap& map);

// The map of every Number written in this run, beside its file in
// `output_dir`, replacing any map there. A map that cannot be built is a
// warning; maps that cannot be written are tried for every Number, then
// throw FileWriteError naming them.
void write_number_ink_maps(const std::vector<CollectionPageCheckpoint>& pages,
                           const std::vector<CollectionPageInk>& inks, const std::vector<WrittenNumber>& numbers,
                           const std::string& output_dir, const NumberMergeSettings& settings);

}  // namespace kyv::pipeline
