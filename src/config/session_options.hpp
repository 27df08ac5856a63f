#pragma once
// The seven run options that are fixed when the inference sessions of a models
// directory are built. A Processor keeps the snapshot of the options it was
// built with and refuses a run whose snapshot differs.
#include <cstdint>
#include <filesystem>
#include <string>

#include "config/run_options.hpp"

namespace kyv::config {

struct SessionOptions {
  bool coreml = false;                  // inference_seam.coreml
  std::uint64_t intra = 1;              // inference_seam.intra
  std::uint64_t seg_intra = 1;          // step5_segmentation.seg_intra
  std::uint64_t enc_intra = 1;          // step10.enc_intra
  std::uint64_t step10_intra = 1;       // step10.intra
  std::string decoder_graph = "cross";  // step10.decoder_graph
  bool segnet_int8 = true;              // step5_segmentation.segnet_int8
};

SessionOptions session_options_of(const RunOptions& options);

// The option path of the first member that differs ("run_options.step10.intra"),
// or null when all seven are equal. The text is static.
const char* session_entry_that_differs(const SessionOptions& a, const SessionOptions& b);

// $XDG_CACHE_HOME, else $HOME/.cache, else .cache (relative), joined with
// "verrow_marks/infer-cache". Read afresh at each call; never fails.
std::filesystem::path default_infer_cache_dir();

}  // namespace kyv::config
