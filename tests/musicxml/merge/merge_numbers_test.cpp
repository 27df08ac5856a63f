// Numbers and timing of the page merge.
#include "musicxml/merge/merge_numbers.hpp"

#include <clocale>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "merge_fixtures.hpp"
#include "musicxml/xml/xml_text.hpp"

namespace kyv::musicxml::merge {
namespace merge_numbers_test {
namespace {

using kyv::musicxml::testing::markup;
using xml::parse;

// Gives parse_number's flag and out-parameter as one optional, so a table row can hold the
// expected result or std::nullopt. The value starts at -12345, which no table row expects, so a
// refused text that still changed the output is caught here for each caller.
std::optional<double> number(const std::string& text) {
  double v = -12345;
  if (!parse_number(text, v)) {
    EXPECT_EQ(v, -12345) << "written on failure: " << text;
    return std::nullopt;
  }
  return v;
}

// The whole text has to be a number: a hex prefix is refused under either sign, and so are
// trailing letters. Overflow is not a failure: 1e400 reads as infinity, and a spelled-out infinity
// is accepted, so callers needing a finite value have to check for it themselves.
TEST(MergeNumbers, ParseNumber) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"0x10", std::nullopt},
      {"-0X1F", std::nullopt},
      {"+0x1p3", std::nullopt},
      {"12abc", std::nullopt},
      {"1,5", std::nullopt},
      {"12", 12.0},
      {"+12", 12.0},
      {"-0.5", -0.5},
      {"1e3", 1000.0},
      {"007", 7.0},
      {"0", 0.0},
      {"1e400", HUGE_VAL},
      {"-inf", -HUGE_VAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(number(c.text), c.value);
  }
  // NaN compares unequal even to itself, so it cannot be a row of the table above. The ASSERT
  // stops the test before an empty optional would be dereferenced.
  const std::optional<double> nan = number("nan");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

// The application may run under a locale that writes decimal commas; the
// numbers of MusicXML keep their points.
TEST(MergeNumbers, ParseNumberIgnoresTheLocale) {
  // Copied into a string because a later setlocale call may overwrite the buffer the returned
  // pointer refers to.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  // A failed setlocale leaves the locale as it was, so returning from the test here needs no
  // restore.
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr)
      << "the locale de_DE.UTF-8 is not generated (Debian locales; scripts/setup.sh generates it)";
  // Read while the comma locale is active. It later proves that the two parses really ran under a
  // decimal comma; otherwise the test could pass without testing anything.
  const std::string point = std::localeconv()->decimal_point;
  const std::optional<double> v = number("191.25");
  const std::optional<double> comma = number("191,25");
  // The locale belongs to the whole process. It is put back before the next ASSERT, which returns
  // on failure and would otherwise leave later tests running under decimal commas.
  std::setlocale(LC_NUMERIC, before.c_str());
  ASSERT_EQ(point, ",");
  EXPECT_EQ(v, 191.25);
  EXPECT_EQ(comma, std::nullopt);
}

// White space around the digits is dropped, and one plus may stand before a number that has its
// own minus: "+-3" is -3, while "++3" fails. Out of range is a failure here, not a clamp: -2^63 is
// read, 2^63 gives no value. A fraction is refused even when it is zero, as in "1.0".
TEST(MergeNumbers, ParseInteger) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  const Case cases[] = {
      {" +3 ", 3},
      {"+-3", -3},
      {"007", 7},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"++3", std::nullopt},
      {"3x", std::nullopt},
      {"0x3", std::nullopt},
      {"1.0", std::nullopt},
      {"", std::nullopt},
      {" \t", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_integer(c.text), c.value);
  }
}

