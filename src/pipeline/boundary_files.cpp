/*
 * Saves and reloads intermediate results of a page run as files named by a hash of the page image.
 * Each file is a fixed header followed by a zlib-compressed payload, and the typed read and write
 * pairs differ only in their payload codec and boundary number. Reading checks the header, then
 * the stated size, then the decompressed length, before any decoder sees the bytes. A page without
 * staffs is recorded by a file that is a header alone. Apart from a missing marker, which reads as
 * false, problems are reported as exceptions.
 */
#include "pipeline/boundary_files.hpp"

#include <zlib.h>

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "core/file_read.hpp"
#include "core/fnv1a.hpp"
#include "pipeline/decode_payload.hpp"
#include "pipeline/step10_payload.hpp"

namespace kyv::pipeline {
namespace {

static_assert(std::endian::native == std::endian::little, "the dump files are written in the machine's byte order");

constexpr std::string_view kMagic = "KYVSTEP1";
constexpr char kEngineByte = 'c';
// A stated payload above this many times the compressed bytes (plus the
// slack below) cannot be real: zlib's best ratio is far under it.
constexpr std::uint64_t kMaxInflation = 1100;
constexpr std::uint64_t kInflationSlack = 1024;

// Sixteen zero-padded digits and the terminator fill the buffer, so names have equal length: key
// 255 becomes 00000000000000ff.
std::string key_hex(std::uint64_t key) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(key));
  return buf;
}

std::filesystem::path file_of(const std::filesystem::path& dir, std::uint64_t key, const char* suffix) {
  return dir / (key_hex(key) + suffix);
}

// Copies because header fields such as the key at offset 12 need not be aligned for their type. It
// does no bounds check, so the caller must have checked the size.
template <class T>
T get(const Bytes& in, std::size_t at) {
  T v;
  std::memcpy(&v, in.data() + at, sizeof v);
  return v;
}

[[noreturn]] void refuse(const std::string& path, const std::string& text) {
  throw std::runtime_error(path + ": " + text);
}

}  // namespace

std::uint64_t page_content_key(const Array3<std::uint8_t>& image) {
  std::uint64_t key = core::kFnvOffsetBasis;
  // The dimensions are hashed before the pixels, so a 2 by 6 and a 3 by 4 image with the same
  // bytes get different input to the hash. Widening them to 64 bits fixes how many bytes each one
  // adds. Changing this order or width would change the keys and orphan the files already written.
  for (const std::uint64_t dim : {std::uint64_t{image.rows}, std::uint64_t{image.cols}, std::uint64_t{image.channels}})
    key = core::fnv1a(&dim, sizeof dim, key);
  return core::fnv1a(image.data.data(), image.data.size(), key);
}

std::filesystem::path boundary_path(const std::filesystem::path& dir, std::uint64_t key) {
  return file_of(dir, key, ".step10.kyb");
}
std::filesystem::path decoded_path(const std::filesystem::path& dir, std::uint64_t key) {
  return file_of(dir, key, ".decode.kyb");
}
std::filesystem::path page_text_read_path(const std::filesystem::path& dir, std::uint64_t key) {
  return file_of(dir, key, ".pagetext.kyb");
}
std::filesystem::path nostaffs_marker_path(const std::filesystem::path& dir, std::uint64_t key) {
  return file_of(dir, key, ".step10.nostaffs");
}

// Matches the whole text exactly. The page-text boundary has no spelling here, so it can't be
// selected by this route.
std::optional<int> parse_boundary(std::string_view text) {
  if (text == "10") return kBoundaryStep10;
  if (text == "decode") return kBoundaryDecode;
  return std::nullopt;
}

// Also names the number found in a foreign file's header, so it must give a text for any value,
// not just the known boundaries.
std::string boundary_name(int boundary) {
  if (boundary == kBoundaryPageText) return "Substep 11.2's det/rec";
  if (boundary == kBoundaryDecode) return "Step 10's decode";
  return "the input of step " + std::to_string(boundary);
}

