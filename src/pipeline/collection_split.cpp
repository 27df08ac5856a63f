#include "pipeline/collection_split.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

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
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char head[256];
  in.read(head, sizeof head);
  const std::string text(head, static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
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
