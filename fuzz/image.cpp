// Page image files: any bytes decode to a 3-channel image or fail with an
// "image: " error, within the decoders' memory bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "imageio/imageio.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const kyv::Array3<std::uint8_t> image = kyv::imageio::decode_image(data, data + size, "page.png");
    if (image.channels != 3 || image.data.size() != image.rows * image.cols * 3) std::abort();
  } catch (const std::runtime_error& e) {
    if (std::strncmp(e.what(), "image: ", 7) != 0) std::abort();
  }
  return 0;
}
