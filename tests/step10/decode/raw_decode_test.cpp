// The raw staff decoding's threads over a fake preparation and a fake
// decoder: slots by staff index, the worker count, errors and their order,
// threads that will not start, progress, the queue's bound and the digests.
#include "step10/decode/raw_decode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "fake_graph.hpp"
#include "par/progress.hpp"
#include "step10/decode/token_rows.hpp"

namespace kyv::step10 {
namespace raw_decode_test {
namespace {

using detail::RawDecodeHooks;
using detail::run_raw_decode;
using fakes::error_of;

// A crop that names its staff: one pixel holding the index.
Array2<std::uint8_t> crop_of(std::uint64_t index) {
  Array2<std::uint8_t> crop(1, 1);
  // The pixel is eight bits wide, so an index above 255 would wrap and name another staff. The
  // longest run in these tests has 200 staves, the last of them 199.
  crop.at(0, 0) = static_cast<std::uint8_t>(index);
  return crop;
}

std::vector<StaffDecoder::TokenRow> rows_of(const Array2<std::uint8_t>& crop) {
  // The one row between BOS and EOS carries the crop's pixel in its pitch: staff 3 gives "C3". A
  // stream found in the wrong slot then shows by its pitch alone.
  return {{"BOS", ".", ".", ".", "."},
          {"note_4", "C" + std::to_string(crop.at(0, 0)), "_", ".", "upper"},
          {"EOS", ".", ".", ".", "."}};
}

// Hands the staves on in the given order, from the producer thread.
RawDecodeHooks fake_hooks(std::vector<std::uint64_t> order) {
  RawDecodeHooks hooks;
  // The order is captured by value because the hook is called after this function has returned and
  // its parameter is gone.
  hooks.produce = [order](const std::function<void(QueuedStaff)>& sink) {
    for (std::uint64_t i : order) sink(QueuedStaff{i, crop_of(i)});
  };
  hooks.decode = rows_of;
  hooks.decode_kept = [](const Array2<std::uint8_t>& crop) {
    StaffDecoder::Kept kept;
    kept.reading.rows = rows_of(crop);
    // The staff index goes into seq as well, so a kept reading can be matched to its slot without
    // looking at its rows.
    kept.encoded.seq = crop.at(0, 0);
    return kept;
  };
  return hooks;
}

std::vector<std::uint64_t> in_order(std::uint64_t n) {
  std::vector<std::uint64_t> v(n);
  for (std::uint64_t i = 0; i < n; ++i) v[i] = i;
  return v;
}

std::string pitch_of(const music::SymbolStream& s) {
  // A stream of any other size becomes a text such as "(0 symbols)", which equals no expected
  // pitch. An unfilled slot thus fails the comparison with a readable message and no read past the
  // end.
  return s.size() == 1 ? s[0].pitch : "(" + std::to_string(s.size()) + " symbols)";
}

TEST(RawDecode, ALaneLimitOfOneDecodesOnTheCallingThreadInQueueOrder) {
  // The staves are queued out of index order, so decoding in queue order and storing by index can
  // be told apart below.
  RawDecodeHooks hooks = fake_hooks({2, 0, 3, 1});
  int started = 0;
  hooks.start_thread = [&](std::function<void()> body) {
    ++started;
    return std::thread(std::move(body));
  };
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<int> order;
  bool elsewhere = false;
  // The flag and the list have no lock. That holds only while each decode runs on the calling
  // thread, which is what this test demands; a test with more lanes needs a mutex here.
  hooks.decode = [&](const Array2<std::uint8_t>& crop) {
    elsewhere |= std::this_thread::get_id() != caller;
    order.push_back(crop.at(0, 0));
    return rows_of(crop);
  };
  const RawStaffs raw = run_raw_decode(4, false, 1, hooks);
  EXPECT_EQ(started, 1);  // the producer only
  EXPECT_FALSE(elsewhere);
  EXPECT_EQ(order, (std::vector<int>{2, 0, 3, 1}));
  ASSERT_EQ(raw.streams.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(pitch_of(raw.streams[i]), "C" + std::to_string(i));
}

TEST(RawDecode, StavesFinishingOutOfOrderLandInTheirOwnSlots) {
  RawDecodeHooks hooks = fake_hooks(in_order(8));
  std::mutex m;
  std::vector<int> finished;
  hooks.decode = [&](const Array2<std::uint8_t>& crop) {
    // The sleep comes before the lock is taken. Sleeping with the lock held would keep the other
    // workers from finishing, and staff 0 could still come in first.
    if (crop.at(0, 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(80));
    std::lock_guard lock(m);
    finished.push_back(crop.at(0, 0));
    return rows_of(crop);
  };
  const RawStaffs raw = run_raw_decode(8, false, 4, hooks);
  EXPECT_NE(finished.front(), 0);  // the slow first staff came in late
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(pitch_of(raw.streams[i]), "C" + std::to_string(i));
}

TEST(RawDecode, AnyWorkerCountGivesTheSameStreams) {
  // One worker fed in index order gives the reference. The shuffled list below must name each of 0
  // to 12 once, or some slot would stay unfilled and differ from it.
  const RawStaffs one = run_raw_decode(13, true, 1, fake_hooks(in_order(13)));
  for (std::size_t workers : {2u, 3u, 8u}) {
    const RawStaffs many = run_raw_decode(13, true, workers, fake_hooks({12, 5, 0, 7, 3, 9, 1, 11, 2, 8, 4, 10, 6}));
    EXPECT_EQ(many.streams, one.streams) << workers << " workers";
  }
}

TEST(RawDecode, KeptReadingsOnlyWithReAsks) {
  RawDecodeHooks hooks = fake_hooks(in_order(3));
  std::atomic<int> plain{0}, kept{0};
  // The plain fakes are copied out before the hooks are replaced. A counting hook that called
  // hooks.decode would call itself without end.
  auto decode = hooks.decode;
  auto decode_kept = hooks.decode_kept;
  hooks.decode = [&](const Array2<std::uint8_t>& c) {
    ++plain;
    return decode(c);
  };
  hooks.decode_kept = [&](const Array2<std::uint8_t>& c) {
    ++kept;
    return decode_kept(c);
  };
  const RawStaffs off = run_raw_decode(3, false, 2, hooks);
  EXPECT_TRUE(off.kept.empty());
  EXPECT_EQ(plain.load(), 3);
  EXPECT_EQ(kept.load(), 0);
  // The same hooks serve both runs and the counters are not reset, so the count of three kept
  // decodes at the end belongs to this second run alone.
  const RawStaffs on = run_raw_decode(3, true, 2, hooks);
  ASSERT_EQ(on.kept.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(on.kept[i].has_value());
    EXPECT_EQ(on.kept[i]->encoded.seq, static_cast<std::int64_t>(i));
  }
  EXPECT_EQ(on.streams, off.streams);
  EXPECT_EQ(kept.load(), 3);
  // With no staves the producer pushes nothing, and the run must still come to an end, with no
  // kept slots even though re-asks are on.
  EXPECT_TRUE(run_raw_decode(0, true, 2, fake_hooks({})).kept.empty());
}

TEST(RawDecode, ErrorsLeaveAfterEveryThreadAndTheProducersComesFirst) {
  struct Case {
    const char* name;
    bool prepare_fails;
    bool decode_fails;
    const char* thrown;
  };
  // In the last case staff 3 can fail well before the producer does, yet the producer's error is
  // the one expected: the choice goes by where an error arose, not by which came first.
  for (const Case& c : {Case{"decode", false, true, "decode failed at 3"},
                        Case{"prepare", true, false, "prepare failed"}, Case{"both", true, true, "prepare failed"}}) {
    SCOPED_TRACE(c.name);
    RawDecodeHooks hooks = fake_hooks({});
    hooks.produce = [&](const std::function<void(QueuedStaff)>& sink) {
      for (std::uint64_t i = 0; i < 6; ++i) sink(QueuedStaff{i, crop_of(i)});
      if (c.prepare_fails) {
        // Let the workers reach the failing staff first.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        throw std::runtime_error("prepare failed");
      }
      for (std::uint64_t i = 6; i < 10; ++i) sink(QueuedStaff{i, crop_of(i)});
    };
    hooks.decode = [&](const Array2<std::uint8_t>& crop) {
      if (c.decode_fails && crop.at(0, 0) >= 3)
        throw std::runtime_error("decode failed at " + std::to_string(crop.at(0, 0)));
      return rows_of(crop);
    };
    // One worker keeps the decode error's staff fixed.
    EXPECT_EQ(error_of([&] { run_raw_decode(10, false, 1, hooks); }), c.thrown);
    // With four workers any of staves 3, 4 and 5 may be the first to fail, so the number in the
    // message is not fixed. The first 12 characters, "decode faile" or "prepare fail", tell the
    // two errors apart without it.
    EXPECT_EQ(error_of([&] { run_raw_decode(10, false, 4, hooks); }).substr(0, 12),
              std::string(c.thrown).substr(0, 12));
  }
}

TEST(RawDecode, AThreadThatWillNotStartShutsDownTheOnesRunning) {
  for (int failing : {1, 2, 4}) {  // the producer, the first worker, a later worker
    SCOPED_TRACE(failing);
    RawDecodeHooks hooks = fake_hooks(in_order(30));
    int starts = 0;
    hooks.start_thread = [&](std::function<void()> body) {
      // This is the exception type std::thread itself throws when the system has no thread to
      // give. It is built from the error code alone, so the words looked for in the catch below
      // have to be added by the run.
      if (++starts == failing) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      return std::thread(std::move(body));
    };
    std::atomic<int> decoded{0};
    hooks.decode = [&](const Array2<std::uint8_t>& crop) {
      ++decoded;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return rows_of(crop);
    };
    // Destroying a std::thread that is still joinable ends the program. Threads started before the
    // failing one must therefore be shut down and joined before the error leaves, or the catch is
    // never reached.
    try {
      run_raw_decode(30, false, 6, hooks);
      ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
      EXPECT_NE(std::string(e.what()).find("thread constructor failed"), std::string::npos) << e.what();
    }
    // Without a producer nothing is ever queued, so no decode may happen. The count is left
    // unchecked where the producer did start.
    if (failing == 1) {
      EXPECT_EQ(decoded.load(), 0);
    }
  }
}

TEST(RawDecode, AWorkerThatThrowsStopsTheOthersWaitingAndTheErrorLeaves) {
  RawDecodeHooks hooks = fake_hooks({});
  // The producer would go on for long; the error must not wait for it to end.
  hooks.produce = [](const std::function<void(QueuedStaff)>& sink) {
    for (std::uint64_t i = 0; i < 200; ++i) sink(QueuedStaff{i, crop_of(i)});
  };
  hooks.decode = [](const Array2<std::uint8_t>& crop) -> std::vector<StaffDecoder::TokenRow> {
    // Staff 1 fails while most of the 200 are still to come. If the workers stopped without
    // closing the queue, the producer would wait for room that never comes and the run would hang.
    if (crop.at(0, 0) == 1) throw std::runtime_error("bad staff");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return rows_of(crop);
  };
  EXPECT_EQ(error_of([&] { run_raw_decode(200, false, 3, hooks); }), "bad staff");
}

struct Report {
  int kind, done, total;
  // A defaulted three-way comparison brings a defaulted == with it, which the whole-report
  // comparison in the progress test needs.
  auto operator<=>(const Report&) const = default;
};
// The callback below captures nothing, so what it gathers has to live outside the tests. Several
// workers may report at once, hence the mutex.
std::mutex g_reports_mutex;
std::vector<Report> g_reports;

// Collects reports for as long as it lives. It has to outlive the run it watches, and two must not
// overlap: they share one list, and the end of either clears the callback slot for both.
struct CollectProgress {
  CollectProgress() {
    // Reports of an earlier test are dropped before the callback is set; in the other order a
    // report arriving early could be lost.
    g_reports.clear();
    progress::callback_slot().store([](int kind, int done, int total) {
      std::lock_guard lock(g_reports_mutex);
      g_reports.push_back({kind, done, total});
    });
  }
  ~CollectProgress() { progress::callback_slot().store(nullptr); }
};

TEST(RawDecode, ProgressCountsEveryStaffOnceFromZero) {
  CollectProgress collect;
  run_raw_decode(12, false, 4, fake_hooks(in_order(12)));
  // One report of zero at the start and one for each of the 12 staves make 13.
  ASSERT_EQ(g_reports.size(), 13u);
  EXPECT_EQ(g_reports.front(), (Report{4, 0, 12}));
  // Workers may report their counts out of order, so the counts are compared without regard to
  // order. A multiset still shows a count given twice.
  std::multiset<int> counts;
  for (std::size_t i = 1; i < g_reports.size(); ++i) {
    EXPECT_EQ(g_reports[i].kind, 4);
    EXPECT_EQ(g_reports[i].total, 12);
    counts.insert(g_reports[i].done);
  }
  std::multiset<int> expected;
  for (int i = 1; i <= 12; ++i) expected.insert(i);
  EXPECT_EQ(counts, expected);
}

TEST(RawDecode, APageDecodedAheadOnAMutedThreadReportsNothingFromAnyWorker) {
  CollectProgress collect;
  // The flag is set on the calling thread around the run, while the decoding is spread over up to
  // four lanes, so the mute has to hold on the workers too.
  progress::muted_slot() = true;
  run_raw_decode(12, false, 4, fake_hooks(in_order(12)));
  // CollectProgress restores only the callback, so the flag is put back here; left set, it would
  // silence later progress tests.
  progress::muted_slot() = false;
  EXPECT_TRUE(g_reports.empty());
}

TEST(RawDecode, TheQueueHoldsNoMoreCropsThanTheLanesTake) {
  constexpr std::size_t kWorkers = 2;
  RawDecodeHooks hooks = fake_hooks({});
  std::atomic<int> queued{0}, taken{0}, most{0};
  hooks.produce = [&](const std::function<void(QueuedStaff)>& sink) {
    for (std::uint64_t i = 0; i < 40; ++i) {
      sink(QueuedStaff{i, crop_of(i)});
      // The crop is counted only once the sink has returned, so one still waiting for room is left
      // out. A worker may take it before it is counted, which makes the figure too low at worst,
      // never below zero.
      const int waiting = ++queued - taken.load();
      int seen = most.load();
      // A failed exchange loads the current maximum into seen, so the loop ends once the value is
      // stored or a maximum at least as large stands.
      while (waiting > seen && !most.compare_exchange_weak(seen, waiting)) {}
    }
  };
  hooks.decode = [&](const Array2<std::uint8_t>& crop) {
    ++taken;
    // Decoding is made slower than producing so that the queue fills up and its bound is really
    // met: for two workers, four crops queued and two in hand, six in all.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    return rows_of(crop);
  };
  const RawStaffs raw = run_raw_decode(40, false, kWorkers, hooks);
  // Two waiting per worker, and one in hand each not yet counted as taken.
  EXPECT_LE(most.load(), static_cast<int>(3 * kWorkers));
  for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(pitch_of(raw.streams[i]), "C" + std::to_string(i));
}

// A worker hands the crops it finds queued to the batch decode, at most the
// batch at once; the streams and kept readings are those of one at a time.
TEST(RawDecode, QueuedCropsAreDecodedTogetherInBatchesOfAtMostTheBatch) {
  for (const bool reask : {false, true}) {
    SCOPED_TRACE(reask ? "re-asks on" : "re-asks off");
    const RawStaffs alone = run_raw_decode(11, reask, 1, fake_hooks(in_order(11)));
    for (std::size_t workers : {1u, 3u}) {
      RawDecodeHooks hooks = fake_hooks({4, 0, 9, 2, 7, 1, 10, 3, 8, 5, 6});
      hooks.batch = 4;
      std::mutex m;
      std::vector<std::size_t> sizes;
      auto note = [&](std::size_t n) {
        std::lock_guard lock(m);
        sizes.push_back(n);
        // Slow enough that the producer queues the next crops meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      };
      // The batch fakes below call these copies, not the replaced hooks. Otherwise a batch of four
      // would be noted as 4 and then as four times 1, and the total would exceed 11.
      auto single = hooks.decode;
      auto single_kept = hooks.decode_kept;
      hooks.decode = [&](const Array2<std::uint8_t>& crop) {
        note(1);
        return single(crop);
      };
      hooks.decode_kept = [&](const Array2<std::uint8_t>& crop) {
        note(1);
        return single_kept(crop);
      };
      hooks.decode_together = [&](const RawDecodeHooks::Crops& crops) {
        note(crops.size());
        // The results stand in the order of the crops handed in, one for each, as that position is
        // all that ties a result to its staff.
        std::vector<std::vector<StaffDecoder::TokenRow>> rows;
        for (const auto* c : crops) rows.push_back(single(*c));
        return rows;
      };
      hooks.decode_kept_together = [&](const RawDecodeHooks::Crops& crops) {
        note(crops.size());
        std::vector<StaffDecoder::Kept> kept;
        for (const auto* c : crops) kept.push_back(single_kept(*c));
        return kept;
      };
      const RawStaffs together = run_raw_decode(11, reask, workers, hooks);
      EXPECT_EQ(together.streams, alone.streams) << workers << " workers";
      ASSERT_EQ(together.kept.size(), alone.kept.size());
      for (std::size_t i = 0; i < together.kept.size(); ++i)
        EXPECT_EQ(together.kept[i]->encoded.seq, alone.kept[i]->encoded.seq) << i;
      std::size_t total = 0;
      for (std::size_t n : sizes) total += n;
      EXPECT_EQ(total, 11u);
      EXPECT_LE(*std::max_element(sizes.begin(), sizes.end()), 4u);
      // A lone worker finds several crops queued after its first sleep. Three workers may each
      // find just one, so a batch larger than one is not demanded of them.
      if (workers == 1) {
        EXPECT_GT(*std::max_element(sizes.begin(), sizes.end()), 1u);
      }
    }
  }
}

// A batch steps slower than one staff alone, so a page with few staves for
// its workers is spread over them: no worker takes more than its share.
TEST(RawDecode, FewStavesAreSpreadOverTheWorkersBeforeAnyIsBatched) {
  struct Case {
    std::size_t staves, workers, batch, most_taken;
  };
  // The last number is the staves divided by the workers, rounded up, but no more than the batch.
  // Seven staves over two workers give 4; twenty over two would give 10 and are held to 8; five
  // over eight give 1.
  const Case cases[] = {{3, 3, 8, 1}, {6, 3, 8, 2}, {7, 2, 8, 4}, {20, 2, 8, 8}, {5, 8, 8, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.staves) + " staves, " + std::to_string(c.workers) + " workers");
    RawDecodeHooks hooks = fake_hooks(in_order(c.staves));
    hooks.batch = c.batch;
    std::mutex m;
    std::vector<std::size_t> sizes;
    auto single = hooks.decode;
    // Slow, so that the producer has queued every later crop by the time a
    // worker comes back for more.
    auto note = [&](std::size_t n) {
      {
        // The lock is let go before the sleep, so the workers sleep side by side. Held through it,
        // they would be slowed to one at a time.
        std::lock_guard lock(m);
        sizes.push_back(n);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    hooks.decode = [&](const Array2<std::uint8_t>& crop) {
      note(1);
      return single(crop);
    };
    hooks.decode_together = [&](const RawDecodeHooks::Crops& crops) {
      note(crops.size());
      std::vector<std::vector<StaffDecoder::TokenRow>> rows;
      for (const auto* crop : crops) rows.push_back(single(*crop));
      return rows;
    };
    const RawStaffs raw = run_raw_decode(c.staves, false, c.workers, hooks);
    for (std::size_t i = 0; i < c.staves; ++i) EXPECT_EQ(pitch_of(raw.streams[i]), "C" + std::to_string(i));
    std::size_t total = 0;
    for (std::size_t n : sizes) total += n;
    EXPECT_EQ(total, c.staves);
    EXPECT_LE(*std::max_element(sizes.begin(), sizes.end()), c.most_taken);
  }
}

TEST(StaffQueue, ClosingFreesAProducerWaitingForRoomAndDropsItsCrop) {
  // With room for one crop, the first push fills the queue and the second has to wait.
  StaffQueue queue(1);
  ASSERT_TRUE(queue.push(QueuedStaff{0, crop_of(0)}));
  // The value -1 stands for a push that has not returned; 1 and 0 are its two answers.
  std::atomic<int> answer{-1};
  std::thread producer([&] { answer = queue.push(QueuedStaff{1, crop_of(1)}) ? 1 : 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(answer.load(), -1);  // still waiting for room
  // Closing has to come before the join: nobody takes a crop here, so the producer would otherwise
  // wait for room forever and the join with it.
  queue.close();
  producer.join();
  EXPECT_EQ(answer.load(), 0);
  ASSERT_TRUE(queue.take().has_value());  // what was queued still comes out
  // On a closed and empty queue, take answers at once with no value instead of waiting. It also
  // shows that the crop of staff 1 was never queued.
  EXPECT_FALSE(queue.take().has_value());
}

TEST(RunDigest, FnvOverCropBytesAndTokenTexts) {
  // With no bytes to mix in, the hash is its starting value, and the null pointer is not read.
  EXPECT_EQ(fnv1a(nullptr, 0), 0x14650fb0739d0383ull);
  EXPECT_EQ(fnv1a("a", 1), 0x44bd8ad473cd9906ull);
  // The leading zero byte must count like any other: the length ends the input, not a terminator.
  const std::uint8_t bytes[] = {0, 1, 2};
  EXPECT_EQ(fnv1a(bytes, 3), 0xa940e14f3a8f72beull);
  const StaffDecoder::TokenRow row{"note_4", "C4", "_", ".", "upper"};
  EXPECT_EQ(token_rows_digest({row}), 0x24dc932220c3b773ull);
  // The same row twice gives another digest than once, so a repeated row does not go unnoticed.
  EXPECT_EQ(token_rows_digest({row, row}), 0x725fc06cb2822423ull);
}

}  // namespace
}  // namespace raw_decode_test
}  // namespace kyv::step10
