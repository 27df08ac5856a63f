#pragma once
// A plain greedy reader over a staff decoder's two model files, for checking
// and measuring the files before the engine's own token loop reads them. It
// speaks the cached one-token protocol step by step (the plain path: the
// decoder graph runs every step) and picks each head's best class, with the
// pitch kept inside the range of the clef read last.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "ml/session.hpp"

namespace kyv::decoder_eval {

inline constexpr std::size_t kCanvasRows = 256;
inline constexpr std::size_t kCanvasCols = 1280;
inline constexpr std::int64_t kDefaultStepBudget = 608;

// Five token texts of a row as the staff decoder hands them on; the slur
// head's token is joined into the articulation text.
struct TokenRow {
  std::string rhythm, pitch, lift, articulation, position;
  bool operator==(const TokenRow&) const = default;
};

// The articulation text of a row from its articulation and slur tokens.
std::string join_articulation(const std::string& articulation, const std::string& slur);

struct Reader {
  infer::SessionPtr encoder;
  infer::SessionPtr decoder;
  std::string encoder_input, encoder_output;
  std::size_t caches = 0;
};

// Opens "encoder_*.onnx" and "decoder_*.onnx" of a directory on the CPU with
// one intra-operation thread each.
Reader open_reader(const std::string& directory);

// The encoder input values of a grey canvas: (v / 255 - 0.7931) / 0.1738.
std::vector<float> normalise_canvas(const Array2<std::uint8_t>& canvas);

// Greedy decode of one grey 256 x 1280 canvas.
std::vector<TokenRow> read_staff(Reader& reader, const Array2<std::uint8_t>& canvas,
                                 std::int64_t step_budget = kDefaultStepBudget);

// Levenshtein distance over rows compared as wholes.
std::size_t row_edit_distance(const std::vector<TokenRow>& a, const std::vector<TokenRow>& b);

}  // namespace kyv::decoder_eval
