/*
 * Weighs candidate texts for one crop by how likely the recogniser's per-step probabilities are to
 * spell each of them. Every form is turned into class indices, scored over all its alignments in
 * log space, and compared with the summed likelihood of the scored forms. The winner is answered
 * only after its share and then the peak of each of its glyphs pass their floors; otherwise there
 * is no answer.
 */
#include "pipeline/page_text/reading/rec_scoring.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "pipeline/page_text/base/thresholds.hpp"

namespace kyv::pipeline::page_text {
namespace {

constexpr double kNone = -std::numeric_limits<double>::infinity();

// Log of the sum of two likelihoods given as logs; a -inf term is left out.
double log_sum(double a, double b) {
  if (a == kNone) return b;
  if (b == kNone) return a;
  const double hi = std::max(a, b), lo = std::min(a, b);
  return hi + std::log1p(std::exp(lo - hi));
}

// The form's CTC log-likelihood over blanks round and between its labels.
double form_log_likelihood(const std::vector<float>& p, std::size_t steps, std::size_t classes,
                           const std::vector<std::size_t>& labels) {
  // The floor of 1e-30 keeps a zero probability finite (about -69 per step), so -inf stays
  // reserved for states no path can reach.
  const auto lp = [&](std::size_t t, std::size_t k) {
    return std::log(std::max(static_cast<double>(p[t * classes + k]), 1e-30));
  };
  // Labels {5, 5} become 0 5 0 5 0, so n is 5. The caller passes at least one label, which makes
  // ext[1] valid.
  const std::size_t n = 2 * labels.size() + 1;
  std::vector<std::size_t> ext(n, 0);
  for (std::size_t i = 0; i < labels.size(); ++i) ext[2 * i + 1] = labels[i];
  std::vector<double> now(n, kNone), before(n, kNone);
  now[0] = lp(0, 0);
  now[1] = lp(0, ext[1]);
  for (std::size_t t = 1; t < steps; ++t) {
    std::swap(now, before);
    for (std::size_t s = 0; s < n; ++s) {
      double sum = before[s];
      if (s >= 1) sum = log_sum(sum, before[s - 1]);
      // A blank may be skipped only between differing labels. Between equal ones it must be
      // passed, or the two would collapse into one.
      if (s >= 2 && ext[s] != 0 && ext[s] != ext[s - 2]) sum = log_sum(sum, before[s - 2]);
      now[s] = sum == kNone ? kNone : sum + lp(t, ext[s]);
    }
  }
  // A path ends on the last label or the blank after it. Two labels in one step reach neither,
  // which gives -inf.
  return log_sum(now[n - 2], now[n - 1]);
}

}  // namespace

std::optional<FormScore> decode_rec_output(const std::vector<float>& probabilities, std::uint64_t steps,
                                           std::uint64_t classes, const std::vector<std::string>& charset,
                                           const std::vector<std::string>& forms) {
  std::uint64_t cells = 0;
  if (steps == 0 || classes == 0 || forms.empty() || __builtin_mul_overflow(steps, classes, &cells) ||
      cells != probabilities.size())
    return std::nullopt;
  const auto t_count = static_cast<std::size_t>(steps), k_count = static_cast<std::size_t>(classes);

  // Each byte's class: the first one-byte charset entry from index 1 equal to it.
  std::array<std::size_t, 256> class_of{};
  // Counting down lets the lowest index win; 0 then means that no entry exists.
  for (std::size_t i = charset.size(); i-- > 1;)
    if (charset[i].size() == 1) class_of[static_cast<unsigned char>(charset[i][0])] = i;

  std::optional<std::size_t> best;
  double best_v = kNone, total = kNone;
  std::vector<std::vector<std::size_t>> labels_of(forms.size());
  for (std::size_t f = 0; f < forms.size(); ++f) {
    const std::string& form = forms[f];
    if (form.empty() || charset.size() < 2) continue;
    std::vector<std::size_t>& labels = labels_of[f];
    bool usable = true;
    for (char c : form) {
      const std::size_t k = class_of[static_cast<unsigned char>(c)];
      if (k == 0 || k >= k_count) {
        usable = false;
        break;
      }
      labels.push_back(k);
    }
    if (!usable) continue;
    const double v = form_log_likelihood(probabilities, t_count, k_count, labels);
    if (v == kNone) continue;
    total = log_sum(total, v);
    // A tie keeps the earlier form.
    if (!best || v > best_v) {
      best = f;
      best_v = v;
    }
  }
  if (!best) return std::nullopt;
  const RecThresholds& floors = rec_thresholds();
  // Likelihoods 0.06 and 0.02 give a share of 0.75; a form scored alone gets 1.
  const double share = std::exp(best_v - total);
  if (share < floors.label_reread_share_floor) return std::nullopt;
  for (std::size_t k : labels_of[*best]) {
    float peak = 0.0f;
    for (std::size_t t = 0; t < t_count; ++t) peak = std::max(peak, probabilities[t * k_count + k]);
    if (static_cast<double>(peak) < floors.label_reread_glyph_floor) return std::nullopt;
  }
  return FormScore{forms[*best], share, best_v};
}

}  // namespace kyv::pipeline::page_text
