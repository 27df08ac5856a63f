/*
 * Finds and edits score-part and part-group markup by plain substring search on byte offsets. The
 * readers cut ids and names out between tags, and the bracket search uses the same id reader for a
 * group's members and for its index. The name and field writers edit a copy and return it
 * unchanged when the markup they need is absent. Names are matched to parts by id, basis codes by
 * position. Names have to be in the text before the basis fields are written, since a part whose
 * name there is blank gets no field.
 */
#include "pipeline/page_text/roles/part_list.hpp"

#include <algorithm>

#include "core/xml_escape.hpp"
#include "pipeline/page_text/base/text_trim.hpp"

namespace kyv::pipeline::page_text {
namespace {

// The tag is left open because a blank or ">" may follow. The same bytes also begin the root tag
// "<score-partwise", so the byte after a match has to be checked before it counts as a part.
constexpr std::string_view kScorePart = "<score-part";
constexpr std::string_view kScorePartEnd = "</score-part>";
constexpr std::string_view kIdQuote = "id=\"";
constexpr std::string_view kDrumSound = "<instrument-sound>drum.group</instrument-sound>";
constexpr std::string_view kPartGroup = "<part-group ";
constexpr std::string_view kPartGroupEnd = "</part-group>";
constexpr std::size_t kIdReach = 80;

constexpr std::size_t npos = std::string_view::npos;

// The length test comes first because substr throws when the position lies past the end of the
// text.
bool starts_at(std::string_view text, std::size_t position, std::string_view markup) {
  return position <= text.size() && text.substr(position).starts_with(markup);
}

// "<score-part" at `position` opens a score-part element: a blank or ">" follows.
bool opens_score_part(std::string_view text, std::size_t position) {
  const std::size_t after = position + kScorePart.size();
  return after < text.size() && (text[after] == ' ' || text[after] == '>');
}

// The text after the first id=" at or after `from` up to the next double
// quote; none without both.
std::optional<std::string_view> quoted_id(std::string_view text, std::size_t from, std::size_t reach = npos) {
  const std::size_t at = text.find(kIdQuote, from);
  // The reach runs from `from` to the start of id=", so with a reach of 80 a match 79 bytes on is
  // taken and one 80 bytes on is refused. With npos the distance is not limited.
  if (at == npos || (reach != npos && at - from >= reach)) return std::nullopt;
  const std::size_t begin = at + kIdQuote.size();
  const std::size_t end = text.find('"', begin);
  if (end == npos) return std::nullopt;
  return text.substr(begin, end - begin);
}

constexpr bool is_xml_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The <part-name> text of one element, trimmed; empty for a self-closing one.
std::string_view part_name_text(std::string_view element) {
  constexpr std::string_view open = "<part-name>";
  const std::size_t at = element.find("<part-name");
  // Only the bare start tag is read: one with attributes gives an empty view just as a
  // self-closing one does. A name made of blanks trims to empty too, so write_part_names treats
  // all of these as a part without a name.
  if (at == npos || !starts_at(element, at, open)) return {};
  const std::size_t begin = at + open.size();
  const std::size_t end = element.find("</part-name>", begin);
  if (end == npos) return {};
  return trim_bytes(element.substr(begin, end - begin), is_xml_blank);
}

// The id goes in without escaping because it was cut from an attribute of the same text and is
// already spelled as markup. The closing line feed lets several of these lines be joined directly.
std::string basis_line(std::string_view id, std::string_view word) {
  std::string line = "      <miscellaneous-field name=\"kyv:part-basis:";
  line += id;
  line += "\">";
  line += word;
  line += "</miscellaneous-field>\n";
  return line;
}

}  // namespace

std::vector<std::string> score_part_tags(std::string_view text) {
  std::vector<std::string> ids;
  for (std::size_t at = text.find(kScorePart); at != npos; at = text.find(kScorePart, at + kScorePart.size())) {
    if (!opens_score_part(text, at)) continue;
    if (const std::optional<std::string_view> id = quoted_id(text, at, kIdReach)) ids.emplace_back(*id);
  }
  return ids;
}

// Accepts a tab or line break after the tag name as well, which score_part_tags does not, so this
// count can exceed the number of ids even when every tag has one.
std::size_t score_part_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = text.find(kScorePart); at != npos; at = text.find(kScorePart, at + kScorePart.size())) {
    const std::size_t after = at + kScorePart.size();
    if (after < text.size() && (is_xml_blank(static_cast<unsigned char>(text[after])) || text[after] == '>')) ++count;
  }
  return count;
}

