#include <array>
#include <filesystem>

#include <gtest/gtest.h>
#include <zlib.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "platform/linux/image_service_linux.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::platform {
namespace {

using chorvale::testing::TempFolder;
using chorvale::testing::writeFile;
using Rgb = std::array<int, 3>;

// A picture of 3 × 2 blocks of 8 pixels in six colours: R G B over C M Y.
constexpr Rgb kR{255, 0, 0}, kG{0, 255, 0}, kB{0, 0, 255}, kC{0, 255, 255}, kM{255, 0, 255}, kY{255, 255, 0};
constexpr int kBlock = 8;

std::vector<std::uint8_t> blocksRgb() {
  const Rgb rows[2][3] = {{kR, kG, kB}, {kC, kM, kY}};
  std::vector<std::uint8_t> px;
  for (int y = 0; y < 2 * kBlock; ++y) {
    for (int x = 0; x < 3 * kBlock; ++x) {
      for (int c = 0; c < 3; ++c) px.push_back(static_cast<std::uint8_t>(rows[y / kBlock][x / kBlock][c]));
    }
  }
  return px;
}

void appendTo(void* context, void* data, int size) {
  auto* out = static_cast<std::string*>(context);
  out->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// A JPEG of the blocks carrying an EXIF segment with the orientation tag,
// put together byte by byte after the JFIF header.
std::string jpegWithOrientation(int orientation) {
  std::string jpeg;
  auto px = blocksRgb();
  stbi_write_jpg_to_func(appendTo, &jpeg, 3 * kBlock, 2 * kBlock, 3, px.data(), 95);
  std::size_t at = 2;  // after SOI
  if (static_cast<unsigned char>(jpeg[2]) == 0xFF && static_cast<unsigned char>(jpeg[3]) == 0xE0) {
    at = 4 + ((static_cast<unsigned char>(jpeg[4]) << 8) | static_cast<unsigned char>(jpeg[5]));
  }
  const unsigned char exif[] = {
      0xFF, 0xE1,
      0x00, 0x22,  // APP1, 34 bytes
      'E',  'x',
      'i',  'f',
      0,    0,  // EXIF
      'M',  'M',
      0x00, 0x2A,
      0x00, 0x00,
      0x00, 0x08,  // big-endian TIFF, IFD at 8
      0x00, 0x01,  // one entry
      0x01, 0x12,
      0x00, 0x03,
      0x00, 0x00,
      0x00, 0x01,  // Orientation, SHORT, 1
      0x00, static_cast<unsigned char>(orientation),
      0x00, 0x00,
      0x00, 0x00,
      0x00, 0x00,  // no next IFD
  };
  jpeg.insert(at, reinterpret_cast<const char*>(exif), sizeof exif);
  return jpeg;
}

Rgb at(const Image& image, int x, int y) {
  const auto* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2]};
}

bool near(const Rgb& a, const Rgb& b) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(a[c] - b[c]) > 48) return false;
  }
  return true;
}

