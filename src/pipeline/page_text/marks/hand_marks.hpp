#pragma once
// Hand marks ("R.H.", "m.d."), simile words and a lead sheet's no-chord
// word, written as words directions at the head of the bar they stand in.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/page_text/roles/part_map.hpp"
#include "pipeline/page_text/marks/placement.hpp"
#include "pipeline/page_text/base/records.hpp"
#include "pipeline/page_text/base/shape.hpp"

namespace kyv::score::musicxml_model {
struct Document;
}

namespace kyv::pipeline::page_text {

struct HandMark {
  std::size_t staff = 0;
  double x = 0.0, y = 0.0;
  std::string text;
  bool no_chord = false;  // filed to the staff below it, always written above
  bool operator==(const HandMark&) const = default;
};

std::optional<std::string> hand_mark_word(std::string_view text);
std::optional<std::string> simile_word(std::string_view text);
std::vector<HandMark> hand_mark_words(const PageTextResult& result, bool simile);
void file_no_chord_mark(std::string_view text, double x, double y, const PageShape& shape,
                        std::vector<HandMark>& marks);
std::vector<HandMark> no_chord_marks(const PageTextResult& result, const PageShape& shape);
void write_hand_marks(score::musicxml_model::Document& document, const PageShape& shape, const PageBars& bars,
                      const std::vector<HandMark>& marks, const std::vector<std::vector<double>>& columns,
                      const std::optional<std::vector<PartOrigin>>& origins);

}  // namespace kyv::pipeline::page_text
