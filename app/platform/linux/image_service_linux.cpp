/*
 * Decodes pictures into 8-bit RGBA and encodes them to JPEG or PNG. A file or buffer first has its
 * loader looked up by content and is turned away unless that is one of the named picture formats;
 * only then is it opened. Full decodes go through upright and then toRgba, while thumbnails go
 * straight to toRgba. Failures come back as an empty result, and Ref and PictureSource release the
 * libvips objects on early returns too.
 */
#include "platform/linux/image_service_linux.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include <vips/vips.h>

namespace chorvale::platform {
namespace {

void initialise() {
  static std::once_flag once;
  std::call_once(once, [] {
    VIPS_INIT("chorvale");
    // Operations are cached by their arguments, file names included; a file
    // that changed would be answered from the cache.
    vips_cache_set_max(0);
  });
}

// Matches on the loader's class name: "VipsForeignLoadJpegSource" holds "Jpeg" and passes,
// "VipsForeignLoadPdfSource" holds none of the words. Null means libvips found no loader.
bool pictureLoader(const char* loader) {
  if (!loader) return false;
  std::string_view name(loader);
  for (std::string_view kind : {"Jpeg", "Png", "Webp", "Tiff", "Gif", "Heif", "Jxl"}) {
    if (name.find(kind) != std::string_view::npos) return true;
  }
  return false;
}

struct Ref {
  VipsImage* image = nullptr;
  Ref() = default;
  explicit Ref(VipsImage* i) : image(i) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (image) g_object_unref(image);
  }
  // Takes over the caller's reference to `i`. The old image can be let go at once, as an
  // operation's output holds its own reference to its input.
  void reset(VipsImage* i) {
    if (image) g_object_unref(image);
    image = i;
  }
};

// The cast comes before the product, which would overflow an int at 50000 x 50000.
bool tooLarge(VipsImage* image) {
  return static_cast<std::int64_t>(vips_image_get_width(image)) * vips_image_get_height(image) > kMaxDecodedPixels;
}

// sRGB, 8 bits, four bands, straight alpha.
std::optional<Image> toRgba(VipsImage* in) {
  Ref image;
  g_object_ref(in);
  image.reset(in);
  if (tooLarge(image.image)) return std::nullopt;
  VipsImage* out = nullptr;
  // Colour first: it turns grey into three bands and brings 16-bit values down to 0..255, where
  // the cast below would only clip them, 1000 becoming 255.
  if (vips_image_get_interpretation(image.image) != VIPS_INTERPRETATION_sRGB) {
    if (vips_colourspace(image.image, &out, VIPS_INTERPRETATION_sRGB, nullptr) != 0) return std::nullopt;
    image.reset(out);
  }
  if (vips_image_get_format(image.image) != VIPS_FORMAT_UCHAR) {
    if (vips_cast_uchar(image.image, &out, nullptr) != 0) return std::nullopt;
    image.reset(out);
  }
  int bands = vips_image_get_bands(image.image);
  if (bands == 3) {
    if (vips_bandjoin_const1(image.image, &out, 255.0, nullptr) != 0) return std::nullopt;
    image.reset(out);
  } else if (bands > 4) {
    if (vips_extract_band(image.image, &out, 0, "n", 4, nullptr) != 0) return std::nullopt;
    image.reset(out);
  } else if (bands != 4) {
    return std::nullopt;
  }
  size_t size = 0;
  // libvips works lazily; the pixels are computed here, width x height x 4 bytes of them, so a
  // damaged file may fail only now.
  void* memory = vips_image_write_to_memory(image.image, &size);
  if (!memory) return std::nullopt;
  Image result;
  result.width = vips_image_get_width(image.image);
  result.height = vips_image_get_height(image.image);
  result.rgba.assign(static_cast<std::uint8_t*>(memory), static_cast<std::uint8_t*>(memory) + size);
  g_free(memory);
  return result;
}

// Takes over `loaded`. The size is checked before the turn, while no pixels have been asked for.
std::optional<Image> upright(VipsImage* loaded) {
  Ref image(loaded);
  if (tooLarge(image.image)) return std::nullopt;
  VipsImage* out = nullptr;
  if (vips_autorot(image.image, &out, nullptr) != 0) return std::nullopt;
  image.reset(out);
  return toRgba(image.image);
}

// Null unless the buffer fits the size exactly: 10 x 10 needs 400 bytes.
VipsImage* fromImage(const Image& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
    return nullptr;
  }
  // vips_image_new_from_memory does not copy; the copy keeps its own pixels.
  return vips_image_new_from_memory_copy(image.rgba.data(), image.rgba.size(), image.width, image.height, 4,
                                         VIPS_FORMAT_UCHAR);
}

std::optional<Bytes> takeBuffer(void* buffer, size_t size) {
  Bytes out(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + size);
  g_free(buffer);
  return out;
}

