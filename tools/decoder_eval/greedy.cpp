/*
 * Turns a staff image into rows of text tokens with an ONNX encoder and decoder, and measures how
 * far two such row lists differ. A reader opened on a model directory holds both sessions and the
 * cache count that decoding relies on. Decoding runs the encoder once, then steps the decoder,
 * feeding back its own picks and caches until the end token or the step budget. Picks are greedy,
 * except that a pitch too far from the staff for the clef in force gives way to the next best.
 */
#include "decoder_eval/greedy.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>

#include "ml/sessions.hpp"
#include "step10/vocabulary.hpp"

namespace kyv::decoder_eval {
namespace {

namespace fs = std::filesystem;

// Directory iteration order is unspecified, so the matches are sorted to make the choice
// repeatable. The order is by text, not number: encoder_10.onnx is taken before encoder_9.onnx.
// Subdirectories are not searched.
std::string model_with_prefix(const std::string& directory, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const auto name = entry.path().filename().string();
    if (entry.is_regular_file() && name.starts_with(prefix) && name.ends_with(".onnx")) found.push_back(entry.path());
  }
  if (found.empty()) throw std::runtime_error("model file with prefix '" + prefix + "' not found in " + directory);
  std::sort(found.begin(), found.end());
  return found.front();
}

// Ties go to the lowest index; `skip` marks classes already refused.
std::size_t argmax(const float* logits, std::size_t n, const std::vector<bool>* skip = nullptr) {
  std::size_t best = 0;
  float best_value = -std::numeric_limits<float>::infinity();
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (skip && (*skip)[i]) continue;
    // The first class not skipped is accepted whatever its value, even minus infinity. If all are
    // skipped the result is 0, which a caller cannot tell from a real pick.
    if (!any || logits[i] > best_value) {
      best = i;
      best_value = logits[i];
      any = true;
    }
  }
  return best;
}

// Staff position of a pitch under a clef: 1 is the bottom line, 9 the top.
struct ClefRange {
  const char* clef;
  // base is subtracted from the pitch's step count, and top is the highest position accepted. For
  // clef_G2, E4 gives 2 + 7 * 4 - 29 = 1, F5 gives 9, and the limit of 18 is A6.
  int base, top;
};
constexpr ClefRange kClefRanges[] = {{"clef_G2", 29, 18}, {"clef_F4", 17, 16}, {"clef_C3", 23, 16}, {"clef_C4", 21, 16}};

// Characters that are neither the leading letter nor digits are ignored, so an accidental does not
// move the position. Text without a letter A to G or without a digit, such as ".", has no
// position.
std::optional<int> pitch_position(const std::string& pitch, int base) {
  if (pitch.size() < 2 || pitch[0] < 'A' || pitch[0] > 'G') return std::nullopt;
  static constexpr int kStep[] = {5, 6, 0, 1, 2, 3, 4};  // A B C D E F G
  int octave = 0;
  bool digit = false;
  for (std::size_t i = 1; i < pitch.size(); ++i) {
    if (pitch[i] >= '0' && pitch[i] <= '9') {
      octave = octave * 10 + (pitch[i] - '0');
      digit = true;
    }
  }
  if (!digit) return std::nullopt;
  return kStep[pitch[0] - 'A'] + 7 * octave - base;
}

const ClefRange* range_of(const std::string& clef) {
  for (const auto& r : kClefRanges)
    if (clef == r.clef) return &r;
  return nullptr;
}

// Points at the logits of the newest sequence step, which needs at least one step in the tensor.
// The pointer refers to the tensor's data, so the tensor must outlive its use. The shape check
// also catches a vocabulary whose size differs from the model's head.
const float* last_row(const infer::Tensor& t, std::size_t classes) {
  if (t.shape.size() != 3 || t.shape[2] != static_cast<std::int64_t>(classes))
    throw std::runtime_error("decoder head " + t.name + " is not [1, seq, " + std::to_string(classes) + "]");
  const auto* values = reinterpret_cast<const float*>(t.content().data());
  return values + classes * static_cast<std::size_t>(t.shape[1] - 1);
}

}  // namespace

