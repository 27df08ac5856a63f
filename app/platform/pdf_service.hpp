#pragma once
// PDF documents: opening, page count and boxes, rendering a page to pixels,
// making a one-page document from a picture, and assembling pages of other
// documents into a new one. Documents may be used from any one thread at a
// time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/image_service.hpp"
#include "platform/value.hpp"

namespace chorvale::platform {

// A page rendered larger than this many pixels is refused before its memory
// is taken (256 MiB of RGBA).
inline constexpr std::int64_t kMaxRenderedPixels = 64ll * 1024 * 1024;

// A rectangle in points (1/72 inch), as the page is shown: its rotation is
// applied, so a page turned a quarter has its width and height swapped.
struct PdfBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const PdfBox&) const = default;
};

enum class PdfBoxKind { media, crop };

class PdfDocument {
 public:
  virtual ~PdfDocument() = default;
  virtual int pageCount() const = 0;
  // The page's box; nothing for an index outside 0 .. pageCount() - 1.
  virtual std::optional<PdfBox> box(int pageIndex, PdfBoxKind kind) const = 0;
  // The page's box drawn on white to exactly `width` × `height` pixels (the
  // box stretched to fill them), upright. Nothing, with the reason in `why`,
  // for a page outside the document, a box without area, a size below one
  // pixel or above kMaxRenderedPixels, or a failed rendering.
  virtual std::optional<Image> render(int pageIndex, PdfBoxKind kind, int width, int height,
                                      std::string* why = nullptr) const = 0;
};

// Where a page comes from when a document is assembled: a file, or the
// bytes of a document held in memory.
struct PdfSource {
  std::filesystem::path file;
  std::shared_ptr<const Bytes> data;
};

// A new document being assembled from copies of other documents' pages.
class PdfAssembly {
 public:
  virtual ~PdfAssembly() = default;
  // Appends a copy of the source's page (its content, resources, boxes and
  // rotation); false, with the reason, when the source does not open or
  // has no such page.
  virtual bool appendPage(const PdfSource& source, int pageIndex, std::string* why = nullptr) = 0;
  virtual int pageCount() const = 0;
  // Writes the document atomically (the old file stays until the new one is
  // whole); false, with the reason, when it cannot be written.
  virtual bool write(const std::filesystem::path& file, std::string* why = nullptr) = 0;
};

class PdfService {
 public:
  virtual ~PdfService() = default;
  // Nothing, with a reason that names the file, when it is no PDF that can
  // be read.
  virtual std::shared_ptr<PdfDocument> open(const std::filesystem::path& file, std::string* why = nullptr) const = 0;
  virtual std::shared_ptr<PdfDocument> open(std::shared_ptr<const Bytes> data, std::string* why = nullptr) const = 0;
  // A one-page PDF of `width` × `height` points with `image` drawn over the
  // whole page. With `jpeg` (the same picture encoded as JPEG) the page
  // carries those bytes as they are.
  virtual std::optional<Bytes> imagePage(const Image& image, double width, double height,
                                         const std::optional<Bytes>& jpeg = std::nullopt,
                                         std::string* why = nullptr) const = 0;
  virtual std::unique_ptr<PdfAssembly> newDocument() const = 0;
};

}  // namespace chorvale::platform
