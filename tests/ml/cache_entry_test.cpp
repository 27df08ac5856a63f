// Cache entry files: layout, the checking read (every damaged file is a miss
// and is deleted), modification times and the rename on writing.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "ml/cache_entry.hpp"
#include "test_support.hpp"

namespace kyv::ml::infer_cache {
namespace {

namespace fs = std::filesystem;
using ml::DType;
using ml::Tensor;

// Exercises the entry cache through write_entry and read_entry, mostly on one fixed key whose file
// sits under a temporary directory. Valid entries come from write_entry, while damaged ones are
// assembled or altered byte by byte and put in place with write_file, bypassing the writer. A test
// then reads through read_entry and checks three results together: the return value, the output
// vector and whether the file still exists. Those checks tell a missing entry, which leaves the
// output as it was, from a damaged one, which empties the output and removes the file.
const std::string kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::vector<std::uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// Creates the key's subdirectory if needed and truncates a file already there. The stream is a
// temporary, so it is flushed and closed when the statement ends, before a caller resizes or reads
// the file.
void write_file(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Appends the low byte first whatever the host's byte order: 0x0102 becomes 02 01 followed by six
// zero bytes.
void put_u64(std::vector<std::uint8_t>& b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// An entry of one record with the given fields, however wrong they are.
std::vector<std::uint8_t> one_record(std::uint8_t code, std::vector<std::uint64_t> dims, std::uint64_t declared_len,
                                     std::size_t actual_len) {
  std::vector<std::uint8_t> b = {'K', 'Y', 'V', 'I', 'C', '0', '0', '1'};
  // The first 1 is the tensor count, the second the length of the name "t" that follows it.
  put_u64(b, 1);
  put_u64(b, 1);
  b.push_back('t');
  b.push_back(code);
  put_u64(b, dims.size());
  for (auto d : dims) put_u64(b, d);
  // The declared length is independent of the bytes appended next, so a record can claim data it
  // does not hold.
  put_u64(b, declared_len);
  b.insert(b.end(), actual_len, 0);
  return b;
}

// The size assertion returns from this helper before the loop could index past the shorter vector.
// It does not stop the calling test.
void expect_same(const std::vector<Tensor>& got, const std::vector<Tensor>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].shape, want[i].shape);
    EXPECT_EQ(got[i].dtype, want[i].dtype);
    // Tensors that were read hold their own bytes. Even the one written from a view comes back
    // without an owner.
    EXPECT_FALSE(got[i].owner);
    auto a = got[i].content(), b = want[i].content();
    // The four-iterator form of equal also fails on different lengths.
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << got[i].name;
  }
}

class CacheEntry : public ::testing::Test {
 protected:
  // Covers the shapes that are easy to get wrong: a rank-0 tensor with one value, a {0, 5} tensor
  // with no bytes, and a view whose bytes belong to a shared owner. The view must stay last,
  // because the layout test looks for 9 8 7 6 at the end of the file.
  std::vector<Tensor> sample() const {
    auto held = std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{9, 8, 7, 6});
    Tensor view{"view", {2, 2}, DType::u8, {}, held, held->data(), held->size()};
    return {ml::f32_tensor("scores", {1, 3}, {0.5f, -1.0f, 3.0f}), ml::i64_tensor("idx", {}, {-42}),
            ml::u8_tensor("none", {0, 5}, {}), view};
  }
  fs::path path() const { return entry_path(dir_.str(), kKey); }
  test::TempDir dir_;
};

TEST_F(CacheEntry, PathIsTwoDigitsThenTheRestOfTheKey) {
  EXPECT_EQ(entry_path("/c", kKey),
            fs::path("/c/01/23456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef.kyv"));
}

