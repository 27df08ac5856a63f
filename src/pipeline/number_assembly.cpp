/*
 * Turns the page checkpoints of a collection into one MusicXML file per Number and a manifest that
 * describes them. assemble_numbers drives the work: the Numbers come either from the headings on
 * the pages or from a given manifest, and pass as a list of NumberPlan through bar-number
 * chaining, file naming and merging. Chaining rewrites the fragment texts, so it has to come
 * before the merge. Segments and texts run in parallel, except that a segment without a matching
 * fragment has no text, and several functions here check or allow for that.
 */
#include "pipeline/number_assembly.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "core/file_read.hpp"
#include "core/file_write.hpp"
#include "core/xml_escape.hpp"
#include "musicxml/merge/merge.hpp"
#include "pipeline/page_text/collection_numbers.hpp"

namespace kyv::pipeline {
namespace {

namespace pt = page_text;

// Rounds to the nearest row, halves away from zero: 10.5 gives 11.
std::int32_t to_row(float v) { return static_cast<std::int32_t>(std::lround(static_cast<double>(v))); }

bool usable(const CollectionPageCheckpoint& p) { return !p.failed && !p.without_music; }

// Changes ASCII letters only, whatever the locale, so the bytes of other UTF-8 characters stay as
// they are.
std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string join_pages(const std::vector<std::uint64_t>& pages) {
  std::string out;
  for (std::uint64_t p : pages) out += (out.empty() ? "" : ", ") + std::to_string(p);
  return out;
}

// The Number that holds a file name, with the name as it was spelled; the registry's key is the
// lower-cased form.
struct Holder {
  std::uint64_t index = 0;
  std::string name;
};

// The closing follows the quoted name directly, so it must bring its own leading space.
std::string file_message(std::uint64_t index, const std::string& name, const std::string& closing) {
  return "Number " + std::to_string(index) + " file \"" + name + "\"" + closing;
}

// Registers a name under its lower-cased key and stores it as the result of entry i.
// "Aria.musicxml" and "aria.musicxml" therefore collide and throw, and the message points out the
// case difference only when the spellings differ.
void claim_number_file(std::unordered_map<std::string, Holder>& registry,
                       std::vector<std::optional<std::string>>& result, const std::vector<NumberFileEntry>& entries,
                       std::size_t i, const std::string& name) {
  const std::string key = lower_ascii(name);
  const auto it = registry.find(key);
  if (it != registry.end()) {
    std::string closing = " is already used by Number " + std::to_string(it->second.index);
    if (it->second.name != name)
      closing += " as \"" + it->second.name +
                 "\" \u2014 the two differ only in case and are one file on a case-insensitive filesystem";
    throw std::runtime_error(file_message(entries[i].index, name, closing));
  }
  registry.emplace(key, Holder{entries[i].index, name});
  result[i] = name;
}

pt::bar_number::Numbering numbering_of(const PageFragment* f) {
  return f != nullptr ? f->bar_numbering : pt::bar_number::Numbering{};
}

}  // namespace

// Throws unless the read reports ok; max_bytes is the limit passed to the reader.
std::string read_text_file(const std::string& path, std::uint64_t max_bytes) {
  core::FileBytes file = core::read_regular_file(path, max_bytes);
  if (file.status != core::ReadStatus::ok)
    throw std::runtime_error("cannot read " + path + ": " + core::read_problem(file, max_bytes));
  return std::move(file.bytes);
}

// A non-zero result of replace_file is taken as an errno value for the message.
void write_text_file(const std::string& path, const std::string& text) {
  if (const int error = core::replace_file(path, text); error != 0)
    throw FileWriteError("cannot write " + path + ": " + std::strerror(error));
  // The temporary name of earlier builds, which a killed run may have left.
  std::error_code ignored;
  // The error code overload keeps a removal that fails from turning a finished write into an
  // exception.
  std::filesystem::remove(path + ".part", ignored);
}

// Keeps one open Number, w, while it walks the fragments in page order. A heading closes it and
// starts the next; a fragment without a heading is added to it, so a piece runs on over page
// turns, and over failed pages or pages without music in between.
NumberSplit split_into_numbers(const std::vector<CollectionPageCheckpoint>& pages) {
  NumberSplit out;
  NumberPlan w;
  w.index = 1;
  bool content = false;
  // Does nothing while w has no segment, so a heading on the very first fragment leaves no empty
  // Number before it. w is assigned afresh because it has just been moved from.
  const auto close = [&] {
    if (!content) return;
    out.numbers.push_back(std::move(w));
    w = NumberPlan{};
    w.index = out.numbers.size() + 1;
    content = false;
  };
  for (const CollectionPageCheckpoint& page : pages) {
    if (page.failed) {
      out.failed_pages.push_back(page.page);
      continue;
    }
    if (page.without_music) {
      out.pages_without_music.push_back(page.page);
      continue;
    }
    for (std::size_t k = 0; k < page.fragments.size(); ++k) {
      const PageFragment& f = page.fragments[k];
      // A heading with no music under it becomes a Number of its own without segments. It ends the
      // open Number first, so music that follows without a heading starts a new Number instead of
      // joining the one above.
      const auto empty_number = [&](std::size_t e) {
        const staff::HeadingBand& h = f.empty_headings[e];
        close();
        NumberPlan n;
        n.index = out.numbers.size() + 1;
        // The trim lists may be shorter than the fragment or heading lists; where an entry is
        // missing, the page's own coordinates are rounded instead.
        if (k < page.trim_empty_headings.size() && e < page.trim_empty_headings[k].size()) {
          const TrimHeading& t = page.trim_empty_headings[k][e];
          n.heading = collection::ManifestHeading{t.page, t.y0, t.y1};
        } else {
          n.heading = collection::ManifestHeading{page.page, to_row(h.y0), to_row(h.y1)};
        }
        n.heading_place = HeadingPlace{page.page, k, h.y0, h.y1, h.x0, h.x1};
        n.toc_only = true;
        out.numbers.push_back(std::move(n));
        w = NumberPlan{};
        w.index = out.numbers.size() + 1;
        content = false;
      };
      // Empty headings are handled in two passes to keep page order. For a fragment with systems 2
      // to 4, a heading at gap 2 comes out before the fragment and one at gap 5 after it.
      for (std::size_t e = 0; e < f.empty_headings.size(); ++e)
        if (f.empty_headings[e].gap <= f.last_system) empty_number(e);
      if (f.heading) {
        close();
        if (k < page.trim_headings.size() && page.trim_headings[k])
          w.heading = collection::ManifestHeading{page.trim_headings[k]->page, page.trim_headings[k]->y0,
                                                  page.trim_headings[k]->y1};
        else
          w.heading = collection::ManifestHeading{page.page, to_row(f.heading->y0), to_row(f.heading->y1)};
        // Keeps the unrounded box in the page's own coordinates even when w.heading came from the
        // trim data, since number_label_from_heading uses it with the text lines of this fragment.
        w.heading_place = HeadingPlace{page.page, k, f.heading->y0, f.heading->y1, f.heading->x0, f.heading->x1};
      }
      collection::ManifestSegment segment{page.page, f.first_system, f.last_system, to_row(f.band_y0),
                                          to_row(f.band_y1)};
      if (k < page.trim_bands.size()) {
        segment.band_y0 = page.trim_bands[k].y0;
        segment.band_y1 = page.trim_bands[k].y1;
      }
      // Segment and text are added together, so the two lists have equal length for every Number
      // made here.
      w.segments.push_back(segment);
      w.texts.push_back(f.xml);
      content = true;
      for (std::size_t e = 0; e < f.empty_headings.size(); ++e)
        if (f.empty_headings[e].gap > f.last_system) empty_number(e);
    }
  }
  // The last Number has no heading after it to close it.
  close();
  return out;
}

// Needs the same page and exactly the same system range: a segment of systems 0 to 3 does not
// match a fragment of systems 0 to 2. The pointer refers into pages and lasts only as long as that
// vector is left unchanged. Null when nothing matches.
const PageFragment* fragment_of_segment(const std::vector<CollectionPageCheckpoint>& pages,
                                        const collection::ManifestSegment& segment) {
  for (const CollectionPageCheckpoint& page : pages) {
    if (page.page != segment.page || !usable(page)) continue;
    for (const PageFragment& f : page.fragments)
      if (f.first_system == segment.first_system && f.last_system == segment.last_system) return &f;
  }
  return nullptr;
}

// Turns the manifest's Numbers back into heading bands for one page, each with the gap, that is
// the index of the system it stands above. The bands come out in manifest order and with full
// confidence.
std::vector<staff::HeadingBand> manifest_headings_for_page(const collection::CollectionManifest& manifest,
                                                           std::uint64_t page) {
  std::vector<staff::HeadingBand> out;
  const auto& numbers = manifest.numbers;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const collection::ManifestNumber& m = numbers[i];
    staff::HeadingBand h;
    h.confidence = 1.0f;
    if (!m.segments.empty()) {
      const collection::ManifestSegment& s = m.segments.front();
      // Only the first segment marks where a Number starts; later ones continue it and need no
      // heading.
      if (s.page != page) continue;
      // The first Number starting at the top system without a heading has nothing above it to be
      // parted from.
      if (!m.heading && s.first_system == 0 && m.index == 1) continue;
      // The heading may stand on another page than the first music; its rows mean nothing here
      // then, and the segment's band is used.
      const bool own = m.heading && m.heading->page == page;
      h.y0 = static_cast<float>(own ? m.heading->y0 : s.band_y0);
      h.y1 = static_cast<float>(own ? m.heading->y1 : s.band_y1);
      h.gap = static_cast<std::size_t>(s.first_system);
      out.push_back(h);
      continue;
    }
    // A Number without segments can be placed only by its heading.
    if (!m.heading || m.heading->page != page) continue;
    // The next Number with music settles the gap if it starts on this page: when that one begins
    // at system 3, this heading gets gap 3. The search stops at that Number even if it starts
    // elsewhere.
    std::optional<std::uint64_t> gap;
    for (std::size_t j = i + 1; j < numbers.size(); ++j) {
      if (numbers[j].segments.empty()) continue;
      if (numbers[j].segments.front().page == page) gap = numbers[j].segments.front().first_system;
      break;
    }
    if (!gap) {
      // Otherwise the heading goes below every segment on this page whose band starts at or above
      // it. Systems 0 to 3 with a band from row 100 and a heading at row 900 give gap 4; with no
      // such segment the gap is 0. A segment whose band is empty or reversed cannot be compared
      // and counts as above.
      std::uint64_t below = 0;
      for (std::size_t j = 0; j < numbers.size(); ++j) {
        if (j == i) continue;
        for (const collection::ManifestSegment& s : numbers[j].segments)
          if (s.page == page && (s.band_y0 >= s.band_y1 || s.band_y0 <= m.heading->y0))
            below = std::max(below, s.last_system + 1);
      }
      gap = below;
    }
    h.y0 = static_cast<float>(m.heading->y0);
    h.y1 = static_cast<float>(m.heading->y1);
    h.gap = static_cast<std::size_t>(*gap);
    out.push_back(h);
  }
  return out;
}

