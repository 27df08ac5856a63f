// Page image files: orientation, refused containers, hostile files and the writers.
#include <unistd.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "imageio/imageio.hpp"
#include "support/png_bytes.hpp"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

namespace fs = std::filesystem;
using kyv::Array2;
using kyv::Array3;
using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::string_literals;
using kyv::testing::make_png;
using kyv::testing::png_chunk;

class ImageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kyv-imageio-" + std::to_string(::getpid()) + "-" +
                                        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::string write(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path(name);
  }

  static Bytes read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A TIFF block holding one Orientation entry, in either byte order.
Bytes tiff_block(int orientation, bool little = true) {
  auto u16 = [&](Bytes& b, unsigned v) {
    if (little)
      b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    else
      b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
  };
  Bytes b = little ? Bytes{'I', 'I', 42, 0, 8, 0, 0, 0} : Bytes{'M', 'M', 0, 42, 0, 0, 0, 8};
  u16(b, 1);       // one entry
  u16(b, 0x0112);  // Orientation
  u16(b, 3);       // SHORT
  little ? b.insert(b.end(), {1, 0, 0, 0}) : b.insert(b.end(), {0, 0, 0, 1});
  u16(b, static_cast<unsigned>(orientation));
  b.insert(b.end(), {0, 0});
  b.insert(b.end(), {0, 0, 0, 0});  // no next directory
  return b;
}

Bytes app1_exif(int orientation, bool little = true) {
  Bytes body = {'E', 'x', 'i', 'f', 0, 0};
  Bytes t = tiff_block(orientation, little);
  body.insert(body.end(), t.begin(), t.end());
  const std::size_t len = body.size() + 2;
  Bytes seg = {0xFF, 0xE1, std::uint8_t(len >> 8), std::uint8_t(len)};
  seg.insert(seg.end(), body.begin(), body.end());
  return seg;
}

// A JPEG of the image with the given APP1 segments right after its start marker.
Bytes make_jpeg(const Array3<>& img, const std::vector<Bytes>& app1) {
  Bytes jpg;
  stbi_write_jpg_to_func(
      [](void* ctx, void* data, int size) {
        auto* out = static_cast<Bytes*>(ctx);
        out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
      },
      &jpg, static_cast<int>(img.cols), static_cast<int>(img.rows), 3, img.data.data(), 100);
  Bytes out(jpg.begin(), jpg.begin() + 2);
  for (const auto& seg : app1) out.insert(out.end(), seg.begin(), seg.end());
  out.insert(out.end(), jpg.begin() + 2, jpg.end());
  return out;
}

// Pixels of a 2-row by 3-column image, each channel a distinct value.
Array3<> small_rgb() {
  Array3<> img(2, 3, 3);
  for (std::size_t i = 0; i < img.data.size(); ++i) img.data[i] = static_cast<std::uint8_t>(10 + i);
  return img;
}

Bytes raw_rows(const Array3<>& img) {
  Bytes raw;
  for (std::size_t r = 0; r < img.rows; ++r) {
    raw.push_back(0);
    raw.insert(raw.end(), img.row(r), img.row(r) + img.cols * img.channels);
  }
  return raw;
}

int orientation_of(const Bytes& b) { return kyv::imageio::exif_orientation(b.data(), b.data() + b.size()); }

std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no error)";
}

