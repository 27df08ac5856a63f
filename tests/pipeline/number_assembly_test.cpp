// Numbers from the page records: segmentation by headings and by manifest,
// the <work> header, file names, and the assembly's written files.
#include "pipeline/number_assembly.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../musicxml/merge_pages.hpp"
#include "musicxml/writer.hpp"
#include "musicxml/xml/xml_text.hpp"
#include "pipeline/collection_ink.hpp"
#include "scratch.hpp"

namespace number_assembly_test {
namespace {

namespace kp = kyv::pipeline;
namespace kc = kyv::collection;
using kp::testing::message_of;
using kp::testing::Scratch;

// A fragment over systems first to last whose xml is just a label such as f0-1, by which the tests
// see where it went. Both kinds of heading carry the system they stand above; an empty one given
// last + 1 stands below the last system.
kp::PageFragment fragment(std::uint64_t first, std::uint64_t last, std::optional<float> heading = std::nullopt,
                          std::vector<std::size_t> empty_gaps = {}) {
  kp::PageFragment f;
  f.xml = "f" + std::to_string(first) + "-" + std::to_string(last);
  f.first_system = first;
  f.last_system = last;
  // The band has fractions so that the rounding into the number's segment can be seen.
  f.band_y0 = 10.4f;
  f.band_y1 = 20.5f;
  if (heading) f.heading = kyv::staff::HeadingBand{*heading, *heading + 5, first, 1, 0, 0};
  for (std::size_t g : empty_gaps) f.empty_headings.push_back({1.0f, 2.0f, g, 1, 0, 0});
  return f;
}

kp::CollectionPageCheckpoint page(std::uint64_t p, std::vector<kp::PageFragment> fragments) {
  kp::CollectionPageCheckpoint r;
  r.page = p;
  r.fragments = std::move(fragments);
  return r;
}

// A failed page keeps its place and its page number in the list but has no fragments.
kp::CollectionPageCheckpoint failed_page(std::uint64_t p) {
  kp::CollectionPageCheckpoint r;
  r.page = p;
  r.failed = true;
  return r;
}

// A heading opens a number, and music without one goes on with the number before it. An empty
// heading makes a number of its own without segments, which the following music does not fill:
// page 3 therefore starts the fourth number, although it has no heading.
TEST(NumberSegmentation, ByHeadings) {
  // Page 1: music without a heading, then a heading over systems 2-3 with an
  // empty heading below the last system; page 2 failed; page 3 music.
  const std::vector<kp::CollectionPageCheckpoint> pages = {page(1, {fragment(0, 1), fragment(2, 3, 100.0f, {4})}),
                                                           failed_page(2), page(3, {fragment(0, 0)}),
                                                           page(4, {fragment(0, 0, 50.0f, {0})})};
  const kp::NumberSplit split = kp::split_into_numbers(pages);
  EXPECT_EQ(split.failed_pages, (std::vector<std::uint64_t>{2}));
  ASSERT_EQ(split.numbers.size(), 6u);
  EXPECT_FALSE(split.numbers[0].heading);
  EXPECT_EQ(split.numbers[0].texts, (std::vector<std::string>{"f0-1"}));
  EXPECT_EQ(split.numbers[1].heading->y0, 100);
  // The place counts fragments within the page from 0: this heading came with page 1's second
  // fragment.
  EXPECT_EQ(split.numbers[1].heading_place->fragment, 1u);
  // The segment's band is 10.4 and 20.5 rounded, not the heading's 100.
  EXPECT_EQ(split.numbers[1].segments[0].band_y0, 10);  // the fragment's own band, rounded
  EXPECT_EQ(split.numbers[1].segments[0].band_y1, 21);
  EXPECT_TRUE(split.numbers[2].toc_only);  // the empty heading below page 1's last system
  EXPECT_TRUE(split.numbers[2].segments.empty());
  EXPECT_EQ(split.numbers[3].texts, (std::vector<std::string>{"f0-0"}));  // page 3, across the failed page
  EXPECT_TRUE(split.numbers[4].toc_only);                                 // page 4's empty heading above its music
  EXPECT_EQ(split.numbers[5].heading->y0, 50);
  for (std::size_t i = 0; i < split.numbers.size(); ++i) EXPECT_EQ(split.numbers[i].index, i + 1);
}

TEST(NumberSegmentation, ByManifestWithGaps) {
  const std::vector<kp::CollectionPageCheckpoint> pages = {page(1, {fragment(0, 1), fragment(2, 3)}), failed_page(2)};
  kc::CollectionManifest m;
  kc::ManifestNumber a;
  a.index = 7;
  // A segment is matched to a fragment by its exact systems. Systems 0 to 3 are covered by the two
  // fragments together, but neither runs from 0 to 3, so the first segment finds nothing; the
  // second matches f2-3.
  a.segments = {{1, 0, 3, 0, 0}, {1, 2, 3, 0, 0}};
  m.numbers = {a};
  ::testing::internal::CaptureStderr();
  const std::vector<kp::NumberPlan> numbers = kp::numbers_from_manifest(m, pages);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "  warning: manifest segment page 1 systems [0, 3] has no matching fragment\n");
  ASSERT_EQ(numbers.size(), 1u);
  EXPECT_EQ(numbers[0].index, 7u);
  EXPECT_EQ(numbers[0].texts, (std::vector<std::string>{"f2-3"}));
  // The segment without a match stays in the plan while it adds no text, so texts and segments
  // must not be paired by position.
  EXPECT_EQ(numbers[0].segments.size(), 2u);
}

TEST(NumberHeader, WorkNumberAndTitle) {
  const std::string bare = "<?xml version=\"1.0\"?>\n<score-partwise>\n  <part-list/>\n</score-partwise>\n";
  // Without a work element, one is put in right after the root tag, before the part list. The
  // title is escaped, so & becomes &amp;.
  EXPECT_EQ(kp::write_number_work(bare, "12", std::string("Ave & Vale")),
            "<?xml version=\"1.0\"?>\n<score-partwise>\n  <work>\n    <work-number>12</work-number>\n"
            "    <work-title>Ave &amp; Vale</work-title>\n  </work>\n  <part-list/>\n</score-partwise>\n");
  const std::string titled = "<score-partwise>\n  <work>\n    <work-title>Old</work-title>\n  </work>\n";
  // No title given means the existing one is kept; the number goes before it.
  EXPECT_EQ(kp::write_number_work(titled, "3", std::nullopt),
            "<score-partwise>\n  <work>\n    <work-number>3</work-number>\n    <work-title>Old</work-title>\n"
            "  </work>\n");
  // A given title replaces the old one. Quotes stay as they are, since they need no escape in
  // element text.
  EXPECT_EQ(kp::write_number_work(titled, "3", std::string("\"New\"")),
            "<score-partwise>\n  <work>\n    <work-number>3</work-number>\n    <work-title>\"New\"</work-title>\n"
            "  </work>\n");
  const std::string attributed = "<score-partwise version=\"4.0\">\n</score-partwise>\n";
  // A root tag with attributes is not matched, and the text comes back unchanged.
  EXPECT_EQ(kp::write_number_work(attributed, "1", std::string("T")), attributed);
}

std::vector<kp::NumberFileEntry> entries(std::vector<std::optional<std::string>> files, std::vector<bool> toc = {}) {
  std::vector<kp::NumberFileEntry> out;
  // The toc list may be shorter than the files; numbers past its end count as having music.
  for (std::size_t i = 0; i < files.size(); ++i) out.push_back({i + 1, i < toc.size() && toc[i], files[i]});
  return out;
}

TEST(NumberFiles, GeneratedAndGivenNames) {
  using V = std::vector<std::optional<std::string>>;
  // A number that is just a table-of-contents entry gets no file and uses up no file number: the
  // third number is written as 002.
  EXPECT_EQ(kp::assign_number_files(entries({{}, {}, {}}, {false, true, false}), false),
            (V{"001.musicxml", std::nullopt, "002.musicxml"}));
  // Given names are set aside first, and generated ones step over them: the second number gets
  // 001, and the third skips the taken 002 and gets 003.
  EXPECT_EQ(kp::assign_number_files(entries({"002.musicxml", {}, std::string()}), true),
            (V{"002.musicxml", "001.musicxml", "003.musicxml"}));
  // With false for the second argument a given name is not used at all, and the name is generated.
  EXPECT_EQ(kp::assign_number_files(entries({"x.musicxml"}), false), (V{"001.musicxml"}));  // no manifest
  // Names are compared without regard to case, because both would be one file on some systems and
  // the second would replace the first. The message gives both numbers and both spellings.
  EXPECT_EQ(message_of([] {
              kp::assign_number_files(entries({"Intro.musicxml", "intro.musicxml"}), true);
            }),
            "Number 2 file \"intro.musicxml\" is already used by Number 1 as \"Intro.musicxml\" \u2014 the two "
            "differ only in case and are one file on a case-insensitive filesystem");
  const std::string component = " is not a single path component (must not contain '/', '\\', '..', or be absolute)";
  // Two dots are refused anywhere in the name, so a..b.musicxml fails although it has no
  // separator. A colon as in Z:a.musicxml counts as a drive and is refused too.
  for (const char* bad : {"..", ".", "a\\b", "Z:a.musicxml", "sub/x", "a..b.musicxml", "/abs"})
    EXPECT_EQ(message_of([&] { kp::assign_number_files(entries({std::string(bad)}), true); }),
              "Number 1 file \"" + std::string(bad) + "\"" + component);
  // The comparison with manifest.json ignores case as well.
  EXPECT_EQ(message_of([] { kp::assign_number_files(entries({"manifest.JSON"}), true); }),
            "Number 1 file \"manifest.JSON\" is the Collection Manifest's own name");
  // A number's ink map and plate take these endings, so a score named like that could be
  // overwritten by them. The ending counts in either case.
  for (const char* sidecar : {"001.ink.json", "x.PLATE.json"})
    EXPECT_THAT(message_of([&] { kp::assign_number_files(entries({std::string(sidecar)}), true); }),
                ::testing::EndsWith("ends like a Number's Ink Map or plate, which would be written over it"));
}

// One part with two measures, numbered from first_bar on. The tests below rely on there being two
// bars to a page.
std::string page_xml(std::int64_t first_bar) {
  kyv::musicxml::testing::PagePlan plan;
  plan.names = {"Soprano"};
  plan.measures = 2;
  plan.first_number = first_bar;
  return kyv::musicxml::testing::page_text(plan);
}

// A fragment with real MusicXML on one system, system 0. The numbering is passed apart from the
// xml, so a test can let the printed numbers differ from the written ones.
kp::PageFragment music(std::int64_t first_bar, kyv::pipeline::page_text::bar_number::Numbering numbering) {
  kp::PageFragment f;
  f.xml = page_xml(first_bar);
  f.last_system = 0;
  f.bar_numbering = std::move(numbering);
  return f;
}

// The numbering of a page of two bars with one printed number at its start;
// `offset` is set where printed numbers anchor the page.
kyv::pipeline::page_text::bar_number::Numbering two_bars(std::int64_t printed, std::int64_t counted,
                                                         std::optional<std::int64_t> offset) {
  kyv::pipeline::page_text::bar_number::Numbering n;
  // One anchor: the number printed at system 0. The count holds one value for each system start,
  // and with two bars the last bar is counted + 1.
  n.anchors = {{0, printed}};
  n.counted = {counted};
  n.last_counted = counted + 1;
  n.offset = offset;
  return n;
}

kp::InkMap notes_map(std::uint32_t p) {
  // The notes have a page and a seq but no part or measure, so an address found later in a written
  // file can come just from relinking against that file's text.
  kp::InkMap map;
  map.pages.push_back({p, "p.png", {}});
  for (std::uint64_t seq = 0; seq < 2; ++seq) {
    kp::InkNote n;
    n.id = std::to_string(p) + ":0:" + std::to_string(seq);
    n.page = p;
    n.seq = seq;
    map.notes.push_back(n);
  }
  return map;
}

// Follows one number through both steps: assemble_numbers renumbers and writes the file and
// reports it in written, and write_number_ink_maps uses that report to place the notes. The order
// matters, as the maps must be linked to the shifted text.
TEST(NumberAssembly, ShiftedSecondPageKeepsFileAndInkMapInStep) {
  Scratch s;
  kyv::config::CollectionSplitOptions options;
  options.output_dir = s.dir.string();
  // Page 1 anchored: bars 1-2, counted from 1. Page 2 counts from 1 again but
  // prints 3 at its start: the chain shifts it to bars 3-4.
  const std::vector<kp::CollectionPageCheckpoint> pages = {
      page(1, {music(1, two_bars(1, 1, 0))}), page(2, {music(1, two_bars(3, 1, std::nullopt))}), failed_page(3)};
  std::vector<kp::WrittenNumber> written;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Comes back true here, where page 3 failed; in the tests below without a failed page it is
  // false.
  EXPECT_TRUE(kp::assemble_numbers(kp::PageRun{}, pages, options, &written));
  // The inks run parallel to the pages, so the failed page needs its empty entry.
  const std::vector<kp::CollectionPageInk> inks = {{notes_map(1), {}}, {notes_map(2), {}}, {}};
  kp::write_number_ink_maps(pages, inks, written, s.dir.string(), {});
  ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), ::testing::HasSubstr("  -> 001.ink.json\n"));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].provenance, (std::vector<std::int32_t>{1, 0}));
  const std::string xml = kp::read_text_file((s.dir / "001.musicxml").string());
  // Page 2 was written with bars 1 and 2. Its printed 3 fits the two bars before it, so both are
  // shifted by 2 and the last one is 4.
  EXPECT_THAT(xml, ::testing::HasSubstr("<measure number=\"4\""));
  const nlohmann::json ink = nlohmann::json::parse(kp::read_text_file((s.dir / "001.ink.json").string()));
  // Two notes from each page. The second page's have seq 0 and 1 in their own map and must come
  // out as the third and fourth here, in the bars 3 and 4 of the joined text.
  ASSERT_EQ(ink["notes"].size(), 4u);
  EXPECT_EQ(ink["notes"][2]["measure"], "3");  // the shifted page's first bar, as in the file
  EXPECT_EQ(ink["notes"][3]["measure"], "4");
  const nlohmann::json m = nlohmann::json::parse(kp::read_text_file((s.dir / "manifest.json").string()));
  // The failed page is still listed among the printed pages.
  EXPECT_EQ(m["printed_pages"].size(), 3u);
}