// Makes exactly one plan per manifest Number, in the same order, which assemble_numbers relies on
// when it indexes both lists with i. A segment without a fragment only causes a warning, so texts
// may be shorter than segments. heading_place stays unset.
std::vector<NumberPlan> numbers_from_manifest(const collection::CollectionManifest& manifest,
                                              const std::vector<CollectionPageCheckpoint>& pages) {
  std::vector<NumberPlan> out;
  for (const collection::ManifestNumber& m : manifest.numbers) {
    NumberPlan n;
    n.index = m.index;
    n.heading = m.heading;
    n.segments = m.segments;
    n.toc_only = m.segments.empty();
    for (const collection::ManifestSegment& s : m.segments) {
      if (const PageFragment* f = fragment_of_segment(pages, s))
        n.texts.push_back(f->xml);
      else
        std::fprintf(stderr, "  warning: manifest segment page %zu systems [%zu, %zu] has no matching fragment\n",
                     static_cast<std::size_t>(s.page), static_cast<std::size_t>(s.first_system),
                     static_cast<std::size_t>(s.last_system));
    }
    out.push_back(std::move(n));
  }
  return out;
}

// Puts the number, and the title if there is one, into the work element, changing elements in
// place where possible. An empty title counts as none, so a work-title already in the text stays.
std::string write_number_work(std::string text, const std::string& number, const std::optional<std::string>& title) {
  const bool titled = title && !title->empty();
  if (!core::set_element_text(text, "work-number", number)) {
    const std::string line = "    <work-number>" + core::escape_xml_text(number) + "</work-number>\n";
    // 7 is the length of "<work>\n", so the new line becomes the first child of the element.
    if (const std::size_t at = text.find("<work>\n"); at != std::string::npos) {
      text.insert(at + 7, line);
    } else {
      std::string block = "  <work>\n" + line;
      if (titled) block += "    <work-title>" + core::escape_xml_text(*title) + "</work-title>\n";
      block += "  </work>\n";
      const std::string root = "<score-partwise>\n";
      // A text without this exact root line gets no work block.
      if (const std::size_t r = text.find(root); r != std::string::npos) text.insert(r + root.size(), block);
    }
  }
  // Covers a work element that had no title. MusicXML wants work-title after work-number, hence
  // the place of the insertion.
  if (titled && !core::set_element_text(text, "work-title", *title)) {
    const std::string after = "</work-number>\n";
    if (const std::size_t at = text.find(after); at != std::string::npos)
      text.insert(at + after.size(), "    <work-title>" + core::escape_xml_text(*title) + "</work-title>\n");
  }
  return text;
}