// Each orientation moves the source pixel (y, x) as the EXIF standard says.
TEST_F(ImageFiles, PngOrientationTurnsThePageUpright) {
  const Array3<> src = small_rgb();
  const std::size_t h = src.rows, w = src.cols;
  struct Case {
    int orientation;
    std::size_t rows, cols;
    std::function<std::pair<std::size_t, std::size_t>(std::size_t, std::size_t)> to;
  };
  const std::vector<Case> cases = {
      {1, h, w,
       [&](auto y, auto x) {
         return std::pair{y, x};
       }},
      {2, h, w,
       [&](auto y, auto x) {
         return std::pair{y, w - 1 - x};
       }},
      {3, h, w,
       [&](auto y, auto x) {
         return std::pair{h - 1 - y, w - 1 - x};
       }},
      {4, h, w,
       [&](auto y, auto x) {
         return std::pair{h - 1 - y, x};
       }},
      {5, w, h,
       [&](auto y, auto x) {
         return std::pair{x, y};
       }},
      {6, w, h,
       [&](auto y, auto x) {
         return std::pair{x, h - 1 - y};
       }},
      {7, w, h,
       [&](auto y, auto x) {
         return std::pair{w - 1 - x, h - 1 - y};
       }},
      {8, w, h,
       [&](auto y, auto x) {
         return std::pair{w - 1 - x, y};
       }},
      {0, h, w,
       [&](auto y, auto x) {
         return std::pair{y, x};
       }},  // out of range counts as upright
      {9, h, w,
       [&](auto y, auto x) {
         return std::pair{y, x};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    const auto file = write("o.png", make_png(3, 2, 8, 2, raw_rows(src), png_chunk("eXIf", tiff_block(c.orientation))));
    const Array3<> got = kyv::imageio::load_rgb(file);
    ASSERT_EQ(got.rows, c.rows);
    ASSERT_EQ(got.cols, c.cols);
    ASSERT_EQ(got.channels, 3u);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        auto [r, col] = c.to(y, x);
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(got.at(r, col, k), src.at(y, x, k));
      }
  }
}

TEST_F(ImageFiles, JpegOrientationSixTurnsClockwise) {
  // Top half black, bottom half white: turned clockwise, the left half is white.
  Array3<> img(16, 32, 3, 0);
  for (std::size_t r = 8; r < 16; ++r)
    for (std::size_t i = 0; i < 32 * 3; ++i) img.row(r)[i] = 255;
  const auto file = write("six.jpg", make_jpeg(img, {app1_exif(6)}));
  const Array3<> got = kyv::imageio::load_rgb(file);
  ASSERT_EQ(got.rows, 32u);
  ASSERT_EQ(got.cols, 16u);
  // The first source row (black) is now the last column.
  EXPECT_LT(got.at(5, 15, 0), 20);
  EXPECT_GT(got.at(5, 0, 0), 235);
}

TEST(ExifOrientation, WalksOnlyTheSegmentsThatCount) {
  const Array3<> img = small_rgb();
  const Bytes plain_png = make_png(3, 2, 8, 2, raw_rows(img));
  struct Case {
    const char* what;
    Bytes bytes;
    int expected;
  };
  const std::vector<Case> cases = {
      {"no exif", plain_png, 1},
      {"png exif before data", make_png(3, 2, 8, 2, raw_rows(img), png_chunk("eXIf", tiff_block(8))), 8},
      {"png exif after data", make_png(3, 2, 8, 2, raw_rows(img), {}, png_chunk("eXIf", tiff_block(8))), 1},
      {"big-endian block", make_jpeg(img, {app1_exif(3, false)}), 3},
      {"later segment wins", make_jpeg(img, {app1_exif(6), app1_exif(8)}), 8},
      {"zero counts as upright", make_jpeg(img, {app1_exif(0)}), 1},
      {"nine counts as upright", make_jpeg(img, {app1_exif(9)}), 1},
      {"truncated segment",
       [&] {
         Bytes b = make_jpeg(img, {app1_exif(6)});
         b.resize(12);
         return b;
       }(),
       1},
      {"three bytes", {0xFF, 0xD8, 0xFF}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(orientation_of(c.bytes), c.expected) << c.what;
}

TEST(RefusedFormats, AreKnownByTheirLeadingBytes) {
  auto ftyp = [](const char* brand) {
    const std::string box = std::string(
                                "\0\0\0\x18"
                                "ftyp",
                                8) +
                            brand;
    return Bytes(box.begin(), box.end());
  };
  struct Case {
    Bytes bytes;
    std::optional<std::string> format;
  };
  const std::vector<Case> cases = {
      {{'%', 'P', 'D', 'F', '-', '1'}, "PDF"},
      {{0x49, 0x49, 0x2A, 0x00}, "TIFF"},
      {{0x4D, 0x4D, 0x00, 0x2A}, "TIFF"},
      {{0x49, 0x49, 0x2B, 0x00}, "BigTIFF"},
      {{0x4D, 0x4D, 0x00, 0x2B}, "BigTIFF"},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, "WebP"},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, std::nullopt},
      {{0xFF, 0x0A}, "JPEG XL"},
      {{0xFF, 0x0A, 0x00}, "JPEG XL"},
      {ftyp("jxl "), "JPEG XL"},
      {ftyp("jxlx"), "HEIC"},
      {ftyp("avif"), "AVIF"},
      {ftyp("avis"), "AVIF"},
      {ftyp("heic"), "HEIC"},
      {ftyp("mp42"), "HEIC"},
      {{0xFF}, std::nullopt},
      {{0xFF, 0xD8, 0xFF, 0xE0}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = kyv::imageio::detect_unsupported_format(c.bytes.data(), c.bytes.data() + c.bytes.size());
    EXPECT_EQ(got, c.format) << c.format.value_or("none");
  }
}

TEST_F(ImageFiles, RefusedFileNamesTheFormatAndWhatToDo) {
  const auto file = write("score.pdf", {'%', 'P', 'D', 'F', '-', '1', '.', '7'});
  const std::string expected_start = "image: " + file + " is PDF, which this engine cannot read \u2014 ";
  EXPECT_THAT(error_of([&] { kyv::imageio::load_rgb(file); }), StartsWith(expected_start));
  EXPECT_THAT(error_of([&] { kyv::imageio::ensure_readable(file); }), StartsWith(expected_start));
  EXPECT_THAT(kyv::imageio::unsupported_format_message(file, "PDF"), HasSubstr("300 dots per inch"));
  EXPECT_THAT(kyv::imageio::unsupported_format_message(file, "HEIC"), HasSubstr("page.png"));
}

// Files from outside may be broken or hostile: each ends in an "image: " error.
TEST_F(ImageFiles, BrokenAndHostileFilesGiveImageErrors) {
  const Array3<> img = small_rgb();
  const Bytes good = make_png(3, 2, 8, 2, raw_rows(img));
  // A header that claims far more pixels than the engine decodes.
  Bytes huge = make_png(10000, 10000, 8, 2, Bytes(1000, 0));
  // A small claim whose image data inflates to many megabytes.
  Bytes bomb = make_png(64, 64, 8, 2, Bytes(40u << 20, 0));
  struct Case {
    const char* name;
    Bytes bytes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"empty.png", {}, "(unrecognised format)"},
      {"one.png", {0xFF}, "(unrecognised format)"},
      {"garbage.jpg", Bytes(5000, 0x5A), "(unrecognised format)"},
      {"truncated.png", Bytes(good.begin(), good.begin() + good.size() / 2), "(the file is cut short"},
      // Damage in the image data stays an error, named as libpng names it.
      {"crc.png",
       [&] {
         Bytes b = good;
         b[b.size() - 13] ^= 0x01;  // the last byte of the image data's CRC
         return b;
       }(),
       "(the PNG decoder refuses it: IDAT: CRC error)"},
      {"inflate.png", make_png(3, 2, 8, 2, {}, png_chunk("IDAT", {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF})),
       "(the PNG decoder refuses it: IDAT: invalid block type)"},
      {"rle.bmp",
       [] {
         Bytes b = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 8, 0, 1};
         b.resize(62, 0);
         return b;
       }(),
       "(the BMP decoder refuses it: BMP type not supported: RLE)"},
      {"truncated.jpg",
       [&] {
         Bytes j = make_jpeg(img, {});
         j.resize(40);
         return j;
       }(),
       "cannot decode"},
      {"huge.png", huge, "10000 x 10000 pixels, more than the"},
      {"bomb.png", bomb, "would exceed the size limit"},
  };
  for (const auto& c : cases) {
    const auto file = write(c.name, c.bytes);
    const std::string e = error_of([&] { kyv::imageio::load_rgb(file); });
    EXPECT_THAT(e, StartsWith("image: ")) << c.name;
    EXPECT_THAT(e, HasSubstr(c.expected)) << c.name;
  }
  EXPECT_EQ(error_of([&] { kyv::imageio::load_rgb(path("missing.png")); }),
            "image: cannot open " + path("missing.png"));
  EXPECT_EQ(error_of([&] { kyv::imageio::load_rgb(dir_.string()); }), "image: cannot read " + dir_.string());
}