// Fields lie at fixed offsets: magic at 0, engine at 8, boundary at 9, version at 10, key at 12
// and payload size at 20. check_boundary_header() reads by those numbers, so both must change
// together, along with kBoundaryVersion. payload_size is the length before compression.
Bytes encode_boundary_header(std::uint64_t key, std::uint64_t payload_size, int boundary) {
  PayloadWriter h;
  h.raw(kMagic.data(), kMagic.size());
  h.byte(static_cast<std::uint8_t>(kEngineByte));
  h.byte(static_cast<std::uint8_t>(boundary));
  h.raw(&kBoundaryVersion, sizeof kBoundaryVersion);
  h.u64(key);
  h.u64(payload_size);
  return h.take();
}

std::uint64_t check_boundary_header(const Bytes& file, const std::string& path, std::uint64_t key, int boundary) {
  // Comes first because the reads below use fixed offsets into the file.
  if (file.size() < kBoundaryHeaderSize) refuse(path, "not a Step 10 input (file too short)");
  if (std::memcmp(file.data(), kMagic.data(), kMagic.size()) != 0) refuse(path, "not a Step 10 input (bad magic)");
  if (file[8] != static_cast<std::uint8_t>(kEngineByte))
    refuse(path, std::string("Step 10 input written by engine '") + static_cast<char>(file[8]) +
                     "', but this reader is engine 'c'");
  if (file[9] != boundary)
    refuse(path, "boundary file is " + boundary_name(file[9]) + ", not " + boundary_name(boundary));
  // Checked before the key and size, whose meaning depends on the format version.
  const auto version = get<std::uint16_t>(file, 10);
  if (version != kBoundaryVersion)
    refuse(path, "Step 10 input format version " + std::to_string(version) + ", this reader reads version " +
                     std::to_string(kBoundaryVersion));
  const auto found = get<std::uint64_t>(file, 12);
  if (found != key)
    refuse(path, "Step 10 input is for page key " + key_hex(found) + ", the page being run is " + key_hex(key));
  // Only what the header claims; read_boundary_payload() compares it with the real data.
  return get<std::uint64_t>(file, 20);
}

void write_file_atomically(const std::filesystem::path& path, const Bytes& header, const Bytes& body) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  // The temporary file sits beside the target, so the rename stays within one file system and
  // replaces the target in one step. A reader finds the former file or the complete new one, and a
  // failed write leaves the target untouched.
  const std::string temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error(temporary + ": cannot open for writing");
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
    // Closing flushes the buffer, so a full disk may only show up here; the check has to come
    // after it.
    out.close();
    if (out.fail()) throw std::runtime_error(temporary + ": write failed");
  }
  std::filesystem::rename(temporary, path);
}

Bytes read_whole_file(const std::filesystem::path& path) {
  // The largest limit means that size alone is no reason to refuse a file here.
  core::FileBytes file = core::read_regular_file(path.string(), std::numeric_limits<std::uint64_t>::max());
  switch (file.status) {
    case core::ReadStatus::ok:
      return Bytes(file.bytes.begin(), file.bytes.end());
    case core::ReadStatus::cannot_read:
    case core::ReadStatus::too_large:
      refuse(path.string(), "cannot read Step 10 input");
    default:
      refuse(path.string(), "cannot open Step 10 input");
  }
}

void write_boundary_file(const std::filesystem::path& path, std::uint64_t key, int boundary, const Bytes& payload) {
  // compressBound() gives the worst-case length, so the buffer can't be too small. compress2()
  // takes size as the capacity and sets it to the bytes used, hence the resize below. Level 1
  // favours speed over file size.
  uLongf size = compressBound(static_cast<uLong>(payload.size()));
  Bytes body(size);
  const int rc = compress2(body.data(), &size, payload.data(), static_cast<uLong>(payload.size()), 1);
  if (rc != Z_OK) refuse(path.string(), "zlib compress failed (" + std::to_string(rc) + ")");
  body.resize(size);
  // The header states the uncompressed length, which the reader needs to size its buffer, as the
  // zlib stream doesn't carry it.
  write_file_atomically(path, encode_boundary_header(key, payload.size(), boundary), body);
}