std::vector<std::string> drum_part_ids(std::string_view text) {
  constexpr std::string_view open = "<score-part ";
  std::vector<std::string> ids;
  std::size_t at = text.find(open);
  while (at != npos) {
    const std::size_t close = text.find(kScorePartEnd, at);
    // Without an end tag the element runs to the end of the text. The search below then starts at
    // text.size(), finds nothing and ends the loop.
    const std::size_t end = close == npos ? text.size() : close + kScorePartEnd.size();
    const std::string_view element = text.substr(at, end - at);
    // No reach is needed inside one element: the start tag's own id comes ahead of those of nested
    // elements such as <score-instrument>.
    if (element.find(kDrumSound) != npos)
      if (const std::optional<std::string_view> id = quoted_id(element, 0)) ids.emplace_back(*id);
    at = text.find(open, end);
  }
  return ids;
}

// Ids and codes are paired by position up to the end of the shorter list. With ids P1, P2, P3 and
// codes 0, 2 only P2 loses its name; P3 has no code and keeps its own. Without codes nothing is
// dropped.
void index_part_names(PartNames& names, const std::vector<std::string>& ids, const std::optional<BasisCodes>& codes) {
  if (!codes) return;
  for (std::size_t i = 0; i < ids.size() && i < codes->size(); ++i)
    if ((*codes)[i] != 0) names.erase(ids[i]);
}

// The order of the anchors decides, not their place in the text: a later anchor is tried only when
// the earlier ones do not occur at all.
std::optional<std::size_t> after_first_anchor(std::string_view text, std::span<const std::string_view> anchors) {
  for (const std::string_view anchor : anchors)
    if (const std::size_t at = text.find(anchor); at != npos) return at + anchor.size();
  return std::nullopt;
}

std::string line_indent_before(std::string_view text, std::size_t position) {
  position = std::min(position, text.size());
  // At position 0 the subtraction would wrap round and search the whole text, hence the test. In a
  // text of "a", a line feed, four blanks and "<b", position 6 finds the feed at 1 and gives the
  // four blanks.
  const std::size_t feed = position == 0 ? npos : text.rfind('\n', position - 1);
  const std::size_t begin = feed == npos ? 0 : feed + 1;
  return std::string(text.substr(begin, position - begin));
}

// An empty abbreviation leaves the element as it is instead of clearing the text it has. A start
// tag with attributes is left alone as well.
void set_part_abbreviation(std::string& element, std::string_view abbreviation) {
  if (abbreviation.empty()) return;
  constexpr std::string_view open = "<part-abbreviation>";
  constexpr std::string_view close = "</part-abbreviation>";
  const std::size_t at = element.find("<part-abbreviation");
  if (at == npos) return;
  const std::string full = std::string(open) + std::string(abbreviation) + std::string(close);
  // A self-closing tag has no content to fill, so it is replaced whole by an opened and closed
  // one.
  for (const std::string_view empty :
       {std::string_view("<part-abbreviation />"), std::string_view("<part-abbreviation/>")})
    if (starts_at(element, at, empty)) {
      element.replace(at, empty.size(), full);
      return;
    }
  if (!starts_at(element, at, open)) return;
  const std::size_t begin = at + open.size();
  const std::size_t end = element.find(close, begin);
  if (end == npos) return;
  element.replace(begin, end - begin, abbreviation);
}

