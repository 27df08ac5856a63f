// The pair facts and verdicts of Step 9 and their dump, "09_pairs.json".
#include "staff/pair_verdicts.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "staff/pair_dump.hpp"

namespace kyv::staff {
namespace {

using testing::staff_at;

// Builds a five-line staff of unit 10 from x 0 to 100. The printed eight and the shift are set
// together (-1 with an eight, 0 without), so no staff made here carries one without the other.
Staff five_at(float top, bool eight = false, ConnectorKind kind = ConnectorKind::none) {
  Staff s = staff_at({0, 100}, top, 10);
  s.octave_printed_eight = eight;
  s.octave_shift = eight ? -1 : 0;
  s.connector_kind = kind;
  return s;
}

// Starts from a five-line staff so that the eight is set before the staff is marked as a
// percussion line. The tests can then tell a staff skipped for its kind from one that merely has
// no eight.
Staff line_at(float top, bool eight) {
  Staff s = five_at(top, eight);
  s.mark_one_line_percussion();
  return s;
}

TEST(PairFacts, FiveLineStavesOnlyAndTheOctaveCountOverThem) {
  // The one-line staff between the two tenors neither gives facts nor takes a
  // slot, and its own eight is not counted.
  const MultiStaff system({five_at(100, true, ConnectorKind::bracket), line_at(200, true), five_at(300, true)},
                          std::vector<RotatedBoundingBox>{});
  // Three staves go in and two facts come out: slot 0 is the staff at 100, and slot 1 is the one
  // at 300, not the line at 200. Slots are therefore not indexes into the system's staves.
  const std::vector<PairFacts> facts = pair_facts_of(system);
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[0], (PairFacts{ConnectorKind::bracket, -1, true}));
  // A slot's count takes in the slot itself and the one after it, so the two tenors give 2 here.
  // Had the line's eight been counted, the result would differ.
  EXPECT_EQ(printed_eights_at_slot(facts, 0), 2u);
  EXPECT_EQ(printed_eights_at_slot(facts, 1), 1u);  // past the end counts 0
  EXPECT_EQ(printed_eights_at_slot({}, 0), 0u);
}

TEST(FuseBoundPairs, TheLadderFillsTheRecordPerGroupInGroupOrder) {
  // The first group lies lower on the page (500) than the second (100), so a result sorted from
  // top to bottom would fail the checks below.
  const std::vector<MultiStaff> groups{
      MultiStaff({five_at(500), five_at(600)}, std::vector<RotatedBoundingBox>{}),
      MultiStaff({line_at(100, false)}, std::vector<RotatedBoundingBox>{}),
  };
  PairVerdicts pairs;
  std::vector<decisions::Decision> records;
  const auto fused = fuse_bound_pairs(groups, &records, &pairs, true);
  ASSERT_EQ(fused.size(), 2u);
  // With no connector and no printed eight, nothing binds the two staves and they stay separate.
  EXPECT_EQ(fused[0].staves.size(), 2u);
  ASSERT_EQ(pairs.systems.size(), 2u);
  EXPECT_EQ(pairs.systems[0].size(), 2u);
  // A group without five-line staves still gets an entry, an empty one, which keeps the outer
  // indexes of the record in step with the groups.
  EXPECT_TRUE(pairs.systems[1].empty());
  // There is one flag per five-line staff, not one per gap between staves, so the last staff has a
  // flag too.
  EXPECT_EQ(pairs.fuse_at, (std::vector<std::vector<bool>>{{false, false}, {}}));
  EXPECT_EQ(pairs.by[0].size(), 2u);
  EXPECT_EQ(pairs.decided[0].size(), 2u);
  EXPECT_TRUE(records.empty());
  // Both output pointers are optional, and a caller that wants only the fused groups passes null.
  EXPECT_NO_THROW(fuse_bound_pairs(groups, nullptr, nullptr, false));
}

TEST(PairRungs, NamesAndNumbers) {
  EXPECT_EQ(pair_rung_name(PairRung::octave), "octave");
  EXPECT_EQ(pair_rung_name(PairRung::shape), "shape");
  EXPECT_EQ(pair_rung_name(PairRung::bracket), "bracket");
  EXPECT_EQ(pair_rung_name(PairRung::brace), "brace");
  EXPECT_EQ(pair_rung_name(PairRung::ceiling), "ceiling");
  // A value outside the enumeration falls through to the last rung's name instead of throwing.
  EXPECT_EQ(pair_rung_name(static_cast<PairRung>(7)), "ceiling");
  EXPECT_EQ(pair_rung_number(PairRung::octave), 1);
  EXPECT_EQ(pair_rung_number(PairRung::ceiling), 5);
}

TEST(PairDump, AnEmptyPageHasNoDecisions) {
  EXPECT_EQ(systems_dump_json(PairVerdicts{}),
            "{\n  \"systems\": [],\n  \"verdict\": {\n    \"by\": [],\n    \"fuse_at\": []\n  }\n}");
  // Everything but the decisions is filled in here, which shows that an empty decided list drops
  // the key altogether instead of writing an empty array.
  PairVerdicts undecided;
  undecided.systems = {{PairFacts{}}};
  undecided.fuse_at = {{false}};
  undecided.by = {{std::nullopt}};
  EXPECT_FALSE(nlohmann::json::parse(systems_dump_json(undecided)).contains("decided"));
}

TEST(PairDump, ADecisionWithoutARungIsWrittenWithNulls) {
  EXPECT_EQ(pair_decision_json(PairDecision{}).dump(), R"({"agreed":[],"by":null,"outranked":[],"rung":null})");
  // The fields are the rung that won, then the rungs that agreed with it, then those it outranked.
  const PairDecision octave{PairRung::octave, {PairRung::brace, PairRung::ceiling}, {}};
  EXPECT_EQ(pair_decision_json(octave).dump(),
            R"({"agreed":["brace","ceiling"],"by":"octave","outranked":[],"rung":1})");
}

TEST(PairDump, TwoSystemsAsWritten) {
  PairVerdicts v;
  // A connector of kind none is written as "unknown" in the dump, while brace and bracket keep
  // their own names.
  v.systems = {{PairFacts{ConnectorKind::none, -1, true}, PairFacts{ConnectorKind::brace, 0, false}},
               {PairFacts{ConnectorKind::bracket, 0, false}}};
  v.fuse_at = {{true, false}, {false}};
  v.by = {{PairRung::brace, std::nullopt}, {std::nullopt}};
  v.decided = {{PairDecision{PairRung::brace, {PairRung::ceiling}, {PairRung::bracket}}, PairDecision{}},
               {PairDecision{}}};
  // The whole text is compared, so key order and the two-space indentation are part of what is
  // pinned. The rung appears twice, by name and by number: brace is 4.
  EXPECT_EQ(systems_dump_json(v), R"({
  "decided": [
    [
      {
        "agreed": [
          "ceiling"
        ],
        "by": "brace",
        "outranked": [
          "bracket"
        ],
        "rung": 4
      },
      {
        "agreed": [],
        "by": null,
        "outranked": [],
        "rung": null
      }
    ],
    [
      {
        "agreed": [],
        "by": null,
        "outranked": [],
        "rung": null
      }
    ]
  ],
  "systems": [
    [
      {
        "connector": "unknown",
        "octave_printed_eight": true,
        "octave_shift": -1
      },
      {
        "connector": "brace",
        "octave_printed_eight": false,
        "octave_shift": 0
      }
    ],
    [
      {
        "connector": "bracket",
        "octave_printed_eight": false,
        "octave_shift": 0
      }
    ]
  ],
  "verdict": {
    "by": [
      [
        "brace",
        null
      ],
      [
        null
      ]
    ],
    "fuse_at": [
      [
        true,
        false
      ],
      [
        false
      ]
    ]
  }
})");
}

}  // namespace
}  // namespace kyv::staff