// Tells whether a name can be joined to the output directory and still name an entry directly in
// it. Backslashes and drive prefixes such as "C:" are refused on every platform, and ".." is
// refused anywhere, so "a..b" fails too.
bool is_single_path_component(const std::string& name) {
  if (name.empty() || name == ".") return false;
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return false;
  if (name.find("..") != std::string::npos) return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  return !std::filesystem::path(name).has_root_directory();
}

// Names are given in two passes: first those the manifest asks for, then generated ones for the
// rest. If Number 2 asks for "001.musicxml", an unnamed Number 1 gets "002.musicxml"; in a single
// pass Number 1 would take the name first and Number 2 would fail. Entries with toc_only get no
// name.
std::vector<std::optional<std::string>> assign_number_files(const std::vector<NumberFileEntry>& entries,
                                                            bool with_manifest) {
  std::vector<std::optional<std::string>> result(entries.size());
  std::unordered_map<std::string, Holder> registry;
  std::vector<std::size_t> waiting;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const NumberFileEntry& e = entries[i];
    if (e.toc_only) continue;
    if (with_manifest && e.file && !e.file->empty()) {
      const std::string& name = *e.file;
      if (!is_single_path_component(name))
        throw std::runtime_error(file_message(
            e.index, name, " is not a single path component (must not contain '/', '\\', '..', or be absolute)"));
      // The reserved names are compared in lower case as well, because a case-insensitive
      // filesystem would treat other spellings as the same file.
      const std::string lower = lower_ascii(name);
      if (lower == kCollectionManifestFileName)
        throw std::runtime_error(file_message(e.index, name, " is the Collection Manifest's own name"));
      // Another Number's ink map or plate would stand under this name.
      if (ends_with(lower, ".ink.json") || ends_with(lower, ".plate.json"))
        throw std::runtime_error(
            file_message(e.index, name, " ends like a Number's Ink Map or plate, which would be written over it"));
      claim_number_file(registry, result, entries, i, name);
    } else {
      waiting.push_back(i);
    }
  }
  // Runs on over all waiting entries and skips names in use, so a file's number need not equal the
  // Number's index.
  std::size_t counter = 0;
  for (std::size_t i : waiting) {
    std::string name;
    do {
      ++counter;
      // Room enough for the 20 digits of the largest 64-bit counter, the 9 characters of the
      // suffix and the terminator.
      char buffer[40];
      std::snprintf(buffer, sizeof buffer, "%03zu.musicxml", counter);
      name = buffer;
    } while (registry.count(name) != 0);
    claim_number_file(registry, result, entries, i, name);
  }
  return result;
}

