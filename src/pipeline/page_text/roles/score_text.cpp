/*
 * Writes a page's header and part names into the MusicXML text by searching and editing the
 * string, with no XML tree behind it. assemble_score_text writes the header first, then reads the
 * part ids and merges page lines, label crops and margin labels by height. One of three ways then
 * binds labels to part ids: through the percussion staves, by voice, or by position in the system.
 * All three end in with_names, which writes the names. When the ids cannot be read in full, the
 * text goes back with its header alone.
 */
#include "pipeline/page_text/roles/score_text.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "core/xml_escape.hpp"
#include "pipeline/page_text/roles/header_contest.hpp"
#include "pipeline/page_text/roles/part_labels.hpp"
#include "pipeline/page_text/roles/staff_labels.hpp"
#include "pipeline/page_text/base/text_primitives.hpp"
#include "pipeline/page_text/base/vocal_staves.hpp"

namespace kyv::pipeline::page_text {
namespace {

constexpr std::size_t npos = std::string::npos;

constexpr std::array<std::string_view, 8> kCreatorPrefixes = {"arranged by", "music by", "words by", "lyrics by",
                                                              "музыка",      "слова",    "муз.",     "сл."};

// Anchors carry their newline, so an inserted block starts on a line of its own.
constexpr std::array<std::string_view, 1> kRootAnchor = {"<score-partwise>\n"};
// MusicXML puts movement-title after work, so the end of work is tried before the root.
constexpr std::array<std::string_view, 2> kMovementAnchors = {"</work>\n", "<score-partwise>\n"};

// Inserts after the first anchor that occurs; the text unchanged with none.
void insert_after_anchor(std::string& text, std::span<const std::string_view> anchors, std::string_view block) {
  if (const std::optional<std::size_t> at = after_first_anchor(text, anchors)) text.insert(*at, block);
}

// A present value that does not trim to nothing.
std::optional<std::string_view> written_value(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  // The view points into the header's own string and is valid only as long as that string.
  const std::string_view t = trim_text(*value);
  if (t.empty()) return std::nullopt;
  return t;
}

// Writes the creator of that type: its first element with text takes the
// new text; otherwise a composer opens the identification and any other type
// follows the creators already there.
void write_creator(std::string& text, std::string_view type, std::string_view creator) {
  const std::string c = core::escape_xml_text(creator);
  const std::string element = "<creator type=\"" + std::string(type) + "\">" + c + "</creator>";
  constexpr std::string_view open = "<identification>";
  if (const std::size_t at = text.find(open); at != npos) {
    const std::size_t close = text.find("</identification>", at);
    // A view into text, cut at the end of the identification so that later elements cannot match.
    // The replace and the insert below make it stale, and both are followed by a return.
    const std::string_view head = std::string_view(text).substr(0, close == npos ? text.size() : close);
    const std::string wanted = "type=\"" + std::string(type) + "\"";
    for (std::size_t found = head.find(wanted, at); found != npos; found = head.find(wanted, found + wanted.size())) {
      const std::size_t tag_end = head.find('>', found);
      if (tag_end == npos) return;
      // An empty element has no text to replace.
      if (head[tag_end - 1] == '/') continue;
      const std::size_t data_end = head.find("</creator>", tag_end);
      if (data_end != npos) text.replace(tag_end + 1, data_end - tag_end - 1, c);
      return;
    }
    std::size_t insert_at = at + open.size();
    if (type != "composer") {
      const std::size_t last = head.rfind("</creator>");
      if (last != npos && last > at) insert_at = last + std::string_view("</creator>").size();
    }
    text.insert(insert_at, "\n    " + element);
    return;
  }
  insert_after_anchor(text, kIdentificationAnchors, "  <identification>\n    " + element + "\n  </identification>\n");
}

struct CreditWord {
  std::string_view word;
  std::string_view type;
};

// Longer forms first, so that "words by" is taken before "words".
constexpr std::array<CreditWord, 20> kCreditWords = {{{"words and music by", "composer"},
                                                      {"words by", "lyricist"},
                                                      {"lyrics by", "lyricist"},
                                                      {"text by", "lyricist"},
                                                      {"poem by", "lyricist"},
                                                      {"music by", "composer"},
                                                      {"composed by", "composer"},
                                                      {"arranged by", "arranger"},
                                                      {"arr. by", "arranger"},
                                                      {"words", "lyricist"},
                                                      {"lyrics", "lyricist"},
                                                      {"text", "lyricist"},
                                                      {"poem", "lyricist"},
                                                      {"music", "composer"},
                                                      {"arr.", "arranger"},
                                                      {"arranged", "arranger"},
                                                      {"слова", "lyricist"},
                                                      {"сл.", "lyricist"},
                                                      {"музыка", "composer"},
                                                      {"муз.", "composer"}}};

// Bytes from 0x80 count as letters, so any byte of a Cyrillic letter in UTF-8 does; ASCII digits,
// blanks and punctuation do not. credited uses this to tell whether a word really ends where its
// match ends.
bool is_letter_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u >= 0x80;
}

// The credit word the piece begins with and the name after it; none when it
// begins with none or nothing follows it.
std::optional<Credit> credited(std::string_view piece) {
  // The first word that fits decides. A word ending in a full stop needs no gap after it: "arr.X"
  // gives arranger X, while "TextX" is no credit.
  for (const CreditWord& w : kCreditWords) {
    if (!begins_with_folded(piece, w.word)) continue;
    std::string_view rest = piece.substr(std::min(w.word.size(), piece.size()));
    // The word must end there: "Textures" credits nobody.
    if (!rest.empty() && is_letter_byte(w.word.back()) && is_letter_byte(rest.front())) continue;
    rest = trim_text(rest);
    if (rest.starts_with(':')) rest = trim_text(rest.substr(1));
    // Giving up here, without trying shorter words, keeps a bare "words by" from matching "words"
    // with "by" as the name.
    if (rest.empty()) return std::nullopt;
    return Credit{std::string(w.type), std::string(rest)};
  }
  return std::nullopt;
}

}  // namespace

