/*
 * Takes a snapshot of the options that sessions are built from, names the first difference between
 * two snapshots, and works out a cache directory from the environment.
 */
#include "config/session_options.hpp"

#include <cstdlib>

namespace kyv::config {

// A member added to SessionOptions has to be copied here and compared in
// session_entry_that_differs(); missing from either, a difference in that option would go
// unreported.
SessionOptions session_options_of(const RunOptions& options) {
  SessionOptions s;
  s.coreml = options.inference_seam.coreml;
  s.intra = options.inference_seam.intra;
  s.seg_intra = options.step5_segmentation.seg_intra;
  s.enc_intra = options.step10.enc_intra;
  s.step10_intra = options.step10.intra;
  s.decoder_graph = options.step10.decoder_graph;
  s.segnet_int8 = options.step5_segmentation.segnet_int8;
  return s;
}

// Compares in the order of the struct's members, so when both intra and segnet_int8 differ, the
// result names intra.
const char* session_entry_that_differs(const SessionOptions& a, const SessionOptions& b) {
  if (a.coreml != b.coreml) return "run_options.inference_seam.coreml";
  if (a.intra != b.intra) return "run_options.inference_seam.intra";
  if (a.seg_intra != b.seg_intra) return "run_options.step5_segmentation.seg_intra";
  if (a.enc_intra != b.enc_intra) return "run_options.step10.enc_intra";
  if (a.step10_intra != b.step10_intra) return "run_options.step10.intra";
  if (a.decoder_graph != b.decoder_graph) return "run_options.step10.decoder_graph";
  if (a.segnet_int8 != b.segnet_int8) return "run_options.step5_segmentation.segnet_int8";
  return nullptr;
}

std::filesystem::path default_infer_cache_dir() {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  // A variable set to the empty text counts as unset: with XDG_CACHE_HOME empty and HOME=/home/u
  // the base is /home/u/.cache.
  if (xdg != nullptr && *xdg != '\0')
    base = xdg;
  else if (home != nullptr && *home != '\0')
    base = std::filesystem::path(home) / ".cache";
  else
    base = ".cache";
  // Only composes the path; no directory is created or checked here.
  return base / "verrow_marks" / "infer-cache";
}

}  // namespace kyv::config
