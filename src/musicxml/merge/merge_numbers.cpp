/*
 * Reads numbers out of element text, calculates with them in 64 bits without wrapping, and writes
 * them back into the tree. The two parsers accept a text only when it is consumed to its end, and
 * most readers report failure as an empty optional. Measure lengths and summed durations come from
 * one shared walk over notes, forwards and backups. The scaling, voice and position functions
 * change the elements they are given in place.
 */
#include "musicxml/merge/merge_numbers.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

#include "core/rounding.hpp"

namespace kyv::musicxml::merge {
namespace {

using xml::Element;
using xml::Node;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// strtod of the C locale, so that "1.5" reads the same under any locale the
// application sets.
locale_t c_locale() {
  // Created once, on the first call, and kept for the life of the process.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
  return c;
}

using xml::named;

// A value element's number: the first text child, trimmed, as parse_number
// reads it.
std::optional<double> value_number(const Element* e) {
  if (e == nullptr) return std::nullopt;
  const std::string* text = xml::first_text(*e);
  double v = 0;
  if (text == nullptr || !parse_number(xml::trim(*text), v)) return std::nullopt;
  return v;
}

}  // namespace

// The comparison happens in 128 bits, before the cast could lose anything.
std::int64_t clamp_wide(Wide v) { return v > kMax ? kMax : v < kMin ? kMin : static_cast<std::int64_t>(v); }

std::int64_t saturating_add(std::int64_t a, std::int64_t b) { return clamp_wide(Wide(a) + b); }
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) { return clamp_wide(Wide(a) - b); }

std::optional<std::int64_t> checked_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return std::nullopt;
  return out;
}

std::optional<std::int64_t> checked_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) return std::nullopt;
  return out;
}

