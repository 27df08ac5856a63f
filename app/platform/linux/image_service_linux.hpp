#pragma once

#include "platform/image_service.hpp"

namespace chorvale::platform {

// Pictures through libvips. Only picture formats are taken (JPEG, PNG, WebP,
// TIFF, GIF, HEIF, JPEG XL); libvips' readers of PDF, SVG and other documents
// are never used.
class VipsImageService : public ImageService {
 public:
  VipsImageService();

  bool isImage(const std::filesystem::path& file) const override;
  std::optional<Image> decode(const std::filesystem::path& file) const override;
  std::optional<Image> decode(std::span<const std::uint8_t> encoded) const override;
  std::optional<Image> thumbnail(const std::filesystem::path& file, int maxPixel) const override;
  std::optional<PixelSize> pixelSize(const std::filesystem::path& file) const override;
  std::optional<Bytes> encodeJpeg(const Image& image, double quality, int orientation) const override;
  std::optional<Bytes> encodePng(const Image& image) const override;
};

}  // namespace chorvale::platform