// A file opened as a source: libvips would read options out of a file name
// such as "Ave [1].jpg" if it were given the name. Nothing when the file
// cannot be opened or is no picture.
struct PictureSource {
  VipsSource* source = nullptr;
  explicit PictureSource(const std::filesystem::path& file) {
    source = vips_source_new_from_file(file.c_str());
    if (source && !pictureLoader(vips_foreign_find_load_source(source))) {
      g_object_unref(source);
      source = nullptr;
    }
    // A failed look-up leaves libvips' error text behind; it is not ours to keep.
    vips_error_clear();
  }
  PictureSource(const PictureSource&) = delete;
  PictureSource& operator=(const PictureSource&) = delete;
  ~PictureSource() {
    if (source) g_object_unref(source);
  }
  explicit operator bool() const { return source != nullptr; }
};

}  // namespace

VipsImageService::VipsImageService() { initialise(); }

// Goes by content, not by file name, and decodes no pixels, so a damaged picture can pass here and
// still fail in decode.
bool VipsImageService::isImage(const std::filesystem::path& file) const { return bool(PictureSource(file)); }

std::optional<Image> VipsImageService::decode(const std::filesystem::path& file) const {
  PictureSource source(file);
  if (!source) return std::nullopt;
  VipsImage* image = vips_image_new_from_source(source.source, "", nullptr);
  if (!image) return std::nullopt;
  return upright(image);
}

std::optional<Image> VipsImageService::decode(std::span<const std::uint8_t> encoded) const {
  if (encoded.empty() || !pictureLoader(vips_foreign_find_load_buffer(encoded.data(), encoded.size()))) {
    return std::nullopt;
  }
  VipsImage* image = vips_image_new_from_buffer(encoded.data(), encoded.size(), "", nullptr);
  if (!image) return std::nullopt;
  // The image reads from `encoded` without copying it, so the pixels must be out before this
  // returns; upright sees to that.
  return upright(image);
}

std::optional<Image> VipsImageService::thumbnail(const std::filesystem::path& file, int maxPixel) const {
  if (maxPixel < 1) return std::nullopt;
  PictureSource source(file);
  if (!source) return std::nullopt;
  // The box is maxPixel each way: 4000 x 3000 at 400 gives 400 x 300. The pixel limit in toRgba
  // meets this scaled result, not the source.
  VipsImage* out = nullptr;
  // Scaled from the picture itself and turned upright; never enlarged.
  if (vips_thumbnail_source(source.source, &out, maxPixel, "height", maxPixel, "size", VIPS_SIZE_DOWN, nullptr) != 0) {
    return std::nullopt;
  }
  Ref image(out);
  return toRgba(image.image);
}

std::optional<PixelSize> VipsImageService::pixelSize(const std::filesystem::path& file) const {
  PictureSource source(file);
  if (!source) return std::nullopt;
  Ref image(vips_image_new_from_source(source.source, "", nullptr));
  if (!image.image) return std::nullopt;
  PixelSize size{vips_image_get_width(image.image), vips_image_get_height(image.image)};
  // Orientations that turn by a quarter swap the sides, so the size agrees with decode: stored
  // 4000 x 3000 becomes 3000 x 4000.
  if (vips_image_get_orientation_swap(image.image)) std::swap(size.width, size.height);
  return size;
}

std::optional<Bytes> VipsImageService::encodeJpeg(const Image& image, double quality, int orientation) const {
  Ref in(fromImage(image));
  if (!in.image || !std::isfinite(quality)) return std::nullopt;
  VipsImage* out = nullptr;
  // JPEG has no alpha; see-through parts are blended onto white.
  VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
  int flattened = vips_flatten(in.image, &out, "background", white, nullptr);
  vips_area_unref(VIPS_AREA(white));
  if (flattened != 0) return std::nullopt;
  Ref flat(out);
  // Only the tag is written, the pixels are not turned; values outside 1 to 8 are clamped, 0
  // becoming 1.
  vips_image_set_int(flat.image, VIPS_META_ORIENTATION, std::clamp(orientation, 1, 8));
  // 0.85 becomes 85, 0 becomes 1 and 1.5 becomes 100.
  int q = std::clamp(static_cast<int>(std::lround(quality * 100.0)), 1, 100);
  void* buffer = nullptr;
  size_t size = 0;
  if (vips_jpegsave_buffer(flat.image, &buffer, &size, "Q", q, nullptr) != 0) return std::nullopt;
  return takeBuffer(buffer, size);
}

std::optional<Bytes> VipsImageService::encodePng(const Image& image) const {
  Ref in(fromImage(image));
  if (!in.image) return std::nullopt;
  void* buffer = nullptr;
  size_t size = 0;
  if (vips_pngsave_buffer(in.image, &buffer, &size, nullptr) != 0) return std::nullopt;
  return takeBuffer(buffer, size);
}

}  // namespace chorvale::platform
