/*
 * Generates the pictures, JPEGs and PDFs that tests feed to the code under test. halves() supplies
 * the pixels for both writeJpeg() and writePdf(), and meanColour() lets a test check where the two
 * colours ended up. writeBarePdf() needs no platform service and assembles the file's text itself.
 * When a service yields nothing, the writers throw, so the test stops at the fixture and not at a
 * later check.
 */
#include "support/page_fixtures.hpp"

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "support/temp_folder.hpp"

namespace chorvale::testing {
namespace fs = std::filesystem;

platform::Image halves(int width, int height) {
  // Rows are packed without padding, four bytes a pixel; meanColour() indexes pictures the same
  // way.
  platform::Image image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      auto* p = &image.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      // With an odd width the extra column is blue: for 5, columns 0 and 1 are red and 2 to 4
      // blue.
      bool left = x < width / 2;
      p[0] = left ? 220 : 20;
      p[1] = 20;
      p[2] = left ? 20 : 220;
      p[3] = 255;
    }
  return image;
}

std::array<double, 3> meanColour(const platform::Image& image, int x0, int y0, int width, int height) {
  std::array<double, 3> sum{};
  // The rectangle must be non-empty and lie inside the picture, as nothing is clipped. Over the
  // middle four columns of halves(8, 8) the mean is 120, 20, 120.
  for (int y = y0; y < y0 + height; ++y)
    for (int x = x0; x < x0 + width; ++x)
      for (int c = 0; c < 3; ++c) sum[c] += image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4 + c];
  for (auto& s : sum) s /= double(width) * height;
  return sum;
}

void writeJpeg(const fs::path& file, int width, int height, int orientation, const platform::ImageService& images) {
  auto jpeg = images.encodeJpeg(halves(width, height), 0.9, orientation);
  if (!jpeg) throw std::runtime_error("the fixture JPEG was not made");
  writeFile(file, std::string(jpeg->begin(), jpeg->end()));
}

void writePdf(const fs::path& file, const std::vector<std::pair<double, double>>& pageSizes,
              const platform::PdfService& pdf, const platform::ImageService&) {
  auto document = pdf.newDocument();
  for (auto [w, h] : pageSizes) {
    auto page = pdf.imagePage(halves(8, 8), w, h);
    if (!page) throw std::runtime_error("the fixture page was not made");
    if (!document->appendPage({{}, std::make_shared<const platform::Bytes>(std::move(*page))}, 0))
      throw std::runtime_error("the fixture page was not added");
  }
  if (!document->write(file)) throw std::runtime_error("the fixture PDF was not written");
}

void writeBarePdf(const fs::path& file, double width, double height) {
  char box[96];
  // %g keeps six significant digits, so 612 by 792.5 gives "[0 0 612 792.5]". Sizes of a million
  // or more would print with an exponent, which PDF numbers do not allow.
  std::snprintf(box, sizeof box, "[0 0 %g %g]", width, height);
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      std::string("<< /Type /Page /Parent 2 0 R /MediaBox ") + box + " >>",
  };
  std::string text = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so it points at the object's first byte: 9 for the
    // first, just after the header line. Numbers start at 1 because entry 0 heads the free list,
    // and the references in the objects depend on this order.
    offsets.push_back(text.size());
    text += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  auto xref = text.size();
  text += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto o : offsets) {
    char line[24];
    // A cross-reference entry must be exactly 20 bytes, which is why a space stands before the
    // newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    text += line;
  }
  text += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  writeFile(file, text);
}

}  // namespace chorvale::testing
