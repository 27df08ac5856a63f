#pragma once
// Numbers and timing of the page merge: the strict readers of decimal and
// whole numbers in element text, the scale of one page against another,
// durations, lengths and divisions of measures in the merge's element tree,
// <forward> and <backup> elements, and the texts of numbers written back.
// Times are counts of the part's divisions from the start of the measure.
// Sums saturate at the ends of the 64-bit range instead of wrapping: the
// numbers come from users' files.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "musicxml/xml/xml_tree.hpp"

namespace kyv::musicxml::merge {

// A 128-bit value, which holds any sum of two 64-bit numbers and any product
// of a 64-bit number and a small factor exactly.
__extension__ typedef __int128 Wide;
// Its unsigned twin, for products of two non-negative 64-bit numbers.
__extension__ typedef unsigned __int128 WideUnsigned;

// The value held to the 64-bit range.
std::int64_t clamp_wide(Wide v);

std::int64_t saturating_add(std::int64_t a, std::int64_t b);
std::int64_t saturating_sub(std::int64_t a, std::int64_t b);
// None when the exact result leaves the 64-bit range.
std::optional<std::int64_t> checked_add(std::int64_t a, std::int64_t b);
std::optional<std::int64_t> checked_sub(std::int64_t a, std::int64_t b);

// A duration of `d` at divisions `from` in divisions `to` (from above 0):
// (d x to + from div 2) div from, truncating; none when it does not fit.
std::optional<std::int64_t> converted_duration(std::int64_t d, std::int64_t from, std::int64_t to);

// A decimal number: what strtod reads of the whole text in the C locale
// (whatever locale the process runs in), hexadecimal refused. The number is
// written only on success.
bool parse_number(std::string_view text, double& number);

// The trimmed text, one leading "+" dropped, as an optional "-" and decimal
// digits that fill it and fit 64 bits.
std::optional<std::int64_t> parse_integer(std::string_view text);

struct ScalingRatio {
  std::int32_t kind = 0;  // 0 no ratio, 1 equal texts, 2 a ratio
  double factor = 1.0;
};

// Two pages' <millimeters> texts: equal texts, else a ÷ b when both read as
// finite numbers above 0, else no ratio.
ScalingRatio scaling_ratio(const std::optional<std::string>& a, const std::optional<std::string>& b);

// The first <duration> child's first text, trimmed and read as a number,
// truncated toward zero and held to 64 bits; NaN gives 0.
std::optional<std::int64_t> duration_of(const xml::Element& element);

// A <forward> or <backup> of `count` divisions.
xml::Element make_timing_element(std::string_view name, std::int64_t count);

// Appends the <forward> or <backup> that brings `position` to `target`, and
// sets it there.
void advance_to(xml::Element& measure, std::int64_t& position, std::int64_t target);

// A time signature's beats and beat type, when both read as whole numbers of
// at least 1; a compound "3+2" or a missing one reads as none.
struct TimeBeats {
  std::int64_t beats = 0;
  std::int64_t beat_type = 0;
};
std::optional<TimeBeats> time_beats(const xml::Element& time);

// The divisions the measure's <attributes> declare, the last one above 0
// winning.
std::optional<std::int64_t> divisions_of(std::span<const xml::Node> measure);

// The divisions in force at measure `index` of the part (the last measure
// when the index is past it).
std::optional<std::int64_t> divisions_at(std::span<const xml::Node> part, std::size_t index);

// The furthest position the measure's notes and forwards reach (chord members
// and backups do not extend it); none when that is 0.
std::optional<std::int64_t> measure_length(std::span<const xml::Node> measure);

// The position after the run: durations of notes outside chords and forwards
// added, backups subtracted.
std::int64_t summed_duration(std::span<const xml::Node> nodes);

// The <attributes> before the first note, backup or forward.
std::size_t leading_attributes_count(std::span<const xml::Node> measure);

// Besides <print> elements, exactly one note, whose rest is measure="yes".
bool is_whole_measure_rest(std::span<const xml::Node> measure);

// A whole number as an integer, anything else in the shortest fixed form that
// reads back the same; never an exponent.
std::string number_text(double value);

// Every leaf whose only child is a text reading as a finite number gets that
// number times the factor.
void scale_numbers(xml::Element& element, double factor);

// Raises every readable <voice> of the part's measures by the offset rounded
// up to a multiple of 4; returns the largest voice written, at least that
// offset.
std::int64_t shift_voices(std::span<xml::Node> part, std::int64_t offset);

}  // namespace kyv::musicxml::merge
