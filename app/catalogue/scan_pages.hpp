#pragma once
// The pages of a new piece before it is one PDF: each names where its
// content lives (a picture file, or one page of a PDF file) and carries an
// identity of its own, so that lists and thumbnail caches can follow it
// while the user rearranges them. And the writer that makes them one PDF.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/image_service.hpp"
#include "platform/pdf_service.hpp"
#include "platform/pickers.hpp"
#include "platform/uuid.hpp"

namespace chorvale::capture {

struct ScanPage {
  struct Source {
    enum class Kind { image = 0, pdfPage = 1 };
    Kind kind = Kind::image;
    std::filesystem::path file;
    std::int64_t index = 0;  // 0-based; pdfPage only

    static Source image(std::filesystem::path file) { return {Kind::image, std::move(file), 0}; }
    static Source pdfPage(std::filesystem::path file, std::int64_t index) {
      return {Kind::pdfPage, std::move(file), index};
    }
    // The index counts only for PDF pages.
    bool operator==(const Source& other) const {
      return kind == other.kind && file == other.file && (kind == Kind::image || index == other.index);
    }
  };

  platform::Uuid id;
  Source source;

  bool operator==(const ScanPage&) const = default;

  // A page with a fresh identity.
  explicit ScanPage(Source source) : id(platform::Uuid::random()), source(std::move(source)) {}
  ScanPage(platform::Uuid id, Source source) : id(id), source(std::move(source)) {}

  // "scan-pages" in the temporary folder, made (with its parents) on every
  // call; a failure to make it shows when a page file is written there.
  static std::filesystem::path folder();
  // A camera shot as a JPEG carrying its orientation, named by a fresh UUID
  // in `into` (the folder above when empty); nothing when it cannot be
  // encoded or written.
  static std::optional<ScanPage> fromCamera(const platform::CameraPicture& shot, const platform::ImageService& images,
                                            const std::optional<std::filesystem::path>& into = std::nullopt);
  // The pages of a scan file, in order: every page of a PDF (none when it
  // does not open), or the one picture of any other file.
  static std::vector<ScanPage> pages(const std::filesystem::path& file, const platform::PdfService& pdf);

  // The page as a picture whose longer side is at most `maxPixel`
  // (points for PDF pages); nothing for a missing or unreadable file, a
  // missing page or a page without area.
  std::optional<platform::Image> thumbnail(int maxPixel, const platform::ImageService& images,
                                           const platform::PdfService& pdf) const;
  // The picture file upright, its longer side at most `maxPixel`; never
  // enlarged, never decoded whole.
  static std::optional<platform::Image> imageThumbnail(const std::filesystem::path& file, int maxPixel,
                                                       const platform::ImageService& images);
};

struct ScanPageHash {
  std::size_t operator()(const ScanPage& page) const noexcept;
};

struct ScanPagesPDF {
  class Failure : public std::runtime_error {
   public:
    enum class Case { unreadablePage, noPages, cannotWrite };
    static Failure unreadablePage(int position) { return Failure(Case::unreadablePage, position); }
    static Failure noPages() { return Failure(Case::noPages, 0); }
    static Failure cannotWrite() { return Failure(Case::cannotWrite, 0); }

    Case failure() const { return case_; }
    int position() const { return position_; }  // 1-based; unreadablePage only
    bool operator==(const Failure& o) const { return case_ == o.case_ && position_ == o.position_; }

   private:
    Failure(Case c, int position);
    Case case_;
    int position_;
  };

  // A one-page PDF of the picture at 300 pixels per inch, its longer side
  // at most 3500 pixels, carried as JPEG; null when it cannot be made.
  static std::shared_ptr<const platform::Bytes> page(const std::filesystem::path& imageFile,
                                                     const platform::ImageService& images,
                                                     const platform::PdfService& pdf);
  // One page per entry, in order, written atomically to `destination`.
  // Throws Failure: noPages before anything is made, unreadablePage with the
  // first failing position (nothing written), cannotWrite.
  static void write(const std::vector<ScanPage>& pages, const std::filesystem::path& destination,
                    const platform::ImageService& images, const platform::PdfService& pdf);
};

}  // namespace chorvale::capture

template <>
struct std::hash<chorvale::capture::ScanPage> {
  std::size_t operator()(const chorvale::capture::ScanPage& page) const noexcept {
    return chorvale::capture::ScanPageHash{}(page);
  }
};
