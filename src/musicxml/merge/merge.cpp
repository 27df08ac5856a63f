/*
 * Turns the page texts into one MusicXML text, or throws. The arguments are checked, then each
 * page is parsed into a tree and held against the limits; a lone page is written straight out
 * again. For two or more pages a fixed run of passes works on two trees: first the parsed pages,
 * then the merged document into which the assembly step copies their measures. The lists that step
 * returns go by part and measure position, so the passes that use them depend on the order here.
 * Notes for the caller gather in the report.
 */
#include "musicxml/merge/merge.hpp"

#include <iostream>
#include <stdexcept>

#include "musicxml/merge/merge_assembly.hpp"
#include "musicxml/merge/merge_breaks.hpp"
#include "musicxml/merge/merge_header.hpp"
#include "musicxml/merge/merge_inventory.hpp"
#include "musicxml/merge/merge_keys.hpp"
#include "musicxml/merge/merge_octaves.hpp"
#include "musicxml/merge/merge_meter.hpp"
#include "musicxml/merge/merge_parts.hpp"
#include "musicxml/merge/merge_rests.hpp"
#include "musicxml/merge/merge_tracks.hpp"
#include "musicxml/merge/merge_signatures.hpp"
#include "musicxml/merge/merge_staves.hpp"
#include "musicxml/xml/xml_text.hpp"

namespace kyv::musicxml::merge {
namespace {

using xml::Element;

// The refusals of this file all end here, which gives them their common prefix; the text passed in
// should not carry it already.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error("Serialization error: " + message); }

void check_arguments(const std::vector<std::string>& pages, const std::vector<std::int32_t>& provenance,
                     const std::optional<std::vector<bool>>& page_breaks) {
  const std::string count = std::to_string(pages.size());
  if (pages.empty()) fail("no MusicXML pages to merge");
  // An empty list means no codes were given and passes; one that holds anything must have an entry
  // per page, since the assembly indexes it by page.
  if (!provenance.empty() && provenance.size() != pages.size())
    fail("bar-number provenance length " + std::to_string(provenance.size()) + " does not match " + count + " pages");
  if (page_breaks && !page_breaks->empty() && page_breaks->size() != pages.size())
    fail("page-break flag length " + std::to_string(page_breaks->size()) + " does not match " + count + " pages");
}

// Every page read as a partwise score within the page limits; page 1 holds a
// part.
std::vector<Element> read_pages(const std::vector<std::string>& texts) {
  std::vector<Element> pages;
  pages.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string page = "page " + std::to_string(i + 1) + ": ";
    // Only the parse stands inside the try. The two checks below throw through fail themselves,
    // and inside it their message would be caught and get the page and the prefix a second time.
    try {
      pages.push_back(xml::parse(texts[i]));
    } catch (const std::exception& e) {
      fail(page + e.what());
    }
    if (pages.back().name != "score-partwise")
      fail(page + "the document's root is <" + pages.back().name + ">, not <score-partwise>");
    // Checked as soon as a page is read, so the passes below never see a page over the limits.
    if (const std::string problem = page_limit_problem(pages.back()); !problem.empty()) fail(page + problem);
  }
  // The pages are not empty here, as check_arguments has refused an empty list. Later pages may
  // lack a part; the assembly notes and skips them.
  if (xml::first_child(pages.front(), "part") == nullptr) fail("page 1 has no <part> to merge into");
  return pages;
}

}  // namespace

std::string page_limit_problem(const Element& root) {
  std::size_t parts = 0, staves = 0;
  for (const xml::Node& n : root.children) {
    if (!n.is_element() || n.element.name != "part") continue;
    // The declared number is tested before the staves are counted, so a part that declares too
    // many is refused without counted_staves being run on it.
    const std::int64_t declared = declared_staves(n.element);
    if (declared > static_cast<std::int64_t>(kMaxStavesPerPart))
      return "part " + std::to_string(parts + 1) + " declares " + std::to_string(declared) + " staves, more than the " +
             std::to_string(kMaxStavesPerPart) + " a part may hold";
    // Raised after the test above, which is why that message adds 1: the third part is refused
    // while parts is still 2.
    ++parts;
    staves += counted_staves(n.element);
  }
  // The limits themselves are allowed: 512 parts pass and 513 are refused.
  if (parts > kMaxPartsPerPage)
    return std::to_string(parts) + " parts, more than the " + std::to_string(kMaxPartsPerPage) + " a page may hold";
  if (staves > kMaxStavesPerPage)
    return std::to_string(staves) + " staves, more than the " + std::to_string(kMaxStavesPerPage) + " a page may hold";
  return {};
}