// Lends the fragment texts to the numbering step as records and takes them back afterwards, with
// whatever that step changed in them. The number and order of texts stay the same.
void chain_number_bars(const PageRun& run, std::vector<NumberPlan>& numbers,
                       const std::vector<CollectionPageCheckpoint>& pages) {
  std::vector<pt::DocumentNumber> records;
  // Text t of a Number belongs to its t-th segment that found a fragment; a
  // segment without one stays in the chain, unnumbered, so that the pages
  // on either side of it are not chained to each other.
  std::vector<std::vector<std::optional<std::size_t>>> text_of(numbers.size());
  for (std::size_t n = 0; n < numbers.size(); ++n) {
    NumberPlan& number = numbers[n];
    pt::DocumentNumber record;
    // Advances only on segments that have a text. With three segments and no fragment for the
    // middle one, text 0 belongs to segment 0 and text 1 to segment 2, and text_of holds 0,
    // nothing, 1.
    std::size_t t = 0;
    for (const collection::ManifestSegment& s : number.segments) {
      const PageFragment* f = fragment_of_segment(pages, s);
      const bool with_text = f != nullptr && t < number.texts.size();
      pt::NumberSegment segment;
      segment.numbered = with_text;
      segment.numbering = with_text ? numbering_of(f) : pt::bar_number::Numbering{};
      // Leaves the plan's own text moved from until the last loop puts it back.
      if (with_text) segment.musicxml = std::move(number.texts[t]);
      segment.page = s.page;
      segment.first_system = s.first_system;
      segment.last_system = s.last_system;
      record.segments.push_back(std::move(segment));
      text_of[n].push_back(with_text ? std::optional<std::size_t>(t++) : std::nullopt);
    }
    records.push_back(std::move(record));
  }
  // The numbering across pages with no sheets: only the chaining of pieces.
  (void)pt::collection_numbering(run.options.page_text, run.diagnostics.page_text, {}, records);
  for (std::size_t n = 0; n < numbers.size(); ++n)
    for (std::size_t i = 0; i < records[n].segments.size(); ++i)
      if (text_of[n][i]) numbers[n].texts[*text_of[n][i]] = std::move(records[n].segments[i].musicxml);
}

