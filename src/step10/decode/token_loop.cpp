/*
 * Reads staves by greedy decoding: a graph runs once per token, and the best class of each head is
 * fed back into the next step. `read_run` checks the input tensors into a lane, `step` drives the
 * graphs over a group of lanes, `choose` turns one step's logits into a row, and `answer_of` packs
 * the rows as tensors. The decoder graph runs steps 0 and 1; with a cross graph, later steps go
 * there, and the caches it doesn't return live in fixed buffers built after step 1. Lanes in a
 * group share the step number, and each leaves the batch when it ends. All progress sits in the
 * lanes and in locals, since `step` and `choose` are const.
 */
#include "step10/decode/token_loop.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

namespace kyv::step10 {
namespace {

using ml::DType;
using ml::Tensor;

constexpr std::size_t kHeads = 6;
const std::string kHeadNames[kHeads] = {std::string(kRhythmHead),       std::string(kPitchHead),
                                        std::string(kLiftHead),         std::string(kPositionHead),
                                        std::string(kArticulationHead), std::string(kSlurHead)};
// The values index `kHeadNames`, and the graphs are asked for the heads in that order, so a head's
// logits sit at `out[h]`. The enum, the names and the size list in the constructor must be
// reordered together.
enum Head : std::size_t { kRhythm = 0, kPitch, kLift, kPosition, kArticulation, kSlur };
// The order matches `TokenLane::prev`. It differs from the head order: position is chosen at each
// step but not fed back.
const char* const kFedNames[5] = {"rhythms", "pitchs", "lifts", "articulations", "slurs"};
// A fresh cache: no rows yet, the protocol's 8 heads of 64 values.
const std::vector<std::int64_t> kEmptyCacheShape = {1, 8, 0, 64};

bool has(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string cache_in(std::size_t i) { return "cache_in" + std::to_string(i); }
std::string cache_out(std::size_t i) { return "cache_out" + std::to_string(i); }

// A tensor reading another's elements in place; the other must outlive it.
Tensor view_of(const Tensor& t) {
  Tensor v;
  v.name = t.name;
  v.shape = t.shape;
  v.dtype = t.dtype;
  const auto c = t.content();
  // The deleter does nothing, so the view doesn't keep the elements alive. `step` drops its views
  // with `in.clear()` before it releases the whole context.
  v.owner = std::shared_ptr<const void>(c.data(), [](const void*) {});
  v.data = c.data();
  v.size = c.size();
  return v;
}

// Ties go to the lowest index, and a row of minus infinities (or no class)
// gives 0. `skip` marks classes already refused; among the rest, a row of
// minus infinities gives the lowest index left.
std::size_t argmax(const float* logits, std::size_t classes, const std::vector<bool>* skip = nullptr) {
  std::size_t best = 0;
  // Starting at the lowest class not refused makes the fallback for a row of minus infinities a
  // permitted one. With every class refused the result would be `classes`, out of bounds, so
  // callers must leave at least one.
  if (skip != nullptr)
    while (best < classes && (*skip)[best]) ++best;
  float best_value = -std::numeric_limits<float>::infinity();
  for (std::size_t i = best; i < classes; ++i) {
    if (skip != nullptr && (*skip)[i]) continue;
    // The strict comparison keeps the lowest index on a tie, and a NaN logit is not chosen over
    // another value because it compares false.
    if (logits[i] > best_value) {
      best = i;
      best_value = logits[i];
    }
  }
  return best;
}

// Points into the output tensor without owning it, so it is valid only while the step's outputs
// are.
struct Logits {
  const float* values = nullptr;
  std::size_t classes = 0;
  float at(std::size_t i) const { return values[i]; }
};

// The last row of batch row `b` of a [batch, seq, V] head.
Logits last_row(const Tensor& t, std::size_t b, std::size_t batch) {
  if (t.shape.size() != 3 || t.dtype != DType::f32 || t.shape[0] != static_cast<std::int64_t>(batch) ||
      t.shape[1] < 1 || t.shape[2] < 0)
    throw std::runtime_error("decoder head is not [1, seq, V]");
  const auto seq = static_cast<std::size_t>(t.shape[1]);
  const auto classes = static_cast<std::size_t>(t.shape[2]);
  // Checked before any pointer is formed, because the shape alone doesn't prove that the bytes are
  // there.
  if (t.content().size() < batch * seq * classes * sizeof(float))
    throw std::runtime_error("decoder head is not [1, seq, V]");
  const auto* values = reinterpret_cast<const float*>(t.content().data());
  // Skips `b` whole sequences and then all but the last row of this one. With seq 3, batch row 1
  // starts at row 1 * 3 + 2 = 5, which is `5 * classes` floats in.
  return {values + classes * (b * seq + seq - 1), classes};
}

// Thousandths of a logit, rounded half away from zero; out-of-range values
// (an infinite logit) are held at the 64-bit limits, a NaN counts as 0.
std::int64_t margin_of(float chosen, float runner_up) {
  // Logits 5.25 and 5.0 give a margin of 250. Two infinities of the same sign subtract to NaN,
  // which the next line turns into 0.
  const float d = (chosen - runner_up) * 1000.0f;
  if (std::isnan(d)) return 0;
  // Just under 2^63, about 9.223e18, so whatever passes both comparisons fits the 64-bit result of
  // `llround`.
  constexpr float kLimit = 9.2e18f;
  if (d >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (d <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::llround(d));
}

const std::string* entry(const Vocabulary& v, std::size_t i) { return i < v.size() ? &v[i] : nullptr; }

// The rows of a [batch, ...] tensor that `keep` names, in that order.
Tensor keep_rows(const Tensor& t, const std::vector<std::size_t>& keep) {
  const auto c = t.content();
  const std::size_t batch = t.shape.empty() ? 0 : static_cast<std::size_t>(t.shape[0]);
  // Bytes per batch row. Batch is the outermost dimension, so each row is one contiguous block and
  // can be copied whatever the element type.
  const std::size_t stride = batch == 0 ? 0 : c.size() / batch;
  Tensor out;
  out.name = t.name;
  out.dtype = t.dtype;
  out.shape = t.shape;
  out.shape[0] = static_cast<std::int64_t>(keep.size());
  out.bytes.resize(stride * keep.size());
  for (std::size_t n = 0; n < keep.size(); ++n)
    if (stride > 0) std::memcpy(out.bytes.data() + n * stride, c.data() + keep[n] * stride, stride);
  return out;
}

// The fixed-cache buffers of the cross path: per flagged cache and batch
// row, heads x capacity x dim floats, the R rows read after step 1 followed
// by copies of row R - 1.
struct FixedBuffers {
  // `rows` is R and stays as it was after step 1; only `capacity` grows and only `batch` shrinks.
  // Every non-null buffer holds batch * heads * capacity * dim floats.
  std::int64_t batch = 0, heads = 0, rows = 0, dim = 0, capacity = 0;
  std::vector<std::shared_ptr<std::vector<float>>> buffers;  // by cache index; null when not flagged

  // `old_rows` is how many rows to copy per head, `old_stride` how many the source has room for.
  // Batch and heads can share one loop because they are the two outer dimensions.
  void fill(std::vector<float>& out, const float* old, std::int64_t old_rows, std::int64_t old_stride) const {
    for (std::int64_t h = 0; h < batch * heads; ++h) {
      float* dst = out.data() + h * capacity * dim;
      const float* src = old + h * old_stride * dim;
      std::memcpy(dst, src, static_cast<std::size_t>(old_rows * dim) * sizeof(float));
      // Row R - 1 is the last row really read. Taking it by `rows`, not by `old_rows`, gives the
      // same padding when the buffers are first built and when they grow.
      const float* last = src + (rows - 1) * dim;
      for (std::int64_t r = old_rows; r < capacity; ++r)
        std::memcpy(dst + r * dim, last, static_cast<std::size_t>(dim) * sizeof(float));
    }
  }

  void build(const std::vector<Tensor>& carried, const std::vector<bool>& fixed, std::int64_t batch_rows) {
    buffers.assign(fixed.size(), nullptr);
    batch = batch_rows;
    bool first = true;
    for (std::size_t k = 0; k < fixed.size(); ++k) {
      if (!fixed[k]) continue;
      const Tensor& t = carried[k];
      if (t.shape.size() != 4 || t.shape[0] != batch || t.dtype != DType::f32 || t.shape[1] < 1 || t.shape[3] < 1 ||
          t.shape[2] < 0)
        throw std::runtime_error("cross cache must be [1, heads, rows, dim]");
      if (t.shape[2] == 0) throw std::runtime_error("cross cache is empty after step 1");
      if (first) {
        heads = t.shape[1];
        rows = t.shape[2];
        dim = t.shape[3];
        // The spare rows let `cross_len` rise with each step without a reallocation every time.
        capacity = rows + kCrossBufferGrowth;
        first = false;
      } else if (t.shape[1] != heads || t.shape[2] != rows || t.shape[3] != dim) {
        // One capacity and one row count serve every buffer.
        throw std::runtime_error("cross caches differ in shape after step 1");
      }
      if (t.content().size() != static_cast<std::size_t>(batch * heads * rows * dim) * sizeof(float))
        throw std::runtime_error("cross cache must be [1, heads, rows, dim]");
      auto buffer = std::make_shared<std::vector<float>>(static_cast<std::size_t>(batch * heads * capacity * dim));
      fill(*buffer, reinterpret_cast<const float*>(t.content().data()), rows, rows);
      buffers[k] = std::move(buffer);
    }
  }

  // Must run before `tensor`, which hands out the buffer at its current capacity. Capacity rises
  // in whole multiples of the growth step, and the buffers are refilled because a larger capacity
  // moves the start of every head after the first.
  void reserve(std::int64_t needed) {
    if (capacity >= needed) return;
    const std::int64_t old_capacity = capacity;
    while (capacity < needed) capacity += kCrossBufferGrowth;
    for (auto& b : buffers) {
      if (!b) continue;
      auto grown = std::make_shared<std::vector<float>>(static_cast<std::size_t>(batch * heads * capacity * dim));
      fill(*grown, b->data(), old_capacity, old_capacity);
      b = std::move(grown);
    }
  }

  // Keeps the batch rows `keep` names, in that order.
  void keep_rows(const std::vector<std::size_t>& keep) {
    const auto stride = static_cast<std::size_t>(heads * capacity * dim);
    for (auto& b : buffers) {
      if (!b) continue;
      // Copies into a new buffer rather than shifting in place, so a tensor that still shares the
      // old one keeps its contents.
      auto kept = std::make_shared<std::vector<float>>(stride * keep.size());
      for (std::size_t n = 0; n < keep.size(); ++n)
        std::memcpy(kept->data() + n * stride, b->data() + keep[n] * stride, stride * sizeof(float));
      b = std::move(kept);
    }
    batch = static_cast<std::int64_t>(keep.size());
  }

  Tensor tensor(std::size_t k) const {
    Tensor t;
    t.name = cache_in(k);
    t.shape = {batch, heads, capacity, dim};
    t.dtype = DType::f32;
    t.data = reinterpret_cast<const std::uint8_t*>(buffers[k]->data());
    t.size = buffers[k]->size() * sizeof(float);
    // Sharing ownership keeps the floats alive for the tensor even if `reserve` or `keep_rows`
    // replaces the buffer meanwhile.
    t.owner = buffers[k];
    return t;
  }
};

std::int64_t single_i64(const Tensor& t, bool& ok) {
  const auto count = ml::element_count(t.shape);
  // Accepts any shape that holds one element, and also checks the byte count, so the copy below
  // can't read past the content.
  ok = t.dtype == DType::i64 && count && *count == 1 && t.content().size() == sizeof(std::int64_t);
  if (!ok) return 0;
  std::int64_t v;
  std::memcpy(&v, t.content().data(), sizeof v);
  return v;
}

}  // namespace

std::optional<ClefRange> clef_position_range(std::string_view clef) {
  // The base shifts diatonic steps so that the staff's bottom line is 1, and the second number is
  // the highest position allowed. For G2, E4 is 2 + 7 * 4 = 30 steps, and 30 - 29 = 1.
  if (clef == "clef_G2") return ClefRange{29, 18};
  if (clef == "clef_F4") return ClefRange{17, 16};
  if (clef == "clef_C3") return ClefRange{23, 16};
  if (clef == "clef_C4") return ClefRange{21, 16};
  return std::nullopt;
}

// Counts letter steps only: characters after the letter that aren't digits are skipped, so an
// accidental doesn't move the position. Gives nothing for a text without a leading A to G, without
// a digit, or under a clef not in the table.
std::optional<int> pitch_staff_position(std::string_view pitch, std::string_view clef) {
  if (pitch.size() < 2 || pitch[0] < 'A' || pitch[0] > 'G') return std::nullopt;
  // The octave number changes at C, so C is step 0 and A and B come last, as 5 and 6.
  static constexpr int kStep[] = {5, 6, 0, 1, 2, 3, 4};  // A B C D E F G
  int octave = 0;
  bool digit = false;
  for (std::size_t i = 1; i < pitch.size(); ++i) {
    if (pitch[i] < '0' || pitch[i] > '9') continue;
    // Tested before the multiplication, which keeps both the octave and the later `7 * octave`
    // well inside an int.
    if (octave > 1000000) return std::nullopt;  // no pitch has such an octave
    octave = octave * 10 + (pitch[i] - '0');
    digit = true;
  }
  const auto range = clef_position_range(clef);
  if (!digit || !range) return std::nullopt;
  return kStep[pitch[0] - 'A'] + 7 * octave - range->base;
}

bool within_clef_range(int position, std::string_view clef) {
  const auto range = clef_position_range(clef);
  // A clef without a known range refuses nothing.
  return !range || (position >= kLowestClefPosition && position <= range->top);
}

// Returns a reference to one of its arguments, so the strings passed must outlive the result. A
// staff half that has had no clef of its own falls back on the last clef seen anywhere.
const std::string& clef_for_position(std::string_view position, const std::string& upper, const std::string& lower,
                                     const std::string& last) {
  if (position == "upper" && !upper.empty()) return upper;
  if (position == "lower" && !lower.empty()) return lower;
  return last;
}

void check_head_classes(const ml::Session& session, const std::string& output, std::size_t vocabulary_size) {
  const auto shape = session.output_shape(output);
  // An unnamed shape or an open last dimension can't be compared and passes. Only a fixed class
  // count that differs from the vocabulary is refused, since its indices would name the wrong
  // tokens.
  if (shape.empty() || shape.back() <= 0) return;
  if (static_cast<std::uint64_t>(shape.back()) != vocabulary_size)
    throw std::runtime_error(output + " has " + std::to_string(shape.back()) + " classes but the vocabulary has " +
                             std::to_string(vocabulary_size) + " tokens");
}

TokenLoop::TokenLoop(ml::SessionPtr decoder, ml::SessionPtr cross)
    : decoder_(std::move(decoder)), cross_(std::move(cross)) {
  if (!decoder_) throw std::invalid_argument("token loop needs a decoder graph");
  const auto& inputs = decoder_->input_names();
  if (!has(inputs, "cache_len"))
    throw std::runtime_error(
        "decoder graph has no `cache_len` input; only the 426 protocol (CachedOneToken426) is ported");
  // The count is taken by prefix, while the names used later are built as `cache_in0` upwards, so
  // the graph's caches must be numbered without gaps.
  caches_ = static_cast<std::size_t>(
      std::count_if(inputs.begin(), inputs.end(), [](const std::string& n) { return n.starts_with("cache_in"); }));
  rhythm_ = rhythm_vocabulary();
  pitch_ = pitch_vocabulary();
  position_ = position_vocabulary();
  fixed_.assign(caches_, false);
  if (cross_) {
    const auto& cross_inputs = cross_->input_names();
    const auto& cross_outputs = cross_->output_names();
    if (!has(cross_inputs, "cross_len")) throw std::runtime_error("cross decoder graph has no `cross_len` input");
    cross_context_ = has(cross_inputs, "context");
    for (std::size_t i = 0; i < caches_; ++i) {
      if (!has(cross_inputs, cache_in(i))) throw std::runtime_error("cross decoder graph has no `" + cache_in(i) + "`");
      // A cache the cross graph takes but doesn't return can't be carried from step to step, so it
      // is flagged to be fed from `FixedBuffers`.
      fixed_[i] = !has(cross_outputs, cache_out(i));
    }
    if (std::none_of(fixed_.begin(), fixed_.end(), [](bool b) { return b; }))
      throw std::runtime_error("cross decoder graph takes no cache buffer");
  }
  const std::size_t sizes[kHeads] = {rhythm_.size(),
                                     pitch_.size(),
                                     lift_vocabulary().size(),
                                     position_.size(),
                                     articulation_vocabulary().size(),
                                     slur_vocabulary().size()};
  for (std::size_t h = 0; h < kHeads; ++h) check_head_classes(*decoder_, kHeadNames[h], sizes[h]);
  const auto open_batch = [](const ml::Session& graph) {
    const auto shape = graph.output_shape(std::string(kRhythmHead));
    return !shape.empty() && shape.front() < 0;
  };
  // A negative first dimension marks an open batch size. Both graphs must have one, because a
  // group moves from the decoder to the cross graph with all its remaining staves.
  batched_ = open_batch(*decoder_) && (!cross_ || open_batch(*cross_));
}

// One staff's run: its inputs checked, and what it has chosen so far.
struct detail::TokenLane {
  // Borrowed from the caller's input tensors, which must stay in place until the run is over.
  const Tensor* context = nullptr;
  std::int64_t budget = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> forced;
  // Rhythm, pitch, lift, articulation and slur of the last step. The first step is fed the start
  // token and zeros.
  std::int64_t prev[5] = {kBosToken, 0, 0, 0, 0};
  std::string last_clef, upper_clef, lower_clef;
  // Flat lists that grow together: six numbers in `rows` and two in `runner_ups` for each step
  // that gave a symbol.
  std::vector<std::int64_t> rows, runner_ups;
  std::int64_t steps = 0;
};

namespace {

using Lane = detail::TokenLane;

Lane read_run(const std::vector<Tensor>& inputs, const std::vector<std::string>& requested) {
  Lane lane;
  std::optional<std::int64_t> budget;
  for (const auto& t : inputs) {
    if (t.name == "context") {
      lane.context = &t;
    } else if (t.name == "max_steps") {
      bool ok = false;
      const auto v = single_i64(t, ok);
      if (!ok) throw std::runtime_error("token loop has no input `max_steps`");
      // A negative budget becomes 0, which still counts as given and yields an empty reading.
      budget = std::max<std::int64_t>(v, 0);
    } else if (t.name == "forced") {
      if (t.dtype != DType::i64) throw std::runtime_error("token loop has no input `forced`");
      const auto values = ml::values_of<std::int64_t>(t);
      lane.forced.clear();
      // The values are pairs of step and token. An odd value at the end is ignored, and a negative
      // step is held at 0.
      for (std::size_t k = 0; k + 1 < values.size(); k += 2)
        lane.forced.emplace_back(std::max<std::int64_t>(values[k], 0), values[k + 1]);
    } else {
      throw std::runtime_error("token loop has no input `" + t.name + "`");
    }
  }
  if (lane.context == nullptr || !budget) throw std::runtime_error("token loop needs `context` and `max_steps`");
  const auto& cshape = lane.context->shape;
  if (cshape.size() != 3 || cshape[0] != 1 || cshape[1] < 1 || cshape[2] < 1 || lane.context->dtype != DType::f32 ||
      lane.context->content().size() != static_cast<std::size_t>(cshape[1] * cshape[2]) * sizeof(float))
    throw std::runtime_error("token loop context must be [1, seq, hidden]");
  for (const auto& name : requested)
    if (name != "rows" && name != "steps" && name != "runner_up")
      throw std::runtime_error("token loop has no output `" + name + "`");
  lane.budget = *budget;
  // The right count when the budget ends the run; `choose` overwrites it when the end token comes
  // first.
  lane.steps = *budget;
  return lane;
}

std::vector<Tensor> answer_of(const Lane& lane, const std::vector<std::string>& requested) {
  // Two numbers per row, so half the length is the row count that both tables share.
  const auto n = static_cast<std::int64_t>(lane.runner_ups.size() / 2);
  std::vector<Tensor> answer;
  answer.reserve(requested.size());
  for (const auto& name : requested) {
    if (name == "rows")
      answer.push_back(ml::i64_tensor("rows", {n, 6}, lane.rows));
    else if (name == "steps")
      answer.push_back(ml::i64_tensor("steps", {1}, {lane.steps}));
    else
      answer.push_back(ml::i64_tensor("runner_up", {n, 2}, lane.runner_ups));
  }
  return answer;
}

// Batch rows of the first row of each lane's context: [batch, 1, hidden].
Tensor first_rows(const std::vector<Lane*>& lanes) {
  // The width of the first lane is used for all, which holds because a group contains only
  // contexts of equal shape.
  const std::int64_t hidden = lanes.front()->context->shape[2];
  std::vector<float> values;
  values.reserve(lanes.size() * static_cast<std::size_t>(hidden));
  for (const Lane* lane : lanes) {
    const auto* first = reinterpret_cast<const float*>(lane->context->content().data());
    values.insert(values.end(), first, first + hidden);
  }
  return ml::f32_tensor("context", {static_cast<std::int64_t>(lanes.size()), 1, hidden}, values);
}

}  // namespace

std::atomic<std::uint64_t>& token_loop_nanoseconds() {
  // Created on first use, with initialisation that is thread-safe. Runs on several threads add up,
  // so the total can exceed the time that passed on the clock.
  static std::atomic<std::uint64_t> total{0};
  return total;
}

namespace {

// Adds its lifetime to the token loop's time.
struct Timed {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  // Being a destructor, it also counts a run that ends in an exception. Relaxed order is enough
  // because the sum guards no other data.
  ~Timed() {
    const auto d = std::chrono::steady_clock::now() - start;
    token_loop_nanoseconds().fetch_add(
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()),
        std::memory_order_relaxed);
  }
};

}  // namespace

std::vector<Tensor> TokenLoop::run(const std::vector<Tensor>& inputs, const std::vector<std::string>& requested) {
  const Timed timed;
  Lane lane = read_run(inputs, requested);
  std::vector<Lane*> lanes{&lane};
  step(lanes);
  return answer_of(lane, requested);
}

std::vector<std::vector<Tensor>> TokenLoop::run_batch(const std::vector<std::vector<Tensor>>& runs,
                                                      const std::vector<std::string>& requested, std::size_t most) {
  const Timed timed;
  std::vector<Lane> lanes;
  lanes.reserve(runs.size());
  // Every run is checked before the first step, so one malformed run fails the call before any
  // graph work. The list is also complete before pointers into it are taken below.
  for (const auto& inputs : runs) lanes.push_back(read_run(inputs, requested));
  if (most < 1) most = 1;
  // Staves whose contexts differ in shape step apart; so do the runs of a
  // graph that takes no batch.
  if (!batched_) most = 1;
  std::vector<bool> placed(lanes.size(), false);
  for (std::size_t a = 0; a < lanes.size(); ++a) {
    if (placed[a]) continue;
    std::vector<Lane*> group;
    // Gathers later lanes of the same shape up to the limit. With shapes A, B, A and `most` 2, the
    // groups are {0, 2} and {1}; the answers still come out in the order of the runs.
    for (std::size_t b = a; b < lanes.size() && group.size() < most; ++b) {
      if (placed[b] || lanes[b].context->shape != lanes[a].context->shape) continue;
      placed[b] = true;
      group.push_back(&lanes[b]);
    }
    step(group);
  }
  std::vector<std::vector<Tensor>> answers;
  answers.reserve(lanes.size());
  for (const Lane& lane : lanes) answers.push_back(answer_of(lane, requested));
  return answers;
}

// Takes the list by value because it shrinks as lanes end; the lanes themselves belong to the
// caller and keep the results.
void TokenLoop::step(std::vector<Lane*> active) const {
  // A lane with no budget takes no step.
  std::erase_if(active, [](const Lane* lane) { return lane->budget == 0; });
  if (active.empty()) return;
  std::vector<Tensor> carried;
  carried.reserve(caches_);
  for (std::size_t k = 0; k < caches_; ++k) {
    auto shape = kEmptyCacheShape;
    // The empty caches must already have the batch size, though they hold no elements yet.
    shape[0] = static_cast<std::int64_t>(active.size());
    carried.push_back(ml::f32_tensor(cache_in(k), shape, {}));
  }
  Tensor one_row = first_rows(active);
  // Step 0's whole contexts: the lone staff's in place, a batch's side by side.
  Tensor whole;
  if (active.size() == 1) {
    // A single context is already laid out as a batch of one, so no copy is needed.
    whole = view_of(*active.front()->context);
  } else {
    const auto& shape = active.front()->context->shape;
    whole.name = "context";
    whole.dtype = DType::f32;
    whole.shape = {static_cast<std::int64_t>(active.size()), shape[1], shape[2]};
    for (const Lane* lane : active) {
      const auto c = lane->context->content();
      whole.bytes.insert(whole.bytes.end(), c.begin(), c.end());
    }
  }

  std::vector<std::string> full(kHeadNames, kHeadNames + kHeads), crossed = full;
  std::vector<std::size_t> crossed_caches;  // cache index of each cache output of the cross list
  for (std::size_t k = 0; k < caches_; ++k) {
    full.push_back(cache_out(k));
    if (!fixed_[k]) {
      crossed.push_back(cache_out(k));
      crossed_caches.push_back(k);
    }
  }

  FixedBuffers fixed;
  std::vector<std::int64_t> fed(active.size());
  // `i` is the step of every lane in the group. The single `cache_len` value is right for all of
  // them because they start together and never skip a step.
  for (std::int64_t i = 0; !active.empty(); ++i) {
    const std::size_t batch = active.size();
    const auto batch_rows = static_cast<std::int64_t>(batch);
    const bool cross_path = i >= 2 && cross_ != nullptr;
    std::vector<Tensor> in;
    // Five fed tokens, the context, `cross_len` and `cache_len` make at most eight inputs besides
    // the caches.
    in.reserve(8 + caches_);
    for (int k = 0; k < 5; ++k) {
      fed.resize(batch);
      for (std::size_t b = 0; b < batch; ++b) fed[b] = active[b]->prev[k];
      in.push_back(ml::i64_tensor(kFedNames[k], {batch_rows, 1}, fed));
    }
    std::vector<Tensor> out;
    if (!cross_path) {
      in.push_back(i == 0 ? view_of(whole) : view_of(one_row));
      in.push_back(ml::i64_tensor("cache_len", {1}, {i}));
      // The caches are moved out and refilled from the outputs below, which avoids holding two
      // copies of them.
      for (auto& c : carried) in.push_back(std::move(c));
      out = decoder_->run(in, full);
      if (out.size() != full.size()) throw std::runtime_error("decoder graph answered the wrong number of outputs");
    } else {
      if (cross_context_) in.push_back(view_of(one_row));
      fixed.reserve(fixed.rows + i - 1);
      // The R rows read after step 1 plus one padding row for each step since. With R = 100, step
      // 2 passes 101 and step 3 passes 102, so `reserve` must have made room first.
      in.push_back(ml::i64_tensor("cross_len", {1}, {fixed.rows + i - 1}));
      in.push_back(ml::i64_tensor("cache_len", {1}, {i}));
      for (std::size_t k = 0; k < caches_; ++k) in.push_back(fixed_[k] ? fixed.tensor(k) : std::move(carried[k]));
      out = cross_->run(in, crossed);
      if (out.size() != crossed.size())
        throw std::runtime_error("cross decoder graph answered the wrong number of outputs");
    }
    // Releases the views and the old caches before the context they may point to is dropped.
    in.clear();
    if (i == 0) whole = Tensor{};

    std::vector<std::size_t> going;  // batch rows that take another step
    going.reserve(batch);
    // Must come before the caches are moved out and the batch is cut down, since `b` indexes the
    // outputs in the batch order the graph was run with.
    for (std::size_t b = 0; b < batch; ++b)
      if (choose(*active[b], out, b, batch, i)) going.push_back(b);

    if (!cross_path) {
      for (std::size_t k = 0; k < caches_; ++k) {
        // Cache outputs were requested after the heads, hence the offset. They are renamed because
        // the next step feeds them back as inputs.
        carried[k] = std::move(out[kHeads + k]);
        carried[k].name = cache_in(k);
      }
    } else {
      for (std::size_t n = 0; n < crossed_caches.size(); ++n) {
        const std::size_t k = crossed_caches[n];
        carried[k] = std::move(out[kHeads + n]);
        carried[k].name = cache_in(k);
      }
    }
    if (i == 1 && !cross_path && cross_) {
      // Built with the full batch of this step, even if some lanes have just ended; the cut below
      // then removes their rows from the buffers too.
      fixed.build(carried, fixed_, batch_rows);
      for (std::size_t k = 0; k < caches_; ++k)
        if (fixed_[k]) carried[k] = Tensor{};  // the buffers hold them from here on
    }

    // Lanes that ended leave the batch; the others keep their rows of every cache.
    if (going.size() == batch) continue;
    std::vector<Lane*> left;
    left.reserve(going.size());
    for (std::size_t b : going) left.push_back(active[b]);
    active = std::move(left);
    if (active.empty()) break;
    for (std::size_t k = 0; k < caches_; ++k)
      if (!(cross_ && i >= 1 && fixed_[k])) carried[k] = keep_rows(carried[k], going);
    if (cross_ && i >= 1) fixed.keep_rows(going);
    // The batch size has changed, so the one-row context must be rebuilt to match the fed tokens.
    one_row = first_rows(active);
  }
}

bool TokenLoop::choose(Lane& lane, const std::vector<Tensor>& out, std::size_t b, std::size_t batch,
                       std::int64_t i) const {
  Logits head[kHeads];
  for (std::size_t h = 0; h < kHeads; ++h) head[h] = last_row(out[h], b, batch);

  const std::size_t raw = argmax(head[kRhythm].values, head[kRhythm].classes);
  std::int64_t rhythm = static_cast<std::int64_t>(raw);
  // The first pair for a step wins. A forced token replaces the choice even when the graph wanted
  // to end, and a forced end token ends the run.
  for (const auto& [at, token] : lane.forced) {
    if (at == i) {
      rhythm = token;
      break;
    }
  }

  const std::size_t position = argmax(head[kPosition].values, head[kPosition].classes);
  const std::string* position_entry = entry(position_, position);
  const std::string_view position_text = position_entry ? std::string_view(*position_entry) : ".";

  // The bounds test matters because a forced token can be any number. Clefs are noted before the
  // pitch is chosen, and from the forced rhythm, so a clef already governs the pitch of its own
  // step.
  if (rhythm >= 0 && static_cast<std::uint64_t>(rhythm) < rhythm_.size() &&
      rhythm_[static_cast<std::size_t>(rhythm)].starts_with("clef_")) {
    const auto& clef = rhythm_[static_cast<std::size_t>(rhythm)];
    lane.last_clef = clef;
    if (position_text == "upper") lane.upper_clef = clef;
    if (position_text == "lower") lane.lower_clef = clef;
  }

  const Logits& pitch_logits = head[kPitch];
  std::size_t pitch = argmax(pitch_logits.values, pitch_logits.classes);
  const std::string& clef = clef_for_position(position_text, lane.upper_clef, lane.lower_clef, lane.last_clef);
  if (!clef.empty() && clef_position_range(clef) && pitch_logits.classes > 0) {
    const std::size_t plain = pitch;
    std::vector<bool> refused(pitch_logits.classes, false);
    std::size_t left = pitch_logits.classes;
    // Takes the best pitch that lies within the clef's range. Under G2 an A7 is at 5 + 49 - 29 =
    // 25, above 18, so it is refused and the next best is tried. A class with no staff position is
    // accepted as it is.
    for (;;) {
      const std::string* text = entry(pitch_, pitch);
      const auto at = text ? pitch_staff_position(*text, clef) : std::nullopt;
      if (!at || within_clef_range(*at, clef)) break;
      refused[pitch] = true;
      if (--left == 0) {
        // With every class refused the graph's first choice stands. Leaving here also keeps
        // `argmax` from being called with nothing left to pick.
        pitch = plain;
        break;
      }
      pitch = argmax(pitch_logits.values, pitch_logits.classes, &refused);
    }
  }
  const std::size_t lift = argmax(head[kLift].values, head[kLift].classes);
  const std::size_t articulation = argmax(head[kArticulation].values, head[kArticulation].classes);
  const std::size_t slur = argmax(head[kSlur].values, head[kSlur].classes);

  if (rhythm == kEosToken) {
    // The end token adds no row, so `steps` equals the row count: an end at step 3 follows rows 0,
    // 1 and 2.
    lane.steps = i;
    return false;
  }
  std::size_t runner = raw;
  if (head[kRhythm].classes > 1) {
    std::vector<bool> skip(head[kRhythm].classes, false);
    // The runner-up is second to the graph's own best, not to a forced token, and the margin
    // compares those same two. With fewer than two classes the runner-up is the best itself and
    // the margin is 0.
    skip[raw] = true;
    runner = argmax(head[kRhythm].values, head[kRhythm].classes, &skip);
  }
  const std::int64_t margin = runner == raw ? 0 : margin_of(head[kRhythm].at(raw), head[kRhythm].at(runner));
  lane.rows.insert(lane.rows.end(), {rhythm, static_cast<std::int64_t>(position), static_cast<std::int64_t>(pitch),
                                     static_cast<std::int64_t>(lift), static_cast<std::int64_t>(articulation),
                                     static_cast<std::int64_t>(slur)});
  lane.runner_ups.insert(lane.runner_ups.end(), {static_cast<std::int64_t>(runner), margin});
  // Feeds back the forced rhythm and the pitch left after the range check, so the next step
  // continues from what was recorded rather than from the raw logits.
  lane.prev[0] = rhythm;
  lane.prev[1] = static_cast<std::int64_t>(pitch);
  lane.prev[2] = static_cast<std::int64_t>(lift);
  lane.prev[3] = static_cast<std::int64_t>(articulation);
  lane.prev[4] = static_cast<std::int64_t>(slur);
  // The budget ends the run after this step's row.
  return i + 1 < lane.budget;
}

}  // namespace kyv::step10
