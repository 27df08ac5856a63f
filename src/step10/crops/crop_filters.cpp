/*
 * Turns a three-channel byte crop into a denoised, evenly lit and sharpened one. The crop is split
 * into lightness and two colour planes, non-local means smooths the lightness alone, and the
 * planes are joined again before the division by the median background and the unsharp mask. Those
 * last two work on one plane at a time, and a grey image has one plane filtered and copied to
 * three channels. The heavy loops keep running sums or histograms of the window and update them by
 * what enters and leaves, so their order of steps matters to the result. Tables held in function
 * statics are built on first use and then only read, which lets parallel lanes share them.
 */
#include "step10/crops/crop_filters.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/rounding.hpp"

#include "image/isa.hpp"
#include "par/lanes.hpp"
#include "par/pool.hpp"

namespace kyv::step10::detail {
namespace {

using Gray = Array2<std::uint8_t>;
using Color = Array3<std::uint8_t>;

// ---- L*a*b*

constexpr double kWhiteX = 0.950456;
constexpr double kWhiteZ = 1.088754;
// The two branches of lab_f meet here: the cube root of 0.008856 is about 0.2069, and 7.787 *
// 0.008856 + 16/116 gives the same. Changing one of the three constants alone opens a step between
// the branches.
constexpr double kCubeRootFloor = 0.008856;
constexpr double kSlope = 7.787;
constexpr double kOffset = 16.0 / 116.0;

// The straight piece keeps very dark values off the steep start of the cube root. At t = 0 it
// gives 16/116, which the lightness formula turns into exactly the 0 of black.
double lab_f(double t) { return t > kCubeRootFloor ? std::cbrt(t) : kSlope * t + kOffset; }

// The branch is chosen on the cube of the argument, which is the t that lab_f compared, so both
// directions switch at the same point.
double lab_f_inverse(double t) {
  const double cube = t * t * t;
  return cube > kCubeRootFloor ? cube : (t - kOffset) / kSlope;
}

// Takes blue, green, red and scales the bytes straight to 0..1, with no gamma step before the
// matrix. Lightness is stretched from 0..100 to 0..255 and the two colour axes are centred on 128.
// White gives x = y = z = 1 after the division by the white point, hence 255, 128, 128. The matrix
// rows sum to the white point, so any grey has fx, fy and fz alike and lands on 128, 128 too.
std::array<std::uint8_t, 3> compute_lab(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
  const double r = red / 255.0, g = green / 255.0, b = blue / 255.0;
  const double x = (0.412453 * r + 0.357580 * g + 0.180423 * b) / kWhiteX;
  const double y = 0.212671 * r + 0.715160 * g + 0.072169 * b;
  const double z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / kWhiteZ;
  const double fx = lab_f(x), fy = lab_f(y), fz = lab_f(z);
  return {round_u8((116.0 * fy - 16.0) * 255.0 / 100.0), round_u8(500.0 * (fx - fy) + 128.0),
          round_u8(200.0 * (fy - fz) + 128.0)};
}

using GreyTable = std::array<std::array<std::uint8_t, 3>, 256>;

// A function static is initialised once even when several threads arrive together, so the table
// needs no lock of its own.
const GreyTable& grey_lab_table() {
  static const GreyTable table = [] {
    GreyTable t{};
    for (int v = 0; v < 256; ++v) {
      const auto c = static_cast<std::uint8_t>(v);
      t[static_cast<std::size_t>(v)] = compute_lab(c, c, c);
    }
    return t;
  }();
  return table;
}

// ---- non-local means

constexpr std::size_t kBlockRows = 32;

// exp(-(ssd / count) / h2) for every whole sum up to the first that
// underflows to 0, which ends the table; larger sums weigh 0 too.
std::vector<float> weight_table(float h2, std::int64_t count) {
  // The sum is divided by count first, so the weight depends on the mean squared difference of a
  // patch and not on its size. For h2 100 and count 49 the exponent reaches the float underflow
  // near -104, which makes a table of roughly half a million entries.
  std::vector<float> t;
  for (std::int64_t s = 0;; ++s) {
    const float w = std::exp(-(static_cast<float>(s) / static_cast<float>(count)) / h2);
    t.push_back(w);
    if (!(w > 0.0f)) break;
  }
  return t;
}

// The chain's own parameters (h 10, template 7) are the common case.
const std::vector<float>& weights_for(float h2, std::int64_t count, std::vector<float>& scratch) {
  // The result refers either to this shared table or to the caller's scratch, so scratch must
  // outlive the use of the reference. The exact float comparison below works because 10 * 10 is
  // exactly 100 in a float; 49 is a 7 x 7 patch.
  static const std::vector<float> chain = weight_table(100.0f, 49);
  if (h2 == 100.0f && count == 49) return chain;
  scratch = weight_table(h2, count);
  return scratch;
}

// Row loops of the filter, compiled for each vector instruction set.

// The squared differences of one row pair added to the column sums, those of
// another taken off, in one pass.
KYV_ISA_CLONES void swap_rows(const std::uint8_t* __restrict p_in, const std::uint8_t* __restrict q_in,
                              const std::uint8_t* __restrict p_out, const std::uint8_t* __restrict q_out,
                              std::int32_t* __restrict column, std::size_t n) {
  for (std::size_t x = 0; x < n; ++x) {
    const std::int32_t a = static_cast<std::int32_t>(p_in[x]) - static_cast<std::int32_t>(q_in[x]);
    const std::int32_t b = static_cast<std::int32_t>(p_out[x]) - static_cast<std::int32_t>(q_out[x]);
    // The row taken off must have been added before with the same column offset; otherwise the
    // sums drift and could turn negative, and they are later used as table indices.
    column[x] += a * a - b * b;
  }
}

// With sign 1 the row pair enters the column sums, with -1 it leaves them. Both uses must pass the
// same pair of rows for the sums to return to what they were.
KYV_ISA_CLONES void add_rows(const std::uint8_t* __restrict p, const std::uint8_t* __restrict q,
                             std::int32_t* __restrict column, std::size_t n, std::int32_t sign) {
  for (std::size_t x = 0; x < n; ++x) {
    const std::int32_t d = static_cast<std::int32_t>(p[x]) - static_cast<std::int32_t>(q[x]);
    column[x] += sign * (d * d);
  }
}

// box[x] = the sum of column[x .. x + width); the sums stay far below 2^31.
KYV_ISA_CLONES void box_sums(const std::int32_t* __restrict column, std::size_t n, std::size_t width,
                             std::int32_t* __restrict box) {
  // Reads column up to index n + width - 2, so the caller must have that many entries beyond its
  // start. Adding one offset at a time over the whole row leaves no dependency between
  // neighbouring x, unlike a running sum, and so suits vector lanes.
  for (std::size_t x = 0; x < n; ++x) box[x] = column[x];
  for (std::size_t o = 1; o < width; ++o)
    for (std::size_t x = 0; x < n; ++x) box[x] += column[x + o];
}

KYV_ISA_CLONES void look_up_weights(const std::int32_t* __restrict box, std::size_t n, const float* __restrict table,
                                    std::int32_t last, float* __restrict weight) {
  // Clamping to the last index keeps the read inside the table, and since that entry is 0, a patch
  // too different to count gets no weight.
  for (std::size_t x = 0; x < n; ++x) weight[x] = table[std::min(box[x], last)];
}

// Each pixel's sums take its offset's weight after those of the offsets before.
KYV_ISA_CLONES void accumulate(const float* __restrict weight, const std::uint8_t* __restrict q,
                               float* __restrict sum_w, float* __restrict sum_v, std::size_t n) {
  for (std::size_t x = 0; x < n; ++x) {
    const float w = weight[x];
    sum_w[x] += w;
    sum_v[x] += w * static_cast<float>(q[x]);
  }
}

// The settings one filter run shares between its blocks. It holds references, so the planes and
// the table must live until the last block is done. A block reads rows of src beyond its own but
// writes only its own rows of out, so blocks can run at the same time without locks.
struct NlmeansJob {
  const Gray& src;
  Gray& out;
  std::ptrdiff_t t, s;  // template and search radius
  float h2;
  const std::vector<float>& table;
  std::int64_t full;  // offsets of an unclipped patch