// Every prefix of a valid file, and the file with single bytes spoilt, either
// decodes or fails with an "image: " error (the sanitizer build checks for worse).
TEST_F(ImageFiles, DamagedFilesNeverGetPastTheDecoder) {
  Array3<> img(12, 20, 3);
  for (std::size_t i = 0; i < img.data.size(); ++i) img.data[i] = static_cast<std::uint8_t>(i * 7);
  for (const Bytes& whole : {make_png(20, 12, 8, 2, raw_rows(img)), make_jpeg(img, {app1_exif(6)})}) {
    std::vector<Bytes> damaged;
    for (std::size_t n = 0; n < whole.size(); ++n) damaged.emplace_back(whole.begin(), whole.begin() + n);
    for (std::size_t i = 0; i < whole.size(); i += 3) {
      Bytes b = whole;
      b[i] ^= 0xA5;
      damaged.push_back(b);
    }
    for (const Bytes& b : damaged) {
      const auto file = write("damaged", b);
      try {
        const Array3<> got = kyv::imageio::load_rgb(file);
        EXPECT_EQ(got.data.size(), got.rows * got.cols * 3);
      } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), StartsWith("image: "));
      }
    }
  }
}

constexpr const char* kCutShort = "(the file is cut short: it ends inside its image data)";

