#include "pipeline/page_assembly.hpp"

#include <gtest/gtest.h>

namespace {

using kyv::music::VoiceSlot;
using kyv::pipeline::ConnectorSide;
using kyv::staff::ConnectorKind;

kyv::staff::MultiStaff system_of(std::vector<std::pair<ConnectorKind, ConnectorKind>> kinds) {
  kyv::staff::MultiStaff system;
  for (const auto& [outer, inner] : kinds) {
    kyv::staff::Staff s;
    s.connector_kind = outer;
    s.inner_connector_kind = inner;
    system.staves.push_back(s);
  }
  return system;
}

TEST(PartSymbols, TheMoreFrequentConnectorWinsAndATieGivesNone) {
  constexpr auto none = ConnectorKind::none, brace = ConnectorKind::brace, bracket = ConnectorKind::bracket;
  // Page staves 0..2 in system 0, 3..5 in system 1.
  const std::vector<kyv::staff::MultiStaff> systems = {system_of({{brace, none}, {brace, bracket}, {bracket, bracket}}),
                                                       system_of({{brace, none}, {bracket, none}, {none, none}})};
  const std::vector<VoiceSlot> parts = {
      {0, 3},             // two braces
      {1, 4},             // one brace, one bracket
      {2, 4},             // two brackets
      {5, std::nullopt},  // neither
      {0, 3, 4},          // braces 2 over bracket 1 (a ten-line part)
      {17},               // past the page's staves
      {},
  };
  EXPECT_EQ(kyv::pipeline::part_symbols_of(parts, systems, ConnectorSide::outer),
            (std::vector<std::string>{"brace", "", "bracket", "", "brace", "", ""}));
  EXPECT_EQ(kyv::pipeline::part_symbols_of(parts, systems, ConnectorSide::inner),
            (std::vector<std::string>{"", "bracket", "bracket", "", "", "", ""}));
}

TEST(PartNames, OnlyANameAllNamedStavesShare) {
  const std::vector<std::optional<std::string>> names = {"Soprano", "Soprano", "Alto", std::nullopt, "Tenor"};
  const std::vector<VoiceSlot> parts = {{0, 1}, {1, 2}, {3, 4}, {3}, {}, {9}};
  EXPECT_EQ(kyv::pipeline::part_names_of(names, parts), (std::vector<std::string>{"Soprano", "", "Tenor", "", "", ""}));
}

}  // namespace
