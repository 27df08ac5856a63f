// The sample pages through the whole engine and its driver: each
// becomes MusicXML that validates against the schema and that MuseScore 3
// opens and prints, and its notes agree with the page's LilyPond source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "musicxml/merge/merge.hpp"
#include "musicxml/merge/merge_staves.hpp"
#include "musicxml/xml/xml_text.hpp"
#include "note_match.hpp"
#include "score/document.hpp"
#include "support.hpp"
#include "imageio/imageio.hpp"
#include "support/musicxml_schema.hpp"
#include "support/png_bytes.hpp"

namespace kyv::interface::testing {
namespace {

struct Sample {
  std::string name;
  std::vector<std::string> blocks;  // the source's music, staff by staff
  double least_f1;                  // a little under what the engine measures today
};

// The F1 floors sit just under the values measured with the development
// models' trained segmentation net, so a loss shows.
const Sample kSamples[] = {
    {"satb-hymn", {"soprano", "alto", "tenor", "bass"}, 0.99},  // measured 1.0000
    {"piano-vocal", {"upper", "lower"}, 0.99},                  // measured 1.0000
    // Step 7 loses the tambourine line with this net (its line starts at the
    // system line, too far from the start of the staff below it), so only
    // the tune's 20 notes are read: 0.8732 with the stand-in graph.
    {"percussion", {"tune", "tamb"}, 0.66},  // measured 0.6667
    // The courtesy key changes at the system ends are read as notes, and
    // one natural and one sharp are lost (tests/pipeline/ink_rereads_real_page_test.cpp).
    {"changing-keys", {"women", "men"}, 0.97},  // measured 0.9792
    // Unmetered, with breves: the decoder reads most breves as wholes and the
    // choir's breve rest as a whole note without a pitch, and garbles the
    // choir's second bar; breve head mends one of the five breves (0.7692
    // with these ink re-reads and the senza rules switched off, measured with
    // the second decoder model). The third model's further run also misses a
    // whole of the bass's second bar, reads the wholes of its fifth as halves
    // and the halves of its last bar as triplet halves (0.9231 before it).
    {"evening-psalm", {"cantor", "choir"}, 0.80},  // measured 0.8155
    // Shaded heads and pale bar lines, on a braced pair read as one ten-line
    // staff: the grey-heads copy, the drawn bar lines and the tenuto dashes
    // act on it.
    {"pale-marks", {"upper", "lower"}, 0.97},  // measured 0.9811
    // Slurs on both staves and three signs printed over notes (ficta): the
    // sign and slur rules act on it (0.8409 with these rules off, measured
    // with the second decoder model).
    {"signs-over-notes", {"upper", "lower"}, 0.90},  // measured 0.9091
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The MusicXML the driver wrote for each page, read once.
class SamplePages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const Sample& s : kSamples)
      texts()[s.name] = read_file(std::string(KYV_SAMPLE_MUSICXML) + "/" + s.name + ".musicxml");
  }
  static std::map<std::string, std::string>& texts() {
    static std::map<std::string, std::string> m;
    return m;
  }
};

TEST_F(SamplePages, EachPageGivesMusicXmlThatValidates) {
  for (const Sample& s : kSamples) {
    const std::string& xml = texts()[s.name];
    ASSERT_FALSE(xml.empty()) << s.name << ": the driver wrote no MusicXML in " << KYV_SAMPLE_MUSICXML;
    EXPECT_NE(xml.find("<score-partwise"), std::string::npos) << s.name;
    EXPECT_NE(xml.find("<note"), std::string::npos) << s.name << " has no notes";
    EXPECT_TRUE(kyv::testing::validates_as_musicxml(xml, s.name));
  }
}

TEST_F(SamplePages, NotesAgreeWithTheLilyPondSource) {
  for (const Sample& s : kSamples) {
    const std::string& xml = texts()[s.name];
    ASSERT_FALSE(xml.empty()) << s.name;
    const StaffNotes expected = read_lilypond(read_file(std::string(KYV_SAMPLES_DIR) + "/" + s.name + ".ly"), s.blocks);
    const StaffNotes found = read_musicxml(xml);
    const NoteScore score = match_notes(found, expected);
    std::printf("%s: note F1 %.4f (%zu matched, %zu found, %zu in the source, %zu of %zu staves)\n", s.name.c_str(),
                score.f1(), score.matched, score.found, score.expected, found.size(), expected.size());
    EXPECT_GE(score.f1(), s.least_f1) << s.name;
  }
}

