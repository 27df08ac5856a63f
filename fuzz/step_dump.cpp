// Step 10 boundary files: the first byte picks the reader, the rest is either
// a payload for its decoder or a whole file for the file reader. Any input is
// read or refused with a runtime error; what reads writes back to the same
// bytes and reads back the same.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "pipeline/boundary_files.hpp"
#include "pipeline/decode_payload.hpp"
#include "pipeline/step10_payload.hpp"

namespace {

namespace fs = std::filesystem;
namespace kp = kyv::pipeline;

struct ScratchDir {
  std::string path;
  ScratchDir() {
    path = (fs::temp_directory_path() / "kyv-fuzz-dump-XXXXXX").string();
    if (::mkdtemp(path.data()) == nullptr) std::abort();
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const fs::path& file() {
  static ScratchDir dir;
  static const fs::path path = fs::path(dir.path) / "page.kyb";
  return path;
}

void check(bool ok) {
  if (!ok) std::abort();
}

// A payload that decoded must encode to exactly its bytes.
void payload(std::uint8_t kind, const kp::Bytes& bytes) {
  switch (kind % 3) {
    case 0:
      check(kp::encode_step10_payload(kp::decode_step10_payload(bytes, "f")) == bytes);
      break;
    case 1:
      check(kp::encode_decoded_payload(kp::decode_decoded_payload(bytes, "f")) == bytes);
      break;
    default:
      check(kp::encode_page_text_read_payload(kp::decode_page_text_read_payload(bytes, "f")) == bytes);
  }
}

void whole_file(std::uint8_t kind, const kp::Bytes& bytes) {
  std::ofstream(file(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::uint64_t key = 0;
  if (bytes.size() >= 20) std::memcpy(&key, bytes.data() + 12, sizeof key);
  switch (kind % 4) {
    case 0:
      kp::read_step10_input(file(), key);
      break;
    case 1:
      kp::read_decoded(file(), key);
      break;
    case 2:
      kp::read_page_text_read(file(), key);
      break;
    default:
      kp::nostaffs_marker_present(file(), key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const kp::Bytes bytes(data + 1, data + size);
  try {
    if (data[0] < 128)
      payload(data[0], bytes);
    else
      whole_file(data[0], bytes);
  } catch (const std::runtime_error&) {}
  return 0;
}
