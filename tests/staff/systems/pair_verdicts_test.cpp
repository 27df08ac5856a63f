// The pair facts and verdicts of Step 9 and their dump, "09_pairs.json".
#include "staff/systems/pair_verdicts.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "staff/systems/pair_dump.hpp"

namespace kyv::staff {
namespace {

using testing::staff_at;

Staff five_at(float top, bool eight = false, ConnectorKind kind = ConnectorKind::none) {
  Staff s = staff_at({0, 100}, top, 10);
  s.octave_printed_eight = eight;
  // Flag and shift are set together, so a shift of -1 in these staves goes with a printed 8.
  s.octave_shift = eight ? -1 : 0;
  s.connector_kind = kind;
  return s;
}

Staff line_at(float top, bool eight) {
  // The eight is set while this is still a five-line staff, so the percussion staff differs from a
  // tenor by its kind and not by missing facts.
  Staff s = five_at(top, eight);
  s.mark_one_line_percussion();
  return s;
}

TEST(PairFacts, FiveLineStavesOnlyAndTheOctaveCountOverThem) {
  // The one-line staff between the two tenors neither gives facts nor takes a
  // slot, and its own eight is not counted.
  const MultiStaff system({five_at(100, true, ConnectorKind::bracket), line_at(200, true), five_at(300, true)},
                          std::vector<RotatedBoundingBox>{});
  const std::vector<PairFacts> facts = pair_facts_of(system);
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[0], (PairFacts{ConnectorKind::bracket, -1, true}));
  // With the one-line staff left out, the first and third staves are neighbours and form slot 0: 1
  // + 1 = 2 printed eights.
  EXPECT_EQ(printed_eights_at_slot(facts, 0), 2u);
  EXPECT_EQ(printed_eights_at_slot(facts, 1), 1u);  // past the end counts 0
  EXPECT_EQ(printed_eights_at_slot({}, 0), 0u);
}

TEST(FuseBoundPairs, TheLadderFillsTheRecordPerGroupInGroupOrder) {
  // Two unread staves on a page no wider than two fuse by the ceiling; the
  // percussion line gives no facts.
  const std::vector<MultiStaff> groups{
      MultiStaff({five_at(500), five_at(600)}, std::vector<RotatedBoundingBox>{}),
      MultiStaff({line_at(100, false)}, std::vector<RotatedBoundingBox>{}),
  };
  PairVerdicts pairs;
  std::vector<decisions::Decision> records;
  const auto fused = fuse_bound_pairs(groups, &records, &pairs, true);
  ASSERT_EQ(fused.size(), 2u);
  EXPECT_EQ(fused[0].staves.size(), 1u);
  EXPECT_EQ(fused[1].staves.size(), 1u);
  ASSERT_EQ(pairs.systems.size(), 2u);
  EXPECT_EQ(pairs.systems[0].size(), 2u);
  // A group without five-line staves still gets an empty entry, so index s means the same group in
  // systems, fuse_at and by.
  EXPECT_TRUE(pairs.systems[1].empty());
  EXPECT_EQ(pairs.fuse_at, (std::vector<std::vector<bool>>{{true, false}, {}}));
  EXPECT_EQ(pairs.by[0], (std::vector<std::optional<PairRung>>{PairRung::ceiling, std::nullopt}));
  EXPECT_EQ(pairs.decided[0].size(), 2u);
  // The ceiling's record: the widest system's count against 2.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].rule, "pair_fuses");
  EXPECT_EQ(records[0].adr, "0083");
  EXPECT_EQ(records[0].verdict, "bound by ceiling");
  EXPECT_EQ(records[0].evidence.kind, "ink_column");
  EXPECT_FLOAT_EQ(records[0].evidence.value, 2.0f);
  EXPECT_FLOAT_EQ(records[0].threshold, 2.0f);
  // The margin is the value minus the threshold: 2 - 2 = 0, so the page is just narrow enough to
  // fuse.
  EXPECT_FLOAT_EQ(records[0].margin, 0.0f);
  EXPECT_FLOAT_EQ(records[0].evidence.x, 0.0f);
  EXPECT_FLOAT_EQ(records[0].evidence.y0, 500.0f);
  // The evidence reaches from the top line of the first staff, 500, to the bottom line of the
  // last, 600 + 4 x 10 = 640.
  EXPECT_FLOAT_EQ(records[0].evidence.y1, 640.0f);
  EXPECT_EQ(records[0].where.system, 0u);
  EXPECT_EQ(records[0].where.staff, 0u);
  EXPECT_FALSE(records[0].where.bar);
  // Both outputs are optional: with null pointers the pairs are fused and nothing is recorded.
  EXPECT_NO_THROW(fuse_bound_pairs(groups, nullptr, nullptr, false));
}

TEST(PairFuseDecisions, EverySlotOfEverySystemHasItsRecord) {
  // A braced system of three whose tenor refuses the first pair: slot 0 by
  // octave, slot 1 never asked. A lone staff writes nothing.
  const std::vector<MultiStaff> groups{
      MultiStaff({five_at(100, true, ConnectorKind::brace), five_at(200, false, ConnectorKind::brace),
                  five_at(300, false, ConnectorKind::brace)},
                 std::vector<RotatedBoundingBox>{}),
      MultiStaff({five_at(500)}, std::vector<RotatedBoundingBox>{}),
  };
  std::vector<decisions::Decision> records;
  const auto fused = fuse_bound_pairs(groups, &records, nullptr, true);
  // Slot 0 is refused and slot 1 skipped, so the three staves stay as they were.
  EXPECT_EQ(fused[0].staves.size(), 3u);
  ASSERT_EQ(records.size(), 2u);
  // Slot 0 counts one printed 8 against the one that refuses. Slot 1 has no rung, so its verdict
  // is a bare "unbound" under the brace's tag. Its value of 2 matches the two braced staves of
  // that slot, not the system's width of 3, and its margin is 0 although nothing fuses.
  const struct {
    const char* adr;
    const char* verdict;
    float threshold, value;
  } want[] = {{"0165", "unbound by octave", 1.0f, 1.0f}, {"0083", "unbound", 2.0f, 2.0f}};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].adr, want[i].adr);
    EXPECT_EQ(records[i].verdict, want[i].verdict);
    EXPECT_FLOAT_EQ(records[i].threshold, want[i].threshold);
    EXPECT_FLOAT_EQ(records[i].evidence.value, want[i].value);
    EXPECT_FLOAT_EQ(records[i].margin, want[i].value - want[i].threshold);
    EXPECT_EQ(records[i].where.staff, i);
    // Both records end at 300 + 40 = 340: the evidence spans the whole system, since the pair at
    // slot 0 alone would end at 240.
    EXPECT_FLOAT_EQ(records[i].evidence.y1, 340.0f);
  }
}