TEST(MergeNumbers, ScalingRatio) {
  struct Case {
    std::optional<std::string> a, b;
    // 0 when either side is missing, unreadable, zero, negative or infinite, and the factor is
    // then a neutral 1; 1 when both texts are the same; 2 when the factor is a divided by b. "7.0"
    // against "7" is therefore 2, although its factor is also 1.
    std::int32_t kind;
    double factor;
  };
  const Case cases[] = {
      {"7", "7", 1, 1.0},   {"7.0", "7", 2, 1.0},        {" 14 ", "7", 2, 2.0},       {"7", "7.5", 2, 7.0 / 7.5},
      {"abc", "7", 0, 1.0}, {"7", "0", 0, 1.0},          {"-7", "7", 0, 1.0},         {"inf", "7", 0, 1.0},
      {"7mm", "7", 0, 1.0}, {std::nullopt, "7", 0, 1.0}, {"7", std::nullopt, 0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.value_or("(none)") + " / " + c.b.value_or("(none)"));
    const ScalingRatio r = scaling_ratio(c.a, c.b);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_DOUBLE_EQ(r.factor, c.factor);
  }
}

// The text is read as a floating-point number and cut toward zero, so 2.9 gives 2 and -2.9 gives
// -2. Values beyond 64 bits stop at the ends of the range, since converting them directly is
// undefined in C++. A duration of nan counts as 0, whereas an empty, unreadable or absent one
// gives no value.
TEST(MergeNumbers, DurationOf) {
  struct Case {
    const char* note;
    std::optional<std::int64_t> duration;
  };
  const Case cases[] = {
      {"<note><duration>480</duration></note>", 480},
      {"<note><duration> 2.9 </duration></note>", 2},
      {"<note><duration>-2.9</duration></note>", -2},
      {"<note><duration>nan</duration></note>", 0},
      {"<note><duration>1e300</duration></note>", std::numeric_limits<std::int64_t>::max()},
      {"<note><duration>-1e300</duration></note>", std::numeric_limits<std::int64_t>::min()},
      {"<note><duration/></note>", std::nullopt},
      {"<note><duration>x</duration></note>", std::nullopt},
      {"<note><rest/></note>", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(duration_of(parse(c.note)), c.duration);
  }
}

TEST(MergeNumbers, AdvanceTo) {
  xml::Element measure = parse("<measure/>");
  std::int64_t position = 0;
  advance_to(measure, position, 960);
  EXPECT_EQ(position, 960);
  advance_to(measure, position, 480);
  // Already at 480, so nothing is appended: the markup below has a single backup, of 960 - 480 =
  // 480.
  advance_to(measure, position, 480);
  EXPECT_EQ(position, 480);
  EXPECT_EQ(markup(measure),
            "<measure><forward><duration>960</duration></forward><backup><duration>480</duration></backup></measure>");
  // Far apart, the step saturates instead of wrapping.
  position = std::numeric_limits<std::int64_t>::min();
  // The true distance is 2^64 - 1, twice what a signed 64-bit duration can hold.
  advance_to(measure, position, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(markup(measure.children.back().element), "<forward><duration>9223372036854775807</duration></forward>");
  // The element takes the duration as given, sign included. Choosing between forward and backup by
  // the direction of the step is left to advance_to.
  EXPECT_EQ(markup(make_timing_element("backup", -5)), "<backup><duration>-5</duration></backup>");
}

// The last usable value in the measure wins, and values below 1 are passed over: 3 followed by -4
// stays 3. The check comes after the cut to an integer, so 0.5 becomes 0 and gives no value, while
// 2.9 gives 2.
TEST(MergeNumbers, Divisions) {
  struct Case {
    const char* measure;
    std::optional<std::int64_t> divisions;
  };
  const Case cases[] = {
      {"<measure><attributes><divisions>4</divisions></attributes><attributes><divisions>8</divisions></attributes>"
       "</measure>",
       8},
      {"<measure><attributes><divisions>0</divisions></attributes><attributes><divisions>3</divisions></attributes>"
       "</measure>",
       3},
      {"<measure><attributes><divisions>3</divisions></attributes><attributes><divisions>-4</divisions></attributes>"
       "</measure>",
       3},
      {"<measure><attributes><divisions>2.9</divisions></attributes></measure>", 2},
      {"<measure><attributes><divisions>0.5</divisions></attributes></measure>", std::nullopt},
      {"<measure><attributes><divisions>four</divisions></attributes></measure>", std::nullopt},
      {"<measure><attributes><divisions>1e300</divisions></attributes></measure>",
       std::numeric_limits<std::int64_t>::max()},
      {"<measure><note/></measure>", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.measure);
    EXPECT_EQ(divisions_of(parse(c.measure).children), c.divisions);
  }
  const xml::Element part = parse(
      "<part><measure><attributes><divisions>2</divisions></attributes></measure><measure/>"
      "<measure><attributes><divisions>6</divisions></attributes></measure></part>");
  // The empty measure at index 1 inherits the 2 set before it; index 2 already sees its own 6. An
  // index past the end gives the last value in force.
  EXPECT_EQ(divisions_at(part.children, 1), 2);
  EXPECT_EQ(divisions_at(part.children, 2), 6);
  EXPECT_EQ(divisions_at(part.children, 40), 6);
  EXPECT_EQ(divisions_at(parse("<part><measure/></part>").children, 0), std::nullopt);
}

// The length is the furthest point the cursor reaches, the sum is where it ends. Four notes, a
// backup of 4 and two more notes move it 4, 0, 2: length 4, sum 2. Chord notes add no time. A
// measure that never gets past its start has no length, though its sum may be negative.
TEST(MergeNumbers, LengthsAndSums) {
  const auto q = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "<note><duration>1</duration></note>";
    return s;
  };
  struct Case {
    std::string measure;
    std::optional<std::int64_t> length;
    std::int64_t sum;
  };
  const std::string big = "<note><duration>4611686018427387904</duration></note>";  // 2^62
  const Case cases[] = {
      {"<measure>" + q(4) + "<backup><duration>4</duration></backup>" + q(2) + "</measure>", 4, 2},
      {"<measure><note><grace/></note></measure>", std::nullopt, 0},
      {"<measure><note><duration>2</duration></note><note><chord/><duration>2</duration></note>"
       "<note><chord/><duration>2</duration></note></measure>",
       2, 2},
      {"<measure><forward><duration>3</duration></forward><attributes/></measure>", 3, 3},
      {"<measure><backup><duration>3</duration></backup></measure>", std::nullopt, -3},
      // Four times 2^62 would wrap to 0: it stops at the top of the range.
      {"<measure>" + big + big + big + big + "</measure>", std::numeric_limits<std::int64_t>::max(),
       std::numeric_limits<std::int64_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.measure);
    const xml::Element m = parse(c.measure);
    EXPECT_EQ(measure_length(m.children), c.length);
    EXPECT_EQ(summed_duration(m.children), c.sum);
  }
  // The backup's duration clamps to -2^63, whose negation does not fit in 64 bits. Taking it back
  // has to stop at the maximum, and adding 2^62 has to stay there.
  EXPECT_EQ(summed_duration(parse("<m><backup><duration>-1e300</duration></backup>" + big + "</m>").children),
            std::numeric_limits<std::int64_t>::max());
}

TEST(MergeNumbers, MeasureShapes) {
  // Counting stops at the note: the print and the barline in between do not end the run, and the
  // third attributes element is not counted.
  EXPECT_EQ(leading_attributes_count(
                parse("<m><print/><attributes/><barline/><attributes/><note/><attributes/></m>").children),
            2u);
  struct Case {
    const char* measure;
    // True only for a single note whose rest says measure="yes". Print elements, white space and a
    // duration do not matter, but an attributes element rules the measure out.
    bool whole_rest;
  };
  const Case cases[] = {
      {"<m><print/><note><rest measure=\"yes\"/></note></m>", true},
      {"<m>\n<note><rest measure=\"yes\"/><duration>4</duration></note>\n</m>", true},
      {"<m><attributes/><note><rest measure=\"yes\"/></note></m>", false},
      {"<m><note><rest measure=\"no\"/></note></m>", false},
      {"<m><note><rest/></note></m>", false},
      {"<m><note><rest measure=\"yes\"/></note><note><rest measure=\"yes\"/></note></m>", false},
      {"<m/>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.measure);
    EXPECT_EQ(is_whole_measure_rest(parse(c.measure).children), c.whole_rest);
  }
}

// Fractions get the digits needed to read back the same double, without an exponent. Whole values
// are written as 64-bit integers, which turns -0.0 into "0" and stops 1e300 at the largest
// integer.
TEST(MergeNumbers, NumberText) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.1 + 0.2, "0.30000000000000004"},
      {12.0, "12"},
      {191.25, "191.25"},
      {0.5, "0.5"},
      {-3.0, "-3"},
      {2.5, "2.5"},
      {-0.0, "0"},
      {1e300, "9223372036854775807"},
      {1e-7, "0.0000001"},
  };
  for (const Case& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.value;
  // "0." followed by 323 zeros and a 5 makes 326 characters, so a small fixed buffer would not do.
  EXPECT_EQ(number_text(5e-324).size(), 326u);  // the smallest double, in fixed form
}

