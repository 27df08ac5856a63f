/*
 * Converts disagreements to JSON and back, singly or as a list. Decoding is strict and whole: the
 * first malformed part throws, and no partial result comes back.
 */
#include "recognition/bar_number_disagreement.hpp"

#include "platform/json.hpp"

namespace chorvale::recognition {

namespace read = platform::json_read;

nlohmann::json BarNumberDisagreement::encoded() const {
  // An explicit array keeps an empty list as [], where a default json value would be null. Page 3
  // with one bar missing in systems 0 to 2 gives {"page":3,"spans":[{"systems":[0,2],"bars":1}]}.
  auto list = nlohmann::json::array();
  for (const auto& s : spans)
    list.push_back({{"systems", nlohmann::json::array({s.firstSystem, s.lastSystem})}, {"bars", s.bars}});
  return {{"page", page}, {"spans", std::move(list)}};
}

BarNumberDisagreement BarNumberDisagreement::decode(const nlohmann::json& value) {
  BarNumberDisagreement out;
  read::object(value, "bar number disagreement");
  out.page = read::integer(read::required(value, "page"), "page");
  for (const auto& span : read::array(read::required(value, "spans"), "spans")) {
    auto systems = read::integers(read::required(span, "systems"), "systems");
    if (systems.size() != 2) throw platform::JsonDecodingError("systems must be [first, last]");
    out.spans.push_back({systems[0], systems[1], read::integer(read::required(span, "bars"), "bars")});
  }
  return out;
}

nlohmann::json encodeDisagreements(const std::vector<BarNumberDisagreement>& list) {
  auto out = nlohmann::json::array();
  for (const auto& d : list) out.push_back(d.encoded());
  return out;
}

// `value` is the list itself; `key` is not looked up but passed on as its name.
std::vector<BarNumberDisagreement> decodeDisagreements(const nlohmann::json& value, const char* key) {
  std::vector<BarNumberDisagreement> out;
  for (const auto& d : read::array(value, key)) out.push_back(BarNumberDisagreement::decode(d));
  return out;
}

}  // namespace chorvale::recognition