std::string set_part_name(std::string_view element, std::string_view name, std::string_view abbreviation) {
  std::string copy(element);
  const std::string abbreviation_markup =
      abbreviation.empty() ? std::string() : "<part-abbreviation>" + std::string(abbreviation) + "</part-abbreviation>";
  const std::size_t at = copy.find("<part-name");
  if (at == npos) return copy;
  constexpr std::string_view open = "<part-name>";
  constexpr std::string_view close = "</part-name>";
  // An empty tag is opened and closed, so that an abbreviation already there is
  // found below like any other.
  for (const std::string_view empty : {std::string_view("<part-name />"), std::string_view("<part-name/>")})
    if (starts_at(copy, at, empty)) {
      copy.replace(at, empty.size(), std::string(open) + std::string(close));
      break;
    }
  if (!starts_at(copy, at, open)) return copy;
  const std::size_t begin = at + open.size();
  const std::size_t end = copy.find(close, begin);
  if (end == npos) return copy;
  copy.replace(begin, end - begin, name);
  // An abbreviation element already present is filled in place, so that the part does not end up
  // with two. With an empty abbreviation it keeps its old text.
  if (copy.find("<part-abbreviation", at) != npos) {
    set_part_abbreviation(copy, abbreviation);
  } else if (!abbreviation_markup.empty()) {
    // `end` no longer fits once a name of another length is in, so the end tag is looked up again.
    // The name arrives escaped and cannot hold "</part-name>" itself, so the first match is the
    // right one.
    const std::size_t after = copy.find(close, at) + close.size();
    copy.insert(after, "\n" + line_indent_before(copy, at) + abbreviation_markup);
  }
  return copy;
}

std::string score_part_xml(std::string_view text, const PartNames& names) {
  std::string out(text);
  // Names come in id order, not document order, and a replacement shifts the bytes behind it, so
  // each search starts again from the front of `out`.
  for (const auto& [id, part] : names) {
    const std::string tag = "<score-part id=\"" + id + "\">";
    const std::size_t at = out.find(tag);
    if (at == npos) continue;
    const std::size_t end = out.find(kScorePartEnd, at);
    if (end == npos) continue;
    // Escaping happens here, as set_part_name inserts its texts as given. The view stops before
    // the end tag, which therefore stays in place, and the new element is complete before `out`
    // changes under that view.
    const std::string element =
        set_part_name(std::string_view(out).substr(at, end - at), core::escape_xml_text(part.name),
                      core::escape_xml_text(part.abbreviation));
    out.replace(at, end - at, element);
  }
  return out;
}

std::string write_part_names(std::string_view text, const PartNames& names, const std::optional<BasisCodes>& codes) {
  std::string fields;
  std::size_t number = 0;
  std::size_t at = text.find(kScorePart);
  while (at != npos) {
    if (!opens_score_part(text, at)) {
      at = text.find(kScorePart, at + kScorePart.size());
      continue;
    }
    const std::size_t end = text.find(kScorePartEnd, at);
    if (end == npos) break;
    const std::string_view element = text.substr(at, end - at);
    const std::optional<std::string_view> id = quoted_id(element, 0);
    if (id && !part_name_text(element).empty()) {
      const std::int32_t code = codes && number < codes->size() ? (*codes)[number] : 0;
      // A name bound by this run outranks the code. Codes 0, 2, 5 for three named parts give
      // "inferred", "role" and "label"; if the first part is also in `names`, it becomes "label".
      const std::string_view word = names.contains(std::string(*id)) ? "label"
                                    : code == 2                      ? "role"
                                    : code != 0                      ? "label"
                                                                     : "inferred";
      fields += basis_line(*id, word);
    }
    // Parts without an id or a name are counted too, so that `number` stays in step with the
    // codes.
    ++number;
    at = text.find(kScorePart, end + kScorePartEnd.size());
  }
  // Without this an empty <miscellaneous> block would be written.
  if (fields.empty()) return std::string(text);

  const std::string block = "    <miscellaneous>\n" + fields + "    </miscellaneous>\n";
  std::string out(text);
  if (const std::size_t end = out.find("  </identification>"); end != npos) {
    // The fields go at the start of the end tag's line, so that both keep
    // their indents; an end tag indented otherwise still takes them, as a
    // second <miscellaneous> would not validate.
    const std::string_view before = std::string_view(out).substr(0, end);
    if (const std::size_t misc = before.rfind("\n    </miscellaneous>"); misc != npos)
      out.insert(misc + 1, fields);
    else if (const std::size_t other = before.rfind("</miscellaneous>"); other != npos)
      out.insert(other, fields);
    else
      out.insert(end, block);
    return out;
  }
  // Each anchor ends in a line feed, so the new element starts on a fresh line. When no anchor
  // occurs, the text goes back without the fields.
  const std::optional<std::size_t> place = after_first_anchor(out, kIdentificationAnchors);
  if (!place) return out;
  out.insert(*place, "  <identification>\n" + block + "  </identification>\n");
  return out;
}

