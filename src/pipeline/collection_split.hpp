#pragma once
// The collection split: a multi-page source recognised page by page with a
// checkpoint per page, then cut into numbered pieces described by
// "manifest.json". The checkpoint test and count are real; the split itself
// waits for the page pipeline and the collection subsystem.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "config/run_options.hpp"
#include "pipeline/processor.hpp"

namespace kyv::pipeline {

inline constexpr const char* kCollectionManifestFileName = "manifest.json";
inline constexpr const char* kCollectionPageSchema = "collection-page/3";

struct CollectionSplitHost {
  std::function<void(std::size_t page, std::size_t page_count)> on_page_started;  // before each page (1-based)
  std::function<void(std::size_t page, double seconds)> on_page_finished;         // after a page recognised in this run
  bool check_checkpoints = false;  // read existing checkpoints first; start over when some are of another schema
  bool read_ahead = false;         // later pages may be prepared on threads of their own
  bool recompute = false;          // recognise every page again, whatever checkpoints stand
};

// Recognises the pages in order and writes the pieces and the manifest into
// the options' output directory; true when a page failed. Throws
// "split-collection needs one or more pages" for an empty list.
bool run_split_collection(Processor& processor, const PageRun& base, const std::vector<std::string>& pages,
                          const config::CollectionSplitOptions& options, const CollectionSplitHost& host);

// "page-%03zu.json".
std::string page_checkpoint_name(std::size_t page);

// Whether the file is a checkpoint of the current schema, judged from its
// first 256 bytes without parsing it; false when it cannot be read.
bool is_current_page_checkpoint(const std::string& path);

// How many of the pages 1 to n have a current checkpoint in the directory;
// the pages need not be consecutive.
std::size_t readable_collection_page_states(const std::string& state_dir, std::size_t page_count);

}  // namespace kyv::pipeline