// Reads printed page numbers and bar-number disagreements across the whole collection into the
// manifest. Each page gives one sheet, failed ones included, so that folios can be matched to
// pages by index.
void chain_page_numbers(const PageRun& run, const std::vector<CollectionPageCheckpoint>& pages,
                        collection::CollectionManifest& manifest) {
  std::vector<pt::SheetNumbering> sheets;
  for (const CollectionPageCheckpoint& p : pages) {
    pt::SheetNumbering sheet;
    sheet.page = static_cast<std::int64_t>(p.page);
    // Tells a page with no printed number from one that reads 0, as folio is 0 in both cases.
    sheet.folio_read = p.printed_page.has_value();
    sheet.folio = p.printed_page.value_or(0);
    for (const PageFragment& f : p.fragments) sheet.bands.push_back({f.first_system, f.bar_numbering});
    sheets.push_back(std::move(sheet));
  }
  std::vector<pt::DocumentNumber> none;
  const pt::CollectionNumbering result =
      pt::collection_numbering(run.options.page_text, run.diagnostics.page_text, sheets, none);
  // Replaces what a given manifest brought along. For that reason this function must run before
  // record_bar_number_breaks adds the breaks found by the merge.
  manifest.bar_number_disagreements.clear();
  for (const pt::BarNumberDisagreementRecord& d : result.disagreements) {
    collection::ManifestDisagreement out;
    out.page = static_cast<std::uint64_t>(d.page);
    for (const pt::bar_number::Anchor& a : d.anchors) out.anchors.push_back({a.system, a.printed});
    for (const pt::DisagreementSpan& s : d.spans) out.spans.push_back({s.first_system, s.second_system, s.bars});
    manifest.bar_number_disagreements.push_back(std::move(out));
  }
  manifest.printed_pages.clear();
  for (std::size_t i = 0; i < pages.size(); ++i)
    manifest.printed_pages.push_back(
        {pages[i].page, i < result.folios.size() ? result.folios[i] : std::optional<std::int64_t>()});
  manifest.printed_page_offset = result.folio_offset;
}

