/*
 * Builds the JSON text of a step's decision records. decisions_json makes the outer document and
 * calls decision_json for each record, which nests the evidence and the place as objects of their
 * own. The library's default object type sorts its keys, so the order of the assignments does not
 * show in the text.
 */
#include "decisions/decision.hpp"

#include <nlohmann/json.hpp>

namespace kyv::decisions {
namespace {

using json = nlohmann::json;

// An absent index is written as null, so the key is there in either case.
json index_json(const std::optional<std::size_t>& i) { return i ? json(*i) : json(nullptr); }

// Widened first, so the text is the double's shortest form.
json number_json(float f) { return json(static_cast<double>(f)); }

json decision_json(const Decision& d) {
  json evidence = json::object();
  evidence["kind"] = d.evidence.kind;
  evidence["x"] = number_json(d.evidence.x);
  evidence["y0"] = number_json(d.evidence.y0);
  evidence["y1"] = number_json(d.evidence.y1);
  evidence["value"] = number_json(d.evidence.value);
  json where = json::object();
  where["system"] = index_json(d.where.system);
  where["staff"] = index_json(d.where.staff);
  where["bar"] = index_json(d.where.bar);
  json out = json::object();
  out["rule"] = d.rule;
  out["adr"] = d.adr;
  out["verdict"] = d.verdict;
  out["evidence"] = std::move(evidence);
  out["threshold"] = number_json(d.threshold);
  out["margin"] = number_json(d.margin);
  out["where"] = std::move(where);
  return out;
}

}  // namespace

std::string decisions_json(int step, const std::vector<Decision>& decisions) {
  json doc = json::object();
  doc["step"] = step;
  doc["engine"] = "cpp";
  doc["decisions"] = json::array();
  // Records keep the order of the vector.
  for (const Decision& d : decisions) doc["decisions"].push_back(decision_json(d));
  return doc.dump(2);
}

}  // namespace kyv::decisions
