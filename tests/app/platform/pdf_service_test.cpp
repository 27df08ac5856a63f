/*
 * Makes PDF pages from generated pictures, opens or copies them, renders them and compares pixels,
 * page boxes and error texts with what went in. The helpers pattern() and solid() supply the
 * pictures, and difference() turns a comparison into a mean and a largest error, since rendering
 * and JPEG are allowed small losses. PDFs travel as shared bytes in memory or as files in a
 * temporary folder. Page indexes start at 0, while the messages count pages from 1.
 */
#include <chrono>
#include <cmath>

#include <gtest/gtest.h>

#include "platform/linux/image_service_linux.hpp"
#include "platform/linux/pdf_service_linux.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::writeFile;

// Bands of colour over a gradient, so that a shifted, scaled or flipped
// page would not match.
Image pattern(int w, int h) {
  Image image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      // Red runs from 0 at the left edge to 255 at the right, and green does the same downwards.
      // Both sides must be at least 2, because the divisor is the side less one.
      p[0] = static_cast<std::uint8_t>(255 * x / (w - 1));
      p[1] = static_cast<std::uint8_t>(255 * y / (h - 1));
      // Blue alternates in squares of 10 pixels: (10, 0) sums to 1 and gives 230, (10, 10) sums to
      // 2 and gives 20.
      p[2] = (x / 10 + y / 10) % 2 ? 230 : 20;
      p[3] = 255;
    }
  }
  return image;
}

Image solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Image image{w, h, {}};
  for (int i = 0; i < w * h; ++i) image.rgba.insert(image.rgba.end(), {r, g, b, 255});
  return image;
}

// The mean and the largest difference of the colour channels.
std::pair<double, int> difference(const Image& a, const Image& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  double sum = 0;
  int most = 0;
  std::size_t n = 0;
  // The shorter buffer bounds the loop, so pictures of unequal size are reported by the checks
  // above without reading past an end.
  for (std::size_t i = 0; i < std::min(a.rgba.size(), b.rgba.size()); ++i) {
    // Every fourth byte is alpha, which is left out so that it cannot pull the mean down.
    if (i % 4 == 3) continue;
    int d = std::abs(int(a.rgba[i]) - int(b.rgba[i]));
    sum += d;
    most = std::max(most, d);
    ++n;
  }
  // With nothing to compare the mean is 255, which exceeds every limit used below, so an empty
  // picture cannot pass as a match.
  return {n ? sum / n : 255, most};
}

std::shared_ptr<const Bytes> share(Bytes b) { return std::make_shared<const Bytes>(std::move(b)); }

TEST(PdfService, APageMadeFromAPictureRendersBackToItsPixels) {
  PopplerPdfService poppler;
  const PdfService& pdf = poppler;
  Image image = pattern(90, 60);
  std::string why;
  auto bytes = pdf.imagePage(image, 90, 60, std::nullopt, &why);
  ASSERT_TRUE(bytes) << why;
  auto doc = pdf.open(share(*bytes), &why);
  ASSERT_TRUE(doc) << why;
  EXPECT_EQ(doc->pageCount(), 1);
  EXPECT_EQ(doc->box(0, PdfBoxKind::media), (PdfBox{0, 0, 90, 60}));
  EXPECT_EQ(doc->box(0, PdfBoxKind::crop), (PdfBox{0, 0, 90, 60}));
  // Index 1 is past the only page, and the answer is an empty optional.
  EXPECT_EQ(doc->box(1, PdfBoxKind::media), std::nullopt);
  auto back = doc->render(0, PdfBoxKind::media, 90, 60, &why);
  ASSERT_TRUE(back) << why;
  auto [mean, most] = difference(*back, image);
  EXPECT_LT(mean, 2.0);
  EXPECT_LE(most, 48);

  // With the picture's JPEG the page carries those bytes, and renders as
  // the JPEG itself decodes: its loss is the JPEG's, not the page's.
  VipsImageService vips;
  const ImageService& images = vips;
  auto jpeg = images.encodeJpeg(image, 0.88);
  ASSERT_TRUE(jpeg);
  auto compressed = pdf.imagePage(image, 90, 60, jpeg, &why);
  ASSERT_TRUE(compressed) << why;
  // DCTDecode is the PDF filter name for JPEG data, so finding it shows that the page holds a JPEG
  // stream.
  EXPECT_NE(std::string(compressed->begin(), compressed->end()).find("/DCTDecode"), std::string::npos);
  auto jpegBack = pdf.open(share(*compressed))->render(0, PdfBoxKind::media, 90, 60);
  ASSERT_TRUE(jpegBack);
  auto decoded = images.decode(std::span<const std::uint8_t>(*jpeg));
  ASSERT_TRUE(decoded);
  EXPECT_LT(difference(*jpegBack, *decoded).first, 2.0);
  // Against the original picture the JPEG's own loss counts too, hence a wider limit than the one
  // against the decoded JPEG.
  EXPECT_LT(difference(*jpegBack, image).first, 12.0);

  // Twice the size in each direction draws each pixel four times.
  auto big = doc->render(0, PdfBoxKind::crop, 180, 120);
  ASSERT_TRUE(big);
  // At double size, output pixel (121, 61) halves to source pixel (60, 30), the one q points at.
  const std::uint8_t* p = &big->rgba[(static_cast<std::size_t>(61) * 180 + 121) * 4];
  const std::uint8_t* q = &image.rgba[(static_cast<std::size_t>(30) * 90 + 60) * 4];
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], q[c], 24);
}

