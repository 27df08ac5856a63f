// The three payloads of the Step 10 boundary files: their sizes, round trips
// and the fields they refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "config/run_options.hpp"
#include "pipeline/boundary_files.hpp"
#include "pipeline/decode_payload.hpp"
#include "pipeline/step10_payload.hpp"
#include "scratch.hpp"

namespace kyv::pipeline {
namespace {

using geometry::BoundingBox;
using geometry::RotatedBoundingBox;

using testing::message_of;

// Builds a rotated box whose numbers all differ, so a decoder that puts one member's bytes into
// another changes the re-encoded payload. The contour list holds a two-point contour and an empty
// one, which makes the codec write a nested count of zero as well as a filled one.
RotatedBoundingBox box(float cx, float cy) {
  RotatedBoundingBox b;
  b.cx = cx;
  b.cy = cy;
  b.width = 3.5f;
  b.height = 2.25f;
  b.angle = -12.0f;
  b.contours = {{{1, 2}, {3, 4}}, {}};
  b.contour_index = 77;
  b.polygon = {{0.5f, 1.5f}};
  b.raw_width = 4;
  b.raw_height = 5;
  b.raw_angle = 6;
  return b;
}

BoundingBox upright(float x) {
  BoundingBox b;
  b.x = x;
  b.y = 2;
  b.width = 3;
  b.height = 4;
  b.contours = {{{9, 9}}};
  b.contour_index = 5;
  return b;
}

// The argument y moves the sample lines, the note and the bar line together, so staffs built with
// different values can be told apart after decoding: full_staff(300) reads back with a min_y of
// 300, full_staff(100) with 100.
staff::Staff full_staff(float y) {
  staff::StaffPoint p;
  p.x = 10;
  p.ys = {y, y + 10, y + 20, y + 30, y + 40};
  p.angle = 0.5f;
  p.unit = 10;
  p.exact_ys = {y + 0.25, y + 10.25, y + 20.25, y + 30.25, y + 40.25};
  staff::Staff s({p, p});
  staff::Note n;
  n.head = box(11, y);
  n.staff_position = -3;
  n.dot = true;
  n.stem = box(12, y);
  n.stem_direction = staff::StemDirection::down;
  n.second_stem = box(13, y);
  n.head_value = 0xdeadbeef;
  n.beam_right = 2;
  // A present zero, not an empty optional. The round trip has to give back 0 here, since a codec
  // that took zero for "no value" would lose it.
  n.second_beam_right = 0;
  n.beam_stem = 1;
  n.brackets = true;
  n.boxes_a = {box(1, 1)};
  n.boxes_b = {box(2, 2), box(3, 3)};
  staff::Rest rest{upright(4)};
  rest.marked = true;
  staff::Accidental acc{upright(5)};
  acc.measure = 0.75f;
  // Mixes the symbol alternatives in one list, so the tag before each symbol has to pick the right
  // decoder. It ends with a default note, which encodes beside the filled one with its optional
  // members absent. Later checks rely on this order: the rest is at index 3 and the accidental at
  // index 4.
  s.symbols = {n, staff::BarLine{box(20, y)}, staff::Clef{upright(3)}, rest, acc, staff::Note{}};
  s.grand_staff = true;
  s.height = 41;
  s.kind = staff::StaffKind::one_line;
  s.octave_shift = -1;
  s.octave_printed_eight = true;
  s.clef_extent = staff::ClefExtent{-1.5f, 0.5f, 2.0f};
  s.eight_band = staff::EightBand{1, 2, 3, 4};
  s.connector_kind = staff::ConnectorKind::brace;
  s.inner_connector_kind = staff::ConnectorKind::bracket;
  s.printed_barlines = std::vector<float>{100, 200};
  s.barline_witness_xs = {150};
  s.editorial_bracket_xs = {1, 2, 3};
  s.dashed_barline_xs = {300};
  s.closing_barline_dashed = true;
  return s;
}

// Fills members that the payload stores and some that it drops: the pixels of input_image and
// cropped, the grey image, pair_reading.decided, eights and connector_captures. The dropped ones
// must hold something here, or finding them empty after decoding would prove nothing.
Step10Input full_input() {
  Step10Input in;
  in.input_image = Array3<std::uint8_t>(40, 30, 3, 9);
  in.cropped = Array3<std::uint8_t>(20, 10, 3, 8);
  in.adjusted = Array3<std::uint8_t>(2, 3, 3);
  // The 2 x 3 x 3 image has 18 bytes, which get 0, 7, 14 up to 119. No two are equal, so a shifted
  // or reordered pixel shows; a constant fill would hide it.
  for (std::size_t i = 0; i < in.adjusted.data.size(); ++i) in.adjusted.data[i] = static_cast<std::uint8_t>(i * 7);
  in.grey = Array2<std::uint8_t>(2, 3, 1);
  in.page = Array3<std::uint8_t>(4, 1, 3, 200);
  in.crop_x = 1;
  in.crop_y = 2;
  in.crop_width = 3;
  in.crop_height = 4;
  in.scale_x = 0.5;
  in.scale_y = 2.0 / 3.0;
  in.turn_slope = -0.0437;
  in.origin_x = -140.5;
  in.origin_y = -150;
  staff::StaffPage& page = in.staff_page;
  page.physical_staffs = {full_staff(100)};
  page.staffs = {full_staff(100), full_staff(300)};
  staff::MultiStaff system;
  system.staves = {full_staff(300), full_staff(100)};  // out of vertical order on purpose
  system.connectors = {box(5, 5)};
  page.systems = {system, staff::MultiStaff{}};
  page.contours.staff_fragments = {box(1, 2)};
  page.contours.noteheads = {geometry::BoundingEllipse{}};
  page.contours.residual_heads = {geometry::BoundingEllipse{}, geometry::BoundingEllipse{}};
  page.fragments = {box(7, 8)};
  page.bar_lines = {box(9, 9)};
  page.step6_ns = 6;
  page.step7_ns = -7;
  // Needs 41 bits, so a duration cut to 32 bits would read back as 0. The negative step7_ns beside
  // it checks that the sign survives.
  page.step8_ns = 1ll << 40;
  page.step9_ns = 9;
  decisions::Decision d;
  d.rule = "pair_fuses";
  d.adr = "0083";
  d.verdict = "bound";
  d.evidence = {"width", 1, 2, 3, 4};
  d.threshold = 0.5f;
  d.margin = -0.25f;
  d.where.system = 3;
  d.where.bar = 0;
  page.decisions = {d, decisions::Decision{}};
  page.pair_reading.systems = {{{staff::ConnectorKind::bracket, -1, true}, {}}, {}};
  page.pair_reading.fuse_at = {{true, false, true}, {}};
  page.pair_reading.by = {{staff::PairRung::ceiling, std::nullopt}, {}};
  page.pair_reading.decided = {{staff::PairDecision{}}};
  page.eights.resize(1);
  page.connector_captures.resize(1);
  in.notehead_mask = Array2<std::uint8_t>(2, 2, 1);
  in.stems_rests_mask = Array2<std::uint8_t>(1, 3, 2);
  in.staff_mask = Array2<std::uint8_t>(3, 1, 3);
  return in;
}

// Pins the fixed cost of each record by adding one at a time: 380 bytes for an empty input, 86 for
// an empty staff, 56 for a box, and 4 for the tag plus 86 for an empty note. The last total is
// 612. The byte offsets patched in the tests below rest on these sizes, so a layout change has to
// update both.
TEST(Step10Payload, SizesOfEmptyRecords) {
  const Step10Input empty;
  EXPECT_EQ(encode_step10_payload(empty).size(), 380u);

  Step10Input one = empty;
  one.staff_page.staffs = {staff::Staff{}};
  EXPECT_EQ(encode_step10_payload(one).size(), 380u + 86);
  one.staff_page.fragments = {RotatedBoundingBox{}};
  EXPECT_EQ(encode_step10_payload(one).size(), 380u + 86 + 56);
  one.staff_page.staffs[0].symbols = {staff::Note{}};
  EXPECT_EQ(encode_step10_payload(one).size(), 380u + 86 + 56 + 4 + 86);
}

TEST(Step10Payload, RoundTripsEveryStoredField) {
  const Step10Input in = full_input();
  const Bytes bytes = encode_step10_payload(in);
  const Step10Input out = decode_step10_payload(bytes, "x");
  // Comparing encodings catches a value that was decoded into the wrong place, but not a member
  // the encoder leaves out, because it would be missing from both sides. The member checks below
  // cover that gap.
  EXPECT_EQ(encode_step10_payload(out), bytes);

  // Shapes only, no pixels; what is not stored reads back empty.
  EXPECT_EQ(out.input_image.rows, 40u);
  EXPECT_EQ(out.input_image.cols, 30u);
  EXPECT_EQ(out.input_image.channels, 3u);
  EXPECT_TRUE(out.input_image.data.empty());
  EXPECT_EQ(out.cropped.rows, 20u);
  EXPECT_TRUE(out.cropped.data.empty());
  EXPECT_TRUE(out.grey.data.empty());
  EXPECT_EQ(out.grey.rows, 0u);
  EXPECT_TRUE(out.staff_page.pair_reading.decided.empty());
  EXPECT_TRUE(out.staff_page.eights.empty());
  EXPECT_TRUE(out.staff_page.connector_captures.empty());

  EXPECT_EQ(out.adjusted.data, in.adjusted.data);
  EXPECT_EQ(out.page.data, in.page.data);
  EXPECT_EQ(out.scale_y, 2.0 / 3.0);
  EXPECT_EQ(out.turn_slope, -0.0437);
  EXPECT_EQ(out.origin_x, -140.5);
  EXPECT_EQ(out.origin_y, -150);
  EXPECT_EQ(out.crop_height, 4u);
  EXPECT_EQ(out.staff_mask.data, in.staff_mask.data);
  EXPECT_EQ(out.staff_page.step8_ns, 1ll << 40);
  EXPECT_EQ(out.staff_page.step7_ns, -7);
  EXPECT_EQ(out.staff_page.pair_reading.fuse_at, in.staff_page.pair_reading.fuse_at);
  EXPECT_EQ(out.staff_page.pair_reading.by, in.staff_page.pair_reading.by);
  EXPECT_EQ(out.staff_page.pair_reading.systems, in.staff_page.pair_reading.systems);
  ASSERT_EQ(out.staff_page.decisions.size(), 2u);
  // The decision was given a system and a bar but no staff. Bar 0 must come back as a present zero
  // and the staff as none, which keeps the first bar apart from an unknown one.
  EXPECT_EQ(out.staff_page.decisions[0].where.system, 3u);
  EXPECT_EQ(out.staff_page.decisions[0].where.staff, std::nullopt);
  EXPECT_EQ(out.staff_page.decisions[0].where.bar, 0u);

  // The system keeps its stored order.
  ASSERT_EQ(out.staff_page.systems.size(), 2u);
  // The fixture lists the staff at 300 before the one at 100, so a decoder that sorted staves by
  // height on the page would fail here.
  EXPECT_EQ(out.staff_page.systems[0].staves[0].min_y, 300.0f);
  EXPECT_EQ(out.staff_page.systems[0].staves[1].min_y, 100.0f);

  const staff::Staff& s = out.staff_page.staffs[1];
  EXPECT_EQ(s.samples[1].exact_ys, in.staff_page.staffs[1].samples[1].exact_ys);
  EXPECT_EQ(s.kind, staff::StaffKind::one_line);
  EXPECT_EQ(s.inner_connector_kind, staff::ConnectorKind::bracket);
  EXPECT_EQ(s.clef_extent->rise_units, 2.0f);
  EXPECT_EQ(s.printed_barlines, (std::vector<float>{100, 200}));
  const staff::Note* n = s.symbols[0].note();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->stem_direction, staff::StemDirection::down);
  EXPECT_EQ(n->beam_stem, 1);
  EXPECT_TRUE(n->dot);
  EXPECT_TRUE(n->brackets);
  EXPECT_EQ(n->head_value, 0xdeadbeefu);
  EXPECT_EQ(n->second_beam_right, 0);
  EXPECT_EQ(n->head.contours, in.staff_page.staffs[1].symbols[0].note()->head.contours);
  EXPECT_TRUE(std::get<staff::Rest>(s.symbols[3]).marked);
  EXPECT_EQ(std::get<staff::Accidental>(s.symbols[4]).measure, 0.75f);
}

// Writes the packed byte directly and reads its parts back. Bit 0 is the dot and bit 1 the
// brackets; above them, 4 stands for ink stem 0 and 8 for ink stem 1, and neither for no ink stem.
// So 11 = 1 + 2 + 8 gives dot, brackets and stem 1, while 4 gives only stem 0.
TEST(Step10Payload, PackedHeadByte) {
  struct Case {
    std::uint8_t byte;
    bool dot, brackets;
    std::optional<std::int32_t> side;
  };
  for (const Case& c : {Case{11, true, true, 1}, Case{4, false, false, 0}, Case{0, false, false, std::nullopt},
                        Case{9, true, false, 1}}) {
    Step10Input in;
    in.staff_page.staffs = {staff::Staff{}};
    in.staff_page.staffs[0].symbols = {staff::Note{}};
    Bytes bytes = encode_step10_payload(in);
    // The staff opens at 152 (see below), its note's tag at 188, the head box
    // and the staff position take 60 bytes more.
    bytes.at(252) = c.byte;
    const Step10Input back = decode_step10_payload(bytes, "x");
    const staff::Note* n = back.staff_page.staffs[0].symbols[0].note();
    EXPECT_EQ(n->dot, c.dot) << int(c.byte);
    EXPECT_EQ(n->brackets, c.brackets) << int(c.byte);
    EXPECT_EQ(n->beam_stem, c.side) << int(c.byte);
  }
}

// One staff in `staffs` without samples; with a note when asked. Byte offsets:
// the staff opens at 152, its symbol count at 180, a note's tag at 188.
TEST(Step10Payload, RefusedFieldsNameThemselvesAndWhereTheyStand) {
  // One spoiled byte and the message it must cause. The position in detail is where the reader
  // stands after taking the whole field, not where the field starts: a four-byte tag at 188 is
  // reported at 192, a one-byte bool at 188 at 189, and an eight-byte count at 144 at 152.
  struct Case {
    const char* what;
    bool note;
    std::size_t at;
    std::uint8_t value;
    std::string detail;
  };
  const Case cases[] = {
      {"symbol tag", true, 188, 5, "Symbol alternative 5 at byte 192"},
      {"packed byte", true, 188 + 4 + 56 + 4, 12, "a head's dot, brackets and ink stem are 12 at byte 253"},
      {"grand staff", false, 188, 2, "bool is 2 at byte 189"},
      {"staff kind", false, 193, 2, "enumerator 2 out of range at byte 197"},
      {"connector kind", false, 204, 3, "enumerator 3 out of range at byte 208"},
      {"staff count", false, 144, 0xff, "length 255 too large at byte 152"},
  };
  for (const Case& c : cases) {
    Step10Input in;
    in.staff_page.staffs = {staff::Staff{}};
    // The note decides what byte 188 means. With one symbol it is the first byte of the symbol's
    // tag; with none, the staff's own members follow the symbol count directly and 188 is the
    // grand staff flag.
    if (c.note) in.staff_page.staffs[0].symbols = {staff::Note{}};
    Bytes bytes = encode_step10_payload(in);
    // Multi-byte values are little-endian, so changing the first byte of a field whose other bytes
    // are zero sets the field to exactly that value.
    bytes.at(c.at) = c.value;
    EXPECT_EQ(message_of([&] { decode_step10_payload(bytes, "f"); }),
              "f: Step 10 input is malformed (" + c.detail + " of " + std::to_string(bytes.size()) + ")")
        << c.what;
  }

  // A stem direction of 2: present flag at 254, then the value at 255.
  Step10Input in;
  in.staff_page.staffs = {staff::Staff{}};
  staff::Note n;
  n.stem_direction = staff::StemDirection::up;
  in.staff_page.staffs[0].symbols = {n};
  Bytes bytes = encode_step10_payload(in);
  // Confirms that the optional's flag is where the offsets say before the next byte is spoiled. If
  // the layout moved, the test would stop here and not patch some unrelated field. The direction
  // fills 255 to 258, hence the error at 259.
  ASSERT_EQ(bytes.at(254), 1);
  bytes.at(255) = 2;
  EXPECT_EQ(
      message_of([&] { decode_step10_payload(bytes, "f"); }),
      "f: Step 10 input is malformed (enumerator 2 out of range at byte 259 of " + std::to_string(bytes.size()) + ")");

  // A rung of 5 and a fuse flag of 2, at the end of the staff page.
  Step10Input pairs;
  pairs.staff_page.pair_reading.fuse_at = {{true}};
  pairs.staff_page.pair_reading.by = {{staff::PairRung::octave}};
  bytes = encode_step10_payload(pairs);
  // The pair reading opens at 272 (its systems' count); fuse_at's counts at
  // 280 and 288, its flag at 296; by's counts at 297 and 305, the flag at 313
  // and the rung at 314.
  Bytes flag = bytes;
  flag.at(296) = 2;
  EXPECT_EQ(message_of([&] { decode_step10_payload(flag, "f"); }),
            "f: Step 10 input is malformed (bool is 2 at byte 297 of " + std::to_string(bytes.size()) + ")");
  Bytes rung = bytes;
  rung.at(314) = 5;
  EXPECT_EQ(
      message_of([&] { decode_step10_payload(rung, "f"); }),
      "f: Step 10 input is malformed (enumerator 5 out of range at byte 318 of " + std::to_string(bytes.size()) + ")");

  // One byte after the sentinel; one byte short.
  Bytes longer = encode_step10_payload(Step10Input{});
  longer.push_back(0);
  EXPECT_EQ(message_of([&] { decode_step10_payload(longer, "f"); }),
            "f: Step 10 input is malformed (bytes left over after the end sentinel at byte 380 of 381)");
  // A read that runs out of bytes reports where it began, unlike a refused value, which reports
  // where it ended. The last eight-byte read starts at 372, and with 379 bytes in all only seven
  // are left for it.
  Bytes shorter = encode_step10_payload(Step10Input{});
  shorter.pop_back();
  EXPECT_EQ(message_of([&] { decode_step10_payload(shorter, "f"); }),
            "f: Step 10 input is malformed (payload ends early at byte 372 of 379)");
}

music::EncodedSymbol full_symbol() {
  music::EncodedSymbol s("note-8", "C4", "#", "staccato", "upper");
  s.stem = music::Stem::down;
  s.ink = music::InkLink{3, 17, 120.5f, 88.25f};
  s.sign_ink = music::SignInk::confirmed;
  s.hidden_tuplet = true;
  s.head_mark = 4;
  s.parenthesised = true;
  s.marked_bar_line = true;
  s.ficta = true;
  s.unprinted = true;
  s.reread_lift = "N";
  return s;
}

// Checks the sizes of a decoded payload by hand-counted parts, then its round trip, then one
// refused enumerator.
TEST(DecodePayload, SizesAndRoundTripKeepEveryField) {
  EXPECT_EQ(encode_decoded_payload(Decoded{}).size(), 28u);
  Decoded one;
  one.staff_streams = {{music::EncodedSymbol("", "", "", "", "")}};
  // 28, the stream's count, then the symbol: five lengths and the text's flag
  // (41), then 15 more: the stem (4), the ink flag (1), the sign ink (4), the
  // hidden-tuplet flag, the head-mark flag and four more flags (6).
  EXPECT_EQ(encode_decoded_payload(one).size(), 28u + 8 + 41 + 15);
  // The flag for this optional text is already counted in the 41 bytes, so setting it adds just
  // the length (8) and the three characters.
  one.staff_streams[0][0].reread_lift = "abc";
  EXPECT_EQ(encode_decoded_payload(one).size(), 28u + 8 + 41 + 15 + 8 + 3);

  Decoded d;
  // The second stream is empty on purpose. It must come back as a stream without symbols, because
  // dropping it would move the index of any stream after it.
  d.staff_streams = {{full_symbol(), music::EncodedSymbol("barline")}, {}};
  d.one_line_streams = {{music::EncodedSymbol("", "", "", "", "")}};
  const Decoded back = decode_decoded_payload(encode_decoded_payload(d), "x");
  EXPECT_EQ(back.staff_streams, d.staff_streams);
  EXPECT_EQ(back.one_line_streams, d.one_line_streams);
  EXPECT_EQ(back.staff_streams[0][0].stem, music::Stem::down);
  EXPECT_TRUE(back.one_line_streams[0][0].rhythm.empty());

  Bytes stem = encode_decoded_payload(Decoded{{{music::EncodedSymbol("", "", "", "", "")}}, {}});
  // Tag 4, two counts 16, five lengths 40, the text flag 1: the stem at 61.
  stem.at(61) = 3;
  EXPECT_EQ(
      message_of([&] { decode_decoded_payload(stem, "d"); }),
      "d: Step 10's decode is malformed (enumerator 3 out of range at byte 65 of " + std::to_string(stem.size()) + ")");
}

TEST(PageTextPayload, SizesRolesAndRoundTrip) {
  EXPECT_EQ(encode_page_text_read_payload(PageTextRead{}).size(), 44u);
  PageTextRead r;
  r.language_at_start = "";
  r.language_decided = "de";
  r.page_text.staffs = {{2, 10.5, "Ky-", 0.9, 30, page_text::TextRole::speaker_label, 40, 12}};
  r.page_text.other = {{1, 2, "Title", 0.5, 0, 10, 20, 30, page_text::TextRole::title}};
  const Bytes bytes = encode_page_text_read_payload(r);
  // The staff token takes 59 bytes and the other token 73; with 44 for the empty reading and 2 for
  // "de" the total is 178.
  EXPECT_EQ(bytes.size(), 44u + 2 + (4 + 8 + 8 + 3 + 8 + 8 + 4 + 16) + (16 + 8 + 5 + 8 + 32 + 4));
  EXPECT_EQ(decode_page_text_read_payload(bytes, "t"), r);

  // The staff token's role: tag 4, two strings 8 + 8 + 2, the count 8, then
  // 4 + 8 + 11 + 8 + 8: the role at 69.
  ASSERT_EQ(bytes.at(69), 8);
  Bytes nine = bytes;
  nine.at(69) = 9;
  EXPECT_EQ(message_of([&] { decode_page_text_read_payload(nine, "t"); }),
            "t: Substep 11.2's det/rec is malformed (enumerator 9 out of range at byte 73 of " +
                std::to_string(bytes.size()) + ")");
  // Bytes 3 and 1 make 3 + 256 = 259. A reader that narrowed the value to one byte before checking
  // its range would see 3 and accept it, so the check has to run on the full width.
  Bytes high = bytes;
  high.at(69) = 3;
  high.at(70) = 1;
  EXPECT_EQ(message_of([&] { decode_page_text_read_payload(high, "t"); }),
            "t: Substep 11.2's det/rec is malformed (enumerator 259 out of range at byte 73 of " +
                std::to_string(bytes.size()) + ")");
}

// The six cases agree with one rule: a stored reading fits when the run's language equals either
// the language it started with or the one it decided on. An empty language counts as a value of
// its own, so "de" then "ru" does not fit a run that has none.
TEST(PageTextPayload, FitsTheRunsLanguage) {
  auto read = [](std::string start, std::string decided) {
    return PageTextRead{std::move(start), std::move(decided), {}};
  };
  EXPECT_TRUE(page_text_read_fits(read("", "ru"), ""));
  EXPECT_TRUE(page_text_read_fits(read("de", ""), ""));
  EXPECT_FALSE(page_text_read_fits(read("de", "ru"), ""));
  EXPECT_TRUE(page_text_read_fits(read("", "ru"), "ru"));
  EXPECT_FALSE(page_text_read_fits(read("", "ru"), "en"));
  EXPECT_TRUE(page_text_read_fits(read("en", "ru"), "en"));
}

PageTextRead decided(const char* language) { return PageTextRead{"", language, {}}; }

TEST(PageTextPayload, AResumedReadingKeepsItsDecidedLanguage) {
  for (const char* language : {"de", "ru", "en", "fr"}) {
    config::LangDecision decision;
    // The reading passed here is a temporary that is gone at the end of this statement, while
    // decision.lang is read afterwards. The pointer therefore has to refer to text that outlives
    // the reading.
    adopt_decided_language(decision, "", decided(language));
    ASSERT_NE(decision.lang, nullptr);
    EXPECT_STREQ(decision.lang, language);
  }
  // Two cases where nothing is adopted: a language already set stays, and a run started with "fr"
  // keeps its null pointer even though the reading decided on "de".
  config::LangDecision set;
  set.lang = "it";
  adopt_decided_language(set, "", decided("de"));
  EXPECT_STREQ(set.lang, "it");
  config::LangDecision started;
  adopt_decided_language(started, "fr", decided("de"));
  EXPECT_EQ(started.lang, nullptr);
}

}  // namespace
}  // namespace kyv::pipeline
