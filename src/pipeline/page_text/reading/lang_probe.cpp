/*
 * Decides between Russian and English for a page from crops that were read by both a Latin and a
 * Cyrillic recogniser. Each reading becomes one vote from its share of Cyrillic letters and the
 * two confidences, and the votes are tallied into a language and a reason. The same tally tells
 * the reading loop when it may stop, so both must be called with the same `twin_rule`. Thresholds
 * come from one shared set, and English is the answer whenever Russian does not clearly win.
 */
#include "pipeline/page_text/reading/lang_probe.hpp"

#include <algorithm>

#include "core/utf8.hpp"
#include "pipeline/page_text/base/text_primitives.hpp"
#include "pipeline/page_text/base/thresholds.hpp"
#include "pipeline/page_text/roles/tempo_words.hpp"
#include "pipeline/page_text/roles/text_tests.hpp"
#include "pipeline/page_text/words/script_twins.hpp"

namespace kyv::pipeline::page_text {
namespace {

// Lenient, but a sequence whose next bytes are not all continuation bytes is
// the lead byte's own value, and every byte from F0 up leads four.
char32_t next_probe_code_point(std::string_view s, std::size_t& i) {
  // Moves `i` past the decoded sequence; the loops over a text rely on this to reach its end.
  const core::Utf8Step step = core::decode_utf8(
      s, i, core::Utf8Policy::lenient, {.four_byte_leads = core::FourByteLeads::f0_up, .continuations_checked = true});
  i += step.length;
  return step.code_point;
}

bool is_probe_letter(char32_t c) { return is_latin_letter(c) || is_cyrillic_letter(c); }

struct Tally {
  std::uint64_t ru = 0, latin = 0;
};

Tally tally(const std::vector<ProbeReading>& readings, bool twin_rule) {
  Tally t;
  for (const ProbeReading& r : readings) {
    const int v = probe_vote(r, twin_rule);
    if (v == kVoteRu) ++t.ru;
    if (v == kVoteLatin) ++t.latin;
  }
  return t;
}

// Russian needs both a minimum number of votes and a strict majority, so equal counts stay with
// the default.
bool decides_ru(const Tally& t) { return t.ru >= langprobe_thresholds().probe_min_ru_votes && t.ru > t.latin; }

}  // namespace

namespace {

// The letters of a text and how many of them are Cyrillic; with
// `skip_twins`, letters both alphabets print alike are left out.
std::pair<std::uint64_t, std::uint64_t> letter_counts(std::string_view text, bool skip_twins) {
  std::uint64_t letters = 0, cyrillic = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_probe_code_point(text, i);
    // Spaces, digits and punctuation count for neither script. With `skip_twins`, twins leave the
    // total as well as the Cyrillic count, so they can't shift the share in either direction.
    if (!is_probe_letter(c) || (skip_twins && is_script_twin(c))) continue;
    ++letters;
    if (is_cyrillic_letter(c)) ++cyrillic;
  }
  return {letters, cyrillic};
}

std::optional<double> share_of(std::pair<std::uint64_t, std::uint64_t> counts) {
  const auto [letters, cyrillic] = counts;
  // A text with no counted letters has no share, which differs from a share of 0, where letters
  // exist and none is Cyrillic. It also avoids dividing by zero.
  if (letters == 0) return std::nullopt;
  return static_cast<double>(cyrillic) / static_cast<double>(letters);
}

}  // namespace

std::pair<std::uint64_t, std::uint64_t> code_point_counts(std::string_view text) { return letter_counts(text, false); }

std::optional<double> cyrillic_share(std::string_view text) { return share_of(letter_counts(text, false)); }

std::optional<double> untwinned_cyrillic_share(std::string_view text) { return share_of(letter_counts(text, true)); }

bool twin_only(std::string_view text) {
  bool any = false;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_probe_code_point(text, i);
    if (!is_probe_letter(c)) continue;
    if (!is_script_twin(c)) return false;
    any = true;
  }
  // False for a text without letters, so an empty reading is not taken for one spelt in twins.
  return any;
}

// Twin-only readings and music terms use up none of the wanted crops, so the rule needs a larger
// pool: 8 crops with a reach of 3 would allow 24.
std::uint64_t probe_crop_budget(bool twin_rule) {
  const LangprobeThresholds& t = langprobe_thresholds();
  return twin_rule ? t.probe_crops * t.probe_twin_reach : t.probe_crops;
}

bool is_music_term(std::string_view text) {
  static constexpr std::string_view kTerms[] = {"tutti", "tempo",  "div", "divisi", "solo",    "soli",  "espr",
                                                "unis",  "simile", "sim", "legato", "marcato", "tacet", "fine"};
  const std::string folded = fold_text(text);
  // The view points into `folded`, which therefore has to stay a named variable. Trailing stops
  // and colons are cut for the list lookup only, so "div." and "div" meet the same entry; the
  // dynamic and tempo tests get the text as read.
  std::string_view bare(folded);
  while (!bare.empty() && (bare.back() == '.' || bare.back() == ':')) bare.remove_suffix(1);
  return dynamic_of_text(text).has_value() || is_tempo_text(text) ||
         std::find(std::begin(kTerms), std::end(kTerms), bare) != std::end(kTerms);
}

