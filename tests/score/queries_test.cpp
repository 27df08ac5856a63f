// Element handles and the queries on element indices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.hpp"

namespace kyv::score::testing {
namespace {

using mm::Document;
using mm::ElementRef;

// Keeps the given order, so a comparison checks order and count as well as names.
std::vector<std::string> names_of(const std::vector<ElementRef>& refs) {
  std::vector<std::string> out;
  for (const ElementRef& r : refs) out.push_back(r.get().name);
  return out;
}

TEST(DocumentHandles, BadIndicesGiveTheNullHandleWhoseQueriesAnswerEmpty) {
  const Document d = Document::parse("<a x=\"1\"><b>2</b></a>");
  // The document has elements 0 and 1, so 2 is the first index past the end. The last two handles
  // are built by hand: one has no document, the other an index far outside it.
  for (const ElementRef& null : {d.element(-1), d.element(2), d.element(-7), ElementRef{}, ElementRef{&d, 99}}) {
    EXPECT_TRUE(null.is_null());
    EXPECT_EQ(null.get().name, "");
    // get on a null handle still returns a record, so calls can be chained without a check. The
    // parent of -1 is itself a bad index and leads to the null handle again.
    EXPECT_EQ(null.get().parent, -1);
    EXPECT_TRUE(null.get().children.empty());
    EXPECT_EQ(null.attribute("x"), std::nullopt);
    EXPECT_EQ(null.text(), "");
    EXPECT_EQ(null.decoded_text(), "");
    EXPECT_TRUE(null.child("b").is_null());
    EXPECT_TRUE(null.children().empty());
    EXPECT_TRUE(null.find("b").is_null());
    EXPECT_TRUE(null.find_all("b").empty());
    EXPECT_EQ(null.child_number("b"), std::nullopt);
    EXPECT_EQ(null.outer_markup(), "");
  }
  EXPECT_EQ(&d.element(-1).get(), &ElementRef{}.get());  // one shared empty record
  // The document's own queries by index follow the same rule: out of range gives an empty answer,
  // not an error.
  EXPECT_EQ(d.outer_markup(2), "");
  EXPECT_EQ(d.inner_text(5), "");
  EXPECT_TRUE(d.children_named(5, "b").empty());
  EXPECT_EQ(d.first_descendant_named(5, "b"), std::nullopt);
}

TEST(DocumentHandles, RootIsTheFirstTopLevelElement) {
  // The declaration and the comment are not elements, so a document of nothing else has a null
  // root.
  EXPECT_TRUE(Document::parse("<?xml version=\"1.0\"?>\n<!-- only this -->\n").root().is_null());
  const Document d = Document::parse("<?xml version=\"1.0\"?>\n<!DOCTYPE x>\n<score/><other/>");
  EXPECT_EQ(d.root().get().name, "score");
  // A handle points back at its document and owns nothing, so it must not outlive it.
  EXPECT_EQ(d.root().document, &d);
}

TEST(DocumentHandles, TextSkipsCommentsAndCdataAndDecodesOnlyWhenAsked) {
  // Text is gathered from nested elements too: x from a, then z from b.
  const Document d = Document::parse("<a>x<!--y--><b>z</b><![CDATA[w]]></a>");
  EXPECT_EQ(d.root().text(), "xz");

  const Document e = Document::parse("<t>a &amp;amp; b &#233; &other; &</t>");
  EXPECT_EQ(e.root().text(), "a &amp;amp; b &#233; &other; &");
  // Decoding is a single pass: "&amp;amp;" becomes "&amp;" and is not decoded again. Numeric and
  // unknown references stay as written, and so does a bare ampersand.
  EXPECT_EQ(e.root().decoded_text(), "a &amp; b &#233; &other; &");
  EXPECT_EQ(Document::parse("<t>&lt;&gt;&quot;&apos;&amp</t>").root().decoded_text(), "<>\"'&amp");
}

TEST(DocumentHandles, ChildrenAndDescendantsInDocumentOrder) {
  // Elements are numbered by their start tags, a = 0, b = 1, c = 2, b = 3, c = 4, b = 5, b = 6;
  // the text t takes no number.
  const Document d = Document::parse("<a><b id=\"1\"><c/><b id=\"2\"/></b>t<c><b id=\"3\"/></c><b id=\"4\"/></a>");
  const ElementRef a = d.root();
  // children stops at direct children, while find_all below goes to every depth.
  EXPECT_EQ(names_of(a.children()), (std::vector<std::string>{"b", "c", "b"}));
  EXPECT_EQ(a.child("b").attribute("id"), "1");
  EXPECT_TRUE(a.child("d").is_null());
  std::vector<std::string> ids;
  for (const ElementRef& b : a.find_all("b")) ids.push_back(*b.attribute("id"));
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(d.children_named(a.index, "b").size(), 2u);
  EXPECT_EQ(d.first_child_named(a.index, "c"), std::optional<std::uint64_t>(4));
  EXPECT_EQ(d.elements_in_order(), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(a.find("b").document, &d);

  // find never answers the element itself.
  const Document nested = Document::parse("<a><a/></a>");
  EXPECT_EQ(nested.root().find("a").index, 1);
  EXPECT_TRUE(nested.element(1).find("a").is_null());
}

TEST(DocumentHandles, AttributesNumbersAndMarkup) {
  // With a repeated attribute the first one wins. A child number comes from the leading digits of
  // the first child of that name, so n is 12 and the later 7 is not looked at.
  const Document d = Document::parse("<a k=\"1\" k='2'><n>12abc</n><m>abc</m><n>7</n><o>99999999999999999999</o></a>");
  const ElementRef a = d.root();
  EXPECT_EQ(a.attribute("k"), "1");
  EXPECT_EQ(a.attribute("z"), std::nullopt);
  EXPECT_EQ(a.child_number("n"), 12);
  EXPECT_EQ(a.child_number("m"), std::nullopt);
  EXPECT_EQ(a.child_number("o"), std::nullopt);  // past 64 bits
  EXPECT_EQ(a.child_number("p"), std::nullopt);
  EXPECT_EQ(a.child("m").outer_markup(), "<m>abc</m>");
  // This holds because nothing stands before or after the root in this text.
  EXPECT_EQ(d.outer_markup(0), d.text());
}

}  // namespace
}  // namespace kyv::score::testing