  // Offsets in the order dy, then row, then dx: a pixel's sums still take the
  // offsets in the order (dy, dx), while the block's rows are swept once for
  // every dy rather than once for every offset, the column sums of all dx at
  // hand.
  void run_block(std::size_t block) const {
    const auto rows = static_cast<std::ptrdiff_t>(src.rows), cols = static_cast<std::ptrdiff_t>(src.cols);
    const auto y0 = static_cast<std::ptrdiff_t>(block * kBlockRows);
    const std::ptrdiff_t y1 = std::min(rows, y0 + static_cast<std::ptrdiff_t>(kBlockRows));
    const auto n = static_cast<std::size_t>(y1 - y0);
    const auto last_weight = static_cast<std::int32_t>(table.size() - 1);  // the table ends in a 0
    const auto width = static_cast<std::size_t>(cols);
    const std::size_t offsets = static_cast<std::size_t>(2 * s + 1);
    // The weight sums and weighted value sums cover the block's pixels. columns keeps one row of
    // column sums per dx, which is what lets the sweep below go down the rows with all dx in step;
    // weight and box are scratch for a single row.
    std::vector<float> sum_w(n * width, 0.0f), sum_v(n * width, 0.0f), weight(width);
    std::vector<std::int32_t> columns(offsets * width), box(width);
    const std::size_t patch = static_cast<std::size_t>(2 * t + 1);
    for (std::ptrdiff_t dy = -s; dy <= s; ++dy) {
      // Rows whose partner row lies inside; the same rows bound the patches.
      const std::ptrdiff_t ra = std::max<std::ptrdiff_t>(0, -dy), rb = std::min(rows, rows - dy);
      // For 100 rows, dy = 5 leaves rows 0 to 94 with a partner and dy = -5 leaves 5 to 99. The
      // block takes its share of these, and an empty share, as in an image with fewer rows than
      // the offset, is skipped.
      const std::ptrdiff_t ya = std::max(y0, ra), yb = std::min(y1, rb);
      if (ya >= yb) continue;
      // The rows of the patch around the first row ya, cut to those with a partner. The column
      // sums must start with exactly these rows, since the sweep only adds and removes one at a
      // time.
      const std::ptrdiff_t top = std::max(ya - t, ra), bottom = std::min(ya + t, rb - 1);
      for (std::ptrdiff_t dx = -s; dx <= s; ++dx) {
        const std::ptrdiff_t ca = std::max<std::ptrdiff_t>(0, -dx), cb = std::min(cols, cols - dx);
        if (ca >= cb) continue;
        std::int32_t* column = columns.data() + static_cast<std::size_t>(dx + s) * width;
        std::fill(column, column + width, 0);
        for (std::ptrdiff_t r = top; r <= bottom; ++r)
          add_rows(src.row(static_cast<std::size_t>(r)) + ca, src.row(static_cast<std::size_t>(r + dy)) + dx + ca,
                   column + ca, static_cast<std::size_t>(cb - ca), 1);
      }
      for (std::ptrdiff_t y = ya; y < yb; ++y) {
        // The patch rows that have a partner. With t = 3 and ra = 0, row 1 has rows 0 to 4, so 5
        // instead of 7. The sum is divided by the pairs really compared, so patches at the border
        // are not favoured for having fewer terms.
        const std::int64_t row_count = std::min(y + t, rb - 1) - std::max(y - t, ra) + 1;
        float* w_row = sum_w.data() + static_cast<std::size_t>(y - y0) * width;
        float* v_row = sum_v.data() + static_cast<std::size_t>(y - y0) * width;
        for (std::ptrdiff_t dx = -s; dx <= s; ++dx) {
          const std::ptrdiff_t ca = std::max<std::ptrdiff_t>(0, -dx), cb = std::min(cols, cols - dx);
          if (ca >= cb) continue;
          std::int32_t* column = columns.data() + static_cast<std::size_t>(dx + s) * width;
          // A patch clipped by the image, or one whose rows are clipped.
          auto clipped = [&](std::ptrdiff_t x) {
            // The patch's columns are cut to those whose partner column exists, and count follows
            // the cut. Reading column outside ca..cb would take in zeros that stand for no
            // comparison.
            const std::ptrdiff_t lo = std::max(x - t, ca), hi = std::min(x + t, cb - 1);
            std::int32_t sum = 0;
            for (std::ptrdiff_t i = lo; i <= hi; ++i) sum += column[i];
            const std::int64_t count = row_count * (hi - lo + 1);
            weight[static_cast<std::size_t>(x)] =
                count == full ? table[static_cast<std::size_t>(std::min(sum, last_weight))]
                              : std::exp(-(static_cast<float>(sum) / static_cast<float>(count)) / h2);
          };
          // Columns whose patch fits without clipping. With 100 columns, dx = 2 and t = 3, the
          // pairs run over 0 to 97 and the inner part over 3 to 94. The min and max leave the
          // range empty, never reversed, when the image is narrower than a patch.
          const std::ptrdiff_t inner_a = std::min(ca + t, cb), inner_b = std::max(cb - t, inner_a);
          if (row_count == 2 * t + 1 && inner_b > inner_a) {
            for (std::ptrdiff_t x = ca; x < inner_a; ++x) clipped(x);
            const auto m = static_cast<std::size_t>(inner_b - inner_a);
            // box[0] belongs to pixel inner_a, whose patch begins t columns to its left. The last
            // sum ends at column cb - 1, so the read stays among the pairs that exist.
            box_sums(column + (inner_a - t), m, patch, box.data());
            look_up_weights(box.data(), m, table.data(), last_weight, weight.data() + inner_a);
            for (std::ptrdiff_t x = inner_b; x < cb; ++x) clipped(x);
          } else {
            for (std::ptrdiff_t x = ca; x < cb; ++x) clipped(x);
          }
          const auto m = static_cast<std::size_t>(cb - ca);
          // The value averaged into pixel (y, x) is the one at (y + dy, x + dx), the centre of the
          // partner patch.
          accumulate(weight.data() + ca, src.row(static_cast<std::size_t>(y + dy)) + dx + ca, w_row + ca, v_row + ca,
                     m);
          // The column sums move down a row: the row leaving the patches out, the row entering in.
          const bool out_row = y - t >= ra, in_row = y + t + 1 < rb;
          // Near the top no row leaves yet, and near the bottom none enters. With t = 3 and ra =
          // 0, going on from row 2 only adds row 6; going on from row 3 also drops row 0. This
          // must come after the weights of row y are taken, as they need the sums still centred on
          // y.
          const auto row_of = [&](std::ptrdiff_t r) { return src.row(static_cast<std::size_t>(r)) + ca; };
          const auto partner = [&](std::ptrdiff_t r) { return src.row(static_cast<std::size_t>(r + dy)) + dx + ca; };
          if (out_row && in_row)
            swap_rows(row_of(y + t + 1), partner(y + t + 1), row_of(y - t), partner(y - t), column + ca, m);
          else if (out_row)
            add_rows(row_of(y - t), partner(y - t), column + ca, m, -1);
          else if (in_row)
            add_rows(row_of(y + t + 1), partner(y + t + 1), column + ca, m, 1);
        }
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* in = src.row(static_cast<std::size_t>(y0) + i);
      std::uint8_t* o = out.row(static_cast<std::size_t>(y0) + i);
      for (std::size_t x = 0; x < width; ++x) {
        const float w = sum_w[i * width + x];
        // For a nonzero h the pixel's own offset has sum 0 and weight 1, so the divisor is at
        // least 1. With h = 0 that offset gives 0 / 0, the comparison with a NaN fails and the
        // input byte is kept.
        o[x] = w > 0.0f ? round_u8(sum_v[i * width + x] / w) : in[x];
      }
    }
  }
};

// ---- planes of a colour image

Gray channel_of(const Color& image, std::size_t k) {
  // The plane can start uninitialised because the loop writes all its pixels. Channels lie
  // interleaved, so channel k of pixel i is at i * ch + k.
  Gray plane(image.rows, image.cols, kUninitialised);
  const std::size_t n = image.rows * image.cols, ch = image.channels;
  for (std::size_t i = 0; i < n; ++i) plane.data[i] = image.data[i * ch + k];
  return plane;
}

void put_channel(Color& image, std::size_t k, const Gray& plane) {
  const std::size_t n = image.rows * image.cols, ch = image.channels;
  for (std::size_t i = 0; i < n; ++i) image.data[i * ch + k] = plane.data[i];
}

// The callers index pixels as 3 * i, so another channel count has to be stopped before any loop
// runs.
void require_colour(const Color& image, const char* what) {
  if (image.channels != 3)
    throw std::invalid_argument(std::string(what) + " takes an image of three channels, not " +
                                std::to_string(image.channels) + ".");
}

// Whether every pixel has its three channels alike, as a grey page's have.
bool channels_alike(const Color& image) {
  const std::uint8_t* px = image.data.data();
  std::uint8_t differ = 0;
  // The differences are gathered with OR and tested at the end, so the loop has no early exit and
  // no branch per pixel.
  for (std::size_t i = 0; i < image.rows * image.cols; ++i, px += 3)
    differ |= static_cast<std::uint8_t>((px[0] ^ px[1]) | (px[1] ^ px[2]));
  return differ == 0;
}

// Runs `filter` on each channel; a channel equal to an earlier one takes its result.
template <class F>
Color per_channel(const Color& image, F&& filter) {
  // The filter must return a plane of the input's size and give equal results for equal planes,
  // because results are reused between channels.
  Color out(image.rows, image.cols, 3, kUninitialised);
  if (channels_alike(image)) {
    // One plane filtered once, without comparing the planes.
    const Gray result = filter(channel_of(image, 0));
    for (std::size_t i = 0; i < result.data.size(); ++i)
      out.data[3 * i] = out.data[3 * i + 1] = out.data[3 * i + 2] = result.data[i];
    return out;
  }
  Gray planes[3], results[3];
  for (std::size_t k = 0; k < 3; ++k) {
    planes[k] = channel_of(image, k);
    std::size_t same = k;
    for (std::size_t j = 0; j < k; ++j)
      if (planes[j].data == planes[k].data) {
        same = j;
        break;
      }
    // same is either k itself or a smaller index, whose result is already filled in, so the lookup
    // never meets an empty plane.
    results[k] = same == k ? filter(planes[k]) : results[same];
    put_channel(out, k, results[k]);
  }
  return out;
}

// Must stay odd and at most 255, or median_filter throws. It reaches 25 pixels to either side.
constexpr std::size_t kShadowWindow = 51;

// Dividing by the local median removes slow changes of light: ink 50 on paper 200 gives 64, and so
// does ink 25 on shaded paper 100, while the paper itself gives 255 in both places. A background
// of 0 yields 0 to avoid the division.
Gray shadow_free(const Gray& plane) {
  const Gray background = median_filter(plane, kShadowWindow);
  Gray out(plane.rows, plane.cols, kUninitialised);
  std::uint8_t lo = 255, hi = 0;
  for (std::size_t i = 0; i < plane.data.size(); ++i) {
    const std::uint8_t bg = background.data[i];
    const std::uint8_t v = bg == 0 ? 0 : round_u8(static_cast<float>(plane.data[i]) / static_cast<float>(bg) * 255.0f);
    out.data[i] = v;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // A flat plane has no span to divide by and keeps its quotients. Otherwise the range is
  // stretched to the full byte: with lo 64 and hi 255, 64 becomes 0 and 255 stays.
  if (lo < hi) {
    // The stretch of each byte value, once.
    const float span = static_cast<float>(hi - lo);
    std::array<std::uint8_t, 256> stretched{};
    for (int v = lo; v <= hi; ++v)
      stretched[static_cast<std::size_t>(v)] = round_u8(static_cast<float>(v - lo) / span * 255.0f);
    for (std::uint8_t& v : out.data) v = stretched[v];
  }
  return out;
}

// Three sigmas to either side; the outermost tap is exp(-4.5), about 0.011 of the centre one. The
// padding and the tap count below follow from this radius.
constexpr int kGaussRadius = 9;
constexpr float kGaussSigma = 3.0f;

std::array<float, 2 * kGaussRadius + 1> gauss_taps() {
  std::array<float, 2 * kGaussRadius + 1> w{};
  float sum = 0.0f;
  for (int i = -kGaussRadius; i <= kGaussRadius; ++i) {
    const float q = static_cast<float>(i) / kGaussSigma;
    const int tap = i + kGaussRadius;
    w[static_cast<std::size_t>(tap)] = std::exp(-0.5f * (q * q));
    sum += w[static_cast<std::size_t>(tap)];
  }
  // Scaled to a sum of 1, so the blur leaves an even area at its own value.
  for (float& v : w) v /= sum;
  return w;
}

// Blurs across, then down, and pushes each pixel away from the blur by half their difference. A
// pixel of 100 with a blur of 140 becomes 150 - 70 = 80, one of 200 with a blur of 160 becomes
// 220, and an even area stays as it is.
Gray sharpened(const Gray& plane) {
  const auto w = gauss_taps();
  const std::size_t rows = plane.rows, cols = plane.cols;
  const auto last_col = static_cast<std::ptrdiff_t>(cols) - 1, last_row = static_cast<std::ptrdiff_t>(rows) - 1;
  // The rows blurred across, rounded to bytes and kept as floats, so that
  // the pass down converts each once instead of once a tap.
  std::vector<float> across(rows * cols);
  // One row with its edge pixels repeated kGaussRadius times on either side.
  // The taps run outermost so that the row's sums go along in vector lanes;
  // each sum still adds its taps in order from 0.
  std::vector<float> padded(cols + 2 * kGaussRadius), row_sum(cols);
  for (std::size_t y = 0; y < rows; ++y) {
    const std::uint8_t* in = plane.row(y);
    for (std::ptrdiff_t x = -kGaussRadius; x <= last_col + kGaussRadius; ++x)
      padded[static_cast<std::size_t>(x + kGaussRadius)] =
          static_cast<float>(in[std::clamp<std::ptrdiff_t>(x, 0, last_col)]);
    std::fill(row_sum.begin(), row_sum.end(), 0.0f);
    for (std::size_t i = 0; i < w.size(); ++i) {
      const float wi = w[i];
      // Tap i reads padded[x + i]; the middle tap 9 thus falls on pixel x itself, and the padding
      // lets the outer taps run without a bounds test.
      const float* p = padded.data() + i;
      for (std::size_t x = 0; x < cols; ++x) row_sum[x] += wi * p[x];
    }
    float* o = across.data() + y * cols;
    // Rounding between the two passes is part of the result; keeping the fractions would shift
    // some output bytes.
    for (std::size_t x = 0; x < cols; ++x) o[x] = static_cast<float>(round_u8(row_sum[x]));
  }
  Gray out(rows, cols, kUninitialised);
  std::vector<float> s(cols);
  for (std::ptrdiff_t y = 0; y <= last_row; ++y) {
    std::fill(s.begin(), s.end(), 0.0f);
    for (int i = -kGaussRadius; i <= kGaussRadius; ++i) {
      // Rows beyond the edge repeat the first or last row, as the padding does for columns.
      const float* in = across.data() + static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(y + i, 0, last_row)) * cols;
      const int tap = i + kGaussRadius;
      const float wi = w[static_cast<std::size_t>(tap)];
      for (std::size_t x = 0; x < cols; ++x) s[x] += wi * in[x];
    }
    const std::uint8_t* in = plane.row(static_cast<std::size_t>(y));
    std::uint8_t* o = out.row(static_cast<std::size_t>(y));
    for (std::size_t x = 0; x < cols; ++x)
      o[x] = round_u8(1.5f * static_cast<float>(in[x]) - 0.5f * static_cast<float>(round_u8(s[x])));
  }
  return out;
}

// ---- median

template <std::size_t N>
inline void add_bins(std::uint16_t* __restrict to, const std::uint16_t* __restrict from) {
  for (std::size_t v = 0; v < N; ++v) to[v] = static_cast<std::uint16_t>(to[v] + from[v]);
}

template <std::size_t N>
inline void move_bins(std::uint16_t* __restrict to, const std::uint16_t* __restrict come,
                      const std::uint16_t* __restrict gone) {
  // The arithmetic runs in int and is cut back to 16 bits. The bins of gone must already be
  // counted in to, so the true result is never negative.
  for (std::size_t v = 0; v < N; ++v) to[v] = static_cast<std::uint16_t>(to[v] + come[v] - gone[v]);
}

// One image row into (step 1) or out of (step -1) the column histograms.
void count_median_row(const std::uint8_t* p, std::size_t cols, std::uint16_t* fine, std::uint16_t* coarse, int step) {
  // The fine bin is the byte itself and the coarse one its upper four bits: 183 goes to fine bin
  // 183 and coarse bin 11, as 183 = 11 * 16 + 7. Both must change together, because the search
  // picks a coarse bin first and then looks inside it.
  for (std::size_t x = 0; x < cols; ++x) {
    fine[x * 256 + p[x]] = static_cast<std::uint16_t>(fine[x * 256 + p[x]] + step);
    coarse[x * 16 + (p[x] >> 4)] = static_cast<std::uint16_t>(coarse[x * 16 + (p[x] >> 4)] + step);
  }
}

}  // namespace

// A value out of range falls back to 11 and is not clamped, so 25 gives 11 and not 21. An even
// value passes, and the halving in nlmeans_gray makes 10 act like 11.
std::int64_t nlmeans_search_window(std::int64_t value) { return value >= 3 && value <= 21 ? value : 11; }

std::array<std::uint8_t, 3> bgr_to_lab(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
  if (blue == green && green == red) return grey_lab_table()[blue];
  return compute_lab(blue, green, red);
}

// Undoes the byte scaling of compute_lab and returns blue, green, red, the order of the matrix
// rows here. 255, 128, 128 gives fx = fy = fz = 1 and so white. The bytes were rounded on the way
// in, so a round trip need not restore a colour exactly.
std::array<std::uint8_t, 3> lab_to_bgr(std::uint8_t l, std::uint8_t a, std::uint8_t b) {
  const double fy = (l * 100.0 / 255.0 + 16.0) / 116.0;
  const double fx = fy + (a - 128.0) / 500.0;
  const double fz = fy - (b - 128.0) / 200.0;
  const double x = kWhiteX * lab_f_inverse(fx), y = lab_f_inverse(fy), z = kWhiteZ * lab_f_inverse(fz);
  return {round_u8(255.0 * (0.055648 * x - 0.204043 * y + 1.057311 * z)),
          round_u8(255.0 * (-0.969256 * x + 1.875991 * y + 0.041556 * z)),
          round_u8(255.0 * (3.240479 * x - 1.537150 * y - 0.498535 * z))};
}

LabPlanes bgr_to_lab_planes(const Array3<std::uint8_t>& image) {
  require_colour(image, "The L*a*b* conversion");
  LabPlanes p{Gray(image.rows, image.cols, kUninitialised), Gray(image.rows, image.cols, kUninitialised),
              Gray(image.rows, image.cols, kUninitialised)};
  const GreyTable& grey = grey_lab_table();
  for (std::size_t i = 0; i < image.rows * image.cols; ++i) {
    const std::uint8_t* px = image.data.data() + 3 * i;
    // Grey pixels take the table's entry, which compute_lab filled, so the shortcut changes the
    // speed and not the values.
    const auto lab = px[0] == px[1] && px[1] == px[2] ? grey[px[0]] : compute_lab(px[0], px[1], px[2]);
    p.l.data[i] = lab[0];
    p.a.data[i] = lab[1];
    p.b.data[i] = lab[2];
  }
  return p;
}

Array3<std::uint8_t> lab_planes_to_bgr(const LabPlanes& planes) {
  Color out(planes.l.rows, planes.l.cols, 3, kUninitialised);
  // Most pixels of a page are grey, a = b = 128: their colours by lightness.
  std::array<std::array<std::uint8_t, 3>, 256> grey{};
  for (int v = 0; v < 256; ++v) grey[static_cast<std::size_t>(v)] = lab_to_bgr(static_cast<std::uint8_t>(v), 128, 128);
  for (std::size_t i = 0; i < planes.l.data.size(); ++i) {
    const std::uint8_t l = planes.l.data[i], a = planes.a.data[i], b = planes.b.data[i];
    const auto bgr = a == 128 && b == 128 ? grey[l] : lab_to_bgr(l, a, b);
    std::copy(bgr.begin(), bgr.end(), out.data.begin() + static_cast<std::ptrdiff_t>(3 * i));
  }
  return out;
}

Array2<std::uint8_t> nlmeans_gray(const Array2<std::uint8_t>& plane, float h, std::int64_t template_size,
                                  std::int64_t search_size, bool parallel, simd::Level) {
  Gray out(plane.rows, plane.cols);
  if (plane.empty()) return out;
  // Sizes are halved to radii: a template of 7 gives 3 and a search of 11 gives 5. Even sizes
  // therefore act as the next odd one, and full counts the patch from the radius, not from the
  // size given.
  const std::ptrdiff_t t = std::max<std::int64_t>(template_size / 2, 0);
  const std::ptrdiff_t s = std::max<std::int64_t>(search_size / 2, 0);
  const float h2 = h * h;
  const std::int64_t full = (2 * t + 1) * (2 * t + 1);
  std::vector<float> scratch;
  const NlmeansJob job{plane, out, t, s, h2, weights_for(h2, full, scratch), full};
  // Rounded up so that a short last block is kept: 70 rows make blocks of 32, 32 and 6. The number
  // of lanes does not alter the output, since a pixel's sums are built within one block and in a
  // fixed order.
  const std::size_t blocks = (plane.rows + kBlockRows - 1) / kBlockRows;
  const std::size_t lanes = parallel ? static_cast<std::size_t>(par::kyv_threads()) : 1;
  par::for_each_index_limited(blocks, std::min(lanes, blocks), [&](std::size_t b) { job.run_block(b); });
  return out;
}

Array2<std::uint8_t> median_filter(const Array2<std::uint8_t>& plane, std::size_t window) {
  // The bins are 16 bits wide and a window puts up to window * window pixels in one: 255 * 255 =
  // 65025 still fits, 257 * 257 = 66049 would not. An odd window gives a middle value.
  if (window % 2 == 0 || window > 255)
    throw std::invalid_argument("The median window must be odd and at most 255, not " + std::to_string(window) + ".");
  Gray out(plane.rows, plane.cols, kUninitialised);
  if (plane.empty()) return out;
  const auto r = static_cast<std::ptrdiff_t>(window / 2);
  // For a window of 51 there are 2601 values, so rank is 1300, with 1300 values on either side of
  // the median.
  const std::size_t rank = window * window / 2;
  const auto rows = static_cast<std::ptrdiff_t>(plane.rows), cols = static_cast<std::ptrdiff_t>(plane.cols);
  auto row_at = [&](std::ptrdiff_t y) { return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(y, 0, rows - 1)); };
  auto col_at = [&](std::ptrdiff_t x) { return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(x, 0, cols - 1)); };

