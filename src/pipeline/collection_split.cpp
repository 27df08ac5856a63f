#include "pipeline/collection_split.hpp"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "core/file_read.hpp"

namespace kyv::pipeline {

bool run_split_collection(Processor& processor, const PageRun& base, const std::vector<std::string>& pages,
                          const config::CollectionSplitOptions& options, const CollectionSplitHost& host) {
  if (pages.empty()) throw std::runtime_error("split-collection needs one or more pages");
  processor.check_session_options(base.options);
  (void)options;
  (void)host;
  throw std::runtime_error(
      "the collection split is not built yet: recognising the pages, keeping their checkpoints and cutting the "
      "collection into numbered pieces are still missing, so no manifest is written");
}

std::string page_checkpoint_name(std::size_t page) {
  char name[48];
  std::snprintf(name, sizeof name, "page-%03zu.json", page);
  return name;
}

bool is_current_page_checkpoint(const std::string& path) {
  // A regular file only: a pipe in a checkpoint's place is never waited on.
  const core::FileBytes head = core::read_file_head(path, 256);
  if (head.status != core::ReadStatus::ok) return false;
  const std::string& text = head.bytes;
  const auto key = text.find("\"schema\"");
  if (key == std::string::npos) return false;
  const auto colon = text.find(':', key + 8);
  if (colon == std::string::npos) return false;
  const auto open = text.find('"', colon + 1);
  if (open == std::string::npos) return false;
  const auto close = text.find('"', open + 1);
  if (close == std::string::npos) return false;
  return text.compare(open + 1, close - open - 1, kCollectionPageSchema) == 0;
}

std::size_t readable_collection_page_states(const std::string& state_dir, std::size_t page_count) {
  std::size_t count = 0;
  for (std::size_t page = 1; page <= page_count; ++page)
    if (is_current_page_checkpoint((std::filesystem::path(state_dir) / page_checkpoint_name(page)).string())) ++count;
  return count;
}

}  // namespace kyv::pipeline
