/*
 * Writes and reads the fields of a binary payload: scalars as their raw bytes without padding,
 * strings and lists as a 64-bit count followed by their items. Nothing in the bytes names a field,
 * so the reader must call its methods in the writer's order and with the same types; tags and the
 * end sentinel expose some mismatches. The reader moves a single position forward, checks the
 * bytes left before each copy, and throws with the path and position when a check fails.
 */
#include "pipeline/payload_fields.hpp"

#include <bit>
#include <cstring>
#include <stdexcept>

namespace kyv::pipeline {
namespace {

static_assert(std::endian::native == std::endian::little, "the dump files are written in the machine's byte order");

// Eight characters, matching the buffer in PayloadReader::end_sentinel; the two lengths must
// change together.
constexpr std::string_view kEndSentinel = "Sp10_END";

// Copies the object's own bytes, so T must be a plain scalar, and its size is the field's width in
// the file.
template <class T>
void put(Bytes& out, T v) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
  out.insert(out.end(), p, p + sizeof v);
}

// `out` is meaningful only when this returns true. The order counts: with a 64-bit size, 2^32 by
// 2^32 by 0 fails at the first step although the full product is 0.
bool product_fits(std::size_t a, std::size_t b, std::size_t c, std::size_t& out) {
  std::size_t ab = 0;
  return !__builtin_mul_overflow(a, b, &ab) && !__builtin_mul_overflow(ab, c, &out);
}

}  // namespace

void PayloadWriter::u64(std::uint64_t v) { put(bytes_, v); }
void PayloadWriter::i64(std::int64_t v) { put(bytes_, v); }
void PayloadWriter::u32(std::uint32_t v) { put(bytes_, v); }
void PayloadWriter::i32(std::int32_t v) { put(bytes_, v); }
void PayloadWriter::f32(float v) { put(bytes_, v); }
void PayloadWriter::f64(double v) { put(bytes_, v); }
void PayloadWriter::boolean(bool v) { bytes_.push_back(v ? 1 : 0); }
void PayloadWriter::string(std::string_view s) {
  count(s.size());
  raw(s.data(), s.size());
}
void PayloadWriter::raw(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + size);
}
// No length is written and the reader takes exactly four bytes, so the tag must have four
// characters.
void PayloadWriter::tag(std::string_view four) { raw(four.data(), four.size()); }
void PayloadWriter::end_sentinel() { raw(kEndSentinel.data(), kEndSentinel.size()); }

// The shape is checked before the first byte goes out, so a refused image leaves the payload as it
// was. No byte count is stored, because the reader works it out from the shape.
void PayloadWriter::image(const Array3<std::uint8_t>& image) {
  std::size_t size = 0;
  if (!product_fits(image.rows, image.cols, image.channels, size) || size != image.data.size())
    throw std::logic_error("Step 10 input: image size disagrees with its shape");
  u64(image.rows);
  u64(image.cols);
  u64(image.channels);
  raw(image.data.data(), image.data.size());
}

void PayloadWriter::mask(const Array2<std::uint8_t>& mask) {
  std::size_t size = 0;
  if (!product_fits(mask.rows, mask.cols, 1, size) || size != mask.data.size())
    throw std::logic_error("Step 10 input: mask size disagrees with its shape");
  u64(mask.rows);
  u64(mask.cols);
  raw(mask.data.data(), mask.data.size());
}

void PayloadWriter::point(Point p) {
  f32(p.x);
  f32(p.y);
}

void PayloadWriter::points(const std::vector<Point>& points) {
  count(points.size());
  for (const Point& p : points) point(p);
}

void PayloadWriter::contours(const geometry::Contours& contours) {
  count(contours.size());
  for (const geometry::Contour& c : contours) points(c);
}

// Always throws, and callers rely on that by carrying on without a return. For a bad value the
// reported position is just past it, since the read has already moved on.
void PayloadReader::fail(const std::string& detail) const {
  throw std::runtime_error(path_ + ": " + what_ + " is malformed (" + detail + " at byte " + std::to_string(pos_) +
                           " of " + std::to_string(payload_.size()) + ")");
}

// Comparing with what is left, rather than adding to the position, cannot overflow for a huge `n`.
void PayloadReader::need(std::size_t n) const {
  if (left() < n) fail("payload ends early");
}

