#pragma once
// The dynamics, dynamic words and segno signs of a page written as MusicXML
// directions in the part and measure under them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/array.hpp"
#include "pipeline/page_text/marks/placement.hpp"
#include "pipeline/page_text/base/records.hpp"
#include "pipeline/page_text/base/shape.hpp"

namespace kyv::score::musicxml_model {
struct Document;
}

namespace kyv::pipeline::page_text {

struct DirectionCandidate {
  std::int32_t staff = 0;
  double x = 0.0, y = 0.0;
  bool has_y = false;
  std::uint8_t kind = 0;  // 0 a printed mark, 1 a dynamic word
  std::string mark;
  std::string text;
  double conf = 0.0;
  const char* source = "token";
  std::optional<std::string> part;
  std::optional<std::string> measure;
  std::string placement = "below";
  double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
};

// False for a text with a digit, without an ASCII letter, or of one ASCII
// letter that is not a vowel: a lone glyph such as "f" or "p".
bool reads_as_word(std::string_view text);

std::vector<DirectionCandidate> direction_candidates(const PageTextResult& result,
                                                     const std::vector<StaffGeom>& staffs);

// `guard` are the page's note positions; a lone glyph over one is a note, not a dynamic.
void write_words_and_dynamics(score::musicxml_model::Document& document, const PageTextResult& result,
                              const Array2<std::uint8_t>& notehead_mask, const PageShape& shape, const PageBars* bars,
                              const std::optional<std::vector<PartOrigin>>& origins);

// "%", the fullwidth percent sign or "§", blanks around it allowed.
bool is_segno_text(std::string_view text);
std::optional<std::size_t> segno_staff(const OtherLine& line, const std::vector<StaffGeom>& staffs);
void write_segno_directions(score::musicxml_model::Document& document, const PageTextResult& result,
                            const PageShape& shape, const PageBars* bars,
                            const std::optional<std::vector<PartOrigin>>& origins,
                            const Array2<std::uint8_t>* notehead_mask);

}  // namespace kyv::pipeline::page_text
