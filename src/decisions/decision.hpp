#pragma once
// Decision records: rules that explain their choices write one record per
// choice (rule, design record, verdict, evidence, threshold, margin, place),
// and a step writes its records as one JSON document when it dumps.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kyv::decisions {

struct DecisionEvidence {
  std::string kind;  // what the value is
  float x = 0.0f;    // page position and vertical extent, in pixels
  float y0 = 0.0f;
  float y1 = 0.0f;
  float value = 0.0f;
};

// Absent where the decision is tied to no system, staff or bar.
struct DecisionWhere {
  std::optional<std::size_t> system;
  std::optional<std::size_t> staff;
  std::optional<std::size_t> bar;
};

struct Decision {
  std::string rule;
  std::string adr;  // four digits
  std::string verdict;
  DecisionEvidence evidence;
  float threshold = 0.0f;
  float margin = 0.0f;
  DecisionWhere where;
};

// {"decisions": [...], "engine": "cpp", "step": step}, keys sorted at every
// level, indented by two. Floats are written in the shortest form that reads
// back to the same double (12.0, 0.10000000149011612); a value that is not
// finite as null. Throws the JSON library's error for a text that is not valid
// UTF-8.
std::string decisions_json(int step, const std::vector<Decision>& decisions);

}  // namespace kyv::decisions
