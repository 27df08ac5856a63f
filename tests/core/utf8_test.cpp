#include "core/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kyv::core {
namespace {

struct Case {
  std::string_view bytes;
  char32_t code_point;
  std::size_t length;
  bool whole;
};

void expect_first(const Case& c, Utf8Policy policy, Utf8Lenience lenience = {}) {
  const Utf8Step step = decode_utf8(c.bytes, 0, policy, lenience);
  EXPECT_EQ(step.code_point, c.code_point) << testing::PrintToString(std::string(c.bytes));
  EXPECT_EQ(step.length, c.length) << testing::PrintToString(std::string(c.bytes));
  EXPECT_EQ(step.whole, c.whole) << testing::PrintToString(std::string(c.bytes));
}

TEST(Utf8Decoder, LenientTakesTheLowBitsOfWhateverFollowsALead) {
  const Case cases[] = {
      {"A", 0x41, 1, true},
      {"\xC3\xA9", 0xE9, 2, true},
      {"\xE2\x82\xAC", 0x20AC, 3, true},
      {"\xF0\x9F\x8E\xB5", 0x1F3B5, 4, true},
      {"\xC3"
       "A",
       0xC1, 2, true},                    // not a continuation byte, read all the same
      {"\xC0\xAF", 0x2F, 2, true},        // overlong
      {"\xED\xA0\x80", 0xD800, 3, true},  // surrogate
      {"\xF4\x90\x80\x80", 0x110000, 4, true},
      {"\xC3", 0xC3, 1, false},  // cut by the end
      {"\xE2\x82", 0xE2, 1, false},
      {"\x80", 0x80, 1, false},              // stray continuation byte
      {"\xF8\x80\x80\x80", 0xF8, 1, false},  // no lead by default
  };
  for (const Case& c : cases) expect_first(c, Utf8Policy::lenient);
}

TEST(Utf8Decoder, LenienceChoosesTheFourByteLeadsAndChecksContinuations) {
  const Utf8Lenience none{.four_byte_leads = FourByteLeads::none};
  expect_first({"\xF0\x9F\x8E\xB5", 0xF0, 1, false}, Utf8Policy::lenient, none);
  expect_first({"\xE2\x82\xAC", 0x20AC, 3, true}, Utf8Policy::lenient, none);

  const Utf8Lenience up{.four_byte_leads = FourByteLeads::f0_up};
  expect_first({"\xF8\x80\x80\x81", 0x01, 4, true}, Utf8Policy::lenient, up);
  expect_first({"\xFF\x80\x80\x80", 0x1C0000, 4, true}, Utf8Policy::lenient, up);

  const Utf8Lenience checked{.continuations_checked = true};
  const Case cases[] = {
      {"\xC3"
       "A",
       0xC3, 1, false},
      {"\xE2\x82"
       "x",
       0xE2, 1, false},
      {"\xC0\xAF", 0x2F, 2, true},  // checking continuations is no check of overlong forms
      {"\xC3\xA9", 0xE9, 2, true},
  };
  for (const Case& c : cases) expect_first(c, Utf8Policy::lenient, checked);
}

TEST(Utf8Decoder, StrictAndReplacementDecodeOnlyWellFormedSequences) {
  const Case well_formed[] = {
      {"\x7F", 0x7F, 1, true},
      {"\xC2\x80", 0x80, 2, true},
      {"\xDF\xBF", 0x7FF, 2, true},
      {"\xE0\xA0\x80", 0x800, 3, true},
      {"\xED\x9F\xBF", 0xD7FF, 3, true},
      {"\xEE\x80\x80", 0xE000, 3, true},
      {"\xF0\x90\x80\x80", 0x10000, 4, true},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
  };
  for (const Case& c : well_formed) {
    expect_first(c, Utf8Policy::strict);
    expect_first(c, Utf8Policy::replacement);
  }
  // Each begins no well-formed sequence: strict gives the byte, replacement U+FFFD.
  const std::string_view bad[] = {
      "\xC0\xAF",
      "\xC1\xBF",
      "\xE0\x9F\xBF",
      "\xED\xA0\x80",
      "\xF0\x8F\xBF\xBF",
      "\xF4\x90\x80\x80",
      "\xF5\x80\x80\x80",
      "\xFF",
      "\x80",
      "\xC3",
      "\xE2\x82",
      "\xC3"
      "A",
  };
  for (const std::string_view b : bad) {
    expect_first({b, static_cast<unsigned char>(b[0]), 1, false}, Utf8Policy::strict);
    expect_first({b, kReplacementCharacter, 1, false}, Utf8Policy::replacement);
  }
}

TEST(Utf8Decoder, StrictReadsBackWhatTheEncoderWrites) {
  for (const std::uint32_t cp :
       {0x0u, 0x41u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFDu, 0xFFFFu, 0x10000u, 0x1F3B5u, 0x10FFFFu}) {
    std::string bytes;
    append_utf8(bytes, cp);
    const Utf8Step step = decode_utf8(bytes, 0, Utf8Policy::strict);
    EXPECT_TRUE(step.whole) << cp;
    EXPECT_EQ(step.code_point, cp);
    EXPECT_EQ(step.length, bytes.size());
  }
}

TEST(Utf8Decoder, BadBytesAreReplacedOneByOneAndTheFirstIsFound) {
  EXPECT_EQ(replace_bad_utf8("a\xFF"
                             "b\xC3\xA9\xE2\x82"),
            "a\xEF\xBF\xBD"
            "b\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(replace_bad_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(replace_bad_utf8("d\xC3\xA9j\xC3\xA0 vu \xF0\x9F\x8E\xB5"), "d\xC3\xA9j\xC3\xA0 vu \xF0\x9F\x8E\xB5");

  EXPECT_EQ(first_bad_utf8_at("ab\xC0\xAF"), 2u);
  EXPECT_EQ(first_bad_utf8_at("\xC3\xA9\xE2\x82\xAC\x80"), 5u);
  EXPECT_EQ(first_bad_utf8_at("\xC3\xA9\xE2\x82\xAC"), std::string_view::npos);
  EXPECT_EQ(first_bad_utf8_at(""), std::string_view::npos);
}

// Long ASCII runs are passed in blocks: a bad byte, or a sequence cut short,
// is found at its own offset wherever it falls against them.
TEST(Utf8Decoder, TheFirstBadByteIsFoundAtAnyOffsetInLongAsciiText) {
  for (std::size_t at = 0; at < 20; ++at) {
    SCOPED_TRACE("offset " + std::to_string(at));
    std::string text(24, 'a');
    EXPECT_EQ(first_bad_utf8_at(text), std::string_view::npos);
    text[at] = '\xFF';
    EXPECT_EQ(first_bad_utf8_at(text), at);
    text.replace(at, 1, "\xC3\xA9");  // a whole two-byte sequence passes
    EXPECT_EQ(first_bad_utf8_at(text), std::string_view::npos);
    text.replace(at, 2, "\xE2\x82z");  // a three-byte sequence cut short at its third byte
    EXPECT_EQ(first_bad_utf8_at(text), at);
    EXPECT_EQ(first_bad_utf8_at(std::string(at, 'a') + "\xE2\x82"), at);  // cut short by the end
  }
}

TEST(Utf8Decoder, CodePointsAreCountedByTheBytesThatMayBeginOne) {
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"", 0},
      {"abc", 3},
      {"D\xC3\xA9i", 3},        // é is two bytes
      {"\xE2\x99\xAA!", 2},     // ♪ is three
      {"\xF0\x9D\x84\x9E", 1},  // a four-byte code point
      {"\x80\xBF", 0},          // lone continuation bytes begin nothing
      {"\xFF\xC3", 2},          // bytes that begin no sequence still count
  };
  for (const auto& [bytes, count] : cases)
    EXPECT_EQ(count_code_points(bytes), count) << testing::PrintToString(std::string(bytes));
}

TEST(Utf8Decoder, TheLastCodePointBeginsAtMostThreeContinuationsBack) {
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"a", 0},
      {"a\xC3\xA9", 1},          // é
      {"\xE2\x82\xAC", 0},       // € alone
      {"x\xF0\x9F\x8E\xB5", 1},  // a four-byte code point
      {"a\x80\x80\x80\x80", 1},  // four continuations: no further back than a sequence reaches
      {"\x80", 0},               // never before the first byte
      {"\xC3\xA9\xC3", 2},       // a lead byte cut by the end is where the last one begins
  };
  for (const auto& [bytes, at] : cases)
    EXPECT_EQ(last_code_point_at(bytes), at) << testing::PrintToString(std::string(bytes));
}

}  // namespace
}  // namespace kyv::core
