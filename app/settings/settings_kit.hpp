#pragma once
// What the settings kit's views are made of, apart from how GTK draws them:
// a segmented choice over any value type with equality, reduced to its
// segments' labels and marks.

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace chorvale::settings {

struct Segment {
  std::string label;  // shown as it stands, never looked up as a localisation key
  bool selected = false;
  bool operator==(const Segment&) const = default;
};

// The caller owns the chosen value: `pick` gets the tapped option's value,
// also when it is the selected one, and the caller builds the choice again
// with its new `selection`.
template <class Value>
struct SegmentedChoice {
  std::vector<std::pair<Value, std::string>> options;
  Value selection;
  bool small = false;
  std::function<void(const Value&)> pick;

  // One segment per option, in list order; every option whose value equals
  // `selection` is selected, so two equal values are both marked.
  std::vector<Segment> segments() const {
    std::vector<Segment> out;
    out.reserve(options.size());
    for (const auto& [value, label] : options) out.push_back({label, value == selection});
    return out;
  }
  void pickAt(std::size_t position) const {
    if (pick && position < options.size()) pick(options[position].first);
  }
};

}  // namespace chorvale::settings
