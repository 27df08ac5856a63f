#pragma once
// The staff decoder: a grey staff crop read by the encoder network and
// decoded by the token loop into rows of token texts, one row per symbol.
// Besides the plain decode it keeps the encoder's output for re-asks, forces
// rhythm tokens at given steps and reports each step's runner-up rhythm.
//
// One decoder serves every thread of a page decode at once: nothing in it
// changes after construction and every call keeps its records to itself.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "ml/caching_session.hpp"
#include "ml/session.hpp"
#include "step10/base/vocabulary.hpp"

namespace kyv::config {
struct Step10Options;
}

namespace kyv::step10 {

inline constexpr std::int64_t kDefaultStepBudget = 608;

// The derived decoder graphs of a models directory, under "derived/".
inline constexpr const char* kPrunedDecoderFile = "decoder-pruned.onnx";
inline constexpr const char* kCrossDecoderFile = "decoder-cross.onnx";
// What writes them; named by the messages about missing derived graphs.
inline constexpr const char* kDeriveDecoderTool = "/usr/bin/python3 tools/models/derive_decoder.py";

class StaffDecoder {
 public:
  struct Encoder {
    ml::SessionPtr session;
    std::string input;   // the session's first input
    std::string output;  // and first output
  };
  struct Decoder {
    ml::SessionPtr session;  // a token loop, possibly behind the inference cache
    Vocabulary rhythm, pitch, lift, articulation, position, slur;
  };

  // The encoder output of one staff: seq x hidden floats, row-major.
  struct Encoded {
    std::vector<float> values;
    std::int64_t seq = 0;
    std::int64_t hidden = 0;
  };
  struct Forced {
    std::int64_t step = 0;  // counted from 0 like the loop's steps
    std::string token;      // a rhythm token's text
  };
  struct Ask {
    std::vector<Forced> forced;
    bool runner_up = false;
  };
  // The five token texts of a decoded symbol, in its field order; the slur
  // head's token is joined into the articulation.
  struct TokenRow {
    std::string rhythm, pitch, lift, articulation, position;
    bool operator==(const TokenRow&) const = default;
  };
  struct RunnerUp {
    std::string token;
    std::int64_t margin = 0;  // thousandths of a logit by which the chosen rhythm won
    bool operator==(const RunnerUp&) const = default;
  };
  struct Reading {
    std::vector<TokenRow> rows;
    std::int64_t steps = 0;
    std::vector<RunnerUp> runner_ups;  // one per row, only when asked
  };
  struct Kept {
    Reading reading;
    Encoded encoded;
  };

  // A decoder session without a "max_steps" input is a bare decoder graph
  // and is wrapped into a token loop of its own. Fails with an out-of-range
  // error when the encoder has no input or no output.
  StaffDecoder(ml::SessionPtr encoder, ml::SessionPtr decoder);
  // Opens both sessions of the directory: the "cross" graphs, one thread
  // each, no Core ML, no inference cache.
  explicit StaffDecoder(const std::string& models_dir);

  Encoded encode(const Array2<std::uint8_t>& crop) const;
  std::vector<TokenRow> decode(const Array2<std::uint8_t>& crop) const;
  Kept decode_kept(const Array2<std::uint8_t>& crop) const;  // with runner-ups
  Reading redecode(const Encoded& encoded, const Ask& ask) const;
  Reading decode_with(const Array2<std::uint8_t>& crop, const Ask& ask) const;
  // Several crops, each read as decode (or decode_kept) reads it, their token
  // loops stepped together in batches of at most `most` staves where the
  // graphs take a batch.
  std::vector<std::vector<TokenRow>> decode_together(const std::vector<const Array2<std::uint8_t>*>& crops,
                                                     std::size_t most) const;
  std::vector<Kept> decode_kept_together(const std::vector<const Array2<std::uint8_t>*>& crops, std::size_t most) const;

  // Reads one crop through the sessions alone, past any inference cache, and
  // drops the reading: what a warm-up runs so that the sessions' first runs
  // are over before a page needs them.
  void read_uncached(const Array2<std::uint8_t>& crop) const;

  const Decoder& decoder() const { return decoder_; }
  std::int64_t max_steps() const { return max_steps_; }

 private:
  Encoder encoder_;
  Decoder decoder_;
  std::int64_t max_steps_ = kDefaultStepBudget;
};

// A budget of 0 means the default budget.
StaffDecoder::Reading decode_tokens(const StaffDecoder::Decoder& decoder, const StaffDecoder::Encoded& encoded,
                                    std::int64_t step_budget, const StaffDecoder::Ask& ask = {});

// decode_tokens of each staff, the token loops stepped together in batches of
// at most `most` staves when the decoder is a token loop over graphs that
// take a batch, else one after the other. Behind the inference cache, the
// staves it holds are answered from it and the others step together.
std::vector<StaffDecoder::Reading> decode_tokens_together(const StaffDecoder::Decoder& decoder,
                                                          const std::vector<const StaffDecoder::Encoded*>& encoded,
                                                          std::int64_t step_budget, const StaffDecoder::Ask& ask,
                                                          std::size_t most);

// The vocabulary's entry, or "UNK_" and the index for one outside it.
std::string rhythm_token_text(const Vocabulary& rhythm, std::int64_t index);
// A row's articulation text from its articulation and slur tokens: either
// alone when the other is "." or "_", else both joined by "_".
std::string articulation_text(const std::string& articulation, const std::string& slur);

// The one regular file of the directory whose name begins with the prefix
// and ends ".onnx". Refuses a directory with none or with several.
std::string model_with_prefix(const std::string& models_dir, const std::string& prefix);
// models_dir/derived/file; fails when that is no regular file.
std::string derived_model_path(const std::string& models_dir, const std::string& file);

// The graph files a decoder_graph option chooses: the decoder graph, and the
// cross graph or nothing. A missing derived graph falls back on the upstream
// graph with one line on standard error.
struct DecoderGraphs {
  std::string decoder;
  std::optional<std::string> cross;
};
DecoderGraphs decoder_graphs(const std::string& models_dir, const std::string& decoder_graph);

// 64 lower-case hex digits that version the token loop's behaviour in the
// inference cache, made from the behaviour number.
std::string token_loop_cache_tag(int behaviour);
// The name the cached token loop's identity derives from its decoder graph's:
// "token-loop-v1", NUL, the tag, and with a cross graph NUL, "cross", NUL and
// the cross graph's identity.
std::string token_loop_identity_name(int behaviour, const std::optional<std::string>& cross_identity);

ml::SessionPtr open_encoder(const std::string& models_dir, std::uint64_t intra, bool coreml,
                            const std::optional<ml::infer_cache::Options>& cache);
ml::SessionPtr open_decoder(const std::string& models_dir, const config::Step10Options& options,
                            const std::optional<ml::infer_cache::Options>& cache);

}  // namespace kyv::step10