// The merge's report on a piece is printed under its file and kept with it in
// the manifest: here that page 2's empty percussion line was left out.
TEST(NumberAssembly, TheMergeReportIsPrintedAndKeptInTheManifest) {
  Scratch s;
  kyv::config::CollectionSplitOptions options;
  options.output_dir = s.dir.string();
  kyv::musicxml::testing::PagePlan plan;
  plan.names = {"Soprano", "Percussion"};
  // Built as a score, not as text, so the second part's notes can be turned into rests before
  // writing.
  kyv::musicxml::Score spurious = kyv::musicxml::testing::page_score(plan);
  for (kyv::musicxml::Measure& m : spurious.parts[1].measures)
    for (kyv::musicxml::MeasureElement& e : m.elements)
      if (auto* n = std::get_if<kyv::musicxml::Note>(&e)) {
        // Both steps are needed: without a pitch and with a rest the note is silent, and a part of
        // nothing but such notes is what the merge leaves out.
        n->pitch.reset();
        n->rest = kyv::musicxml::Rest{};
      }
  kp::PageFragment second;
  second.xml = kyv::musicxml::write_musicxml(spurious);
  second.last_system = 0;
  kp::PageFragment first;
  first.xml = page_xml(1);
  first.last_system = 0;
  const std::vector<kp::CollectionPageCheckpoint> pages = {page(1, {first}), page(2, {second})};
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The report of written files is optional, and nullptr is accepted.
  EXPECT_FALSE(kp::assemble_numbers(kp::PageRun{}, pages, options, nullptr));
  ::testing::internal::GetCapturedStderr();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  const std::string left_out = "part P2 (\"Percussion\") holds no note on any page and is left out";
  // Page 1 has no second line: it is padded there, then the empty line goes.
  const std::vector<std::string> notes = {
      "pages disagree on part structure (staves per page: [1, 2]); reconciling to 2 canonical part(s) of one staff "
      "each, matched by clef and pitch range. No measure is dropped.",
      "page 1 (1 part(s), 2 measure(s), 2 padding)", "page 2 (2 part(s), 2 measure(s))", left_out};
  std::string lines;
  for (const std::string& note : notes) lines += "     merge: " + note + "\n";
  EXPECT_THAT(printed, ::testing::StartsWith("  -> 001.musicxml ("));
  // The merge lines stand between the line of their file and the one of the manifest, and nothing
  // else is printed.
  EXPECT_THAT(printed, ::testing::EndsWith(" bytes)\n" + lines + "  -> manifest.json\n"));
  const kc::CollectionManifest out = kc::parse_manifest(kp::read_text_file((s.dir / "manifest.json").string()));
  ASSERT_EQ(out.numbers.size(), 1u);
  // The manifest is parsed again and not searched as text, so this also shows that the notes
  // survive writing and reading in the same order.
  EXPECT_EQ(out.numbers[0].merge_notes, notes);
  EXPECT_THAT(kp::read_text_file((s.dir / "001.musicxml").string()),
              ::testing::Not(::testing::HasSubstr("Percussion")));
}

