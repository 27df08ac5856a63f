/*
 * Turns text crops into readings with a confidence and a place for each character. A crop is
 * enlarged if it is low, bounded, resized to 48 rows, padded and normalised; the model's best
 * class per step is then decoded greedily and trimmed. Lists are read either in batches of equal
 * width or crop by crop over claimed lanes, and the answers return in the order of the crops. On
 * top of that, crops may be routed to a second recogniser by flag, and weak readings may be tried
 * again with a fallback one. The label re-read instead hands out the model's full output for
 * scoring.
 */
#include "pipeline/page_text/reading/recogniser.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>

#include "core/utf8.hpp"
#include "ml/tensor.hpp"
#include "par/pool.hpp"
#include "pipeline/page_text/reading/detector.hpp"
#include "pipeline/page_text/words/language.hpp"
#include "pipeline/page_text/reading/resize.hpp"
#include "pipeline/page_text/reading/sessions.hpp"

namespace kyv::pipeline::page_text {
namespace {

// The width calculations below use 48.0 as a literal, so this value and theirs have to change
// together.
constexpr std::size_t kRecRows = 48;

// Keys' cubic kernel with a = -0.75.
double keys_weight(double t) {
  // The weight is 1 at distance 0 and 0 at distances 1 and 2, so a sample falling exactly on a
  // pixel returns that pixel. Halfway between two pixels the four weights are -0.09375, 0.59375,
  // 0.59375 and -0.09375, which sum to 1.
  t = std::abs(t);
  if (t <= 1.0) return 1.25 * t * t * t - 2.25 * t * t + 1.0;
  if (t < 2.0) return -0.75 * t * t * t + 3.75 * t * t - 6.0 * t + 3.0;
  return 0.0;
}

bool is_trim_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The blanks are one byte and one place each.
void trim(RecReading& r) {
  // This refers to r.text itself, so the text is replaced last, after both ends have been
  // measured.
  const std::string& s = r.text;
  std::size_t b = 0, e = s.size();
  while (b < e && is_trim_blank(s[b])) ++b;
  while (e > b && is_trim_blank(s[e - 1])) --e;
  // Places are cut by as many entries as blanks were cut from each end, which keeps them in step
  // with the characters. When there are fewer places than blanks to cut, they are left as they
  // are.
  if (r.places.size() >= b + (s.size() - e)) {
    r.places.erase(r.places.end() - static_cast<std::ptrdiff_t>(s.size() - e), r.places.end());
    r.places.erase(r.places.begin(), r.places.begin() + static_cast<std::ptrdiff_t>(b));
  }
  r.text = s.substr(b, e - b);
}

// Looks for the plain apostrophe and for the UTF-8 bytes of U+2019.
bool holds_apostrophe(const std::string& s) {
  return s.find('\'') != std::string::npos || s.find("\xE2\x80\x99") != std::string::npos;
}

// An empty string counts as ASCII.
bool all_ascii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Lanes claimed from the engine's extra-lane count, all given back when the
// holder goes, whichever way the reading ends.
struct LaneClaims {
  // Raised only after a claim has succeeded, so the destructor gives back exactly what was taken,
  // also when an exception unwinds the reading.
  std::size_t held = 0;
  LaneClaims() = default;
  LaneClaims(const LaneClaims&) = delete;
  LaneClaims& operator=(const LaneClaims&) = delete;
  ~LaneClaims() {
    for (; held > 0; --held) par::release_extra_lane();
  }
};

// One crop's result on the lane path. A worker writes only the slot whose index it drew, so the
// slots need no lock; empty stays true when the crop had nothing to read.
struct Slot {
  RecReading reading;
  std::size_t width = 0;
  bool empty = true;
};

// The map is ordered, so the groups are added by rising width.
void add_group(std::map<std::size_t, std::uint64_t>& widths, RecStats& stats) {
  for (const auto& [w, n] : widths) stats.groups.emplace_back(w, n);
}

}  // namespace

// The least width is 320, reached at an aspect of 20/3. A crop of 40 x 100 gets 320 and one of 40
// x 400 gets 480; zero rows count as one.
std::size_t rec_input_width(std::size_t rows, std::size_t cols) {
  const double aspect = static_cast<double>(cols) / static_cast<double>(std::max<std::size_t>(rows, 1));
  const double w = std::trunc(48.0 * std::max(aspect, 6.666666666666667));
  return w < 1.0 ? 1 : static_cast<std::size_t>(w);
}

namespace {
// The padded input width and the width the crop is resized to within it.
std::pair<std::size_t, std::size_t> rec_widths(std::size_t rows, std::size_t cols) {
  // The padded width is truncated while the content width is rounded up, so the content has to be
  // capped. For 32 x 321 the exact width is 481.5: the input is 481 wide and the wanted 482 is cut
  // to 481.
  const std::size_t w = rec_input_width(rows, cols);
  const double wanted =
      std::ceil(static_cast<double>(cols) / static_cast<double>(std::max<std::size_t>(rows, 1)) * 48.0);
  const std::size_t c = std::max<std::size_t>(1, std::min(w, static_cast<std::size_t>(std::max(wanted, 0.0))));
  return {w, c};
}
}  // namespace

// Decoded places run over the padded input, and this is the part of it the crop fills: 40 x 100
// gives 120 of 320, or 0.375. It is worked out from the size passed in, without the enlarging or
// bounding done in prepare_rec_crop.
double rec_content_share(std::size_t rows, std::size_t cols) {
  const auto [w, c] = rec_widths(rows, cols);
  return static_cast<double>(c) / static_cast<double>(w);
}

// Enlarges a crop of fewer than 32 rows to 32 by cubic interpolation, keeping its aspect: 16 x 100
// becomes 32 x 200. Empty crops and those already high enough come back unchanged.
Array3<std::uint8_t> lift_crop(const Array3<std::uint8_t>& crop) {
  if (crop.rows == 0 || crop.cols == 0 || crop.rows >= 32) return crop;
  const std::size_t rows = 32;
  const double wanted = std::round(32.0 / static_cast<double>(crop.rows) * static_cast<double>(crop.cols));
  const std::size_t cols = wanted < 1.0 ? 1 : static_cast<std::size_t>(wanted);
  const std::size_t k = crop.channels;
  // The cells start uninitialised; the loops below write every one of them.
  Array3<std::uint8_t> out(rows, cols, k, kUninitialised);
  // Indices are clamped to the image but weights come from the unclamped positions, so edge pixels
  // repeat and the weights still sum to 1. At s = -0.25 the taps are -2, -1, 0 and 1, read from 0,
  // 0, 0 and 1.
  const auto taps = [](double s, std::size_t n, std::array<std::size_t, 4>& index, std::array<double, 4>& weight) {
    const double base = std::floor(s);
    for (int i = 0; i < 4; ++i) {
      const double at = base - 1.0 + i;
      index[static_cast<std::size_t>(i)] = static_cast<std::size_t>(std::clamp(at, 0.0, static_cast<double>(n - 1)));
      weight[static_cast<std::size_t>(i)] = keys_weight(s - at);
    }
  };
  // The column taps are the same for every row, so they are worked out once.
  std::vector<std::array<std::size_t, 4>> col_index(cols);
  std::vector<std::array<double, 4>> col_weight(cols);
  for (std::size_t x = 0; x < cols; ++x)
    taps((static_cast<double>(x) + 0.5) * static_cast<double>(crop.cols) / static_cast<double>(cols) - 0.5, crop.cols,
         col_index[x], col_weight[x]);
  for (std::size_t y = 0; y < rows; ++y) {
    std::array<std::size_t, 4> ri{};
    std::array<double, 4> rw{};
    taps((static_cast<double>(y) + 0.5) * static_cast<double>(crop.rows) / 32.0 - 0.5, crop.rows, ri, rw);
    for (std::size_t x = 0; x < cols; ++x)
      for (std::size_t c = 0; c < k; ++c) {
        double sum = 0.0;
        for (std::size_t i = 0; i < 4; ++i)
          for (std::size_t j = 0; j < 4; ++j) sum += rw[i] * col_weight[x][j] * crop.at(ri[i], col_index[x][j], c);
        // The kernel has negative lobes, so a sum near a sharp edge can leave 0 to 255; it is
        // clamped before the cast.
        out.at(y, x, c) = static_cast<std::uint8_t>(std::clamp(std::round(sum), 0.0, 255.0));
      }
  }
  return out;
}

// Empty planes are the sign for a crop with nothing to read, given for no pixels or fewer than
// three channels. Callers test for it before running the model.
PreparedCrop prepare_rec_crop(const Array3<std::uint8_t>& crop) {
  if (crop.data.empty() || crop.rows == 0 || crop.cols == 0 || crop.channels < 3) return {};
  // Enlarging comes before bounding, so the bound applies to the enlarged size. The widths below
  // are taken from the bounded image, not from the crop passed in.
  const ScaledText guarded = bound_image_size(crop.rows < 32 ? lift_crop(crop) : crop);
  const Array3<std::uint8_t>& g = guarded.image;
  const auto [w, c] = rec_widths(g.rows, g.cols);
  const Array3<std::uint8_t> resized = resize_u8_linear(g, kRecRows, c);
  PreparedCrop out;
  out.width = w;
  // Pixels map from 0..255 to -1..1, so the 0 used as padding to the right of the content equals
  // mid-grey. The layout is one whole plane per channel, in the crop's own channel order.
  out.planes.assign(3 * kRecRows * w, 0.0f);
  const std::size_t plane = kRecRows * w, channels = resized.channels;
  for (std::size_t r = 0; r < kRecRows; ++r)
    for (std::size_t x = 0; x < c; ++x)
      for (std::size_t k = 0; k < 3; ++k)
        out.planes[k * plane + r * w + x] =
            (static_cast<float>(resized.data[(r * c + x) * channels + k]) / 255.0f - 0.5f) * 2.0f;
  return out;
}

// Collapses repeats and drops blanks (class 0). Indices 5 5 0 5 yield entry 5 twice, at places
// 0.125 and 0.875, and the confidence is the mean of the maxima at steps 0 and 3. With nothing
// kept the confidence is 0.
RecReading ctc_greedy_decode(std::span<const std::int64_t> indices, std::span<const float> maxima, std::size_t steps,
                             const std::vector<std::string>& charset) {
  RecReading out;
  double sum = 0.0;
  std::size_t kept = 0;
  std::int64_t previous = 0;
  const std::size_t n = std::min({steps, indices.size(), maxima.size()});
  for (std::size_t t = 0; t < n; ++t) {
    // A negative index is treated as the blank.
    const std::int64_t index = std::max<std::int64_t>(indices[t], 0);
    const bool repeat = t >= 1 && index == previous;
    // Updated for blanks as well, so that a blank between two equal classes lets the second one
    // count.
    previous = index;
    if (repeat || index == 0) continue;
    // A class past the end of the charset adds no text, but its maximum still enters the
    // confidence.
    if (static_cast<std::uint64_t>(index) < charset.size()) {
      const std::string& entry = charset[static_cast<std::size_t>(index)];
      out.text += entry;
      const float place = (static_cast<float>(t) + 0.5f) / static_cast<float>(n);
      // An entry of several code points gets the same place once for each, so places and
      // characters stay equal in number.
      out.places.insert(out.places.end(), core::count_code_points(entry), place);
    }
    sum += static_cast<double>(maxima[t]);
    ++kept;
  }
  out.conf = kept == 0 ? 0.0 : sum / static_cast<double>(kept);
  return out;
}

// Reads n crops of one width in a single model run; planes holds them one after another. Any
// answer that does not match the batch throws, so a caller never gets fewer readings than crops.
std::vector<RecReading> run_recogniser(ml::Session& session, const std::vector<std::string>& charset,
                                       const std::vector<float>& planes, std::size_t n, std::size_t width) {
  const std::vector<std::string>& inputs = session.input_names();
  const std::vector<std::string>& outputs = session.output_names();
  if (inputs.empty() || outputs.empty()) throw std::runtime_error("page-text model declares no input/output name");
  const std::vector<std::int64_t> shape{static_cast<std::int64_t>(n), 3, static_cast<std::int64_t>(kRecRows),
                                        static_cast<std::int64_t>(width)};
  // With this reduction only the best class and its value per step come back, instead of the
  // scores of every class.
  const std::vector<ml::Tensor> answered =
      session.run({ml::f32_view(inputs.front(), shape, planes)}, {outputs.front()}, ml::Reduction::last_axis_argmax);
  if (answered.size() != 2)
    throw std::runtime_error("page-text rec: the argmax reduction answered " + std::to_string(answered.size()) +
                             " tensors, not 2");
  const ml::Tensor& idx = answered[0];
  const ml::Tensor& max = answered[1];
  std::size_t batch = 0, steps = 0;
  if (idx.shape.size() == 2 && idx.shape[0] >= 0 && idx.shape[1] >= 0) {
    batch = static_cast<std::size_t>(idx.shape[0]);
    // An answer without a batch dimension is accepted for a single crop only.
    steps = static_cast<std::size_t>(idx.shape[1]);
  } else if (idx.shape.size() == 1 && n == 1 && idx.shape[0] >= 0) {
    batch = 1;
    steps = static_cast<std::size_t>(idx.shape[0]);
  } else {
    throw std::runtime_error("page-text rec unexpected shape");
  }
  if (batch != n) throw std::runtime_error("page-text rec batch size mismatch");
  // The exact byte sizes are checked here because the slices taken below rely on n times steps
  // values in both tensors.
  if (idx.dtype != ml::DType::i64 || max.dtype != ml::DType::f32 ||
      idx.content().size() != n * steps * sizeof(std::int64_t) || max.content().size() != n * steps * sizeof(float))
    throw std::runtime_error("page-text rec: indices and maxima do not fill the batch");
  const std::vector<std::int64_t> indices = ml::values_of<std::int64_t>(idx);
  const std::vector<float> maxima = ml::values_of<float>(max);
  std::vector<RecReading> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    RecReading r = ctc_greedy_decode(std::span(indices).subspan(i * steps, steps),
                                     std::span(maxima).subspan(i * steps, steps), steps, charset);
    trim(r);
    out.push_back(std::move(r));
  }
  return out;
}

