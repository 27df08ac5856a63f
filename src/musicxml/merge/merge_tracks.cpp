/*
 * Applies an offered table of track numbers, one row per page and one number per part, so that
 * every page ends up with the same parts in the same order. apply_document_tracks first joins
 * neighbouring parts that share a track, then checks the result with rows_fit, and only then fills
 * in the tracks a page lacks. Joining and checking work on copies, so a refusal leaves the pages
 * and the canonical map as they were and adds just one message. Parts, score-parts and row entries
 * are matched by position throughout, so whatever removes or adds one must keep the others in
 * step.
 */
#include "musicxml/merge/merge_tracks.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "musicxml/merge/merge_assembly.hpp"
#include "musicxml/merge/merge_join.hpp"
#include "musicxml/merge/merge_part_list.hpp"
#include "musicxml/merge/merge_staves.hpp"

namespace kyv::musicxml::merge {
namespace {

using xml::Element;
using xml::Node;
using Row = std::vector<std::uint64_t>;

// Used for messages only; a part without an id shows as "?".
std::string label_of(const Element& part) {
  const std::string* id = xml::attribute(part, "id");
  return id != nullptr ? *id : "?";
}

std::vector<Element> parts_of(const Element& page) {
  std::vector<Element> out;
  for (const Node& n : page.children)
    if (xml::named(n, "part")) out.push_back(n.element);
  return out;
}

// Joins the runs of parts that stand on one track; the row becomes one entry
// per run.
void join_runs(Element& page, std::size_t number, Row& row, std::vector<std::string>& lines) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // first, length
  // A row of 0, 0, 1 gives the runs (0, 2) and (2, 1). Only neighbours are grouped; a number that
  // returns later starts a new run, which rows_fit then refuses.
  for (std::size_t i = 0; i < row.size(); ++i)
    if (i > 0 && row[i] == row[i - 1])
      ++runs.back().second;
    else
      runs.emplace_back(i, 1);
  // Only a page with a run of two or more parts is copied and rebuilt.
  if (runs.size() == row.size()) return;
  const std::vector<Element> parts = parts_of(page);
  // Page and row are left as they are here, and rows_fit refuses the table afterwards because the
  // counts still differ.
  if (parts.empty() || row.size() != parts.size()) return;

  std::vector<Element> joined;
  Row values;
  for (const auto& [first, length] : runs) {
    values.push_back(row[first]);
    if (length == 1) {
      joined.push_back(parts[first]);
      continue;
    }
    const std::vector<Element> run(parts.begin() + static_cast<std::ptrdiff_t>(first),
                                   parts.begin() + static_cast<std::ptrdiff_t>(first + length));
    joined.push_back(join_staff_parts(run));
    std::string labels;
    for (const Element& p : run) labels += (labels.empty() ? "" : " ") + label_of(p);
    lines.push_back("page " + std::to_string(number) + ": parts " + labels +
                    " are the staves of one printed line; joined into one part of " + std::to_string(length) +
                    " staves");
  }
  // One score-part stays per run, the one at the run's first position. Other entries of the list,
  // such as part groups, are kept in place.
  if (Element* list = xml::first_child(page, "part-list")) {
    std::vector<Node> kept;
    std::size_t index = 0;
    for (Node& n : list->children) {
      if (!xml::named(n, "score-part")) {
        kept.push_back(std::move(n));
        continue;
      }
      if (std::ranges::any_of(runs, [&](const auto& r) { return r.first == index; })) kept.push_back(std::move(n));
      // The index counts dropped score-parts too, because the runs refer to positions before
      // joining.
      ++index;
    }
    list->children = std::move(kept);
  }
  // The old parts go and the joined ones are appended, so they follow every other child of the
  // page, including the part list.
  std::erase_if(page.children, [](const Node& n) { return xml::named(n, "part"); });
  for (Element& p : joined) page.children.push_back(Node::of_element(std::move(p)));
  renumber_parts(page);
  // The row changes together with the parts, so that entry i again belongs to part i.
  row = std::move(values);
}

// A declared count of 0 or less is taken as one staff.
std::int64_t staves_of(const Element& part) { return std::max<std::int64_t>(1, declared_staves(part)); }

bool rows_fit(const std::vector<Element>& pages, const std::vector<Row>& rows) {
  if (rows.size() != pages.size()) return false;
  std::uint64_t tracks = 0;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const Row& row = rows[p];
    if (row.empty() || row.size() != xml::children_named(pages[p], "part").size()) return false;
    for (std::size_t i = 0; i < row.size(); ++i) {
      // The largest value is refused because the track count is the last entry plus one, which
      // would wrap to 0.
      if (row[i] == std::numeric_limits<std::uint64_t>::max()) return false;
      // Joining has already merged equal neighbours, so the tracks left on a page must strictly
      // rise; insert_missing_tracks relies on this order for its binary search.
      if (i > 0 && row[i] <= row[i - 1]) return false;
    }
    tracks = std::max(tracks, row.back() + 1);
  }
  // Every track printed somewhere, with one staff count wherever it stands.
  std::map<std::uint64_t, std::int64_t> staves;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const auto parts = xml::children_named(pages[p], "part");
    for (std::size_t i = 0; i < rows[p].size(); ++i) {
      // The first page that prints a track sets its staff count, and every later page is held to
      // it.
      const auto [at, fresh] = staves.try_emplace(rows[p][i], staves_of(parts[i].get()));
      if (!fresh && at->second != staves_of(parts[i].get())) return false;
    }
  }
  // Every key is below the track count, so equal sizes mean no number was skipped. Rows {0, 2} and
  // {0} give three tracks but two keys and are refused. This also keeps a stray huge number from
  // driving the loop over all tracks.
  return staves.size() == tracks;
}

