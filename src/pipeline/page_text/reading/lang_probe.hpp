#pragma once
// The language probe: a pool of the page's crops read once by the page's own
// recogniser and once by a Cyrillic one, each crop voting "ru", "latin" or
// abstaining, and the page leaving its Latin default only on clear Cyrillic
// evidence. With the twin rule a Cyrillic reading spelt only in letters the
// two alphabets print alike spends nothing and votes nothing, and in any
// reading such letters count for neither script.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kyv::pipeline::page_text {

// One crop read twice.
struct ProbeReading {
  std::string latin_text;
  double latin_conf = 0.0;
  std::string cyrillic_text;
  double cyrillic_conf = 0.0;
};

enum ProbeVote : int { kVoteRu = 0, kVoteLatin = 1, kVoteAbstain = 2 };

enum ProbeReason : int {
  kReasonForced = 0,
  kReasonRuUnavailable = 1,
  kReasonNoCrops = 2,
  kReasonNoVotes = 3,
  kReasonRuVotes = 4,
  kReasonLatinVotes = 5,
  kReasonTie = 6,
};

struct LangProbeOutcome {
  const char* language = "en";  // "ru" or "en"
  int reason = kReasonNoCrops;
  std::uint64_t crops = 0;
  std::uint64_t ru = 0;
  std::uint64_t latin = 0;
};

// langprobe.probe_crops, times probe_twin_reach with the twin rule on.
std::uint64_t probe_crop_budget(bool twin_rule);
int probe_vote(const ProbeReading& reading, bool twin_rule);
// Whether the pass reads one more crop after these.
bool probe_needs_more(const std::vector<ProbeReading>& readings, bool twin_rule);
LangProbeOutcome probe_decision(const std::vector<ProbeReading>& readings, bool twin_rule);
// "en" with zero counts.
LangProbeOutcome probe_fixed_outcome(int reason);
// "page-text-lang: auto -> <language> (reason=... crops=... ru=... latin=... abstain=...)"
std::string lang_report_line(const LangProbeOutcome& outcome);
// "ru", "latin", "-" for anything else.
std::string_view vote_name(int vote);
// "forced" ... "latin-votes"; "tie" for anything past them.
std::string_view reason_name(int reason);

// The share of the text's letters that are Cyrillic; none without a letter.
std::optional<double> cyrillic_share(std::string_view text);
// The same share among the letters that are no twin letters.
std::optional<double> untwinned_cyrillic_share(std::string_view text);
// At least one letter, and every letter one that both alphabets print alike.
bool twin_only(std::string_view text);
// A dynamic, a tempo word or a word of performance ("tutti", "div."), as the
// Latin recogniser read it.
bool is_music_term(std::string_view text);
// (letters, Cyrillic letters).
std::pair<std::uint64_t, std::uint64_t> code_point_counts(std::string_view text);

}  // namespace kyv::pipeline::page_text