TEST(PdfService, CopyingTwoOfThreePagesWritesATwoPageDocument) {
  TempFolder temp;
  PopplerPdfService poppler;
  const PdfService& pdf = poppler;
  auto three = pdf.newDocument();
  // Each page has its own width and colour, so that the copy's boxes and pixels tell which page
  // landed where.
  const std::array<Image, 3> pages{solid(100, 50, 200, 0, 0), solid(200, 50, 0, 200, 0), solid(300, 50, 0, 0, 200)};
  for (const auto& page : pages) {
    auto bytes = pdf.imagePage(page, page.width, page.height);
    ASSERT_TRUE(bytes);
    // A source is given either as bytes with an empty path, as here, or as a path with null bytes,
    // as below.
    ASSERT_TRUE(three->appendPage(PdfSource{{}, share(*bytes)}, 0));
  }
  std::string why;
  ASSERT_TRUE(three->write(temp / "three.pdf", &why)) << why;
  ASSERT_EQ(pdf.open(temp / "three.pdf")->pageCount(), 3);

  auto two = pdf.newDocument();
  PdfSource source{temp / "three.pdf", nullptr};
  // Pages are taken out of order, 2 and then 0, to show that the output follows the order of the
  // calls: the 300-wide page comes first.
  ASSERT_TRUE(two->appendPage(source, 2, &why)) << why;
  ASSERT_TRUE(two->appendPage(source, 0, &why)) << why;
  // Index 3 is one past the last page, so the message speaks of page 4. The refused call adds
  // nothing, and the count stays at 2.
  EXPECT_FALSE(two->appendPage(source, 3, &why));
  EXPECT_EQ(why, "The PDF has no page 4.");
  EXPECT_EQ(two->pageCount(), 2);
  ASSERT_TRUE(two->write(temp / "two.pdf", &why)) << why;
  auto doc = pdf.open(temp / "two.pdf", &why);
  ASSERT_TRUE(doc) << why;
  ASSERT_EQ(doc->pageCount(), 2);
  EXPECT_EQ(doc->box(0, PdfBoxKind::media), (PdfBox{0, 0, 300, 50}));
  EXPECT_EQ(doc->box(1, PdfBoxKind::media), (PdfBox{0, 0, 100, 50}));
  // 30 by 5 keeps the page's 300 by 50 proportions, so the colour fills the whole picture.
  auto first = doc->render(0, PdfBoxKind::media, 30, 5);
  ASSERT_TRUE(first);
  EXPECT_LT(difference(*first, solid(30, 5, 0, 0, 200)).first, 2.0);

  // The same page twice is in the output twice.
  auto again = pdf.newDocument();
  ASSERT_TRUE(again->appendPage(source, 1));
  ASSERT_TRUE(again->appendPage(source, 1));
  ASSERT_TRUE(again->write(temp / "again.pdf"));
  EXPECT_EQ(pdf.open(temp / "again.pdf")->pageCount(), 2);
  EXPECT_FALSE(again->write(temp / "no-such-folder" / "x.pdf", &why));
  EXPECT_NE(why.find("x.pdf"), std::string::npos) << why;
}

TEST(PdfService, WhatCannotBeReadOrDrawnIsRefusedWithAReason) {
  TempFolder temp;
  PopplerPdfService poppler;
  const PdfService& pdf = poppler;
  writeFile(temp / "Notes.pdf", "this is no PDF");
  std::string why;
  EXPECT_EQ(pdf.open(temp / "Notes.pdf", &why), nullptr);
  // rfind() with position 0 tests for a prefix only, which leaves the detail after the colon open.
  EXPECT_EQ(why.rfind("The file \u201cNotes.pdf\u201d is not a PDF that can be read: ", 0), 0u) << why;
  EXPECT_EQ(pdf.open(temp / "Missing.pdf", &why), nullptr);
  EXPECT_NE(why.find("Missing.pdf"), std::string::npos);
  EXPECT_EQ(pdf.open(share(Bytes{'%', 'P', 'D', 'F'}), &why), nullptr);
  EXPECT_EQ(why.rfind("The PDF in memory cannot be read: ", 0), 0u) << why;
  // A default Image has no pixels to put on a page, even though the page size asked for is valid.
  EXPECT_FALSE(pdf.imagePage(Image{}, 10, 10, std::nullopt, &why));

  auto doc = pdf.open(share(*pdf.imagePage(solid(4, 4, 0, 0, 0), 4, 4)));
  ASSERT_TRUE(doc);
  // 100 000 pixels square would take 40 GB: refused at once.
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(doc->render(0, PdfBoxKind::media, 100000, 100000, &why));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // The limit equals 8192 by 8192 pixels; the request comes to 10 000 000 000.
  EXPECT_EQ(why, "A page of 100000 by 100000 pixels is larger than the 67108864 pixels a page may have.");
  EXPECT_FALSE(doc->render(0, PdfBoxKind::media, 0, 10, &why));
  EXPECT_EQ(why, "A page cannot be drawn at 0 by 10 pixels.");
  EXPECT_FALSE(doc->render(1, PdfBoxKind::media, 10, 10, &why));
  EXPECT_EQ(why, "The PDF has no page 2.");
}

}  // namespace
}  // namespace chorvale::platform
