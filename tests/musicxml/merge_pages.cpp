/*
 * Builds small scores from a plan, writes them as MusicXML text and runs the page merge over such
 * texts. page_text serialises what page_score builds, with_part_basis parses a page again to add
 * header fields, and merge_texts takes the resulting page texts. bar_numbers_of reads a parsed
 * score back as plain strings for comparison.
 */
#include "merge_pages.hpp"

#include "musicxml/merge/merge.hpp"
#include "musicxml/merge/merge_measures.hpp"
#include "musicxml/streams/score_parts.hpp"
#include "musicxml/writer.hpp"
#include "musicxml/xml/xml_text.hpp"
#include "scores.hpp"

namespace kyv::musicxml::testing {

Score page_score(const PagePlan& plan) {
  Score s;
  if (plan.millimeters) {
    Defaults d;
    d.scaling = Scaling{*plan.millimeters, 40};
    s.defaults = d;
  }
  s.score_parts = default_score_parts(plan.names.size()).score_parts;
  // The bar's length in divisions: 6/8 at 2 divisions gives 2 * 4 * 6 / 8 = 6. The division comes
  // last and drops a remainder, so a plan needs divisions that make its bar a whole number.
  const std::int64_t bar = plan.divisions * 4 * std::stoll(plan.beats) / std::stoll(plan.beat_type);
  for (std::size_t k = 0; k < plan.names.size(); ++k) {
    s.score_parts[k].part_name = plan.names[k];
    // The clef list may be shorter than the names; parts past its end get a treble clef.
    const std::string clef = k < plan.clefs.size() ? plan.clefs[k] : "G2";
    Part p;
    p.id = "P" + std::to_string(k + 1);
    for (std::size_t i = 0; i < plan.measures; ++i) {
      Measure m;
      m.number = std::to_string(plan.first_number + static_cast<std::int64_t>(i));
      m.width = plan.width;
      if (i == 0) {
        Attributes a;
        a.divisions = plan.divisions;
        a.key_fifths = 0;
        a.time = Time{true, false, plan.beats, plan.beat_type};
        Clef c{1, clef.substr(0, 1), clef[1] - '0', std::nullopt};
        // "G2-8" has '-' as its third character and gives -1; another third character gives 1.
        if (clef.size() > 2) c.clef_octave_change = clef[2] == '-' ? -1 : 1;
        a.clefs = {c};
        m.elements.push_back(a);
      }
      m.elements.push_back(pitched("C", clef[0] == 'F' ? 3 : 5, bar, ""));
      p.measures.push_back(m);
    }
    s.parts.push_back(p);
  }
  return s;
}

std::string page_text(const PagePlan& plan) { return write_musicxml(page_score(plan)); }

std::string with_part_basis(const std::string& page, const std::map<std::string, std::string>& sources) {
  xml::Element root = xml::parse(page);
  xml::Element misc;
  misc.name = "miscellaneous";
  // The map yields ids in text order, so the field for "P10" comes before the one for "P2".
  for (const auto& [id, source] : sources) {
    xml::Element field;
    field.name = "miscellaneous-field";
    field.attributes = {{"name", "kyv:part-basis:" + id}};
    field.children.push_back(xml::Node::of_text(source));
    misc.children.push_back(xml::Node::of_element(field));
  }
  xml::Element identification;
  identification.name = "identification";
  identification.children.push_back(xml::Node::of_element(misc));
  merge::insert_header_element(root, "identification", identification);
  return merge::merged_text(root);
}

std::string merge_texts(const std::vector<std::string>& pages, std::vector<std::string>* messages,
                        const std::vector<std::int32_t>& provenance) {
  merge::MergeReport report;
  std::string out = merge::merge_pages(pages, report, {}, {}, {}, {}, provenance, std::nullopt, std::nullopt);
  // The caller's list is replaced, not appended to.
  if (messages != nullptr) *messages = report.messages;
  return out;
}

std::vector<std::vector<std::string>> bar_numbers_of(const xml::Element& root) {
  std::vector<std::vector<std::string>> out;
  for (const xml::Element& part : xml::children_named(root, "part")) {
    std::vector<std::string>& numbers = out.emplace_back();
    for (const xml::Element& m : xml::children_named(part, "measure")) {
      const std::string* n = xml::attribute(m, "number");
      // A dash marks a measure without the attribute, which keeps it apart from an empty number.
      numbers.push_back(n == nullptr ? "-" : *n);
    }
  }
  return out;
}

}  // namespace kyv::musicxml::testing
