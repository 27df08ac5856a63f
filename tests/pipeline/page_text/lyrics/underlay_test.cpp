// The underlay: syllables read under the staves of small pages bound to the
// notes of their MusicXML and written as <lyric> elements.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "../../scratch.hpp"
#include "pipeline/page_text/lyrics/binding.hpp"
#include "pipeline/page_text/entry.hpp"
#include "pipeline/page_text/base/text_primitives.hpp"
#include "pipeline/page_text/lyrics/underlay.hpp"
#include "score/document.hpp"
#include "staff/base/records.hpp"
#include "support/musicxml_schema.hpp"
#include "text_fixtures.hpp"

namespace kyv::pipeline::page_text {
namespace {

namespace mx = score::musicxml_model;

// A page of `parts` one-staff parts in one system; each part has one measure
// per entry of `bars`, of that many quarter notes (C4 upwards, part p
// starting `shift` × p steps higher). Part p's clef is clefs[p] ("G" or
// "F"), G past the end.
std::string choir_xml(std::size_t parts, const std::vector<int>& bars, const std::string& clefs = "",
                      std::size_t shift = 0) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"4.0\">\n  <part-list>\n";
  for (std::size_t p = 1; p <= parts; ++p)
    xml += "    <score-part id=\"P" + std::to_string(p) + "\">\n      <part-name>V" + std::to_string(p) +
           "</part-name>\n    </score-part>\n";
  xml += "  </part-list>\n";
  const char steps[] = "CDEFGAB";
  for (std::size_t p = 1; p <= parts; ++p) {
    xml += "  <part id=\"P" + std::to_string(p) + "\">\n";
    for (std::size_t m = 0; m < bars.size(); ++m) {
      xml += "    <measure number=\"" + std::to_string(m + 1) + "\">\n";
      if (m == 0)
        xml += "      <attributes>\n        <divisions>1</divisions>\n        <time>\n          <beats>" +
               std::to_string(bars[0]) +
               "</beats>\n          <beat-type>4</beat-type>\n        </time>\n        <clef>\n          " +
               (p - 1 < clefs.size() && clefs[p - 1] == 'F' ? "<sign>F</sign>\n          <line>4</line>"
                                                            : "<sign>G</sign>\n          <line>2</line>") +
               "\n        </clef>\n      </attributes>\n";
      for (int n = 0; n < bars[m]; ++n)
        xml += std::string("      <note>\n        <pitch>\n          <step>") +
               steps[(static_cast<std::size_t>(n) + shift * (p - 1)) % 7] +
               "</step>\n          <octave>4</octave>\n        </pitch>\n        <duration>1</duration>\n"
               "        <voice>1</voice>\n        <type>quarter</type>\n      </note>\n";
      xml += "    </measure>\n";
    }
    xml += "  </part>\n";
  }
  return xml + "</score-partwise>\n";
}

// Staves 120 px apart, unit 10, from x 50 to 650.
PageShape shape_of(std::size_t staves, std::vector<std::uint64_t> per_system) {
  std::vector<StaffGeom> geoms;
  for (std::size_t s = 0; s < staves; ++s) {
    const double top = 100.0 + 120.0 * static_cast<double>(s);
    geoms.push_back({top, top + 40.0, 50.0, 650.0, 10.0});
  }
  PageShape shape(std::move(geoms));
  shape.staffs_per_system = per_system;
  shape.page_staffs_per_system = std::move(per_system);
  return shape;
}

// A head of 8 x 8 px on the middle line of every staff at every x.
Array2<std::uint8_t> heads_at(const PageShape& shape, const std::vector<double>& xs) {
  Array2<std::uint8_t> mask(700, 700);
  for (const StaffGeom& g : shape.staffs)
    for (const double x : xs)
      for (int y = static_cast<int>(g.top + 16); y < static_cast<int>(g.top + 24); ++y)
        for (int c = static_cast<int>(x) - 4; c < static_cast<int>(x) + 4; ++c)
          mask.at(static_cast<std::size_t>(y), static_cast<std::size_t>(c)) = 255;
  return mask;
}

StaffToken word(std::uint64_t staff, double x, std::string text) {
  const double bottom = 140.0 + 120.0 * static_cast<double>(staff);
  return {staff, x, std::move(text), 0.95, 40.0, TextRole::lyric, bottom + 20.0, 14.0};
}

// Each part's lyric texts, note by note ("" for a note without one).
std::vector<std::vector<std::string>> lyrics_of(const std::string& xml) {
  const mx::Document doc = mx::Document::parse(xml);
  std::vector<std::vector<std::string>> out;
  for (const mx::PartView& part : doc.parts) {
    out.emplace_back();
    for (const mx::MeasureView& m : part.measures)
      for (const mx::NoteView& n : m.notes) {
        const mx::ElementRef text = doc.element(static_cast<std::int64_t>(n.element)).find("text");
        const mx::ElementRef syllabic = doc.element(static_cast<std::int64_t>(n.element)).find("syllabic");
        out.back().push_back(text.is_null() ? "" : syllabic.decoded_text() + ":" + text.decoded_text());
      }
  }
  return out;
}

const std::vector<double> kColumns = {150.0, 250.0, 350.0, 450.0};

TEST(WriteUnderlay, FourPartChoirBindsEachStaffsWordsToItsPart) {
  const PageShape shape = shape_of(4, {4});
  const Array2<std::uint8_t> mask = heads_at(shape, kColumns);
  PageTextResult text;
  const std::vector<std::vector<std::string>> words = {{"Light", "of", "morn-", "ing,"},
                                                       {"Sing", "to", "the", "Lord"},
                                                       {"All", "a-", "round", "us"},
                                                       {"Hold", "us", "to", "end."}};
  for (std::uint64_t s = 0; s < 4; ++s)
    for (std::size_t k = 0; k < 4; ++k) text.staffs.push_back(word(s, kColumns[k] + 3.0, words[s][k]));
  std::vector<BindTraceBar> trace;
  const std::string xml = choir_xml(4, {4});
  const std::string out = write_underlay({}, {}, xml, text, mask, shape, nullptr, trace);

  EXPECT_THAT(lyrics_of(out),
              ::testing::ElementsAre(::testing::ElementsAre("single:Light", "single:of", "begin:morn", "end:ing,"),
                                     ::testing::ElementsAre("single:Sing", "single:to", "single:the", "single:Lord"),
                                     ::testing::ElementsAre("single:All", "begin:a", "end:round", "single:us"),
                                     ::testing::ElementsAre("single:Hold", "single:us", "single:to", "single:end.")));
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(out, "four-part choir page"));
  EXPECT_EQ(trace.size(), 4u);
}

