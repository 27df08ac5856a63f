#include "pipeline/page_assembly.hpp"

namespace kyv::pipeline {

std::vector<std::string> part_symbols_of(const std::vector<music::VoiceSlot>& parts,
                                         const std::vector<staff::MultiStaff>& systems, ConnectorSide side) {
  std::vector<staff::ConnectorKind> kinds;
  for (const staff::MultiStaff& system : systems)
    for (const staff::Staff& s : system.staves)
      kinds.push_back(side == ConnectorSide::outer ? s.connector_kind : s.inner_connector_kind);
  std::vector<std::string> out;
  out.reserve(parts.size());
  for (const music::VoiceSlot& part : parts) {
    int braces = 0, brackets = 0;
    for (const auto& n : part) {
      if (!n || *n >= kinds.size()) continue;
      if (kinds[*n] == staff::ConnectorKind::brace) ++braces;
      if (kinds[*n] == staff::ConnectorKind::bracket) ++brackets;
    }
    out.push_back(braces > brackets ? "brace" : brackets > braces ? "bracket" : "");
  }
  return out;
}

std::vector<std::string> part_names_of(const std::vector<std::optional<std::string>>& staff_names,
                                       const std::vector<music::VoiceSlot>& parts) {
  std::vector<std::string> out;
  out.reserve(parts.size());
  for (const music::VoiceSlot& part : parts) {
    std::vector<std::string> distinct;
    for (const auto& n : part) {
      if (!n || *n >= staff_names.size() || !staff_names[*n]) continue;
      bool seen = false;
      for (const std::string& d : distinct) seen = seen || d == *staff_names[*n];
      if (!seen) distinct.push_back(*staff_names[*n]);
    }
    out.push_back(distinct.size() == 1 ? distinct.front() : "");
  }
  return out;
}

}  // namespace kyv::pipeline