// Page 2 prints 5 at its start after a page of two bars: its numbers stand,
// and the two bars missing before it are a disagreement of its first system,
// which the collection's view lists.
TEST(NumberAssembly, PrintedNumbersThatDoNotRunOnAreADisagreementInTheManifest) {
  Scratch s;
  kyv::config::CollectionSplitOptions options;
  options.output_dir = s.dir.string();
  // The bars before page 2 count to 2, so 3 would be expected. It prints 5 and is anchored by
  // itself with offset 0, and 5 - 3 = 2 bars are missing.
  const std::vector<kp::CollectionPageCheckpoint> pages = {page(1, {music(1, two_bars(1, 1, 0))}),
                                                           page(2, {music(5, two_bars(5, 5, 0))})};
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(kp::assemble_numbers(kp::PageRun{}, pages, options, nullptr));
  ::testing::internal::GetCapturedStderr();
  const std::string note =
      "page 2: its bars are numbered from 5 as printed where the bars before it count to 2 (2 bar(s) missing); the "
      "printed numbers stand";
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), ::testing::HasSubstr("     merge: " + note + "\n"));
  const std::string xml = kp::read_text_file((s.dir / "001.musicxml").string());
  EXPECT_THAT(xml, ::testing::HasSubstr("<measure number=\"2\""));
  EXPECT_THAT(xml, ::testing::HasSubstr("<measure number=\"5\""));
  // The gap stays in the file: the bars run 1, 2, 5, 6 and no measure is made up for 3 and 4.
  EXPECT_THAT(xml, ::testing::Not(::testing::HasSubstr("<measure number=\"3\"")));
  const std::string text = kp::read_text_file((s.dir / "manifest.json").string());
  const kc::CollectionManifest out = kc::parse_manifest(text);
  ASSERT_EQ(out.bar_number_disagreements.size(), 1u) << text;
  const kc::ManifestDisagreement& d = out.bar_number_disagreements[0];
  EXPECT_EQ(d.page, 2u);
  // The disagreement keeps both the printed number that was read, 5 at system 0, and the span of
  // systems it touches with the size of the gap.
  ASSERT_EQ(d.anchors.size(), 1u);
  EXPECT_EQ(d.anchors[0].system, 0u);
  EXPECT_EQ(d.anchors[0].printed, 5);
  ASSERT_EQ(d.spans.size(), 1u);
  EXPECT_EQ(d.spans[0].first_system, 0u);
  EXPECT_EQ(d.spans[0].last_system, 0u);
  EXPECT_EQ(d.spans[0].bars, 2);
  ASSERT_EQ(out.numbers.size(), 1u);
  EXPECT_THAT(out.numbers[0].merge_notes, ::testing::Contains(note));
  // The view leaves out the anchors and gives the span's first and last system as a pair.
  const nlohmann::json view = nlohmann::json::parse(kc::collection_view_json(kc::build_collection_view(out)));
  EXPECT_EQ(view["bar_number_disagreements"],
            nlohmann::json::parse(R"([{"page": 2, "spans": [{"systems": [0, 0], "bars": 2}]}])"));
}

