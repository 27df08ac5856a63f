#pragma once
// The page pictures a device reading starts from: every page of a PDF, or
// the one picture of a photographed page, as "page-001.png" and so on in the
// piece's work folder, each with its page-source record beside it. A
// resumed run keeps the pictures already there and rewrites their records.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/image_service.hpp"
#include "platform/pdf_service.hpp"
#include "recognition/recognition_run.hpp"

namespace chorvale::recognition {

using PageProgress = std::function<void(const RecognitionUpdate&)>;

// "page-001.png" for page 1; four digits and more from page 1000.
std::string pagePictureName(int page);

// Every page of the PDF, in order; the pictures' paths. Throws
// RecognitionError (cannotOpenPDF, emptyPDF, pageRenderFailed,
// cannotEncodeImage) or platform::FileWriteError; pictures written before a
// failure stay.
std::vector<std::filesystem::path> renderPDFPages(const std::filesystem::path& source,
                                                  const std::filesystem::path& into, const PageProgress& progress,
                                                  const platform::PdfService& pdf,
                                                  const platform::ImageService& images);
// The picture file, upright, as "page-001.png"; a list of that one path.
// Throws RecognitionError::cannotEncodeImage or platform::FileWriteError.
std::vector<std::filesystem::path> renderPicturePage(const std::filesystem::path& source,
                                                     const std::filesystem::path& into, const PageProgress& progress,
                                                     const platform::ImageService& images);
// Page `page` (from 1) of the document at 300 pixels per inch, its longer
// side at most 3500 pixels, and its record. Throws as renderPDFPages.
void renderPDFPage(const platform::PdfDocument& document, int page, const std::filesystem::path& to,
                   const std::string& pdfName, const platform::ImageService& images);
// The pixel size of a picture file; nothing when it cannot be read.
std::optional<platform::PixelSize> pixelSize(const std::filesystem::path& picture,
                                             const platform::ImageService& images);
// The record of a picture made from a single image: its size alone.
void writePageSource(const std::filesystem::path& picture, std::int64_t width, std::int64_t height);

// What the cloud read renders beside its upload: every page of the PDF,
// without progress; the pictures' file names.
std::vector<std::string> renderPages(const std::filesystem::path& pdfFile, const std::filesystem::path& into,
                                     const platform::PdfService& pdf, const platform::ImageService& images);

}  // namespace chorvale::recognition