namespace detail {

StartThread default_thread_start() {
  return [](std::function<void()> body) { return std::thread(std::move(body)); };
}

// Runs work on the calling thread and on workers - 1 started ones, joins them all, then rethrows
// the first failure. An exception inside work does not raise stop, so the other workers run on
// until their work ends.
void run_on_workers(std::size_t workers, const std::function<void(const std::atomic<bool>& stop)>& work,
                    const StartThread& start) {
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::exception_ptr first;
  const auto keep = [&](std::exception_ptr e) {
    std::lock_guard lock(mutex);
    if (!first) first = std::move(e);
  };
  const std::function<void()> body = [&] {
    try {
      work(stop);
    } catch (...) {
      keep(std::current_exception());
    }
  };
  std::vector<std::thread> threads;
  // Reserving first means push_back cannot reallocate, and so cannot throw, while it holds a
  // thread that is already running.
  threads.reserve(workers > 0 ? workers - 1 : 0);
  try {
    for (std::size_t i = 1; i < workers; ++i) threads.push_back(start(body));
  } catch (...) {
    // When a thread cannot be started, the ones already running are told to stop, the calling
    // thread skips its own share, and the start failure is kept unless a worker failed earlier.
    stop = true;
    keep(std::current_exception());
  }
  if (!stop) body();
  // The threads use stop, mutex and first from this frame by reference, so all must be joined
  // before it is left, also on failure.
  for (std::thread& t : threads)
    if (t.joinable()) t.join();
  if (first) std::rethrow_exception(first);
}

// Readings line up with crops on both paths, and a crop with nothing to read keeps a default
// reading and is counted as empty. The pointers must stay valid until this returns.
CropReadings read_crop_list(const config::PageTextOptions& options, ml::Session& session,
                            const std::vector<std::string>& charset,
                            const std::vector<const Array3<std::uint8_t>*>& crops, const StartThread& start) {
  CropReadings out;
  out.readings.assign(crops.size(), RecReading{});
  out.stats.crops = crops.size();
  if (crops.empty()) return out;

  if (rec_batching_on(options)) {
    const std::size_t batch = static_cast<std::size_t>(rec_batch_size(options));
    // Crops in one model run must share a width, so they are grouped by their padded width and no
    // crop needs extra padding.
    std::map<std::size_t, std::vector<std::size_t>> by_width;
    std::vector<PreparedCrop> prepared(crops.size());
    for (std::size_t i = 0; i < crops.size(); ++i) {
      prepared[i] = prepare_rec_crop(*crops[i]);
      if (prepared[i].planes.empty())
        ++out.stats.empty;
      else
        by_width[prepared[i].width].push_back(i);
    }
    for (const auto& [w, members] : by_width) out.stats.groups.emplace_back(w, members.size());
    std::vector<float> planes;
    for (const auto& [w, members] : by_width)
      for (std::size_t at = 0; at < members.size(); at += batch) {
        // The last run of a group may be shorter: 10 crops of one width with a batch of 4 take
        // runs of 4, 4 and 2.
        const std::size_t n = std::min(batch, members.size() - at);
        planes.clear();
        for (std::size_t j = 0; j < n; ++j) {
          const std::vector<float>& p = prepared[members[at + j]].planes;
          planes.insert(planes.end(), p.begin(), p.end());
        }
        std::vector<RecReading> read = run_recogniser(session, charset, planes, n, w);
        // Members hold positions in the crop list, which puts each reading back where its crop
        // stood.
        for (std::size_t j = 0; j < n; ++j) out.readings[members[at + j]] = std::move(read[j]);
        ++out.stats.rec_runs;
      }
    return out;
  }

  // Lanes are claimed only while nobody else holds one: the lane the page
  // text itself runs on is its own. No more lanes than crops, none for one.
  LaneClaims lanes;
  if (par_on(options) && crops.size() > 1 && par::detail::extra_lane_claims_slot().load() <= par::own_lane_claims())
    while (lanes.held < crops.size() && par::claim_extra_lane()) ++lanes.held;

  std::vector<Slot> slots(crops.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&](const std::atomic<bool>& stop) {
    for (;;) {
      if (stop) return;
      // The atomic draw hands each index to one worker only, and a worker that finishes early
      // simply takes the next crop.
      const std::size_t i = next.fetch_add(1);
      if (i >= crops.size()) return;
      PreparedCrop p = prepare_rec_crop(*crops[i]);
      if (p.planes.empty()) continue;
      slots[i].reading = std::move(run_recogniser(session, charset, p.planes, 1, p.width).front());
      slots[i].width = p.width;
      slots[i].empty = false;
    }
  };
  // The calling thread is itself one of the workers, so a single claimed lane would add no thread.
  // Three lanes mean two started threads and this one.
  if (lanes.held < 2) {
    const std::atomic<bool> never{false};
    work(never);
  } else {
    run_on_workers(lanes.held, work, start);
  }

  // Counted after the workers have been joined, so the statistics need no lock and the slots are
  // complete.
  std::map<std::size_t, std::uint64_t> widths;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].empty) {
      ++out.stats.empty;
      continue;
    }
    out.readings[i] = std::move(slots[i].reading);
    ++out.stats.rec_runs;
    ++widths[slots[i].width];
  }
  add_group(widths, out.stats);
  return out;
}

}  // namespace detail

