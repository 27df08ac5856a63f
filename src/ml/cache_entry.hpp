#pragma once
// Inference-cache entry files: one file per cached run, DIR/AB/REST.kyv, holding
// the run's output tensors after the magic "KYVIC001" and a tensor count.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ml/tensor.hpp"

namespace kyv::ml::infer_cache {

std::filesystem::path entry_path(std::string_view dir, std::string_view key);

// Writes through a temporary name in the same directory and renames it into
// place, so readers see no entry or a whole one. False on any failure.
bool write_entry(std::string_view dir, std::string_view key, const std::vector<ml::Tensor>& tensors);

// True on a hit, with `out` replaced by the entry's tensors (owning their
// bytes). A missing file leaves `out` alone; a damaged one is deleted, `out`
// emptied and false returned. Every read renews the file's modification time.
bool read_entry(std::string_view dir, std::string_view key, std::vector<ml::Tensor>& out);

}  // namespace kyv::ml::infer_cache