// The pale bar lines are drawn for the decoder, also the one a stem stands
// beside and the one after the last head found, and the first system's last
// bar ends with it: the page's eight bars of common time.
TEST_F(SamplePages, PaleBarLinesKeepThePagesBarsAndMeter) {
  const std::string& xml = texts()["pale-marks"];
  ASSERT_FALSE(xml.empty());
  std::size_t measures = 0;
  for (std::size_t at = xml.find("<measure "); at != std::string::npos; at = xml.find("<measure ", at + 1)) ++measures;
  EXPECT_EQ(measures, 8u);
  const std::size_t time = xml.find("<time");
  ASSERT_NE(time, std::string::npos);
  const std::string head = xml.substr(time, xml.find("</time>", time) - time);
  EXPECT_NE(head.find("<beats>4</beats>"), std::string::npos) << head;
  EXPECT_NE(head.find("<beat-type>4</beat-type>"), std::string::npos) << head;
}

// The merge reads every page the driver writes, and what its writer makes of
// the tree reads back as the same tree and writes as the same text.
TEST_F(SamplePages, MergeReaderAndWriterAreInversesOnEveryPage) {
  namespace xml = kyv::musicxml::xml;
  for (const char* name : {"satb-hymn", "piano-vocal", "percussion", "divisi-choir"}) {
    SCOPED_TRACE(name);
    const std::string page = read_file(std::string(KYV_SAMPLE_MUSICXML) + "/" + name + ".musicxml");
    ASSERT_FALSE(page.empty());
    const xml::Element first = xml::parse(page);
    std::string once;
    xml::WriteState state;
    xml::write_element(once, state, first);
    const xml::Element second = xml::parse(once);
    EXPECT_EQ(second, first);
    std::string twice;
    xml::WriteState again;
    xml::write_element(twice, again, second);
    EXPECT_EQ(twice, once);
  }
}

// 12 x octave + step + accidentals, from a pitch the independent reader names.
std::int64_t semitone_of(const std::string& pitch) {
  static const std::map<char, std::int64_t> steps = {{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5},
                                                     {'G', 7}, {'A', 9}, {'B', 11}};
  std::int64_t value = steps.at(pitch[0]);
  std::size_t i = 1;
  for (; i < pitch.size() && (pitch[i] == '#' || pitch[i] == 'b'); ++i) value += pitch[i] == '#' ? 1 : -1;
  return value + 12 * std::stoll(pitch.substr(i));
}

// The hymn page as the merge sees it: four staves, each with the first clef
// its MusicXML writes and every pitch the page's text holds.
TEST_F(SamplePages, HymnPageSummarisesIntoItsFourStaves) {
  namespace merge = kyv::musicxml::merge;
  const std::string& page = texts()["satb-hymn"];
  ASSERT_FALSE(page.empty());
  const std::vector<merge::PageStaff> staves = merge::summarize_page_parts(kyv::musicxml::xml::parse(page));
  ASSERT_EQ(staves.size(), 4u);
  const merge::ClefInfo clefs[] = {{true, "G", "2", 0}, {true, "G", "2", 0}, {true, "G", "2", -1}, {true, "F", "4", 0}};
  const StaffNotes notes = read_musicxml(page);
  ASSERT_EQ(notes.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(staves[i].summary.clef, clefs[i]);
    EXPECT_EQ(staves[i].page_part_index, i);
    EXPECT_EQ(staves[i].staff_count, 1u);
    std::vector<std::int64_t> expected;
    for (const NoteEvent& n : notes[i]) expected.push_back(semitone_of(n.pitch));
    std::vector<std::int64_t> found = staves[i].summary.pitches;
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
    EXPECT_GE(found.size(), 20u);
  }
}

// The syllables of a LilyPond \lyricmode block, read from the source text:
// words split at blanks, the "--" hyphens dropped.
std::vector<std::string> lilypond_syllables(const std::string& source, const std::string& block) {
  const std::size_t start = source.find(block + " = \\lyricmode {");
  if (start == std::string::npos) return {};
  const std::size_t open = source.find('{', start), close = source.find('}', open);
  std::istringstream words(source.substr(open + 1, close - open - 1));
  std::vector<std::string> out;
  for (std::string w; words >> w;)
    if (w != "--") out.push_back(w);
  return out;
}

