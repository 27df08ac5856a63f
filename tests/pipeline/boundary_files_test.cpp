/*
 * Exercises the binary boundary files of Step 10: the page key, the file names, the 28-byte
 * header, the compressed payload, the no-staff marker and the atomic write. The file tests write
 * something valid, change one thing and compare the whole exception text, so wording, paths and
 * byte positions are part of what is held fixed. The payload reader is tested on bare bytes, with
 * neither header nor compression around them. Files are put in a Scratch folder that each test
 * makes for itself.
 */
#include "pipeline/boundary_files.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "pipeline/decode_payload.hpp"
#include "pipeline/step10_payload.hpp"
#include "scratch.hpp"

namespace kyv::pipeline {
namespace {

namespace fs = std::filesystem;

using testing::file_bytes;
using testing::message_of;
using testing::Scratch;

// Writes straight to the path, so a test can put malformed bytes where a reader expects a boundary
// file. The stream is a temporary and closes at the end of the statement, so the bytes are on file
// before the reader opens it.
void put_file(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Array3<std::uint8_t> tiny_image() {
  Array3<std::uint8_t> image(1, 2, 3);
  for (std::size_t i = 0; i < 6; ++i) image.data[i] = static_cast<std::uint8_t>(i + 1);
  return image;
}

TEST(PageKey, IsTheFnvHashOfTheShapeAndThePixels) {
  // The constants are pinned, since comparing two fresh keys alone would not notice a change in
  // the hash or in the order of what it is fed. An empty image has a key too.
  EXPECT_EQ(page_content_key(Array3<std::uint8_t>()), 0x81d23fd7003c2305ull);
  Array3<std::uint8_t> image = tiny_image();
  EXPECT_EQ(page_content_key(image), 0x8b71dc8ab5a7ad2aull);
  // Two separate objects with equal content must agree, so nothing about the object itself may
  // enter the key.
  EXPECT_EQ(page_content_key(image), page_content_key(tiny_image()));
  // The last pixel goes from 6 to 7; a hash that stopped short of the final byte would miss it.
  image.data[5] = 7;
  EXPECT_EQ(page_content_key(image), 0x8b71dd8ab5a7aeddull);
  image = tiny_image();
  // The shape 2x1x3 holds the same six bytes as 1x2x3, so the shape alone makes this key differ.
  image.rows = 2;
  image.cols = 1;
  EXPECT_EQ(page_content_key(image), 0xcfc5fbea9c3e488aull);
}

TEST(BoundaryNames, PathsCarrySixteenHexDigits) {
  const fs::path d = "dumps";
  EXPECT_EQ(boundary_path(d, 0x00a1b2c3d4e5f607ull), d / "00a1b2c3d4e5f607.step10.kyb");
  // Short keys are padded with zeros on the left: 0x1 gives fifteen zeros and a 1.
  EXPECT_EQ(decoded_path(d, 0x1ull), d / "0000000000000001.decode.kyb");
  EXPECT_EQ(page_text_read_path(d, 0xffffffffffffffffull), d / "ffffffffffffffff.pagetext.kyb");
  EXPECT_EQ(nostaffs_marker_path(d, 0xabcull), d / "0000000000000abc.step10.nostaffs");

  EXPECT_EQ(parse_boundary("10"), 10);
  EXPECT_EQ(parse_boundary("decode"), 100);
  // The match is exact: no case folding, no trimming, and a number without a boundary of its own
  // gives nullopt.
  for (const char* other : {"Decode", "10 ", "11", ""}) EXPECT_EQ(parse_boundary(other), std::nullopt) << other;

  EXPECT_EQ(boundary_name(116), "Substep 11.2's det/rec");
  EXPECT_EQ(boundary_name(100), "Step 10's decode");
  EXPECT_EQ(boundary_name(10), "the input of step 10");
  // A number without a special name falls back to the general wording; the odd boundary case below
  // meets it in a message.
  EXPECT_EQ(boundary_name(7), "the input of step 7");
}

TEST(BoundaryHeader, IsTwentyEightBytesInItsOrder) {
  // The key and size have differing bytes, so a wrong byte order shows. Bytes 0-7 are the magic, 8
  // the engine, 9 the boundary, 10-11 the version, 12-19 the key and 20-27 the payload size, with
  // the lowest byte first.
  const Bytes h = encode_boundary_header(0x0102030405060708ull, 0x1122ull, 100);
  const Bytes expected = {'K', 'Y', 'V', 'S', 'T', 'E', 'P',  '1',  'c', 100, 6, 0, 8, 7,
                          6,   5,   4,   3,   2,   1,   0x22, 0x11, 0,   0,   0, 0, 0, 0};
  EXPECT_EQ(h, expected);
}

// Every way a file can fail its reader, with the message it gets.
TEST(BoundaryFiles, CorruptFilesAreRefusedWithTheirMessages) {
  Scratch s;
  const std::uint64_t key = 0x00a1b2c3d4e5f607ull;
  const fs::path good = s.dir / "good.decode.kyb";
  // An empty Decoded has a payload of 28 bytes. The last case depends on that: one added to byte
  // 20 makes the header say 29.
  write_decoded(good, key, Decoded{});
  const Bytes valid = file_bytes(good);
  const fs::path bad = s.dir / "bad.kyb";
  const std::string p = bad.string() + ": ";

  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    std::string message;
  };
  // The offsets are those of the header test above. For the key case, byte 12 is the lowest byte
  // of the key, so 07 turned into 08 reads as a key ending in f608.
  const Case cases[] = {
      {"27 bytes", [](Bytes& b) { b.resize(27); }, "not a Step 10 input (file too short)"},
      {"bad magic", [](Bytes& b) { b[7] = '2'; }, "not a Step 10 input (bad magic)"},
      {"engine byte", [](Bytes& b) { b[8] = 'r'; },
       "Step 10 input written by engine 'r', but this reader is engine 'c'"},
      {"boundary", [](Bytes& b) { b[9] = 116; }, "boundary file is Substep 11.2's det/rec, not Step 10's decode"},
      {"odd boundary", [](Bytes& b) { b[9] = 7; }, "boundary file is the input of step 7, not Step 10's decode"},
      {"version 3", [](Bytes& b) { b[10] = 3; }, "Step 10 input format version 3, this reader reads version 6"},
      {"key", [](Bytes& b) { b[12] = 0x08; },
       "Step 10 input is for page key 00a1b2c3d4e5f608, the page being run is 00a1b2c3d4e5f607"},
      {"size bound 1025",
       [](Bytes& b) {
         // Cutting to 28 bytes leaves the header and no compressed data. Bytes 01 04 read as
         // 0x0401 = 1025, one more than the reader allows for an empty stream.
         b.resize(28);
         b[20] = 0x01;
         b[21] = 0x04;
       },
       "Step 10 input states a payload of 1025 bytes, which 0 compressed bytes cannot hold"},
      {"size bound 1024",
       [](Bytes& b) {
         // Here 00 04 reads as 1024, which still passes the bound, so the refusal comes from zlib
         // instead (-3, its data error).
         b.resize(28);
         b[20] = 0x00;
         b[21] = 0x04;
       },
       "Step 10 input does not decompress (zlib -3; truncated or corrupt)"},
      {"truncated stream", [](Bytes& b) { b.pop_back(); },
       "Step 10 input does not decompress (zlib -5; truncated or corrupt)"},
      {"stated size too large", [](Bytes& b) { b[20] += 1; },
       "Step 10 input decompresses to 28 bytes, its header says 29"},
  };
  for (const Case& c : cases) {
    // Each case starts from the intact bytes, so damage does not add up from one case to the next.
    Bytes b = valid;
    c.damage(b);
    put_file(bad, b);
    EXPECT_EQ(message_of([&] { read_decoded(bad, key); }), p + c.message) << c.what;
  }

  // A decode file read as the input of Step 10.
  EXPECT_EQ(message_of([&] { read_step10_input(good, key); }),
            good.string() + ": boundary file is Step 10's decode, not the input of step 10");
  EXPECT_EQ(message_of([&] { read_decoded(s.dir / "missing.kyb", key); }),
            (s.dir / "missing.kyb").string() + ": cannot open Step 10 input");
  // A directory gets the same refusal as a missing file, although Linux lets a directory be opened
  // for reading.
  EXPECT_EQ(message_of([&] { read_decoded(s.dir, key); }), s.dir.string() + ": cannot open Step 10 input");
}

TEST(NoStaffMarker, IsAHeaderAloneOfItsKey) {
  Scratch s;
  const std::uint64_t key = 42;
  // Neither folder exists yet: asking for the marker must answer false without throwing, and
  // writing it must create both.
  const fs::path marker = nostaffs_marker_path(s.dir / "new" / "dir", key);
  EXPECT_FALSE(nostaffs_marker_present(marker, key));
  write_nostaffs_marker(marker, key);
  EXPECT_EQ(file_bytes(marker), encode_boundary_header(key, 0, 10));
  EXPECT_TRUE(nostaffs_marker_present(marker, key));
  EXPECT_FALSE(fs::exists(marker.string() + ".tmp"));

  const std::string carries = marker.string() + ": not a no-staff marker (it carries a payload)";
  // Two ways to carry a payload are refused alike: a byte after a header that states 0, and a
  // header that states 5 with nothing after it.
  Bytes longer = encode_boundary_header(key, 0, 10);
  longer.push_back(0);
  put_file(marker, longer);
  EXPECT_EQ(message_of([&] { nostaffs_marker_present(marker, key); }), carries);
  put_file(marker, encode_boundary_header(key, 5, 10));
  EXPECT_EQ(message_of([&] { nostaffs_marker_present(marker, key); }), carries);
  // A marker for another key is an error, not an absent marker: 43 is 2b in the message and 42 is
  // 2a.
  put_file(marker, encode_boundary_header(key + 1, 0, 10));
  EXPECT_EQ(
      message_of([&] { nostaffs_marker_present(marker, key); }),
      marker.string() + ": Step 10 input is for page key 000000000000002b, the page being run is 000000000000002a");
}

TEST(AtomicWrite, ReplacesOnlyWholeAndLeavesTheTemporaryFileOfAFailedWrite) {
  Scratch s;
  const fs::path path = s.dir / "a" / "b" / "file.kyb";
  // The two parts land one after the other in a single file, and the missing parent folders are
  // made.
  write_file_atomically(path, {1, 2}, {3});
  EXPECT_EQ(file_bytes(path), (Bytes{1, 2, 3}));
  EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
  // A shorter file replaces the longer one completely; writing over it in place would leave bytes
  // 2 and 3 behind.
  write_file_atomically(path, {9}, {});
  EXPECT_EQ(file_bytes(path), Bytes{9});

  // A directory in the temporary file's place: the open fails, the file stays.
  fs::create_directories(path.string() + ".tmp");
  EXPECT_EQ(message_of([&] { write_file_atomically(path, {7}, {7}); }),
            path.string() + ".tmp: cannot open for writing");
  EXPECT_EQ(file_bytes(path), Bytes{9});
  fs::remove(path.string() + ".tmp");

  // A full device: the write fails after the open, the ".tmp" stays behind.
  if (fs::exists("/dev/full")) {
    const fs::path full = s.dir / "full";
    // The temporary name leads to a device that accepts an open and refuses data for lack of
    // space, which reaches the failure after the open.
    fs::create_symlink("/dev/full", full.string() + ".tmp");
    EXPECT_EQ(message_of([&] { write_file_atomically(full, Bytes(1 << 16, 1), {}); }),
              full.string() + ".tmp: write failed");
    // The temporary file is not renamed after a failed write, so the target name does not come
    // into being.
    EXPECT_FALSE(fs::exists(full));
    EXPECT_TRUE(fs::is_symlink(full.string() + ".tmp"));
  }
}

// --- the payload reader ---

TEST(PayloadReader, RefusesWhatDoesNotFitAtTheCursor) {
  struct Case {
    Bytes payload;
    std::function<void(PayloadReader&)> read;
    std::string detail;
  };
  const Bytes count9 = {9, 0, 0, 0, 0, 0, 0, 0, 'a'};
  // The position in a message is the cursor at the refusal. A short read leaves it at the start of
  // the field (byte 0 of 3), while a bad value has been consumed (bool at byte 1 of 1). For
  // count(4), 2 elements of at least 4 bytes need 8 and 7 are left.
  const Case cases[] = {
      {{1, 2, 3}, [](PayloadReader& r) { r.u64(); }, "payload ends early at byte 0 of 3"},
      {{1, 2, 3, 4, 5},
       [](PayloadReader& r) {
         // The first read takes four of the five bytes, so the second finds one byte and reports
         // byte 4.
         r.u32();
         r.f32();
       },
       "payload ends early at byte 4 of 5"},
      {{7}, [](PayloadReader& r) { r.boolean(); }, "bool is 7 at byte 1 of 1"},
      {{3, 0, 0, 0}, [](PayloadReader& r) { r.enumeration(2); }, "enumerator 3 out of range at byte 4 of 4"},
      {count9, [](PayloadReader& r) { r.string(); }, "length 9 too large at byte 8 of 9"},
      {{2, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7},
       [](PayloadReader& r) { r.count(4); },
       "length 2 too large at byte 8 of 15"},
      {{'P', 'R', 'E', 'X'}, [](PayloadReader& r) { r.tag("PREP"); }, "section tag at byte 4 of 4"},
      {{'S', 'p', '1', '0', '_', 'E', 'N', 'd'},
       [](PayloadReader& r) { r.end_sentinel(); },
       "end sentinel at byte 8 of 8"},
      {{'S', 'p', '1', '0', '_', 'E', 'N', 'D', 0},
       [](PayloadReader& r) { r.end_sentinel(); },
       "bytes left over after the end sentinel at byte 8 of 9"},
      // 1 row, 2 cols, 3 channels: six bytes wanted, five there.
      {{1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5},
       [](PayloadReader& r) { r.image(); },
       "image shape too large at byte 24 of 29"},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0x80, 2, 0, 0, 0, 0, 0, 0, 0},
       [](PayloadReader& r) { r.image(); },
       "image shape too large at byte 24 of 24"},
      // 2^32 rows of 2^32 columns with no channels: empty, but its row-by-column
      // product overflows, so it could not be written back.
      {{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       [](PayloadReader& r) { r.image(); },
       "image shape too large at byte 24 of 24"},
      {{3, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5},
       [](PayloadReader& r) { r.mask(); },
       "mask shape too large at byte 16 of 21"},
  };
  for (const Case& c : cases) {
    PayloadReader r(c.payload, "f.kyb", "Step 10 input");
    EXPECT_EQ(message_of([&] { c.read(r); }), "f.kyb: Step 10 input is malformed (" + c.detail + ")");
  }
  // A shape with no pixels at all reads, whatever its row count.
  const Bytes empty_rows = {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  PayloadReader r(empty_rows, "f", "w");
  const Array2<std::uint8_t> m = r.mask();
  EXPECT_EQ(m.rows, 0xffffffffu);
  EXPECT_TRUE(m.data.empty());
}

TEST(PayloadWriter, RefusesImagesWhosePixelsDisagreeWithTheirShape) {
  Step10Input input;
  input.page = Array3<std::uint8_t>(2, 2, 3);
  // The shape wants 2*2*3 = 12 bytes and 11 remain.
  input.page.data.pop_back();
  EXPECT_EQ(message_of([&] { encode_step10_payload(input); }), "Step 10 input: image size disagrees with its shape");
  // The page is made valid again so that encoding gets as far as the mask, whose four bytes then
  // face a stated 2x3.
  input.page = Array3<std::uint8_t>();
  input.staff_mask = Array2<std::uint8_t>(2, 2);
  input.staff_mask.cols = 3;
  EXPECT_EQ(message_of([&] { encode_step10_payload(input); }), "Step 10 input: mask size disagrees with its shape");
  EXPECT_THROW(encode_step10_payload(input), std::logic_error);

  Scratch s;
  const fs::path path = s.dir / "x.step10.kyb";
  // The payload must be encoded before a file is opened, or a refused input would leave a
  // temporary file or an empty target.
  EXPECT_THROW(write_step10_input(path, 1, input), std::logic_error);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
}

}  // namespace
}  // namespace kyv::pipeline
