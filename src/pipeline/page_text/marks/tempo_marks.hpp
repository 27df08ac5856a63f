#pragma once
// A page's tempo marks: tempo words with the pace their vocabulary gives
// them, and metronome marks, read from the staff tokens and the page lines,
// with the position facts the tempo writer and the glyph reader need.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/page_text/base/records.hpp"
#include "pipeline/page_text/base/shape.hpp"

namespace kyv::pipeline::page_text {

enum class TempoMarkKind : std::int32_t { words = 0, metronome = 1 };

struct TempoMark {
  TempoMarkKind kind = TempoMarkKind::words;
  std::string text;
  std::optional<std::int32_t> pace;  // beats per minute
  const char* source = "other";      // "header", "other" or "token"
  std::int32_t staff = 0;
  double x = 0.0;
  std::optional<double> y;
  std::optional<double> left, top, bottom;  // a page line's box
  std::optional<double> anchor_x;           // where the metronome sign stands
  bool at_head = false;
  std::optional<std::string> part;
  std::optional<std::string> measure;
  std::string placement = "above";
  std::optional<std::string> beat_unit;
  bool dot = false;
};

TempoMark make_tempo_mark(TempoMarkKind kind, std::string text, std::optional<std::int32_t> pace, const char* source,
                          std::int32_t staff, double x);

// The pace of a tempo word, its leading modifiers applied, within the floor and ceiling.
std::optional<std::int32_t> tempo_word_pace(std::string_view text);

std::vector<TempoMark> tempo_marks_of_tokens(const PageTextResult& result, const PageShape& shape);
std::vector<TempoMark> dedupe_tempo_marks(std::vector<TempoMark> marks);
std::optional<std::string> header_tempo_line(const PageTextResult& result, const PageShape& shape);
std::vector<TempoMark> collect_tempo_marks(const PageTextResult& result, const PageShape& shape);

// "[Allegro" -> "Allegro": an opening bracket that nothing closes, before letters.
std::string peel_opening_bracket(std::string_view text);

}  // namespace kyv::pipeline::page_text