Bytes read_boundary_payload(const std::filesystem::path& path, std::uint64_t key, int boundary) {
  const std::string where = path.string();
  const Bytes file = read_whole_file(path);
  const std::uint64_t n = check_boundary_header(file, where, key, boundary);
  // Can't wrap, because the header check has refused anything shorter than a header.
  const std::uint64_t c = file.size() - kBoundaryHeaderSize;
  // Tested before the payload is allocated, so a corrupt size can't ask for huge memory: 10
  // compressed bytes allow at most 12024.
  if (n > c * kMaxInflation + kInflationSlack)
    refuse(where, "Step 10 input states a payload of " + std::to_string(n) + " bytes, which " + std::to_string(c) +
                      " compressed bytes cannot hold");
  Bytes payload(n);
  // Goes in as the buffer's capacity and comes back as the length produced. Data longer than
  // stated makes uncompress() fail instead of overrunning the buffer.
  uLongf m = static_cast<uLongf>(n);
  static const std::uint8_t kNothing = 0;
  // zlib wants real buffers even for empty ones.
  std::uint8_t spare = 0;
  const int rc = uncompress(n == 0 ? &spare : payload.data(), &m,
                            c == 0 ? &kNothing : file.data() + kBoundaryHeaderSize, static_cast<uLong>(c));
  if (rc != Z_OK)
    refuse(where, "Step 10 input does not decompress (zlib " + std::to_string(rc) + "; truncated or corrupt)");
  // Data shorter than stated still returns Z_OK: a header saying 100 with a stream of 90 bytes is
  // caught only here.
  if (m != n)
    refuse(where,
           "Step 10 input decompresses to " + std::to_string(m) + " bytes, its header says " + std::to_string(n));
  return payload;
}

void write_step10_input(const std::filesystem::path& path, std::uint64_t key, const Step10Input& input) {
  write_boundary_file(path, key, kBoundaryStep10, encode_step10_payload(input));
}

Step10Input read_step10_input(const std::filesystem::path& path, std::uint64_t key) {
  // The boundary number makes a decode or page-text file fail at the header, before its payload
  // could be misread as a Step 10 input.
  return decode_step10_payload(read_boundary_payload(path, key, kBoundaryStep10), path.string());
}

void write_decoded(const std::filesystem::path& path, std::uint64_t key, const Decoded& decoded) {
  write_boundary_file(path, key, kBoundaryDecode, encode_decoded_payload(decoded));
}

Decoded read_decoded(const std::filesystem::path& path, std::uint64_t key) {
  return decode_decoded_payload(read_boundary_payload(path, key, kBoundaryDecode), path.string());
}

void write_page_text_read(const std::filesystem::path& path, std::uint64_t key, const PageTextRead& read) {
  write_boundary_file(path, key, kBoundaryPageText, encode_page_text_read_payload(read));
}

PageTextRead read_page_text_read(const std::filesystem::path& path, std::uint64_t key) {
  return decode_page_text_read_payload(read_boundary_payload(path, key, kBoundaryPageText), path.string());
}

// Bypasses write_boundary_file(), because even an empty payload compresses to a few bytes and the
// marker must have no body.
void write_nostaffs_marker(const std::filesystem::path& path, std::uint64_t key) {
  write_file_atomically(path, encode_boundary_header(key, 0, kBoundaryStep10), {});
}

// False means only that no file exists. One that is there but has another key, a wrong header or a
// payload throws, so a damaged marker isn't taken for a page with staffs.
bool nostaffs_marker_present(const std::filesystem::path& path, std::uint64_t key) {
  if (!std::filesystem::exists(std::filesystem::status(path))) return false;
  const Bytes file = read_whole_file(path);
  const std::uint64_t n = check_boundary_header(file, path.string(), key, kBoundaryStep10);
  // Both tests are needed: the header could state 0 while bytes follow it, or state a payload that
  // is absent.
  if (n == 0 && file.size() == kBoundaryHeaderSize) return true;
  refuse(path.string(), "not a no-staff marker (it carries a payload)");
}

}  // namespace kyv::pipeline
