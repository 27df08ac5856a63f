#pragma once
// The role ladder: which questions decide the role of a text, and in which
// order. The order is data, the table "role_ladder" of the page-text domain
// document, one ladder for staff crops and one for page lines; what each
// question (rung) tests is code (role_facts). A ladder's rows are asked top
// first and the first whose fact holds decides; when none holds, the
// ladder's `otherwise` decides.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/page_text/base/records.hpp"

namespace kyv::pipeline::page_text {

// Lyric, dynamic, tempo, title, creator and chord: roles a part-label binder
// passes over. False for part-label, unknown, speaker-label and past the table.
bool role_is_claimed(Role role);

enum class RoleRung : std::uint32_t {
  given = 0,
  chord_row = 1,
  speaker = 2,
  tempo_group = 3,
  dynamic = 4,
  tempo = 5,
  header = 6,
  margin_label = 7,
  head_label = 8,
  entry_label = 9,
  syllable = 10,
  unsung = 11,
  unclaimed = 12,
};
inline constexpr std::uint32_t kRungCount = 13;

// "given", "chord-row", ... "unclaimed".
std::string_view rung_name(RoleRung rung);

// Where a row's role comes from: its own, the role the text came in with
// (written "given"), or the header contest's pick (written "header").
enum class RoleSource : std::uint32_t { own = 0, given = 1, header = 2 };

struct LadderRow {
  RoleRung rung = RoleRung::given;
  RoleSource source = RoleSource::own;
  Role role = Role::unknown;  // meaningful for RoleSource::own only
  bool operator==(const LadderRow&) const = default;
};

struct LadderOtherwise {
  Role role = Role::unknown;
  RoleRung rung = RoleRung::unclaimed;
  bool operator==(const LadderOtherwise&) const = default;
};

struct KindLadder {
  std::vector<LadderRow> rows;
  LadderOtherwise otherwise;
  bool operator==(const KindLadder&) const = default;
};

struct RoleLadder {
  KindLadder crop;
  KindLadder line;
  bool operator==(const RoleLadder&) const = default;
};

struct RoleDecision {
  Role role = Role::unknown;
  RoleRung rung = RoleRung::unclaimed;
  bool operator==(const RoleDecision&) const = default;
};

// One staff crop's facts, one per crop rung (flags 0 or 1).
struct CropFacts {
  Role given = Role::lyric;
  std::uint8_t chord_row = 0;
  std::uint8_t speaker = 0;
  std::uint8_t tempo_group = 0;
  std::uint8_t dynamic = 0;
  std::uint8_t tempo = 0;
  std::uint8_t head_label = 0;
  std::uint8_t entry_label = 0;
  std::uint8_t unsung = 0;
  bool operator==(const CropFacts&) const = default;
};

// One page line's facts; header_role is the header contest's pick (title or
// creator) when `header` is set.
struct LineFacts {
  Role given = Role::unknown;
  std::uint8_t chord_row = 0;
  std::uint8_t tempo = 0;
  Role header_role = Role::unknown;
  std::uint8_t header = 0;
  std::uint8_t margin_label = 0;
  std::uint8_t head_label = 0;
  std::uint8_t entry_label = 0;
  std::uint8_t dynamic = 0;
  bool operator==(const LineFacts&) const = default;
};

// The crop ladder, then the line ladder, of a domain document. On a refusal
// it returns none and sets `message` (see the .cpp for every text); on
// success `message` is left as it was.
std::optional<RoleLadder> parse_role_ladder(std::string_view document, std::string& message);

// The ladder of a document; a refusal throws std::logic_error
// "config/domain/page-text.json: " and the parser's message.
RoleLadder role_ladder_of(std::string_view document);

// The process-wide ladder of the compiled-in document, parsed on first use.
// A refusal throws as role_ladder_of does, keeps nothing, and the next call
// tries again.
const RoleLadder& role_ladder_table();

RoleDecision decide_crop_role(const CropFacts& facts);
RoleDecision decide_line_role(const LineFacts& facts);
// The same walks over a given ladder.
RoleDecision decide_crop_role(const RoleLadder& ladder, const CropFacts& facts);
RoleDecision decide_line_role(const RoleLadder& ladder, const LineFacts& facts);

}  // namespace kyv::pipeline::page_text
