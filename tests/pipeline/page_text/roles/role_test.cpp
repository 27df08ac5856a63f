// The role ladder: the shipped ladder, every refusal of the parser, and the
// walks over a crop's and a line's facts.
#include <gtest/gtest.h>

#include <string>

#include "../../scratch.hpp"
#include "pipeline/page_text/roles/part_vocabulary.hpp"
#include "pipeline/page_text/roles/role.hpp"

namespace kyv::pipeline::page_text {
namespace {

using kyv::pipeline::testing::message_of;

// A document whose crop ladder holds `crop_rows` and whose line ladder holds `line_rows`.
std::string ladder_document(const std::string& crop_rows, const std::string& line_rows = "",
                            const std::string& crop_otherwise = R"({"rung": "syllable", "role": "lyric"})") {
  // `crop_rows` and `line_rows` are pasted between the brackets, so a caller passes bare row
  // objects split by commas, and an empty string gives `"rows": []`. The line ladder's `otherwise`
  // is fixed, while the crop's can be swapped.
  return R"({"role_ladder": {"crop": {"rows": [)" + crop_rows + R"(], "otherwise": )" + crop_otherwise +
         R"(}, "line": {"rows": [)" + line_rows + R"(], "otherwise": {"rung": "unclaimed", "role": "unknown"}}}})";
}

// Parses the domain document afresh and holds the result against `role_ladder_table()`, so the two
// ways to the ladder have to agree. The indexed rows pin the order as well as the content, since a
// row's place decides which fact wins.
TEST(RoleLadder, ShippedLadder) {
  // A text that is already there shows that a successful parse leaves the message alone; starting
  // from an empty one would hide a parser that clears it.
  std::string message = "untouched";
  const auto ladder = parse_role_ladder(domain_document_text(), message);
  ASSERT_TRUE(ladder) << message;
  EXPECT_EQ(message, "untouched");
  EXPECT_EQ(*ladder, role_ladder_table());
  // The count is asserted, not just expected, because the lines below index up to row 8.
  ASSERT_EQ(ladder->crop.rows.size(), 9u);
  EXPECT_EQ(ladder->crop.rows[0], (LadderRow{RoleRung::chord_row, RoleSource::own, Role::chord}));
  EXPECT_EQ(ladder->crop.rows[1].source, RoleSource::given);
  EXPECT_EQ(ladder->crop.rows[8], (LadderRow{RoleRung::unsung, RoleSource::own, Role::unknown}));
  // `LadderOtherwise` lists the role before the rung, the reverse of `LadderRow`, which starts
  // with the rung.
  EXPECT_EQ(ladder->crop.otherwise, (LadderOtherwise{Role::lyric, RoleRung::syllable}));
  ASSERT_EQ(ladder->line.rows.size(), 8u);
  EXPECT_EQ(ladder->line.rows[3].source, RoleSource::header);
  EXPECT_EQ(ladder->line.otherwise, (LadderOtherwise{Role::unknown, RoleRung::unclaimed}));
}

// Runs each broken document through both entry points: `parse_role_ladder` must come back empty
// with the bare message, and `role_ladder_of` must fail with the same message behind the config
// path.
TEST(RoleLadder, EveryRefusal) {
  struct Case {
    std::string document;
    const char* message;
  };
  // A missing rung, an unknown one and a role of the wrong type share one message, but a role that
  // is text and matches no name is quoted back: "Lyric" fails for its capital. A known rung is
  // still refused in the ladder that has no such fact, as `speaker` is for a line. `syllable` and
  // `unclaimed` serve as an `otherwise` yet are refused as rows. A second `tempo` row is refused
  // even with another role.
  const Case cases[] = {
      {"[]", "no role_ladder"},
      {"not json", "no role_ladder"},
      {R"({"role_ladder": []})", "no role_ladder.crop.rows"},
      {R"({"role_ladder": {"crop": {"rows": {}}}})", "no role_ladder.crop.rows"},
      {R"({"role_ladder": {"crop": {"rows": [], "otherwise": {"rung": "syllable", "role": "lyric"}}}})",
       "no role_ladder.line.rows"},
      {ladder_document(R"({"rung": "dynamic"})"), "crop: a row names no rung or no role"},
      {ladder_document(R"({"rung": "loudness", "role": "dynamic"})"), "crop: a row names no rung or no role"},
      {ladder_document(R"("dynamic")"), "crop: a row names no rung or no role"},
      {ladder_document(R"({"rung": "tempo", "role": 2})"), "crop: a row names no rung or no role"},
      {ladder_document(R"({"rung": "tempo", "role": "Lyric"})"), "crop: no role Lyric"},
      {ladder_document(R"({"rung": "header", "role": "header"})"),
       "crop: the rung header asks nothing of this kind of text"},
      {ladder_document(R"({"rung": "margin-label", "role": "part-label"})"),
       "crop: the rung margin-label asks nothing of this kind of text"},
      {ladder_document(R"({"rung": "syllable", "role": "lyric"})"),
       "crop: the rung syllable asks nothing of this kind of text"},
      {ladder_document("", R"({"rung": "speaker", "role": "speaker-label"})"),
       "line: the rung speaker asks nothing of this kind of text"},
      {ladder_document("", R"({"rung": "tempo-group", "role": "tempo"})"),
       "line: the rung tempo-group asks nothing of this kind of text"},
      {ladder_document("", R"({"rung": "unsung", "role": "unknown"})"),
       "line: the rung unsung asks nothing of this kind of text"},
      {ladder_document("", R"({"rung": "unclaimed", "role": "unknown"})"),
       "line: the rung unclaimed asks nothing of this kind of text"},
      {ladder_document(R"({"rung": "given", "role": "lyric"})"),
       "crop: only `given` names the given role, only `header` the header's"},
      {ladder_document(R"({"rung": "tempo", "role": "given"})"),
       "crop: only `given` names the given role, only `header` the header's"},
      {ladder_document("", R"({"rung": "dynamic", "role": "header"})"),
       "line: only `given` names the given role, only `header` the header's"},
      {ladder_document(R"({"rung": "tempo", "role": "tempo"}, {"rung": "tempo", "role": "lyric"})"),
       "crop: the rung tempo is asked twice"},
      {ladder_document("", "", R"({"rung": "syllable", "role": "given"})"),
       "role_ladder.crop.otherwise names no rung or no role"},
      {ladder_document("", "", R"({"role": "lyric"})"), "role_ladder.crop.otherwise names no rung or no role"},
      {R"({"role_ladder": {"crop": {"rows": []}, "line": {"rows": []}}})",
       "role_ladder.crop.otherwise names no rung or no role"},
  };
  for (const Case& c : cases) {
    // Declared inside the loop, so a message left by one case cannot satisfy the next.
    std::string message;
    EXPECT_FALSE(parse_role_ladder(c.document, message)) << c.document;
    EXPECT_EQ(message, c.message) << c.document;
    EXPECT_EQ(message_of([&] { role_ladder_of(c.document); }),
              std::string("config/domain/page-text.json: ") + c.message);
  }
}

// With no rows no fact is asked about: a set `dynamic` flag and even a given role fall through to
// `otherwise`.
TEST(RoleLadder, EmptyRowsTakeOtherwise) {
  const RoleLadder ladder = role_ladder_of(ladder_document(""));
  CropFacts crop;
  crop.dynamic = 1;
  EXPECT_EQ(decide_crop_role(ladder, crop), (RoleDecision{Role::lyric, RoleRung::syllable}));
  LineFacts line;
  line.given = Role::title;
  EXPECT_EQ(decide_line_role(ladder, line), (RoleDecision{Role::unknown, RoleRung::unclaimed}));
}

// The short calls name no ladder and follow the shipped order; the last check passes its own
// ladder. Each decision carries the rung beside the role, which tells a chord that was given from
// one found by a chord row.
TEST(RoleLadder, Walks) {
  CropFacts crop;
  EXPECT_EQ(decide_crop_role(crop), (RoleDecision{Role::lyric, RoleRung::syllable}));
  crop.given = Role::chord;  // came in as a chord, no chord row
  EXPECT_EQ(decide_crop_role(crop), (RoleDecision{Role::chord, RoleRung::given}));
  // The given role has to be cleared first: its row stands second in the crop ladder and would
  // decide before `dynamic` is asked.
  crop = {};
  crop.dynamic = crop.head_label = 1;
  EXPECT_EQ(decide_crop_role(crop), (RoleDecision{Role::dynamic, RoleRung::dynamic}));
  crop = {};
  // `unsung` is the last crop row, so any other fact that holds, here `tempo`, decides before it.
  crop.unsung = crop.tempo = 1;
  EXPECT_EQ(decide_crop_role(crop), (RoleDecision{Role::tempo, RoleRung::tempo}));

  LineFacts line;
  EXPECT_EQ(decide_line_role(line), (RoleDecision{Role::unknown, RoleRung::unclaimed}));
  // The flag makes the header row match, and the role is then taken from `header_role`; the row
  // itself names none.
  line.header = 1;
  line.header_role = Role::creator;
  EXPECT_EQ(decide_line_role(line), (RoleDecision{Role::creator, RoleRung::header}));
  // The header flag is still set here, so this also shows that `given` stands above `header` for a
  // line.
  line.given = Role::lyric;  // a line that came in with a role keeps it
  EXPECT_EQ(decide_line_role(line), (RoleDecision{Role::lyric, RoleRung::given}));

  // The header row is put first on purpose: if a filled `header_role` were enough to match, the
  // line below would come out as a title and not as a tempo.
  const RoleLadder header_first = role_ladder_of(
      ladder_document("", R"({"rung": "header", "role": "header"}, {"rung": "tempo", "role": "tempo"})"));
  LineFacts tempo_line;
  tempo_line.tempo = 1;
  tempo_line.header_role = Role::title;  // not a pick: the header flag is clear
  EXPECT_EQ(decide_line_role(header_first, tempo_line), (RoleDecision{Role::tempo, RoleRung::tempo}));
}

TEST(RoleLadder, ClaimedRoles) {
  for (const Role r : {Role::lyric, Role::dynamic, Role::tempo, Role::title, Role::creator, Role::chord})
    EXPECT_TRUE(role_is_claimed(r)) << role_name(r);
  // A plain number cast to `Role` is tried beside the named roles and must come back unclaimed
  // like them.
  for (const Role r : {Role::part_label, Role::unknown, Role::speaker_label, static_cast<Role>(9)})
    EXPECT_FALSE(role_is_claimed(r));
}

}  // namespace
}  // namespace kyv::pipeline::page_text