// A keyboard under one voice (three staves per system) sings only on the top
// staff: words under the keyboard staves stay off its parts.
TEST(WriteUnderlay, ThreeStaffSystemsBindOnlyTheVoice) {
  const PageShape shape = shape_of(3, {3});
  const Array2<std::uint8_t> mask = heads_at(shape, kColumns);
  PageTextResult text;
  for (std::uint64_t s = 0; s < 2; ++s)
    for (std::size_t k = 0; k < 4; ++k) text.staffs.push_back(word(s, kColumns[k], s == 0 ? "la" : "lo"));
  std::vector<BindTraceBar> trace;
  const std::string out = write_underlay({}, {}, choir_xml(3, {4}), text, mask, shape, nullptr, trace);
  const auto lyrics = lyrics_of(out);
  ASSERT_EQ(lyrics.size(), 3u);
  EXPECT_THAT(lyrics[0], ::testing::Each("single:la"));
  EXPECT_THAT(lyrics[1], ::testing::Each(""));
  EXPECT_THAT(lyrics[2], ::testing::Each(""));
}

// One part of two staves, a bar of four quarters a system: the upper staff
// in voice 1, the lower in voice 5.
std::string duet_xml(std::size_t systems) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"4.0\">\n  <part-list>\n"
      "    <score-part id=\"P1\">\n      <part-name>V1</part-name>\n    </score-part>\n  </part-list>\n"
      "  <part id=\"P1\">\n";
  const auto notes = [](int staff, int voice, const char* step) {
    std::string out;
    for (int n = 0; n < 4; ++n)
      out += std::string("      <note>\n        <pitch>\n          <step>") + step +
             "</step>\n          <octave>4</octave>\n        </pitch>\n        <duration>1</duration>\n"
             "        <voice>" +
             std::to_string(voice) + "</voice>\n        <type>quarter</type>\n        <staff>" + std::to_string(staff) +
             "</staff>\n      </note>\n";
    return out;
  };
  for (std::size_t m = 0; m < systems; ++m) {
    xml += "    <measure number=\"" + std::to_string(m + 1) + "\">\n";
    if (m > 0) xml += "      <print new-system=\"yes\"/>\n";
    if (m == 0)
      xml +=
          "      <attributes>\n        <divisions>1</divisions>\n        <time>\n          <beats>4</beats>\n"
          "          <beat-type>4</beat-type>\n        </time>\n        <staves>2</staves>\n"
          "        <clef number=\"1\">\n          <sign>G</sign>\n          <line>2</line>\n        </clef>\n"
          "        <clef number=\"2\">\n          <sign>F</sign>\n          <line>4</line>\n        </clef>\n"
          "      </attributes>\n";
    xml += notes(1, 1, "E") + "      <backup>\n        <duration>4</duration>\n      </backup>\n" + notes(2, 5, "C");
    xml += "    </measure>\n";
  }
  return xml + "  </part>\n</score-partwise>\n";
}