std::string join_articulation(const std::string& articulation, const std::string& slur) {
  // A slur of "." or "_" adds nothing, so the articulation is returned even if it is itself a
  // placeholder: "_" with "." gives "_".
  if (slur == "." || slur == "_") return articulation;
  if (articulation == "." || articulation == "_") return slur;
  return articulation + "_" + slur;
}

Reader open_reader(const std::string& directory) {
  ml::SessionConfig config;
  config.intra_threads = 1;
  config.inter_threads = 1;
  Reader r;
  r.encoder = ml::make_ort_session(model_with_prefix(directory, "encoder_"), config);
  r.decoder = ml::make_ort_session(model_with_prefix(directory, "decoder_"), config);
  if (r.encoder->input_names().empty() || r.encoder->output_names().empty())
    throw std::runtime_error("the encoder has no input or no output");
  r.encoder_input = r.encoder->input_names().front();
  r.encoder_output = r.encoder->output_names().front();
  // The count drives the names built later, so the decoder's cache inputs must be numbered from 0
  // without gaps.
  for (const auto& name : r.decoder->input_names())
    if (name.starts_with("cache_in")) ++r.caches;
  return r;
}

std::vector<float> normalise_canvas(const Array2<std::uint8_t>& canvas) {
  std::vector<float> out(canvas.data.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    float v = static_cast<float>(canvas.data[i]) / 255.0f;
    // Maps pixel 0 to about -4.56 and pixel 255 to about 1.19.
    v = v + -0.7931f;
    out[i] = v / 0.1738f;
  }
  return out;
}