// Every page gets an empty part, with a copy of a score-part some page
// prints for that track, at each track it does not print.
void insert_missing_tracks(std::vector<Element>& pages, const std::vector<Row>& rows,
                           std::vector<std::string>& messages) {
  std::uint64_t tracks = 0;
  // Taking the last entry is valid only because rows_fit has refused empty rows.
  for (const Row& row : rows) tracks = std::max(tracks, row.back() + 1);
  std::map<std::uint64_t, Element> templates;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const Element* list = xml::first_child(pages[p], "part-list");
    if (list == nullptr) continue;
    const auto score_parts = xml::children_named(*list, "score-part");
    // The first page that lists a track supplies its score-part. The map holds copies, so the
    // later edits to the pages do not affect it.
    for (std::size_t k = 0; k < rows[p].size() && k < score_parts.size(); ++k)
      templates.try_emplace(rows[p][k], score_parts[k].get());
  }
  for (std::size_t p = 0; p < pages.size(); ++p) {
    Row missing;
    for (std::uint64_t t = 0; t < tracks; ++t)
      if (!std::ranges::binary_search(rows[p], t)) missing.push_back(t);
    if (missing.empty()) continue;
    Element& page = pages[p];
    std::vector<InsertedScorePart> inserted;
    // The missing tracks come in ascending order, so when t is inserted every lower track is
    // already in place and t is also its position. With three tracks and the row {1}, part 0 goes
    // in front, then part 2 at the end.
    for (const std::uint64_t t : missing) {
      insert_empty_part(page, static_cast<std::size_t>(t));
      // A track without a template still gets its empty part, but adds no entry to the list of
      // inserted score-parts.
      if (const auto found = templates.find(t); found != templates.end()) inserted.emplace_back(t, found->second);
    }
    if (Element* list = xml::first_child(page, "part-list")) rebuild_part_list(*list, inserted, {}, {});
    renumber_parts(page);
    messages.push_back("page " + std::to_string(p + 1) + ": prints no track " + list_text(missing) +
                       "; empty part(s) inserted there, and every other part stands on the track Step 10 gave it "
                       "(ADR 0159)");
  }
}

}  // namespace

bool apply_document_tracks(std::vector<Element>& pages, const std::optional<std::vector<Row>>& offered,
                           std::vector<std::string>& messages, std::vector<Row>& canonical_map) {
  // Having no table is not a refusal, so no message is added.
  if (!offered) return false;
  std::vector<Element> copies = pages;
  std::vector<Row> rows = *offered;
  std::vector<std::string> lines;
  // Joining comes before the check because repeated neighbours are legal in an offered row but not
  // in a checked one. A differing number of pages and rows is left for rows_fit to refuse.
  for (std::size_t p = 0; p < copies.size() && p < rows.size(); ++p) join_runs(copies[p], p + 1, rows[p], lines);
  if (!rows_fit(copies, rows)) {
    messages.push_back("document tracks: " + std::to_string(offered->size()) +
                       " page row(s) offered, refused; the merge reads the pages' own structure (ADR 0159)");
    return false;
  }
  // From here on the table is accepted and the caller's pages are replaced.
  pages = std::move(copies);
  messages.insert(messages.end(), lines.begin(), lines.end());
  insert_missing_tracks(pages, rows, messages);
  // The map receives the rows after joining but without the inserted tracks, so each row names
  // just the tracks its page printed.
  canonical_map = std::move(rows);
  return true;
}

}  // namespace kyv::musicxml::merge