// A duet read as one part of two-staff systems: the words under the lower
// staff go to its notes in every system, the last one's and a one-system
// page's too.
TEST(WriteUnderlay, ADuetsLowerStaffSingsInEverySystem) {
  const std::vector<std::string> la(4, "single:la"), lo(4, "single:lo");
  for (const std::size_t systems : {1u, 2u}) {
    const PageShape shape = shape_of(2 * systems, std::vector<std::uint64_t>(systems, 2));
    const Array2<std::uint8_t> mask = heads_at(shape, kColumns);
    PageTextResult text;
    for (std::uint64_t s = 0; s < 2 * systems; ++s)
      for (std::size_t k = 0; k < 4; ++k) text.staffs.push_back(word(s, kColumns[k], s % 2 == 0 ? "la" : "lo"));
    std::vector<BindTraceBar> trace;
    const std::string out = write_underlay({}, {}, duet_xml(systems), text, mask, shape, nullptr, trace);
    const auto lyrics = lyrics_of(out);
    ASSERT_EQ(lyrics.size(), 1u);
    std::vector<std::string> expected;
    for (std::size_t m = 0; m < systems; ++m) {
      expected.insert(expected.end(), la.begin(), la.end());
      expected.insert(expected.end(), lo.begin(), lo.end());
    }
    EXPECT_EQ(lyrics[0], expected) << systems << " systems";
    EXPECT_TRUE(kyv::testing::validates_as_musicxml(out, "duet page")) << systems;
  }
}

TEST(WriteUnderlay, APageThatBindsNothingComesBackByteForByte) {
  const PageShape shape = shape_of(4, {4});
  const Array2<std::uint8_t> mask = heads_at(shape, kColumns);
  // Not a byte of the engine's own layout: odd spacing and a comment.
  const std::string xml = choir_xml(4, {4}) + "<!-- kept -->  \n";
  std::vector<BindTraceBar> trace;
  PageTextResult none;
  EXPECT_EQ(write_underlay({}, {}, xml, none, mask, shape, nullptr, trace), xml);
  // Words under the staves but no note they could sit on: still unchanged.
  PageTextResult far;
  for (std::uint64_t s = 0; s < 4; ++s)
    for (const double x : {900.0, 1000.0, 1100.0}) far.staffs.push_back(word(s, x, "la"));
  EXPECT_EQ(write_underlay({}, {}, xml, far, mask, shape, nullptr, trace), xml);
  // No staves at all.
  EXPECT_EQ(write_underlay({}, {}, xml, far, mask, PageShape{}, nullptr, trace), xml);
}

// Without a note-head mask there are no columns; a staff whose bar line
// splits its system into bars binds each bar's syllables by order. (Four
// syllables over no column would be read as prose.)
TEST(WriteUnderlay, BarsWithoutColumnsBindByOrder) {
  PageShape shape = shape_of(1, {1});
  shape.bar_xs = {{400.0}};
  PageTextResult text;
  for (const auto& [x, t] : std::vector<std::pair<double, std::string>>{{100.0, "Glo-"}, {300.0, "ry"}, {500.0, "be"}})
    text.staffs.push_back(word(0, x, t));
  std::vector<BindTraceBar> trace;
  const std::string out =
      write_underlay({}, {}, choir_xml(1, {2, 1}), text, Array2<std::uint8_t>(), shape, nullptr, trace);
  EXPECT_THAT(lyrics_of(out), ::testing::ElementsAre(::testing::ElementsAre("begin:Glo", "end:ry", "single:be")));
  // Without the order, by place in the bar: the same notes here.
  config::PageTextOptions by_position;
  by_position.bind_by_order = false;
  const std::string xml = choir_xml(1, {2, 1});
  EXPECT_THAT(lyrics_of(write_underlay(by_position, {}, xml, text, Array2<std::uint8_t>(), shape, nullptr, trace)),
              ::testing::ElementsAre(::testing::ElementsAre("begin:Glo", "end:ry", "single:be")));
  config::PageTextOptions by_columns_only = by_position;
  by_columns_only.bind_by_position = false;
  EXPECT_EQ(write_underlay(by_columns_only, {}, xml, text, Array2<std::uint8_t>(), shape, nullptr, trace), xml);
}

// The page run's tracks: per track the top of its staff in each system.
VoiceMap tracks_on(const PageShape& shape, const std::vector<std::vector<std::size_t>>& staves_of_tracks) {
  VoiceMap map;
  for (const std::vector<std::size_t>& staves : staves_of_tracks) {
    std::vector<std::optional<double>>& tops = map.emplace_back();
    for (const std::size_t s : staves) tops.push_back(shape.staffs[s].top);
  }
  return map;
}

std::vector<PartOrigin> from_tracks(const std::vector<std::size_t>& tracks) {
  std::vector<PartOrigin> out;
  for (const std::size_t t : tracks) out.push_back({0, t});
  return out;
}

const std::vector<std::string> kSung = {"single:la", "single:la", "single:la", "single:la"};
const std::vector<std::string> kSilent = {"", "", "", ""};