// Serves the single page and the full merge alike, so both come out in the same written form. The
// write state is new for each call.
std::string merged_text(const Element& root) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml::WriteState state;
  xml::write_element(out, state, root);
  out += '\n';
  return out;
}

std::string merge_pages(const std::vector<std::string>& texts, MergeReport& report,
                        const config::MergeOptions& merge_options, const config::MusicXmlOptions& musicxml_options,
                        const config::MergeDiagnostics& merge_diagnostics,
                        const config::MusicXmlDiagnostics& musicxml_diagnostics,
                        const std::vector<std::int32_t>& bar_number_provenance,
                        const std::optional<std::vector<bool>>& page_breaks,
                        const std::optional<std::vector<std::vector<std::uint64_t>>>& document_tracks) {
  // Emptied before the checks, so a call that throws does not leave the notes of an earlier merge
  // in the report.
  report = MergeReport{};
  check_arguments(texts, bar_number_provenance, page_breaks);
  std::vector<Element> pages = read_pages(texts);
  // A single page is written in the form every merge writes, as it was read:
  // what the reader passes over (a document type, a repeated attribute,
  // text outside the root) does not reach the result.
  if (pages.size() == 1) return merged_text(pages.front());
  // Counted before the passes get the pages, and with an entry of 0 for a page without parts, so
  // that entry p belongs to page p. For a single page the report stays empty.
  for (const Element& page : pages) report.page_part_counts.push_back(xml::children_named(page, "part").size());
  std::vector<std::string>& messages = report.messages;
  continue_meter_across_pages(pages, messages);
  continue_key_across_pages(pages, messages);

  // The passes, in their order. Each reads what the earlier ones left.
  const PageInventory inventory = take_page_inventory(pages);
  const HeaderSources header = read_header_sources(pages.front());
  const std::vector<PageLayout> layouts = read_page_layouts(pages);
  const std::vector<ScalingRatio> scales = page_scales(layouts);
  CanonicalMap tracks_map;
  const bool tracks_accepted = apply_document_tracks(pages, document_tracks, messages, tracks_map);
  const CanonicalParts canonical =
      settle_canonical_parts(pages, inventory, tracks_accepted, tracks_map, merge_options, messages);
  Element merged = merged_skeleton(pages.front());
  // The assembly copies only as many parts of a page as the merged document has, so missing parts
  // must be added before it runs.
  add_missing_parts(merged, pages);
  NameSources name_sources = name_parts_by_majority(merged, canonical.names, canonical.map);
  name_keyboard_parts(merged, canonical.connectors, canonical.map, name_sources);
  // The last pass that is given the pages to change. The assembly copies their measures, so a
  // change made to a page after that would not reach the result.
  reconcile_clef_octaves(pages, tenor_flags(merged, name_sources), messages);
  const MeasureAssembly measures =
      assemble_measures(merged, pages, report.page_part_counts, scales, bar_number_provenance,
                        canonical.parts_reconciled || tracks_accepted, messages);
  settle_system_breaks(merged);
  // The page starts count measures as they stood before cut bars were joined, so the list of joins
  // has to go with them. Absent page-break flags are passed on as an empty list.
  mark_page_starts(merged, measures.page_starts, measures.joined, page_breaks.value_or(std::vector<bool>{}), layouts,
                   scales);
  repair_voltas(merged, merge_diagnostics.volta_debug ? &std::cerr : nullptr);
  open_part_attributes(merged, measures.first_divisions, measures.starts_with_padding);
  reconcile_part_staves(merged, messages);
  hide_padding_staves(merged, measures.padding);
  drop_hidden_time_restatements(merged);
  settle_meter(merged, measures.starts_with_padding);
  drop_restated_clefs_and_keys(merged);
  fill_bar_rests(merged, musicxml_options.bar_rest_at_repeat,
                 musicxml_diagnostics.bar_rest_debug ? &std::cerr : nullptr);
  number_bars(merged, measures.bar_numbers, bar_number_provenance);
  // Has to follow number_bars, because it reads the number written on the bar before each page.
  note_bar_number_disagreements(merged, measures, messages, report.bar_number_breaks);
  // Kept behind the passes that take the assembly's lists: those hold an entry per part by
  // position, and a part removed earlier would shift the later ones against them.
  drop_silent_parts(merged, name_sources, messages);
  finish_header(merged, header, name_sources);
  return merged_text(merged);
}

}  // namespace kyv::musicxml::merge
