#pragma once
// The greedy token loop: one staff's encoder context in, one token row per
// decoded step out. It runs a one-step decoder graph of the cached one-token
// protocol (CachedOneToken426) until the rhythm head says "EOS" or the step
// budget is spent, optionally handing steps 2 and later to a cross graph that
// takes the cross-attention caches as fixed buffers.
//
// The loop is itself an inference session (inputs "context", "max_steps" and
// the optional "forced"; outputs "rows", "steps", "runner_up"), so a whole run
// can be answered by the inference cache like any model run.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ml/session.hpp"
#include "step10/base/vocabulary.hpp"

namespace kyv::step10 {

// Raise whenever a change of this file could change the rows, steps or
// runner-ups of any run: the inference cache keys whole runs by it, so a
// raise is what keeps stale cached decodes out.
inline constexpr int kTokenLoopBehaviour = 1;

inline constexpr std::int64_t kBosToken = 1;
inline constexpr std::int64_t kEosToken = 2;
inline constexpr std::int64_t kCrossBufferGrowth = 128;

// Staff positions a clef accepts: 1 is its bottom line, 9 its top line.
struct ClefRange {
  int base = 0;  // diatonic step (C0 = 0) just below the bottom line
  int top = 0;   // highest accepted position
};
inline constexpr int kLowestClefPosition = -6;

// The four clefs that bound the pitch head; none for any other token.
std::optional<ClefRange> clef_position_range(std::string_view clef);
// Position of a pitch token ("C4") under one of those clefs; none for tokens
// such as "." and "_", and under a clef without a range.
std::optional<int> pitch_staff_position(std::string_view pitch, std::string_view clef);
bool within_clef_range(int position, std::string_view clef);
// The clef that governs a pitch at this position ("upper", "lower", "."): the
// one read at the same position when there is one, else the last.
const std::string& clef_for_position(std::string_view position, const std::string& upper, const std::string& lower,
                                     const std::string& last);

// Refuses a head whose declared class count is known and differs from the
// vocabulary's size.
void check_head_classes(const ml::Session& session, const std::string& output, std::size_t vocabulary_size);

namespace detail {
struct TokenLane;
}

// Wall-clock nanoseconds spent in token loop runs since the process began,
// summed over threads: what the benchmarks read as the loop's share.
std::atomic<std::uint64_t>& token_loop_nanoseconds();

class TokenLoop final : public ml::Session {
 public:
  // The cross graph may be null. Refuses graphs outside the protocol and
  // heads whose sizes differ from the vocabularies.
  TokenLoop(ml::SessionPtr decoder, ml::SessionPtr cross);

  const std::vector<std::string>& input_names() const override { return input_names_; }
  const std::vector<std::string>& output_names() const override { return output_names_; }
  std::vector<std::int64_t> output_shape(const std::string&) const override { return {}; }
  using ml::Session::run;
  // Keeps everything of a run to itself: runs from several threads at once
  // are safe when the graph sessions are.
  std::vector<ml::Tensor> run(const std::vector<ml::Tensor>& inputs,
                              const std::vector<std::string>& output_names) override;

  // Several staves' runs, each given as `run` takes it, stepped together in
  // batches of at most `most` staves whose contexts share a shape: every
  // step is one graph run for the batch, and a staff that ends leaves it.
  // The answers, in the order of the runs, are what `run` gives for each.
  // Graphs that take no batch step each staff alone.
  std::vector<std::vector<ml::Tensor>> run_batch(const std::vector<std::vector<ml::Tensor>>& runs,
                                                 const std::vector<std::string>& output_names, std::size_t most);

  std::size_t cache_count() const { return caches_; }
  bool has_cross() const { return cross_ != nullptr; }
  // Whether the graphs take a batch of staves (an open first dimension).
  bool batched() const { return batched_; }

 private:
  void step(std::vector<detail::TokenLane*> active) const;
  bool choose(detail::TokenLane& lane, const std::vector<ml::Tensor>& out, std::size_t b, std::size_t batch,
              std::int64_t i) const;

  ml::SessionPtr decoder_;
  ml::SessionPtr cross_;
  std::size_t caches_ = 0;
  std::vector<bool> fixed_;  // per cache: the cross graph takes it but does not give it back
  bool cross_context_ = false;
  bool batched_ = false;
  Vocabulary rhythm_, pitch_, position_;
  std::vector<std::string> input_names_{"context", "max_steps"};
  std::vector<std::string> output_names_{"rows", "steps"};
};

}  // namespace kyv::step10