std::vector<Credit> header_credits(std::string_view text, std::string_view fallback_type) {
  // Pieces between semicolons, and between commas where the next piece
  // begins with a credit word ("Words by A, music by B").
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // k runs one past the last byte so that the last piece is closed like the others.
  for (std::size_t k = 0; k <= text.size(); ++k) {
    const bool end = k == text.size();
    if (!end && text[k] != ';' && text[k] != ',') continue;
    // Looks ahead from the comma: in "Words by A, music by B" the rest credits B, so the text
    // splits into lyricist A and composer B. In "A, B" the rest begins with no credit word, the
    // comma stays, and the whole is one name.
    if (!end && text[k] == ',' && !credited(trim_text(text.substr(k + 1)))) continue;
    pieces.push_back(trim_text(text.substr(start, k - start)));
    start = k + 1;
  }
  std::vector<Credit> out;
  for (const std::string_view piece : pieces) {
    if (piece.empty()) continue;
    if (std::optional<Credit> c = credited(piece))
      out.push_back(std::move(*c));
    else
      out.push_back({std::string(fallback_type), strip_creator_prefix(piece)});
  }
  return out;
}

namespace {

std::optional<std::vector<std::uint64_t>> counts_of(const std::vector<std::uint64_t>& counts) {
  if (counts.empty()) return std::nullopt;
  return counts;
}

std::string with_names(std::string text, PartNames names, const std::vector<std::string>& ids,
                       const std::optional<BasisCodes>& codes) {
  index_part_names(names, ids, codes);
  text = score_part_xml(text, names);
  return write_part_names(text, names, codes);
}

}  // namespace

