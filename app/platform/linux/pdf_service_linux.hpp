#pragma once

#include "platform/pdf_service.hpp"

namespace chorvale::platform {

// Poppler reads and renders, qpdf gives the boxes and assembles documents,
// cairo draws pictures into pages.
class PopplerPdfService : public PdfService {
 public:
  std::shared_ptr<PdfDocument> open(const std::filesystem::path& file, std::string* why) const override;
  std::shared_ptr<PdfDocument> open(std::shared_ptr<const Bytes> data, std::string* why) const override;
  std::optional<Bytes> imagePage(const Image& image, double width, double height, const std::optional<Bytes>& jpeg,
                                 std::string* why) const override;
  std::unique_ptr<PdfAssembly> newDocument() const override;
};

}  // namespace chorvale::platform