  // Per column: 256 fine and 16 coarse bins over the window's rows.
  std::vector<std::uint16_t> fine(plane.cols * 256, 0), coarse(plane.cols * 16, 0);
  // Fills the histograms for row 0. Rows above the image count as row 0 again, so the total per
  // column is the full window height even at the edges, which the fixed rank relies on.
  for (std::ptrdiff_t i = -r; i <= r; ++i)
    count_median_row(plane.row(row_at(i)), plane.cols, fine.data(), coarse.data(), 1);

  // The window's coarse bins follow every step along the row; each group of 16
  // fine bins is brought up to the current column only when the median falls
  // in it, from the column it was last brought to (or summed afresh when that
  // lies a window or more behind).
  alignas(64) std::array<std::uint16_t, 256> kernel_fine{};
  alignas(64) std::array<std::uint16_t, 16> kernel_coarse{};
  std::array<std::ptrdiff_t, 16> fine_at{};
  const std::size_t k = window;
  bool top_half = true;
  for (std::ptrdiff_t y = 0; y < rows; ++y) {
    if (y > 0) {
      const std::size_t gone = row_at(y - 1 - r), come = row_at(y + r);
      if (gone != come) {
        count_median_row(plane.row(gone), plane.cols, fine.data(), coarse.data(), -1);
        count_median_row(plane.row(come), plane.cols, fine.data(), coarse.data(), 1);
      }
    }
    // The column histograms have just moved down a row, so what the window held for the previous
    // row no longer holds and is built anew.
    kernel_coarse.fill(0);
    for (std::ptrdiff_t j = -r; j <= r; ++j) add_bins<16>(kernel_coarse.data(), &coarse[col_at(j) * 16]);
    // Marks all groups as long out of date, which forces a fresh sum at their first use in this
    // row. Half of the minimum is far enough behind for that, and x - from cannot overflow as it
    // would with the minimum itself.
    fine_at.fill(std::numeric_limits<std::ptrdiff_t>::min() / 2);
    std::uint8_t* o = out.row(static_cast<std::size_t>(y));
    for (std::ptrdiff_t x = 0; x < cols; ++x) {
      if (x > 0) {
        const std::size_t gone = col_at(x - 1 - r), come = col_at(x + r);
        if (gone != come) move_bins<16>(kernel_coarse.data(), &coarse[come * 16], &coarse[gone * 16]);
      }
      // The window holds an odd count, so the median is the rank-th value
      // from either end; it is sought from the end the last one lay nearer,
      // which on pale paper is the top.
      const bool from_top = top_half;
      // Both scans step on while the values passed do not exceed rank, and stop in the bin holding
      // the median. The bins total 2 * rank + 1, so a scan ends before it runs off the array.
      // passed carries on into the fine bins.
      std::size_t passed = 0, c = 0;
      if (from_top) {
        c = 15;
        while (passed + kernel_coarse[c] <= rank) passed += kernel_coarse[c--];
      } else {
        while (passed + kernel_coarse[c] <= rank) passed += kernel_coarse[c++];
      }
      std::uint16_t* group = kernel_fine.data() + c * 16;
      const std::ptrdiff_t from = fine_at[c];
      // Once the group is a whole window behind, the old and new windows share no columns, and a
      // fresh sum over the window is no more work than stepping through the gap.
      if (x - from >= static_cast<std::ptrdiff_t>(k)) {
        std::fill(group, group + 16, 0);
        for (std::ptrdiff_t j = x - r; j <= x + r; ++j) add_bins<16>(group, &fine[col_at(j) * 256 + c * 16]);
      } else {
        for (std::ptrdiff_t p = from + 1; p <= x; ++p) {
          const std::size_t gone = col_at(p - 1 - r), come = col_at(p + r);
          if (gone != come) move_bins<16>(group, &fine[come * 256 + c * 16], &fine[gone * 256 + c * 16]);
        }
      }
      fine_at[c] = x;
      std::size_t v = 0;
      if (from_top) {
        v = 15;
        while (passed + group[v] <= rank) passed += group[v--];
      } else {
        while (passed + group[v] <= rank) passed += group[v++];
      }
      o[x] = static_cast<std::uint8_t>(c * 16 + v);
      // A hint for the next pixel's starting end. It affects the length of the scan but not the
      // median found.
      top_half = c >= 8;
    }
  }
  return out;
}