// Files that once reached faults of a decoder: each is refused or fails cleanly,
// at once, whatever its name says.
TEST_F(ImageFiles, HostileFilesAreRefusedBeforeAnyDecoderFaults) {
  auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  // Radiance HDR whose run-length scanline ends early: a zero count forever.
  const Bytes hdr = text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 8\n\x02\x02\x00\x08"s);
  // A one-pixel PSD with alpha 1 and colour 0: un-matting overflows a byte.
  Bytes psd = text("8BPS");
  psd.insert(psd.end(), {0, 1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 1, 0, 8, 0, 3});
  psd.insert(psd.end(), 12, 0);               // no mode data, resources or layers
  psd.insert(psd.end(), {0, 0, 0, 0, 0, 1});  // raw data: R G B A = 0 0 0 1
  // A TGA header claiming 2570 x 22571 pixels with two bytes of data.
  const Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0x0A, 0x2B, 0x58, 24, 0, 0xAB, 0xCD};
  // A PNG header claiming 60000 x 60000, whole and cut after its header.
  const Bytes wide = make_png(60000, 60000, 8, 2, Bytes(1000, 0));
  // A 24-bit BMP header claiming 2000 x 2000 pixels, with one row of them.
  Bytes cut_bmp = {'B', 'M', 0, 0,    0, 0, 0, 0,    0, 0, 54, 0, 0, 0,  40,
                   0,   0,   0, 0xD0, 7, 0, 0, 0xD0, 7, 0, 0,  1, 0, 24, 0};
  cut_bmp.insert(cut_bmp.end(), 24 + 6000, 0);
  // A JPEG frame header claiming 60000 x 60000, then nothing.
  const Bytes wide_jpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0, 17,   8, 0xEA, 0x60, 0xEA, 0x60,
                           3,    1,    0x22, 0,    2, 0x11, 1, 3,    0x11, 1};
  struct Case {
    const char* name;
    Bytes bytes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"tables.jpg",
       {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x11, 0x00, 0xFF, 0xD9},
       "(the JPEG decoder refuses it: Bogus marker length)"},
      {"page.png", hdr, " is Radiance HDR, which this engine cannot read \u2014 convert it to PNG first"},
      {"page.hdr", hdr, " is Radiance HDR, which this engine cannot read"},
      {"matte.psd", psd, " is PSD, which this engine cannot read \u2014 convert it to PNG first"},
      {"cut.tga", tga, "(unrecognised format)"},
      {"wide.png", wide, "60000 x 60000 pixels, more than the"},
      {"wide-cut.png", Bytes(wide.begin(), wide.begin() + 33), "60000 x 60000 pixels, more than the"},
      {"wide.jpg", wide_jpeg, "60000 x 60000 pixels, more than the"},
      // Numbers past an int, which stb_image would overflow reading them.
      {"long.ppm", text("P6\n" + std::string(110, '6') + "\n<"),
       "(the PNM decoder refuses it: the header's width and height must be whole numbers from 1 to 2147483647)"},
      {"deep.ppm", text("P6 1 1 99999999999\n\x01\x02\x03"s),
       "(the PNM decoder refuses it: the header's largest sample value must lie between 1 and 65535, not "
       "99999999999)"},
      {"wide.ppm", text("P6 4294967296 4294967296 255\n"), "4294967296 x 4294967296 pixels, more than the"},
      // Cut files whose missing samples would be zeros or stale memory.
      {"cut.ppm", text("P6 2 2 255\n\x01\x02\x03"), kCutShort},
      {"cut.pbm", text("P4 9 2\n\xFF\x80\xFF"), kCutShort},
      {"cut.pgm", text("P2 2 2 255\n1 2 3"), kCutShort},
      {"cut.bmp", cut_bmp, kCutShort},
      // Plain samples that are not what the header says.
      {"over.pgm", text("P2 2 1 200\n10 201\n"),
       "(the PNM decoder refuses it: a sample is larger than the header's largest value, 200)"},
      {"word.ppm", text("P3 1 1 255\n1 two 3\n"),
       "(the PNM decoder refuses it: a sample of the plain raster is not a decimal number)"},
      {"two.pbm", text("P1 2 1\n1 2\n"),
       "(the PNM decoder refuses it: a pixel of the plain bitmap is neither 0 nor 1)"},
      // Kinds of PNM that no decoder here reads.
      {"page.pam", text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n\x01\x02\x03"s),
       "(it is a PAM file (P7), which this engine does not read; convert it to PNG first)"},
      {"page.pfm", text("PF\n1 1\n-1.0\n") + Bytes(12, 0),
       "(it is a PFM file of floating-point samples, which this engine does not read; convert it to PNG first)"},
  };
  for (const auto& c : cases) {
    const auto file = write(c.name, c.bytes);
    const std::string e = error_of([&] { kyv::imageio::load_rgb(file); });
    EXPECT_THAT(e, StartsWith("image: ")) << c.name;
    EXPECT_THAT(e, HasSubstr(c.expected)) << c.name;
  }
}