// The lyric text of every note of the page's first part, in order; empty
// for a note that carries none. Rests and chord members are left out.
std::vector<std::string> first_part_lyrics(const std::string& page) {
  namespace mx = kyv::score::musicxml_model;
  const mx::Document doc = mx::Document::parse(page);
  std::vector<std::string> out;
  if (doc.parts.empty()) return out;
  for (const mx::MeasureView& m : doc.parts[0].measures)
    for (const mx::NoteView& n : m.notes) {
      if (n.rest || n.chord) continue;
      const mx::ElementRef text = doc.element(static_cast<std::int64_t>(n.element)).find("text");
      out.push_back(text.is_null() ? "" : text.decoded_text());
    }
  return out;
}

// Floors just under what the development models give today: 21 of the 24
// read right, all 21 on their notes ("Bright-er" reads as one word, "end."
// without its stop).
constexpr std::size_t kHymnLeastReadRight = 20;
constexpr std::size_t kHymnLeastOnTheirNotes = 20;

// The words printed under the hymn's soprano staves land on the soprano's
// notes: the syllables read right (against those the source prints), and
// those on the note the source sings them on.
TEST_F(SamplePages, HymnPageCarriesTheSopranoWordsOnItsNotes) {
  const std::string& page = texts()["satb-hymn"];
  ASSERT_FALSE(page.empty());
  const std::vector<std::string> printed =
      lilypond_syllables(read_file(std::string(KYV_SAMPLES_DIR) + "/satb-hymn.ly"), "words");
  ASSERT_EQ(printed.size(), 24u);
  const std::vector<std::string> found = first_part_lyrics(page);
  std::multiset<std::string> unread(printed.begin(), printed.end());
  std::size_t read_right = 0, on_their_note = 0;
  for (const std::string& t : found)
    if (const auto it = unread.find(t); !t.empty() && it != unread.end()) {
      ++read_right;
      unread.erase(it);
    }
  for (std::size_t i = 0; i < printed.size() && i < found.size(); ++i) on_their_note += found[i] == printed[i];
  std::printf("satb-hymn: %zu of %zu syllables read right, %zu on their notes\n", read_right, printed.size(),
              on_their_note);
  EXPECT_GE(read_right, kHymnLeastReadRight) << ::testing::PrintToString(found);
  EXPECT_GE(on_their_note, kHymnLeastOnTheirNotes) << ::testing::PrintToString(found);
}

// The page run tells page text where each part came from, so the hairpin
// under the two-voice staff lands on its upper part and both singers filed
// from that staff carry its words (18 printed; 15 on the right notes in each
// part with the development models).
TEST(MarksPage, WritesItsHairpinAndTheSharedStaffsWordsOnBothSingers) {
  const std::string page = read_file(std::string(KYV_SAMPLE_MUSICXML) + "/marks-duet.musicxml");
  ASSERT_FALSE(page.empty());
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(page, "marks-duet"));
  const score::musicxml_model::Document doc = score::musicxml_model::Document::parse(page);
  ASSERT_GE(doc.parts.size(), 2u);
  const std::vector<std::uint64_t> first_bar = doc.children_named(doc.parts[0].measures.at(0).element, "direction");
  std::vector<std::string> wedges;
  for (const std::uint64_t d : first_bar)
    if (const auto w = doc.first_descendant_named(d, "wedge"))
      wedges.push_back(doc.attribute_of(*w, "type").value_or(""));
  EXPECT_EQ(wedges, (std::vector<std::string>{"crescendo", "stop"}));
  for (std::size_t p = 0; p < 2; ++p) {
    std::size_t lyrics = 0;
    for (const auto& m : doc.parts[p].measures)
      for (const auto& n : m.notes) lyrics += doc.descendants_named(n.element, "lyric").size();
    EXPECT_GE(lyrics, 14u) << "part " << p;
  }
}