TEST_F(CacheEntry, WritesTheLayoutAndReadsItBack) {
  ASSERT_TRUE(write_entry(dir_.str(), kKey, sample()));
  const auto bytes = read_file(path());
  // Eight magic bytes and the eight-byte tensor count, 4 for the sample.
  std::vector<std::uint8_t> head(bytes.begin(), bytes.begin() + 16);
  std::vector<std::uint8_t> want = {'K', 'Y', 'V', 'I', 'C', '0', '0', '1'};
  put_u64(want, 4);
  EXPECT_EQ(head, want);
  // The view tensor is stored by its viewed bytes: its record ends the file.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 4, bytes.end()), (std::vector<std::uint8_t>{9, 8, 7, 6}));

  // Starts with an unrelated tensor to show that a hit replaces the output instead of appending to
  // it.
  std::vector<Tensor> out = {ml::f32_tensor("stale", {1}, {1.0f})};
  ASSERT_TRUE(read_entry(dir_.str(), kKey, out));
  expect_same(out, sample());
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(path().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(CacheEntry, AnEntryWithoutTensorsIsValid) {
  std::vector<std::uint8_t> b = {'K', 'Y', 'V', 'I', 'C', '0', '0', '1'};
  put_u64(b, 0);
  write_file(path(), b);
  std::vector<Tensor> out = sample();
  EXPECT_TRUE(read_entry(dir_.str(), kKey, out));
  EXPECT_TRUE(out.empty());
}

TEST_F(CacheEntry, EveryDamagedFileIsAMissAndIsDeleted) {
  ASSERT_TRUE(write_entry(dir_.str(), kKey, sample()));
  const auto good = read_file(path());
  // Each lambda runs at once and damages its own copy of the good entry. Some cases are built to
  // pass a careless size check: dims -2 and -3 multiply to 6, which at 4 bytes each matches the 24
  // present, and 2^32 times 2^32 wraps to 0, matching an empty record.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cases = {
      {"a trailing byte",
       [&] {
         auto b = good;
         b.push_back(0);
         return b;
       }()},
      {"the magic only", {good.begin(), good.begin() + 12}},
      {"a short foreign file", {'K', 'Y', 'V'}},
      {"a foreign magic",
       [&] {
         auto b = good;
         b[7] = '2';
         return b;
       }()},
      {"too many tensors",
       [&] {
         auto b = good;
         // Bytes 8 to 15 hold the count, low byte first, so this and the next line make it
         // 0x100001, one more than 2^20.
         b[8] = 1;
         b[10] = 0x10;
         return b;
       }()},
      {"more records announced than present",
       [&] {
         auto b = good;
         // Announces five records where four follow.
         b[8] = 5;
         return b;
       }()},
      {"type code 0", one_record(0, {2}, 2, 2)},
      {"type code 4", one_record(4, {2}, 2, 2)},
      {"rank 65", one_record(3, std::vector<std::uint64_t>(65, 1), 1, 1)},
      {"dims 2 x 3 of f32 with 20 bytes", one_record(1, {2, 3}, 20, 20)},
      {"negative dims whose product fits the bytes", one_record(1, {~std::uint64_t{1}, ~std::uint64_t{2}}, 24, 24)},
      {"dims whose product wraps to 0", one_record(3, {1ull << 32, 1ull << 32}, 0, 0)},
      {"a name longer than the file",
       [&] {
         auto b = good;
         // Byte 23 is the top byte of the first name's length, turning 6 into 0x7f00000000000006.
         b[23] = 0x7f;
         return b;
       }()},
  };
  // Every truncation of a good entry, too.
  for (std::size_t n = 0; n < good.size(); ++n)
    cases.push_back({"cut at " + std::to_string(n), {good.begin(), good.begin() + static_cast<long>(n)}});

  for (const auto& [what, bytes] : cases) {
    // Rewritten for each case, since the read before it deleted the file.
    write_file(path(), bytes);
    std::vector<Tensor> out = sample();
    EXPECT_FALSE(read_entry(dir_.str(), kKey, out)) << what;
    EXPECT_TRUE(out.empty()) << what;
    EXPECT_FALSE(fs::exists(path())) << what;
  }
}

// Sparse files of 64 GiB: a good entry with a long hole after it, and a record
// that claims all of it. Neither is read whole; both are misses and are deleted.
TEST_F(CacheEntry, AHugeEntryIsAMissThatIsNeverReadWhole) {
  constexpr std::uintmax_t kHuge = 64ull << 30;
  ASSERT_TRUE(write_entry(dir_.str(), kKey, sample()));
  const auto good = read_file(path());
  // The record's header takes 50 bytes: 8 magic, 8 count, 8 name length, 1 name, 1 type code, 8
  // rank, 8 dim and 8 data length. Claiming kHuge - 50 therefore matches the file's size exactly
  // once it is extended.
  const std::vector<std::uint8_t> claim = one_record(3, {kHuge - 50}, kHuge - 50, 0);
  for (const auto& [what, head] : {std::pair{"a hole after a good entry", good}, std::pair{"a huge record", claim}}) {
    write_file(path(), head);
    fs::resize_file(path(), kHuge);
    std::vector<Tensor> out = sample();
    EXPECT_FALSE(read_entry(dir_.str(), kKey, out)) << what;
    EXPECT_TRUE(out.empty()) << what;
    EXPECT_FALSE(fs::exists(path())) << what;
  }
}

// What the reader would refuse is never written: one byte over 1 GiB of
// tensor data (untouched zero pages) is not stored.
TEST_F(CacheEntry, AnEntryTooLargeToReadIsNotWritten) {
  constexpr std::size_t kSize = (1u << 30) + 1;
  // Reading untouched anonymous pages yields zeros, and MAP_NORESERVE avoids setting swap aside
  // for them.
  void* pages = ::mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  std::shared_ptr<void> owner(pages, [](void* p) { ::munmap(p, kSize); });
  const Tensor big{"big", {static_cast<std::int64_t>(kSize)},      DType::u8, {},
                   owner, static_cast<const std::uint8_t*>(pages), kSize};
  EXPECT_FALSE(write_entry(dir_.str(), kKey, {big}));
  EXPECT_FALSE(fs::exists(path()));
  // Holds whether or not the writer made the subdirectory, but a leftover temporary file would
  // fail it.
  EXPECT_TRUE(!fs::exists(path().parent_path()) || fs::is_empty(path().parent_path()));
}

TEST_F(CacheEntry, SomethingOtherThanAFileIsAMissThatDoesNotWait) {
  fs::create_directories(path().parent_path());
  ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);  // no writer: a blocking open would wait for ever
  std::vector<Tensor> out = sample();
  EXPECT_FALSE(read_entry(dir_.str(), kKey, out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(fs::exists(path()));
}

TEST_F(CacheEntry, AMissingEntryLeavesTheOutputAlone) {
  std::vector<Tensor> out = sample();
  EXPECT_FALSE(read_entry(dir_.str(), kKey, out));
  EXPECT_EQ(out.size(), 4u);
}

TEST_F(CacheEntry, EveryReadRenewsTheModificationTime) {
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (bool damaged : {false, true}) {
    ASSERT_TRUE(write_entry(dir_.str(), kKey, sample()));
    // Twenty bytes end the file inside the first name's length field.
    if (damaged) fs::resize_file(path(), 20);
    fs::last_write_time(path(), old_time);
    const fs::path other = dir_.path() / "watch";
    // A damaged entry is gone after the read, so its time is watched through a hard link.
    fs::remove(other);
    // Both names share one inode and so one modification time. The link is made anew in each round
    // because write_entry puts a new file at the path, and the old link would have to go first.
    fs::create_hard_link(path(), other);
    std::vector<Tensor> out;
    EXPECT_EQ(read_entry(dir_.str(), kKey, out), !damaged);
    // The time was set back 24 hours, so passing means it was renewed to within about the last
    // hour.
    EXPECT_GT(fs::last_write_time(other), old_time + std::chrono::hours(23)) << (damaged ? "damaged" : "good");
  }
}

TEST_F(CacheEntry, WritingReplacesAnEntryAndFailsCleanly) {
  ASSERT_TRUE(write_entry(dir_.str(), kKey, sample()));
  const std::vector<Tensor> second = {ml::u8_tensor("b", {1}, {1})};
  ASSERT_TRUE(write_entry(dir_.str(), kKey, second));
  std::vector<Tensor> out;
  ASSERT_TRUE(read_entry(dir_.str(), kKey, out));
  expect_same(out, second);

  // A file where the cache directory should be: nothing can be created under it.
  const fs::path blocked = dir_.path() / "blocked";
  std::ofstream(blocked) << "x";
  EXPECT_FALSE(write_entry(blocked.string(), kKey, second));
  EXPECT_EQ(fs::file_size(blocked), 1u);
}

// Writer w stores 1000 * (w + 1) bytes, each of value w + 1, so an answer proves itself: a first
// byte of 3 requires 3000 bytes that are all 3. A mix of two answers breaks the length or the
// value check.
TEST_F(CacheEntry, ConcurrentWritersNeverExposeAPartEntry) {
  // Writers race on one key with answers of different lengths; every hit must
  // be one whole answer.
  std::vector<std::vector<Tensor>> answers;
  for (int w = 0; w < 4; ++w)
    answers.push_back({ml::u8_tensor("a", {1000 * (w + 1)}, std::vector<std::uint8_t>(1000 * (w + 1), w + 1))});
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop.load()) {
      std::vector<Tensor> out;
      // Misses are expected until the first write lands, and are not counted.
      if (!read_entry(dir_.str(), kKey, out)) continue;
      const auto c = out.at(0).content();
      if (c.empty() || c.size() != 1000u * c[0] ||
          std::any_of(c.begin(), c.end(), [&](std::uint8_t v) { return v != c[0]; }))
        torn.fetch_add(1);
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < 200; ++i) EXPECT_TRUE(write_entry(dir_.str(), kKey, answers[w]));
    });
  for (auto& t : writers) t.join();
  // Set after the writers are joined, so the reader keeps reading throughout their work. The
  // reader is joined before torn is checked.
  stop = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace kyv::ml::infer_cache