// A fifth voice beyond the four a choir page sings: its part binds only as
// an extension, with three syllables or more. Placed by the system pattern
// it never binds.
TEST(WriteUnderlayBySlots, AFifthSlotBindsOnlyAsAnExtension) {
  struct Case {
    bool voice_map;
    std::size_t fifth_words;
    bool fifth_sung;
  };
  for (const Case& c : std::vector<Case>{{true, 4, true}, {true, 2, false}, {false, 4, false}}) {
    PageShape shape = shape_of(5, {5});
    if (c.voice_map) shape.voice_map = tracks_on(shape, {{0}, {1}, {2}, {3}, {4}});
    const Array2<std::uint8_t> mask = heads_at(shape, kColumns);
    PageTextResult text;
    for (std::uint64_t s = 0; s < 5; ++s)
      for (std::size_t k = 0; k < (s == 4 ? c.fifth_words : 4); ++k) text.staffs.push_back(word(s, kColumns[k], "la"));
    std::vector<BindTraceBar> trace;
    const auto lyrics = lyrics_of(
        write_underlay({}, {}, choir_xml(5, {4}), text, mask, shape, nullptr, trace, from_tracks({0, 1, 2, 3, 4})));
    ASSERT_EQ(lyrics.size(), 5u);
    for (std::size_t p = 0; p < 4; ++p) EXPECT_EQ(lyrics[p], kSung) << "part " << p;
    EXPECT_EQ(lyrics[4] == kSung, c.fifth_sung) << c.voice_map << " " << c.fifth_words;
  }
}

// Three slots sing one voice; the other two bind as extensions unless the
// page reads as a keyboard: a G staff over an F staff at the bottom, unless
// both stand under a bracket (a choir's tenor and bass).
TEST(WriteUnderlayBySlots, ThreeSlotsAndAKeyboardPair) {
  struct Case {
    const char* clefs;
    std::vector<std::uint8_t> bracketed;
    bool bracketed_tail;
    bool lower_sung;
  };
  for (const Case& c : std::vector<Case>{{"GGG", {}, true, true},
                                         {"GGF", {}, true, false},
                                         {"GGF", {1, 1, 1}, true, true},
                                         {"GGF", {1, 1, 1}, false, false}}) {
    PageShape shape = shape_of(3, {3});
    shape.voice_map = tracks_on(shape, {{0}, {1}, {2}});
    shape.bracketed = c.bracketed;
    const Array2<std::uint8_t> mask = heads_at(shape, kColumns);
    PageTextResult text;
    for (std::uint64_t s = 0; s < 3; ++s)
      for (std::size_t k = 0; k < 4; ++k) text.staffs.push_back(word(s, kColumns[k], "la"));
    config::PageTextOptions options;
    options.bracketed_tail = c.bracketed_tail;
    std::vector<BindTraceBar> trace;
    const auto lyrics = lyrics_of(write_underlay(options, {}, choir_xml(3, {4}, c.clefs), text, mask, shape, nullptr,
                                                 trace, from_tracks({0, 1, 2})));
    ASSERT_EQ(lyrics.size(), 3u);
    EXPECT_EQ(lyrics[0], kSung) << c.clefs;
    for (std::size_t p = 1; p < 3; ++p)
      EXPECT_EQ(lyrics[p], c.lower_sung ? kSung : kSilent) << c.clefs << " part " << p << " " << c.bracketed_tail;
  }
}

// A G staff over an F staff at the bottom reads as a keyboard, but when
// the staff above it holds no words and they hold a verse line's worth, the
// words tell which staves sing: verses under a lower staff of a three-staff
// system are bound there. A few words there (an instrument's expression
// marks) stay off the keyboard's parts.
TEST(WriteUnderlayBySlots, VersesOnlyUnderTheKeyboardPairBindThere) {
  // One bar of eight quarters, a head and a word at each.
  const std::vector<double> columns = {80.0, 150.0, 220.0, 290.0, 360.0, 430.0, 500.0, 570.0};
  struct Case {
    std::vector<std::uint64_t> worded;  // the staves with words under them
    std::size_t words;                  // under the first notes of each
    std::vector<bool> sung;
  };
  for (const Case& c : std::vector<Case>{{{2}, 8, {false, false, true}},
                                         {{1}, 8, {false, true, false}},
                                         {{1, 2}, 8, {false, true, true}},
                                         {{0, 2}, 8, {true, false, false}},
                                         {{2}, 4, {false, false, false}}}) {
    PageShape shape = shape_of(3, {3});
    shape.voice_map = tracks_on(shape, {{0}, {1}, {2}});
    const Array2<std::uint8_t> mask = heads_at(shape, columns);
    PageTextResult text;
    for (const std::uint64_t s : c.worded)
      for (std::size_t k = 0; k < c.words; ++k) text.staffs.push_back(word(s, columns[k], "la"));
    std::vector<BindTraceBar> trace;
    const auto lyrics = lyrics_of(
        write_underlay({}, {}, choir_xml(3, {8}, "GGF"), text, mask, shape, nullptr, trace, from_tracks({0, 1, 2})));
    ASSERT_EQ(lyrics.size(), 3u);
    for (std::size_t p = 0; p < 3; ++p) {
      std::vector<std::string> expected(8, "");
      if (c.sung[p]) std::fill(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(c.words), "single:la");
      EXPECT_EQ(lyrics[p], expected) << "part " << p << " of case " << c.worded.size() << "/" << c.words;
    }
  }
}