// The upper staff's label "S. A." names its two singers and the lower's "B."
// its one: three parts, the bass staff's line written once.
TEST(MarksPage, WritesSopranoAltoAndTheBassOnce) {
  const std::string page = read_file(std::string(KYV_SAMPLE_MUSICXML) + "/marks-duet.musicxml");
  ASSERT_FALSE(page.empty());
  const score::musicxml_model::Document doc = score::musicxml_model::Document::parse(page);
  std::vector<std::string> names;
  for (const score::musicxml_model::ElementRef& name : doc.root().find_all("part-name"))
    names.push_back(name.decoded_text());
  EXPECT_EQ(names, (std::vector<std::string>{"Soprano", "Alto", "Bass"}));
}

// The 8va line over the bass staff (printed over an inner staff, so read as a
// page line, and ended by its hook, not by a loco) moves bars 3 and 4 of the
// bass up to the pitches the source sounds, and is written as one
// octave-shift from the head of bar 3 to the head of bar 5.
TEST(MarksPage, WritesTheBassOctaveLineOverItsBars) {
  const std::string page = read_file(std::string(KYV_SAMPLE_MUSICXML) + "/marks-duet.musicxml");
  ASSERT_FALSE(page.empty());
  const score::musicxml_model::Document doc = score::musicxml_model::Document::parse(page);
  const auto shifts = [&](const score::musicxml_model::MeasureView& m) {
    std::vector<std::string> types;
    for (const std::uint64_t d : doc.children_named(m.element, "direction"))
      if (const auto o = doc.first_descendant_named(d, "octave-shift"))
        types.push_back(doc.attribute_of(*o, "type").value_or(""));
    return types;
  };
  std::vector<std::size_t> lined;
  for (std::size_t p = 0; p < doc.parts.size(); ++p)
    for (const auto& m : doc.parts[p].measures)
      if (!shifts(m).empty()) {
        lined.push_back(p);
        break;
      }
  ASSERT_EQ(lined.size(), 1u);
  const auto& measures = doc.parts[lined[0]].measures;
  ASSERT_GE(measures.size(), 5u);
  std::vector<std::string> written, sung;
  for (std::size_t m = 0; m < 5; ++m) {
    const std::vector<std::string> types = shifts(measures[m]);
    written.push_back(measures[m].number + ":" + (types.empty() ? "" : types.front()));
    if (m == 2 || m == 3)
      for (const auto& n : measures[m].notes)
        if (n.has_pitch && n.step && n.octave) sung.push_back(std::string(1, *n.step) + std::to_string(*n.octave));
  }
  EXPECT_EQ(written, (std::vector<std::string>{"1:", "2:", "3:down", "4:", "5:stop"}));
  EXPECT_EQ(sung, (std::vector<std::string>{"C5", "D5", "E5", "F5", "G5"}));
}

// The choral page prints soprano over alto and tenor over bass as two heads
// on one stem: the Divisi Split writes each staff as two voices, the upper
// head in the first. Each singer's line, read from the source's chords,
// against that voice of the page's MusicXML.
StaffNotes singers_of(const StaffNotes& staves) {
  const auto step_of = [](const std::string& pitch) {
    return static_cast<int>(std::string("CDEFGAB").find(pitch[0])) + 7 * (pitch.back() - '0');
  };
  StaffNotes out;
  for (const std::vector<NoteEvent>& staff : staves) {
    std::vector<NoteEvent> upper, lower;
    for (std::size_t i = 0; i < staff.size();) {
      std::size_t j = i;
      while (j < staff.size() && staff[j].measure == staff[i].measure && staff[j].onset == staff[i].onset) ++j;
      std::size_t top = i, bottom = i;
      for (std::size_t k = i; k < j; ++k) {
        if (step_of(staff[k].pitch) > step_of(staff[top].pitch)) top = k;
        if (step_of(staff[k].pitch) < step_of(staff[bottom].pitch)) bottom = k;
      }
      upper.push_back(staff[top]);
      lower.push_back(staff[bottom]);
      i = j;
    }
    out.push_back(std::move(upper));
    out.push_back(std::move(lower));
  }
  return out;
}

// Measured 0.9931. The floor dates from when bar 9 of the upper staff was
// misread and two notes of the lower staff were written as rests (0.9371).
constexpr double kDivisiLeastF1 = 0.93;

