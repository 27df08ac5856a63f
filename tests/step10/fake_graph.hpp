#pragma once
// A scripted one-step decoder graph for the token loop's tests: it speaks
// the cached one-token protocol with small caches, answers each step with
// logits a script gives for that step, and records what it was handed.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ml/session.hpp"
#include "step10/base/vocabulary.hpp"

namespace kyv::step10::fakes {

inline constexpr std::size_t kHeadCount = 6;
// Head sizes in the graph's output order: rhythm, pitch, lift, position,
// articulation, slur.
inline const std::size_t kHeadSizes[kHeadCount] = {260, 72, 7, 3, 61, 5};
inline const char* const kHeadOutputs[kHeadCount] = {"out_rhythms",   "out_pitchs",        "out_lifts",
                                                     "out_positions", "out_articulations", "out_slurs"};
enum HeadIndex : std::size_t { kR = 0, kP, kL, kPos, kA, kS };

struct StepLogits {
  std::vector<float> head[kHeadCount];
};

// The text of what f throws, or "(no error)".
template <class F>
std::string error_of(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

inline std::vector<float> one_hot(std::size_t size, std::size_t index, float high = 4.0f) {
  std::vector<float> v(size, 0.0f);
  if (index < size) v[index] = high;
  return v;
}

// Every head picks the given class; lift, articulation and slur "_".
inline StepLogits choose(std::size_t rhythm, std::size_t pitch = 1, std::size_t position = 0) {
  StepLogits s;
  const std::size_t picks[kHeadCount] = {rhythm, pitch, 1, position, 1, 1};
  for (std::size_t h = 0; h < kHeadCount; ++h) s.head[h] = one_hot(kHeadSizes[h], picks[h]);
  return s;
}

inline std::size_t rhythm_index(const std::string& token) {
  const auto v = rhythm_vocabulary();
  for (std::size_t i = 0; i < v.size(); ++i)
    if (v[i] == token) return i;
  throw std::logic_error("no rhythm token " + token);
}
inline std::size_t pitch_index(const std::string& token) {
  const auto v = pitch_vocabulary();
  for (std::size_t i = 0; i < v.size(); ++i)
    if (v[i] == token) return i;
  throw std::logic_error("no pitch token " + token);
}

// What one run of the graph was handed.
struct Call {
  std::vector<std::string> names;
  std::int64_t cache_len = -1;
  std::optional<std::int64_t> cross_len;
  std::vector<std::int64_t> fed;  // rhythms, pitchs, lifts, articulations, slurs
  std::vector<std::int64_t> context_shape;
  std::vector<std::vector<std::int64_t>> cache_shapes;  // by cache index
  bool buffers_padded = true;                           // every fixed buffer: R rows, then copies of row R - 1
};

struct FakeGraphOptions {
  std::size_t caches = 4;
  std::vector<bool> cross_attention = {false, false, true, true};  // caches made from the context at step 0
  bool cross = false;     // the cross graph: takes cross_len, gives back no cross-attention cache
  bool context = true;    // takes a "context" input
  bool cache_len = true;  // takes a "cache_len" input
  bool cross_len = true;  // (cross graph) takes a "cross_len" input
  std::vector<std::size_t> missing_cache_inputs;
  std::vector<std::int64_t> declared_classes = {260, 72, 7, 3, 61, 5};  // 0: no declared shape
  std::int64_t head_rows = 1;  // rows of every head output; only the last holds the script's logits
  bool flat_heads = false;     // heads as [V] rather than [1, rows, V]
  std::int64_t heads = 2, dim = 3;
};

class FakeGraph final : public ml::Session {
 public:
  using Script = std::function<StepLogits(std::int64_t step, const std::vector<std::int64_t>& fed)>;

  FakeGraph(Script script, FakeGraphOptions options = {}) : script_(std::move(script)), o_(std::move(options)) {
    for (const char* n : {"rhythms", "pitchs", "lifts", "articulations", "slurs"}) inputs_.emplace_back(n);
    if (o_.context) inputs_.emplace_back("context");
    if (o_.cache_len) inputs_.emplace_back("cache_len");
    if (o_.cross && o_.cross_len) inputs_.emplace_back("cross_len");
    for (std::size_t k = 0; k < o_.caches; ++k) {
      bool missing = false;
      for (auto m : o_.missing_cache_inputs) missing |= m == k;
      if (!missing) inputs_.push_back("cache_in" + std::to_string(k));
    }
    for (const char* n : kHeadOutputs) outputs_.emplace_back(n);
    for (std::size_t k = 0; k < o_.caches; ++k)
      if (!(o_.cross && o_.cross_attention[k])) outputs_.push_back("cache_out" + std::to_string(k));
  }

  const std::vector<std::string>& input_names() const override { return inputs_; }
  const std::vector<std::string>& output_names() const override { return outputs_; }
  std::vector<std::int64_t> output_shape(const std::string& name) const override {
    for (std::size_t h = 0; h < kHeadCount; ++h)
      if (name == kHeadOutputs[h]) {
        if (o_.declared_classes[h] == 0) return {};
        return {1, 1, o_.declared_classes[h]};
      }
    return {};
  }

  using ml::Session::run;
  std::vector<ml::Tensor> run(const std::vector<ml::Tensor>& inputs,
                              const std::vector<std::string>& requested) override {
    Call call;
    call.cache_shapes.resize(o_.caches);
    std::vector<const ml::Tensor*> cache(o_.caches, nullptr);
    for (const auto& t : inputs) {
      call.names.push_back(t.name);
      if (t.name == "cache_len")
        call.cache_len = ml::values_of<std::int64_t>(t).at(0);
      else if (t.name == "cross_len")
        call.cross_len = ml::values_of<std::int64_t>(t).at(0);
      else if (t.name == "context")
        call.context_shape = t.shape;
      else if (t.name.starts_with("cache_in")) {
        const auto k = std::stoul(t.name.substr(8));
        call.cache_shapes.at(k) = t.shape;
        cache.at(k) = &t;
      } else {
        call.fed.push_back(ml::values_of<std::int64_t>(t).at(0));
      }
    }
    if (o_.cross) check_buffers(call, cache);
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(call);
    }
    const StepLogits logits = script_(call.cache_len, call.fed);
    std::vector<ml::Tensor> out;
    for (const auto& name : requested) {
      std::size_t h = 0;
      while (h < kHeadCount && name != kHeadOutputs[h]) ++h;
      if (h < kHeadCount) {
        const auto& last = logits.head[h];
        std::vector<float> values(static_cast<std::size_t>(o_.head_rows - 1) * last.size(), 1e6f);  // never read
        values.insert(values.end(), last.begin(), last.end());
        const auto classes = static_cast<std::int64_t>(last.size());
        out.push_back(o_.flat_heads ? ml::f32_tensor(name, {classes}, last)
                                    : ml::f32_tensor(name, {1, o_.head_rows, classes}, values));
        continue;
      }
      const auto k = std::stoul(name.substr(9));  // cache_out<k>
      out.push_back(next_cache(k, cache.at(k), call));
    }
    return out;
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  static float cross_value(std::size_t k, std::int64_t h, std::int64_t r, std::int64_t d) {
    return static_cast<float>(1000 * k + 100 * h + 10 * r + d);
  }
  // Rows of the cross-attention caches made at step 0: the context's rows.
  std::optional<std::vector<std::int64_t>> cross_shape_after_step0;  // overrides the shape made

 private:
  ml::Tensor next_cache(std::size_t k, const ml::Tensor* in, const Call& call) {
    const auto name = "cache_out" + std::to_string(k);
    const std::int64_t rows_in = in && in->shape.size() == 4 ? in->shape[2] : 0;
    if (o_.cross_attention[k]) {
      if (rows_in > 0) {
        ml::Tensor t = *in;
        t.name = name;
        return t;
      }
      if (cross_shape_after_step0) {
        const auto count = ml::element_count(*cross_shape_after_step0).value_or(0);
        return ml::f32_tensor(name, *cross_shape_after_step0, std::vector<float>(count, 0.0f));
      }
      const std::int64_t rows = call.context_shape.size() == 3 ? call.context_shape[1] : 1;
      std::vector<float> v;
      for (std::int64_t h = 0; h < o_.heads; ++h)
        for (std::int64_t r = 0; r < rows; ++r)
          for (std::int64_t d = 0; d < o_.dim; ++d) v.push_back(cross_value(k, h, r, d));
      return ml::f32_tensor(name, {1, o_.heads, rows, o_.dim}, v);
    }
    // A self-attention cache gains one row a step.
    std::vector<float> v(static_cast<std::size_t>(o_.heads * (rows_in + 1) * o_.dim), static_cast<float>(k));
    return ml::f32_tensor(name, {1, o_.heads, rows_in + 1, o_.dim}, v);
  }

  void check_buffers(Call& call, const std::vector<const ml::Tensor*>& cache) const {
    if (!call.cross_len) return;
    const std::int64_t r_rows = *call.cross_len - call.cache_len + 1;
    for (std::size_t k = 0; k < o_.caches; ++k) {
      if (!o_.cross_attention[k] || !cache[k]) continue;
      const auto& s = cache[k]->shape;
      const auto v = ml::values_of<float>(*cache[k]);
      for (std::int64_t h = 0; h < s[1]; ++h)
        for (std::int64_t r = 0; r < s[2]; ++r)
          for (std::int64_t d = 0; d < s[3]; ++d) {
            const float want = cross_value(k, h, std::min(r, r_rows - 1), d);
            if (v[static_cast<std::size_t>((h * s[2] + r) * s[3] + d)] != want) call.buffers_padded = false;
          }
    }
  }

  Script script_;
  FakeGraphOptions o_;
  std::vector<std::string> inputs_, outputs_;
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

}  // namespace kyv::step10::fakes
