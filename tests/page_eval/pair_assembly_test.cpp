// A braced SATB pair read faultlessly as one ten-line stream (the fixtures of
// tools/page_eval/pair_stream.py), through the score builder and the writer,
// against the piece's source: the pair is one part of two staves with their
// own clefs, key and time, or the singer parts the choral rules make of it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "music/symbol.hpp"
#include "musicxml/score_builder.hpp"
#include "musicxml/writer.hpp"
#include "page_eval/compare.hpp"
#include "page_eval/notes.hpp"

namespace kyv::page_eval {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// rhythm:pitch:lift:articulation:position for notes, rests and clefs, the bare token otherwise.
music::SymbolStream stream_of(const std::string& text) {
  music::SymbolStream out;
  std::istringstream in(text);
  for (std::string token; in >> token;) {
    std::vector<std::string> f;
    std::istringstream fields(token);
    for (std::string x; std::getline(fields, x, ':');) f.push_back(x);
    if (f.size() == 5)
      out.emplace_back(f[0], f[1], f[2], f[3], f[4]);
    else
      out.emplace_back(f[0]);
  }
  return out;
}

struct Built {
  Reading source, reading;
  std::string xml;
};

Built build(const std::string& name, bool sung) {
  const std::string dir = std::string(KYV_SOURCE_DIR) + "/tests/page_eval/pairs/" + name;
  musicxml::GeneratorContext context;
  context.part_symbols = musicxml::PartSymbols{{"brace"}};
  std::optional<std::vector<musicxml::SungFlags>> flags;
  if (sung) flags = std::vector<musicxml::SungFlags>{musicxml::SungFlags{false, false, true}};
  const musicxml::Score score = musicxml::build_page_document(context, {stream_of(read_file(dir + ".tokens"))}, "",
                                                              std::nullopt, false, std::nullopt, flags);
  Built b;
  b.xml = musicxml::write_musicxml(score);
  b.source = read_musicxml(read_file(dir + ".source.musicxml"));
  b.reading = read_musicxml(b.xml);
  return b;
}

TEST(FusedPair, OnePartOfTwoStavesWithTheirOwnClefsKeyAndTime) {
  const Built b = build("pair-1", false);
  ASSERT_EQ(b.reading.parts, 1u);
  ASSERT_EQ(b.reading.staves.size(), 2u);
  EXPECT_EQ(b.reading.staves[0].clef, "G2");
  EXPECT_EQ(b.reading.staves[1].clef, "F4");
  for (std::size_t s = 0; s < 2; ++s) {
    EXPECT_EQ(b.reading.staves[s].key, b.source.staves[s].key) << s;
    EXPECT_EQ(b.reading.staves[s].meter, b.source.staves[s].meter) << s;
    EXPECT_FALSE(b.reading.staves[s].meter_hidden) << s;
  }
  const PageScore score = score_page(b.source, b.reading);
  EXPECT_GE(score.staves.f1(), 0.99);
  EXPECT_EQ(score.keys_right, 2u);
  EXPECT_EQ(score.meters_right, 2u);
}

TEST(FusedPair, ASungPairOfEnoughColumnsBecomesItsSingers) {
  // Three systems: enough two-head columns for the Divisi Split to read two
  // singers on each staff.
  const Built b = build("pair-4", true);
  EXPECT_EQ(b.reading.parts, 4u);
  const PageScore score = score_page(b.source, b.reading);
  EXPECT_GE(score.staves.f1(), 0.99);
  EXPECT_GE(score.voices.f1(), 0.99);
  EXPECT_EQ(score.chord_share, 0.0);
}

}  // namespace
}  // namespace kyv::page_eval
