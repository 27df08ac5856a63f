// The parts vote on the time signature of every measure column, and every
// part then carries exactly the decisions.
#include "musicxml/merge/merge_meter.hpp"

#include <gtest/gtest.h>

#include <map>

#include "merge_fixtures.hpp"
#include "merge_pages.hpp"
#include "musicxml/writer.hpp"
#include "musicxml/xml/xml_text.hpp"
#include "support/musescore.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::musicxml::merge {
namespace merge_meter_test {
namespace {

using kyv::musicxml::testing::markup;

// Serves both as input and, passed through compact(), as the expected markup, so a hidden time
// must be expected as hidden too.
std::string time_of(int beats, int beat_type, bool hidden = false) {
  return std::string("<time") + (hidden ? " print-object=\"no\"" : "") + "><beats>" + std::to_string(beats) +
         "</beats><beat-type>" + std::to_string(beat_type) + "</beat-type></time>";
}

std::string note(int duration) {
  return "<note><pitch><step>C</step><octave>4</octave></pitch><duration>" + std::to_string(duration) +
         "</duration></note>";
}

struct PartPlan {
  // Columns count from 0, so a head or a length keyed at this number or above is never reached.
  std::size_t measures = 24;
  std::map<std::size_t, std::string> heads;  // what opens the measure, before its note
  std::map<std::size_t, int> lengths;        // from this column on; 4 before the first
};

// Builds only what the meter code is tested on: parts, measures, one note in each. Attributes,
// clefs and a part list are left out unless a head brings them.
xml::Element root_of(const std::vector<PartPlan>& plans) {
  std::string text = "<score-partwise>";
  for (const PartPlan& p : plans) {
    text += "<part>";
    int length = 4;
    for (std::size_t c = 0; c < p.measures; ++c) {
      // A length holds until the next one listed: {{0, 3}, {16, 2}} gives bars of 3 in columns 0
      // to 15 and bars of 2 from there on.
      if (const auto it = p.lengths.find(c); it != p.lengths.end()) length = it->second;
      const auto head = p.heads.find(c);
      text += "<measure>";
      // With divisions of 1 the lengths count quarters. The divisions get an attributes element of
      // their own, so a head with attributes in column 0 makes a second one, which can be emptied
      // and removed without losing them.
      if (c == 0) text += "<attributes><divisions>1</divisions></attributes>";
      text += (head != p.heads.end() ? head->second : "") + note(length) + "</measure>";
    }
    text += "</part>";
  }
  return xml::parse(text + "</score-partwise>");
}

std::string attrs(const std::string& inner) { return "<attributes>" + inner + "</attributes>"; }

// Per part, the markup of each measure's <time> elements, where there are any.
std::vector<std::map<std::size_t, std::string>> times_of(const xml::Element& root) {
  std::vector<std::map<std::size_t, std::string>> out;
  for (const xml::Element& part : xml::children_named(root, "part")) {
    // Added even for a part without times, so that the index in the result is the index of the
    // part. The reference is good only until the next emplace_back, which comes in the next round.
    auto& times = out.emplace_back();
    const auto measures = xml::children_named(part, "measure");
    // A measure without a time gets no key, so comparing with an empty map proves there is none.
    // Several times in one measure are joined, so a duplicate shows up as a mismatch.
    for (std::size_t c = 0; c < measures.size(); ++c)
      for (const xml::Element& a : xml::children_named(measures[c].get(), "attributes"))
        for (const xml::Element& t : xml::children_named(a, "time")) times[c] += markup(t);
  }
  return out;
}

// Parsing and writing back gives an expected fragment the same spelling as the result, such as a
// start and an end tag for an element written here as empty.
std::string compact(const std::string& fragment) { return markup(xml::parse(fragment)); }

// Three of four parts open in 3/4, so the 4/4 of the last one is overruled. At column 16 only two
// parts have the 2/4, but the bars of all four shrink to two quarters there, and the other two
// parts receive it.
TEST(Meter, MajorityAtTheOpeningAndAChangeOneVoiceMissed) {
  const std::string three = time_of(3, 4), four = time_of(4, 4), two = time_of(2, 4);
  std::vector<PartPlan> plans(4);
  // The fourth part is the one outvoted, although its bars are as long as those of the others.
  for (std::size_t k = 0; k < 3; ++k) plans[k].heads[0] = attrs(three);
  plans[3].heads[0] = attrs(four);
  for (PartPlan& p : plans) p.lengths = {{0, 3}, {16, 2}};
  plans[0].heads[16] = attrs(two);
  plans[1].heads[16] = attrs(two);
  plans[2].heads[16] = attrs("<key><fifths>0</fifths></key>");
  plans[3].heads[16] = "<print new-system=\"yes\"/>";
  xml::Element root = root_of(plans);
  // The empty second argument means that no part opens with padding, so all of them vote at column
  // 0.
  settle_meter(root, {});
  const std::map<std::size_t, std::string> expected = {{0, compact(three)}, {16, compact(two)}};
  for (const auto& times : times_of(root)) EXPECT_EQ(times, expected);
  // Placed after the key, or in a new <attributes> after a leading print.
  const auto m17 = [&](std::size_t k) {
    return markup(xml::children_named(xml::children_named(root, "part")[k].get(), "measure")[16]);
  };
  EXPECT_EQ(m17(2), compact("<measure>" + attrs("<key><fifths>0</fifths></key>" + two) + note(2) + "</measure>"));
  EXPECT_EQ(m17(3), compact("<measure><print new-system=\"yes\"/>" + attrs(two) + note(2) + "</measure>"));
}

// Hidden times still vote. The number of parts decides first, then which meter the bars fit, and
// last the order of the parts.
TEST(Meter, HiddenOpeningsDecidedByCountThenByFit) {
  // One hidden 6/8 alone is decided.
  std::vector<PartPlan> plans(2);
  // The bars of four quarters do not fit 6/8, which lasts 6 * 4 / 8 = 3, but with no rival it is
  // decided all the same and stays hidden.
  plans[0].heads[0] = attrs(time_of(6, 8, true));
  xml::Element root = root_of(plans);
  auto decisions = vote_meters(root, {});
  ASSERT_TRUE(decisions[0].has_value());
  EXPECT_EQ(markup(*decisions[0]), compact(time_of(6, 8, true)));

  // Hidden 2/4 seen first against hidden 6/8: the bars of three quarters fit
  // 6/8 only.
  plans[0].heads[0] = attrs(time_of(2, 4, true));
  // One vote each, so the count is a tie. 6/8 lasts three quarters and 2/4 two, and with bars of 3
  // the second part's time wins.
  plans[1].heads[0] = attrs(time_of(6, 8, true));
  for (PartPlan& p : plans) p.lengths = {{0, 3}};
  root = root_of(plans);
  decisions = vote_meters(root, {});
  ASSERT_TRUE(decisions[0].has_value());
  EXPECT_EQ(meter_key(*decisions[0]), "<beats>6</beats><beat-type>8</beat-type>");
  // With bars that fit neither, the first seen wins.
  for (PartPlan& p : plans) p.lengths = {{0, 5}};
  // The root is a temporary that is gone before the next line reads the decision, so a decision
  // must hold its own element.
  decisions = vote_meters(root_of(plans), {});
  EXPECT_EQ(meter_key(*decisions[0]), "<beats>2</beats><beat-type>4</beat-type>");
}

// A time is unbacked when neither enough parts nor the bars support it: one part in three has the
// 3/4 at column 20, and the bars there still last four quarters.
TEST(Meter, UnbackedTimesRemovedUnlessSomePartIsUnmeasured) {
  std::vector<PartPlan> plans(3);
  for (PartPlan& p : plans) p.heads[0] = attrs(time_of(4, 4));
  plans[1].heads[20] = attrs(time_of(3, 4));
  xml::Element root = root_of(plans);
  settle_meter(root, {});
  for (const auto& times : times_of(root))
    EXPECT_EQ(times, (std::map<std::size_t, std::string>{{0, compact(time_of(4, 4))}}));
  // The 3/4's emptied <attributes> goes with it.
  EXPECT_EQ(xml::children_named(xml::children_named(xml::children_named(root, "part")[1].get(), "measure")[20].get(),
                                "attributes")
                .size(),
            0u);

  // One part without meter at column 8 switches off the settling for the whole score. Even the 3/4
  // at column 20, removed above, now stays.
  plans[2].heads[8] = attrs("<time><senza-misura/></time>");
  root = root_of(plans);
  // settle_meter works in place, so the comparison needs a copy taken before it.
  const xml::Element before = root;
  settle_meter(root, {});
  EXPECT_EQ(markup(root), markup(before));
}

// The flags go by part, in part order, and true takes that part out of the vote at the opening.
TEST(Meter, PartsOpeningWithPaddingDoNotVoteAtTheOpening) {
  std::vector<PartPlan> plans(2);
  plans[0].heads[0] = attrs(time_of(2, 4));
  plans[1].heads[0] = attrs(time_of(3, 4));
  const xml::Element root = root_of(plans);
  // One vote each, and the bars of four quarters fit neither 2/4 nor 3/4, so the first part wins.
  // With that part flagged below, the 3/4 is the only vote left.
  EXPECT_EQ(meter_key(*vote_meters(root, {})[0]), "<beats>2</beats><beat-type>4</beat-type>");
  EXPECT_EQ(meter_key(*vote_meters(root, {true, false})[0]), "<beats>3</beats><beat-type>4</beat-type>");
  // Symbols do not split a vote: the first element seen is the one copied.
  plans[0].heads[0] = attrs("<time symbol=\"common\"><beats>4</beats><beat-type>4</beat-type></time>");
  // Both parts have the same beats and beat type and so vote for one meter, whether or not a
  // symbol is given. The copy comes from the first part and brings its symbol along.
  plans[1].heads[0] = attrs(time_of(4, 4));
  EXPECT_EQ(markup(*vote_meters(root_of(plans), {})[0]),
            compact("<time symbol=\"common\"><beats>4</beats><beat-type>4</beat-type></time>"));
}

// Opens a page as unmeasured in the tests below.
const std::string kSenza = attrs("<time><senza-misura/></time>");

// A page of two parts alike: four measures of the given lengths.
xml::Element page_of(const std::map<std::size_t, std::string>& heads, std::vector<int> lengths) {
  // The number of lengths sets the number of measures, and every column has its own length, so
  // nothing carries over. As both parts are alike, each bar counts twice in the messages: four
  // fitting measures read as 8 bars.
  PartPlan plan;
  plan.measures = lengths.size();
  plan.heads = heads;
  for (std::size_t c = 0; c < lengths.size(); ++c) plan.lengths[c] = lengths[c];
  return root_of({plan, plan});
}

// One run over consecutive pages. There must be one entry in times for each page, since the check
// indexes it by page, and an empty entry means that the page carries no time at all.
struct PagesCase {
  const char* what;
  std::vector<xml::Element> pages;
  std::vector<std::map<std::size_t, std::string>> times;  // of the first part of each page, after
  // The complete list in order, so an empty one also checks that nothing is reported.
  std::vector<std::string> messages;
};

// Taken by value because the run rewrites the pages in place.
void expect_pages(std::vector<PagesCase> cases) {
  for (PagesCase& c : cases) {
    std::vector<std::string> messages;
    // All pages go in at once: the meter in force is handed on from page to page, and a first page
    // can also take its meter from the page after it.
    continue_meter_across_pages(c.pages, messages);
    EXPECT_EQ(messages, c.messages) << c.what;
    for (std::size_t p = 0; p < c.pages.size(); ++p) {
      const auto times = times_of(c.pages[p]);
      // Only the first part is compared with the table. The next check holds the second part to
      // the first, so a change made in one part alone fails.
      EXPECT_EQ(times[0], c.times[p]) << c.what << ", page " << p + 1;
      EXPECT_EQ(times[1], times[0]) << c.what << ", page " << p + 1;
    }
  }
}

// The meter in force is tried first and goes on if at least half of the page's bars fit it, even
// when another fits as many. Otherwise the page takes the meter most of its bars keep, and if
// there is none it stays unmeasured. A continued meter is not written again, so such a page ends
// with no time.
TEST(MeterAcrossPages, AnUnmeasuredPageTakesTheMeterInForceWhenItsBarsFit) {
  const std::string six = attrs(time_of(6, 8));  // a bar of 3 at divisions 1
  // As long as a bar of 6/8, so the length alone cannot tell the two apart. What was in force
  // before decides the name: bars of three quarters after a page in 4/4 become 3/4, not the 6/8 of
  // two pages back.
  const std::string three = attrs(time_of(3, 4));
  // A change inside a page is found by splitting it. For bars of 4, 4, 2, 2, 2 after 4/4, two fit
  // the old meter and three fit 2/4. That is 5 in each part and 10 in the message, and the 2/4 is
  // written at column 2, which the message calls measure 3. A first page has no meter before it,
  // so the one taken from page 2 has to be written there, and shown, even if page 2 hides it.
  expect_pages({
      {"6/8 printed on page 1 only",
       {page_of({{0, six}}, {3, 3, 3, 3}), page_of({{0, kSenza}}, {3, 3, 3, 3}), page_of({{0, kSenza}}, {3, 3, 3, 3})},
       {{{0, compact(time_of(6, 8))}}, {}, {}},
       {"page 2: senza misura replaced by the meter of page 1 (8 bar(s) fit)",
        "page 3: senza misura replaced by the meter of page 1 (8 bar(s) fit)"}},
      // Senza misura stands only where no meter fits the page's bars.
      {"no bar of page 2 fits 6/8, all fit 4/4: page 2 takes 4/4, and page 3's bars of three quarters 3/4",
       {page_of({{0, six}}, {3, 3, 3, 3}), page_of({{0, kSenza}}, {4, 4, 4, 4}), page_of({{0, kSenza}}, {3, 3, 3, 3})},
       {{{0, compact(time_of(6, 8))}}, {{0, compact(time_of(4, 4))}}, {{0, compact(time_of(3, 4))}}},
       {"page 2: senza misura replaced by the meter its bars keep (8 bar(s) fit)",
        "page 3: senza misura replaced by the meter its bars keep (8 bar(s) fit)"}},
      {"half the bars fit, then a page of more whole bars than bars of the meter in force",
       {page_of({{0, six}}, {3, 3, 3, 3}), page_of({{0, kSenza}}, {3, 4, 3, 4}), page_of({{0, kSenza}}, {3, 4, 4, 4})},
       {{{0, compact(time_of(6, 8))}}, {}, {{0, compact(time_of(4, 4))}}},
       {"page 2: senza misura replaced by the meter of page 1 (4 bar(s) fit)",
        "page 3: senza misura replaced by the meter its bars keep (6 bar(s) fit)"}},
      {"half the bars of page 2 fit 6/8 and half 4/4: 6/8 goes on",
       {page_of({{0, six}}, {3, 3, 3, 3}), page_of({{0, kSenza}}, {4, 3, 4, 3})},
       {{{0, compact(time_of(6, 8))}}, {}},
       {"page 2: senza misura replaced by the meter of page 1 (4 bar(s) fit)"}},
      {"bars of no one length stay unmeasured",
       {page_of({{0, six}}, {3, 3, 3, 3}), page_of({{0, kSenza}}, {4, 2, 5, 1, 4, 2})},
       {{{0, compact(time_of(6, 8))}}, {{0, compact("<time><senza-misura/></time>")}}},
       {}},
      {"a meter printed mid-page is kept and goes on to the next page",
       {page_of({{0, six}}, {3, 3, 3, 3}), page_of({{0, kSenza}, {2, three}}, {3, 3, 3, 3}),
        page_of({{0, kSenza}}, {3, 3, 3, 3})},
       {{{0, compact(time_of(6, 8))}}, {{2, compact(time_of(3, 4))}}, {}},
       {"page 2: senza misura replaced by the meter of page 1 (4 bar(s) fit)",
        "page 3: senza misura replaced by the meter of page 2 (8 bar(s) fit)"}},
      {"a change of meter the reader missed: 4/4, then 2/4 from page 2's third bar on to page 3",
       {page_of({{0, attrs(time_of(4, 4))}}, {4, 4, 4, 4}), page_of({{0, kSenza}}, {4, 4, 2, 2, 2}),
        page_of({{0, kSenza}}, {2, 2})},
       {{{0, compact(time_of(4, 4))}}, {{2, compact(time_of(2, 4))}}, {}},
       {"page 2: senza misura replaced by the meter of page 1 and, from its measure 3, the meter its bars keep (10 "
        "bar(s) fit)",
        "page 3: senza misura replaced by the meter of page 2 (4 bar(s) fit)"}},
      {"in 3/4, bars of six quarters after the change are 6/4",
       {page_of({{0, three}}, {3, 3}), page_of({{0, kSenza}}, {3, 3, 6, 6, 6})},
       {{{0, compact(time_of(3, 4))}}, {{2, compact(time_of(6, 4))}}},
       {"page 2: senza misura replaced by the meter of page 1 and, from its measure 3, the meter its bars keep (10 "
        "bar(s) fit)"}},
      {"in 6/8, bars of two quarters are 2/4, not 4/8",
       {page_of({{0, six}}, {3, 3}), page_of({{0, kSenza}}, {3, 3, 2, 2, 2})},
       {{{0, compact(time_of(6, 8))}}, {{2, compact(time_of(2, 4))}}},
       {"page 2: senza misura replaced by the meter of page 1 and, from its measure 3, the meter its bars keep (10 "
        "bar(s) fit)"}},
      {"bars of no one length after the meter in force stay unmeasured",
       {page_of({{0, attrs(time_of(4, 4))}}, {4, 4}), page_of({{0, kSenza}}, {4, 2, 2, 3, 3, 1})},
       {{{0, compact(time_of(4, 4))}}, {{0, compact("<time><senza-misura/></time>")}}},
       {}},
      {"a first page whose bars fit the meter of page 2 opens with it, shown",
       {page_of({{0, kSenza}}, {3, 3, 3, 3}), page_of({{0, six}}, {3, 3, 3, 3})},
       {{{0, compact(time_of(6, 8))}}, {{0, compact(time_of(6, 8))}}},
       {"page 1: senza misura replaced by the meter of page 2 (8 bar(s) fit)"}},
      {"the meter of page 2, hidden there, opens page 1 shown, and page 3 continues it",
       {page_of({{0, kSenza}}, {3, 3, 3, 4}), page_of({{0, attrs(time_of(6, 8, true))}}, {3, 3}),
        page_of({{0, kSenza}}, {3, 3})},
       {{{0, compact(time_of(6, 8))}}, {{0, compact(time_of(6, 8, true))}}, {}},
       {"page 1: senza misura replaced by the meter of page 2 (6 bar(s) fit)",
        "page 3: senza misura replaced by the meter of page 2 (4 bar(s) fit)"}},
      {"a first page of which fewer than half the bars fit stands as written",
       {page_of({{0, kSenza}}, {3, 4, 4, 4}), page_of({{0, six}}, {3, 3, 3, 3})},
       {{{0, compact("<time><senza-misura/></time>")}}, {{0, compact(time_of(6, 8))}}},
       {}},
  });
}

// Here the later pages have a hidden time or none. A hidden time does not replace the meter in
// force: the bars are tried against that meter, and the page is changed only when they clearly
// keep another.
TEST(MeterAcrossPages, APageThatShowsNoMeterKeepsTheOneInForceUnlessItsBarsKeepAnother) {
  const std::string four = attrs(time_of(4, 4));
  const std::string three = attrs(time_of(3, 4));
  // A bar split by a repeat ends the page: two measures of two beats, the
  // second marked implicit.
  xml::Element split = page_of({{0, attrs(time_of(4, 4, true))}}, {4, 4, 4, 4, 2, 2});
  // children_named hands out references, so the attribute is set in the page itself. Both parts
  // need it, as expect_pages compares them with each other. The two halves of 2 together make the
  // one bar of 4 that the meter asks for.
  for (xml::Element& part : xml::children_named(split, "part"))
    xml::set_attribute(xml::children_named(part, "measure").back().get(), "implicit", "yes");
  // The piece's last page: one part rests in its fourth bar, and the last bar,
  // closing a piece that opened with a pickup, holds one beat.
  std::string closing = "<score-partwise>";
  // The first round writes the part that rests and the second the one that plays, so the parts
  // differ in the fourth measure only.
  for (const bool rests : {true, false}) {
    closing += "<part><measure><attributes><divisions>1</divisions>" + time_of(2, 4, true) + "</attributes>" + note(2) +
               "</measure>";
    // Measures 2 and 3. With the opening one, the fourth and the short last one the page has five.
    for (int m = 1; m < 3; ++m) closing += "<measure>" + note(2) + "</measure>";
    closing += "<measure>" + (rests ? std::string("<note><rest/><duration>2</duration></note>") : note(2)) +
               "</measure><measure>" + note(1) + "</measure></part>";
  }
  const xml::Element closing_page = xml::parse(closing + "</score-partwise>");
  // In the case of 4, 3, 4, 2, 2, 2, 2, 2 after 4/4, two bars fit the old meter, five fit 2/4 and
  // the bar of 3 fits neither. That makes 7 in each part, 14 in the message, and the change falls
  // on measure 4. The hidden 2/4 at the page's start is dropped, or it would come too early. Where
  // the bars keep the meter in force, a hidden time stays as it was and no message is given.
  expect_pages({
      {"the short bar closing the piece changes nothing where the bar before it keeps 2/4",
       {page_of({{0, attrs(time_of(2, 4))}}, {2, 2}), closing_page},
       {{{0, compact(time_of(2, 4))}}, {{0, compact(time_of(2, 4, true))}}},
       {}},
      {"the halves of a bar split by a repeat are no bars of 2/4",
       {page_of({{0, four}}, {4, 4}), split},
       {{{0, compact(time_of(4, 4))}}, {{0, compact(time_of(4, 4, true))}}},
       {}},
      {"a page whose reader guessed 3/4, hidden, keeps 4/4, and so does the unmeasured page after it",
       {page_of({{0, four}}, {4, 4, 4, 4}), page_of({{0, attrs(time_of(3, 4, true))}}, {4, 4, 4, 4}),
        page_of({{0, kSenza}}, {4, 4})},
       {{{0, compact(time_of(4, 4))}}, {{0, compact(time_of(3, 4, true))}}, {}},
       {"page 3: senza misura replaced by the meter of page 1 (4 bar(s) fit)"}},
      {"4/4, then 2/4 from page 2's fourth bar, one bar before it misread: the change is there, shown",
       {page_of({{0, four}}, {4, 4}), page_of({{0, attrs(time_of(2, 4, true))}}, {4, 3, 4, 2, 2, 2, 2, 2}),
        page_of({{0, attrs(time_of(4, 4, true))}}, {2, 2, 2})},
       {{{0, compact(time_of(4, 4))}}, {{3, compact(time_of(2, 4))}}, {{0, compact(time_of(4, 4, true))}}},
       {"page 2: the meter of page 1 and, from its measure 4, the meter its bars keep (14 bar(s) fit)"}},
      {"a page none of whose bars fit 3/4 takes the meter most of them keep from its start",
       {page_of({{0, three}}, {3, 3}), page_of({{0, attrs(time_of(2, 4, true))}}, {2, 2, 2, 5})},
       {{{0, compact(time_of(3, 4))}}, {{0, compact(time_of(2, 4))}}},
       {"page 2: the meter its bars keep in place of the meter of page 1 (6 bar(s) fit)"}},
      {"one odd bar ending the page changes nothing",
       {page_of({{0, three}}, {3, 3}), page_of({}, {3, 3, 3, 3, 2})},
       {{{0, compact(time_of(3, 4))}}, {}},
       {}},
      {"a page that shows its meter is left as it was read",
       {page_of({{0, three}}, {3, 3}), page_of({{0, attrs(time_of(2, 4))}}, {2, 2, 2})},
       {{{0, compact(time_of(3, 4))}}, {{0, compact(time_of(2, 4))}}},
       {}},
  });
}

// A shown time normally stands. It is dropped only when none of the bars from it on fits it and
// more than half of them keep the meter before it.
TEST(MeterAcrossPages, AShownTimeThatNoBarFitsIsNotTaken) {
  const std::string two = attrs(time_of(2, 4));
  const std::string three = attrs(time_of(3, 4));
  // With 3/4 at column 2, the bars 2, 2 after it all keep 2/4, so it goes. In 2, 2, 3, 2 one bar
  // fits the 3/4, which is enough for it to stand. In 2, 2, 2, 4 none does, but only one of the
  // two bars keeps 2/4, and half is not enough. On a second page the drop leaves no time at all,
  // as the meter of page 1 simply goes on.
  expect_pages({
      {"3/4 read at bar 3 of a page whose bars all keep 2/4",
       {page_of({{0, two}, {2, three}}, {2, 2, 2, 2}), page_of({{0, attrs(time_of(2, 4, true))}}, {2, 2})},
       {{{0, compact(time_of(2, 4))}}, {{0, compact(time_of(2, 4, true))}}},
       {"page 1: the time read at its measure 3 fits none of its bars, which keep the meter before it; it is not "
        "taken"}},
      {"3/4 read at the start of page 2, whose bars keep page 1's 2/4",
       {page_of({{0, two}}, {2, 2}), page_of({{0, three}}, {2, 2, 2})},
       {{{0, compact(time_of(2, 4))}}, {}},
       {"page 2: the time read at its measure 1 fits none of its bars, which keep the meter before it; it is not "
        "taken"}},
      {"a time one bar fits stands",
       {page_of({{0, two}, {2, three}}, {2, 2, 3, 2})},
       {{{0, compact(time_of(2, 4))}, {2, compact(time_of(3, 4))}}},
       {}},
      {"a time half of whose bars keep the meter before it stands",
       {page_of({{0, two}, {2, three}}, {2, 2, 2, 4})},
       {{{0, compact(time_of(2, 4))}, {2, compact(time_of(3, 4))}}},
       {}},
  });
}

TEST(MeterAcrossPages, TheDroppedTimeTakesItsEmptiedAttributesAlong) {
  // The second page's first measure starts with two attributes elements, one with the divisions
  // and one with only the unmeasured time.
  std::vector<xml::Element> pages = {page_of({{0, attrs(time_of(6, 8))}}, {3, 3}), page_of({{0, kSenza}}, {3, 3})};
  std::vector<std::string> messages;
  continue_meter_across_pages(pages, messages);
  // The divisions' own <attributes> stays; the one that held only the time goes.
  const xml::Element& first = xml::children_named(xml::children_named(pages[1], "part")[0].get(), "measure")[0];
  // Compared as whole markup, so an empty attributes element left behind would fail here, which a
  // check of the times alone would miss.
  EXPECT_EQ(markup(first),
            compact("<measure><attributes><divisions>1</divisions></attributes>" + note(3) + "</measure>"));
}

// Runs the whole path from written pages to the merged score, where the tests above call the meter
// step alone.
TEST(MeterAcrossPages, AThreePagePieceWithItsMeterPrintedOnPageOneKeepsItThroughout) {
  testing::PagePlan plan;
  plan.names = {"Soprano", "Alto"};
  plan.measures = 3;
  // A bar of 6/8 then lasts 6 * 4 / 8 * 2 = 6 divisions, which is also the length of a dotted
  // half.
  plan.divisions = 2;
  plan.beats = "6";
  plan.beat_type = "8";
  std::vector<std::string> texts;
  for (int page = 0; page < 3; ++page) {
    Score score = testing::page_score(plan);
    // The first page keeps its printed 6/8. The access relies on the first element of the first
    // measure being an Attributes that holds a time, and std::get throws if it is anything else.
    if (page > 0)
      for (Part& part : score.parts)
        std::get<Attributes>(part.measures.front().elements.front()).time->senza_misura = true;
    // A bar of 6/8 is one dotted half, typed so that MuseScore reads it.
    for (Part& part : score.parts)
      for (Measure& m : part.measures)
        for (MeasureElement& e : m.elements)
          if (auto* n = std::get_if<Note>(&e)) {
            // Type and dots must agree with the duration, which the loop leaves alone: a half is 4
            // divisions and its dot adds 2.
            n->type = "half";
            n->dots = 1;
          }
    texts.push_back(write_musicxml(score));
    // Moves on by the three measures of a page, so the numbers run on from one page to the next.
    plan.first_number += 3;
  }
  // Makes sure the input really has an unmeasured page. Without it the check that the merged score
  // has none could pass without testing anything.
  ASSERT_NE(texts[1].find("<senza-misura"), std::string::npos);
  const std::string merged = testing::merge_texts(texts);
  EXPECT_EQ(merged.find("senza-misura"), std::string::npos);
  const xml::Element root = xml::parse(merged);
  // A single 6/8 in the first measure of each part: the later pages neither restate it nor bring a
  // time of their own.
  for (const auto& times : times_of(root))
    EXPECT_EQ(times, (std::map<std::size_t, std::string>{{0, compact(time_of(6, 8))}}));
  // Three pages of three measures, none lost or joined.
  EXPECT_EQ(xml::children_named(xml::children_named(root, "part")[0].get(), "measure").size(), 9u);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(merged, "three pages in 6/8"));
  // Where MuseScore is not installed this check is left out and the test can still pass on the
  // others.
  if (kyv::testing::musescore_installed()) {
    EXPECT_TRUE(kyv::testing::opens_in_musescore_without_warning(merged, "three pages in 6/8"));
  }
}

}  // namespace
}  // namespace merge_meter_test
}  // namespace kyv::musicxml::merge