// Two parts filed from the upper staff's track share its words. Unless
// re-filed pairs may differ, they must be note for note copies; parts that
// cannot be matched to the slots (and origins that are not one per part)
// fall back to the k-th part on the k-th staff.
TEST(WriteUnderlayBySlots, TwoPartsFiledFromOneStaffShareItsWords) {
  const std::vector<std::string> lo = {"single:lo", "single:lo", "single:lo", "single:lo"};
  struct Case {
    bool refiled_pair_lyrics;
    std::size_t shift;
    std::vector<std::size_t> tracks;
    std::vector<std::vector<std::string>> lyrics;
  };
  for (const Case& c : std::vector<Case>{{true, 0, {0, 0, 1}, {kSung, kSung, lo}},
                                         {false, 0, {0, 0, 1}, {kSung, kSung, lo}},
                                         {true, 2, {0, 0, 1}, {kSung, kSung, lo}},
                                         {false, 2, {0, 0, 1}, {kSung, lo, kSilent}},
                                         {true, 0, {0, 0}, {kSung, lo, kSilent}}}) {
    PageShape shape = shape_of(2, {2});
    shape.voice_map = tracks_on(shape, {{0}, {1}});
    const Array2<std::uint8_t> mask = heads_at(shape, kColumns);
    PageTextResult text;
    for (std::size_t k = 0; k < 4; ++k) {
      text.staffs.push_back(word(0, kColumns[k], "la"));
      text.staffs.push_back(word(1, kColumns[k], "lo"));
    }
    config::PageTextOptions options;
    options.refiled_pair_lyrics = c.refiled_pair_lyrics;
    std::vector<BindTraceBar> trace;
    const std::string out = write_underlay(options, {}, choir_xml(3, {4}, "", c.shift), text, mask, shape, nullptr,
                                           trace, from_tracks(c.tracks));
    EXPECT_EQ(lyrics_of(out), c.lyrics) << c.refiled_pair_lyrics << " " << c.shift << " " << c.tracks.size();
  }
}

// The tracks' tops name their staves as page text names them (half a unit):
// 3 px off at unit 10 the two parts filed from the upper track still share
// its words; 7 px off no staff is named and the k-th part takes the k-th
// staff.
TEST(WriteUnderlayBySlots, TracksNameTheirStavesAsPageTextDoes) {
  const std::vector<std::string> lo = {"single:lo", "single:lo", "single:lo", "single:lo"};
  struct Case {
    double off;
    std::vector<std::optional<std::size_t>> voices;
    std::vector<std::vector<std::string>> lyrics;
  };
  for (const Case& c : std::vector<Case>{{3.0, {0, 1}, {kSung, kSung, lo}},
                                         {7.0, {std::nullopt, std::nullopt}, {kSung, lo, kSilent}}}) {
    PageShape shape = shape_of(2, {2});
    shape.voice_map = VoiceMap{{shape.staffs[0].top + c.off}, {shape.staffs[1].top - c.off}};
    EXPECT_EQ(voice_label_slots(shape.staffs, {}, shape.page_staffs_per_system, shape.voice_map), c.voices) << c.off;
    const Array2<std::uint8_t> mask = heads_at(shape, kColumns);
    PageTextResult text;
    for (std::size_t k = 0; k < 4; ++k) {
      text.staffs.push_back(word(0, kColumns[k], "la"));
      text.staffs.push_back(word(1, kColumns[k], "lo"));
    }
    std::vector<BindTraceBar> trace;
    const std::string out =
        write_underlay({}, {}, choir_xml(3, {4}), text, mask, shape, nullptr, trace, from_tracks({0, 0, 1}));
    EXPECT_EQ(lyrics_of(out), c.lyrics) << c.off;
  }
}

// Words printed over a staff two singers share belong to the upper one, the
// row under it to the lower; an unsure word over the staff gives way to the
// word under it.
TEST(WriteUnderlayBySlots, ASharedStaffsRowOverItGoesToTheUpperSinger) {
  PageShape shape = shape_of(2, {2});
  shape.voice_map = tracks_on(shape, {{0}, {1}});
  const Array2<std::uint8_t> mask = heads_at(shape, kColumns);
  PageTextResult text;
  const std::vector<std::string> over = {"sun", "moon", "star", "sea"};
  for (std::size_t k = 0; k < 4; ++k) {
    StaffToken above = word(0, kColumns[k], over[k]);
    above.y = 80.0;  // two units over the top line
    above.conf = k == 3 ? 0.4 : 0.95;
    text.staffs.push_back(above);
    text.staffs.push_back(word(0, kColumns[k], "la"));
    text.staffs.push_back(word(1, kColumns[k], "lo"));
  }
  std::vector<BindTraceBar> trace;
  const std::string out =
      write_underlay({}, {}, choir_xml(3, {4}), text, mask, shape, nullptr, trace, from_tracks({0, 0, 1}));
  EXPECT_THAT(lyrics_of(out),
              ::testing::ElementsAre(::testing::ElementsAre("single:sun", "single:moon", "single:star", "single:la"),
                                     kSung, ::testing::Each("single:lo")));
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(out, "shared staff with a row over it"));
}

