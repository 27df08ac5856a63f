#include "ml/cache_entry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

#include "ml/tensor_record.hpp"

namespace kyv::ml::infer_cache {
namespace fs = std::filesystem;
namespace {

static_assert(sizeof(std::size_t) == 8, "entry lengths are read as 64-bit sizes");

// Differs between the threads of one process and, through the process id,
// between processes that write the same key at once.
std::string writer_tag() {
  const std::size_t thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
  const auto pid = static_cast<std::size_t>(::getpid());
  return std::to_string(thread ^ (pid * 0x9e3779b97f4a7c15ull));
}

struct FileSink {
  std::FILE* file;
  bool ok = true;
  void operator()(const void* p, std::size_t n) {
    if (ok && n > 0 && std::fwrite(p, 1, n, file) != n) ok = false;
  }
};

bool read_exactly(int fd, std::uint8_t* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, out + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;  // an error, or the file shrank under us
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// The entry's bytes, read only after its size has been held against the
// limit and against what its header announces: a file too large, or one too
// short for its tensor count, is never read beyond the header.
std::optional<std::vector<std::uint8_t>> read_whole(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size < 16 || size > detail::kMaxEntryBytes) return std::nullopt;
  std::array<std::uint8_t, 16> header{};
  if (!read_exactly(fd, header.data(), 16) || std::memcmp(header.data(), detail::kEntryMagic, 8) != 0)
    return std::nullopt;
  const std::uint64_t count = detail::load_u64(header.data() + 8);
  if (count > detail::kMaxEntryTensors || size - 16 < count * detail::kMinRecordBytes) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::memcpy(bytes.data(), header.data(), 16);
  if (!read_exactly(fd, bytes.data() + 16, bytes.size() - 16)) return std::nullopt;
  return bytes;
}

// The size of the entry file that write_entry makes of `tensors`.
std::uint64_t entry_bytes(const std::vector<ml::Tensor>& tensors) {
  std::uint64_t total = 16;
  for (const auto& t : tensors)
    total += detail::kMinRecordBytes + t.name.size() + 8 * t.shape.size() + t.content().size();
  return total;
}

class Cursor {
 public:
  explicit Cursor(const std::vector<std::uint8_t>& b) : b_(b) {}
  bool take(std::size_t n, const std::uint8_t*& p) {
    if (n > b_.size() - at_) return false;
    p = b_.data() + at_;
    at_ += n;
    return true;
  }
  bool u64(std::uint64_t& v) {
    const std::uint8_t* p;
    if (!take(8, p)) return false;
    v = detail::load_u64(p);
    return true;
  }
  bool at_end() const { return at_ == b_.size(); }

 private:
  const std::vector<std::uint8_t>& b_;
  std::size_t at_ = 0;
};

bool parse_record(Cursor& c, ml::Tensor& t) {
  std::uint64_t name_len;
  const std::uint8_t* p;
  if (!c.u64(name_len) || !c.take(static_cast<std::size_t>(name_len), p)) return false;
  t.name.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(name_len));
  const std::uint8_t* code;
  std::uint64_t rank;
  if (!c.take(1, code) || !c.u64(rank) || rank > detail::kMaxRank) return false;
  t.shape.resize(static_cast<std::size_t>(rank));
  for (auto& d : t.shape) {
    std::uint64_t v;
    if (!c.u64(v)) return false;
    d = static_cast<std::int64_t>(v);
  }
  if (*code < 1 || *code > 3) return false;
  t.dtype = static_cast<ml::DType>(*code - 1);
  std::uint64_t len;
  if (!c.u64(len)) return false;
  // Negative dimensions and products beyond 64 bits are refused, so a shape
  // can never claim more elements than the bytes hold.
  const auto count = ml::element_count(t.shape);
  std::uint64_t want;
  if (!count || __builtin_mul_overflow(*count, ml::element_size(t.dtype), &want) || want != len) return false;
  if (!c.take(static_cast<std::size_t>(len), p)) return false;
  t.bytes.assign(p, p + len);
  return true;
}

bool parse_entry(const std::vector<std::uint8_t>& bytes, std::vector<ml::Tensor>& out) {
  Cursor c(bytes);
  const std::uint8_t* magic;
  std::uint64_t count;
  if (!c.take(8, magic) || std::memcmp(magic, detail::kEntryMagic, 8) != 0) return false;
  if (!c.u64(count) || count > detail::kMaxEntryTensors) return false;
  out.clear();
  for (std::uint64_t i = 0; i < count; ++i) {
    ml::Tensor t;
    if (!parse_record(c, t)) return false;
    out.push_back(std::move(t));
  }
  return c.at_end();
}

}  // namespace

fs::path entry_path(std::string_view dir, std::string_view key) {
  const std::string k(key);
  return fs::path(std::string(dir)) / k.substr(0, 2) / (k.substr(std::min<std::size_t>(2, k.size())) + ".kyv");
}

bool write_entry(std::string_view dir, std::string_view key, const std::vector<ml::Tensor>& tensors) {
  if (entry_bytes(tensors) > detail::kMaxEntryBytes) return false;  // it would never be read
  const fs::path path = entry_path(dir, key);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);  // a failure shows at the open
  const fs::path tmp = path.parent_path() / (".tmp." + writer_tag() + "." + std::string(key.substr(0, 8)));
  std::FILE* file = std::fopen(tmp.c_str(), "wb");
  if (file == nullptr) return false;
  FileSink sink{file};
  sink(detail::kEntryMagic, 8);
  detail::put_u64(sink, tensors.size());
  for (const auto& t : tensors) detail::put_record(sink, t);
  const bool closed = std::fclose(file) == 0;
  if (!sink.ok || !closed) {
    fs::remove(tmp, ec);
    return false;
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return false;
  }
  return true;
}

bool read_entry(std::string_view dir, std::string_view key, std::vector<ml::Tensor>& out) {
  const fs::path path = entry_path(dir, key);
  // Non-blocking, so that something other than a file put in the entry's
  // place (a pipe, say) cannot stall the run; it is then no entry.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  ::futimens(fd, nullptr);  // used now: the sweep removes the least recently used first
  // Whatever cannot be read, memory for it included, is a miss like a damaged entry.
  std::vector<ml::Tensor> tensors;
  bool usable = false;
  try {
    const auto bytes = read_whole(fd);
    usable = bytes && parse_entry(*bytes, tensors);
  } catch (const std::exception&) {
    usable = false;
  }
  ::close(fd);
  if (!usable) {
    std::error_code ec;
    fs::remove(path, ec);
    out.clear();
    return false;
  }
  out = std::move(tensors);
  return true;
}

}  // namespace kyv::ml::infer_cache
