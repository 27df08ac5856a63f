#pragma once
// The decoder canvas of a staff: 256 rows by 1280 columns, blue, green, red,
// white wherever no staff ink is placed. The staff's crop is cut with room
// for ledger lines, cleaned, freed of page text (a braced pair) and of ink a
// neighbour hangs into it, straightened along the staff's bend, freed of
// large dark blobs at its edge and scaled into the canvas: at column 0,
// centred in the top 128 rows (all 256 rows for a braced pair read as one
// ten-line staff).
//
// Staves are numbered in page staff order: systems in list order, the staves
// of a system in stored order. Pages come as read (red, green, blue); every
// entry works on its own blue, green, red copy.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "core/array.hpp"
#include "core/point.hpp"
#include "staff/base/records.hpp"
#include "staff/base/staff_ranges.hpp"
#include "step10/crops/text_erase.hpp"

namespace kyv::step10 {

inline constexpr std::size_t kCanvasRows = 256;
inline constexpr std::size_t kCanvasCols = 1280;

struct PreparedStaff {
  std::uint64_t index = 0;  // page staff index
  Array3<std::uint8_t> canvas;
};

struct PairCrop {
  Array3<std::uint8_t> canvas;
  std::vector<text_erase::Dot> dots;  // page coordinates; empty unless a braced pair of five-line staves
};

// Called once per staff, from the lane that prepared it: possibly from
// several threads at once and in completion order.
using PreparedStaffSink = std::function<void(PreparedStaff)>;

std::size_t staff_count(const std::vector<staff::MultiStaff>& systems);

// The decoder's grey input of a canvas: round(0.114 b + 0.587 g + 0.299 r).
Array2<std::uint8_t> bgr_to_gray(const Array3<std::uint8_t>& image);

// Every staff's canvas, in page staff order. Refuses an empty system list.
std::vector<Array3<std::uint8_t>> prepare_staffs_for_decoder(const Array3<std::uint8_t>& page,
                                                             const std::vector<staff::MultiStaff>& systems,
                                                             const config::Step10Options& options,
                                                             const config::Step10Diagnostics& diagnostics,
                                                             const config::StaffPrepOptions& staff_prep);

// Prepares the staves on the engine pool and hands each canvas to `sink` as
// soon as it is ready. The first failure of any lane is rethrown after all
// lanes have ended; canvases already handed on stay handed on.
void prepare_staffs_for_decoder_streaming(const Array3<std::uint8_t>& page,
                                          const std::vector<staff::MultiStaff>& systems, const PreparedStaffSink& sink,
                                          const config::Step10Options& options,
                                          const config::Step10Diagnostics& diagnostics,
                                          const config::StaffPrepOptions& staff_prep);

// One staff by page staff index, on the calling thread.
Array3<std::uint8_t> prepare_one_staff(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems,
                                       std::size_t index, const config::Step10Options& options,
                                       const config::Step10Diagnostics& diagnostics,
                                       const config::StaffPrepOptions& staff_prep);

// The same, with the staccato dots the text erase found in a braced pair.
PairCrop prepare_pair_without_dots(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems,
                                   std::size_t index, const config::Step10Options& options,
                                   const config::Step10Diagnostics& diagnostics,
                                   const config::StaffPrepOptions& staff_prep);

namespace detail {

// A box of whole pixels; the far row and column lie outside it.
struct Box {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const Box&) const = default;
};

struct CroppedImage {
  Array3<std::uint8_t> image;
  std::int32_t x = 0;  // its top-left pixel in the image it was cut from
  std::int32_t y = 0;
};

// Corners rounded half away from zero and clamped to the image (columns
// 0..cols - 1, rows 0..rows - 1), the far corner raised to the near one.
Box box_from_corners(std::size_t rows, std::size_t cols, Point a, Point b);

// The box of the corners cut out of the image; an empty height or width
// gives 1 row or 1 column of 0. The image's last row and column never enter.
CroppedImage crop_box(const Array3<std::uint8_t>& image, Point a, Point b);

// (rows, columns) of an image of the given size scaled by k, at least 1 each.
std::pair<std::size_t, std::size_t> scaled_size(std::size_t rows, std::size_t cols, float k);

// Bilinear resampling, pixel centres aligned, neighbours clamped to the image.
Array3<std::uint8_t> resize_bilinear(const Array3<std::uint8_t>& image, std::size_t rows, std::size_t cols);

// The window (columns x0..x1 - 1, rows y0..y1 - 1) of the image scaled by k,
// made without scaling the rest of the image.
Array3<std::uint8_t> resized_window(const Array3<std::uint8_t>& image, float k, const Box& window);

// The polyline with (0, first y) put in front and (width, last y) at the end.
std::vector<Point> extend_to_edges(std::vector<Point> polyline, float width);

// The crop warped so that the staff's middle line, read in bands across the
// crop, comes out level; a copy when the crop is under 12 x 20 pixels, the
// staff has no samples or no band finds three points.
Array3<std::uint8_t> dewarp_staff_crop(const Array3<std::uint8_t>& crop, const staff::Staff& staff);

// Crop coordinates (the page scaled by k, from the page point (ox, oy)) back to the page.
void dots_to_page(std::vector<text_erase::Dot>& dots, float k, float ox, float oy);

// One staff's canvas from the blue, green, red page. `staves` lists every
// staff of the page in page staff order, this one included; `parallel` lets
// the denoiser use the pool; `dots`, when given, receives the text erase's
// dots in page coordinates.
Array3<std::uint8_t> prepare_one_staff_bgr(const Array3<std::uint8_t>& page, const staff::Staff& staff,
                                           const std::vector<staff::StaffRange>& ranges,
                                           const std::vector<const staff::Staff*>& staves, bool parallel,
                                           const config::Step10Options& options,
                                           const config::Step10Diagnostics& diagnostics,
                                           const config::StaffPrepOptions& staff_prep,
                                           std::vector<text_erase::Dot>* dots);

}  // namespace detail
}  // namespace kyv::step10
