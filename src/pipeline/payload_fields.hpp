#pragma once
// The fields every boundary file's payload is made of, written and read the
// same way for each: little-endian scalars, counted strings and lists,
// section tags, images, masks, points and contours, and the end sentinel.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/array.hpp"
#include "core/point.hpp"
#include "geometry/contour_tracing.hpp"

namespace kyv::pipeline {

using Bytes = std::vector<std::uint8_t>;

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