std::string strip_creator_prefix(std::string_view text) {
  const std::string_view t = trim_text(text);
  if (t.empty()) return std::string(t);
  // A prefix with nothing behind it is not stripped: "Music by: A" gives "A", but "Music by" alone
  // comes back whole.
  for (const std::string_view prefix : kCreatorPrefixes) {
    if (!begins_with_folded(t, prefix)) continue;
    std::string_view rest = trim_text(t.substr(std::min(prefix.size(), t.size())));
    if (rest.starts_with(':')) rest = trim_text(rest.substr(1));
    if (!rest.empty()) return std::string(rest);
  }
  return std::string(t);
}

// Digits followed by "fr" or "FR" and nothing else: "25fr" is one, "5 fr" is not because of the
// blank. The length test matters, since all_of holds on an empty range and a bare "fr" would pass.
bool is_price_mark(std::string_view text) {
  if (text.size() < 3) return false;
  const std::string_view tail = text.substr(text.size() - 2);
  if (tail != "fr" && tail != "FR") return false;
  const std::string_view digits = text.substr(0, text.size() - 2);
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void remove_work_element(std::string& text) {
  const std::size_t open = text.find("<work>");
  if (open == npos) return;
  constexpr std::string_view close = "</work>";
  const std::size_t end_tag = text.find(close, open);
  if (end_tag == npos) return;
  // At position 0, open - 1 would wrap round and rfind would search the whole text.
  const std::size_t feed = open == 0 ? npos : text.rfind('\n', open - 1);
  const std::size_t begin = feed == npos ? 0 : feed + 1;
  // Erases from the start of the tag's line through the newline after the closing tag, so neither
  // the indent nor a blank line stays behind.
  std::size_t end = end_tag + close.size();
  if (end < text.size() && text[end] == '\n') ++end;
  text.erase(begin, end - begin);
}

std::string write_header(std::string text, const PageHeader& header) {
  if (const std::optional<std::string_view> title = written_value(header.title)) {
    if (!core::set_element_text(text, "work-title", *title))
      insert_after_anchor(text, kRootAnchor,
                          "  <work>\n    <work-title>" + core::escape_xml_text(*title) + "</work-title>\n  </work>\n");
  } else {
    // This takes a work-number inside the element with it, so it has to run before the catalogue
    // number is written below.
    remove_work_element(text);
  }
  // Without a movement title an existing element stays, unlike the work title. Coming after the
  // title, the insertion can find a work element just made.
  if (const std::optional<std::string_view> movement = written_value(header.movement_title))
    if (!core::set_element_text(text, "movement-title", *movement))
      insert_after_anchor(text, kMovementAnchors,
                          "  <movement-title>" + core::escape_xml_text(*movement) + "</movement-title>\n");
  if (const std::optional<std::string_view> number = written_value(header.catalogue)) {
    const std::string element = "<work-number>" + core::escape_xml_text(*number) + "</work-number>\n";
    if (!core::set_element_text(text, "work-number", *number)) {
      // The number goes right behind the opening tag, since MusicXML wants work-number ahead of
      // work-title.
      if (const std::size_t at = text.find("  <work>\n"); at != npos)
        text.insert(at + std::string_view("  <work>\n").size(), "    " + element);
      else
        insert_after_anchor(text, kRootAnchor, "  <work>\n    " + element + "  </work>\n");
    }
  }
  // MusicXML puts credits ahead of the part list; a text that already has a subtitle credit keeps
  // it as it is.
  if (const std::optional<std::string_view> subtitle = written_value(header.subtitle))
    if (const std::size_t at = text.find("  <part-list");
        at != npos && text.find("<credit-type>subtitle</credit-type>") == npos)
      text.insert(at, "  <credit page=\"1\">\n    <credit-type>subtitle</credit-type>\n    <credit-words>" +
                          core::escape_xml_text(*subtitle) + "</credit-words>\n  </credit>\n");
  std::vector<Credit> credits;
  if (header.creator) {
    // The catalogue number printed after the composer's name is written apart.
    std::string creator = *header.creator;
    // Everything from the number on goes, then the commas and blanks before it: "A. B, Op. 5" with
    // catalogue "Op. 5" leaves "A. B". A number at the very start is not cut, as no name would be
    // left.
    if (header.catalogue)
      if (const std::size_t at = creator.find(*header.catalogue); at != npos && at > 0) {
        creator.erase(at);
        while (!creator.empty() && (creator.back() == ',' || creator.back() == ' ')) creator.pop_back();
      }
    credits = header_credits(creator, "composer");
  }
  if (header.lyricist) {
    // A line on the left without a credit word may be a dedication or a
    // scoring note: it is taken only when it reads as a person's name.
    const std::string_view line = trim_text(*header.lyricist);
    const bool credited = starts_with_credit_word(line) ||
                          std::any_of(kCreditWords.begin(), kCreditWords.end(),
                                      [&](const CreditWord& w) { return begins_with_folded(line, w.word); });
    if (credited || looks_like_person_name(line) || is_anonymous_credit(line))
      for (Credit& c : header_credits(line, "lyricist")) credits.push_back(std::move(c));
  }
  if (header.arranger)
    for (Credit& c : header_credits(trim_text(*header.arranger), "arranger")) credits.push_back(std::move(c));
  // The first usable credit of a type wins, in the order creator, lyricist, arranger line. A
  // creator line "Music by A, words by B" and a lyricist line "Words by C" write A and B, not C.
  std::vector<std::string> written;
  for (const Credit& c : credits) {
    // Skipped before its type is noted, so a price read as a composer does not keep a later credit
    // of that type out.
    if (c.name.empty() || is_price_mark(c.name)) continue;
    if (std::find(written.begin(), written.end(), c.type) != written.end()) continue;
    write_creator(text, c.type, c.name);
    written.push_back(c.type);
  }
  return text;
}

namespace {

// Puts the line before the first one that stands lower, behind lines of equal y: 20 into 10, 20,
// 30 lands between 20 and 30. The result is in order only when the list was.
void insert_by_y(std::vector<OtherLine>& lines, OtherLine line) {
  const auto after = std::find_if(lines.begin(), lines.end(), [&](const OtherLine& l) { return l.y > line.y; });
  lines.insert(after, std::move(line));
}

}  // namespace

// Crops are picked by their role, so the roles must be set before the call. Works on a copy; the
// page's own lines do not change.
std::vector<OtherLine> lines_with_label_crops(const PageTextResult& result) {
  std::vector<OtherLine> lines = result.other;
  for (const StaffToken& token : result.staffs)
    if (token.role == Role::part_label) insert_by_y(lines, line_of_crop(token, Role::part_label));
  return lines;
}

// One entry per one-line staff, in staff order, with none where no label was read: flags 0, 1, 0,
// 1 give two entries, for the second and fourth staff. Flags that do not match the staves in
// number, or with none set, give an empty list.
std::vector<std::optional<std::string>> one_line_staff_label_names(const PageTextResult& result,
                                                                   const std::vector<StaffGeom>& staffs,
                                                                   const std::vector<std::uint8_t>& one_line,
                                                                   bool label_form) {
  if (one_line.size() != staffs.size() || std::none_of(one_line.begin(), one_line.end(), [](auto b) { return b != 0; }))
    return {};
  const StaffPartIds read = staff_part_ids(lines_with_label_crops(result), staffs, one_line, label_form);
  std::vector<std::optional<std::string>> names;
  for (std::size_t k = 0; k < staffs.size(); ++k) {
    if (one_line[k] == 0) continue;
    names.push_back(read.labels[k] ? std::optional<std::string>(read.labels[k]->name) : std::nullopt);
  }
  return names;
}

std::string assemble_score_text(const config::PageTextOptions& options, std::string musicxml,
                                const PageTextResult& result, const PageShape& shape, double page_width,
                                const PagePartRecords& parts) {
  const std::vector<StaffGeom>& staffs = shape.staffs;
  std::string text = write_header(std::move(musicxml), header_of_page(result.other, staffs, page_width));
  const std::optional<BasisCodes>& codes = parts.basis_codes;
  if (staffs.empty()) return write_part_names(text, {}, codes);

  const std::vector<std::string> ids = score_part_tags(text);
  // An id the reader missed would pair every later name with the wrong part.
  if (ids.size() != score_part_count(text)) return text;
  const std::vector<std::string> drums = drum_part_ids(text);
  std::vector<OtherLine> lines = lines_with_label_crops(result);
  for (const OtherLine& label : result.margin_labels) insert_by_y(lines, label);
  const std::vector<std::uint8_t>& mask = shape.staff_kinds;
  const std::optional<std::vector<std::uint64_t>> page_counts = counts_of(shape.page_staffs_per_system);
  // Flags of another length are not used: the percussion way is skipped and the voice way gets a
  // mask of zeros instead.
  const bool mask_fits = mask.size() == staffs.size();

  if (mask_fits && std::any_of(mask.begin(), mask.end(), [](auto b) { return b != 0; }) && !drums.empty()) {
    const PartMap map = part_map_of(text, parts.origins);
    std::vector<OtherLine> remaining;
    // The labels in remaining, filled by build_part_map, are offered to the pitched staves next; a
    // name found there replaces one already held for the same id.
    PartNames names = build_part_map(lines, staffs, mask, page_counts, map, remaining, options.perc_label_form,
                                     shape.unpitched_slots);
    for (auto& [id, name] : bind_pitched_labels_by_voice(remaining, staffs, mask, page_counts, shape.voice_map, map,
                                                         options.voice_handout))
      names[id] = std::move(name);
    return with_names(std::move(text), std::move(names), ids, codes);
  }
  // Taken when the systems' counts differ, since a staff's place in its system then need not mean
  // the same part from one system to the next.
  if (shape.voice_map && !shape.voice_map->empty() && options.labels_by_voice && counts_differ(page_counts)) {
    const PartMap map = part_map_of(text, parts.origins);
    const std::vector<std::uint8_t> pitched_mask = mask_fits ? mask : std::vector<std::uint8_t>(staffs.size(), 0);
    PartNames names = bind_pitched_labels_by_voice(lines, staffs, pitched_mask, page_counts, shape.voice_map, map,
                                                   options.voice_handout);
    return with_names(std::move(text), std::move(names), ids, codes);
  }

  std::vector<double> tops;
  for (const StaffGeom& s : staffs) tops.push_back(s.top);
  // These counts come from staffs_per_system, not from the page counts the two ways above use.
  const std::optional<std::vector<std::uint64_t>> counts = counts_of(shape.staffs_per_system);
  const SystemsLayout layout = systems_and_staffs_per_system(staffs.size(), tops, counts);
  if (ids.empty() || layout.staffs_per_system == 0) return write_part_names(text, {}, codes);
  const std::size_t per_system = layout.staffs_per_system;
  // The smallest of the three keeps the copy into first_ids inside ids: 4 vocal staves in a system
  // of 6 with 3 ids give 3.
  const std::size_t k = std::min({static_cast<std::size_t>(vocal_staff_count(per_system)), per_system, ids.size()});
  PositionalBinding binding;
  binding.staff_counts = counts;
  binding.staffs_per_system = per_system;
  binding.ids = ids;
  binding.first_ids.assign(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(k));
  // Has to read the text before the return below moves it away.
  std::tie(binding.singer_start, binding.singer_size) = singer_group(text);
  if (!shape.entry_xs.empty()) binding.entries = shape.entry_xs;
  binding.divisi_twins = options.label_divisi_twins;
  binding.choir_numeral = options.choir_numeral;
  return with_names(std::move(text), bind_part_labels(lines, staffs, binding), ids, codes);
}

}  // namespace kyv::pipeline::page_text