TEST_F(SamplePages, DivisiPageWritesEachStaffAsItsTwoSingers) {
  const std::string xml = read_file(std::string(KYV_SAMPLE_MUSICXML) + "/divisi-choir.musicxml");
  ASSERT_FALSE(xml.empty()) << "the driver wrote no MusicXML for divisi-choir";
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(xml, "divisi-choir"));
  const StaffNotes expected =
      singers_of(read_lilypond(read_file(std::string(KYV_SAMPLES_DIR) + "/divisi-choir.ly"), {"women", "men"}));
  const StaffNotes found = read_musicxml(xml, true);
  const NoteScore score = match_notes(found, expected);
  std::printf("divisi-choir: singer F1 %.4f (%zu matched, %zu found, %zu in the source, %zu of %zu voices)\n",
              score.f1(), score.matched, score.found, score.expected, found.size(), expected.size());
  ASSERT_EQ(found.size(), 4u) << "two parts of two voices each";
  EXPECT_GE(score.f1(), kDivisiLeastF1);
}

// The reader of the source is checked on its own: the hymn's first bar and
// the counts of every staff.
TEST(LilyPondReader, ReadsTheHymnAsWritten) {
  const StaffNotes hymn =
      read_lilypond(read_file(std::string(KYV_SAMPLES_DIR) + "/satb-hymn.ly"), {"soprano", "alto", "tenor", "bass"});
  ASSERT_EQ(hymn.size(), 4u);
  const std::vector<std::string> soprano{"G4", "G4", "A4", "B4", "C5"};
  for (std::size_t i = 0; i < soprano.size(); ++i) EXPECT_EQ(hymn[0][i].pitch, soprano[i]) << i;
  EXPECT_EQ(hymn[0][4].sixty_fourths, 32);
  EXPECT_EQ(hymn[0][4].measure, 1);
  EXPECT_EQ(hymn[1][2].pitch, "F#4");
  EXPECT_EQ(hymn[2][0].pitch, "B3");
  EXPECT_EQ(hymn[3][10].pitch, "B2");
  EXPECT_EQ(hymn[0].size(), 24u);
  EXPECT_EQ(hymn[2].size(), 25u);  // the tenor's two eighths
  EXPECT_EQ(hymn[2].back().measure, 7);

  const StaffNotes piano =
      read_lilypond(read_file(std::string(KYV_SAMPLES_DIR) + "/piano-vocal.ly"), {"upper", "lower"});
  ASSERT_EQ(piano.size(), 2u);
  EXPECT_EQ(piano[0][0].pitch, "A4");
  EXPECT_EQ(piano[0][1].pitch, "F4");
  EXPECT_EQ(piano[0][1].onset, 0);
  EXPECT_EQ(piano[0][8].pitch, "Bb4");
  EXPECT_EQ(piano[1][3].pitch, "F2");
  const StaffNotes drums = read_lilypond(read_file(std::string(KYV_SAMPLES_DIR) + "/percussion.ly"), {"tune", "tamb"});
  EXPECT_EQ(drums[1].size(), 20u);
  EXPECT_EQ(drums[1][1].sixty_fourths, 8);
}

// Beside a page-source record giving the resolution, the page's MusicXML
// carries its printed size and every measure its printed width.
TEST(SamplePageWithResolution, CarriesThePageLayoutAndMeasureWidths) {
  ScratchDir dir;
  const std::string page = dir / "hymn.png";
  fs::copy_file(std::string(KYV_SAMPLES_DIR) + "/satb-hymn.png", page);
  dir.write("hymn.source.json", R"({"schema":"page-source/1","dpi":300})");
  Text error;
  int no_staffs = 0;
  Text xml(chorvale_kyv_recognize_image(page.c_str(), KYV_DEV_MODELS, error.slot(), &no_staffs));
  const std::string text = xml.str();
  ASSERT_NE(text.find("<score-partwise"), std::string::npos) << error.str();
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "hymn at 300 dpi"));

  const auto number_in = [&](const std::string& tag) {
    const std::size_t at = text.find("<" + tag + ">");
    return at == std::string::npos ? -1.0 : std::stod(text.substr(at + tag.size() + 2));
  };
  // A5 at 300 dpi is 1748 pixels wide; the staff lines lie about 20.8 pixels apart.
  const double millimeters = number_in("millimeters");
  EXPECT_NEAR(millimeters, 4 * 20.8 / 300 * 25.4, 0.15);
  EXPECT_EQ(number_in("tenths"), 40);
  EXPECT_NEAR(number_in("page-width") / 40 * millimeters, 1748 / 300.0 * 25.4, 0.01);
  EXPECT_GT(number_in("left-margin"), 0);
  EXPECT_GT(number_in("system-distance"), 0);

  std::size_t measures = 0, widths = 0;
  for (std::size_t at = text.find("<measure "); at != std::string::npos; at = text.find("<measure ", at + 1)) {
    ++measures;
    const std::size_t end = text.find('>', at);
    if (text.substr(at, end - at).find(" width=") != std::string::npos) ++widths;
  }
  EXPECT_GT(measures, 0u);
  EXPECT_EQ(widths, measures);
}

