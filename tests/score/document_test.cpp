// Tokenising and writing back: every byte of any text is stored once, so an
// unedited document is its input again, and malformed markup is kept as read.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

#include "support.hpp"

namespace kyv::score::testing {
namespace {

using mm::ChildKind;
using mm::ChildRef;
using mm::Document;

// The expected value is the input itself, so a new case needs nothing but its text. Most entries
// are broken on purpose: the parser may not repair, drop or reorder a byte, even for end tags
// without a start or bytes that are no valid UTF-8.
TEST(DocumentText, WritesBackEveryInputByteForByte) {
  // The entry with zero bytes passes its length, 9: three bytes for <a>, one zero, four for </a>,
  // one zero. Without the length, std::string would stop at the first zero and the case would
  // shrink to <a>.
  const std::string cases[] = {
      "",
      "<a><b></a>",
      "</x>",
      "<a></x></a>",
      "<!-->x-->",
      "<!-- a -- b -->",
      "<a><b c='d",
      "<!DOCTYPE x [<!ENTITY y 'z'>]><x/>",
      "<a title='x>y'>",
      "<a b c=1 d = '2'/>",
      "<?xml version=\"1.0\"?>\r\n<a>\r\n  <b/>\r\n</a>\r\n",
      "\xEF\xBB\xBF<a>\n</a>\n",
      "<",
      "a < b <",
      "< a>x</ a>",
      "<<<>>>",
      "<!-- never closed",
      "<![CDATA[a<b]]><![CDATA[open",
      "<?pi x?><?open",
      "<!DOCTYPE [[[",
      "<a>\xC3<b \xFF=\xFE>\x80</b></a>\xC0",
      std::string("<a>\0</a>\0", 9),
      "<a x=\"&amp;\">&amp;lt;</a>",
      "<a/><a/></a></a>",
      "<part><measure><note></part></measure>",
      "text only",
  };
  for (const std::string& text : cases) EXPECT_EQ(Document::parse(text).text(), text) << text;
}

TEST(DocumentText, WritesBackEverySamplePageAndEveryCutOfOne) {
  for (const std::string name : {"satb-hymn", "piano-vocal", "percussion", "divisi-choir", "merged"}) {
    const std::string page = sample_page(name);
    ASSERT_FALSE(page.empty()) << name;
    EXPECT_EQ(Document::parse(page).text(), page) << name;
  }
  // The hymn page cut anywhere: inside tags, values, comments and text.
  const std::string page = sample_page("satb-hymn");
  // Cuts fall at 1, 212, 423 and so on. Each one parses both halves of the page, so a step of one
  // byte would multiply the parses by 211. The head may end inside a tag, and the tail may begin
  // inside one and hold end tags whose start tags were cut away.
  for (std::size_t cut = 1; cut < page.size(); cut += 211) {
    const std::string head = page.substr(0, cut);
    ASSERT_EQ(Document::parse(head).text(), head) << "cut at " << cut;
    const std::string tail = page.substr(cut);
    ASSERT_EQ(Document::parse(tail).text(), tail) << "from " << cut;
  }
}

TEST(DocumentText, WritesBackRandomMarkup) {
  // The seed is fixed and std::mt19937 gives the same sequence on every platform, so a failing
  // round comes back on the next run.
  std::mt19937 random(62);
  // The angle brackets are repeated to make them likelier than the other characters; with an even
  // draw fewer texts would hold anything like a tag.
  const std::string alphabet = "<<<>>/!-?[]'\"= \n\rabcdeABC&;\xC3\xFF";
  for (int round = 0; round < 500; ++round) {
    // Lengths run from 0 to 119, so the empty text can come up too.
    std::string text(random() % 120, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    ASSERT_EQ(Document::parse(text).text(), text) << text;
  }
}

TEST(DocumentTokens, EmptyTextIsAnEmptyDocument) {
  const Document d = Document::parse("");
  EXPECT_TRUE(d.elements.empty());
  EXPECT_TRUE(d.pieces.empty());
  EXPECT_TRUE(d.top.empty());
  EXPECT_TRUE(d.parts.empty());
}

TEST(DocumentTokens, AnEndTagClosesItsNearestElementAndWhatOpenedInside) {
  const Document d = Document::parse("<a><b></a>");
  ASSERT_EQ(d.elements.size(), 2u);
  EXPECT_EQ(d.elements[0].end_tag, "</a>");
  // An empty end_tag marks an element that was closed by an ancestor's end tag or by the end of
  // the text. Writing back then adds no end tag for it.
  EXPECT_EQ(d.elements[1].end_tag, "");
  EXPECT_EQ(d.elements[1].parent, 0);
  EXPECT_EQ(d.elements[0].children, (std::vector<ChildRef>{{ChildKind::element, 1}}));

  // A nested element of the same name: the inner one is the nearest.
  const Document same = Document::parse("<a><a></a>x</a>");
  EXPECT_EQ(same.elements[1].end_tag, "</a>");
  EXPECT_EQ(same.elements[0].end_tag, "</a>");
  // The two children are the inner element and the text x. Had the first end tag closed the outer
  // element, x would stand outside it and the count would be 1.
  EXPECT_EQ(same.elements[0].children.size(), 2u);
}

TEST(DocumentTokens, AnEndTagThatClosesNothingIsARawPiece) {
  const Document alone = Document::parse("</x>");
  EXPECT_TRUE(alone.elements.empty());
  // The index of a ChildRef is read by its kind: a raw or text child points into pieces, an
  // element child into elements. Here it is pieces[0].
  EXPECT_EQ(alone.top, (std::vector<ChildRef>{{ChildKind::raw, 0}}));
  EXPECT_EQ(alone.pieces[0], "</x>");

  const Document inside = Document::parse("<a></x></a>");
  ASSERT_EQ(inside.elements.size(), 1u);
  EXPECT_EQ(inside.elements[0].children, (std::vector<ChildRef>{{ChildKind::raw, 0}}));
  EXPECT_EQ(inside.pieces[0], "</x>");
  EXPECT_EQ(inside.elements[0].end_tag, "</a>");
}

TEST(DocumentTokens, ReadsAttributesAsWritten) {
  const Document quoted = Document::parse("<a title='x>y'>");
  ASSERT_EQ(quoted.elements.size(), 1u);
  // The > inside the single quotes belongs to the value, so it does not end the tag.
  EXPECT_EQ(quoted.elements[0].start_tag, "<a title='x>y'>");
  EXPECT_EQ(quoted.elements[0].attributes, (std::vector<std::pair<std::string, std::string>>{{"title", "x>y"}}));

  const Document loose = Document::parse("<a b c=1 d = '2'/>");
  ASSERT_EQ(loose.elements.size(), 1u);
  EXPECT_TRUE(loose.elements[0].self_closing);
  // A bare name gets an empty value, an unquoted value ends at the blank, and blanks around the
  // equals sign are passed over.
  EXPECT_EQ(loose.elements[0].attributes,
            (std::vector<std::pair<std::string, std::string>>{{"b", ""}, {"c", "1"}, {"d", "2"}}));

  const Document entity = Document::parse("<a x=\"&amp;\" x=\"2\" =y>&amp;</a>");
  // Attributes are a list and no map: the repeated x keeps both entries in order. The entity stays
  // undecoded, and the stray equals sign before y is skipped, which leaves y without a value.
  EXPECT_EQ(entity.elements[0].attributes,
            (std::vector<std::pair<std::string, std::string>>{{"x", "&amp;"}, {"x", "2"}, {"y", ""}}));
  EXPECT_EQ(entity.pieces[0], "&amp;");
}

TEST(DocumentTokens, CommentsDeclarationsAndInstructionsAreOnePieceEach) {
  struct Case {
    std::string text;
    std::vector<std::string> pieces;
  };
  // Two cases turn on where a piece ends. In <!-->x--> the dashes of the opening do not also count
  // as the closing, and the > of the inner ENTITY does not end the DOCTYPE, since it stands within
  // the brackets.
  const Case cases[] = {
      {"<!-- a -- b -->", {"<!-- a -- b -->"}},
      {"<!-->x-->", {"<!-->x-->"}},
      {"<!DOCTYPE x [<!ENTITY y 'z'>]>", {"<!DOCTYPE x [<!ENTITY y 'z'>]>"}},
      {"<?xml version=\"1.0\"?>\n<!--c-->", {"<?xml version=\"1.0\"?>", "\n", "<!--c-->"}},
      {"<![CDATA[<a>]]>", {"<![CDATA[<a>]]>"}},
      {"<!-- open <a>", {"<!-- open <a>"}},
  };
  for (const Case& c : cases) {
    const Document d = Document::parse(c.text);
    EXPECT_TRUE(d.elements.empty()) << c.text;
    EXPECT_EQ(d.pieces, c.pieces) << c.text;
  }
}

TEST(DocumentTokens, AStartTagLeftOpenAtTheEndOpensNothing) {
  const Document d = Document::parse("<a>x<b c=\"d>");
  ASSERT_EQ(d.elements.size(), 2u);
  // The quote after c= never closes, so the > is part of the value and the start tag runs to the
  // end of the text. It is stored as an element all the same, which keeps its bytes for writing
  // back.
  EXPECT_EQ(d.elements[1].start_tag, "<b c=\"d>");
  EXPECT_FALSE(d.elements[1].self_closing);
  EXPECT_EQ(d.elements[1].parent, 0);
  EXPECT_TRUE(d.elements[1].children.empty());
  EXPECT_EQ(d.elements[0].end_tag, "");
}

TEST(DocumentTokens, ReadTagNameStopsAtBlanksSlashesAndTheTagEnd) {
  // The second argument is the offset where the name starts: 1 after <, 2 after </. A blank at
  // that offset, or an offset past the end, gives an empty name.
  EXPECT_EQ(mm::read_tag_name("<note default-x=\"1\">", 1), "note");
  EXPECT_EQ(mm::read_tag_name("<br/>", 1), "br");
  EXPECT_EQ(mm::read_tag_name("</a\n>", 2), "a");
  EXPECT_EQ(mm::read_tag_name("< a>", 1), "");
  EXPECT_EQ(mm::read_tag_name("<a", 1), "a");
  EXPECT_EQ(mm::read_tag_name("<a", 9), "");
}

// No walk recurses: a text a million levels deep writes back, is indexed and
// edited without exhausting the stack.
TEST(DocumentDepth, AMillionLevelsWriteBackAndIndex) {
  constexpr int kLevels = 250000;  // four elements a level
  std::string text;
  for (int i = 0; i < kLevels; ++i) text += "<part id=\"P\"><measure number=\"1\"><note><duration>";
  text += "4";
  for (int i = 0; i < kLevels; ++i) text += "</duration></note></measure></part>";
  Document d = Document::parse(text);
  // A million elements stay below the 2097152 that a document may hold, so this depth is not
  // refused for its size.
  ASSERT_EQ(d.elements.size(), 4u * kLevels);
  EXPECT_EQ(d.text(), text);
  // Parts nested in parts are indexed as well, one for each level, with the outermost first and
  // the innermost last.
  ASSERT_EQ(d.parts.size(), static_cast<std::size_t>(kLevels));
  // Every duration's text is the one "4" at the bottom.
  EXPECT_EQ(d.parts.front().measures.at(0).notes.at(0).duration, 4);
  EXPECT_EQ(d.parts.back().measures.at(0).notes.at(0).duration, 4);
  EXPECT_EQ(d.root().find_all("note").size(), static_cast<std::size_t>(kLevels));
  EXPECT_EQ(d.root().text(), "4");
  // With no line feed, the innermost part's line is everything before its end tag.
  EXPECT_EQ(d.line_prefix(d.parts.back().element), text.substr(0, text.find("</part>")));
  EXPECT_TRUE(d.insert_lyric({kLevels - 1, 0, 0}, 1, "single", "la"));
  EXPECT_NE(d.text().find("<text>la</text>"), std::string::npos);
}

TEST(DocumentLimits, RefusesATextPastTheLimitsAndKeepsWhatItHeld) {
  Document d = Document::parse("<a/>");
  const std::string huge(mm::kMaxTextBytes + 1, 'x');
  try {
    // The call is made on a document that already holds <a/>, because a refusal has to come before
    // the old content is cleared; the text is compared after the throw.
    d.tokenize(huge);
    FAIL() << "a text past the size limit was read";
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), "A MusicXML text of 67108865 bytes is longer than the 67108864 a document may hold.");
  }
  EXPECT_EQ(d.text(), "<a/>");
  EXPECT_THROW(Document::parse(huge), std::length_error);
  // At the limit itself the text is read.
  EXPECT_EQ(Document::parse(std::string_view(huge).substr(1)).pieces.size(), 1u);
}

TEST(DocumentLimits, RefusesMoreElementsThanTheTableHolds) {
  std::string many;
  many.reserve(4 * (mm::kMaxElements + 1));
  // The loop runs to kMaxElements inclusive and so writes one element too many, 2097153. At four
  // bytes each that is 8388612 bytes, well under the byte limit, so it is the element limit that
  // throws.
  for (std::size_t i = 0; i <= mm::kMaxElements; ++i) many += "<a/>";
  try {
    Document::parse(many);
    FAIL() << "a text past the element limit was read";
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), "The MusicXML text holds more than 2097152 elements, the most a document may hold.");
  }
}

}  // namespace
}  // namespace kyv::score::testing