namespace {

// The pages of a piece whose printed bar numbers the merge found not to run
// on from the page before, as disagreements of the page's first system, so
// that the collection's view shows them beside those read within a page.
void record_bar_number_breaks(const std::vector<musicxml::merge::BarNumberBreak>& breaks, const NumberPlan& number,
                              collection::CollectionManifest& manifest) {
  // A break's page is an index into the merged texts, which names the right segment only while
  // every segment has its text.
  if (number.texts.size() != number.segments.size()) return;  // merged pages and segments not in step
  for (const musicxml::merge::BarNumberBreak& b : breaks) {
    if (b.page >= number.segments.size()) continue;
    const collection::ManifestSegment& segment = number.segments[b.page];
    // How many bars the printed number is ahead of the count: 40 bars counted and 45 printed give
    // 4, 41 printed gives 0, and a lower number gives a negative result.
    const std::int64_t bars = b.printed - b.counted_before - 1;
    auto it = std::find_if(manifest.bar_number_disagreements.begin(), manifest.bar_number_disagreements.end(),
                           [&](const collection::ManifestDisagreement& d) { return d.page == segment.page; });
    // A new entry goes before the first later page, which keeps a list sorted by page in order.
    if (it == manifest.bar_number_disagreements.end()) {
      collection::ManifestDisagreement d;
      d.page = segment.page;
      const auto later =
          std::find_if(manifest.bar_number_disagreements.begin(), manifest.bar_number_disagreements.end(),
                       [&](const collection::ManifestDisagreement& e) { return e.page > segment.page; });
      it = manifest.bar_number_disagreements.insert(later, std::move(d));
    }
    it->anchors.push_back({segment.first_system, b.printed});
    // Both ends name the same system, because the break lies at the start of the page and not
    // between two of its systems.
    it->spans.push_back({segment.first_system, segment.first_system, bars});
  }
}

}  // namespace

// Reads the number and title from the text lines of the fragment that carried the heading, limited
// to the heading's box. The label is empty when the Number has no heading place, its page or
// fragment is not found, or nothing could be read.
NumberLabel number_label_from_heading(const PageRun& run, const NumberPlan& number,
                                      const std::vector<CollectionPageCheckpoint>& pages) {
  if (!number.heading_place) return {};
  const HeadingPlace& place = *number.heading_place;
  const CollectionPageCheckpoint* page = nullptr;
  for (const CollectionPageCheckpoint& p : pages)
    if (p.page == place.page && !p.without_music) {
      page = &p;
      break;
    }
  if (page == nullptr || place.fragment >= page->fragments.size()) return {};
  pt::DocumentNumber record;
  record.has_lines = true;
  record.page = place.page;
  record.bounds = {place.y0, place.y1, place.x0, place.x1};
  record.lines = page->fragments[place.fragment].text_lines;
  std::vector<pt::DocumentNumber> records{std::move(record)};
  // One record and no sheets, so the first reading, if there is one, belongs to this heading.
  const pt::CollectionNumbering result =
      pt::collection_numbering(run.options.page_text, run.diagnostics.page_text, {}, records);
  if (result.readings.empty()) return {};
  return {result.readings.front().number, result.readings.front().text};
}