bool runs(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The hymn as image programs save a grey scan in colour: RGB, a palette and
// 16-bit RGB, each keeping the grey scan's colour profile. Each is recognised
// as the grey page is, to the same MusicXML.
TEST_F(SamplePages, HymnSavedInColourWithItsGreyProfileReadsAsTheGreyPage) {
  namespace png = kyv::testing;
  const std::string grey_page = std::string(KYV_SAMPLES_DIR) + "/satb-hymn.png";
  const std::string grey_file = read_file(grey_page);
  const png::PngBytes grey_profile = png::png_chunk_of(png::PngBytes(grey_file.begin(), grey_file.end()), "iCCP");
  ASSERT_FALSE(grey_profile.empty());
  const Array3<std::uint8_t> page = kyv::imageio::load_rgb(grey_page);
  ASSERT_EQ(page.channels, 3u);
  png::PngBytes rgb, indices, wide, palette;
  for (std::size_t r = 0; r < page.rows; ++r) {
    for (png::PngBytes* raw : {&rgb, &indices, &wide}) raw->push_back(0);  // no row filter
    for (std::size_t c = 0; c < page.cols; ++c) {
      const std::uint8_t v = page.at(r, c, 0);
      rgb.insert(rgb.end(), {v, v, v});
      indices.push_back(v);
      wide.insert(wide.end(), {v, v, v, v, v, v});  // v * 257 in each channel
    }
  }
  for (int i = 0; i < 256; ++i) palette.insert(palette.end(), 3, static_cast<std::uint8_t>(i));
  const auto w = static_cast<std::uint32_t>(page.cols), h = static_cast<std::uint32_t>(page.rows);
  const png::PngBytes plte = png::png_chunk("PLTE", palette);
  png::PngBytes with_palette = plte;
  with_palette.insert(with_palette.end(), grey_profile.begin(), grey_profile.end());
  const struct {
    const char* what;
    png::PngBytes file;
  } variants[] = {
      {"rgb", png::make_png(w, h, 8, 2, rgb, grey_profile, {}, 0, 1)},
      {"palette", png::make_png(w, h, 8, 3, indices, with_palette, {}, 0, 1)},
      {"rgb16", png::make_png(w, h, 16, 2, wide, grey_profile, {}, 0, 1)},
  };
  const std::string& expected = texts()["satb-hymn"];
  ASSERT_FALSE(expected.empty());
  ScratchDir dir;
  for (const auto& v : variants) {
    SCOPED_TRACE(v.what);
    // The page keeps its name: only its colour type differs from the grey run's.
    const std::string image =
        dir.write(std::string(v.what) + "/satb-hymn.png", std::string(v.file.begin(), v.file.end()));
    const std::string out = dir.make_dir(std::string(v.what) + "-out");
    const std::string command = std::string("\"") + KYV_CLI + "\" recognize --models \"" + KYV_DEV_MODELS +
                                "\" --out \"" + out + "\" \"" + image + "\" 2>\"" + out + "/err.txt\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << read_file(out + "/err.txt");
    EXPECT_TRUE(read_file(out + "/satb-hymn.musicxml") == expected) << "its MusicXML differs from the grey page's";
  }
}

TEST_F(SamplePages, MuseScoreOpensAndPrintsEachPage) {
  std::string mscore;
  for (const char* name : {"mscore3", "musescore3"})
    if (runs(std::string("command -v ") + name)) {
      mscore = name;
      break;
    }
  if (mscore.empty())
    GTEST_SKIP() << "MuseScore 3 (mscore3 or musescore3) is not installed; scripts/setup.sh installs it";
  ScratchDir dir;
  for (const Sample& s : kSamples) {
    const std::string& xml = texts()[s.name];
    ASSERT_FALSE(xml.empty()) << s.name;
    const std::string in = dir.write(s.name + ".musicxml", xml);
    const std::string pdf = dir / (s.name + ".pdf");
    const std::string log = dir / (s.name + ".log");
    const std::string command = "HOME='" + dir.path().string() + "' XDG_RUNTIME_DIR='" + dir.path().string() +
                                "' QT_QPA_PLATFORM=offscreen " + mscore + " -o '" + pdf + "' '" + in + "' >'" + log +
                                "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << s.name << ": " << read_file(log);
    std::error_code ec;
    EXPECT_GT(fs::file_size(pdf, ec), 0u) << s.name << ": no PDF; " << read_file(log);
  }
}

// The hymn page merged with itself, through the interface and through the
// driver: its four parts with both pages' bars, numbered 1 to 16.
TEST_F(SamplePages, HymnPageMergesWithItself) {
  namespace xml = kyv::musicxml::xml;
  const std::string hymn = std::string(KYV_SAMPLE_MUSICXML) + "/satb-hymn.musicxml";
  const char* paths[] = {hymn.c_str(), hymn.c_str()};
  Text error;
  Text merged(chorvale_kyv_merge_files(paths, 2, error.slot()));
  ASSERT_TRUE(error.null()) << error.str();
  const std::string text = merged.str();
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "the hymn page twice"));
  const xml::Element root = xml::parse(text);
  const auto parts = xml::children_named(root, "part");
  ASSERT_EQ(parts.size(), 4u);
  std::vector<std::string> expected;
  for (int i = 1; i <= 16; ++i) expected.push_back(std::to_string(i));
  for (const xml::Element& part : parts) {
    std::vector<std::string> numbers;
    for (const xml::Element& m : xml::children_named(part, "measure")) numbers.push_back(*xml::attribute(m, "number"));
    EXPECT_EQ(numbers, expected);
  }

  ScratchDir dir;
  const std::string out = dir / "merged.musicxml";
  const std::string command =
      std::string("\"") + KYV_CLI + "\" merge --out \"" + out + "\" \"" + hymn + "\" \"" + hymn + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(read_file(out), text);
}