TEST(MergeNumbers, ScaleNumbers) {
  xml::Element layout = parse(
      "<system-layout><system-margins><left-margin>70</left-margin><right-margin>0</right-margin></system-margins>"
      "<system-distance> 121 </system-distance><word>G</word><mixed>1<b/>2</mixed></system-layout>");
  // Works in place and at any depth, but only on elements whose whole content is a number. The
  // mixed element keeps its 1 and 2 because a child stands between them; 121 becomes 60.5 and
  // loses its surrounding spaces.
  scale_numbers(layout, 0.5);
  EXPECT_EQ(markup(layout),
            "<system-layout><system-margins><left-margin>35</left-margin><right-margin>0</right-margin>"
            "</system-margins><system-distance>60.5</system-distance><word>G</word><mixed>1<b></b>2</mixed>"
            "</system-layout>");
}

TEST(MergeNumbers, ShiftVoices) {
  const auto part = [](const std::string& voices) {
    return parse("<part><measure>" + voices + "<barline/></measure></part>");
  };
  xml::Element a = part("<note><voice>2</voice></note>");
  // The offset is the given voice rounded up to a multiple of 4: 1 becomes 4, so voice 2 turns
  // into 6. The result is the highest voice after the shift.
  EXPECT_EQ(shift_voices(a.children, 1), 6);
  EXPECT_EQ(markup(a), "<part><measure><note><voice>6</voice></note><barline></barline></measure></part>");
  xml::Element b = part("<note><voice> +3 </voice></note><note><voice>1a</voice></note>");
  // 4 is already a multiple and stays the offset. A voice that is no integer, such as "1a", is
  // left as written and does not count toward the result.
  EXPECT_EQ(shift_voices(b.children, 4), 7);
  EXPECT_EQ(markup(b),
            "<part><measure><note><voice>7</voice></note><note><voice>1a</voice></note><barline></barline></measure>"
            "</part>");
  // Chained: each staff's voices above the last one's.
  xml::Element first = part("<note><voice>1</voice></note><note><voice>2</voice></note>");
  xml::Element second = part("<note><voice>1</voice></note><note><voice>2</voice></note>");
  EXPECT_EQ(shift_voices(first.children, 0), 2);
  // Takes the 2 returned for the first staff: the offset is 4 and the voices become 5 and 6.
  EXPECT_EQ(shift_voices(second.children, 2), 6);
  xml::Element voiceless = part("<note/>");
  // Without voices the offset itself is returned, here 6 rounded up to 8.
  EXPECT_EQ(shift_voices(voiceless.children, 6), 8);
  xml::Element top = part("<note><voice>9223372036854775806</voice></note>");
  // Both the rounding up and the addition would overflow here, so each has to stop at the maximum.
  EXPECT_EQ(shift_voices(top.children, 9223372036854775807), std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace merge_numbers_test
}  // namespace kyv::musicxml::merge
