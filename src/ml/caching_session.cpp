/*
 * Answers a run from its stored entry when one fits, and otherwise runs the wrapped session and
 * offers the result for storing. `run` and `run_several` share the same steps: build the key,
 * `lookup`, then on a miss time the model and call `record_miss`. A session whose results keep
 * being refused switches to passing its runs straight through, with no key, lookup or counting.
 * The counters belong to the process, not to a session, and sessions with the same label add to
 * the same record.
 */
#include "ml/caching_session.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>

#include "ml/cache_entry.hpp"
#include "ml/cache_key.hpp"
#include "ml/cache_sweep.hpp"
#include "ml/reduce.hpp"

namespace kyv::ml::infer_cache {
namespace {

constexpr double kMiB = 1048576.0;

// The mutex guards `totals` and `labels`. `verified` is an atomic outside them because LabelStats
// has no such field, and `count` applies one function to both kinds of record.
struct Registry {
  std::mutex mutex;
  Stats totals;  // every counter but verified
  std::map<std::string, LabelStats> labels;
  std::atomic<std::uint64_t> verified{0};
};

Registry& registry() {
  // Never deleted, so code that runs while statics are destroyed can still count and print.
  static Registry* r = new Registry;  // lives until the process ends
  return *r;
}

// Each cache directory is swept once per process, by its first session.
bool first_open_of(const std::string& root) {
  static std::mutex mutex;
  static std::set<std::string> seen;
  std::error_code ec;
  // Different spellings of a directory, such as "/a/b/../c" and "/a/c", become one key, and the
  // directory need not exist yet. On failure the text itself is the key.
  std::string key = std::filesystem::weakly_canonical(std::filesystem::path(root), ec).string();
  if (ec || key.empty()) key = root;
  std::lock_guard lock(mutex);
  return seen.insert(key).second;
}

// Adds to the process counters and the label's under the mutex; `add` is
// given each record in turn (their common fields share names).
template <class F>
void count(const std::string& label, F&& add) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  add(reg.totals);
  add(reg.labels[label]);
}

// An approximation of the entry's size, used for admission and for `stored_bytes`. A tensor "out"
// of 10 floats with shape {1, 10} counts 40 + 3 + 16 + 32 = 91 bytes.
std::uint64_t size_estimate(const std::vector<ml::Tensor>& tensors) {
  std::uint64_t s = 0;
  for (const auto& t : tensors) s += t.content().size() + t.name.size() + 8 * t.shape.size() + 32;
  return s;
}

bool names_are(const std::vector<ml::Tensor>& tensors, const std::vector<std::string>& names) {
  if (tensors.size() != names.size()) return false;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (tensors[i].name != names[i]) return false;
  return true;
}

}  // namespace

// With a threshold of 50, an output of 2 MiB is stored only if its run took at least 100 ms. A
// threshold of 0 admits everything.
bool Admission::admits(std::uint64_t size_bytes, double elapsed_ms) const {
  if (min_ms_per_mb <= 0) return true;
  const double mb = static_cast<double>(size_bytes) / kMiB;
  // An empty tensor list has size 0 and would otherwise divide by zero.
  if (mb <= 0) return elapsed_ms > 0;
  return elapsed_ms / mb >= min_ms_per_mb;
}

// Compares bytes, not numbers: 0.0 and -0.0 differ, while NaNs with the same bits are equal.
// `difference` is left as it was when the lists match.
bool same_outputs(const std::vector<ml::Tensor>& cached, const std::vector<ml::Tensor>& fresh,
                  std::string& difference) {
  if (cached.size() != fresh.size()) {
    difference = std::to_string(cached.size()) + " tensors cached, " + std::to_string(fresh.size()) + " fresh";
    return false;
  }
  for (std::size_t i = 0; i < cached.size(); ++i) {
    const auto& a = cached[i];
    const auto& b = fresh[i];
    if (a.name != b.name) {
      difference = "name `" + a.name + "` cached, `" + b.name + "` fresh";
      return false;
    }
    if (a.shape != b.shape) {
      difference = "`" + a.name + "` dims differ";
      return false;
    }
    if (a.dtype != b.dtype) {
      difference = "`" + a.name + "` dtype differs";
      return false;
    }
    const auto ca = a.content(), cb = b.content();
    // The byte loop below indexes both contents with one counter, so it relies on equal lengths.
    if (ca.size() != cb.size()) {
      difference = "`" + a.name + "` length differs";
      return false;
    }
    for (std::size_t k = 0; k < ca.size(); ++k) {
      if (ca[k] != cb[k]) {
        difference = "`" + a.name + "` differs at byte " + std::to_string(k) + " of " + std::to_string(ca.size());
        return false;
      }
    }
  }
  return true;
}

