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
#include <vector>

#include "core/array.hpp"
#include "core/point.hpp"
#include "geometry/contour_tracing.hpp"

namespace kyv::pipeline {

struct Step10Input;
struct Decoded;
struct PageTextRead;

using Bytes = std::vector<std::uint8_t>;

inline constexpr int kBoundaryStep10 = 10;
inline constexpr int kBoundaryDecode = 100;
inline constexpr int kBoundaryPageText = 116;
inline constexpr std::size_t kBoundaryHeaderSize = 28;
inline constexpr std::uint16_t kBoundaryVersion = 5;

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

// Appends payload fields: little-endian, unpadded, counts before lists.
class PayloadWriter {
 public:
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  void u32(std::uint32_t v);
  void i32(std::int32_t v);
  void f32(float v);
  void f64(double v);
  void boolean(bool v);
  void byte(std::uint8_t v) { bytes_.push_back(v); }
  void count(std::size_t n) { u64(n); }
  void string(std::string_view s);
  void raw(const void* data, std::size_t size);
  void tag(std::string_view four);
  void end_sentinel();
  // Logic errors when the pixels disagree with the shape.
  void image(const Array3<std::uint8_t>& image);
  void mask(const Array2<std::uint8_t>& mask);
  void point(Point p);
  void points(const std::vector<Point>& points);
  void contours(const geometry::Contours& contours);

  Bytes take() { return std::move(bytes_); }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// The one cursor every payload is read with. A read that does not fit throws
// "<path>: <what> is malformed (<detail> at byte <pos> of <size>)".
class PayloadReader {
 public:
  PayloadReader(const Bytes& payload, std::string path, std::string what)
      : payload_(payload), path_(std::move(path)), what_(std::move(what)) {}

  std::uint64_t u64();
  std::int64_t i64();
  std::uint32_t u32();
  std::int32_t i32();
  float f32();
  double f64();
  bool boolean();
  std::uint8_t byte();
  std::uint32_t enumeration(std::uint32_t largest);
  // A count checked against the bytes left divided by the least element size.
  std::size_t count(std::size_t least = 1);
  std::string string();
  void raw(void* out, std::size_t size);
  void tag(std::string_view four);
  // The sentinel, and nothing after it.
  void end_sentinel();
  Array3<std::uint8_t> image();
  Array2<std::uint8_t> mask();
  Point point();
  std::vector<Point> points();
  geometry::Contours contours();

  std::size_t position() const { return pos_; }
  std::size_t left() const { return payload_.size() - pos_; }
  [[noreturn]] void fail(const std::string& detail) const;

 private:
  void need(std::size_t n) const;
  const Bytes& payload_;
  std::string path_;
  std::string what_;
  std::size_t pos_ = 0;
};

}  // namespace kyv::pipeline
