#pragma once
// The first reading of every staff of a page. One producer thread prepares
// the staff crops (spread over the engine pool) and queues each the moment it
// is ready; decoder workers, the calling thread among them, take crops off the
// queue and decode them. Every result lands in the slot of its page staff
// index, so the outcome never depends on the order staves finish in.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/array.hpp"
#include "music/symbol.hpp"
#include "staff/base/records.hpp"
#include "step10/base/context.hpp"
#include "step10/decode/staff_decoder.hpp"
#include "step10/base/staff_window.hpp"

namespace kyv::step10 {

struct QueuedStaff {
  std::uint64_t index = 0;    // page staff index
  Array2<std::uint8_t> crop;  // the grey decoder canvas
};

// The crops between the producer and the workers. It holds at most
// `capacity` crops: a producer lane that finds it full waits for room, so a
// page of many staves cannot pile up canvases faster than they are decoded.
// Once closed nothing more enters; a crop offered after that is dropped.
class StaffQueue {
 public:
  explicit StaffQueue(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}
  // False when the queue was closed before the crop found room.
  bool push(QueuedStaff staff);
  // The front crop, waiting while the queue is open and empty; none once it
  // is closed and empty.
  std::optional<QueuedStaff> take();
  // As take, then as many more of the crops already queued as make `most`.
  std::vector<QueuedStaff> take_some(std::size_t most);
  void close();
  std::size_t capacity() const { return capacity_; }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<QueuedStaff> entries_;
  bool done_ = false;
  std::size_t capacity_;
};

struct RawStaffs {
  std::vector<music::SymbolStream> streams;             // one per staff, page staff order
  std::vector<std::optional<StaffDecoder::Kept>> kept;  // one per staff with re-asks on, else empty
};

// The number of decoder workers and of lanes of Step 10's parallel passes:
// the plan's decode units within the engine's thread count, less the lanes
// claimed by extra work beside the page run; at least 1.
std::size_t step10_lane_limit();

// The most staves a decoder worker steps together through the token loop
// (the crops it finds queued when it takes one); 1 steps each alone. A
// benchmark sets the slot to compare batches.
inline constexpr std::size_t kDecodeBatch = 8;
std::size_t& decode_batch_slot();

// Reads the crops from `page`; reports progress kind 4 (0 of total first,
// then each staff once). With run_options.step10.reask_decode on, each
// staff's whole first reading is kept for the re-asks. The producer's error
// is thrown before a worker's; all threads are joined before anything leaves.
// `workers` decoder workers when above 0, else step10_lane_limit().
RawStaffs decode_raw_staffs(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems,
                            const StaffDecoder& decoder, const Step10Context& context, std::size_t workers = 0);

// The symbols of one window of a staff (page staff index): the page and the
// staff widened by the window, the staff's canvas prepared from them, decoded.
music::SymbolStream decode_staff_window(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems,
                                        std::size_t staff_index, const StaffWindow& window, const StaffDecoder& decoder,
                                        const Step10Context& context);

// 64-bit FNV-1a over the bytes, from the given value (the run digest's basis by default).
std::uint64_t fnv1a(const void* bytes, std::size_t size, std::uint64_t value = 0x14650fb0739d0383ull);
// Of the token rows: each row's five texts, rhythm to position, each followed by 0x1f.
std::uint64_t token_rows_digest(const std::vector<StaffDecoder::TokenRow>& rows);

namespace detail {

// What the raw decode runs, apart from its threading, so tests can slow it,
// fail it or make a thread refuse to start.
struct RawDecodeHooks {
  // Hands every staff's crop to the sink, possibly from several threads.
  std::function<void(const std::function<void(QueuedStaff)>& sink)> produce;
  std::function<std::vector<StaffDecoder::TokenRow>(const Array2<std::uint8_t>& crop)> decode;
  std::function<StaffDecoder::Kept(const Array2<std::uint8_t>& crop)> decode_kept;
  // Several crops at once, each read as the two above read it; used, when
  // set, for the crops a worker takes together (at most `batch`).
  using Crops = std::vector<const Array2<std::uint8_t>*>;
  std::function<std::vector<std::vector<StaffDecoder::TokenRow>>(const Crops& crops)> decode_together;
  std::function<std::vector<StaffDecoder::Kept>(const Crops& crops)> decode_kept_together;
  std::size_t batch = 1;
  // Starts a thread running the body; std::thread when empty.
  std::function<std::thread(std::function<void()> body)> start_thread;
};

RawStaffs run_raw_decode(std::size_t total, bool reask, std::size_t workers, const RawDecodeHooks& hooks);

}  // namespace detail
}  // namespace kyv::step10