CachingSession::CachingSession(ml::SessionPtr inner, std::string identity, const Options& settings, std::string label)
    : inner_(std::move(inner)),
      identity_(std::move(identity)),
      dir_(settings.root()),
      mode_(settings.mode),
      min_ms_per_mb_(static_cast<double>(settings.min_ms_per_mb)),
      label_(std::move(label)) {}

std::vector<ml::Tensor> CachingSession::run(const std::vector<ml::Tensor>& inputs,
                                            const std::vector<std::string>& output_names) {
  // Gives the same keys as an explicit `Reduction::none`, so both forms of `run` share entries.
  return run(inputs, output_names, ml::Reduction::none);
}

// `cached` may be used only when this returns true: after a name mismatch it still holds the
// rejected tensors.
bool CachingSession::lookup(const std::string& key, const std::vector<std::string>& names,
                            std::vector<ml::Tensor>& cached) const {
  bool hit = read_entry(dir_, key, cached);
  if (hit && !names_are(cached, names)) {
    // Well formed but not the answer to this run (a file put in place by
    // hand, say): it is not trusted.
    std::error_code ec;
    std::filesystem::remove(entry_path(dir_, key), ec);
    hit = false;
  }
  return hit;
}

// Counts the miss first, whether or not the result is then stored.
void CachingSession::record_miss(const std::string& key, const std::vector<ml::Tensor>& fresh, double elapsed_ms) {
  Registry& reg = registry();
  // Rounds halves up, 2.5 to 3. Negative times become 0, since converting a negative double to an
  // unsigned integer is undefined.
  const std::uint64_t rounded = elapsed_ms < 0 ? 0 : static_cast<std::uint64_t>(std::floor(elapsed_ms + 0.5));
  {
    // Not done through `count`, because the time goes into fields of different names in the two
    // records.
    std::lock_guard lock(reg.mutex);
    reg.totals.misses += 1;
    reg.totals.saved_ms += rounded;  // what a later hit on this entry saves
    auto& l = reg.labels[label_];
    l.misses += 1;
    l.miss_ms += rounded;
  }
  const std::uint64_t size = size_estimate(fresh);
  if (Admission{min_ms_per_mb_}.admits(size, elapsed_ms)) {
    // An admitted result starts the count of refusals again, even if writing its entry then fails.
    refusals_.store(0);
    // A failed write only leaves the stored counters alone; the caller still gets its answer.
    if (write_entry(dir_, key, fresh)) {
      count(label_, [&](auto& s) {
        s.stored += 1;
        s.stored_bytes += size;
      });
    }
  } else {
    count(label_, [](auto& s) { s.refused += 1; });
    // fetch_add returns the value before the addition, so the third refusal without an admitted
    // result between (0, 1, 2) sets the flag. Nothing in this class clears it again.
    if (refusals_.fetch_add(1) >= 2) pass_through_.store(true);
  }
}

namespace {

double ms_between(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point stop) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count()) / 1e6;
}

}  // namespace

std::vector<ml::Tensor> CachingSession::run(const std::vector<ml::Tensor>& inputs,
                                            const std::vector<std::string>& output_names, ml::Reduction reduction) {
  if (pass_through_.load()) return inner_->run(inputs, output_names, reduction);

  Registry& reg = registry();
  const std::string key = cache_key(identity_, inputs, output_names, reduction);
  std::vector<ml::Tensor> cached;
  // Entries hold the tensors as the run returned them, after the reduction, so the names to expect
  // are the reduced ones.
  const bool hit = lookup(key, ml::reduced_names(reduction, output_names), cached);
  if (hit && mode_ == Mode::verify) {
    // Verify mode pays for the model on every hit and returns the fresh tensors. A miss in this
    // mode is timed and stored as usual.
    auto fresh = inner_->run(inputs, output_names, reduction);
    std::string difference;
    if (!same_outputs(cached, fresh, difference))
      throw std::runtime_error("infer cache verify FAILED for key " + key + ": " + difference +
                               ". The cache would have answered with something the model does not answer with; "
                               "nothing recorded from this tree is trustworthy until this is explained.");
    reg.verified.fetch_add(1);
    count(label_, [](auto& s) { s.hits += 1; });
    return fresh;
  }
  if (hit) {
    count(label_, [](auto& s) { s.hits += 1; });
    return cached;
  }

  // Only the model's time is measured; the digest and the lookup are left out, so they do not help
  // a result to be admitted.
  const auto start = std::chrono::steady_clock::now();
  auto fresh = inner_->run(inputs, output_names, reduction);
  record_miss(key, fresh, ms_between(start, std::chrono::steady_clock::now()));
  return fresh;
}

