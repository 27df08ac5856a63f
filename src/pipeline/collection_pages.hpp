#pragma once
// One page of a collection as the split keeps it: its fragments with their
// bands and headings in rows of the source page, or the fact that it carries
// no music or failed; its JSON checkpoint ("collection-page/3") with the
// collection it belongs to and the ink maps kept beside it, the sweep of
// checkpoints of another schema, and setting aside one that does not read.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/page_records.hpp"

namespace kyv::pipeline {

inline constexpr const char* kCollectionPageSchema = "collection-page/3";

// "page-%03zu.json".
std::string page_checkpoint_name(std::size_t page);

// Whether the file is a checkpoint of the current schema, judged from its
// first 256 bytes without parsing it; false when it cannot be read.
bool is_current_page_checkpoint(const std::string& path);

struct TrimBand {
  std::int32_t y0 = 0, y1 = 0;
  bool operator==(const TrimBand&) const = default;
};

struct TrimHeading {
  std::uint64_t page = 0;
  std::int32_t y0 = 0, y1 = 0;
  bool operator==(const TrimHeading&) const = default;
};

// An ink map file kept beside a checkpoint: its name in the same folder, the
// fragment it belongs to (none for the page's own map) and the SHA-256 of
// its text, so that a map changed or lost since is told at once.
struct KeptInkMap {
  std::string file;
  std::optional<std::uint64_t> fragment;
  std::string sha256;
  bool operator==(const KeptInkMap&) const = default;
};

struct CollectionPageCheckpoint {
  std::uint64_t page = 0;
  bool without_music = false;
  bool failed = false;
  std::optional<std::int64_t> printed_page;
  std::vector<PageFragment> fragments;
  std::vector<TrimBand> trim_bands;
  std::vector<std::optional<TrimHeading>> trim_headings;
  std::vector<std::vector<TrimHeading>> trim_empty_headings;
  // What the page was read from (page_source_keys: its image, its
  // page-source record and the run options), and the ink maps written with
  // it; a checkpoint of an earlier build has neither.
  std::optional<std::string> source;
  std::vector<KeptInkMap> ink_maps;
};

// A work-image row in rows of the source page: v * H / R rounded half away
// from zero, H the cropped rows (the loaded rows when those are 0), R the
// resized rows; v itself rounded when R is 0.
std::int32_t trim_row(double v, const PageFragment& fragment);

// Pretty JSON, members in record order, "schema" first; a float that is not
// finite is written as null.
std::string page_checkpoint_json(const CollectionPageCheckpoint& record);

// Throws std::runtime_error "collection-page: ..." naming the member at fault.
// A null float reads back as NaN, so that every written checkpoint reads.
CollectionPageCheckpoint parse_page_checkpoint(const std::string& text);

// When every existing checkpoint of pages 1 to n is of another schema (the
// checkpoints of an earlier build), removes them all; the number removed.
// A mix of current and stale ones is left for the split to set aside one by
// one.
std::size_t sweep_stale_page_checkpoints(const std::string& state_dir, std::size_t page_count);

// The name a file is set aside under: its own, ".unreadable-" and the time
// in ISO 8601 (UTC, whole seconds), "-2", "-3", ... when that is taken. The
// file is renamed, never copied or replaced; throws std::runtime_error with
// the system's reason when it cannot be.
std::string set_aside(const std::string& path, std::chrono::system_clock::time_point now);

}  // namespace kyv::pipeline
