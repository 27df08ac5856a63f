// Inference-cache entries: any file in an entry's place is a hit or a miss
// that deletes it; a hit writes back and reads back as the same tensors.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ml/cache_entry.hpp"

namespace {

namespace fs = std::filesystem;
namespace cache = kyv::ml::infer_cache;

const std::string kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// One scratch cache directory for the whole run, removed at exit.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    path = (fs::temp_directory_path() / "kyv-fuzz-cache-XXXXXX").string();
    if (::mkdtemp(path.data()) == nullptr) std::abort();
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const std::string& cache_dir() {
  static const ScratchDir dir;
  return dir.path;
}

bool same(const std::vector<kyv::ml::Tensor>& a, const std::vector<kyv::ml::Tensor>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = a[i].content(), y = b[i].content();
    if (a[i].name != b[i].name || a[i].shape != b[i].shape || a[i].dtype != b[i].dtype ||
        !std::equal(x.begin(), x.end(), y.begin(), y.end()))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path path = cache::entry_path(cache_dir(), kKey);
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::vector<kyv::ml::Tensor> out;
  if (!cache::read_entry(cache_dir(), kKey, out)) {
    if (fs::exists(path)) std::abort();  // a miss deletes what stood there
    return 0;
  }
  if (!cache::write_entry(cache_dir(), kKey, out)) std::abort();
  std::vector<kyv::ml::Tensor> again;
  if (!cache::read_entry(cache_dir(), kKey, again) || !same(out, again)) std::abort();
  return 0;
}