// If runs 1 and 3 of four miss, `misses` gets those two in that order; its first answer goes to
// slot 1 and its second to slot 3. All lookups come before the first store, so two equal runs that
// miss are both handed over.
CachingSession::Runs CachingSession::run_several(const Runs& runs, const std::vector<std::string>& output_names,
                                                 const std::function<Runs(const Runs&)>& misses) {
  if (pass_through_.load()) return misses(runs);
  // Verify mode checks each run against the model on its own.
  if (mode_ == Mode::verify) {
    Runs answers;
    for (const auto& inputs : runs) answers.push_back(run(inputs, output_names));
    return answers;
  }
  Runs answers(runs.size());
  std::vector<std::string> keys(runs.size());
  std::vector<std::size_t> missed;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    keys[k] = cache_key(identity_, runs[k], output_names, ml::Reduction::none);
    if (lookup(keys[k], output_names, answers[k]))
      count(label_, [](auto& s) { s.hits += 1; });
    else
      missed.push_back(k);
  }
  // Also keeps `misses` from being called with nothing and the share below from dividing by zero.
  if (missed.empty()) return answers;
  Runs asked;
  asked.reserve(missed.size());
  for (std::size_t k : missed) asked.push_back(runs[k]);
  const auto start = std::chrono::steady_clock::now();
  Runs fresh = misses(asked);
  // Each miss takes its share of the time the misses took together.
  const double share = ms_between(start, std::chrono::steady_clock::now()) / static_cast<double>(missed.size());
  // Must come before the loop, which indexes `fresh` by the positions in `missed`.
  if (fresh.size() != missed.size()) throw std::logic_error("run_several: one answer per missed run expected");
  for (std::size_t n = 0; n < missed.size(); ++n) {
    // The tensors are recorded before they are moved into the answers, since the entry is written
    // from them. Two misses that took 30 ms together are recorded with 15 ms each.
    record_miss(keys[missed[n]], fresh[n], share);
    answers[missed[n]] = std::move(fresh[n]);
  }
  return answers;
}

ml::SessionPtr make_caching_session(ml::SessionPtr session, const std::string& identity, const Options& settings,
                                    const std::string& label) {
  if (settings.mode == Mode::off) return session;
  // The directory is marked as seen before its sweep starts, so a sweep that fails is not tried
  // again in this process.
  if (first_open_of(settings.root())) {
    // Housekeeping of the cache must not stop a model from loading.
    try {
      sweep(settings, true);
    } catch (const std::filesystem::filesystem_error& e) {
      std::fprintf(stderr, "infer-cache: the sweep of %s stopped: %s\n", settings.root().c_str(), e.what());
    }
  }
  return std::make_unique<CachingSession>(std::move(session), identity, settings, label);
}

Stats stats() {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  Stats s = reg.totals;
  // Filled in on the copy; the `verified` field of the shared totals stays 0.
  s.verified = reg.verified.load();
  return s;
}

std::map<std::string, LabelStats> label_stats() {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  return reg.labels;
}

void print_stats(bool enabled) {
  if (!enabled) return;
  Registry& reg = registry();
  // Held until the last line is printed, so the process line and the label lines, apart from the
  // atomic `verified`, show one state.
  std::lock_guard lock(reg.mutex);
  const Stats& s = reg.totals;
  // Also guards the hit rate below against a division by zero.
  if (s.hits + s.misses == 0) return;
  using ull = unsigned long long;
  std::fprintf(stderr,
               "infer-cache: hits=%llu misses=%llu hit_rate=%.1f%% stored=%llu refused=%llu verified=%llu "
               "stored_mb=%.1f saved_ms=%llu\n",
               ull(s.hits), ull(s.misses), 100.0 * double(s.hits) / double(s.hits + s.misses), ull(s.stored),
               ull(s.refused), ull(reg.verified.load()), double(s.stored_bytes) / kMiB, ull(s.saved_ms));
  for (const auto& [label, l] : reg.labels) {
    const std::uint64_t runs = l.hits + l.misses;
    std::fprintf(stderr,
                 "infer-cache: %s: hits=%llu misses=%llu hit_rate=%.1f%% stored=%llu refused=%llu stored_mb=%.1f "
                 "miss_ms=%llu\n",
                 label.c_str(), ull(l.hits), ull(l.misses), runs == 0 ? 0.0 : 100.0 * double(l.hits) / double(runs),
                 ull(l.stored), ull(l.refused), double(l.stored_bytes) / kMiB, ull(l.miss_ms));
  }
}

// Takes off one wrapper only. The wrapped session is still owned by the caching session, so the
// reference is valid no longer than that one lives.
ml::Session& uncached(ml::Session& session) {
  auto* cached = dynamic_cast<CachingSession*>(&session);
  return cached ? cached->inner() : session;
}

}  // namespace kyv::ml::infer_cache