Array3<std::uint8_t> remove_shadows(const Array3<std::uint8_t>& image) {
  require_colour(image, "The shadow removal");
  return per_channel(image, shadow_free);
}

Array3<std::uint8_t> unsharp_mask(const Array3<std::uint8_t>& image) {
  require_colour(image, "The unsharp mask");
  return per_channel(image, sharpened);
}

// Measures fine grain by a 3 x 3 mask with rows 1 -2 1, -2 4 -2, 1 -2 1. Its rows and columns sum
// to 0, so even areas, smooth slopes and straight level or upright lines give no response.
double noise_measure(const Array2<std::uint8_t>& plane) {
  // Without an inner pixel there is nothing to measure; this also keeps rows - 2 and cols - 2 from
  // wrapping below.
  if (plane.rows < 3 || plane.cols < 3) return 0.0;
  // |response| is at most 16 x 255.
  std::vector<std::uint64_t> counts(16 * 255 + 1, 0);
  const auto at = [&](std::size_t y, std::size_t x) { return static_cast<int>(plane.at(y, x)); };
  for (std::size_t y = 1; y + 1 < plane.rows; ++y)
    for (std::size_t x = 1; x + 1 < plane.cols; ++x) {
      const int r = at(y - 1, x - 1) + at(y - 1, x + 1) + at(y + 1, x - 1) + at(y + 1, x + 1) -
                    2 * (at(y - 1, x) + at(y + 1, x) + at(y, x - 1) + at(y, x + 1)) + 4 * at(y, x);
      ++counts[static_cast<std::size_t>(std::abs(r))];
    }
  const std::uint64_t n = static_cast<std::uint64_t>(plane.rows - 2) * (plane.cols - 2);
  std::uint64_t below = 0;
  std::size_t median = 0;
  while (below + counts[median] <= (n - 1) / 2) below += counts[median++];
  // The mask scales the deviation of independent noise by 6, the root of its summed squares, and
  // 0.6745 is the median of the absolute value of a standard normal variable. A median response of
  // 4 thus reads as a deviation of about 0.99.
  return static_cast<double>(median) / (6.0 * 0.6745);
}

// Smoothing comes before the sharpening, which would otherwise strengthen the grain as well. With
// no noise_floor the smoothing always runs; with one it runs when the measured lightness noise
// reaches the floor. The later two steps run either way.
Array3<std::uint8_t> clean_staff_crop(const Array3<std::uint8_t>& image, bool parallel, std::int64_t search_size,
                                      std::optional<float> noise_floor) {
  // An empty crop goes back as it came, ahead of the channel check, so it does not throw whatever
  // its channel count.
  if (image.rows == 0 || image.cols == 0) return image;
  LabPlanes lab = bgr_to_lab_planes(image);
  if (!noise_floor || noise_measure(lab.l) >= static_cast<double>(*noise_floor))
    lab.l = nlmeans_gray(lab.l, 10.0f, 7, nlmeans_search_window(search_size), parallel, simd::Level::plain);
  return unsharp_mask(remove_shadows(lab_planes_to_bgr(lab)));
}

}  // namespace kyv::step10::detail