int probe_vote(const ProbeReading& reading, bool twin_rule) {
  const LangprobeThresholds& t = langprobe_thresholds();
  // The letter minimum counts twins too, whichever rule is on.
  if (code_point_counts(reading.cyrillic_text).first < t.probe_min_letters) return kVoteAbstain;
  // Dynamics and the Italian words of performance are printed so in every
  // language: no evidence of the page's.
  if (twin_rule && is_music_term(reading.latin_text)) return kVoteAbstain;
  // With the twin rule a letter both alphabets print alike is no evidence
  // either way: a Latin word that the Cyrillic recogniser spells with twins
  // ("lар" for "lap") is no vote for Russian.
  const double share =
      (twin_rule ? untwinned_cyrillic_share(reading.cyrillic_text) : cyrillic_share(reading.cyrillic_text))
          .value_or(0.0);
  // The Latin reader may be surer by up to the margin without blocking a Russian vote. With a
  // margin of 0.1, confidences of 0.90 Latin and 0.85 Cyrillic still pass.
  if (share >= t.probe_cyrillic_share && reading.latin_conf - reading.cyrillic_conf <= t.probe_margin) return kVoteRu;
  // The mirrored test: a share cut of 0.8 asks for 0.2 or less here. A twin-only text lands in
  // this branch because its missing share was set to 0, so it has to be turned into an abstention.
  if (share <= 1.0 - t.probe_cyrillic_share && reading.cyrillic_conf - reading.latin_conf <= t.probe_margin)
    return twin_rule && twin_only(reading.cyrillic_text) ? kVoteAbstain : kVoteLatin;
  return kVoteAbstain;
}

bool probe_needs_more(const std::vector<ProbeReading>& readings, bool twin_rule) {
  const std::uint64_t wanted = langprobe_thresholds().probe_crops;
  if (readings.size() < wanted) return true;
  if (!twin_rule) return false;
  // Enough Russian votes end the pass early; a Latin lead does not, as later crops may still
  // change it.
  if (decides_ru(tally(readings, true))) return false;
  // Only readings that can serve as evidence are counted. With 8 wanted and 3 of 8 spelt in twins,
  // 5 count and another crop is asked for. The budget is not checked here, so the caller has to
  // stop at it.
  const auto counted = std::count_if(readings.begin(), readings.end(), [](const ProbeReading& r) {
    return !twin_only(r.cyrillic_text) && !is_music_term(r.latin_text);
  });
  return static_cast<std::uint64_t>(counted) < wanted;
}

LangProbeOutcome probe_decision(const std::vector<ProbeReading>& readings, bool twin_rule) {
  if (readings.empty()) return probe_fixed_outcome(kReasonNoCrops);
  const Tally t = tally(readings, twin_rule);
  LangProbeOutcome out;
  out.crops = readings.size();
  out.ru = t.ru;
  out.latin = t.latin;
  if (decides_ru(t)) {
    out.language = "ru";
    out.reason = kReasonRuVotes;
  } else {
    out.language = "en";
    // The tie reason covers more than equal counts: 1 Russian vote against 3 Latin ones gives it
    // too, as does a Russian lead below the minimum.
    out.reason = t.ru == 0 && t.latin == 0 ? kReasonNoVotes : t.ru == 0 ? kReasonLatinVotes : kReasonTie;
  }
  return out;
}

LangProbeOutcome probe_fixed_outcome(int reason) {
  LangProbeOutcome out;
  out.language = "en";
  out.reason = reason;
  return out;
}

std::string_view vote_name(int vote) {
  if (vote == kVoteRu) return "ru";
  if (vote == kVoteLatin) return "latin";
  return "-";
}

std::string_view reason_name(int reason) {
  // The names follow the order of `ProbeReason`, so a new reason needs its name at the same index
  // and a new upper bound in the check below.
  static constexpr std::string_view kNames[] = {"forced",   "ru-unavailable", "no-crops", "no-votes",
                                                "ru-votes", "latin-votes",    "tie"};
  if (reason < 0 || reason > 5) return "tie";
  return kNames[reason];
}

std::string lang_report_line(const LangProbeOutcome& o) {
  std::string line = "page-text-lang: auto -> ";
  line += o.language;
  line += " (reason=";
  line += reason_name(o.reason);
  // Each crop casts one vote, so the abstentions are what is left and the unsigned subtraction
  // can't wrap for a decided outcome: 9 crops with 5 Russian and 2 Latin votes leave 2.
  line += " crops=" + std::to_string(o.crops) + " ru=" + std::to_string(o.ru) + " latin=" + std::to_string(o.latin) +
          " abstain=" + std::to_string(o.crops - o.ru - o.latin) + ")";
  return line;
}

}  // namespace kyv::pipeline::page_text
