#pragma once
// The page-picture record of a recognised piece, the names of page pictures,
// and where a piece's plate lies; the page-source record beside a rendered
// page; and the page pictures the player page asks for.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/image_service.hpp"
#include "platform/pdf_service.hpp"
#include "platform/value.hpp"

namespace chorvale::player {

struct Plate {
  struct Page {
    std::int64_t page = 0;  // from 1
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::optional<double> dpi;  // PDF pages only
    std::string picture;        // "/"-separated, percent-encoded, relative to the plate's folder
    bool operator==(const Page&) const = default;
  };

  std::string ink;  // percent-encoded file name of the ink map
  std::vector<Page> pages;

  bool operator==(const Plate&) const = default;

  // Throws platform::JsonDecodingError or the parser's error; the "schema"
  // must be there but any value is taken.
  static Plate decode(std::string_view json);
  // Pretty-printed, keys sorted, "/" as it is, "schema" "plate/1".
  std::string encoded() const;

  // The catalogue-relative path of the plate of the piece at `file`
  // (relative to `catalog`), when both its plate and its ink map exist.
  static std::optional<std::string> sidecarPath(std::string_view file, const std::filesystem::path& catalog);

  // The record with its references following renamed files (old top-level
  // name to new): nothing when it does not decode, nothing changes, or it
  // cannot be written again.
  static std::optional<std::string> refiled(std::string_view json, const std::map<std::string, std::string>& renames);
  // Each "/"-separated component (empty ones kept) passed through refiledComponent.
  static std::string refiledReference(std::string_view reference, const std::map<std::string, std::string>& renames);
  // Decoded, renamed by a whole name or the longest old name followed by
  // ".", and encoded again; otherwise as written.
  static std::string refiledComponent(std::string_view component, const std::map<std::string, std::string>& renames);

  // What a catalogue-relative picture request asks for.
  struct PictureAddress {
    enum class Kind { pdfPage, upright, notAPicture, refused };
    Kind kind = Kind::notAPicture;
    std::string source;     // pdfPage and upright
    std::int64_t page = 0;  // pdfPage, from 1

    explicit PictureAddress(std::string_view path);
    PictureAddress(Kind kind, std::string source = {}, std::int64_t page = 0)
        : kind(kind), source(std::move(source)), page(page) {}
    bool operator==(const PictureAddress&) const = default;
  };

  // The page-source record beside a page picture ("page-001.source.json"
  // beside "page-001.png"): pretty-printed, keys sorted, "/" escaped,
  // written atomically. "pdf", "page" and "dpi" only when given. Throws
  // platform::FileWriteError.
  static void writePageSource(const std::filesystem::path& picture, const std::optional<std::string>& pdf,
                              std::optional<int> page, std::optional<double> dpi, std::int64_t width,
                              std::int64_t height);
  // Where the record of `picture` lies.
  static std::filesystem::path pageSourcePath(const std::filesystem::path& picture);
};

// "png", "jpg", "jpeg" and "heic", in any case: the extensions of the
// catalogue's picture pieces.
bool isPictureExtension(std::string_view extension);

struct PictureName {
  std::string source;
  std::int64_t page = 0;
  std::int64_t width = 0;
  bool operator==(const PictureName&) const = default;
};

struct UprightPicture {
  platform::Bytes png;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// The pictures the player page asks for: a page of a catalogue PDF at the
// machine's picture width, and a catalogue picture turned upright. One
// instance keeps the last PDF it opened while its file stays the same; it
// is used from one thread at a time.
class PlatePictures {
 public:
  PlatePictures(std::filesystem::path catalog, int pictureWidth, std::shared_ptr<const platform::PdfService> pdf,
                std::shared_ptr<const platform::ImageService> images);

  // "Hymns.pdf.page-003.w2000.png" is page 3 of "Hymns.pdf" at width 2000.
  static std::optional<PictureName> parsePictureName(std::string_view name);
  // The longer side of page pictures on this machine, fixed on the first
  // call: 4000 on a Mac, else 2400 below 7 GiB of memory and 3200 from it.
  static int pictureWidth(bool mac, std::uint64_t physicalMemory);
  static int pictureWidthFor(bool mac, std::uint64_t physicalMemory);

  // The PNG of page `page` (from 1) of the catalogue PDF at `path`.
  std::optional<platform::Bytes> pagePicture(std::int64_t page, std::string_view path);
  // The PNG of the catalogue picture at `path`, upright.
  std::optional<platform::Bytes> uprightPicture(std::string_view path) const;
  // The picture drawn upright on an opaque canvas of its own size.
  static std::optional<UprightPicture> uprightPNG(const std::filesystem::path& file,
                                                  const platform::ImageService& images);

  int width() const { return width_; }

 private:
  struct OpenPDF {
    std::filesystem::path url;
    std::pair<std::uintmax_t, std::filesystem::file_time_type> stamp;
    std::shared_ptr<platform::PdfDocument> document;
  };
  std::filesystem::path catalog_;
  int width_;
  std::shared_ptr<const platform::PdfService> pdf_;
  std::shared_ptr<const platform::ImageService> images_;
  std::optional<OpenPDF> openPDF_;
};

// The PNG of a page (from 1) with its longer side `longSide` pixels, or one
// less where the floored product falls just below; nothing for a page
// outside the document or without area.
std::optional<platform::Bytes> pngOfPDFPage(const platform::PdfDocument& document, std::int64_t page, double longSide,
                                            const platform::ImageService& images);

// "%20" and the like decoded; nothing when an escape is malformed or the
// result is not UTF-8.
std::optional<std::string> removingPercentEncoding(std::string_view text);

}  // namespace chorvale::player
