#pragma once
// The recogniser pass: crops cut around the detector's boxes turned into
// the recogniser's input planes, read by the candidate's CTC recogniser and
// decoded greedily. Crops of one padded width may run as one batch; crops
// read one by one spread over worker lanes claimed from the engine's
// extra-lane count; a candidate may route some crops to a second recogniser
// and re-read doubtful ones with a third.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/run_options.hpp"
#include "core/array.hpp"
#include "ml/session.hpp"
#include "pipeline/page_text/reading/rec_output.hpp"
#include "pipeline/page_text/base/records.hpp"

namespace kyv::pipeline::page_text {

struct PageTextSessions;

// Three channel planes of 48 rows by `width` values each; empty planes mean
// there is nothing to read.
struct PreparedCrop {
  std::vector<float> planes;
  std::size_t width = 0;
};

// 320 for a crop no wider than 320/48 of its height, 48 times its aspect beyond.
std::size_t rec_input_width(std::size_t rows, std::size_t cols);
// The share of the padded input width that a crop of these rows and columns fills.
double rec_content_share(std::size_t rows, std::size_t cols);
// A crop of fewer than 32 rows lifted to 32 by bicubic convolution.
Array3<std::uint8_t> lift_crop(const Array3<std::uint8_t>& crop);
// The crop lifted, guarded, resized to 48 rows and padded on the right with 0.
PreparedCrop prepare_rec_crop(const Array3<std::uint8_t>& crop);

// Greedy CTC: repeats merge, the blank (0) separates; the confidence is the
// mean of the kept steps' maxima.
RecReading ctc_greedy_decode(std::span<const std::int64_t> indices, std::span<const float> maxima, std::size_t steps,
                             const std::vector<std::string>& charset);

// n crops of one padded width as a batch [n, 3, 48, width], read with the
// arg-max reduction; n readings in batch order, trimmed of blanks. Throws
// std::runtime_error with the texts of a malformed answer.
std::vector<RecReading> run_recogniser(ml::Session& session, const std::vector<std::string>& charset,
                                       const std::vector<float>& planes, std::size_t n, std::size_t width);

struct RecStats {
  std::uint64_t crops = 0;
  std::uint64_t rec_runs = 0;                                   // one per crop read singly, one per batch
  std::uint64_t empty = 0;                                      // crops whose preparation gave nothing
  std::uint64_t fallback = 0;                                   // crops re-read by the fallback recogniser
  std::uint64_t kind_other = 0;                                 // crops read by the kind-route recogniser
  std::vector<std::pair<std::uint64_t, std::uint64_t>> groups;  // (padded width, crops), ascending
};

struct CropReadings {
  std::vector<RecReading> readings;  // one per crop, in crop order
  RecStats stats;
};

// One recogniser over a list of crops: in batches when rec_batch is above 1,
// else crop by crop, on worker threads when lanes can be claimed.
CropReadings read_crop_list(const config::PageTextOptions& options, ml::Session& session,
                            const std::vector<std::string>& charset, const std::vector<Array3<std::uint8_t>>& crops);
// Re-reads each crop below the sessions' fallback threshold whose reading
// holds no apostrophe, and keeps a fallback reading that is all ASCII and
// strictly surer. Nothing without a fallback recogniser.
void fallback_reread(const PageTextSessions& sessions, const std::vector<const Array3<std::uint8_t>*>& crops,
                     std::vector<RecReading>& readings, RecStats& stats);
// The main entry: flag 0 sends a crop to the kind-route recogniser when the
// sessions hold one and every crop has its flag.
CropReadings read_crops(const config::PageTextOptions& options, const PageTextSessions& sessions,
                        const std::vector<Array3<std::uint8_t>>& crops, const std::vector<std::uint8_t>& flags);
RecReading read_one_crop(const config::PageTextOptions& options, const PageTextSessions& sessions,
                         const Array3<std::uint8_t>& crop, std::uint8_t flag);

// Runs a recogniser on one crop again and returns its full output; none for
// an empty crop.
using RecogniseAgain = std::function<std::optional<RecOutput>()>;
// The session and the crops are held by reference and read when it is called.
// Throws std::runtime_error "page-text rec: the label re-read's output is not
// [1, T, C]" for an output of another shape.
RecogniseAgain label_reread_callback(ml::Session& session, const std::vector<Array3<std::uint8_t>>& crops,
                                     std::size_t index);

namespace detail {

using StartThread = std::function<std::thread(std::function<void()>)>;
// Starts a std::thread.
StartThread default_thread_start();

// `work` on `workers` lanes: workers - 1 started threads and the caller.
// The first exception of any lane is rethrown once every lane has stopped.
// When a thread cannot be started, `stop` is set, the caller does not work,
// and every started thread is joined before the failure is rethrown.
void run_on_workers(std::size_t workers, const std::function<void(const std::atomic<bool>& stop)>& work,
                    const StartThread& start);

CropReadings read_crop_list(const config::PageTextOptions& options, ml::Session& session,
                            const std::vector<std::string>& charset,
                            const std::vector<const Array3<std::uint8_t>*>& crops, const StartThread& start);

}  // namespace detail
}  // namespace kyv::pipeline::page_text
