#pragma once
// The collection split: a multi-page source recognised page by page with a
// checkpoint per page, then cut into numbered pieces described by
// "manifest.json", each with its ink map.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "collection/manifest.hpp"
#include "config/run_options.hpp"
#include "pipeline/collection_ink.hpp"
#include "pipeline/processor.hpp"

namespace kyv::pipeline {

// What a split does with a work folder that holds another collection's
// checkpoints (and none of its own): start this collection over there, or
// refuse to touch it.
enum class OtherCollection { start_over, refuse };

struct CollectionSplitHost {
  std::function<void(std::size_t page, std::size_t page_count)> on_page_started;  // before each page (1-based)
  std::function<void(std::size_t page, double seconds)> on_page_finished;         // after a page recognised in this run
  // Checkpoints that do not read are set aside (".unreadable-" and the time)
  // and their pages read again; without it such a checkpoint ends the call.
  // A folder of an earlier build's checkpoints alone starts over.
  bool check_checkpoints = false;
  bool read_ahead = false;  // later pages may be prepared on threads of their own
  bool recompute = false;   // recognise every page again, whatever checkpoints stand
  OtherCollection other_collection = OtherCollection::start_over;
};

// What each page of a collection is read from, as the SHA-256 of the page's
// image (its path, size and modification time), its page-source record, the
// run options that change a page's reading, and the manifest the split
// follows. A checkpoint carrying another page's key is another collection's
// and is never read as this one's.
std::vector<std::string> page_source_keys(const std::vector<std::string>& pages, const config::RunOptions& options,
                                          const std::optional<std::string>& manifest_path);

// Recognises the pages in order and writes the pieces and the manifest into
// the options' output directory; true when a page failed. Throws
// "split-collection needs one or more pages" for an empty list.
bool run_split_collection(Processor& processor, const PageRun& base, const std::vector<std::string>& pages,
                          const config::CollectionSplitOptions& options, const CollectionSplitHost& host);

// How the split reads a page: whole on the calling thread, or in two halves
// (Steps 2 to 9, which may run on another thread, then the rest). The
// Processor gives one; tests give their own.
struct PageReading {
  std::function<PageResult(std::size_t index, const PageRun& run)> read;
  std::function<std::shared_ptr<void>(std::size_t index, const PageRun& run)> prepare;
  std::function<PageResult(std::size_t index, const PageRun& run, std::shared_ptr<void> prepared)> finish;
};
PageReading processor_page_reading(Processor& processor, const std::vector<std::string>& pages);

bool run_split_collection_with(const PageReading& reading, const PageRun& base, const std::vector<std::string>& pages,
                               const config::CollectionSplitOptions& options, const CollectionSplitHost& host);

// The page run of page `page` (from 1): its title from the file name, and
// the Number starts the manifest places on it, or the switch to find them.
PageRun collection_page_run(const PageRun& base, const std::string& image_path, std::size_t page,
                            const std::optional<collection::CollectionManifest>& manifest);

// Fills the record (and the ink, when given) from one page reading; a page
// without staves or a reading that throws is recorded, never thrown.
void recognize_collection_page_with(CollectionPageCheckpoint& record, const PageRun& run,
                                    const std::function<PageResult(const PageRun&)>& reader, std::size_t page,
                                    CollectionPageInk* ink);

// None without a state directory.
std::optional<std::string> page_checkpoint_path(const std::optional<std::string>& state_dir, std::size_t index);

// How many of the pages 1 to n have a current checkpoint in the directory;
// the pages need not be consecutive.
std::size_t readable_collection_page_states(const std::string& state_dir, std::size_t page_count);

}  // namespace kyv::pipeline