// A reading may hold any bytes: the trace and the MusicXML stay well formed.
TEST(WriteUnderlay, ASyllableOfBrokenUtf8KeepsItsLyricsAndItsTrace) {
  const PageShape shape = shape_of(1, {1});
  const Array2<std::uint8_t> mask = heads_at(shape, kColumns);
  PageTextResult text;
  const std::vector<std::string> words = {"ab", "c\xC3", "de", "fa"};
  for (std::size_t k = 0; k < 4; ++k) text.staffs.push_back(word(0, kColumns[k], words[k]));
  std::vector<BindTraceBar> trace;
  const std::string out = write_underlay({}, {}, choir_xml(1, {4}), text, mask, shape, nullptr, trace);
  EXPECT_THAT(lyrics_of(out), ::testing::ElementsAre(::testing::ElementsAre("single:ab", "single:c\xEF\xBF\xBD",
                                                                            "single:de", "single:fa")));
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(out, "page with a broken syllable"));
  std::string json;
  ASSERT_NO_THROW(json = bind_trace_json(trace));
  EXPECT_NE(json.find("c\xEF\xBF\xBD"), std::string::npos);
}

// The writing step with every switch of its later writers off and no page
// image still writes the lyrics, keeps the bind trace for the dumps and
// leaves the record's musicxml equal to the page's.
TEST(ApplyPageText, WritesTheLyricsWithTheLaterWritersSwitchedOff) {
  pipeline::testing::Scratch models;
  std::ofstream(models.dir / "en_words.txt") << "light\n";
  const PageShape shape = shape_of(1, {1});
  const Array2<std::uint8_t> mask = heads_at(shape, kColumns);
  config::PageTextOptions off;
  off.lang = "en";
  for (bool* s : {&off.lower_half_bars, &off.closing_cut, &off.hairpins, &off.octave_lines, &off.octave_dashes,
                  &off.hand_marks, &off.no_chord, &off.tuplet_numeral, &off.word_bracket_peel})
    *s = false;
  for (const bool with_words : {true, false}) {
    PageTextPage page;
    page.staff_geoms = shape.staffs;
    if (with_words)
      for (std::size_t k = 0; k < 4; ++k) page.result.staffs.push_back(word(0, kColumns[k], "la"));
    const std::string xml = choir_xml(1, {4});
    std::string text = xml;
    ::testing::internal::CaptureStderr();
    page = apply_page_text(off, {}, text, std::move(page), mask, shape, nullptr, 700.0, models.dir.string());
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(page.musicxml, text);
    if (with_words) {
      EXPECT_THAT(lyrics_of(text), ::testing::ElementsAre(::testing::Each("single:la")));
      ASSERT_EQ(page.dump_files.size(), 1u);
      EXPECT_EQ(page.dump_files[0].first, "11_2_bind_trace.json");
    } else {
      EXPECT_EQ(text, xml);  // nothing bound: byte for byte, and no dump
      EXPECT_TRUE(page.dump_files.empty());
    }
  }
}

staff::MultiStaff system_of_staves(const std::vector<std::pair<float, staff::StaffKind>>& staves) {
  std::vector<staff::Staff> records;
  for (const auto& [top, kind] : staves) {
    staff::Staff s;
    s.min_x = 50.0f;
    s.max_x = 650.0f;
    s.min_y = top;
    s.max_y = top + 40.0f;
    s.unit = 10.0f;
    s.kind = kind;
    records.push_back(s);
  }
  return staff::MultiStaff(std::move(records), std::vector<staff::RotatedBoundingBox>{});
}

// A track standing on a braced pair read as one staff, with two one-staff
// parts filed from it: the lower part sings the pair's lower staff. Without
// the pair both read the upper staff's words, as copies of one line.
TEST(WriteUnderlayBySlots, TwoPartsFromAFusedPairTakeItsTwoStaves) {
  const std::vector<std::string> lo = {"single:lo", "single:lo", "single:lo", "single:lo"};
  const std::vector<std::string> lu = {"single:lu", "single:lu", "single:lu", "single:lu"};
  for (const bool fused : {true, false}) {
    PageShape shape = shape_of(3, {3});
    std::vector<staff::MultiStaff> systems = {
        system_of_staves({{100.0f, staff::StaffKind::five_line}, {340.0f, staff::StaffKind::five_line}})};
    systems[0].staves[0].grand_staff = fused;
    shape.systems = &systems;
    shape.voice_map = tracks_on(shape, {{0}, {2}});
    const Array2<std::uint8_t> mask = heads_at(shape, kColumns);
    PageTextResult text;
    for (std::size_t k = 0; k < 4; ++k)
      for (std::uint64_t s = 0; s < 3; ++s)
        text.staffs.push_back(word(s, kColumns[k], s == 0 ? "la" : s == 1 ? "lo" : "lu"));
    std::vector<BindTraceBar> trace;
    const std::string out =
        write_underlay({}, {}, choir_xml(3, {4}), text, mask, shape, nullptr, trace, from_tracks({0, 0, 1}));
    EXPECT_EQ(lyrics_of(out), (std::vector<std::vector<std::string>>{kSung, fused ? lo : kSung, lu})) << fused;
  }
}