// A piece of two pages, each counted from 1, with the printed numbers the
// page text read at their system starts but too few to number a page alone.
struct ReadNumbers {
  // Also used as the last part of the test's name, so it has to be unique and made of letters,
  // digits or underscores.
  const char* name;
  std::size_t first_bars, second_bars;  // each page counted from 1, in two parts
  std::vector<kyv::pipeline::page_text::bar_number::Anchor> first_anchors, second_anchors;
  // One value for each system, so the list's length also sets how many systems the page has. It
  // must not be empty.
  std::vector<std::int64_t> first_counted, second_counted;  // the count at each system start
  std::vector<std::string> numbers;                         // the piece's measures, as written
  std::string note;                                         // the merge's note on the numbering, if any
  bool pickup;                                              // measure 0 written implicit in every part
};

// GoogleTest finds this overload and prints the case's name in failures instead of the bytes of
// the struct.
void PrintTo(const ReadNumbers& c, std::ostream* out) { *out << c.name; }

class PrintedNumbersOfAPiece : public ::testing::TestWithParam<ReadNumbers> {};

TEST_P(PrintedNumbersOfAPiece, AreWrittenAsPrintedAndTheirBreaksReported) {
  const ReadNumbers& c = GetParam();
  // Builds one page of the piece with its bars written from 1. The offset is left unset, which
  // marks the page as not numbered by its own anchors, so the numbering is settled when the pages
  // are chained.
  const auto fragment_of = [](std::size_t bars, const auto& anchors, const auto& counted) {
    kyv::musicxml::testing::PagePlan plan;
    plan.names = {"Soprano", "Alto"};
    plan.measures = bars;
    kp::PageFragment f;
    f.xml = kyv::musicxml::testing::page_text(plan);
    // With an empty count the subtraction would wrap around to a huge system number.
    f.last_system = counted.size() - 1;
    f.bar_numbering.anchors = anchors;
    f.bar_numbering.counted = counted;
    f.bar_numbering.last_counted = static_cast<std::int64_t>(bars);
    return f;
  };
  kp::PageFragment first = fragment_of(c.first_bars, c.first_anchors, c.first_counted);
  kp::PageFragment second = fragment_of(c.second_bars, c.second_anchors, c.second_counted);
  Scratch s;
  kyv::config::CollectionSplitOptions options;
  options.output_dir = s.dir.string();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The result is not used: the test reads the written file and the printed report.
  kp::assemble_numbers(kp::PageRun{}, {page(1, {first}), page(2, {second})}, options, nullptr);
  ::testing::internal::GetCapturedStderr();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  const kyv::musicxml::xml::Element root =
      kyv::musicxml::xml::parse(kp::read_text_file((s.dir / "001.musicxml").string()));
  const std::vector<std::vector<std::string>> numbers = kyv::musicxml::testing::bar_numbers_of(root);
  ASSERT_EQ(numbers.size(), 2u);
  // Both parts are compared with the same list, as a shift that reached one part alone would put
  // the bars out of step.
  EXPECT_EQ(numbers[0], c.numbers);
  EXPECT_EQ(numbers[1], c.numbers);
  // Just the phrase shared by these notes is ruled out, because the merge may print other lines.
  if (c.note.empty())
    EXPECT_THAT(printed, ::testing::Not(::testing::HasSubstr("as printed where")));
  else
    EXPECT_THAT(printed, ::testing::HasSubstr("     merge: " + c.note + "\n"));
  // Looks at the first measure of each part. With two parts a pickup must be marked twice; a count
  // of 1 would mean that one part was passed over.
  std::size_t implicit = 0;
  for (const kyv::musicxml::xml::Element& part : kyv::musicxml::xml::children_named(root, "part")) {
    const kyv::musicxml::xml::Element* m = kyv::musicxml::xml::first_child(part, "measure");
    const std::string* flag = m == nullptr ? nullptr : kyv::musicxml::xml::attribute(*m, "implicit");
    implicit += flag != nullptr && *flag == "yes";
  }
  EXPECT_EQ(implicit, c.pickup ? 2u : 0u);
}