// One flag per text for the merge: 1 when the fragment's bar numbering has an offset, otherwise 0.
// Empty when texts and segments differ in count, since a flag could then land on the wrong text.
std::vector<std::int32_t> bar_number_provenance(const NumberPlan& number,
                                                const std::vector<CollectionPageCheckpoint>& pages) {
  if (number.texts.empty() || number.texts.size() != number.segments.size()) return {};
  std::vector<std::int32_t> out;
  for (const collection::ManifestSegment& s : number.segments) {
    const PageFragment* f = fragment_of_segment(pages, s);
    out.push_back(f != nullptr && f->bar_numbering.offset ? 1 : 0);
  }
  return out;
}

std::optional<collection::CollectionManifest> read_split_manifest(const config::CollectionSplitOptions& options) {
  if (!options.manifest_path) return std::nullopt;
  return collection::parse_manifest(read_text_file(*options.manifest_path, core::kMaxRecordBytes));
}

// Returns true when at least one page failed, even though the remaining Numbers were written.
// Throws when there are no pages, no music, a manifest Number that matches nothing, or a file name
// that cannot be used.
bool assemble_numbers(const PageRun& run, const std::vector<CollectionPageCheckpoint>& pages,
                      const config::CollectionSplitOptions& options, std::vector<WrittenNumber>* written) {
  if (pages.empty()) throw std::runtime_error("split-collection needs one or more pages");
  std::filesystem::create_directories(options.output_dir);
  const std::optional<collection::CollectionManifest> given = read_split_manifest(options);

  std::size_t failed = 0, without_music = 0, recognised = 0;
  for (const CollectionPageCheckpoint& p : pages) {
    if (p.failed)
      ++failed;
    else if (p.without_music)
      ++without_music;
    else
      ++recognised;
  }

  // Needed with a given manifest too: the lists of failed pages and of pages without music come
  // from here.
  NumberSplit split = split_into_numbers(pages);
  if (given) split.numbers = numbers_from_manifest(*given, pages);
  if (split.numbers.empty() || recognised == 0) throw std::runtime_error("no page yielded music");
  chain_number_bars(run, split.numbers, pages);

  // Starting from the given manifest keeps those of its fields that are not set again below.
  collection::CollectionManifest out = given ? *given : collection::CollectionManifest{};
  // A run without a source name leaves the one in the given manifest alone.
  if (!given || !options.source_pdf.empty()) out.source_pdf = options.source_pdf;
  out.source_dpi = options.dpi;
  out.source_page_count = pages.size();
  out.skipped_pages = split.pages_without_music;
  out.failed_pages = split.failed_pages;
  out.schema = collection::kCollectionManifestSchema;
  out.numbers.clear();  // filled below, one entry per Number
  chain_page_numbers(run, pages, out);

  // A manifest Number whose every segment lies on a failed page is kept
  // without a file: one page never stops the split.
  std::vector<bool> lost(split.numbers.size(), false);
  for (std::size_t i = 0; i < split.numbers.size(); ++i) {
    NumberPlan& n = split.numbers[i];
    // Numbers with text need no check, and neither do those that have no segments by design.
    if (!n.texts.empty() || (n.toc_only && n.segments.empty())) continue;
    const std::uint64_t shown = given ? n.index : i + 1;
    // One segment on a page that did not fail is enough to make this false: with segments on pages
    // 3 and 4 and only page 3 failed, the manifest does not fit the output and the run stops.
    bool on_failed = !n.segments.empty();
    for (const collection::ManifestSegment& s : n.segments) {
      bool page_failed = false;
      for (std::uint64_t f : split.failed_pages) page_failed = page_failed || f == s.page;
      on_failed = on_failed && page_failed;
    }
    if (!on_failed)
      throw std::runtime_error("Number " + std::to_string(shown) +
                               " has no MusicXML: no recognised fragment matched its segments. Check the page and "
                               "systems of that Number in the manifest against the run's output.");
    lost[i] = true;
    n.toc_only = true;  // no file name for it
  }
  // Numbers found from headings are counted from 1 without gaps; those of a manifest keep their
  // own index.
  for (std::size_t i = 0; i < split.numbers.size(); ++i)
    if (!given) split.numbers[i].index = i + 1;

  std::vector<NumberFileEntry> entries;
  for (std::size_t i = 0; i < split.numbers.size(); ++i)
    entries.push_back({split.numbers[i].index, split.numbers[i].toc_only,
                       given && i < given->numbers.size() ? given->numbers[i].file : std::nullopt});
  // All names are settled before the first Number is written, so a clash leaves no half-written
  // set of files.
  const std::vector<std::optional<std::string>> files = assign_number_files(entries, given.has_value());

  std::vector<std::uint64_t> lost_indexes;
  for (std::size_t i = 0; i < split.numbers.size(); ++i) {
    const NumberPlan& n = split.numbers[i];
    NumberLabel label;
    if (given)
      label = {given->numbers[i].number, given->numbers[i].title};
    else
      label = number_label_from_heading(run, n, pages);
    std::vector<std::string> merge_notes;
    // No name means toc_only, either by design or because the Number was marked lost above.
    if (files[i]) {
      const std::vector<std::int32_t> provenance = bar_number_provenance(n, pages);
      musicxml::merge::MergeReport report;
      std::string merged =
          musicxml::merge::merge_pages(n.texts, report, run.options.merge, run.options.musicxml, run.diagnostics.merge,
                                       run.diagnostics.musicxml, provenance, std::nullopt, std::nullopt);
      // Without a label the index serves as the work number, so Number 4 gets "4".
      merged =
          write_number_work(std::move(merged), label.number ? *label.number : std::to_string(n.index), label.title);
      write_text_file((std::filesystem::path(options.output_dir) / *files[i]).string(), merged);
      std::printf("  -> %s (%zu bytes)\n", files[i]->c_str(), merged.size());
      // The merge's report reaches the user twice: here, and in the manifest.
      for (const std::string& note : report.messages) std::printf("     merge: %s\n", note.c_str());
      merge_notes = std::move(report.messages);
      // Adds to the disagreements that chain_page_numbers has already put into out.
      record_bar_number_breaks(report.bar_number_breaks, n, out);
      if (written != nullptr) written->push_back({*files[i], n.segments, n.texts, provenance});
    } else if (lost[i]) {
      lost_indexes.push_back(n.index);
      std::printf("  -> Number %zu has no music: its pages failed\n", static_cast<std::size_t>(n.index));
    } else {
      std::printf("  -> Number %zu has no music (TOC entry only)\n", static_cast<std::size_t>(n.index));
    }
    collection::ManifestNumber entry;
    // The user's entry is kept as given, apart from the file name actually used, the index and
    // this run's merge notes.
    if (given) {
      entry = given->numbers[i];
      entry.file = files[i];
      entry.index = n.index;
    } else {
      entry.index = n.index;
      entry.number = label.number;
      entry.title = label.title;
      entry.file = files[i];
      entry.heading = n.heading;
      entry.segments = n.segments;
    }
    entry.merge_notes = std::move(merge_notes);
    out.numbers.push_back(std::move(entry));
  }

  // Written last, so the files it names are already there; an exception in the loop above leaves
  // the manifest unwritten.
  write_text_file((std::filesystem::path(options.output_dir) / kCollectionManifestFileName).string(),
                  collection::manifest_json(out));
  std::printf("  -> manifest.json\n");
  // Brings the lines on stdout out before the summary on stderr when both go to the same terminal
  // or log.
  std::fflush(stdout);
  std::fprintf(stderr, "\n%zu pages: %zu recognised, %zu without music, %zu failed, %zu numbers\n", pages.size(),
               recognised, without_music, failed, out.numbers.size());
  if (!lost_indexes.empty())
    std::fprintf(stderr, "Number(s) %s have no file: every page of theirs failed\n", join_pages(lost_indexes).c_str());
  return failed > 0;
}

}  // namespace kyv::pipeline