TEST(BandLimits, MidwayToTheNeighboursAndThePageEdgesAtTheEnds) {
  const std::vector<staff::MultiStaff> systems = {
      system_of_staves({{100.0f, staff::StaffKind::five_line}, {160.0f, staff::StaffKind::five_line}}),
      system_of_staves({{300.0f, staff::StaffKind::five_line}}), staff::MultiStaff(),
      system_of_staves({{500.0f, staff::StaffKind::five_line}})};
  struct Case {
    std::size_t a, b;
    float top, bottom;
  };
  // Between systems 0 and 1: (200 + 300) / 2. An empty system counts as row 0.
  for (const Case& c : std::vector<Case>{{0, 0, 0.0f, 250.0f},
                                         {1, 1, 250.0f, 170.0f},
                                         {3, 3, 250.0f, 800.0f},
                                         {0, 3, 0.0f, 800.0f},
                                         {2, 3, 170.0f, 800.0f}})
    EXPECT_EQ(band_limits(systems, c.a, c.b, 800.0), std::make_pair(c.top, c.bottom)) << c.a << ".." << c.b;
  EXPECT_EQ(band_limits({}, 0, 0, 800.0), std::make_pair(0.0f, 800.0f));
}

// A page cut into two fragments below a system of one one-line staff: each
// fragment gets the words of its own band, numbered by the counted systems.
TEST(ApplyPageTextBand, EachFragmentCarriesTheWordsOfItsBand) {
  pipeline::testing::Scratch models;
  std::ofstream(models.dir / "en_words.txt") << "la\nlo\n";
  config::PageTextOptions options;
  options.lang = "en";
  PageShape shape = shape_of(3, {1, 1, 1});
  shape.staff_kinds = {1, 0, 0};
  const std::vector<staff::MultiStaff> all = {system_of_staves({{100.0f, staff::StaffKind::one_line}}),
                                              system_of_staves({{220.0f, staff::StaffKind::five_line}}),
                                              system_of_staves({{340.0f, staff::StaffKind::five_line}})};
  const std::vector<staff::MultiStaff> counted(all.begin() + 1, all.end());
  shape.systems = &all;
  const Array2<std::uint8_t> mask = heads_at(shape, kColumns);

  for (const bool lower_words : {true, false}) {
    PageTextPage page;
    page.staff_geoms = shape.staffs;
    page.printed_page = 7;
    for (std::size_t k = 0; k < 4; ++k) {
      page.result.staffs.push_back(word(0, kColumns[k], "xx"));
      page.result.staffs.push_back(word(1, kColumns[k], "la"));
      if (lower_words) page.result.staffs.push_back(word(2, kColumns[k], "lo"));
    }
    const std::string xml = choir_xml(1, {4});
    std::vector<std::string> fragments;
    for (std::size_t band = 0; band < 2; ++band) {
      std::string text = xml;
      ::testing::internal::CaptureStderr();
      const PageTextPage out = apply_page_text_band(options, {}, text, page, mask, shape, counted, nullptr, 700.0, band,
                                                    band, models.dir.string(), nullptr);
      ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(out.printed_page, std::optional<std::uint64_t>(7));
      EXPECT_TRUE(out.dump_files.empty());
      fragments.push_back(out.musicxml);
    }
    EXPECT_THAT(lyrics_of(fragments[0]), ::testing::ElementsAre(::testing::Each("single:la")));
    EXPECT_TRUE(kyv::testing::validates_as_musicxml(fragments[0], "upper band of a cut page"));
    if (lower_words) {
      EXPECT_THAT(lyrics_of(fragments[1]), ::testing::ElementsAre(::testing::Each("single:lo")));
      EXPECT_TRUE(kyv::testing::validates_as_musicxml(fragments[1], "lower band of a cut page"));
    } else {
      EXPECT_EQ(fragments[1], xml);  // no words in the band: byte for byte
    }
  }
}

// A band of one-line staves only has no staves to write to.
TEST(ApplyPageTextBand, ABandOfOneLineStavesComesBackUnchanged) {
  PageShape shape = shape_of(2, {1, 1});
  shape.staff_kinds = {1, 0};
  const std::vector<staff::MultiStaff> all = {system_of_staves({{100.0f, staff::StaffKind::one_line}}),
                                              system_of_staves({{220.0f, staff::StaffKind::five_line}})};
  shape.systems = &all;
  PageTextPage page;
  for (const std::uint64_t s : {0u, 1u}) page.result.staffs.push_back(word(s, kColumns[0], "la"));
  const std::string xml = choir_xml(1, {4});
  std::string text = xml;
  // Counted system 1 does not exist: the range is empty.
  const PageTextPage out = apply_page_text_band({}, {}, text, page, heads_at(shape, kColumns), shape, {all[1]}, nullptr,
                                                700.0, 1, 1, "", nullptr);
  EXPECT_EQ(out.musicxml, xml);
  EXPECT_TRUE(text.empty());
}