CropReadings read_crop_list(const config::PageTextOptions& options, ml::Session& session,
                            const std::vector<std::string>& charset, const std::vector<Array3<std::uint8_t>>& crops) {
  std::vector<const Array3<std::uint8_t>*> list;
  list.reserve(crops.size());
  for (const auto& c : crops) list.push_back(&c);
  return detail::read_crop_list(options, session, charset, list, detail::default_thread_start());
}

// Gives weak readings a second try with the fallback recogniser, one crop at a time on the calling
// thread. Entry i of readings must belong to entry i of crops.
void fallback_reread(const PageTextSessions& sessions, const std::vector<const Array3<std::uint8_t>*>& crops,
                     std::vector<RecReading>& readings, RecStats& stats) {
  if (!sessions.fallback_rec) return;
  for (std::size_t i = 0; i < crops.size() && i < readings.size(); ++i) {
    RecReading& first = readings[i];
    // Written as a negated comparison, so a confidence that is not a number is skipped too.
    // Readings with an apostrophe keep their first text.
    if (!(first.conf < sessions.fallback_below) || holds_apostrophe(first.text)) continue;
    const PreparedCrop p = prepare_rec_crop(*crops[i]);
    if (p.planes.empty()) continue;
    RecReading again =
        std::move(run_recogniser(*sessions.fallback_rec, sessions.fallback_charset, p.planes, 1, p.width).front());
    // Counts the re-reads made, whether or not they are taken.
    ++stats.fallback;
    // The second reading wins only when it is pure ASCII and strictly more confident; on equal
    // confidence the first one stays.
    if (all_ascii(again.text) && again.conf > first.conf) first = std::move(again);
  }
}