TEST(PairFuseDecisions, ShapeAndBracketRecordsCountTheirOwnEvidence) {
  PairVerdicts v;
  // The verdicts are filled in by hand, without running the ladder, so the records must be built
  // from the facts, fuse_at and by alone; decided stays empty.
  v.systems = {{PairFacts{ConnectorKind::bracket}, PairFacts{ConnectorKind::none}}, {PairFacts{}, PairFacts{}}};
  v.fuse_at = {{false, false}, {true, false}};
  v.by = {{PairRung::bracket, std::nullopt}, {PairRung::shape, std::nullopt}};
  const std::vector<decisions::Decision> r = pair_fuse_decisions({}, v);
  ASSERT_EQ(r.size(), 2u);
  // Width 2 votes bracket, none: one bracket at the slot.
  EXPECT_EQ(r[0].verdict, "unbound by bracket");
  EXPECT_FLOAT_EQ(r[0].evidence.value, 1.0f);
  // The threshold is the one half asked for by the walk's bracket row, not the two halves of the
  // bracket refusal.
  EXPECT_FLOAT_EQ(r[0].threshold, 1.0f);
  EXPECT_EQ(r[1].adr, "0107");
  EXPECT_EQ(r[1].verdict, "bound by shape");
  EXPECT_FLOAT_EQ(r[1].evidence.value, 1.0f);
  // A margin of 0 with a value of 1 means that the shape is measured against a threshold of 1.
  EXPECT_FLOAT_EQ(r[1].margin, 0.0f);
  // No system to place it: the evidence stands at 0.
  EXPECT_FLOAT_EQ(r[1].evidence.y1, 0.0f);
}

