/*
 * Turns a model file, its options and a run's inputs into 64-digit hex SHA-256 names. A model's
 * content digest goes into the session identity, and that identity goes into the key of a run. The
 * digests of sessions, derived sessions, synthetic sessions and runs open with different tags, so
 * equal bytes after the tag still give different digests. The order and width of the writes are
 * the key format: a change to either makes existing entries unreachable.
 */
#include "ml/cache_key.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "ml/sha256.hpp"
#include "par/lanes.hpp"
#include "ml/tensor_record.hpp"

namespace kyv::ml::infer_cache {
namespace {

// Lets the `detail::put_*` writers feed the hash directly, without a buffer between; it holds a
// reference, so the hash must outlive it.
struct DigestSink {
  Sha256& sha;
  void operator()(const void* p, std::size_t n) { sha.update(p, n); }
};

// A tag is its characters and one zero byte; a field label one zero byte and
// its characters.
void tag(Sha256& sha, std::string_view t) {
  sha.update(t);
  sha.update("\0", 1);
}
void label(Sha256& sha, std::string_view l) {
  sha.update("\0", 1);
  sha.update(l);
}
void u64(Sha256& sha, std::uint64_t v) {
  DigestSink sink{sha};
  detail::put_u64(sink, v);
}
void flag(Sha256& sha, bool b) {
  const std::uint8_t v = b ? 1 : 0;
  sha.update(&v, 1);
}
// Negative counts all digest as 0; a bare cast would turn -1 into 2^64-1.
std::uint64_t thread_count(std::int32_t n) { return n < 0 ? 0 : static_cast<std::uint64_t>(n); }

std::string file_digest(const std::string& path) {
  // A pipe or a device in a model's place is never waited on or read for ever.
  struct stat st {};
  // Tested before the open, since opening a pipe for reading can itself block. A failed stat falls
  // through to fopen, which reports the error.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw std::runtime_error("infer cache: cannot read " + path + ": it is not a regular file");
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) throw std::runtime_error("infer cache: cannot read " + path);
  Sha256 sha;
  std::vector<char> buffer(1 << 20);
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) sha.update(buffer.data(), n);
  // fread returns 0 at the end of the file and on an error alike; without this test the digest of
  // a partly read model would pass for the whole one.
  if (std::ferror(file.get())) throw std::runtime_error("infer cache: cannot read " + path);
  return sha.hex();
}

}  // namespace

SessionFingerprint SessionFingerprint::derived(std::string_view name) const {
  Sha256 sha;
  tag(sha, "kyv-infer-session-derived-v1");
  sha.update(text);
  sha.update("\0", 1);
  sha.update(name);
  return {sha.hex()};
}

SessionFingerprint session_identity(const std::string& model_path, const SessionConfig& config) {
  const std::string model = file_digest(model_path);
  Sha256 sha;
  tag(sha, "kyv-infer-session-v1");
  sha.update(model);
  label(sha, "intra=");
  // Sessions run with at most the plan's threads; the key says what they run with.
  const auto plan = static_cast<std::int32_t>(par::kyv_threads());
  // With a plan of 8, settings of 8 and 16 give the same digest, while 4 gives another.
  u64(sha, thread_count(std::min(config.intra_threads, plan)));
  label(sha, "inter=");
  u64(sha, thread_count(config.inter_threads));
  label(sha, "det=");
  flag(sha, config.deterministic);
  label(sha, "gpu=");
  flag(sha, config.accelerated);
  label(sha, "optcache=");
  flag(sha, false);
  return {sha.hex()};
}

SessionFingerprint synthetic_session_identity(std::string_view name) {
  Sha256 sha;
  tag(sha, "kyv-infer-session-synthetic-v1");
  sha.update(name);
  return {sha.hex()};
}

// The counts and name lengths keep neighbouring fields apart: the output names {"ab", "c"} and
// {"a", "bc"} give different keys. The identity has no length of its own, which is unambiguous as
// long as identities are of one fixed length.
std::string cache_key(std::string_view identity, const std::vector<ml::Tensor>& inputs,
                      const std::vector<std::string>& output_names, ml::Reduction reduction) {
  Sha256 sha;
  DigestSink sink{sha};
  tag(sha, "kyv-infer-cache-key-v1");
  sha.update(identity);
  u64(sha, inputs.size());
  for (const auto& t : inputs) detail::put_record(sink, t);
  u64(sha, output_names.size());
  for (const auto& n : output_names) {
    u64(sha, n.size());
    sha.update(n);
  }
  label(sha, "reduce=");
  // One byte is kept, so Reduction values must stay within 0 to 255 to give distinct keys.
  const auto code = static_cast<std::uint8_t>(static_cast<std::int32_t>(reduction));
  sha.update(&code, 1);
  return sha.hex();
}

// "models/det.v2.onnx" gives "det.v2". Models of the same file name in different directories share
// a label, and so share their counters.
std::string model_label(const std::string& model_path) {
  std::string stem = std::filesystem::path(model_path).stem().string();
  return stem.empty() ? "model" : stem;
}

}  // namespace kyv::ml::infer_cache
