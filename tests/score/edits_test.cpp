// The edit primitives: inserts, content and attribute rewrites, piece
// splits, line prefixes and measure renumbering, by their exact strings.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support.hpp"

namespace kyv::score::testing {
namespace {

using mm::ChildKind;
using mm::Document;

TEST(DocumentEdits, InsertMarkupGraftsTokensAtAPosition) {
  Document d = Document::parse("<a><b/>x</a>");
  const std::string before = d.text();
  d.insert_markup(0, 1, "");
  EXPECT_EQ(d.text(), before);
  // Positions count the children of the parent: b is 0 and the text x is 1, so the new markup
  // lands between them.
  d.insert_markup(0, 1, "<c>y</c><d>");
  EXPECT_EQ(d.text(), "<a><b/><c>y</c><d>x</a>");
  // Grafted elements go to the end of the table, c at 2 and d at 3, whatever their place in the
  // text. The indices of a and b stay valid, but table order is no longer document order.
  ASSERT_EQ(d.elements.size(), 4u);
  EXPECT_EQ(d.elements[2].parent, 0);
  EXPECT_EQ(d.elements[3].end_tag, "");  // left open, as given
  EXPECT_EQ(d.element(2).text(), "y");
  d.insert_markup(0, 99, "<e/>");  // past the end appends
  EXPECT_EQ(d.text(), "<a><b/><c>y</c><d>x<e/></a>");
  // Markup that closes nothing of the scratch stays a raw piece: it never closes the document's elements.
  d.insert_markup(2, 0, "</a>");
  // The markup is tokenised by itself before it is grafted. Its </a> finds no open element there
  // and becomes a raw child of c, although the document has an a around it.
  EXPECT_EQ(d.elements[2].children.front().kind, ChildKind::raw);
  // No content goes into a self-closing element or a start tag never closed.
  d.insert_markup(1, 0, "<z/>");
  EXPECT_TRUE(d.elements[1].children.empty());
  Document open = Document::parse("<a><b c");
  open.insert_markup(1, 0, "<z/>");
  // Content after a start tag without its > would be read as part of that tag, so nothing is
  // written. No result is checked here: the unchanged text is what shows the refusal.
  EXPECT_EQ(open.text(), "<a><b c");
}

TEST(DocumentEdits, SplitPiece) {
  Document d = Document::parse("<m>\n      <n/></m>");
  // The result is the child position where an insert would land at the split. Offset 0 is before
  // the piece, which gives 0; offset 7 is the whole length of the line feed and six blanks, which
  // gives 1. Neither needs a split.
  EXPECT_EQ(d.split_piece(0, 0, 0), 0u);
  EXPECT_EQ(d.split_piece(0, 0, 7), 1u);  // not below the piece's length: nothing split
  EXPECT_EQ(d.elements[0].children.size(), 2u);
  EXPECT_EQ(d.split_piece(0, 1, 3), 2u);  // an element
  EXPECT_EQ(d.split_piece(0, 5, 1), 2u);  // past the list
  EXPECT_EQ(d.split_piece(0, 0, 1), 1u);
  // Offset 1 falls between the line feed and the blanks, so the one text becomes two and the
  // element n moves from position 1 to 2. Child positions noted before a split have to be taken
  // again.
  ASSERT_EQ(d.elements[0].children.size(), 3u);
  EXPECT_EQ(d.pieces[d.elements[0].children[0].index], "\n");
  EXPECT_EQ(d.pieces[d.elements[0].children[1].index], "      ");
  // The second half keeps the kind of the piece it came from.
  EXPECT_EQ(d.elements[0].children[1].kind, ChildKind::text);
  EXPECT_EQ(d.text(), "<m>\n      <n/></m>");
}

TEST(DocumentEdits, SetInnerMarkupStoresOneVerbatimPiece) {
  Document d = Document::parse("<pitch><step>C</step><e/></pitch>");
  // Elements are numbered by their start tags: pitch 0, step 1, e 2.
  EXPECT_TRUE(d.set_inner_markup(1, "D"));
  EXPECT_EQ(d.text(), "<pitch><step>D</step><e/></pitch>");
  EXPECT_EQ(d.element(1).text(), "D");
  EXPECT_FALSE(d.set_inner_markup(2, "x"));  // self-closing
  EXPECT_FALSE(d.set_inner_markup(-1, "x"));
  EXPECT_FALSE(d.set_inner_markup(3, "x"));
  // The new content is stored without being tokenised. It shows up in text(), yet the step inside
  // it cannot be found as an element; insert_markup is the call that makes elements.
  EXPECT_TRUE(d.set_inner_markup(0, "<step>E</step>"));
  EXPECT_EQ(d.text(), "<pitch><step>E</step></pitch>");
  EXPECT_TRUE(d.root().find("step").is_null());  // text, not elements
  EXPECT_EQ(d.elements.size(), 3u);              // the old children stay in the table
}

TEST(DocumentEdits, SetAttributeRewritesOnlyTheValue) {
  Document d = Document::parse("<measure  number=\"5\"\n width='3'>");
  EXPECT_TRUE(d.set_attribute(0, "number", "7"));
  // The double blank, the line feed and the single-quoted width are still as written, since the
  // value's bytes alone are replaced and the tag is not built anew.
  EXPECT_EQ(d.text(), "<measure  number=\"7\"\n width='3'>");
  // The value is held twice, in the start tag and in the parsed attribute list. Both have to
  // change together, or text() and attribute() would disagree.
  EXPECT_EQ(d.element(0).attribute("number"), "7");
  EXPECT_FALSE(d.set_attribute(0, "width", "4"));           // single quotes
  EXPECT_FALSE(d.set_attribute(0, "number", "1\" x=\"2"));  // would end the value
  EXPECT_FALSE(d.set_attribute(1, "number", "1"));
  EXPECT_EQ(d.text(), "<measure  number=\"7\"\n width='3'>");

  using Span = std::optional<std::pair<std::size_t, std::size_t>>;
  // These four give no span: single quotes, a match that is the tag's own name, blanks around the
  // equals sign, and a value without its closing quote. An attribute written so can still be read,
  // but set_attribute leaves it alone.
  EXPECT_EQ(Document::attribute_value_span("<m number='5'>", "number"), Span{});
  EXPECT_EQ(Document::attribute_value_span("<number=\"5\">", "number"), Span{});
  EXPECT_EQ(Document::attribute_value_span("<m number = \"5\">", "number"), Span{});
  EXPECT_EQ(Document::attribute_value_span("<m number=\"5>", "number"), Span{});
  // The span is half open and leaves out the quotes. Counting from the <, the 5 is byte 23 and its
  // closing quote byte 24. The match must be a whole name, so the end of xnumber does not count.
  EXPECT_EQ(Document::attribute_value_span("<m xnumber=\"1\" number=\"5\">", "number"),
            (Span{std::pair<std::size_t, std::size_t>{23, 24}}));
  // A name inside another attribute's value is no attribute.
  EXPECT_EQ(Document::attribute_value_span("<m t='a number=\"1\"' number=\"5\">", "number"),
            (Span{std::pair<std::size_t, std::size_t>{28, 29}}));
}

TEST(DocumentEdits, AddAttributeGoesAfterTheLastOne) {
  struct Case {
    const char* markup;
    bool added;
    const char* text;
  } cases[] = {
      {"<measure number=\"0\"><note/></measure>", true, "<measure number=\"0\" implicit=\"yes\"><note/></measure>"},
      {"<measure number=\"0\" />", true, "<measure number=\"0\" implicit=\"yes\" />"},
      {"<measure number=\"0\"\n  >", true, "<measure number=\"0\" implicit=\"yes\"\n  >"},
      {"<measure number=\"0\" implicit=\"no\"/>", false, "<measure number=\"0\" implicit=\"no\"/>"},
      {"<measure number=\"0\"", false, "<measure number=\"0\""},  // never closed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markup);
    Document d = Document::parse(c.markup);
    // The new attribute goes right behind the last value, so the blanks or line feed before the
    // end of the tag stay behind it. A name that is already there is refused and its value kept.
    EXPECT_EQ(d.add_attribute(0, "implicit", "yes"), c.added);
    // The text is compared for the refused cases too: a false result must mean that nothing was
    // written.
    EXPECT_EQ(d.text(), c.text);
    if (c.added) {
      EXPECT_EQ(d.element(0).attribute("implicit"), "yes");
    }
  }
  Document d = Document::parse("<m/>");
  EXPECT_FALSE(d.add_attribute(0, "a", "1\" b=\"2"));  // would end the value
  EXPECT_FALSE(d.add_attribute(1, "a", "1"));
  EXPECT_EQ(d.text(), "<m/>");
}

TEST(DocumentEdits, SetAttributeIfChangesOnlyTheOldValue) {
  Document d = Document::parse("<tuplet bracket=\"no\" show-number=\"both\"/>");
  bool changed = false;
  // The value here is both and not none, so the tag stays as it is and the flag is still false.
  // The second call finds the old value it asks for and raises the flag.
  d.set_attribute_if(0, "show-number", "none", "actual", changed);
  EXPECT_FALSE(changed);
  d.set_attribute_if(0, "bracket", "no", "yes", changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(d.text(), "<tuplet bracket=\"yes\" show-number=\"both\"/>");
}

TEST(DocumentEdits, LinePrefixIsTheTextBeforeTheEndTagOnItsLine) {
  const Document d = Document::parse("<m>\n      <note>\n        <duration>1</duration>\n      </note></m>");
  // The note's end tag stands on a line of its own, so its prefix is the six blanks before it.
  EXPECT_EQ(d.line_prefix(1), "      ");
  // Content on the end tag's line, climbing to the parent's start tag and through earlier siblings.
  const Document one_line = Document::parse("<m>\n  <a/><b>x<!--c--><c>y</c></b></m>");
  // Index 2 is b and 3 is c. Neither has a line feed inside, so the walk goes back through
  // siblings and start tags to the line feed after <m>.
  EXPECT_EQ(one_line.line_prefix(2), "  <a/><b>x<!--c--><c>y</c>");
  EXPECT_EQ(one_line.line_prefix(3), "  <a/><b>x<!--c--><c>y");
  // A self-closing element has no end tag, and the prefix runs through its own tag. With no line
  // feed in the text it starts at the first byte.
  EXPECT_EQ(Document::parse("<a><b/></a>").line_prefix(1), "<a><b/>");
  // A line feed within a comment starts a line here as well, so the prefix is what follows it.
  EXPECT_EQ(Document::parse("x\n<a>y<!--\nz--></a>").line_prefix(0), "z-->");
}

TEST(DocumentEdits, InsertElementPutsANewElementOnItsOwnLines) {
  const std::string attributes =
      "\n      <attributes>\n        <clef>\n          <sign>G</sign>\n        </clef>\n      </attributes>";
  Document d = Document::parse(page_with_measure(attributes));
  const mm::ElementRef a = d.root().find("attributes");
  const mm::ElementRef clef = a.child("clef");
  // The first index is the parent, the second the child to insert after. The new element takes the
  // indentation in front of that child, eight blanks here, and its own children get two more.
  ASSERT_TRUE(d.insert_element(a.index, clef.index, "transpose", {{"diatonic", "-1"}, {"chromatic", "-2"}}));
  EXPECT_NE(d.text().find("        </clef>\n        <transpose>\n          <diatonic>-1</diatonic>\n          "
                          "<chromatic>-2</chromatic>\n        </transpose>\n      </attributes>"),
            std::string::npos)
      << d.text();
  // The spacing of the Part's own example, six spaces.
  Document six = Document::parse("<m>\n      <a/>\n    </m>");
  ASSERT_TRUE(six.insert_element(0, 1, "transpose", {{"diatonic", "-1"}, {"chromatic", "-2"}}));
  EXPECT_EQ(six.text(),
            "<m>\n      <a/>\n      <transpose>\n        <diatonic>-1</diatonic>\n        "
            "<chromatic>-2</chromatic>\n      </transpose>\n    </m>");
  // The staff goes directly after a, and so before the transpose that was inserted there earlier.
  // A text element takes one line where insert_element takes several.
  ASSERT_TRUE(six.insert_text_element(0, 1, "staff", "2"));
  EXPECT_TRUE(six.text().starts_with("<m>\n      <a/>\n      <staff>2</staff>\n      <transpose>"));

  // Indentation from text only, and only its blanks: nothing before the sibling is copied.
  Document mixed = Document::parse("<m><!-- a\nb --><a/>x\n  yz<b/></m>");
  // The text before b is x, a line feed, two blanks and yz. The two blanks after the line feed
  // become the indentation and yz is not copied.
  ASSERT_TRUE(mixed.insert_element(0, 2, "t", {}));
  // Before a there is a comment and no text. The line feed inside the comment is not taken for a
  // line start, unlike in line_prefix, so the indentation is empty.
  ASSERT_TRUE(mixed.insert_element(0, 1, "u", {}));
  EXPECT_EQ(mixed.text(), "<m><!-- a\nb --><a/>\n<u>\n</u>x\n  yz<b/>\n  <t>\n  </t></m>");

  EXPECT_FALSE(d.insert_element(-1, clef.index, "x", {}));
  EXPECT_FALSE(d.insert_element(a.index, -1, "x", {}));
  EXPECT_FALSE(d.insert_element(99999, clef.index, "x", {}));
  EXPECT_FALSE(d.insert_element(a.index, a.index, "x", {}));  // not a child of itself
  // The clef lies deeper in the tree than a child of the root, so it cannot serve as the sibling
  // to insert after.
  EXPECT_FALSE(d.insert_text_element(d.root().index, clef.index, "x", "y"));
}

TEST(DocumentEdits, WriteStepAlterKeepsTheLayout) {
  const std::string root = "<root>\n  <root-step>C</root-step>\n  <root-alter>1</root-alter>\n</root>";
  Document flat = Document::parse(root);
  ASSERT_TRUE(flat.write_step_alter(0, "root", 'B', -1));
  EXPECT_EQ(flat.text(), "<root>\n  <root-step>B</root-step>\n  <root-alter>-1</root-alter>\n</root>");
  Document natural = Document::parse(root);
  // An alter of 0 is written by leaving the element out. The line break and blanks before it go as
  // well, or an empty line would remain.
  ASSERT_TRUE(natural.write_step_alter(0, "root", 'B', 0));
  EXPECT_EQ(natural.text(), "<root>\n  <root-step>B</root-step>\n</root>");
  Document tight = Document::parse("<bass><bass-step>E</bass-step></bass>");
  // There is no bass-alter to rewrite, so one is added behind the step. The source has no line
  // breaks between its elements and the new one brings none.
  ASSERT_TRUE(tight.write_step_alter(0, "bass", 'F', 1));
  EXPECT_EQ(tight.text(), "<bass><bass-step>F</bass-step><bass-alter>1</bass-alter></bass>");

  // The element holds root-step and no bass-step, so there is nothing to write to under this
  // prefix.
  EXPECT_FALSE(natural.write_step_alter(0, "bass", 'B', 0));
  EXPECT_FALSE(natural.write_step_alter(-1, "root", 'B', 0));
  EXPECT_FALSE(natural.write_step_alter(42, "root", 'B', 0));
}

TEST(DocumentEdits, RenumberMeasuresAllOrNothing) {
  const std::string page =
      "<part id=\"P1\">\n<measure number=\"1\">\n</measure><measure number=\"2\" width=\"9\"/>"
      "<measure number='3'/><measure/></part><part id=\"P2\"><measure number=\"12a\"/></part>";
  Document refused = Document::parse(page);
  // The number 12a in the second part cannot be read as an integer, and that refuses the
  // renumbering of the first part too. Neither the text nor the index may show 11.
  EXPECT_FALSE(refused.renumber_measures([](std::int64_t n) { return n + 10; }));
  EXPECT_EQ(refused.text(), page);
  EXPECT_EQ(refused.parts[0].measures[0].number, "1");

  // The page without its second part: every number left in double quotes is a plain integer.
  const std::string one = page.substr(0, page.find("<part id=\"P2\">"));
  Document d = Document::parse(one);
  // The single-quoted number and the measure without one are passed over and do not cause a
  // refusal, unlike 12a.
  ASSERT_TRUE(d.renumber_measures([](std::int64_t n) { return n + 10; }));
  EXPECT_EQ(d.text(),
            "<part id=\"P1\">\n<measure number=\"11\">\n</measure><measure number=\"12\" width=\"9\"/>"
            "<measure number='3'/><measure/></part>");
  EXPECT_EQ(d.parts[0].measures[0].number, "11");
  EXPECT_EQ(d.parts[0].measures[1].number, "12");
  EXPECT_EQ(d.parts[0].measures[2].number, "3");  // single-quoted: skipped
  // The lookup goes by the new number and returns a pointer into the index, not a copy. If the
  // index kept the old numbers, 12 would not be found.
  EXPECT_EQ(d.find_measure("P1", "12"), &d.parts[0].measures[1]);

  Document negative = Document::parse(one);
  // Measure 1 maps to itself and measure 2 to -1. One negative result is enough to refuse them
  // all.
  EXPECT_FALSE(negative.renumber_measures([](std::int64_t n) { return n == 2 ? -1 : n; }));
  EXPECT_EQ(negative.text(), one);

  Document empty = Document::parse(one);
  // An empty std::function throws when it is called. The text must come through that exception
  // unchanged as well.
  EXPECT_THROW(empty.renumber_measures(std::function<std::int64_t(std::int64_t)>{}), std::bad_function_call);
  EXPECT_EQ(empty.text(), one);

  Document long_number = Document::parse("<part><measure number=\"1234567890123456789\"/></part>");
  // The function returns what it gets, so it is the length of the number that is refused. The
  // value would fit std::int64_t, whose maximum is 9223372036854775807, so the limit is tighter
  // than the type.
  EXPECT_FALSE(long_number.renumber_measures([](std::int64_t n) { return n; }));
}

TEST(DocumentEdits, InsertedElementsAreNotIndexed) {
  Document d = Document::parse(page_with_measure(note_lines({"<duration>2</duration>"})));
  const mm::ElementRef measure = d.root().find("measure");
  ASSERT_TRUE(d.insert_element(measure.index, measure.child("note").index, "note", {{"duration", "4"}}));
  d.insert_markup(d.root().index, 99, "<part id=\"P2\"><measure number=\"1\"/></part>");
  // find_all walks the element tree and sees the new note at once. parts is a table of its own,
  // filled when the text was parsed, and the edits do not touch it; lookups such as find_part go
  // by that table.
  EXPECT_EQ(d.root().find_all("note").size(), 2u);
  EXPECT_EQ(d.parts.size(), 1u);
  EXPECT_EQ(d.parts[0].measures[0].notes.size(), 1u);
  EXPECT_EQ(d.find_part("P2"), nullptr);
  d.build_index();  // until the index is built again
  EXPECT_EQ(d.parts[0].measures[0].notes.size(), 2u);
  EXPECT_NE(d.find_part("P2"), nullptr);
}

}  // namespace
}  // namespace kyv::score::testing