TEST(PairRungs, NamesAndNumbers) {
  EXPECT_EQ(pair_rung_name(PairRung::octave), "octave");
  EXPECT_EQ(pair_rung_name(PairRung::shape), "shape");
  EXPECT_EQ(pair_rung_name(PairRung::bracket), "bracket");
  EXPECT_EQ(pair_rung_name(PairRung::brace), "brace");
  EXPECT_EQ(pair_rung_name(PairRung::ceiling), "ceiling");
  // A value outside the enum is named like the last rung, in line with the fallback of
  // pair_verdict_text.
  EXPECT_EQ(pair_rung_name(static_cast<PairRung>(7)), "ceiling");
  // Numbers start at 1 in order of precedence, and the dump writes them as "rung".
  EXPECT_EQ(pair_rung_number(PairRung::octave), 1);
  EXPECT_EQ(pair_rung_number(PairRung::ceiling), 5);
}

TEST(PairDump, AnEmptyPageHasNoDecisions) {
  // "decided" is left out when that list is empty, while "systems" and "verdict" are written even
  // without content. Keys come out in alphabetical order because nlohmann::json keeps its objects
  // sorted.
  EXPECT_EQ(systems_dump_json(PairVerdicts{}),
            "{\n  \"systems\": [],\n  \"verdict\": {\n    \"by\": [],\n    \"fuse_at\": []\n  }\n}");
  PairVerdicts undecided;
  undecided.systems = {{PairFacts{}}};
  undecided.fuse_at = {{false}};
  undecided.by = {{std::nullopt}};
  // One system is present here, so it is the empty decided list, not an empty page, that drops the
  // key.
  EXPECT_FALSE(nlohmann::json::parse(systems_dump_json(undecided)).contains("decided"));
}

TEST(PairDump, ADecisionWithoutARungIsWrittenWithNulls) {
  // "by" and "rung" are the name and number of the same optional rung, so they are null together.
  // The lists stay as empty arrays.
  EXPECT_EQ(pair_decision_json(PairDecision{}).dump(), R"({"agreed":[],"by":null,"outranked":[],"rung":null})");
  const PairDecision octave{PairRung::octave, {PairRung::brace, PairRung::ceiling}, {}};
  EXPECT_EQ(pair_decision_json(octave).dump(),
            R"({"agreed":["brace","ceiling"],"by":"octave","outranked":[],"rung":1})");
}

TEST(PairDump, TwoSystemsAsWritten) {
  PairVerdicts v;
  // A staff whose connector is none is written as "unknown", not "none".
  v.systems = {{PairFacts{ConnectorKind::none, -1, true}, PairFacts{ConnectorKind::brace, 0, false}},
               {PairFacts{ConnectorKind::bracket, 0, false}}};
  v.fuse_at = {{true, false}, {false}};
  v.by = {{PairRung::brace, std::nullopt}, {std::nullopt}};
  // The first decision fills both lists and gives rung number 4 for the brace; the others hold no
  // rung. The nesting must mirror systems, with an entry per staff.
  v.decided = {{PairDecision{PairRung::brace, {PairRung::ceiling}, {PairRung::bracket}}, PairDecision{}},
               {PairDecision{}}};
  // The comparison is exact, including the two-space indent and no newline at the end. The raw
  // string keeps its line starts, so indenting it to fit the code around it would break the test.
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