TEST(RefusedFormats, IncludeTheFormatsNoDecoderHereReads) {
  struct Case {
    std::string bytes;
    std::optional<std::string> format;
  };
  const std::vector<Case> cases = {
      {"8BPS\0\1"s, "PSD"},
      {"#?RADIANCE\n", "Radiance HDR"},
      {"#?RGBE\n", "Radiance HDR"},
      {"#?RADIANT", std::nullopt},
      {std::string("\x53\x80\xF6\x34", 4), "Softimage PIC"},
      {"BM", std::nullopt},
      {"GIF89a", std::nullopt},
      {"P6\n", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    EXPECT_EQ(kyv::imageio::detect_unsupported_format(b, b + c.bytes.size()), c.format) << c.bytes;
  }
}

// Transparent pixels lie on white paper: an RGBA page whose empty parts hold
// black is a white page with its marks, not a black one.
TEST_F(ImageFiles, TransparencyIsCompositedOntoWhite) {
  const Bytes rgba_row = {0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 0, 128, 0, 200, 0, 0};
  const Bytes grey_alpha_row = {0, 0, 0, 30, 255, 0, 128};
  // Palette of black and red, black fully transparent through tRNS.
  const Bytes plte = png_chunk("PLTE", {0, 0, 0, 255, 0, 0});
  const Bytes trns = png_chunk("tRNS", {0});
  const Bytes palette_row = {0, 0, 1, 0};
  struct Case {
    const char* what;
    Bytes png;
    Bytes expected;
  };
  const std::vector<Case> cases = {
      // transparent black, opaque red, black at alpha 128, a fully transparent green
      {"rgba", make_png(4, 1, 8, 6, rgba_row), {255, 255, 255, 255, 0, 0, 127, 127, 127, 255, 255, 255}},
      {"grey and alpha", make_png(3, 1, 8, 4, grey_alpha_row), {255, 255, 255, 30, 30, 30, 127, 127, 127}},
      {"palette with tRNS", make_png(3, 1, 8, 3, palette_row, plte + trns), {255, 255, 255, 255, 0, 0, 255, 255, 255}},
  };
  for (const auto& c : cases) {
    const auto file = write("clear.png", c.png);
    const Array3<> got = kyv::imageio::load_rgb(file);
    ASSERT_EQ(got.channels, 3u) << c.what;
    EXPECT_EQ(Bytes(got.data.begin(), got.data.end()), c.expected) << c.what;
  }
}

// The formats a scanner or a phone writes besides PNG and JPEG.
TEST_F(ImageFiles, DecodesBmpGifAndPnm) {
  auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  // 2 x 1 BMP, 24 bits, bottom-up rows padded to 4 bytes: blue-green-red order.
  Bytes bmp = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0};
  bmp.insert(bmp.end(), 24, 0);
  bmp.insert(bmp.end(), {30, 20, 10, 60, 50, 40, 0, 0});
  // 1 x 2 GIF: a black and a transparent white-listed pixel (index 1 is transparent).
  const Bytes gif = {'G',  'I',  'F',  '8',  '9', 'a', 2, 0, 1, 0,
                     0x80, 0,    0,    10,   20,  30,  0, 0, 0,     // palette: (10,20,30), (0,0,0)
                     0x21, 0xF9, 4,    1,    0,   0,   1, 0,        // index 1 transparent
                     0x2C, 0,    0,    0,    0,   2,   0, 1, 0, 0,  // the image, 2 x 1
                     2,    2,    0x44, 0x0A, 0,   0x3B};            // codes: clear, 0, 1, end
  Bytes pnm = {'P', '6', '\n', '2', ' ', '1', '\n', '2', '5', '5', '\n'};
  pnm.insert(pnm.end(), {10, 20, 30, 40, 50, 60});
  struct Case {
    const char* name;
    Bytes bytes;
    Bytes expected;
  };
  const std::vector<Case> cases = {
      {"scan.bmp", bmp, {10, 20, 30, 40, 50, 60}},
      {"scan.gif", gif, {10, 20, 30, 255, 255, 255}},
      {"scan.ppm", pnm, {10, 20, 30, 40, 50, 60}},
      {"deep.pgm", {'P', '5', ' ', '2', ' ', '1', ' ', '1', '0', '0', '0', '\n', 1, 0, 2, 0}, {1, 1, 1, 2, 2, 2}},
      // A bitmap's 1 is black; its rows are padded to whole bytes.
      {"scan.pbm", {'P', '4', '\n', '2', ' ', '1', '\n', 0x80}, {0, 0, 0, 255, 255, 255}},
      // The plain forms: samples in decimal, comments anywhere a blank may be.
      {"plain.pbm", {'P', '1', '\n', '2', ' ', '1', '\n', '0', '1'}, {255, 255, 255, 0, 0, 0}},
      {"plain.pgm", text("P2\n# from a scanner\n2 1\n255\n10 # first\n200\n"), {10, 10, 10, 200, 200, 200}},
      {"plain.ppm", text("P3 2 1 255 10 20 30\n40 50 60"), {10, 20, 30, 40, 50, 60}},
      {"deep-plain.pgm", text("P2 2 1 65535 513 65535"), {2, 2, 2, 255, 255, 255}},
  };
  for (const auto& c : cases) {
    const Array3<> got = kyv::imageio::load_rgb(write(c.name, c.bytes));
    ASSERT_EQ(got.rows, 1u) << c.name;
    ASSERT_EQ(got.cols, 2u) << c.name;
    EXPECT_EQ(Bytes(got.data.begin(), got.data.end()), c.expected) << c.name;
  }
}