CropReadings read_crops(const config::PageTextOptions& options, const PageTextSessions& sessions,
                        const std::vector<Array3<std::uint8_t>>& crops, const std::vector<std::uint8_t>& flags) {
  if (!sessions.rec) throw std::runtime_error("page-text rec: the session set holds no recogniser.");
  const detail::StartThread start = detail::default_thread_start();
  std::vector<const Array3<std::uint8_t>*> primary, kind;
  std::vector<std::size_t> primary_at, kind_at;
  // Routing needs the second recogniser and exactly one flag per crop. Otherwise the flags are
  // ignored and every crop goes to the main recogniser.
  const bool routed = sessions.kind_rec && flags.size() == crops.size();
  for (std::size_t i = 0; i < crops.size(); ++i) {
    if (routed && flags[i] == 0) {
      kind.push_back(&crops[i]);
      kind_at.push_back(i);
    } else {
      primary.push_back(&crops[i]);
      primary_at.push_back(i);
    }
  }
  // The two lists are read one after the other, so the lanes claimed for the first are given back
  // before the second asks for any.
  CropReadings main = detail::read_crop_list(options, *sessions.rec, sessions.rec_charset, primary, start);
  CropReadings other;
  if (routed) other = detail::read_crop_list(options, *sessions.kind_rec, sessions.kind_charset, kind, start);
  // Only the main recogniser's readings are tried again; main.readings still follows the order of
  // primary here.
  fallback_reread(sessions, primary, main.readings, main.stats);

  CropReadings out;
  out.readings.resize(crops.size());
  // Each crop went into exactly one list, so these two loops together fill every place of the
  // result.
  for (std::size_t j = 0; j < primary_at.size(); ++j) out.readings[primary_at[j]] = std::move(main.readings[j]);
  for (std::size_t j = 0; j < kind_at.size(); ++j) out.readings[kind_at[j]] = std::move(other.readings[j]);
  out.stats.crops = crops.size();
  // Fallback runs are not part of this sum; they are reported in their own count.
  out.stats.rec_runs = main.stats.rec_runs + other.stats.rec_runs;
  out.stats.empty = main.stats.empty + other.stats.empty;
  out.stats.fallback = main.stats.fallback;
  out.stats.kind_other = kind.size();
  out.stats.groups = main.stats.groups;
  out.stats.groups.insert(out.stats.groups.end(), other.stats.groups.begin(), other.stats.groups.end());
  // Each list's groups are already in order, but two joined lists are not. A width found in both
  // keeps two entries, as the counts are not added up.
  if (routed) std::sort(out.stats.groups.begin(), out.stats.groups.end());
  return out;
}

