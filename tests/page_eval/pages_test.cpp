// Generated whole pages of each layout (tools/page_eval/pages.py), read by the
// driver in the fixture test, against their sources: a floor on the note F1
// per staff and on the keys and meters read, and the parts written.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "page_eval/compare.hpp"
#include "page_eval/notes.hpp"

namespace kyv::page_eval {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Floor {
  const char* page;
  double staff_f1;     // least note F1 per staff
  std::size_t keys;    // least staves whose key is read right
  std::size_t meters;  // least staves whose meter is read right
  std::size_t parts;   // parts written; 0 when not checked
};

// The floors lie a little under what the development models read, a note or
// two below, since another processor's arithmetic may tip a note.
constexpr Floor kFloors[] = {
    // The clef changes the generator wrote inside the first bar are not
    // read, and a fifth of the notes written stay chord members.
    {"braced-satb-00100000-t0", 0.70, 2, 2, 0},
    // One system of two bars: each staff's stems part its two singers.
    {"bracketed-satb-00101003-t0", 0.95, 2, 2, 4},
    {"bracketed-satb-00101003-t3", 0.95, 2, 2, 4},
    {"four-staves-00102002-t0", 0.95, 4, 4, 4},
    {"dense-four-00103001-t0", 0.95, 4, 4, 4},
    {"voice-piano-00104002-t0", 0.9, 3, 2, 0},
    {"voice-piano-00104002-t2", 0.9, 3, 2, 0},
    {"reduction-00105001-t0", 0.80, 5, 5, 0},
    // Three systems so close that the connector mask joins their left lines:
    // one part per voice across the systems, the piano pair as one.
    {"reduction-00105002-t0", 0.68, 5, 5, 5},
};

void PrintTo(const Floor& f, std::ostream* out) { *out << f.page; }

class GeneratedPage : public ::testing::TestWithParam<Floor> {};

TEST_P(GeneratedPage, ReadsAtLeastItsFloor) {
  const Floor& f = GetParam();
  const Reading source = read_musicxml(read_file(std::string(KYV_PAGE_EVAL_PAGES) + "/" + f.page + ".source.musicxml"));
  const Reading reading = read_musicxml(read_file(std::string(KYV_PAGE_EVAL_READ) + "/" + f.page + ".musicxml"));
  const PageScore score = score_page(source, reading);
  EXPECT_GE(score.staves.f1(), f.staff_f1);
  EXPECT_GE(score.keys_right, f.keys);
  EXPECT_GE(score.meters_right, f.meters);
  if (f.parts != 0) {
    EXPECT_EQ(score.parts_read, f.parts);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, GeneratedPage, ::testing::ValuesIn(kFloors),
                         [](const ::testing::TestParamInfo<Floor>& i) {
                           std::string name = i.param.page;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace kyv::page_eval