// Nine pixels a row take two bytes: the second byte's first bit is the ninth
// pixel, its other bits padding.
TEST_F(ImageFiles, ReadsABitmapRowByRow) {
  const Bytes pbm = {'P', '4', ' ', '9', ' ', '2', '\n', 0xAA, 0xFF, 0x0F, 0x7F};
  const Array3<> got = kyv::imageio::load_rgb(write("rows.pbm", pbm));
  ASSERT_EQ(got.rows, 2u);
  ASSERT_EQ(got.cols, 9u);
  const std::string expected[] = {"#.#.#.#.#", "....####."};
  for (std::size_t r = 0; r < 2; ++r)
    for (std::size_t c = 0; c < 9; ++c) EXPECT_EQ(got.at(r, c, 0), expected[r][c] == '#' ? 0 : 255) << r << "," << c;
}

// The profile of a grey scan, kept when the page is saved as RGB, as a
// palette or at 16 bits: the profile is not used, so it does not refuse the
// page, which reads as it does without it.
TEST_F(ImageFiles, ColourProfilesThatDoNotFitTheColourTypeAreIgnored) {
  std::ifstream in(std::string(KYV_SOURCE_DIR) + "/samples/satb-hymn.png", std::ios::binary);
  const Bytes grey_scan{std::istreambuf_iterator<char>(in), {}};
  const Bytes grey_profile = kyv::testing::png_chunk_of(grey_scan, "iCCP");
  ASSERT_FALSE(grey_profile.empty()) << "the hymn page carries the grey profile its renderer gave it";
  Bytes damaged_profile = png_chunk("iCCP", {'g', 'r', 'e', 'y', 0, 0, 0x78, 0x9C, 0xFF, 0xFF});
  const Bytes plte = png_chunk("PLTE", {50, 50, 50, 200, 200, 200});
  struct Case {
    const char* what;
    int depth, colour_type;
    Bytes row, before_data;
  };
  const std::vector<Case> cases = {
      {"RGB", 8, 2, {0, 50, 50, 50, 200, 200, 200}, grey_profile},
      {"palette", 8, 3, {0, 0, 1}, plte + grey_profile},
      {"16-bit RGB", 16, 2, {0, 50, 1, 50, 2, 50, 3, 200, 9, 200, 9, 200, 9}, grey_profile},
      {"grey, which the profile fits", 8, 0, {0, 50, 200}, grey_profile},
      {"RGB with a damaged profile", 8, 2, {0, 50, 50, 50, 200, 200, 200}, damaged_profile},
  };
  for (const auto& c : cases) {
    const auto file = write("profile.png", make_png(2, 1, c.depth, c.colour_type, c.row, c.before_data));
    Array3<> got;
    ASSERT_NO_THROW(got = kyv::imageio::load_rgb(file)) << c.what;
    EXPECT_EQ(got.data, (kyv::PixelVector<std::uint8_t>{50, 50, 50, 200, 200, 200})) << c.what;
  }
}

