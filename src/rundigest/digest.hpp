#pragma once
// The run digest: named fingerprints of intermediate results that a
// debugging host may collect. Nothing in the engine sets its path, so
// nothing is recorded; callers test the path first and skip the hashing.
#include <cstdint>
#include <optional>
#include <string>

namespace kyv::rundigest {

namespace detail {
// The path of the digest file; empty at start.
std::optional<std::string>& digest_path_slot();
}  // namespace detail

// Whether a digest is being collected (the path slot holds a non-empty text).
bool enabled();

// Records one fingerprint while a digest is collected. The sink that keeps
// the records is not built yet: for now a record is dropped.
void record(const char* name, std::uint64_t first, std::uint64_t second);

}  // namespace kyv::rundigest
