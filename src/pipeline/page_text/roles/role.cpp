/*
 * Reads the role ladders from the domain document and walks them to decide what role a text has.
 * parse_role_ladder checks the crop ladder and then the line ladder through parse_kind, which
 * refuses a row that could never decide or whose rung and role source do not belong together. The
 * decide functions then go down the rows, ask crop_fact or line_fact about each rung, and fall
 * back to `otherwise`. The overloads without a ladder use the table that role_ladder_table parses
 * once and keeps.
 */
#include "pipeline/page_text/roles/role.hpp"

#include <array>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "config/domain_documents.hpp"
#include "pipeline/page_text/roles/part_vocabulary.hpp"

namespace kyv::pipeline::page_text {
namespace {

using nlohmann::json;

// Indexed by the value of RoleRung, so the order must follow the enum. The names are also the
// spelling the document uses.
constexpr std::array<const char*, kRungCount> kRungNames = {
    "given",        "chord-row",  "speaker",     "tempo-group", "dynamic", "tempo",    "header",
    "margin-label", "head-label", "entry-label", "syllable",    "unsung",  "unclaimed"};

// Which kind of text may ask each rung.
constexpr std::array<bool, kRungCount> kCropMayAsk = {true,  true, true, true,  true, true, false,
                                                      false, true, true, false, true, false};
// The true entries of the two tables match the cases of crop_fact and line_fact. A new rung has to
// be added in both places: allowed here but absent there, it would parse and then never hold.
// "syllable" and "unclaimed" are open to neither kind and can appear only in `otherwise`.
constexpr std::array<bool, kRungCount> kLineMayAsk = {true, true, false, false, true,  true, true,
                                                      true, true, true,  false, false, false};

// The match is exact, with no folding or trimming, so a misspelt rung in the document becomes a
// refusal in parse_kind.
std::optional<RoleRung> rung_of(std::string_view name) {
  for (std::uint32_t k = 0; k < kRungCount; ++k)
    if (name == kRungNames[k]) return static_cast<RoleRung>(k);
  return std::nullopt;
}

std::optional<Role> role_of(std::string_view name) {
  // The bound is inclusive: kLargestTextRole is itself a role that a row may name.
  for (std::uint32_t k = 0; k <= kLargestTextRole; ++k)
    if (name == role_name(static_cast<std::uint8_t>(k))) return static_cast<Role>(k);
  return std::nullopt;
}

// A member's string, or none when it is missing or no string.
std::optional<std::string> string_member(const json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Each refusal writes `message` before returning none, and success leaves it untouched. Nothing of
// a partly read ladder reaches the caller.
std::optional<KindLadder> parse_kind(const json& ladder, const std::string& kind, std::string& message) {
  const auto member = ladder.find(kind);
  if (member == ladder.end() || !member->is_object() || !member->contains("rows") || !(*member)["rows"].is_array()) {
    message = "no role_ladder." + kind + ".rows";
    return std::nullopt;
  }
  // Any kind other than "crop" is checked against the line table.
  const std::array<bool, kRungCount>& may_ask = kind == "crop" ? kCropMayAsk : kLineMayAsk;
  KindLadder out;
  for (const json& row : (*member)["rows"]) {
    // string_member also returns none for a row that is no object, so such a row gets the same
    // message as one with a missing field.
    const auto rung_text = string_member(row, "rung");
    const auto role_text = string_member(row, "role");
    const auto rung = rung_text ? rung_of(*rung_text) : std::nullopt;
    if (!rung || !role_text) {
      message = kind + ": a row names no rung or no role";
      return std::nullopt;
    }
    LadderRow r;
    r.rung = *rung;
    // "given" and "header" are tested before the role names because they say where the role comes
    // from. In those branches `role` keeps its default, and in the last one `source` stays `own`.
    if (*role_text == "given") {
      r.source = RoleSource::given;
    } else if (*role_text == "header") {
      r.source = RoleSource::header;
    } else if (const auto role = role_of(*role_text)) {
      r.role = *role;
    } else {
      message = kind + ": no role " + *role_text;
      return std::nullopt;
    }
    // A rung this kind cannot ask would be false for each text, leaving a dead row. "header" in
    // the crop ladder is refused here, for example.
    if (!may_ask[static_cast<std::uint32_t>(r.rung)]) {
      message = kind + ": the rung " + *rung_text + " asks nothing of this kind of text";
      return std::nullopt;
    }
    // The pairing holds both ways: the rung "tempo" with the role "given" is refused, and so is
    // the rung "given" with the role "tempo".
    const bool paired = r.source == RoleSource::given    ? r.rung == RoleRung::given
                        : r.source == RoleSource::header ? r.rung == RoleRung::header
                                                         : r.rung != RoleRung::given && r.rung != RoleRung::header;
    if (!paired) {
      message = kind + ": only `given` names the given role, only `header` the header's";
      return std::nullopt;
    }
    // A repeated rung could never decide: it tests the same fact, and the earlier row would
    // already have answered.
    for (const LadderRow& earlier : out.rows)
      if (earlier.rung == r.rung) {
        message = kind + ": the rung " + *rung_text + " is asked twice";
        return std::nullopt;
      }
    out.rows.push_back(r);
  }
  // The fallback is required and needs a real role. Its rung is not checked against may_ask,
  // because it only labels the decision and is not asked.
  const auto otherwise = member->find("otherwise");
  const auto rung_text = otherwise == member->end() ? std::nullopt : string_member(*otherwise, "rung");
  const auto role_text = otherwise == member->end() ? std::nullopt : string_member(*otherwise, "role");
  const auto rung = rung_text ? rung_of(*rung_text) : std::nullopt;
  const auto role = role_text ? role_of(*role_text) : std::nullopt;
  if (!rung || !role) {
    message = "role_ladder." + kind + ".otherwise names no rung or no role";
    return std::nullopt;
  }
  out.otherwise = {*role, *rung};
  return out;
}

bool crop_fact(const CropFacts& f, RoleRung rung) {
  switch (rung) {
    case RoleRung::given:
      // Only these two incoming roles settle a crop at this rung. A crop that comes in as a lyric,
      // the default, goes on to the later rungs.
      return f.given == Role::chord || f.given == Role::speaker_label;
    case RoleRung::chord_row:
      return f.chord_row != 0;
    case RoleRung::speaker:
      return f.speaker != 0;
    case RoleRung::tempo_group:
      return f.tempo_group != 0;
    case RoleRung::dynamic:
      return f.dynamic != 0;
    case RoleRung::tempo:
      return f.tempo != 0;
    case RoleRung::head_label:
      return f.head_label != 0;
    case RoleRung::entry_label:
      return f.entry_label != 0;
    case RoleRung::unsung:
      return f.unsung != 0;
    default:
      return false;
  }
}

bool line_fact(const LineFacts& f, RoleRung rung) {
  switch (rung) {
    case RoleRung::given:
      // Wider than the crop rule: any role other than unknown counts as given.
      return f.given != Role::unknown;
    case RoleRung::chord_row:
      return f.chord_row != 0;
    case RoleRung::tempo:
      return f.tempo != 0;
    case RoleRung::header:
      return f.header != 0;
    case RoleRung::margin_label:
      return f.margin_label != 0;
    case RoleRung::head_label:
      return f.head_label != 0;
    case RoleRung::entry_label:
      return f.entry_label != 0;
    case RoleRung::dynamic:
      return f.dynamic != 0;
    default:
      return false;
  }
}

}  // namespace

bool role_is_claimed(Role role) {
  const auto r = static_cast<std::uint32_t>(role);
  // 0xB7 is 10110111 in binary, so the roles numbered 0, 1, 2, 4, 5 and 7 are claimed and 3 and 6
  // are not. The mask depends on the numeric values of Role and must change with them. The range
  // test runs first because a shift by 32 or more is undefined.
  return r < 8 && ((0xB7u >> r) & 1u) != 0;
}

std::string_view rung_name(RoleRung rung) {
  const auto k = static_cast<std::uint32_t>(rung);
  // A value past the table reads as "unclaimed" instead of indexing beyond the array.
  return k < kRungCount ? kRungNames[k] : "unclaimed";
}

std::optional<RoleLadder> parse_role_ladder(std::string_view document, std::string& message) {
  // With exceptions turned off, broken JSON gives a discarded value, which is no object and so
  // ends in the "no role_ladder" refusal.
  const json parsed = json::parse(document, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("role_ladder")) {
    message = "no role_ladder";
    return std::nullopt;
  }
  const json& table = parsed["role_ladder"];
  // Stands in when role_ladder is no object, so that parse_kind reports the missing crop rows. It
  // has to outlive the reference `ladder`.
  const json empty = json::object();
  const json& ladder = table.is_object() ? table : empty;
  std::string why;
  RoleLadder out;
  auto crop = parse_kind(ladder, "crop", why);
  if (!crop) {
    message = why;
    return std::nullopt;
  }
  auto line = parse_kind(ladder, "line", why);
  if (!line) {
    message = why;
    return std::nullopt;
  }
  out.crop = std::move(*crop);
  out.line = std::move(*line);
  return out;
}

RoleLadder role_ladder_of(std::string_view document) {
  std::string message;
  auto ladder = parse_role_ladder(document, message);
  if (!ladder) throw std::logic_error(std::string(config::kPageTextDomainFile) + ": " + message);
  return std::move(*ladder);
}

const RoleLadder& role_ladder_table() {
  static const RoleLadder ladder = role_ladder_of(domain_document_text());
  return ladder;
}

RoleDecision decide_crop_role(const RoleLadder& ladder, const CropFacts& facts) {
  for (const LadderRow& row : ladder.crop.rows) {
    // The first row whose fact holds ends the walk. With `dynamic` and `tempo` both set, the row
    // that comes first in the document wins.
    if (!crop_fact(facts, row.rung)) continue;
    // The parser lets no crop row take its role from the header, so that branch serves only
    // ladders built by hand.
    const Role role = row.source == RoleSource::given    ? facts.given
                      : row.source == RoleSource::header ? Role::unknown
                                                         : row.role;
    return {role, row.rung};
  }
  return {ladder.crop.otherwise.role, ladder.crop.otherwise.rung};
}

RoleDecision decide_line_role(const RoleLadder& ladder, const LineFacts& facts) {
  for (const LadderRow& row : ladder.line.rows) {
    if (!line_fact(facts, row.rung)) continue;
    // The header rung holds only when `facts.header` is set, so the inner test matters only for a
    // hand-built row that pairs the header source with another rung.
    const Role role = row.source == RoleSource::given    ? facts.given
                      : row.source == RoleSource::header ? (facts.header != 0 ? facts.header_role : Role::unknown)
                                                         : row.role;
    return {role, row.rung};
  }
  return {ladder.line.otherwise.role, ladder.line.otherwise.rung};
}

// The first call of either overload may parse the document, and can therefore throw.
RoleDecision decide_crop_role(const CropFacts& facts) { return decide_crop_role(role_ladder_table(), facts); }
RoleDecision decide_line_role(const LineFacts& facts) { return decide_line_role(role_ladder_table(), facts); }

}  // namespace kyv::pipeline::page_text