TEST(UnderlayFilters, HeadLettersAndJunk) {
  const StaffGeom staff{100.0, 140.0, 50.0, 650.0, 10.0};
  struct HeadCase {
    const char* text;
    double x, y;
    bool head;
  };
  for (const HeadCase& c : std::vector<HeadCase>{{"o", 300, 81, true},
                                                 {"o", 300, 79, false},
                                                 {"o,", 300, 120, true},
                                                 {"(0)", 300, 150, true},
                                                 {"oo", 300, 120, false},
                                                 {"ob", 300, 120, false},
                                                 {"O", 35, 120, false},
                                                 {"\xD0\x9E", 300, 120, true}})
    EXPECT_EQ(is_head_letter(c.text, staff, c.x, c.y, 12.0), c.head) << c.text << " at " << c.x << "," << c.y;

  struct JunkCase {
    const char* text;
    bool cyrillic;
    double conf, top;
    bool junk;
  };
  for (const JunkCase& c : std::vector<JunkCase>{{"\xE2\x80\x93", false, 0.1, 120, false},
                                                 {"\xD0\x96", false, 0.99, 160, true},
                                                 {"\xC3\xA9", true, 0.99, 160, true},
                                                 {"\xC3\xA9", false, 0.99, 160, false},
                                                 {"t", false, 0.4, 160, true},
                                                 {"a", false, 0.4, 160, false},
                                                 {"a", false, 0.4, 120, true},
                                                 {"to", false, 0.4, 160, false},
                                                 {"to", false, 0.4, 120, true},
                                                 {"12", false, 0.4, 160, true},
                                                 {"12", false, 0.5, 120, false}})
    EXPECT_EQ(is_junk_crop(c.text, c.cyrillic, c.conf, c.top, 100.0, 140.0), c.junk)
        << c.text << " conf " << c.conf << " top " << c.top;
}

TEST(UnderlayFilters, LenientCodePoints) {
  EXPECT_THAT(utf8_code_points("a\xC3\xA9\xD0"), ::testing::ElementsAre(0x61u, 0xE9u, 0xD0u));
  EXPECT_THAT(utf8_code_points("\xF0\x9F\x8E\xB5"), ::testing::ElementsAre(0x1F3B5u));
  EXPECT_THAT(utf8_code_points("\xE2\x80"), ::testing::ElementsAre(0xE2u, 0x80u));
}

TEST(MarksAreNotLyrics, WhatReadsAsAMark) {
  struct Case {
    const char* text;
    bool mark;
  };
  for (const Case& c : std::vector<Case>{{"Am7", true},
                                         {"F#", true},
                                         {"Bb", true},
                                         {"gis", true},
                                         {"es", true},
                                         {"6", true},
                                         {"4 3", true},
                                         {"#6", true},
                                         {"6/4", true},
                                         {"M", true},
                                         {"M.", true},
                                         {"am", false},
                                         {"Ky", false},
                                         {"love", false},
                                         {"4.", false},
                                         {"his", true},
                                         {"Amen", false},
                                         {"", false}})
    EXPECT_EQ(reads_as_mark(c.text), c.mark) << c.text;

  // A staff from 300 to 340, the next one at 500: over the staff every mark
  // goes; under it, nearer the next staff, only a chord name or a figure.
  const StaffGeom staff{300, 340, 100, 900, 10};
  struct Place {
    const char* text;
    double y;
    std::optional<double> next_top;
    bool dropped;
  };
  for (const Place& p : std::vector<Place>{{"gis", 280, 500.0, true},
                                           {"M", 280, std::nullopt, true},
                                           {"Am", 470, 500.0, true},
                                           {"6", 470, 500.0, true},
                                           {"his", 470, 500.0, false},  // a verse's word
                                           {"a", 470, 500.0, false},
                                           {"Am", 360, 500.0, false},  // the staff's own row
                                           {"Am", 470, std::nullopt, false}})
    EXPECT_EQ(is_mark_crop(p.text, p.y, staff, p.next_top), p.dropped) << p.text << " " << p.y;
}

TEST(MarksAreNotLyrics, AnnotationsOverTheStaffAreNoSyllables) {
  // A chord name, a figure and a single letter over the staff, the verse
  // under it.
  PageShape shape{std::vector<StaffGeom>{{300, 340, 100, 1800, 10}, {600, 640, 100, 1800, 10}}};
  shape.staffs_per_system = {1, 1};
  shape.page_staffs_per_system = {1, 1};
  PageTextResult result;
  for (const auto& [x, y, text] : std::vector<std::tuple<double, double, const char*>>{{300, 285, "Am"},
                                                                                       {500, 285, "6"},
                                                                                       {700, 285, "M"},
                                                                                       {300, 365, "Love"},
                                                                                       {500, 365, "is"},
                                                                                       {700, 365, "kind"}})
    result.staffs.push_back(fixtures::crop_at(0, x, y, text, 60, 0.9, 12));
  const Array2<std::uint8_t> no_heads;
  const UnderlayRows rows = build_underlay_rows({}, {}, result, no_heads, shape, nullptr, 1, 1);
  std::vector<std::string> sung;
  for (const std::vector<UnderlaySyllable>& row : rows.rows[0])
    for (const UnderlaySyllable& y : row) sung.push_back(y.text);
  EXPECT_EQ(sung, (std::vector<std::string>{"Love", "is", "kind"}));
}

}  // namespace
}  // namespace kyv::pipeline::page_text
