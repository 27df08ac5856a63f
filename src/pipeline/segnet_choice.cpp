/*
 * Chooses between two model paths by looking on disk for the int8 file alone; the float path is
 * returned unchecked, so its absence goes unnoticed here.
 */
#include "pipeline/segnet_choice.hpp"

#include <cstdio>
#include <filesystem>

#include "config/run_options.hpp"

namespace kyv::pipeline {

std::string segmentation_model_path(const std::string& models_dir, const config::RunOptions& options) {
  const std::string plain = models_dir + "/segnet.onnx";
  if (!options.step5_segmentation.segnet_int8 || options.inference_seam.coreml) return plain;
  const std::filesystem::path int8 = std::filesystem::path(models_dir) / "derived" / "segnet-int8.onnx";
  std::error_code ec;
  // With the error code, a lookup that fails counts as absent and leads to the float file.
  if (std::filesystem::exists(int8, ec)) return int8.string();
  std::fprintf(stderr,
               "segnet: %s has no derived/segnet-int8.onnx; the float segnet reads (its masks differ from the int8 "
               "one's). Run scripts/make-models.sh (tools/models/make_models.py) to write it.\n",
               models_dir.c_str());
  return plain;
}

}  // namespace kyv::pipeline
