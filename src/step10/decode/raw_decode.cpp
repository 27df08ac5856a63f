/*
 * Decodes all staves of a page with one producer thread and several workers joined by a bounded
 * queue, and can also decode a single widened window of one staff. The producer prepares crops and
 * pushes them; workers take one or a batch, decode it through the hooks and write each result to
 * the slot of its staff index. Closing the queue is the one stop signal: it follows the end of
 * production, a worker's failure and any early exit. Errors are kept until the threads are joined
 * and rethrown on the calling thread.
 */
#include "step10/decode/raw_decode.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "core/fnv1a.hpp"
#include "geomdbg/observer.hpp"
#include "par/lanes.hpp"
#include "par/pool.hpp"
#include "par/progress.hpp"
#include "rundigest/digest.hpp"
#include "step10/crops/crop_preparation.hpp"
#include "step10/base/staff_window.hpp"
#include "step10/decode/token_rows.hpp"

namespace kyv::step10 {

bool StaffQueue::push(QueuedStaff staff) {
  std::unique_lock lock(mutex_);
  // Closing ends this wait too, and done_ is tested before the push, so a closed queue refuses a
  // crop even when it has room. Without that, a producer blocked on a full queue would hang once
  // the workers had left.
  room_.wait(lock, [&] { return done_ || entries_.size() < capacity_; });
  if (done_) return false;
  entries_.push_back(std::move(staff));
  lock.unlock();
  ready_.notify_one();
  return true;
}

std::optional<QueuedStaff> StaffQueue::take() {
  std::vector<QueuedStaff> one = take_some(1);
  if (one.empty()) return std::nullopt;
  return std::move(one.front());
}

// Waits for the first crop only, never for a full batch: with 3 queued and most at 8 it returns 3
// at once. A most of 0 counts as 1, so an empty result has the single meaning that the queue is
// closed and drained, which the workers take as their end.
std::vector<QueuedStaff> StaffQueue::take_some(std::size_t most) {
  std::vector<QueuedStaff> taken;
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return done_ || !entries_.empty(); });
  while (!entries_.empty() && taken.size() < std::max<std::size_t>(most, 1)) {
    taken.push_back(std::move(entries_.front()));
    entries_.pop_front();
  }
  lock.unlock();
  // One call may free several places, so every waiting push is woken.
  room_.notify_all();
  return taken;
}

