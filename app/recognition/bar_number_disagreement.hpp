#pragma once
// A page whose printed bar numbers disagree with the bars read there, with
// the runs of systems over which they disagree.

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

namespace chorvale::recognition {

struct BarNumberDisagreement {
  struct Span {
    std::int64_t firstSystem = 0;  // from 0 within the page
    std::int64_t lastSystem = 0;   // inclusive
    std::int64_t bars = 0;         // above 0: bars missing; else extra
    bool operator==(const Span&) const = default;
  };

  std::int64_t page = 0;  // from 1
  std::vector<Span> spans;

  bool operator==(const BarNumberDisagreement&) const = default;

  // {"page": p, "spans": [{"systems": [first, last], "bars": b}]}
  nlohmann::json encoded() const;
  // Throws platform::JsonDecodingError; a "systems" pair of the wrong length
  // is "systems must be [first, last]".
  static BarNumberDisagreement decode(const nlohmann::json& value);
};

nlohmann::json encodeDisagreements(const std::vector<BarNumberDisagreement>& list);
std::vector<BarNumberDisagreement> decodeDisagreements(const nlohmann::json& value, const char* key);

}  // namespace chorvale::recognition