// The shift is the printed number minus the count at that system. A pickup: 2 - 3 = -1 makes the
// bars 0 to 3, and page 2 goes on with 4. A later system: 9 - 3 = 6 makes page 2 start at 7, so 7
// - 3 = 4 bars are missing. The printed 0 would give 1 - 3 = -2 for the first bar and is passed
// over. Falling numbers, 9 and then 4, are dropped together.
const ReadNumbers kReadNumbers[] = {
    // The second system prints 2 where the count says 3: the first bar was a
    // pickup the reading did not see.
    {"APickupShownByTheNextSystem", 4, 2, {{1, 2}}, {}, {1, 3}, {1}, {"0", "1", "2", "3", "4", "5"}, "", true},
    {"APageThatPrintsOnFromBarsLost",
     2,
     2,
     {},
     {{0, 5}},
     {1},
     {1},
     {"1", "2", "5", "6"},
     "page 2: its bars are numbered from 5 as printed where the bars before it count to 2 (2 bar(s) missing); the "
     "printed numbers stand",
     false},
    // Read on a later system of the page, counting back to its start.
    {"ALaterSystemsNumber",
     2,
     4,
     {},
     {{1, 9}},
     {1},
     {1, 3},
     {"1", "2", "7", "8", "9", "10"},
     "page 2: its bars are numbered from 7 as printed where the bars before it count to 2 (4 bar(s) missing); the "
     "printed numbers stand",
     false},
    {"ANumberThatAgreesWithTheCount", 2, 2, {}, {{0, 3}}, {1}, {1}, {"1", "2", "3", "4"}, "", false},
    // Numbers that fall while the count rises vouch for nothing.
    {"NumbersThatFall", 2, 4, {}, {{0, 9}, {1, 4}}, {1}, {1, 3}, {"1", "2", "3", "4", "5", "6"}, "", false},
    // Counting back from it would number the page's first bar below 0.
    {"ANumberBelowTheBarsBeforeIt", 4, 2, {{1, 0}}, {}, {1, 3}, {1}, {"1", "2", "3", "4", "5", "6"}, "", false},
};