std::optional<std::int64_t> converted_duration(std::int64_t d, std::int64_t from, std::int64_t to) {
  // Adding half of `from` rounds a non-negative duration to the nearest count: 5 at divisions 4
  // becomes (30 + 2) / 4 = 8 at divisions 6. The product is formed in 128 bits, so only the result
  // needs a range check. `from` must not be 0.
  const Wide v = (Wide(d) * to + from / 2) / from;
  if (v > kMax || v < kMin) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

bool parse_number(std::string_view text, double& number) {
  // On an empty text strtod consumes nothing, and the end test below would take that for success.
  if (text.empty()) return false;
  // The sign is skipped so that "-0x10" is refused like "0x10"; strtod itself would read both.
  const std::string_view unsigned_part = text.front() == '+' || text.front() == '-' ? text.substr(1) : text;
  if (unsigned_part.size() >= 2 && unsigned_part[0] == '0' && (unsigned_part[1] == 'x' || unsigned_part[1] == 'X'))
    return false;
  const std::string copy(text);  // strtod reads up to a NUL
  char* end = nullptr;
  const double v = strtod_l(copy.c_str(), &end, c_locale());
  // Trailing characters fail here, and so does a NUL inside the text, where strtod stops early.
  // "inf" and "nan" do pass, so callers that need a finite value test for it.
  if (end != copy.c_str() + copy.size()) return false;
  number = v;
  return true;
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
  text = xml::trim(text);
  // from_chars takes a minus sign but no plus sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t v = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // A number too large for 64 bits sets the error code; "3+2" stops at the plus sign and fails the
  // end test.
  if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

ScalingRatio scaling_ratio(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return {};
  // Comparing the texts first lets equal texts match even when they are not numbers. "7.0" against
  // "3.5" gives kind 2 and factor 2, while "7.0" against "7" gives kind 2 and factor 1.
  if (*a == *b) return {1, 1.0};
  double x = 0, y = 0;
  if (!parse_number(xml::trim(*a), x) || !parse_number(xml::trim(*b), y)) return {};
  if (!std::isfinite(x) || !std::isfinite(y) || !(x > 0) || !(y > 0)) return {};
  return {2, x / y};
}

std::optional<std::int64_t> duration_of(const Element& element) {
  const std::optional<double> v = value_number(xml::first_child(element, "duration"));
  if (!v) return std::nullopt;
  return trunc_to<std::int64_t>(*v);
}

Element make_timing_element(std::string_view name, std::int64_t count) {
  Element duration;
  duration.name = "duration";
  duration.children.push_back(Node::of_text(std::to_string(count)));
  Element e;
  e.name = std::string(name);
  e.children.push_back(Node::of_element(std::move(duration)));
  return e;
}

void advance_to(Element& measure, std::int64_t& position, std::int64_t target) {
  // From position 4 to target 10 this appends a forward of 6, and from 10 to 4 a backup of 6.
  // Nothing is appended when they are equal.
  if (position < target)
    measure.children.push_back(Node::of_element(make_timing_element("forward", saturating_sub(target, position))));
  else if (position > target)
    measure.children.push_back(Node::of_element(make_timing_element("backup", saturating_sub(position, target))));
  position = target;
}

std::optional<TimeBeats> time_beats(const xml::Element& time) {
  const auto value = [&](std::string_view name) -> std::optional<std::int64_t> {
    const xml::Element* e = xml::first_child(time, name);
    const std::string* text = e == nullptr ? nullptr : xml::first_text(*e);
    const std::optional<std::int64_t> v = text == nullptr ? std::nullopt : parse_integer(*text);
    return v && *v >= 1 ? v : std::nullopt;
  };
  const auto beats = value("beats"), beat_type = value("beat-type");
  if (!beats || !beat_type) return std::nullopt;
  return TimeBeats{*beats, *beat_type};
}

std::optional<std::int64_t> divisions_of(std::span<const Node> measure) {
  std::optional<std::int64_t> kept;
  for (const Node& n : measure) {
    if (!named(n, "attributes")) continue;
    const std::optional<double> v = value_number(xml::first_child(n.element, "divisions"));
    if (!v || std::isnan(*v) || *v <= static_cast<double>(kMin)) continue;
    const std::int64_t d = trunc_to<std::int64_t>(*v);
    // A value of 0 or less does not erase a valid one declared earlier in the measure.
    if (d > 0) kept = d;
  }
  return kept;
}

std::optional<std::int64_t> divisions_at(std::span<const Node> part, std::size_t index) {
  std::optional<std::int64_t> carried;
  std::size_t k = 0;
  for (const Node& n : part) {
    if (!named(n, "measure")) continue;
    // A measure that declares no divisions leaves the carried value in force. The measure at
    // `index` is read before the loop stops, so its own declaration counts.
    if (const auto d = divisions_of(n.element.children)) carried = d;
    if (k++ == index) break;
  }
  return carried;
}

namespace {

// Walks the run: `visit(position)` after every step that moves forward.
template <class Visit>
std::int64_t walk_durations(std::span<const Node> nodes, Visit visit) {
  std::int64_t p = 0;
  for (const Node& n : nodes) {
    if (!n.is_element()) continue;
    const Element& e = n.element;
    // A chord member starts together with the note before it, so its duration must not move the
    // position again.
    const bool advances = (e.name == "note" && xml::first_child(e, "chord") == nullptr) || e.name == "forward";
    if (advances) {
      // A note without a readable duration leaves the position alone and is not visited.
      if (const auto d = duration_of(e)) {
        p = saturating_add(p, *d);
        visit(p);
      }
    } else if (e.name == "backup") {
      // Backups move the position without a visit. A note of 4, a backup of 4 and a note of 2
      // visit 4 and 2: the walk returns 2, while measure_length gives 4.
      if (const auto d = duration_of(e)) p = saturating_sub(p, *d);
    }
  }
  return p;
}

}  // namespace

std::optional<std::int64_t> measure_length(std::span<const Node> measure) {
  std::int64_t furthest = 0;
  walk_durations(measure, [&](std::int64_t p) {
    if (p >= furthest) furthest = p;
  });
  if (furthest > 0) return furthest;
  return std::nullopt;
}

std::int64_t summed_duration(std::span<const Node> nodes) {
  return walk_durations(nodes, [](std::int64_t) {});
}

std::size_t leading_attributes_count(std::span<const Node> measure) {
  std::size_t count = 0;
  for (const Node& n : measure) {
    if (!n.is_element()) continue;
    const std::string& name = n.element.name;
    if (name == "note" || name == "backup" || name == "forward") break;
    if (name == "attributes") ++count;
  }
  return count;
}

bool is_whole_measure_rest(std::span<const Node> measure) {
  const Element* only = nullptr;
  for (const Node& n : measure) {
    if (!n.is_element() || n.element.name == "print") continue;
    // A second element of any kind other than <print> settles it, so an <attributes> beside the
    // rest also makes the answer false.
    if (only != nullptr) return false;
    only = &n.element;
  }
  if (only == nullptr || only->name != "note") return false;
  for (const auto& rest : xml::children_named(*only, "rest")) {
    const std::string* m = xml::attribute(rest.get(), "measure");
    if (m != nullptr && *m == "yes") return true;
  }
  return false;
}

std::string number_text(double value) {
  double whole = 0;
  // Without a fractional part the number is written as an integer, so 18.0 becomes "18" and 2.5
  // stays "2.5".
  if (std::modf(value, &whole) == 0) return std::to_string(trunc_to<std::int64_t>(value));
  // The shortest fixed form of any finite double fits here.
  std::array<char, 512> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (ec != std::errc{}) return "0";
  return std::string(buffer.data(), end);
}

void scale_numbers(Element& element, double factor) {
  // A lone text child marks a leaf. With factor 1.5, "12" becomes "18", and a text that is not a
  // finite number stays as it is. Attributes are not scaled.
  if (element.children.size() == 1 && element.children.front().is_text()) {
    std::string& text = element.children.front().text;
    double v = 0;
    if (parse_number(xml::trim(text), v) && std::isfinite(v)) text = number_text(v * factor);
    return;
  }
  for (Node& child : element.children)
    if (child.is_element()) scale_numbers(child.element, factor);
}

std::int64_t shift_voices(std::span<Node> part, std::int64_t offset) {
  // An offset of 5 becomes (5 + 3) / 4 * 4 = 8, while 4 and 0 stay as they are. The wide type
  // keeps the addition from overflowing near the top of the range.
  const std::int64_t rounded = clamp_wide((Wide(offset) + 3) / 4 * 4);
  // Starting here gives a part without readable voices the rounded offset as its result.
  std::int64_t largest = rounded;
  for (Node& m : part) {
    if (!named(m, "measure")) continue;
    for (Node& child : m.element.children) {
      if (!child.is_element()) continue;
      Element* voice = xml::first_child(child.element, "voice");
      if (voice == nullptr) continue;
      // The voice number may be spread over several text nodes, so they are joined before parsing
      // and replaced by a single one. With a rounded offset of 8, voice 1 becomes 9.
      std::string joined;
      for (const Node& t : voice->children)
        if (t.is_text()) joined += t.text;
      const std::optional<std::int64_t> value = parse_integer(joined);
      if (!value) continue;
      const std::int64_t v = saturating_add(*value, rounded);
      voice->children.clear();
      voice->children.push_back(Node::of_text(std::to_string(v)));
      largest = std::max(largest, v);
    }
  }
  return largest;
}

}  // namespace kyv::musicxml::merge
