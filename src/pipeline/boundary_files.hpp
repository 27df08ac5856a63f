#pragma once
// The files that keep a page's state at the Step 10 boundary, so that a later
// run of the same page can start there: the input of Step 10, Step 10's
// decode, the page text of Substep 11.2 and the marker of a page without
// staves. Each is a 28-byte header (magic "KYVSTEP1", engine byte 'c', the
// boundary number, format version 5, the page key, the payload size) and the
// payload as one zlib stream. Every failure throws; nothing half read is
// returned and a file is replaced only whole.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/array.hpp"
#include "pipeline/payload_fields.hpp"

namespace kyv::pipeline {

struct Step10Input;
struct Decoded;
struct PageTextRead;

inline constexpr int kBoundaryStep10 = 10;
inline constexpr int kBoundaryDecode = 100;
inline constexpr int kBoundaryPageText = 116;
inline constexpr std::size_t kBoundaryHeaderSize = 28;
inline constexpr std::uint16_t kBoundaryVersion = 6;

// FNV-1a over rows, cols and channels (8 bytes each, little-endian) and then
// every pixel byte: the same image always gives the same key.
std::uint64_t page_content_key(const Array3<std::uint8_t>& image);

// dir / "<key as 16 hex digits><suffix>".
std::filesystem::path boundary_path(const std::filesystem::path& dir, std::uint64_t key);
std::filesystem::path decoded_path(const std::filesystem::path& dir, std::uint64_t key);
std::filesystem::path page_text_read_path(const std::filesystem::path& dir, std::uint64_t key);
std::filesystem::path nostaffs_marker_path(const std::filesystem::path& dir, std::uint64_t key);

// "10" gives 10, "decode" 100, anything else nothing.
std::optional<int> parse_boundary(std::string_view text);
// The boundary as messages name it.
std::string boundary_name(int boundary);

void write_step10_input(const std::filesystem::path& path, std::uint64_t key, const Step10Input& input);
Step10Input read_step10_input(const std::filesystem::path& path, std::uint64_t key);
void write_decoded(const std::filesystem::path& path, std::uint64_t key, const Decoded& decoded);
Decoded read_decoded(const std::filesystem::path& path, std::uint64_t key);
void write_page_text_read(const std::filesystem::path& path, std::uint64_t key, const PageTextRead& read);
PageTextRead read_page_text_read(const std::filesystem::path& path, std::uint64_t key);

void write_nostaffs_marker(const std::filesystem::path& path, std::uint64_t key);
// False when nothing is at the path; true for a valid marker of the key;
// throws for anything else.
bool nostaffs_marker_present(const std::filesystem::path& path, std::uint64_t key);

// The parts the public operations are made of.
Bytes encode_boundary_header(std::uint64_t key, std::uint64_t payload_size, int boundary);
// The payload size the header states, after every check of the header.
std::uint64_t check_boundary_header(const Bytes& file, const std::string& path, std::uint64_t key, int boundary);
void write_boundary_file(const std::filesystem::path& path, std::uint64_t key, int boundary, const Bytes& payload);
Bytes read_boundary_payload(const std::filesystem::path& path, std::uint64_t key, int boundary);
// Writes path + ".tmp" and renames it onto path; a failure before the rename
// leaves path as it was.
void write_file_atomically(const std::filesystem::path& path, const Bytes& header, const Bytes& body);
Bytes read_whole_file(const std::filesystem::path& path);

}  // namespace kyv::pipeline