INSTANTIATE_TEST_SUITE_P(Split, PrintedNumbersOfAPiece, ::testing::ValuesIn(kReadNumbers),
                         [](const ::testing::TestParamInfo<ReadNumbers>& i) { return std::string(i.param.name); });

// The second number lies wholly on the failed page 2. Its entry must outlast the run, so a later
// one can still tell what belongs there.
TEST(NumberAssembly, ManifestNumberOnFailedPagesIsKeptWithoutAFile) {
  Scratch s;
  kc::CollectionManifest given;
  kc::ManifestNumber a, b;
  a.index = 1;
  a.segments = {{1, 0, 0, 0, 0}};
  b.index = 2;
  b.title = "Gone";
  b.file = "gone.musicxml";
  b.segments = {{2, 0, 0, 0, 0}};
  given.numbers = {a, b};
  // The given manifest goes through a real file, since the assembly takes a path and reads it from
  // there. It lies outside the output folder, where a manifest.json is written as well.
  kp::write_text_file((s.dir / "given.json").string(), kc::manifest_json(given));
  kyv::config::CollectionSplitOptions options;
  options.output_dir = (s.dir / "out").string();
  options.manifest_path = (s.dir / "given.json").string();
  const std::vector<kp::CollectionPageCheckpoint> pages = {page(1, {music(1, {})}), failed_page(2)};
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // True, because page 2 failed.
  EXPECT_TRUE(kp::assemble_numbers(kp::PageRun{}, pages, options));
  const std::string err = ::testing::internal::GetCapturedStderr();
  ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(err, ::testing::HasSubstr("Number(s) 2 have no file: every page of theirs failed"));
  const kc::CollectionManifest out = kc::parse_manifest(kp::read_text_file((s.dir / "out" / "manifest.json").string()));
  ASSERT_EQ(out.numbers.size(), 2u);
  // The first number had no file name in the manifest and gets a generated one.
  EXPECT_EQ(out.numbers[0].file, "001.musicxml");
  // The name gone.musicxml is not carried over, so the manifest does not point to a file that was
  // not written. The title is kept.
  EXPECT_FALSE(out.numbers[1].file);
  EXPECT_EQ(out.numbers[1].title, "Gone");
  EXPECT_EQ(out.failed_pages, (std::vector<std::uint64_t>{2}));
}