std::string attribute_value_whole_name(std::string_view tag, std::string_view name) {
  const std::string wanted = std::string(name) + "=\"";
  // For "type" in <a subtype="x" type="y"> the first match follows "b" and is passed over, and the
  // second gives y. A value without its closing quote reads as empty, the same as an absent
  // attribute.
  for (std::size_t at = tag.find(wanted); at != npos; at = tag.find(wanted, at + 1)) {
    if (at != 0 && tag[at - 1] != ' ') continue;
    const std::size_t begin = at + wanted.size();
    const std::size_t end = tag.find('"', begin);
    if (end == npos) return {};
    return std::string(tag.substr(begin, end - begin));
  }
  return {};
}

std::optional<BracketGroup> bracket_group(std::string_view text,
                                          const std::function<bool(const std::vector<std::string>&)>& accept) {
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(kPartGroup, from);
    if (at == npos) return std::nullopt;
    const std::size_t close = text.find('>', at);
    if (close == npos) return std::nullopt;
    const std::string_view tag = text.substr(at, close + 1 - at);
    // The search moves past this tag only, not past the whole group, so groups nested in a refused
    // one are still tried.
    from = close + 1;
    if (attribute_value_whole_name(tag, "type") != "start") continue;
    const std::size_t head_end = text.find(kPartGroupEnd, from);
    const std::size_t next_group = text.find(kPartGroup, from);
    // If another part-group tag comes before the next end tag, that end tag is not this group's
    // own, and its symbol must not be read from there.
    if (head_end == npos || (next_group != npos && next_group < head_end)) continue;
    const std::string_view head = text.substr(from, head_end - from);
    const std::size_t symbol_open = head.find("<group-symbol>");
    const std::size_t symbol_close = head.find("</group-symbol>");
    if (symbol_open == npos || symbol_close == npos || symbol_open >= symbol_close) continue;
    const std::size_t symbol_begin = symbol_open + std::string_view("<group-symbol>").size();
    if (symbol_begin > symbol_close ||
        trim_label_blanks(head.substr(symbol_begin, symbol_close - symbol_begin)) != "bracket")
      continue;
    const std::string number = attribute_value_whole_name(tag, "number");
    std::optional<std::size_t> stop;
    // Start and stop are paired by number, so a group 2 inside a bracket 1 does not end it early.
    // Two tags without a number both read as empty and match.
    for (std::size_t walk = text.find(kPartGroup, from); walk != npos;) {
      const std::size_t walk_close = text.find('>', walk);
      if (walk_close == npos) break;
      const std::string_view other = text.substr(walk, walk_close + 1 - walk);
      if (attribute_value_whole_name(other, "type") == "stop" &&
          attribute_value_whole_name(other, "number") == number) {
        stop = walk;
        break;
      }
      walk = text.find(kPartGroup, walk_close + 1);
    }
    if (!stop) continue;
    std::vector<std::string> ids = score_part_tags(text.substr(from, *stop - from));
    if (!accept(ids)) continue;
    // The index counts the ids listed before the group: with P1 ahead of a bracket around P2 and
    // P3 the result is 1 and those two ids.
    return BracketGroup{score_part_tags(text.substr(0, at)).size(), std::move(ids)};
  }
}

// Groups without ids are refused, so a count of 0 means that there is no group, while an index of
// 0 with a count above 0 is a group at the top of the list.
std::pair<std::size_t, std::size_t> singer_group(std::string_view text) {
  const std::optional<BracketGroup> group =
      bracket_group(text, [](const std::vector<std::string>& ids) { return !ids.empty(); });
  if (!group) return {0, 0};
  return {group->first, group->ids.size()};
}

std::optional<std::vector<std::string>> first_pitched_group(std::string_view text,
                                                            const std::vector<std::string>& percussion) {
  // One percussion id refuses the whole group and the search goes on. The empty test is needed
  // because none_of holds for an empty list.
  std::optional<BracketGroup> group = bracket_group(text, [&](const std::vector<std::string>& ids) {
    if (ids.empty()) return false;
    return std::none_of(ids.begin(), ids.end(), [&](const std::string& id) {
      return std::find(percussion.begin(), percussion.end(), id) != percussion.end();
    });
  });
  if (!group) return std::nullopt;
  return std::move(group->ids);
}

}  // namespace kyv::pipeline::page_text
