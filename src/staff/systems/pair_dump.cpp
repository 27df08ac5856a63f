/*
 * Writes a page's pair verdicts as JSON text. systems_dump_json passes each list of lists through
 * nested with a function for one element, so the output keeps the order and lengths of the record.
 * nlohmann::json sorts object keys itself, so the order of the assignments does not show in the
 * text.
 */
#include "staff/systems/pair_dump.hpp"

#include <nlohmann/json.hpp>

namespace kyv::staff {
namespace {

using nlohmann::json;

json rung_names(const std::vector<PairRung>& rungs) {
  json names = json::array();
  for (PairRung r : rungs) names.push_back(std::string(pair_rung_name(r)));
  return names;
}

json optional_rung_name(const std::optional<PairRung>& rung) {
  return rung ? json(std::string(pair_rung_name(*rung))) : json(nullptr);
}

// Kind 0 is the ladder document's "unknown".
std::string connector_text(ConnectorKind kind) {
  // reads_of in the ladder's parser maps the same word back to ConnectorKind::none.
  return kind == ConnectorKind::none ? "unknown" : std::string(connector_kind_name(kind));
}

// Each inner list mapped element by element.
template <class T, class F>
json nested(const std::vector<std::vector<T>>& lists, F&& each) {
  // Starting from array() makes an empty list print as [] and not as null.
  json outer = json::array();
  for (const auto& list : lists) {
    json inner = json::array();
    for (const auto& value : list) inner.push_back(each(value));
    outer.push_back(std::move(inner));
  }
  return outer;
}

}  // namespace

json pair_decision_json(const PairDecision& decision) {
  json o = json::object();
  o["agreed"] = rung_names(decision.agreed);
  o["by"] = optional_rung_name(decision.rung);
  o["outranked"] = rung_names(decision.outranked);
  // "rung" and "by" come from the same optional, so they are null together.
  o["rung"] = decision.rung ? json(pair_rung_number(*decision.rung)) : json(nullptr);
  return o;
}

std::string systems_dump_json(const PairVerdicts& verdicts) {
  json doc = json::object();
  doc["systems"] = nested(verdicts.systems, [](const PairFacts& f) {
    return json{{"connector", connector_text(f.connector)},
                {"octave_printed_eight", f.octave_printed_eight},
                {"octave_shift", f.octave_shift}};
  });
  doc["verdict"] = json{{"by", nested(verdicts.by, optional_rung_name)},
                        {"fuse_at", nested(verdicts.fuse_at, [](bool b) { return json(b); })}};
  // Tests the outer list only: a record whose systems each have an empty decision list still gets
  // the key.
  if (!verdicts.decided.empty()) doc["decided"] = nested(verdicts.decided, pair_decision_json);
  return doc.dump(2, ' ', /*ensure_ascii=*/false);
}

}  // namespace kyv::staff
