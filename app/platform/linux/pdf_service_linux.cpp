/*
 * Opens PDFs from a path or from bytes, draws their pages into RGBA images, wraps a picture in a
 * one-page PDF and copies pages into new documents. An opened document has two readers over one
 * source: Poppler's, opened at once, counts and draws pages, while qpdf's is opened by the first
 * question about a page's boxes and then kept. Drawing needs both, because Poppler draws the crop
 * box and the qpdf geometry tells where that box belongs in the image. Assembly uses qpdf alone:
 * pages are appended one by one, and writing builds the whole file in memory before the target is
 * touched. Expected failures come back as null, nullopt or false, with a sentence in the optional
 * `why`.
 */
#include "platform/linux/pdf_service_linux.hpp"

// qpdf without its old PointerHolder.
#define POINTERHOLDER_TRANSITION 4

#include <cairo-pdf.h>
#include <cairo.h>
#include <poppler.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/files.hpp"

namespace chorvale::platform {
namespace fs = std::filesystem;

namespace {

// A null `why` means the caller wants no reason, so the failure paths call this without checking
// first.
void say(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

std::string quoted(const fs::path& file) { return "\u201c" + file.filename().string() + "\u201d"; }

// A rectangle in PDF space (y up), unrotated.
struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
};

// The two corners of a PDF rectangle may come in any order, so they are sorted: [612 792 0 0]
// becomes 0, 0, 612, 792. Anything that is no rectangle gives the zero Rect, which render() later
// refuses as having no area.
Rect rectOf(QPDFObjectHandle box) {
  if (!box.isRectangle()) return {};
  auto r = box.getArrayAsRectangle();
  return {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
}

// Throws when qpdf cannot read the source, so the callers catch. For bytes in memory qpdf reads
// from the buffer without copying it, and resolves objects on demand; whoever keeps the result
// must keep `source.data` alive at least as long.
std::shared_ptr<QPDF> openQpdf(const PdfSource& source) {
  auto q = std::make_shared<QPDF>();
  q->setSuppressWarnings(true);
  if (source.data) {
    q->processMemoryFile("pages in memory", reinterpret_cast<const char*>(source.data->data()), source.data->size());
  } else {
    q->processFile(source.file.c_str());
  }
  return q;
}

// What the boxes of one page are, as qpdf reads them.
struct PageGeometry {
  Rect media;
  Rect crop;  // inside the media box
  int rotation = 0;
};

class LinuxPdfDocument : public PdfDocument {
 public:
  // Takes over the caller's reference to `doc`; the destructor gives it back.
  LinuxPdfDocument(::PopplerDocument* doc, PdfSource source) : doc_(doc), source_(std::move(source)) {}
  ~LinuxPdfDocument() override { g_object_unref(doc_); }

  int pageCount() const override { return poppler_document_get_n_pages(doc_); }

  // The origin stays in unrotated PDF space, but the size is the one shown on screen. A box of 612
  // by 792 on a page turned by 90 degrees is reported as 792 wide and 612 high.
  std::optional<PdfBox> box(int index, PdfBoxKind kind) const override {
    auto g = geometry(index);
    if (!g) return std::nullopt;
    const Rect& r = kind == PdfBoxKind::media ? g->media : g->crop;
    bool quarter = g->rotation == 90 || g->rotation == 270;
    return PdfBox{r.x0, r.y0, quarter ? r.height() : r.width(), quarter ? r.width() : r.height()};
  }

  std::optional<Image> render(int index, PdfBoxKind kind, int width, int height, std::string* why) const override {
    if (width < 1 || height < 1) {
      say(why, "A page cannot be drawn at " + std::to_string(width) + " by " + std::to_string(height) + " pixels.");
      return std::nullopt;
    }
    // The product is taken in 64 bits, since two large ints would overflow before the comparison.
    // cairo's image surfaces take no side longer than 32767, so the sides are checked on their own
    // as well.
    if (static_cast<std::int64_t>(width) * height > kMaxRenderedPixels || width > 32767 || height > 32767) {
      say(why, "A page of " + std::to_string(width) + " by " + std::to_string(height) + " pixels is larger than the " +
                   std::to_string(kMaxRenderedPixels) + " pixels a page may have.");
      return std::nullopt;
    }
    auto g = geometry(index);
    if (!g) {
      say(why, "The PDF has no page " + std::to_string(index + 1) + ".");
      return std::nullopt;
    }
    const Rect& m = g->media;
    const Rect& c = g->crop;
    Rect target = kind == PdfBoxKind::media ? m : c;
    // The crop box is checked even when the media box is asked for, because it is what Poppler
    // draws. A zero target would also make the scale below divide by zero.
    if (target.width() <= 0 || target.height() <= 0 || c.width() <= 0 || c.height() <= 0) {
      say(why, "Page " + std::to_string(index + 1) + " has no area.");
      return std::nullopt;
    }
    // Poppler draws the crop box as shown, its top-left corner at the
    // origin; for the media box the crop box is placed where it lies in it.
    bool quarter = g->rotation == 90 || g->rotation == 270;
    double shownW = quarter ? target.height() : target.width();
    double shownH = quarter ? target.width() : target.height();
    // Both offsets run from the target's top-left corner, with y down. Media 0 0 600 800 and crop
    // 50 100 450 740 give dx = 50 and dy = 800 - 740 = 60; with the crop box as target both are 0.
    double dx = c.x0 - target.x0, dy = target.y1 - c.y1;  // the crop box's corner, unrotated
    double tw = target.width(), th = target.height(), cw = c.width(), ch = c.height();
    double ox = dx, oy = dy;
    // Turning the page clockwise moves its margins to other sides. With media 600 by 800, dx 50,
    // dy 60 and a crop box of 400 by 640, the offset is (100, 50) at 90 degrees, (150, 100) at 180
    // and (60, 150) at 270.
    switch (g->rotation) {
      case 90:
        ox = th - dy - ch, oy = dx;
        break;
      case 180:
        ox = tw - dx - cw, oy = th - dy - ch;
        break;
      case 270:
        ox = dy, oy = tw - dx - cw;
        break;
      default:
        break;
    }
    // The page is a reference of our own, so the early return below has to release it as the
    // normal path does.
    PopplerPage* page = poppler_document_get_page(doc_, index);
    if (!page) {
      say(why, "Page " + std::to_string(index + 1) + " cannot be read.");
      return std::nullopt;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      g_object_unref(page);
      say(why,
          "There is no memory for a page of " + std::to_string(width) + " by " + std::to_string(height) + " pixels.");
      return std::nullopt;
    }
    cairo_t* cr = cairo_create(surface);
    // A new ARGB32 surface is transparent and a PDF page need not paint its background. The white
    // ground also makes each pixel opaque, so cairo's premultiplied colours equal the plain ones
    // when they are read back.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Scale comes before translate so that the offset is given in points. A page shown 612 points
    // wide and drawn 1224 pixels wide gets a factor of 2; the axes are scaled separately, so the
    // page fills the image even when the proportions differ.
    cairo_scale(cr, width / shownW, height / shownH);
    cairo_translate(cr, ox, oy);
    poppler_page_render(page, cr);
    // cairo keeps the first error of a context, so one look after the last drawing call covers
    // them all. It has to happen before the context is destroyed.
    bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    g_object_unref(page);
    // Pending drawing must reach the pixel memory before it is read directly.
    cairo_surface_flush(surface);
    std::optional<Image> out;
    if (ok) {
      Image image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
      const unsigned char* data = cairo_image_surface_get_data(surface);
      int stride = cairo_image_surface_get_stride(surface);
      for (int y = 0; y < height; ++y) {
        // The stride is in bytes and may be more than 4 * width, so each row is found through it.
        // Pixels are 32-bit words in the machine's byte order, hence the shifts: 0xFF336699
        // becomes 51, 102, 153, 255.
        auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        std::uint8_t* dst = image.rgba.data() + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
          std::uint32_t p = row[x];  // opaque: drawn on white
          dst[4 * x] = (p >> 16) & 0xff;
          dst[4 * x + 1] = (p >> 8) & 0xff;
          dst[4 * x + 2] = p & 0xff;
          dst[4 * x + 3] = 0xff;
        }
      }
      out = std::move(image);
    } else {
      say(why, "Page " + std::to_string(index + 1) + " could not be drawn.");
    }
    cairo_surface_destroy(surface);
    return out;
  }

 private:
  // Gives nullopt both for an index out of range and for a page qpdf cannot read. The index is
  // checked against both readers, since qpdf and Poppler may count the pages of a damaged file
  // differently.
  std::optional<PageGeometry> geometry(int index) const {
    if (index < 0 || index >= pageCount()) return std::nullopt;
    std::lock_guard lock(mutex_);
    try {
      // If opening throws, `qpdf_` stays empty and the next call tries again.
      if (!qpdf_) qpdf_ = openQpdf(source_);
      auto pages = QPDFPageDocumentHelper(*qpdf_).getAllPages();
      if (index >= static_cast<int>(pages.size())) return std::nullopt;
      auto& page = pages[static_cast<std::size_t>(index)];
      PageGeometry g;
      g.media = rectOf(page.getMediaBox());
      // A page without a crop box gets its media box here, as the PDF format defines it.
      Rect crop = rectOf(page.getCropBox(false, true));
      g.crop = {std::max(crop.x0, g.media.x0), std::max(crop.y0, g.media.y0), std::min(crop.x1, g.media.x1),
                std::min(crop.y1, g.media.y1)};
      // Boxes that do not meet leave a negative size: a crop from x 700 to 800 on a media box
      // ending at 600 gives 600 - 700 = -100. That becomes the empty box, which render() refuses.
      if (g.crop.width() < 0 || g.crop.height() < 0) g.crop = {};
      // The rotation may be inherited from a parent node of the page tree, which getAttribute
      // follows.
      auto rotate = page.getAttribute("/Rotate", false);
      long long r = rotate.isInteger() ? rotate.getIntValue() : 0;
      // Brings any integer to 0, 90, 180 or 270: -90 becomes 270, 450 becomes 90, and 100 is
      // rounded down to 90. The switch in render() relies on this.
      g.rotation = static_cast<int>(((r % 360) + 360) % 360 / 90 * 90);
      return g;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  ::PopplerDocument* doc_;
  // Declared before `qpdf_` and so destroyed after it: the bytes outlive the reader that points
  // into them. Poppler's document goes earlier still, in the destructor's body.
  PdfSource source_;
  // Guards the lazy opening and every use of `qpdf_`. Even reading changes a QPDF, which caches
  // the objects it resolves.
  mutable std::mutex mutex_;
  mutable std::shared_ptr<QPDF> qpdf_;
};

class QpdfAssembly : public PdfAssembly {
 public:
  QpdfAssembly() {
    out_.setSuppressWarnings(true);
    out_.emptyPDF();
  }

  bool appendPage(const PdfSource& source, int index, std::string* why) override {
    try {
      auto src = sourceFor(source);
      auto pages = QPDFPageDocumentHelper(*src).getAllPages();
      if (index < 0 || index >= static_cast<int>(pages.size())) {
        say(why, "The PDF has no page " + std::to_string(index + 1) + ".");
        return false;
      }
      // `false` appends at the end, so the order of the calls is the order of the pages. The count
      // rises only afterwards, since addPage may throw.
      QPDFPageDocumentHelper(out_).addPage(pages[static_cast<std::size_t>(index)], false);
      ++count_;
      return true;
    } catch (const std::exception& e) {
      say(why, std::string("The page could not be copied: ") + e.what());
      return false;
    }
  }

  int pageCount() const override { return count_; }

  // The document is serialized completely before the file is written, so a failure in qpdf leaves
  // an existing file as it was.
  bool write(const fs::path& file, std::string* why) override {
    std::string bytes;
    try {
      QPDFWriter writer(out_);
      writer.setOutputMemory();
      writer.write();
      auto buffer = writer.getBufferSharedPointer();
      bytes.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (const std::exception& e) {
      say(why, std::string("The PDF could not be put together: ") + e.what());
      return false;
    }
    try {
      writeFileAtomically(file, bytes);
      return true;
    } catch (const FileWriteError& e) {
      say(why, e.what());
      return false;
    }
  }

 private:
  // Sources stay open until the document is written: their pages' content
  // is copied then.
  std::shared_ptr<QPDF> sourceFor(const PdfSource& source) {
    for (auto& [key, q] : sources_) {
      // Bytes match by being the same shared buffer, not by equal content; files match by the path
      // as spelled, so "a.pdf" and "./a.pdf" are opened separately. Reusing one QPDF per source
      // lets qpdf copy objects that several pages share, such as fonts, just once.
      if (source.data ? key.data == source.data : (!key.data && key.file == source.file)) return q;
    }
    auto q = openQpdf(source);
    sources_.emplace_back(source, q);
    return q;
  }

  QPDF out_;
  int count_ = 0;
  std::vector<std::pair<PdfSource, std::shared_ptr<QPDF>>> sources_;
};

// cairo calls this for each piece of the PDF it produces; `closure` is the Bytes object given when
// the surface was created.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<Bytes*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::shared_ptr<PdfDocument> PopplerPdfService::open(const fs::path& file, std::string* why) const {
  GError* error = nullptr;
  // GLib makes URIs from absolute paths only. If that fails, `error` is already set and Poppler is
  // not asked, so one message serves both steps. No password is passed, so a file that needs one
  // to open fails here.
  gchar* uri = g_filename_to_uri(fs::absolute(file).c_str(), nullptr, &error);
  ::PopplerDocument* doc = uri ? poppler_document_new_from_file(uri, nullptr, &error) : nullptr;
  g_free(uri);
  if (!doc) {
    say(why, "The file " + quoted(file) +
                 " is not a PDF that can be read: " + (error ? error->message : "unknown error") + ".");
    if (error) g_error_free(error);
    return nullptr;
  }
  return std::make_shared<LinuxPdfDocument>(doc, PdfSource{file, nullptr});
}

std::shared_ptr<PdfDocument> PopplerPdfService::open(std::shared_ptr<const Bytes> data, std::string* why) const {
  if (!data || data->empty()) {
    say(why, "The PDF in memory is empty.");
    return nullptr;
  }
  // The document reads from the bytes, which the source keeps alive.
  GBytes* bytes = g_bytes_new_static(data->data(), data->size());
  GError* error = nullptr;
  ::PopplerDocument* doc = poppler_document_new_from_bytes(bytes, nullptr, &error);
  // Poppler holds its own reference to this wrapper, which neither copies nor frees the bytes.
  g_bytes_unref(bytes);
  if (!doc) {
    say(why, std::string("The PDF in memory cannot be read: ") + (error ? error->message : "unknown error") + ".");
    if (error) g_error_free(error);
    return nullptr;
  }
  return std::make_shared<LinuxPdfDocument>(doc, PdfSource{{}, std::move(data)});
}

std::optional<Bytes> PopplerPdfService::imagePage(const Image& image, double width, double height,
                                                  const std::optional<Bytes>& jpeg, std::string* why) const {
  // The buffer must match the size exactly, because the loops below index it unchecked: 3 by 2
  // pixels need 24 bytes.
  if (image.width < 1 || image.height < 1 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    say(why, "The picture has no pixels.");
    return std::nullopt;
  }
  // Written as !(x > 0) so that NaN is refused too; infinity needs its own test.
  if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) {
    say(why, "A page must be wider and higher than 0 points.");
    return std::nullopt;
  }
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
  if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(picture);
    say(why, "There is no memory for the picture.");
    return std::nullopt;
  }
  cairo_surface_flush(picture);
  unsigned char* data = cairo_image_surface_get_data(picture);
  int stride = cairo_image_surface_get_stride(picture);
  for (int y = 0; y < image.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    const std::uint8_t* src = image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4;
    for (int x = 0; x < image.width; ++x) {
      std::uint32_t a = src[4 * x + 3];
      // cairo wants colours premultiplied by alpha. Adding 127 rounds to the nearest value: 201 at
      // alpha 128 gives 25855 / 255 = 101, where plain division would give 100. Opaque pixels stay
      // unchanged.
      auto pre = [a](std::uint32_t v) { return (v * a + 127) / 255; };
      row[x] = (a << 24) | (pre(src[4 * x]) << 16) | (pre(src[4 * x + 1]) << 8) | pre(src[4 * x + 2]);
    }
  }
  // cairo must be told that the pixels were changed behind its back.
  cairo_surface_mark_dirty(picture);
  Bytes* jpegCopy = nullptr;
  if (jpeg && !jpeg->empty()) {
    // With JPEG data attached, cairo can put those bytes into the PDF instead of encoding the
    // pixels anew, so they must show the same picture. The surface keeps a pointer, not a copy,
    // and frees this one through the callback when done with it.
    jpegCopy = new Bytes(*jpeg);
    cairo_surface_set_mime_data(
        picture, CAIRO_MIME_TYPE_JPEG, jpegCopy->data(), jpegCopy->size(),
        [](void* p) { delete static_cast<Bytes*>(p); }, jpegCopy);
  }
  Bytes out;
  cairo_surface_t* pdf = cairo_pdf_surface_create_for_stream(&appendBytes, &out, width, height);
  cairo_t* cr = cairo_create(pdf);
  // One picture pixel becomes width / image.width points: 3000 pixels across a 600-point page give
  // 0.2.
  cairo_scale(cr, width / image.width, height / image.height);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  // Finishing writes the rest of the PDF through appendBytes, so `out` is complete only from here
  // on, and errors of that last step show in the surface's status, read next.
  cairo_surface_finish(pdf);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(pdf);
  cairo_surface_destroy(pdf);
  cairo_surface_destroy(picture);
  if (status != CAIRO_STATUS_SUCCESS) {
    say(why, std::string("The page could not be drawn: ") + cairo_status_to_string(status) + ".");
    return std::nullopt;
  }
  return out;
}

std::unique_ptr<PdfAssembly> PopplerPdfService::newDocument() const { return std::make_unique<QpdfAssembly>(); }

}  // namespace chorvale::platform
