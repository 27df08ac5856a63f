#pragma once
// The run digest: named fingerprints of intermediate results that a
// debugging host may collect. Nothing in the engine sets its path, so
// nothing is recorded; callers test the path first and skip the hashing.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kyv::rundigest {

struct Record {
  std::string name;
  std::uint64_t first = 0;
  std::uint64_t second = 0;
};

namespace detail {
// The path of the digest file; empty at start.
std::optional<std::string>& digest_path_slot();

// The records of the process in the order recorded; nothing reads them back.
struct Sink {
  std::mutex mutex;
  std::vector<Record> records;
};
Sink& sink();
}  // namespace detail

// Whether a digest is being collected (the path slot holds a non-empty text).
bool enabled();

// Appends one fingerprint to the sink while a digest is collected; without a
// path it does nothing and takes no lock. Safe from any thread.
void record(const char* name, std::uint64_t first, std::uint64_t second);

}  // namespace kyv::rundigest