RecReading read_one_crop(const config::PageTextOptions& options, const PageTextSessions& sessions,
                         const Array3<std::uint8_t>& crop, std::uint8_t flag) {
  std::vector<Array3<std::uint8_t>> one;
  // The crop is copied into a list of one, so the routing and the fallback apply as they do for a
  // whole page.
  one.push_back(crop);
  return std::move(read_crops(options, sessions, one, {flag}).readings.front());
}

// The callback keeps references to the session and the crops, so both must outlive it. The index
// is checked when it is called, not here: one out of range throws then.
RecogniseAgain label_reread_callback(ml::Session& session, const std::vector<Array3<std::uint8_t>>& crops,
                                     std::size_t index) {
  return [&session, &crops, index]() -> std::optional<RecOutput> {
    const PreparedCrop p = prepare_rec_crop(crops.at(index));
    if (p.planes.empty()) return std::nullopt;
    FirstOutput out = run_first_output(session, p.planes,
                                       {1, 3, static_cast<std::int64_t>(kRecRows), static_cast<std::int64_t>(p.width)});
    const std::vector<std::int64_t>& s = out.shape;
    // Accepts [T, K] or [1, T, K]; in both, steps and classes are the last two dimensions.
    const bool two = s.size() == 2, three = s.size() == 3 && s[0] == 1;
    if (!two && !three) throw std::runtime_error("page-text rec: the label re-read's output is not [1, T, C]");
    RecOutput r;
    r.steps = static_cast<std::uint64_t>(s[s.size() - 2]);
    r.classes = static_cast<std::uint64_t>(s[s.size() - 1]);
    r.probabilities = std::move(out.data);
    return r;
  };
}

}  // namespace kyv::pipeline::page_text