std::vector<TokenRow> read_staff(Reader& reader, const Array2<std::uint8_t>& canvas, std::int64_t step_budget) {
  if (canvas.rows != kCanvasRows || canvas.cols != kCanvasCols)
    throw std::runtime_error("a decoder canvas is 256 x 1280 pixels, not " + std::to_string(canvas.rows) + " x " +
                             std::to_string(canvas.cols));
  static const auto rhythm = step10::rhythm_vocabulary();
  static const auto pitch = step10::pitch_vocabulary();
  static const auto lift = step10::lift_vocabulary();
  static const auto position = step10::position_vocabulary();
  static const auto articulation = step10::articulation_vocabulary();
  static const auto slur = step10::slur_vocabulary();
  auto text = [](const step10::Vocabulary& v, std::size_t i) { return i < v.size() ? v[i] : std::string("."); };

  auto encoded = reader.encoder->run(
      {infer::f32_tensor(reader.encoder_input, {1, 1, kCanvasRows, kCanvasCols}, normalise_canvas(canvas))},
      {reader.encoder_output});
  const auto& context = encoded.at(0);
  if (context.shape.size() != 3 || context.shape[0] != 1) throw std::runtime_error("encoder output must be [1, S, hidden]");
  const auto hidden = static_cast<std::size_t>(context.shape[2]);
  auto ctx_values = infer::values_of<float>(context);
  // The values are laid out row after row, so the first `hidden` floats are row 0 of the encoder
  // output.
  infer::Tensor first_row = infer::f32_tensor(
      "context", {1, 1, static_cast<std::int64_t>(hidden)}, std::vector<float>(ctx_values.begin(), ctx_values.begin() + hidden));
  infer::Tensor full = infer::f32_tensor("context", context.shape, ctx_values);

  std::vector<infer::Tensor> caches;
  for (std::size_t i = 0; i < reader.caches; ++i)
    caches.push_back(infer::f32_tensor("cache_in" + std::to_string(i), {1, 8, 0, 64}, {}));
  // The order matters: results are read back by index, heads at 0 to 5 and caches from 6 on.
  std::vector<std::string> outputs = {"out_rhythms", "out_pitchs", "out_lifts", "out_positions", "out_articulations", "out_slurs"};
  for (std::size_t i = 0; i < reader.caches; ++i) outputs.push_back("cache_out" + std::to_string(i));

  std::int64_t prev[5] = {1, 0, 0, 0, 0};  // rhythm BOS; pitch, lift, articulation, slur "."
  std::string last_clef, upper_clef, lower_clef;
  std::vector<TokenRow> rows;
  for (std::int64_t step = 0; step < step_budget; ++step) {
    std::vector<infer::Tensor> in;
    static const char* kFed[] = {"rhythms", "pitchs", "lifts", "articulations", "slurs"};
    for (int k = 0; k < 5; ++k) in.push_back(infer::i64_tensor(kFed[k], {1, 1}, {prev[k]}));
    // The full encoder output goes in at step 0 alone. Whatever later steps need from its other
    // rows has to reach them through the caches.
    in.push_back(step == 0 ? full : first_row);
    in.push_back(infer::i64_tensor("cache_len", {1}, {step}));
    for (auto& c : caches) in.push_back(std::move(c));
    auto out = reader.decoder->run(in, outputs);

    const auto r = argmax(last_row(out[0], rhythm.size()), rhythm.size());
    const auto pos = argmax(last_row(out[3], position.size()), position.size());
    const std::string pos_text = text(position, pos);
    // Runs before the clef is chosen below, so a clef token takes effect in its own row.
    if (r < rhythm.size() && rhythm[r].starts_with("clef_")) {
      last_clef = rhythm[r];
      if (pos_text == "upper") upper_clef = rhythm[r];
      if (pos_text == "lower") lower_clef = rhythm[r];
    }
    // Upper and lower staves keep separate clefs: after an upper clef_G2 and a lower clef_F4, a
    // "lower" pitch is checked against clef_F4. A stave with no clef yet falls back to the latest
    // one seen.
    const std::string& clef = pos_text == "upper" && !upper_clef.empty()   ? upper_clef
                              : pos_text == "lower" && !lower_clef.empty() ? lower_clef
                                                                           : last_clef;
    const float* pitch_logits = last_row(out[1], pitch.size());
    std::size_t p = argmax(pitch_logits, pitch.size());
    // Clefs outside the table, or no clef so far, leave the best pitch unchecked.
    if (const auto* range = range_of(clef)) {
      std::vector<bool> refused(pitch.size(), false);
      const std::size_t first = p;
      for (;;) {
        auto at = pitch_position(pitch[p], range->base);
        // Entries without a position, such as ".", are accepted at once. Under clef_G2 the
        // accepted span is E3 (-6) to A6 (18).
        if (!at || (*at >= -6 && *at <= range->top)) break;
        refused[p] = true;
        // With all classes refused, argmax would keep returning 0 and the loop would not end, so
        // the original best pitch is kept.
        if (std::all_of(refused.begin(), refused.end(), [](bool b) { return b; })) {
          p = first;
          break;
        }
        p = argmax(pitch_logits, pitch.size(), &refused);
      }
    }
    const auto l = argmax(last_row(out[2], lift.size()), lift.size());
    const auto a = argmax(last_row(out[4], articulation.size()), articulation.size());
    const auto s = argmax(last_row(out[5], slur.size()), slur.size());

    caches.clear();
    for (std::size_t i = 0; i < reader.caches; ++i) {
      auto& c = out[6 + i];
      // The decoder returns these as cache_out, and they must carry the input name to be fed into
      // the next step.
      c.name = "cache_in" + std::to_string(i);
      caches.push_back(std::move(c));
    }
    // Leaves before the push, so the end token yields no row. Running out of budget instead
    // returns the rows read so far, without an error.
    if (r == 2) break;  // EOS
    rows.push_back({text(rhythm, r), text(pitch, p), text(lift, l), join_articulation(text(articulation, a), text(slur, s)),
                    pos_text});
    prev[0] = static_cast<std::int64_t>(r);
    // Feeds back the pitch after the range check, so the next step continues from what was written
    // to the row.
    prev[1] = static_cast<std::int64_t>(p);
    prev[2] = static_cast<std::int64_t>(l);
    prev[3] = static_cast<std::int64_t>(a);
    prev[4] = static_cast<std::int64_t>(s);
  }
  return rows;
}

// Levenshtein distance over whole rows: an insertion, a deletion or a pair of unequal rows costs
// 1, however many fields differ. Two lines of the table are enough, as a cell depends on its own
// line and the one before.
std::size_t row_edit_distance(const std::vector<TokenRow>& a, const std::vector<TokenRow>& b) {
  std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    std::swap(prev, cur);
  }
  // The last swap left the finished line in prev. With an empty a the loop never runs and this is
  // b.size().
  return prev[b.size()];
}

}  // namespace kyv::decoder_eval
