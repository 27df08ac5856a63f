#pragma once
// Small generated pages for the capture, picture and rendering tests:
// pictures in two colours, JPEG files with an orientation tag, and PDF
// files of chosen page sizes.

#include <array>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/image_service.hpp"
#include "platform/pdf_service.hpp"

namespace chorvale::testing {

// Left half red, right half blue, as stored.
platform::Image halves(int width, int height);
// The mean colour of a rectangle of the picture.
std::array<double, 3> meanColour(const platform::Image& image, int x, int y, int width, int height);

// A JPEG of halves() with the EXIF orientation tag.
void writeJpeg(const std::filesystem::path& file, int width, int height, int orientation,
               const platform::ImageService& images);
// A PDF with one page of each size (points), each a plain picture.
void writePdf(const std::filesystem::path& file, const std::vector<std::pair<double, double>>& pageSizes,
              const platform::PdfService& pdf, const platform::ImageService& images);
// A hand-made PDF of one empty page with this media box.
void writeBarePdf(const std::filesystem::path& file, double width, double height);

}  // namespace chorvale::testing