TEST(ImageService, EveryExifOrientationIsTurnedUpright) {
  // The colours at the upright picture's corners (top left, top right,
  // bottom left, bottom right) for each orientation tag.
  struct Case {
    int orientation;
    bool turned;  // a quarter turn: 16 wide and 24 high
    Rgb tl, tr, bl, br;
  };
  const Case cases[] = {
      {1, false, kR, kB, kC, kY}, {2, false, kB, kR, kY, kC}, {3, false, kY, kC, kB, kR}, {4, false, kC, kY, kR, kB},
      {5, true, kR, kC, kB, kY},  {6, true, kC, kR, kY, kB},  {7, true, kY, kB, kC, kR},  {8, true, kB, kY, kR, kC},
  };
  TempFolder dir;
  VipsImageService images;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    // Brackets in the name are part of the name, never options for the reader.
    const auto file = dir / ("page [" + std::to_string(c.orientation) + "].jpg");
    writeFile(file, jpegWithOrientation(c.orientation));
    auto image = images.decode(file);
    ASSERT_TRUE(image);
    const int w = c.turned ? 2 * kBlock : 3 * kBlock, h = c.turned ? 3 * kBlock : 2 * kBlock;
    ASSERT_EQ(image->width, w);
    ASSERT_EQ(image->height, h);
    EXPECT_TRUE(near(at(*image, 4, 4), c.tl));
    EXPECT_TRUE(near(at(*image, w - 5, 4), c.tr));
    EXPECT_TRUE(near(at(*image, 4, h - 5), c.bl));
    EXPECT_TRUE(near(at(*image, w - 5, h - 5), c.br));
    EXPECT_EQ(images.pixelSize(file), (PixelSize{w, h}));
    // Thumbnails are upright too, and never larger than the picture.
    auto thumb = images.thumbnail(file, 12);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(std::max(thumb->width, thumb->height), 12);
    EXPECT_EQ(thumb->height > thumb->width, c.turned);
    auto full = images.thumbnail(file, 1000);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width, w);
  }
}

TEST(ImageService, EncodesPngExactlyAndJpegWithItsOrientationTag) {
  VipsImageService images;
  Image image{3, 2, {}};
  for (int i = 0; i < 6; ++i) {
    image.rgba.insert(image.rgba.end(),
                      {static_cast<std::uint8_t>(40 * i), 7, 200, static_cast<std::uint8_t>(255 - i)});
  }
  auto png = images.encodePng(image);
  ASSERT_TRUE(png);
  EXPECT_EQ(images.decode(*png), image);

  // A camera shot held sideways: the pixels stay, the tag says how to turn them.
  auto jpeg = images.encodeJpeg(Image{24, 16, std::vector<std::uint8_t>(24 * 16 * 4, 128)}, 0.9, 6);
  ASSERT_TRUE(jpeg);
  auto back = images.decode(*jpeg);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 16);
  EXPECT_EQ(back->height, 24);
  EXPECT_FALSE(images.encodePng(Image{2, 2, {1, 2, 3}})) << "pixels that do not fill the size";
}

// A PNG that promises 20000 × 20000 pixels and holds one row of them.
std::string hugePngHeader() {
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    std::string body = type + data;
    auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
  };
  std::string ihdr = be32(20000) + be32(20000) + std::string{8, 0, 0, 0, 0};
  std::string row(20001, '\0');
  std::string deflated(compressBound(static_cast<uLong>(row.size())), '\0');
  uLongf size = static_cast<uLongf>(deflated.size());
  compress(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(row.data()),
           static_cast<uLong>(row.size()));
  deflated.resize(size);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", deflated) + chunk("IEND", "");
}

TEST(ImageService, TakesOnlyPicturesOfABearableSize) {
  TempFolder dir;
  VipsImageService images;
  writeFile(dir / "page.jpg", jpegWithOrientation(1));
  writeFile(dir / "score.pdf",
            "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\n"
            "trailer<</Root 1 0 R>>\n%%EOF\n");
  writeFile(dir / "notes.txt", "Ave Maria");
  writeFile(dir / "huge.png", hugePngHeader());
  EXPECT_TRUE(images.isImage(dir / "page.jpg"));
  EXPECT_FALSE(images.isImage(dir / "score.pdf"));
  EXPECT_FALSE(images.isImage(dir / "notes.txt"));
  EXPECT_FALSE(images.isImage(dir / "missing.png"));
  EXPECT_FALSE(images.decode(dir / "notes.txt"));
  EXPECT_FALSE(images.thumbnail(dir / "score.pdf", 100));
  EXPECT_EQ(images.pixelSize(dir / "huge.png"), (PixelSize{20000, 20000}));
  EXPECT_FALSE(images.decode(dir / "huge.png")) << "refused before its memory is taken";
}

}  // namespace
}  // namespace chorvale::platform
