#pragma once
// The bar re-read of a braced pair read as one ten-line staff: a decoded bar
// with fewer note columns than the page prints inside its printed bar is cut
// out of the page, set after the staff's head stretched across, decoded again
// and replaced when the new reading has as many columns as the ink. A bar too
// wide for the page is, failing that, read in two unstretched pieces.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/array.hpp"
#include "music/symbol.hpp"
#include "staff/base/records.hpp"
#include "step10/senza/bar_reread_enums.hpp"
#include "step10/base/staff_window.hpp"

namespace kyv::step10::bar_reread {

struct Head {
  float x = 0.0f;
  std::int32_t position = 0;
  bool stemless = false;
  std::int32_t stem_x = 0;
  bool has_stem_x = false;
  bool beamed = false;
  friend bool operator==(const Head&, const Head&) = default;
};

struct DecodedBar {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // its closing bar line, or the stream's length
  std::uint64_t columns = 0;
  std::uint64_t notes = 0;
  friend bool operator==(const DecodedBar&, const DecodedBar&) = default;
};

struct JudgedBar {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t columns = 0;
  std::uint64_t notes = 0;
  std::optional<std::uint64_t> printed;
  std::uint64_t count = 1;
  std::uint64_t first = 0;  // index of its first decoded bar
  friend bool operator==(const JudgedBar&, const JudgedBar&) = default;
};

// The staff's heads in x order, with whether each stands in the upper half.
struct StaffHeads {
  std::vector<Head> heads;
  std::vector<bool> upper;
};
StaffHeads heads_of_staff(const staff::Staff& staff, bool bar_pieces);

std::vector<DecodedBar> decoded_bars(const music::SymbolStream& stream);
std::vector<std::optional<std::uint64_t>> align_to_printed(const std::vector<DecodedBar>& bars,
                                                           const std::vector<float>& printed,
                                                           const std::vector<float>& head_xs);
std::vector<JudgedBar> group_to_printed(const music::SymbolStream& stream, const std::vector<DecodedBar>& bars,
                                        const std::vector<float>& printed, const std::vector<float>& head_xs);
std::vector<float> column_starts(std::vector<Head> heads, float u);
std::uint64_t ink_columns(const std::vector<Head>& upper, const std::vector<Head>& lower, float u);
std::optional<Rung> verdict_code(bool mapped, std::uint64_t decoded, std::uint64_t ink, bool mended);
std::optional<music::SymbolStream> reread_notes(const music::SymbolStream& reread);

struct Mend {
  Rung rung = Rung::bars_differ;
  std::optional<music::SymbolStream> stream;  // for kept and kept_in_pieces
};
Mend mend_bar(const music::SymbolStream& stream, const JudgedBar& bar, const music::SymbolStream& reread,
              std::uint64_t ink);
Mend mend_bar_pair(const music::SymbolStream& stream, const JudgedBar& bar, const music::SymbolStream& first,
                   const music::SymbolStream& second, std::uint64_t ink);

std::optional<float> piece_split(const std::vector<Head>& upper, const std::vector<Head>& lower, float from, float to,
                                 float u);
std::pair<StaffWindow, StaffWindow> split_window(const StaffWindow& window, float x);
std::string record_json(std::uint64_t staff, std::uint64_t bar, std::uint64_t printed_bar, std::uint64_t decoded,
                        std::uint64_t ink, Rung rung);

struct Switches {
  bool bar_pieces = true;
  bool mended_bar_stands = true;
};

// Decodes one staff (page staff index) from a page cut by a window.
using WindowDecode = std::function<music::SymbolStream(std::size_t staff, const StaffWindow& window)>;
// What runs again on a staff the re-read changed; its lines are printed.
using ChangedStaff = std::function<std::vector<std::string>(std::size_t staff, music::SymbolStream& stream)>;

// Every ten-line staff with printed bar lines, in page order; lines straight
// to standard error. `mended` lists, per staff, the bars the pair re-asks mended.
void reread_page(std::vector<music::SymbolStream>& streams, const std::vector<staff::MultiStaff>& systems,
                 std::size_t page_width, const std::vector<std::vector<std::uint64_t>>& mended,
                 const Switches& switches, const WindowDecode& decode, const ChangedStaff& changed);

}  // namespace kyv::step10::bar_reread
