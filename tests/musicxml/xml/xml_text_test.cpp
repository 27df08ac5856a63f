// The page merge's element tree, its reader and its writer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "musicxml/xml/xml_text.hpp"
#include "musicxml/xml/xml_tree.hpp"

namespace kyv::musicxml::xml {
namespace xml_text_test {
namespace {

// Compact markup of what the reader made of a text.
std::string read(const std::string& text) {
  // An empty-element tag comes out as a start and an end tag, so the two spellings of an empty
  // element compare alike in the tests that use this.
  std::string out;
  append_element(out, parse(text));
  return out;
}

// The message parse fails with; empty when it reads.
std::string failure(const std::string& text) {
  // Only std::runtime_error turns into a message. Any other exception type passes through and
  // fails the calling test, so the reader's errors have to derive from it.
  try {
    parse(text);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// The state is taken by value: whatever write_element does to it ends with this call, and calls
// with the default state all start alike.
std::string written(const Element& e, WriteState state = {}) {
  std::string out;
  write_element(out, state, e);
  return out;
}

// The depth counts the wrapping elements only. An element passed as inner lies one level deeper,
// which NestingLimit uses to reach level 257 with a depth of 256.
std::string nested(std::size_t depth, const std::string& inner = "x") {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "<a>";
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += "</a>";
  return text;
}

TEST(MergeTree, LookupsAndTextOfASubtree) {
  const Element e = parse("<a>x<b>y<c>z</c></b>w<b/></a>");
  // The text is gathered in document order through all levels: x, then y and z from inside the
  // first b, then w after it.
  EXPECT_EQ(text_of(e), "xyzw");
  EXPECT_EQ(text_of(parse("<a><b/></a>")), "");
  // The results refer to elements inside e and are no copies, so e has to outlive them.
  const auto bs = children_named(e, "b");
  ASSERT_EQ(bs.size(), 2u);
  EXPECT_EQ(text_of(bs[0].get()), "yz");
  EXPECT_TRUE(bs[1].get().children.empty());
  EXPECT_TRUE(children_named(parse("<a>text</a>"), "b").empty());
  EXPECT_TRUE(children_named(e, "c").empty());  // direct children only
}

TEST(MergeTree, CopiesAreDeep) {
  const Element e = parse("<a k=\"1\"><b>t</b></a>");
  Element copy = e;
  // One change goes to a child and one to an attribute, so a copy that shared either with e would
  // show it in the checks on e below.
  set_child_text(copy, "b", "u");
  set_attribute(copy, "k", "2");
  EXPECT_EQ(text_of(e), "t");
  EXPECT_EQ(*attribute(e, "k"), "1");
  EXPECT_EQ(text_of(copy), "u");
}

TEST(MergeTree, AttributesKeepTheirPlaces) {
  Element e = parse("<e x=\"1\" y=\"2\"/>");
  set_attribute(e, "x", "3");
  set_attribute(e, "z", "4");
  EXPECT_EQ(e.attributes, (decltype(e.attributes){{"x", "3"}, {"y", "2"}, {"z", "4"}}));
  // Added directly, because set_attribute would replace the value of the x already there. With two
  // attributes named x in the list, remove_attribute has to take out both and leave y and z in
  // order.
  e.attributes.emplace_back("x", "5");
  remove_attribute(e, "x");
  EXPECT_EQ(e.attributes, (decltype(e.attributes){{"y", "2"}, {"z", "4"}}));
}

TEST(MergeTree, SetChildText) {
  struct Case {
    const char* before;
    const char* name;
    const char* text;
    const char* after;
  };
  // A child whose own text already equals the new one keeps its nested elements; otherwise the
  // text replaces everything in it. A missing child is made: part-abbreviation goes right after
  // part-name, or to the end when there is no part-name, and a name without such a place, like
  // group, goes to the end even when part-name is there.
  const Case cases[] = {
      // The direct text children join to the text: nothing changes.
      {"<e><x>G<y/></x></e>", "x", "G", "<e><x>G<y></y></x></e>"},
      {"<e><x>G<y/></x></e>", "x", "F", "<e><x>F</x></e>"},
      {"<score-part><part-name>S</part-name><score-instrument/></score-part>", "part-abbreviation", "S.",
       "<score-part><part-name>S</part-name><part-abbreviation>S.</part-abbreviation>"
       "<score-instrument></score-instrument></score-part>"},
      {"<score-part><score-instrument/></score-part>", "part-abbreviation", "S.",
       "<score-part><score-instrument></score-instrument><part-abbreviation>S.</part-abbreviation></score-part>"},
      {"<score-part><part-name>S</part-name><score-instrument/></score-part>", "group", "g",
       "<score-part><part-name>S</part-name><score-instrument></score-instrument><group>g</group></score-part>"},
      {"<e/>", "x", "", "<e><x></x></e>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    Element e = parse(c.before);
    set_child_text(e, c.name, c.text);
    std::string out;
    append_element(out, e);
    EXPECT_EQ(out, c.after);
  }
  Element e;
  e.name = "e";
  set_child_text(e, "x", "");
  // Setting an empty text still makes a text node. That node is why the writer gives x a start and
  // an end tag here and not an empty-element tag.
  ASSERT_EQ(e.children.size(), 1u);
  EXPECT_EQ(e.children[0].element.children.size(), 1u);  // one empty text node
  EXPECT_EQ(written(e), "<e>\n  <x></x>\n</e>");
}

TEST(MergeTree, InsertRemoveAndDropTextNodes) {
  Element e;
  e.name = "e";
  for (const char* name : {"a", "b"}) {
    Element c;
    c.name = name;
    e.children.push_back(Node::of_element(c));
  }
  insert_child(e, 1, Node::of_text("\n  "));
  // A position past the end appends; it is not an error.
  insert_child(e, 99, Node::of_text("t"));
  insert_child(e, 0, Node::of_text(" "));
  // [" ", a, "\n  ", b, "t"]
  ASSERT_EQ(e.children.size(), 5u);
  remove_child(e, 3);  // b and the blank text before it
  ASSERT_EQ(e.children.size(), 3u);
  EXPECT_EQ(e.children[1].element.name, "a");
  EXPECT_EQ(e.children[2].text, "t");
  remove_child(e, 0);  // position 0 takes nothing else
  EXPECT_EQ(e.children.size(), 2u);

  Element f = parse("<f><x/>q<y/></f>");
  // The new text lands right after the one already there, and the two stay separate nodes: x, q,
  // q, y. Removing y at position 3 therefore looks at the second q, finds it is not blank, and
  // leaves three children.
  insert_child(f, 2, Node::of_text("q"));
  remove_child(f, 3);  // the text before it holds a letter: it stays
  EXPECT_EQ(f.children.size(), 3u);

  Element g;
  g.name = "g";
  for (const char* t : {" ", "", "w", "\t\n"}) g.children.push_back(Node::of_text(t));
  insert_child(g, 1, Node::of_element(Element{"x", {}, {}}));
  // Blank texts go whether or not they hold a line feed, unlike in the reader, which keeps a blank
  // run without one. The w and the element x stay in their order.
  drop_text_nodes(g);
  std::string out;
  append_element(out, g);
  EXPECT_EQ(out, "<g><x></x>w</g>");
}

TEST(MergeTree, AppendElementEscapesNothing) {
  Element e;
  e.name = "a";
  e.attributes = {{"v", "1 & 2"}};
  e.children.push_back(Node::of_text("x<y"));
  e.children.push_back(Node::of_element(Element{"b", {}, {}}));
  std::string out;
  append_element(out, e);
  // This form is for comparing trees, not for reading back: parse would take the bare ampersand as
  // the start of a reference and the less-than sign as the start of a tag. write_element is the
  // one that escapes.
  EXPECT_EQ(out, "<a v=\"1 & 2\">x<y<b></b></a>");
}

TEST(MergeReader, SkipsWhatTheTreeDoesNotKeep) {
  // The document type holds declarations in square brackets, each with its own closing angle
  // bracket. The reader has to skip to the one after the closing square bracket; stopping at the
  // first would leave the rest of the declarations to be read as text.
  const std::string page =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
      "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
      "\"http://www.musicxml.org/dtds/partwise.dtd\" [<!ELEMENT x ANY><!ATTLIST x y CDATA #IMPLIED>]>\n"
      "<!-- before -->\n<score-partwise version=\"4.0\"><?pi x?><part-list/></score-partwise>\n<!-- after -->\n";
  EXPECT_EQ(read(page), "<score-partwise version=\"4.0\"><part-list></part-list></score-partwise>");
}

TEST(MergeReader, WhiteSpaceRunsAreDroppedOnlyWithALineFeed) {
  EXPECT_EQ(read("<a>\n  <b/>\n</a>"), "<a><b></b></a>");
  const Element words = parse("<words>one <b/> two</words>");
  ASSERT_EQ(words.children.size(), 3u);
  EXPECT_EQ(words.children[0].text, "one ");
  EXPECT_EQ(words.children[2].text, " two");
  const Element blanks = parse("<a><b/>  <c/></a>");
  // The two spaces between b and c are white space only but hold no line feed, so they count as
  // content and make a node of their own.
  ASSERT_EQ(blanks.children.size(), 3u);
  EXPECT_EQ(blanks.children[1].text, "  ");
  EXPECT_EQ(parse("<a>\r\n&#10; </a>").children.size(), 0u);     // decoded first, then tested
  EXPECT_EQ(parse("<a>x\r\ny</a>").children[0].text, "x\r\ny");  // line ends stay as written
}

TEST(MergeReader, References) {
  struct Case {
    const char* text;
    const char* result;  // the text node, or the message
  };
  // A reference is decoded once, so an escaped ampersand followed by "amp;" gives the five
  // characters of a reference and not a lone ampersand. The numeric failures include zero, a
  // surrogate, the first value past the last code point 0x10FFFF, and 4294967296, which is 2 to
  // the 32nd and would wrap to 0 in a 32-bit sum. A second ampersand before the semicolon leaves
  // the first reference unterminated.
  const Case cases[] = {
      {"&#65;&#x41;", "AA"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&#xe9;&#233;", "\xC3\xA9\xC3\xA9"},
      {"&#x800;", "\xE0\xA0\x80"},
      {"&#0065;", "A"},
      {"&amp;amp;", "&amp;"},
      {"&lt;&gt;&quot;&apos;", "<>\"'"},
      {"&#X41;", "Invalid character reference"},
      {"&#xD800;", "Invalid character reference"},
      {"&#0;", "Invalid character reference"},
      {"&#x110000;", "Invalid character reference"},
      {"&#4294967296;", "Invalid character reference"},
      {"&#;", "Invalid character reference"},
      {"&#x;", "Invalid character reference"},
      {"&#-1;", "Invalid character reference"},
      {"&#+1;", "Invalid character reference"},
      {"&#x4G;", "Invalid character reference"},
      {"&nbsp;", "Unrecognized entity"},
      {"&AMP;", "Unrecognized entity"},
      {"&;", "Unrecognized entity"},
      {"& word", "Unterminated entity"},
      {"&amp", "Unterminated entity"},
      {"&a&b;", "Unterminated entity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string doc = std::string("<a>") + c.text + "</a>";
    const std::string message = failure(doc);
    // The outcome of parse picks the comparison, not the table. A case that should fail but reads
    // has its text compared with the expected message, and so still fails the test.
    if (message.empty())
      EXPECT_EQ(parse(doc).children.at(0).text, c.result);
    else
      EXPECT_EQ(message, c.result);
  }
  // In attribute values as in text, and in text outside the root too.
  EXPECT_EQ(*attribute(parse("<a v=\"x &amp; &#x41;\"/>"), "v"), "x & A");
  EXPECT_EQ(failure("<a v=\"&nbsp;\"/>"), "Unrecognized entity");
  EXPECT_EQ(failure("&bogus;<a/>"), "Unrecognized entity");
}

TEST(MergeReader, EveryFailureHasItsMessage) {
  struct Case {
    const char* text;
    const char* message;
  };
  // End tags are compared by the name as written: the prefix mx counts although the tree drops it,
  // and a space before the name makes it a different one. In the start tag with the open attribute
  // value, the closing bracket lies inside the quotes and does not end the tag. The messages for a
  // stray end tag and for an empty document come without the common prefix.
  const Case cases[] = {
      {"<a><!-- x</a>", "MusicXML parse error: unterminated comment"},
      {"<a><![CDATA[x</a>", "MusicXML parse error: unterminated CDATA"},
      {"<!DOCTYPE a [<!ENTITY x 'y'>", "MusicXML parse error: unterminated DOCTYPE"},
      {"<?xml version=\"1.0\"", "MusicXML parse error: unterminated processing instruction"},
      {"<a></a", "MusicXML parse error: unterminated end tag"},
      {"<a b=\">\"", "MusicXML parse error: unterminated start tag"},
      {"<mx:note></note>", "MusicXML parse error: expected </mx:note>, found </note>"},
      {"<a></ a>", "MusicXML parse error: expected </a>, found </ a>"},
      {"<a><b>", "MusicXML parse error: missing </b>"},
      {"</a>", "unbalanced MusicXML end tag"},
      {"", "empty MusicXML document"},
      {" \n\t", "empty MusicXML document"},
      {"<!-- only a comment -->", "empty MusicXML document"},
      // Names the writer could not write back as they were read.
      {"< a/>", "MusicXML parse error: invalid element name <>"},
      {"<1a/>", "MusicXML parse error: invalid element name <1a>"},
      {"<mx:/>", "MusicXML parse error: invalid element name <mx:>"},
      {"<a\"b\"/>", "MusicXML parse error: invalid element name <a\"b\">"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(failure(c.text), c.message);
  }
}

TEST(MergeReader, TagsNamesAndAttributes) {
  const Element note = parse("<mx:note xlink:href=\"u\"><mx:pitch/></mx:note >");
  // An element loses its prefix in the tree, while an attribute keeps its own and is looked up by
  // the full name. White space after the name in an end tag is accepted.
  EXPECT_EQ(note.name, "note");
  EXPECT_EQ(note.children.at(0).element.name, "pitch");
  EXPECT_EQ(*attribute(note, "xlink:href"), "u");
  struct Case {
    const char* text;
    const char* tree;
  };
  // A broken attribute ends the reading of that tag's attributes rather than being skipped: v
  // before the bare name stays, but w after it is lost although it is well formed. The element
  // itself is kept.
  const Case cases[] = {
      {"<a v='x>y'/>", "<a v=\"x>y\"></a>"},
      {"<a v=\"1\" v=\"2\" w = '3'/>", "<a v=\"1\" w=\"3\"></a>"},  // the first of two names wins
      // A bare name, an unquoted value or an open quote ends the reading quietly.
      {"<a v=\"1\" bare w=\"2\"/>", "<a v=\"1\"></a>"},
      {"<a v=\"1\" w=2/>", "<a v=\"1\"></a>"},
      // A name that is no XML name too: the writer could not write it back.
      {"<a v=\"1\" b\"c\"=\"2\" w=\"3\"/>", "<a v=\"1\"></a>"},
      // The second of two top-level elements: closed by an end tag it replaces
      // the root, as an empty-element tag it is dropped.
      {"<a/><b></b>", "<b></b>"},
      {"<a></a><b/>", "<a></a>"},
      {"<a><![CDATA[<x> &amp;]]></a>", "<a><x> &amp;</a>"},
      {"<![CDATA[outside]]><a/>", "<a></a>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read(c.text), c.tree);
  }
  // The empty CDATA section still makes a text node, so the children are x, an empty text and y.
  const Element cdata = parse("<a>x<![CDATA[]]>y</a>");
  ASSERT_EQ(cdata.children.size(), 3u);  // adjacent texts are never merged
  EXPECT_EQ(cdata.children[1].text, "");
}

TEST(MergeReader, ManyAttributesOfOneNameKeepTheFirst) {
  std::string tag = "<a";
  // Checking each name against all the earlier ones would take about 5 thousand million
  // comparisons here. The tag is some 1.48 million bytes long, so its 100002 attributes stay well
  // below the item limit of one per 4 bytes.
  for (int i = 0; i < 100000; ++i) tag += " n" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  tag += " n5=\"again\" n99999=\"again\"/>";
  const Element a = parse(tag);
  // The two repeated names, one near the start and one the very last, add nothing to the count.
  ASSERT_EQ(a.attributes.size(), 100000u);
  EXPECT_EQ(*attribute(a, "n5"), "5");
  EXPECT_EQ(a.attributes.back(), (std::pair<std::string, std::string>{"n99999", "99999"}));
}

// What a document type declares is neither fetched nor expanded: a system
// path or web address is never opened, and a reference to an entity it
// declares fails as an unknown one.
TEST(MergeReader, ADocumentTypeIsNeverFollowed) {
  // Non-blocking, so that the accept at the end returns at once when nobody has connected; a
  // blocking one would wait forever in the very case the test expects.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 from the initialisation, which lets the system choose a free one.
  // getsockname then reads it back, and this has to come before the web address is built.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // From here on the system completes connections and queues them by itself. One made during the
  // parse calls below would still be waiting for the accept after them.
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string web = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/partwise.dtd";
  const std::string missing = "/nonexistent/kyv-merge-reader/entity.xml";
  const std::string doctype = "<!DOCTYPE score-partwise PUBLIC \"-//x//EN\" \"" + web +
                              "\" [\n  <!ENTITY web SYSTEM \"" + web + "\">\n  <!ENTITY file SYSTEM \"" + missing +
                              "\">\n]>\n";

  // With no reference in the document, the declarations alone neither fail nor leave a trace in
  // the tree.
  EXPECT_EQ(read(doctype + "<score-partwise>plain</score-partwise>"), "<score-partwise>plain</score-partwise>");
  EXPECT_EQ(failure(doctype + "<score-partwise>&web;</score-partwise>"), "Unrecognized entity");
  EXPECT_EQ(failure(doctype + "<score-partwise a=\"&file;\"/>"), "Unrecognized entity");
  EXPECT_FALSE(std::filesystem::exists(missing));
  const int connection = accept(listener, nullptr, nullptr);
  // Saved at once, since the check that follows may make calls that change errno.
  const int error = errno;
  EXPECT_LT(connection, 0) << "the reader connected to " << web;
  EXPECT_TRUE(error == EAGAIN || error == EWOULDBLOCK);
  close(listener);
}

TEST(MergeReader, AnEntityBombFailsAtOnce) {
  std::string subset = "<!ENTITY lol0 \"lol\">";
  for (int i = 1; i < 10; ++i) {
    subset += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) subset += "&lol" + std::to_string(i - 1) + ";";
    subset += "\">";
  }
  // ru_maxrss is the peak of the process and not its present use, so memory that parse takes and
  // frees again before the second call still counts in the difference.
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  // Expanded, &lol9; would be three thousand million bytes.
  EXPECT_EQ(failure("<!DOCTYPE lolz [" + subset + "]><lolz>&lol9;</lolz>"), "Unrecognized entity");
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);  // kilobytes
}

TEST(MergeReader, NestingLimit) {
  EXPECT_EQ(failure(nested(256)), "");
  // The empty b is the 257th level: an empty-element tag counts towards the depth although nothing
  // can be nested in it.
  EXPECT_EQ(failure(nested(256, "<b/>")), "MusicXML parse error: elements nested deeper than 256 levels");
  EXPECT_EQ(failure(nested(257)), "MusicXML parse error: elements nested deeper than 256 levels");
}

// Copying, writing and destroying walk the tree recursively; the nesting
// limit bounds them (this runs under AddressSanitizer in CI).
TEST(MergeReader, ATreeAtTheNestingLimitCopiesWritesAndGoes) {
  const Element deep = parse(nested(256));
  Element copy = deep;
  EXPECT_EQ(copy, deep);
  const std::string text = written(copy);
  // The writer's line feeds and indentation are dropped again by the reader, as they are white
  // space holding a line feed, so the trees are equal at every level.
  EXPECT_EQ(parse(text), deep);
  EXPECT_EQ(text_of(copy), "x");
  // Assigning an empty element destroys the deep tree at this point, inside the test.
  copy = Element{};
}

TEST(MergeReader, SizeLimit) {
  const std::size_t limit = std::size_t{64} << 20;
  // The start tag takes 3 bytes and the end tag 4, so with limit - 7 letters the whole text is
  // exactly at the limit, which is still accepted. The limit counts the bytes of the markup too.
  std::string text = "<a>" + std::string(limit - 7, 'x') + "</a>";
  ASSERT_EQ(text.size(), limit);
  EXPECT_EQ(parse(text).children.at(0).text.size(), limit - 7);
  // Position 3 is just behind the start tag. The text stays well formed, so its length is the only
  // thing that can make it fail.
  text.insert(3, "y");
  EXPECT_EQ(failure(text),
            "MusicXML parse error: the text is 67108865 bytes, more than the 67108864 (64 MiB) the "
            "reader takes");
}

// One item (element, text or attribute) per 4 bytes beyond the first 1024: a
// root holding k pairs of a letter and an empty element is 7 + 5k bytes and
// 1 + 2k items.
TEST(MergeReader, ItemLimit) {
  const auto pairs = [](int k) {
    std::string text = "<r>";
    for (int i = 0; i < k; ++i) text += "x<b/>";
    return text + "</r>";
  };
  // 1366 pairs are 6837 bytes, which allow 1024 + 1709 = 2733 items, the division rounding down.
  // The root and its 2732 children are exactly that many.
  EXPECT_EQ(parse(pairs(1366)).children.size(), 2732u);
  // One pair more makes 6842 bytes and a limit of 1024 + 1710 = 2734, but 2735 items: a pair adds
  // two items and 5 bytes, so the count overtakes the limit here.
  EXPECT_EQ(failure(pairs(1367)),
            "MusicXML parse error: more than 2734 elements, texts and attributes in a text of 6842 bytes (the reader "
            "takes 1024 and one more per 4 bytes)");
}

TEST(MergeWriter, Layout) {
  struct Case {
    const char* tree;
    const char* text;
  };
  // An element starts on a new line unless text stands right before it, and an end tag does so
  // only right after a child element. So b stays beside the x before it, the end tag of m then
  // goes to its own line, and a y after b keeps it on the same one.
  const Case cases[] = {
      {"<root><a>1</a></root>", "<root>\n  <a>1</a>\n</root>"},
      {"<e x=\"1\" y=\"2\"/>", "<e x=\"1\" y=\"2\"/>"},
      {"<m>x<b/>y</m>", "<m>x<b/>y</m>"},
      {"<m>x<b/></m>", "<m>x<b/>\n</m>"},
      {"<m><a><b>t</b></a><c/></m>", "<m>\n  <a>\n    <b>t</b>\n  </a>\n  <c/>\n</m>"},
      {"<t v=\"&amp;&lt;&gt;&quot;&apos;\">&amp;&lt;&gt;&quot;&apos;</t>",
       "<t v=\"&amp;&lt;&gt;&quot;&apos;\">&amp;&lt;&gt;&quot;&apos;</t>"},
      {"<t><![CDATA[<&>]]></t>", "<t>&lt;&amp;&gt;</t>"},
      {"<t>a&#10;b</t>", "<t>a\nb</t>"},
      {"<t>\xC3\xA9</t>", "<t>\xC3\xA9</t>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tree);
    EXPECT_EQ(written(parse(c.tree)), c.text);
  }
  Element empty_text = parse("<e/>");
  // Even an empty text counts as content, so e gets a start and an end tag; without children it
  // would be written as one empty-element tag.
  empty_text.children.push_back(Node::of_text(""));
  EXPECT_EQ(written(empty_text), "<e></e>");
  EXPECT_EQ(escape("a'b\"c"), "a&apos;b&quot;c");
  // The indentation never goes below 0.
  for (const std::size_t indent : {0u, 1u}) {
    // With newline_before set, the output begins with a line feed and the indentation. The indent
    // counts spaces and not levels: from 1, a stands at 1 and b at 3.
    WriteState state{true, indent};
    std::string out;
    write_element(out, state, parse("<a><b/></a>"));
    EXPECT_EQ(out, "\n" + std::string(indent, ' ') + "<a>\n" + std::string(indent + 2, ' ') + "<b/>\n" +
                       std::string(indent, ' ') + "</a>");
    // The state comes back ready for a sibling: the next element written with it starts on its own
    // line at the same indentation.
    EXPECT_TRUE(state.newline_before);
    EXPECT_EQ(state.indent, indent);
  }
}

std::string golden_text(const std::string& name) {
  std::ifstream in(std::string(KYV_SOURCE_DIR) + "/tests/musicxml/golden/" + name + ".musicxml", std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened gives an empty string and no error here, which is why the caller
  // checks for an empty page before parsing it.
  text << in.rdbuf();
  return text.str();
}

TEST(MergeWriter, GoldenPagesReadWriteAndReadBackTheSame) {
  for (const char* name : {"choir_head", "keyboard_measures", "notations"}) {
    SCOPED_TRACE(name);
    const std::string page = golden_text(name);
    ASSERT_FALSE(page.empty());
    const Element first = parse(page);
    // The page itself is no measure for the output, as the reader drops comments, the document
    // type and layout white space. The first output is: reading it back has to give the same tree,
    // and writing that tree the same bytes.
    const std::string once = written(first);
    const Element second = parse(once);
    EXPECT_EQ(second, first);
    EXPECT_EQ(written(second), once);
  }
}

}  // namespace
}  // namespace xml_text_test
}  // namespace kyv::musicxml::xml
