#pragma once
// The caching session: wraps any session and answers its runs from entry
// files on disk, keyed by a digest of the run. Misses that took long enough
// for their output size are stored; verify mode runs the model anyway and
// fails when a stored answer differs from the fresh one.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ml/cache_options.hpp"
#include "ml/session.hpp"

namespace kyv::ml::infer_cache {

struct Admission {
  double min_ms_per_mb = 0;
  bool admits(std::uint64_t size_bytes, double elapsed_ms) const;
};

// Equal lists, or false with the first difference described in `difference`.
bool same_outputs(const std::vector<ml::Tensor>& cached, const std::vector<ml::Tensor>& fresh, std::string& difference);

class CachingSession final : public ml::Session {
 public:
  CachingSession(ml::SessionPtr inner, std::string identity, const Options& settings, std::string label);

  const std::vector<std::string>& input_names() const override { return inner_->input_names(); }
  const std::vector<std::string>& output_names() const override { return inner_->output_names(); }
  std::vector<std::int64_t> output_shape(const std::string& name) const override { return inner_->output_shape(name); }
  std::vector<ml::Tensor> run(const std::vector<ml::Tensor>& inputs,
                              const std::vector<std::string>& output_names) override;
  std::vector<ml::Tensor> run(const std::vector<ml::Tensor>& inputs, const std::vector<std::string>& output_names,
                              ml::Reduction reduction) override;

  bool pass_through() const { return pass_through_.load(); }

  // Several runs (no reduction), answered as `run` answers each: the hits
  // from their entries, the misses handed together, in order, to `misses`
  // (which answers each as the wrapped session would) and stored as misses,
  // each taking its share of the time they took.
  using Runs = std::vector<std::vector<ml::Tensor>>;
  Runs run_several(const Runs& runs, const std::vector<std::string>& output_names,
                   const std::function<Runs(const Runs&)>& misses);
  ml::Session& inner() const { return *inner_; }

 private:
  bool lookup(const std::string& key, const std::vector<std::string>& names, std::vector<ml::Tensor>& cached) const;
  void record_miss(const std::string& key, const std::vector<ml::Tensor>& fresh, double elapsed_ms);

  ml::SessionPtr inner_;
  std::string identity_;
  std::string dir_;
  Mode mode_;
  double min_ms_per_mb_;
  std::string label_;
  std::atomic<std::int32_t> refusals_{0};
  std::atomic<bool> pass_through_{false};
};

// The session a caching session wraps, or the session itself: what a run that
// must neither read nor leave a cache entry goes through.
ml::Session& uncached(ml::Session& session);

// The session itself when the mode is off, else a CachingSession owning it.
// The first caching session opened for a directory in this process sweeps
// that directory down to its size limit.
ml::SessionPtr make_caching_session(ml::SessionPtr session, const std::string& identity, const Options& settings,
                                    const std::string& label);

struct Stats {
  std::uint64_t hits = 0, misses = 0, stored = 0, refused = 0, verified = 0, stored_bytes = 0, saved_ms = 0;
};
struct LabelStats {
  std::uint64_t hits = 0, misses = 0, stored = 0, refused = 0, stored_bytes = 0, miss_ms = 0;
};

// Copies of the process-wide counters, taken under their mutex.
Stats stats();
std::map<std::string, LabelStats> label_stats();

// With the flag set, one "infer-cache: " line for the process and one per
// label on standard error, once any caching session has counted a run.
void print_stats(bool enabled);

}  // namespace kyv::ml::infer_cache
