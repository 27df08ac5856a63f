#pragma once
// Reading and writing pictures: decoding with the file's orientation applied,
// thumbnails, JPEG and PNG.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "platform/value.hpp"

namespace chorvale::platform {

// 8-bit RGBA, straight (not premultiplied) alpha, rows top to bottom.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;

  bool operator==(const Image&) const = default;
};

struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize&) const = default;
};

// Decoding refuses pictures larger than this many pixels before taking
// their memory.
inline constexpr std::int64_t kMaxDecodedPixels = 200'000'000;

class ImageService {
 public:
  virtual ~ImageService() = default;

  // Whether the file is a picture this service decodes (never a PDF).
  virtual bool isImage(const std::filesystem::path& file) const = 0;
  // The file's first picture, upright (its orientation applied).
  virtual std::optional<Image> decode(const std::filesystem::path& file) const = 0;
  virtual std::optional<Image> decode(std::span<const std::uint8_t> encoded) const = 0;
  // The upright picture scaled down so that its longer side is at most
  // `maxPixel` (a smaller picture keeps its size), made from the full
  // picture, never an embedded preview.
  virtual std::optional<Image> thumbnail(const std::filesystem::path& file, int maxPixel) const = 0;
  // The upright size, read from the file's header.
  virtual std::optional<PixelSize> pixelSize(const std::filesystem::path& file) const = 0;
  // JPEG at a quality from 0 to 1 (alpha is laid on white), with the given
  // EXIF orientation tag (1 to 8) written and the pixels left as they are.
  virtual std::optional<Bytes> encodeJpeg(const Image& image, double quality, int orientation = 1) const = 0;
  virtual std::optional<Bytes> encodePng(const Image& image) const = 0;
};

}  // namespace chorvale::platform