// The three pages of one chorale, each recognised by the driver, merge (by
// the driver and through the interface alike) into the source's four parts
// of twelve bars: page 2 leaves out the resting alto's staff, which the merge
// gives whole-bar rests and hides there.
TEST_F(SamplePages, ThreePagesMergeIntoTheSourcesParts) {
  namespace xml = kyv::musicxml::xml;
  std::vector<std::string> files;
  for (const char* page : {"-1", "-2", "-3"})
    files.push_back(std::string(KYV_SAMPLE_MUSICXML) + "/three-pages" + page + ".musicxml");
  ScratchDir dir;
  const std::string out = dir / "merged.musicxml";
  std::string command = std::string("\"") + KYV_CLI + "\" merge --out \"" + out + "\"";
  for (const std::string& f : files) command += " \"" + f + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string text = read_file(out);
  const char* paths[] = {files[0].c_str(), files[1].c_str(), files[2].c_str()};
  Text error;
  Text merged(chorvale_kyv_merge_files(paths, 3, error.slot()));
  ASSERT_TRUE(error.null()) << error.str();
  EXPECT_EQ(merged.str(), text);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "three pages merged"));

  const xml::Element root = xml::parse(text);
  const auto parts = xml::children_named(root, "part");
  ASSERT_EQ(parts.size(), 4u);
  std::vector<std::string> numbers_expected;
  for (int i = 1; i <= 12; ++i) numbers_expected.push_back(std::to_string(i));
  for (std::size_t k = 0; k < parts.size(); ++k) {
    SCOPED_TRACE("part " + std::to_string(k + 1));
    const auto measures = xml::children_named(parts[k].get(), "measure");
    std::vector<std::string> numbers;
    for (const xml::Element& m : measures) numbers.push_back(*xml::attribute(m, "number"));
    EXPECT_EQ(numbers, numbers_expected);
    ASSERT_EQ(measures.size(), 12u);
    for (const std::size_t start : {4u, 8u}) {
      const xml::Element* print = xml::first_child(measures[start].get(), "print");
      ASSERT_NE(print, nullptr) << "bar " << start + 1;
      EXPECT_NE(xml::attribute(*print, "new-page"), nullptr) << "bar " << start + 1;
    }
  }
  // The alto: whole-bar rests through page 2, its staff hidden there and
  // shown again on page 3.
  const auto alto = xml::children_named(parts[1].get(), "measure");
  for (std::size_t bar = 4; bar < 8; ++bar) {
    const auto notes = xml::children_named(alto[bar].get(), "note");
    ASSERT_EQ(notes.size(), 1u) << "bar " << bar + 1;
    const xml::Element* rest = xml::first_child(notes[0].get(), "rest");
    ASSERT_NE(rest, nullptr) << "bar " << bar + 1;
    EXPECT_EQ(*xml::attribute(*rest, "measure"), "yes") << "bar " << bar + 1;
  }
  const auto print_object = [&](std::size_t bar) {
    const xml::Element* attributes = xml::first_child(alto[bar].get(), "attributes");
    const xml::Element* details = attributes ? xml::first_child(*attributes, "staff-details") : nullptr;
    const std::string* value = details ? xml::attribute(*details, "print-object") : nullptr;
    return value ? *value : std::string();
  };
  EXPECT_EQ(print_object(4), "no");
  EXPECT_EQ(print_object(8), "yes");

  // Each part's notes against its block of the source; the floors sit just
  // under what the merge gives with the development models.
  const std::vector<std::string> blocks = {"soprano", "alto", "tenor", "bass"};
  const StaffNotes expected = read_lilypond(read_file(std::string(KYV_SAMPLES_DIR) + "/three-pages.ly"), blocks);
  const StaffNotes found = read_musicxml(text);
  ASSERT_EQ(found.size(), 4u);
  // The tenor misses a note and reads two more (0.9315).
  const double floors[] = {0.99, 0.99, 0.90, 0.99};
  for (std::size_t k = 0; k < 4; ++k) {
    const NoteScore score = match_notes({found[k]}, {expected[k]});
    std::printf("three-pages %s: note F1 %.4f (%zu matched, %zu found, %zu in the source)\n", blocks[k].c_str(),
                score.f1(), score.matched, score.found, score.expected);
    EXPECT_GE(score.f1(), floors[k]) << blocks[k];
  }
}