// Something other than a file named as a page: refused at once, never read.
TEST_F(ImageFiles, OnlyRegularFilesAreRead) {
  const std::string fifo = path("page.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: a blocking open would wait for ever
  EXPECT_EQ(error_of([&] { kyv::imageio::load_rgb(fifo); }), "image: cannot read " + fifo + " (not a regular file)");
  EXPECT_EQ(error_of([&] { kyv::imageio::ensure_readable(fifo); }),
            "image: cannot read " + fifo + " (not a regular file)");
  EXPECT_EQ(error_of([&] { kyv::imageio::load_rgb("/dev/zero"); }),
            "image: cannot read /dev/zero (not a regular file)");
}

TEST_F(ImageFiles, DecodesEveryPngLayoutToThreeEightBitChannels) {
  // Grey with alpha, RGBA and 16-bit RGB of the same 1 x 2 picture.
  struct Case {
    int depth, colour_type;
    Bytes row;
  };
  const std::vector<Case> cases = {
      {8, 4, {0, 50, 255, 200, 255}},
      {8, 6, {0, 50, 50, 50, 255, 200, 200, 200, 255}},
      {16, 2, {0, 50, 1, 50, 2, 50, 3, 200, 9, 200, 9, 200, 9}},
  };
  for (const auto& c : cases) {
    const auto file = write("layout.png", make_png(2, 1, c.depth, c.colour_type, c.row));
    const Array3<> got = kyv::imageio::load_rgb(file);
    ASSERT_EQ(got.channels, 3u);
    EXPECT_EQ(got.data, (kyv::PixelVector<std::uint8_t>{50, 50, 50, 200, 200, 200})) << c.colour_type << "/" << c.depth;
  }
}

// Adam7: in a 3 x 2 image, pass 1 holds (0, 0), pass 4 (0, 2), pass 6 (0, 1)
// and pass 7 the second row.
TEST_F(ImageFiles, ReadsAnInterlacedPng) {
  const Bytes raw = {0, 1,  2,  3,                            // pass 1
                     0, 7,  8,  9,                            // pass 4
                     0, 4,  5,  6,                            // pass 6
                     0, 10, 11, 12, 13, 14, 15, 16, 17, 18};  // pass 7
  const auto file = write("adam7.png", make_png(3, 2, 8, 2, raw, {}, {}, 1));
  EXPECT_EQ(kyv::imageio::load_rgb(file).data,
            (kyv::PixelVector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
}

TEST_F(ImageFiles, WritersChooseNetpbmOnlyForAnExactName) {
  Array2<> grey(2, 3);
  for (std::size_t i = 0; i < 6; ++i) grey.data[i] = static_cast<std::uint8_t>(i * 40);
  const Array3<> colour = small_rgb();

  kyv::imageio::save_gray(path("g.pgm"), grey);
  Bytes pgm = {'P', '5', '\n', '3', ' ', '2', '\n', '2', '5', '5', '\n'};
  pgm.insert(pgm.end(), grey.data.begin(), grey.data.end());
  EXPECT_EQ(read(path("g.pgm")), pgm);

  kyv::imageio::save_rgb(path("c.ppm"), colour);
  Bytes ppm = {'P', '6', '\n', '3', ' ', '2', '\n', '2', '5', '5', '\n'};
  ppm.insert(ppm.end(), colour.data.begin(), colour.data.end());
  EXPECT_EQ(read(path("c.ppm")), ppm);

  // Any other name is PNG data, read back exactly.
  fs::create_directories(dir_ / "out.d");
  for (const std::string name : {"g.ppm", "g.PGM", "out.d/page", "g.png"}) {
    kyv::imageio::save_gray(path(name), grey);
    const Bytes b = read(path(name));
    ASSERT_GE(b.size(), 8u) << name;
    EXPECT_EQ(b[1], 'P') << name;
    EXPECT_EQ(b[2], 'N') << name;
    const Array3<> back = kyv::imageio::load_rgb(path(name));
    EXPECT_EQ(kyv::imageio::load_gray_from_rgb(back), grey) << name;
  }
  kyv::imageio::save_rgb(path("c.pgm"), colour);
  EXPECT_EQ(kyv::imageio::load_rgb(path("c.pgm")), colour);

  // Four channels: the first three are the colour.
  Array3<> rgba(1, 2, 4);
  rgba.data = {1, 2, 3, 99, 4, 5, 6, 99};
  kyv::imageio::save_rgb(path("rgba.ppm"), rgba);
  EXPECT_EQ(read(path("rgba.ppm")),
            (Bytes{'P', '6', '\n', '2', ' ', '1', '\n', '2', '5', '5', '\n', 1, 2, 3, 4, 5, 6}));
}

TEST_F(ImageFiles, WriteFailuresAreReported) {
  const Array2<> grey(2, 2, 7);
  for (const std::string name : {"no/such/dir/x.png", "no/such/dir/x.pgm"})
    EXPECT_EQ(error_of([&] { kyv::imageio::save_gray(path(name), grey); }), "image: cannot write " + path(name));
  EXPECT_THAT(error_of([&] { kyv::imageio::save_gray(path("empty.png"), Array2<>()); }),
              StartsWith("image: cannot write"));
  Array3<> one_channel(2, 2, 1);
  EXPECT_THAT(error_of([&] { kyv::imageio::save_rgb(path("x.png"), one_channel); }), StartsWith("image: cannot write"));
  Array2<> short_data(4, 4);
  short_data.data.resize(3);
  EXPECT_THAT(error_of([&] { kyv::imageio::save_gray(path("x.pgm"), short_data); }),
              HasSubstr("shorter than its size"));
}

}  // namespace