TEST(NumberAssembly, AManifestSegmentWithoutItsFragmentKeepsTheLaterPagesChainedToTheirOwn) {
  // Page 1 failed; page 2 is anchored (bars 1-2); page 3 counts from 1 but
  // prints 3 at its start, so it continues page 2 as bars 3-4.
  kyv::pipeline::page_text::bar_number::Numbering anchored;
  anchored.anchors = {{0, 1}};
  anchored.counted = {1};
  anchored.last_counted = 2;
  // Offset 0 marks page 2 as numbered by its own print, so its bars 1 and 2 stand as counted.
  anchored.offset = 0;
  kyv::pipeline::page_text::bar_number::Numbering lone;
  // Page 3 has a printed 3 but no offset; its shift of 3 - 1 = 2 must come from the chain with
  // page 2.
  lone.anchors = {{0, 3}};
  lone.counted = {1};
  lone.last_counted = 2;
  const std::vector<kp::CollectionPageCheckpoint> pages = {failed_page(1), page(2, {music(1, anchored)}),
                                                           page(3, {music(1, lone)})};
  kc::CollectionManifest given;
  kc::ManifestNumber n;
  n.index = 1;
  n.segments = {{1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {3, 0, 0, 0, 0}};
  given.numbers = {n};
  ::testing::internal::CaptureStderr();
  // The number has three segments and two texts, because page 1 gave none.
  std::vector<kp::NumberPlan> numbers = kp::numbers_from_manifest(given, pages);
  ::testing::internal::GetCapturedStderr();
  // Rewrites the texts in place. Pairing them with segments by position would join page 2's text
  // to page 1's segment and page 3's to page 2's numbering, and page 3 would not become bars 3 and
  // 4.
  kp::chain_number_bars(kp::PageRun{}, numbers, pages);
  ASSERT_EQ(numbers[0].texts.size(), 2u);
  EXPECT_THAT(numbers[0].texts[0], ::testing::HasSubstr("<measure number=\"1\""));
  EXPECT_THAT(numbers[0].texts[1], ::testing::HasSubstr("<measure number=\"3\""));
  EXPECT_THAT(numbers[0].texts[1], ::testing::HasSubstr("<measure number=\"4\""));
  // Page 3's old number 1 must be gone, so its bars were renumbered and not just added to.
  EXPECT_THAT(numbers[0].texts[1], ::testing::Not(::testing::HasSubstr("<measure number=\"1\"")));
}

TEST(NumberFiles, AFailedWriteLeavesNoTemporaryAndALeftoverOneIsCleared) {
  Scratch s;
  // A folder in the file's place: the write fails and leaves nothing beside it.
  std::filesystem::create_directories(s.dir / "001.musicxml");
  EXPECT_EQ(message_of([&] { kp::write_text_file((s.dir / "001.musicxml").string(), "<score/>"); }),
            "cannot write " + (s.dir / "001.musicxml").string() + ": Is a directory");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(s.dir)) names.push_back(entry.path().filename());
  // Just the folder is left, so the temporary was removed on the way out.
  EXPECT_EQ(names, std::vector<std::string>{"001.musicxml"});
  // A temporary an earlier run left under the fixed name goes with the next write.
  kp::write_text_file((s.dir / "002.musicxml.part").string(), "<sco");
  kp::write_text_file((s.dir / "002.musicxml").string(), "<score/>");
  EXPECT_EQ(kp::read_text_file((s.dir / "002.musicxml").string()), "<score/>");
  EXPECT_FALSE(std::filesystem::exists(s.dir / "002.musicxml.part"));
}

TEST(PageInk, KeptBesideTheCheckpointAndReadBack) {
  Scratch s;
  const std::string cp = (s.dir / "page-007.json").string();
  // The fragment's index goes before the .ink.json ending, counted from 0: f1 is the second
  // fragment.
  EXPECT_EQ(kp::fragment_ink_map_path((s.dir / "page-007.ink.json").string(), 1),
            (s.dir / "page-007.f1.ink.json").string());
  // The first member is the whole page's map, the second the list of fragment maps. With three
  // fragments the files f0 to f2 are written.
  kp::CollectionPageInk three{std::nullopt, {notes_map(7), notes_map(7), notes_map(7)}};
  kp::keep_page_ink_maps(cp, three);
  EXPECT_TRUE(std::filesystem::exists(s.dir / "page-007.f2.ink.json"));
  kp::CollectionPageInk two{std::nullopt, {notes_map(7), std::nullopt}};
  // Keeping maps also clears old ones: f1 goes because its entry is empty now, and f2 because the
  // page has just two fragments. Left in place, they would be read as belonging to the new run.
  kp::keep_page_ink_maps(cp, two);
  EXPECT_FALSE(std::filesystem::exists(s.dir / "page-007.f1.ink.json"));
  EXPECT_FALSE(std::filesystem::exists(s.dir / "page-007.f2.ink.json"));
  // The caller says how many fragments to look for, and the result has an entry for each, empty
  // where there is no file, so positions still match the page's fragments.
  const kp::CollectionPageInk back = kp::read_page_ink_maps(cp, 2);
  ASSERT_EQ(back.fragments.size(), 2u);
  EXPECT_EQ(back.fragments[0], notes_map(7));
  EXPECT_FALSE(back.fragments[1]);
  // A map that does not read is absent, with a line.
  kp::write_text_file((s.dir / "page-007.ink.json").string(), "{\"schema\": \"ink-map/3\", \"notes\": 3}");
  ::testing::internal::CaptureStderr();
  // The notes are a number where a list belongs. Such a file does not stop the run: it counts as
  // no map and a warning is printed.
  EXPECT_FALSE(kp::read_page_ink_maps(cp, 1).page);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("taken as absent"));
}

