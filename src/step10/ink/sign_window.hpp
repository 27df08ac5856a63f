#pragma once
// The window just left of a printed head where the ink of its sharp, flat or
// natural stands, and the grids that offer a staff's heads to it. Pure
// functions of the page image (at least three channels) and the staff.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/array.hpp"
#include "core/point.hpp"
#include "staff/base/records.hpp"

namespace kyv::step10 {

// What a window knows of its staff.
struct WindowGrid {
  float unit = 0.0f;
  float top = 0.0f, bottom = 0.0f;  // outer lines of the five the head is read against
  bool grid = false;                // top and bottom come from a five-line sample: ledger rows are looked for
  std::vector<float> bar_lines;     // printed bar-line xs struck out of the window
};

// One 8-connected piece of ink left in the window, page coordinates.
struct SignBlob {
  float x = 0.0f, y = 0.0f;  // mean column and row of its pixels
  float w = 0.0f, h = 0.0f;  // extent in columns and rows
  bool sign = false;
};

struct SignWindow {
  bool valid = false;
  std::size_t x = 0, y = 0, w = 0, h = 0;  // left column, top row, size
  std::vector<std::size_t> ledger_rows;    // window rows on a possible ledger line
  std::vector<SignBlob> blobs;             // in the order their first pixel is met
  bool confirmed = false;
  bool measured = false;
  bool clear = false;  // a sign stands clear of the window's left end
};

// The staff's unit; top and bottom from the sample nearest sample_x when it
// holds five line ys; the printed bar lines when they are struck out.
WindowGrid window_grid_of(const staff::Staff& staff, bool strike_bar_lines, float sample_x);

// 2 confirmed, 1 absent, 0 not measured.
int window_answer(const SignWindow& window);
// "confirmed", "absent" or "none".
std::string_view answer_word(int answer);

// x and y are the head's centre. Ink whose columns hold the centre of one
// of `heads` (the staff's printed heads), its rows within half a unit of it,
// is that head, never a sign: a run of close notes or a chord's second sets
// a head in the window of the next.
SignWindow measure_sign_window(const Array3<std::uint8_t>& image, const WindowGrid& grid, float x, float y,
                               const std::vector<Point>& heads = {});

struct SignWindowAnswer {
  bool confirmed = false;
  bool measured = false;
};
// The grid from the staff sample nearest sample_x, the window at (window_x, y).
SignWindowAnswer sign_window_at(const Array3<std::uint8_t>& image, const staff::Staff& staff, bool strike_bar_lines,
                                float sample_x, float y, float window_x);

enum class GridPointKind : std::int32_t { near = 0, between = 1, unsampled = 2 };

// The line ys of a staff at one x.
struct GridPoint {
  std::vector<float> ys;  // top to bottom
  float angle = 0.0f;     // carried from the sample, interpolated like the ys
  bool present = false;
  GridPointKind kind = GridPointKind::unsampled;
};
GridPoint grid_point_at(const staff::Staff& staff, bool allow_between, float x, float tolerance);

// One head offered to the sign window.
struct HeadCell {
  float x = 0.0f, y = 0.0f;
  std::int32_t pos = 0;  // staff position, bottom line 1; on its own half of a ten-line staff
  int answer = 0;        // 0, 1 or 2 as window_answer
  std::size_t half = 0;  // 0 upper, 1 lower; 0 on a five-line staff
  bool between = false;  // its grid point was interpolated
  float unit = 0.0f;
  bool clear = false;  // its window's sign stands clear of the window's left end
};

struct HeadGrid {
  std::vector<HeadCell> cells;      // by x, then y
  std::vector<std::string> traces;  // one per cell; empty when tracing is off
  std::vector<std::string> skips;   // heads and staves not offered, only when tracing
};

HeadGrid head_grid_five(const Array3<std::uint8_t>& image, const staff::Staff& staff, bool strike_bar_lines,
                        bool trace);
HeadGrid head_grid_ten(const Array3<std::uint8_t>& image, const staff::Staff& staff, bool strike_bar_lines,
                       bool allow_between, bool trace);
// The five-line grid's cells untraced; none for a ten-line staff or one whose
// first sample does not hold five line ys.
std::vector<HeadCell> lift_heads_of_staff(const Array3<std::uint8_t>& image, const staff::Staff& staff,
                                          bool strike_bar_lines);
HeadGrid staff_not_offered(const staff::Staff& staff, std::string_view reason, bool trace);

std::string window_trace(const WindowGrid& grid, const SignWindow& window);
// The trace of a head whose window is not read, with the reason:
// "opening_block" (in the clef and key block) or "narrow_head" (one side of a
// hollow head).
std::string refused_trace(const WindowGrid& grid, std::string_view reason);

namespace sign_window {

struct InkPiece {
  float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
  bool at_right = false;          // reaches the window's last column
  bool at_left = false;           // starts in the window's first column
  float left = 0.0f, top = 0.0f;  // its first column and row
};

std::vector<float> ledger_line_ys(const WindowGrid& grid, std::size_t top_row, std::size_t bottom_row);
std::vector<bool> ledger_row_flags(const WindowGrid& grid, std::size_t height, std::size_t top_row);
// A copy of the mask without the ledger lines' thin runs on the flagged rows.
std::vector<std::uint8_t> erase_ledger_runs(const std::vector<std::uint8_t>& mask, std::size_t width,
                                            std::size_t height, const std::vector<bool>& row_flags, float unit);
std::vector<InkPiece> ink_blobs(const std::vector<std::uint8_t>& mask, std::size_t left, std::size_t top,
                                std::size_t width, std::size_t height);

}  // namespace sign_window
}  // namespace kyv::step10