// Every sample page merges with itself and with the hymn page into a valid
// document holding both pages' bars.
TEST_F(SamplePages, EverySamplePageMerges) {
  namespace xml = kyv::musicxml::xml;
  namespace merge = kyv::musicxml::merge;
  for (const char* name : {"satb-hymn", "piano-vocal", "percussion", "divisi-choir"}) {
    SCOPED_TRACE(name);
    const std::string page = read_file(std::string(KYV_SAMPLE_MUSICXML) + "/" + name + ".musicxml");
    ASSERT_FALSE(page.empty());
    const auto bars_of = [](const std::string& text) {
      std::size_t bars = 0;
      const xml::Element root = xml::parse(text);  // outlives the loop over its parts
      for (const xml::Element& part : xml::children_named(root, "part"))
        bars = std::max(bars, xml::children_named(part, "measure").size());
      return bars;
    };
    for (const std::vector<std::string>& pages :
         std::vector<std::vector<std::string>>{{page, page}, {texts()["satb-hymn"], page}}) {
      merge::MergeReport report;
      const std::string merged = merge::merge_pages(pages, report, {}, {}, {}, {}, {}, std::nullopt, std::nullopt);
      EXPECT_TRUE(kyv::testing::validates_as_musicxml(merged, name));
      std::size_t merged_bars = 0;
      const xml::Element root = xml::parse(merged);
      for (const xml::Element& part : xml::children_named(root, "part")) {
        const std::size_t n = xml::children_named(part, "measure").size();
        if (merged_bars == 0) merged_bars = n;
        EXPECT_EQ(n, merged_bars) << "every merged part holds as many bars";
      }
      const std::size_t joined = std::count_if(report.messages.begin(), report.messages.end(),
                                               [](const std::string& m) { return m.starts_with("measures "); });
      EXPECT_EQ(merged_bars + joined, bars_of(pages[0]) + bars_of(pages[1]));
    }
  }
}

}  // namespace
}  // namespace kyv::interface::testing