TEST(NumberInk, AMapThatFailsToRelinkIsReportedAndTheRestWritten) {
  Scratch s;
  const std::vector<kp::CollectionPageCheckpoint> pages = {page(3, {music(1, {})}), page(4, {music(3, {})})};
  kp::InkMap broken = notes_map(4);
  // The page's text has two notes, with the ordinals 0 and 1, so relinking refuses the whole map
  // of page 4, including its first note, which would have fitted.
  broken.notes[1].seq = 9;  // past the text's notes
  const std::vector<kp::CollectionPageInk> inks = {{notes_map(3), {}}, {broken, {}}};
  // Written by hand in place of the assembly's report: the file name, the segments by page, and
  // the text of each segment in the same order.
  kp::WrittenNumber number{
      "001.musicxml", {{3, 0, 0, 0, 0}, {4, 0, 0, 0, 0}}, {pages[0].fragments[0].xml, pages[1].fragments[0].xml}, {}};
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  kp::write_number_ink_maps(pages, inks, {number}, s.dir.string(), {});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "  001.musicxml: page(s) 4 have no Ink Map for this Number\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "  -> 001.ink.json\n");
  const nlohmann::json ink = nlohmann::json::parse(kp::read_text_file((s.dir / "001.ink.json").string()));
  // Just page 3's two notes are in the file; nothing of page 4 got in before its map was refused.
  EXPECT_EQ(ink["notes"].size(), 2u);
  EXPECT_EQ(ink["schema"], "ink-map/1");
  // A second run whose maps hold nothing removes the Number's old map.
  ::testing::internal::CaptureStdout();
  kp::write_number_ink_maps(pages, {{kp::InkMap{}, {}}, {kp::InkMap{}, {}}}, {number}, s.dir.string(), {});
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::filesystem::exists(s.dir / "001.ink.json"));  // no map anywhere: nothing is touched
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The map in page 3's place says page 9, a number no earlier run used, so the next check can
  // tell new content from old.
  kp::write_number_ink_maps(pages, {{notes_map(9), {}}, {}}, {number}, s.dir.string(), {});
  ::testing::internal::GetCapturedStderr();
  ::testing::internal::GetCapturedStdout();
  const nlohmann::json again = nlohmann::json::parse(kp::read_text_file((s.dir / "001.ink.json").string()));
  EXPECT_EQ(again["notes"][0]["page"], 9);  // rewritten in this run, not kept from the last
}

// The other Numbers' maps are still written; then the call fails, naming the
// one that could not be, since the outputs are not whole.
TEST(NumberInk, AMapThatCannotBeWrittenIsTriedLastAndFailsTheCall) {
  Scratch s;
  const std::vector<kp::CollectionPageCheckpoint> pages = {page(3, {music(1, {})}), page(4, {music(1, {})})};
  const std::vector<kp::CollectionPageInk> inks = {{notes_map(3), {}}, {notes_map(4), {}}};
  const std::vector<kp::WrittenNumber> numbers = {{"001.musicxml", {{3, 0, 0, 0, 0}}, {pages[0].fragments[0].xml}, {}},
                                                  {"002.musicxml", {{4, 0, 0, 0, 0}}, {pages[1].fragments[0].xml}, {}}};
  // A folder cannot be replaced by a file, so the first number's write is sure to fail while the
  // second's has a free path.
  std::filesystem::create_directories(s.dir / "001.ink.json");  // in the way of the first map
  // An older map for the second number, which must be replaced although the first number failed.
  kp::write_text_file((s.dir / "002.ink.json").string(), "{\"old\": true}");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The error is thrown after the loop over the numbers and names both the score file and the path
  // that could not be written.
  EXPECT_EQ(message_of([&] { kp::write_number_ink_maps(pages, inks, numbers, s.dir.string(), {}); }),
            "the Ink Maps of 001.musicxml could not be written: cannot write " + (s.dir / "001.ink.json").string() +
                ": Is a directory");
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The failed map gets no arrow line, so the printed list names just what was written.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "  -> 002.ink.json\n");
  EXPECT_EQ(err, "");
  // What stood in the failed map's place is removed, so a map from an earlier run cannot pass for
  // this one's.
  EXPECT_FALSE(std::filesystem::exists(s.dir / "001.ink.json"));
  const nlohmann::json ink = nlohmann::json::parse(kp::read_text_file((s.dir / "002.ink.json").string()));
  ASSERT_EQ(ink["notes"].size(), 2u);
  EXPECT_EQ(ink["notes"][0]["page"], 4);
}

}  // namespace
}  // namespace number_assembly_test
