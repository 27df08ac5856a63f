#pragma once
// The most the engine reads whole of each kind of file it takes from a work,
// output or models folder. A file above its cap is refused before a byte is
// read, with a message that names it.
#include <cstdint>

namespace kyv::core {

// A page's checkpoint holds its fragments' MusicXML, within a page's limit.
inline constexpr std::uint64_t kMaxCheckpointBytes = std::uint64_t{256} << 20;
// A page's or a piece's ink map: some hundred bytes a note.
inline constexpr std::uint64_t kMaxInkMapBytes = std::uint64_t{256} << 20;
// Manifests, page-source records, plates and other small records.
inline constexpr std::uint64_t kMaxRecordBytes = std::uint64_t{16} << 20;

}  // namespace kyv::core