void PayloadReader::raw(void* out, std::size_t size) {
  need(size);
  // An empty target may have a null pointer, which memcpy must not be given even for zero bytes.
  if (size != 0) std::memcpy(out, payload_.data() + pos_, size);
  pos_ += size;
}

template <class T>
static T read_scalar(PayloadReader& r) {
  T v;
  r.raw(&v, sizeof v);
  return v;
}

std::uint64_t PayloadReader::u64() { return read_scalar<std::uint64_t>(*this); }
std::int64_t PayloadReader::i64() { return read_scalar<std::int64_t>(*this); }
std::uint32_t PayloadReader::u32() { return read_scalar<std::uint32_t>(*this); }
std::int32_t PayloadReader::i32() { return read_scalar<std::int32_t>(*this); }
float PayloadReader::f32() { return read_scalar<float>(*this); }
double PayloadReader::f64() { return read_scalar<double>(*this); }
std::uint8_t PayloadReader::byte() { return read_scalar<std::uint8_t>(*this); }

bool PayloadReader::boolean() {
  const std::uint8_t v = byte();
  if (v > 1) fail("bool is " + std::to_string(v));
  return v == 1;
}

// `largest` is itself allowed: 2 admits the values 0, 1 and 2.
std::uint32_t PayloadReader::enumeration(std::uint32_t largest) {
  const std::uint32_t v = u32();
  if (v > largest) fail("enumerator " + std::to_string(v) + " out of range");
  return v;
}

// `least` is the fewest bytes one item can take and must not be 0. Dividing avoids an overflowing
// product: with 100 bytes left after the count and `least` 8, 12 items pass and 13 are refused
// before anything is allocated.
std::size_t PayloadReader::count(std::size_t least) {
  const std::uint64_t n = u64();
  if (n > left() / least) fail("length " + std::to_string(n) + " too large");
  return static_cast<std::size_t>(n);
}

std::string PayloadReader::string() {
  std::string s(count(), '\0');
  raw(s.data(), s.size());
  return s;
}

void PayloadReader::tag(std::string_view four) {
  char found[4];
  raw(found, sizeof found);
  if (std::string_view(found, sizeof found) != four) fail("section tag");
}

// Must be the last read, since it also demands that the payload ends here.
void PayloadReader::end_sentinel() {
  char found[8];
  raw(found, sizeof found);
  if (std::string_view(found, sizeof found) != kEndSentinel) fail("end sentinel");
  if (pos_ != payload_.size()) fail("bytes left over after the end sentinel");
}

Array3<std::uint8_t> PayloadReader::image() {
  Array3<std::uint8_t> image;
  image.rows = u64();
  image.cols = u64();
  image.channels = u64();
  // A shape whose product overflows is refused even when a zero makes it
  // empty: the writer could not write it back.
  std::size_t size = 0;
  // Testing the size against the bytes left comes before the resize, so a damaged shape cannot ask
  // for more memory than the payload holds.
  if (!product_fits(image.rows, image.cols, image.channels, size) || size > left()) fail("image shape too large");
  image.data.resize(size);
  raw(image.data.data(), image.data.size());
  return image;
}

Array2<std::uint8_t> PayloadReader::mask() {
  Array2<std::uint8_t> mask;
  mask.rows = u64();
  mask.cols = u64();
  std::size_t size = 0;
  if (!product_fits(mask.rows, mask.cols, 1, size) || size > left()) fail("mask shape too large");
  mask.data.resize(size);
  raw(mask.data.data(), mask.data.size());
  return mask;
}

Point PayloadReader::point() {
  Point p;
  // Separate statements fix the order, x and then y, as the writer put them.
  p.x = f32();
  p.y = f32();
  return p;
}

std::vector<Point> PayloadReader::points() {
  std::vector<Point> points(count());
  for (Point& p : points) p = point();
  return points;
}

geometry::Contours PayloadReader::contours() {
  // Grown as read: a damaged count cannot reserve more than the bytes hold.
  geometry::Contours contours;
  // The count is read once, in the loop's initialiser; in the condition it would consume eight
  // more bytes on each pass.
  for (std::size_t i = 0, n = count(); i < n; ++i) contours.push_back(points());
  return contours;
}

}  // namespace kyv::pipeline