void StaffQueue::close() {
  {
    // The flag is set under the mutex so that a thread between testing its condition and falling
    // asleep cannot miss the wake-up. Crops already queued stay and can still be taken.
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  ready_.notify_all();
  room_.notify_all();
}

std::size_t& decode_batch_slot() {
  static std::size_t batch = kDecodeBatch;
  return batch;
}

std::size_t step10_lane_limit() { return static_cast<std::size_t>(par::kyv_decode_units()); }

std::uint64_t fnv1a(const void* bytes, std::size_t size, std::uint64_t value) {
  return core::fnv1a(bytes, size, value);
}

std::uint64_t token_rows_digest(const std::vector<StaffDecoder::TokenRow>& rows) {
  static constexpr std::uint8_t kSeparator = 0x1f;
  std::uint64_t value = fnv1a(nullptr, 0);
  for (const StaffDecoder::TokenRow& row : rows)
    for (const std::string* text : {&row.rhythm, &row.pitch, &row.lift, &row.articulation, &row.position}) {
      value = fnv1a(text->data(), text->size(), value);
      // The separator keeps the field borders in the digest: without it the texts "ab", "c" and
      // "a", "bc" would feed the same bytes.
      value = fnv1a(&kSeparator, 1, value);
    }
  return value;
}

namespace {

// Shared by all workers of one run. The streams and kept slots are written without a lock, which
// holds because both vectors get their size before a thread starts and each staff index is queued
// once. The error pointer has its own mutex, since several workers may fail together.
struct RawDecodeState {
  StaffQueue& queue;
  bool reask;
  const detail::RawDecodeHooks& hooks;
  std::size_t take;  // the most crops a worker takes at once
  std::vector<music::SymbolStream> streams;
  std::vector<std::optional<StaffDecoder::Kept>> kept;
  std::atomic<std::uint32_t> finished{0};
  std::size_t total;
  std::mutex error_mutex;
  std::exception_ptr worker_error;
};

void notify_observer(std::uint64_t index, const std::vector<StaffDecoder::TokenRow>& rows) {
  geomdbg::Observer* observer = geomdbg::observer_slot();
  if (observer == nullptr) return;
  std::vector<std::array<std::string, 5>> texts;
  texts.reserve(rows.size());
  for (const auto& r : rows) texts.push_back({r.rhythm, r.pitch, r.lift, r.articulation, r.position});
  observer->step10_tokens_found(static_cast<std::size_t>(index), texts);
}

// What follows a staff's reading: the observer, the run digest, its slot
// and the progress count.
void finish_one(RawDecodeState& state, const QueuedStaff& entry, std::vector<StaffDecoder::TokenRow> rows,
                std::optional<StaffDecoder::Kept> kept) {
  notify_observer(entry.index, rows);
  if (rundigest::enabled()) {
    rundigest::record("10_crop", entry.index, fnv1a(entry.crop.data.data(), entry.crop.data.size()));
    rundigest::record("10_tokens", entry.index, token_rows_digest(rows));
  }
  // Comes after the observer and the digest, which need the rows as the decoder gave them. The
  // kept vector has slots only with re-asks on, hence the test on the next line.
  state.streams[entry.index] = symbols_of_rows(rows);
  if (state.reask) state.kept[entry.index] = std::move(kept);
  // Counted and reported together, so the counts reach the caller in order.
  static std::mutex reporting;
  std::lock_guard lock(reporting);
  const std::uint32_t done = state.finished.fetch_add(1) + 1;
  progress::report(4, static_cast<int>(done), static_cast<int>(state.total));
}

void decode_one(RawDecodeState& state, QueuedStaff& entry) {
  std::vector<StaffDecoder::TokenRow> rows;
  std::optional<StaffDecoder::Kept> kept;
  if (state.reask) {
    kept = state.hooks.decode_kept(entry.crop);
    // Copied, not moved, because the kept reading goes whole into its slot afterwards.
    rows = kept->reading.rows;
  } else {
    rows = state.hooks.decode(entry.crop);
  }
  finish_one(state, entry, std::move(rows), std::move(kept));
}

// The crops a worker took together, their token loops stepped as one batch.
void decode_together(RawDecodeState& state, std::vector<QueuedStaff>& entries) {
  detail::RawDecodeHooks::Crops crops;
  crops.reserve(entries.size());
  for (const auto& e : entries) crops.push_back(&e.crop);
  if (state.reask) {
    auto kept = state.hooks.decode_kept_together(crops);
    // Checked before any staff is finished, as results are matched to crops by position alone.
    if (kept.size() != entries.size()) throw std::logic_error("decode_raw_staffs: one reading per crop expected");
    for (std::size_t k = 0; k < entries.size(); ++k) {
      auto rows = kept[k].reading.rows;
      finish_one(state, entries[k], std::move(rows), std::move(kept[k]));
    }
  } else {
    auto rows = state.hooks.decode_together(crops);
    if (rows.size() != entries.size()) throw std::logic_error("decode_raw_staffs: one reading per crop expected");
    for (std::size_t k = 0; k < entries.size(); ++k) finish_one(state, entries[k], std::move(rows[k]), std::nullopt);
  }
}

void decode_queued_staves(RawDecodeState& state) {
  // Batches need both a take above 1 and the hook for the current mode; otherwise crops are taken
  // singly. A batch that comes back with one crop also goes through the single decode.
  const bool together =
      state.take > 1 && (state.reask ? bool(state.hooks.decode_kept_together) : bool(state.hooks.decode_together));
  for (;;) {
    std::vector<QueuedStaff> entries = state.queue.take_some(together ? state.take : 1);
    if (entries.empty()) return;
    try {
      // The index picks the slot later on, so the whole batch is checked before any decoding is
      // spent on it.
      for (const auto& e : entries)
        if (e.index >= state.total) throw std::out_of_range("decode_raw_staffs: staff index out of range");
      if (entries.size() > 1)
        decode_together(state, entries);
      else
        decode_one(state, entries.front());
    } catch (...) {
      std::lock_guard lock(state.error_mutex);
      // The first failure is the one kept. Closing the queue frees a producer waiting for room,
      // while the other workers finish the crops still queued and then leave.
      if (!state.worker_error) state.worker_error = std::current_exception();
      state.queue.close();
      return;
    }
  }
}

std::thread start(const detail::RawDecodeHooks& hooks, std::function<void()> body) {
  try {
    return hooks.start_thread ? hooks.start_thread(std::move(body)) : std::thread(std::move(body));
  } catch (const std::system_error& e) {
    // Keeps the error code but gives the same message whichever way the thread was to be started.
    throw std::system_error(e.code(), "thread constructor failed");
  }
}

// Closes the queue and joins every thread started, on every way out: a
// joinable thread destroyed would end the process.
struct Threads {
  StaffQueue& queue;
  std::vector<std::thread> list;
  void join_all() {
    for (std::thread& t : list)
      if (t.joinable()) t.join();
  }
  ~Threads() {
    queue.close();
    join_all();
  }
};

}  // namespace

namespace detail {

RawStaffs run_raw_decode(std::size_t total, bool reask, std::size_t workers, const RawDecodeHooks& hooks) {
  if (workers < 1) workers = 1;
  // Each worker has a crop in hand and one waiting, or a batch in hand and
  // the next one's first crop.
  const std::size_t batch = std::max<std::size_t>(hooks.batch, 1);
  // With 4 workers this is 8 places for single crops, and 36 for batches of 8.
  StaffQueue queue(workers * (batch + 1));
  // A batch of staves takes longer than one staff alone: a page with fewer
  // staves than a full batch per worker is spread over the workers, so that
  // no worker steps several staves while another waits with none.
  const std::size_t per_worker = total == 0 ? 1 : (total + workers - 1) / workers;
  RawDecodeState state{queue, reask, hooks, std::min(batch, per_worker), {}, {}, {}, total, {}, {}};
  state.streams.resize(total);
  if (reask && total > 0) state.kept.resize(total);
  // The workers take the calling thread's muting, so a page decoded ahead
  // reports nothing from any of them.
  const bool muted = progress::muted_slot();
  progress::report(4, 0, static_cast<int>(total));

  std::exception_ptr producer_error;
  Threads threads{queue, {}};
  threads.list.reserve(workers);
  // The producer comes last in the list: the workers are joined first.
  std::thread producer = start(hooks, [&] {
    progress::muted_slot() = muted;
    try {
      // The result of push is not looked at: after a worker's failure each further crop is dropped
      // at once, so the producer runs to its end without blocking.
      hooks.produce([&](QueuedStaff staff) { queue.push(std::move(staff)); });
    } catch (...) {
      producer_error = std::current_exception();
    }
    // Reached after an error as well; without it the workers would wait for crops for ever.
    queue.close();
  });
  // Covers the exits by exception, such as a worker thread that fails to start. Declared after the
  // worker list, it is destroyed first, so the producer is joined and then the workers, all before
  // the queue and state they refer to go away.
  struct ProducerJoin {
    StaffQueue& queue;
    std::thread& t;
    ~ProducerJoin() {
      queue.close();
      if (t.joinable()) t.join();
    }
  } producer_join{queue, producer};

  // Counts from 1 because the calling thread is itself a worker; with one worker only the producer
  // is started.
  for (std::size_t w = 1; w < workers; ++w)
    threads.list.push_back(start(hooks, [&state, muted] {
      progress::muted_slot() = muted;
      decode_queued_staves(state);
    }));
  decode_queued_staves(state);
  threads.join_all();
  if (producer.joinable()) producer.join();

  // Both errors are read after the joins, so no lock is needed here.
  if (producer_error) std::rethrow_exception(producer_error);
  if (state.worker_error) std::rethrow_exception(state.worker_error);
  return RawStaffs{std::move(state.streams), std::move(state.kept)};
}

}  // namespace detail

RawStaffs decode_raw_staffs(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems,
                            const StaffDecoder& decoder, const Step10Context& context, std::size_t workers) {
  detail::RawDecodeHooks hooks;
  hooks.produce = [&](const std::function<void(QueuedStaff)>& sink) {
    prepare_staffs_for_decoder_streaming(
        page, systems,
        [&](PreparedStaff prepared) {
          // Turned to grey on the producing side, so the queue holds one channel per pixel and not
          // the colour canvas.
          sink(QueuedStaff{prepared.index, bgr_to_gray(prepared.canvas)});
        },
        *context.options, *context.diagnostics, *context.staff_prep);
  };
  hooks.decode = [&](const Array2<std::uint8_t>& crop) { return decoder.decode(crop); };
  hooks.decode_kept = [&](const Array2<std::uint8_t>& crop) { return decoder.decode_kept(crop); };
  hooks.batch = decode_batch_slot();
  hooks.decode_together = [&](const detail::RawDecodeHooks::Crops& crops) {
    return decoder.decode_together(crops, hooks.batch);
  };
  hooks.decode_kept_together = [&](const detail::RawDecodeHooks::Crops& crops) {
    return decoder.decode_kept_together(crops, hooks.batch);
  };
  // The hooks hold references to the arguments and to the local hooks object, which is sound
  // because the run joins its threads before it returns or throws.
  return detail::run_raw_decode(staff_count(systems), context.options->reask_decode,
                                workers > 0 ? workers : step10_lane_limit(), hooks);
}

music::SymbolStream decode_staff_window(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems,
                                        std::size_t staff_index, const StaffWindow& window, const StaffDecoder& decoder,
                                        const Step10Context& context) {
  // Works on a copy, so the caller's systems keep their staff regions.
  std::vector<staff::MultiStaff> moved = systems;
  staff::Staff* target = nullptr;
  std::size_t k = 0;
  for (staff::MultiStaff& system : moved)
    for (staff::Staff& s : system.staves)
      if (k++ == staff_index) target = &s;
  if (target == nullptr)
    throw std::runtime_error("The window decode names staff " + std::to_string(staff_index) +
                             ", beyond the page's staves.");
  // The widened page and staff belong together, so the staff is put back into the copy before the
  // canvas is prepared from the widened page.
  WidenedStaff widened = widen_staff_region(page, *target, window);
  *target = std::move(widened.staff);
  const Array3<std::uint8_t> canvas =
      prepare_one_staff(widened.page, moved, staff_index, *context.options, *context.diagnostics, *context.staff_prep);
  return symbols_of_rows(decoder.decode(bgr_to_gray(canvas)));
}

}  // namespace kyv::step10
