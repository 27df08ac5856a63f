/*
 * Turns the decoded symbol streams of one page into a score. build_score runs a fixed chain of
 * passes over one shared Build: staves become parts, parts are split, named and re-filed as
 * singers, groups and percussion are added, and then the measures are repaired and the stems
 * written. Build carries the bookkeeping that must follow each change of the part list, above all
 * which staff a part came from and where the bracket candidate lies. Later passes compare the
 * length of that source list with the number of parts and do without it when the two differ.
 * build_page_document is a front that turns clef octaves into staff tracks.
 */
#include "musicxml/score_builder.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <variant>

#include "music/meter.hpp"
#include "musicxml/streams/braced_split.hpp"
#include "musicxml/choir/choir_rules.hpp"
#include "musicxml/streams/measures.hpp"
#include "musicxml/streams/part_labels.hpp"
#include "musicxml/repairs/place_percussion_parts.hpp"
#include "musicxml/repairs/repair_passes.hpp"
#include "musicxml/streams/score_defaults.hpp"
#include "musicxml/streams/score_parts.hpp"
#include "musicxml/choir/singer_parts.hpp"
#include "musicxml/streams/staff_streams.hpp"
#include "musicxml/streams/tokens.hpp"

namespace kyv::musicxml {

using music::EncodedSymbol;
using music::SymbolStream;

namespace {

// Stands in a divisi request for a staff that is not one of a choral bracket pair.
constexpr std::uint64_t kNoSlot = divisi::PageLedger::kNoSlot;

bool has_lower_symbol(const SymbolStream& stream) {
  return std::any_of(stream.begin(), stream.end(), [](const EncodedSymbol& s) { return staff_of_symbol(s) == 2; });
}

// The staves of the part's first attributes element that declares them.
std::optional<std::int32_t> declared_staves(const Part& part) {
  for (const Measure& m : part.measures)
    for (const MeasureElement& e : m.elements)
      if (const Attributes* a = std::get_if<Attributes>(&e); a != nullptr && a->staves) return a->staves;
  return std::nullopt;
}

// The first clef of the part's first attributes element that carries one.
std::optional<Clef> first_clef(const Part& part) {
  for (const Measure& m : part.measures)
    for (const MeasureElement& e : m.elements)
      if (const Attributes* a = std::get_if<Attributes>(&e); a != nullptr && !a->clefs.empty()) return a->clefs.front();
  return std::nullopt;
}

// The first clef token alone decides, and it must match in full; a stream without a clef gives
// false.
bool opens_with_plain_treble(const SymbolStream& stream) {
  const auto clef =
      std::find_if(stream.begin(), stream.end(), [](const EncodedSymbol& s) { return s.rhythm.starts_with("clef"); });
  return clef != stream.end() && clef->rhythm == "clef_G2";
}

// Ids "P1".."Pn" in part order and a fresh part list without groups.
void renumber_with_fresh_part_list(Score& score) {
  PartList list = default_score_parts(score.parts.size());
  score.score_parts = std::move(list.score_parts);
  score.part_groups = std::move(list.part_groups);
  renumber_parts(score);
}

// Orders groups by first part and, at the same first part, the wider one before the narrower: 0 to
// 3 comes before 0 to 1, so an outer group precedes the groups it encloses.
bool group_before(const PartGroup& a, const PartGroup& b) {
  return a.first < b.first || (a.first == b.first && a.last > b.last);
}

// A page without sung flags, or a staff beyond their end, reads as a staff with default flags.
SungFlags sung_of(const std::optional<std::vector<SungFlags>>& sung, std::size_t staff) {
  if (!sung || staff >= sung->size()) return {};
  return (*sung)[staff];
}

// The builder's part of a page: the source list and the bracket candidate
// follow the parts while they are split, merged and re-filed; the passes of
// build_score hand each other the rest.
struct Build {
  Build(const GeneratorContext& context, const std::vector<SymbolStream>& staves,
        const std::optional<std::vector<SungFlags>>& sung, const std::vector<StaffTrack>& tracks,
        divisi::PageLedger* ledger)
      : context(context), staves(staves), sung(sung), tracks(tracks), ledger(ledger) {}

  // Build holds the caller's inputs by reference, so they must outlive it; the working copies that
  // passes may change are the members further down.
  const GeneratorContext& context;
  const std::vector<SymbolStream>& staves;
  const std::optional<std::vector<SungFlags>>& sung;
  const std::vector<StaffTrack>& tracks;
  divisi::PageLedger* ledger;
  Score score;
  // For each part before the percussion, the index of the staff it came from. Two parts split from
  // staff 1 both hold 1. Every pass that adds, drops or reorders parts has to bring this up to
  // date.
  std::vector<std::size_t> sources;
  // Counted in part positions, not staves, so it is shifted when parts are split or merged and
  // dropped when the parts are re-filed by the plan.
  std::optional<PartGroup> candidate;
  std::vector<PartLabel> labels;
  std::vector<std::string> staff_names;

  // What every part's measure assembly is handed.
  std::optional<std::vector<music::Fraction>> sections;
  std::optional<std::int64_t> beat_type;
  bool senza = false;

  // The choral bracket pair: the probe runs' counts and each staff's divided flag.
  bool pair_mode = false;
  // True when either staff of the pair is sung; facts_of then hands this one answer to both staves
  // as their fused flag.
  bool pair_sung = false;
  divisi::LedgerEntry pair_counts;
  std::array<std::uint8_t, 2> divided = {0, 0};
  std::uint8_t single_divided = 0;

  std::vector<std::string> names;  // from the labels of one-staff parts
  bool by_part_pass = false;       // the part plan re-filed the singer lines
  bool assigned = false;           // the singers were assigned
  std::size_t pitched = 0;         // the parts before the percussion parts
  // Positions in the percussion input of the streams that hold a note, in input order.
  std::vector<std::size_t> drum_streams;
};

// Splits the braced two-staff parts that are two sung lines (not in pair mode).
void split_braced_pairs(Build& b) {
  const std::size_t n = b.staves.size();
  const PartSymbols& symbols = b.context.part_symbols;
  std::vector<bool> split(b.score.parts.size(), false);
  bool any = false;
  for (std::size_t i = 0; i < b.score.parts.size(); ++i) {
    // A part is split only when some staff below it is sung as well, so the last part of the page
    // is never split here. At this point part i is still staff i, which lets the sung flags and
    // symbols be read by part index.
    bool later_sung = false;
    for (std::size_t s = i + 1; s < n; ++s)
      later_sung = later_sung || sung_of(b.sung, s).own || sung_of(b.sung, s).fused;
    split[i] = declared_staves(b.score.parts[i]) == 2 && symbols.for_part(i) == "brace" &&
               same_clef_on_both_staves(b.score.parts[i]) && sung_of(b.sung, i).fused && later_sung;
    any = any || split[i];
  }
  if (!any) return;
  const std::size_t old_count = b.score.parts.size();
  std::vector<Part> parts;
  // new_index leads from an old part to its first new place and old_index leads back. With three
  // parts and the middle one split, new_index is 0, 1, 3 and old_index is 0, 1, 1, 2.
  std::vector<std::size_t> new_index(old_count);
  std::vector<std::size_t> old_index;
  std::vector<std::size_t> upper_halves;
  for (std::size_t i = 0; i < old_count; ++i) {
    new_index[i] = parts.size();
    if (split[i]) {
      auto [upper, lower] = split_braced_part(b.score.parts[i]);
      upper_halves.push_back(parts.size());
      parts.push_back(std::move(upper));
      parts.push_back(std::move(lower));
      old_index.insert(old_index.end(), 2, i);
    } else {
      parts.push_back(std::move(b.score.parts[i]));
      old_index.push_back(i);
    }
  }
  b.score.parts = std::move(parts);
  renumber_with_fresh_part_list(b.score);
  // The fresh part list has no groups, so the braces over the two halves can be added only after
  // the renumbering.
  for (std::size_t u : upper_halves) b.score.part_groups.push_back({u, u + 1, "brace"});
  if (b.candidate) {
    const std::size_t last = static_cast<std::size_t>(b.candidate->last);
    b.candidate->first = new_index[b.candidate->first];
    // The bracket must also take in the lower half when its last part was split: a candidate over
    // 0 to 1 with part 1 split becomes 0 to 2.
    b.candidate->last = new_index[last] + (split[last] ? 1 : 0);
  }
  for (PartLabel& l : b.labels)
    if (l.staff < old_count) l.staff = new_index[l.staff];
  if (!b.staff_names.empty()) {
    std::vector<std::string> names;
    for (std::size_t k = 0; k < b.score.parts.size(); ++k) {
      // Two neighbours with the same old index are the halves of one part. The upper keeps the
      // staff's printed name and the lower gets an empty one, so that the name does not appear
      // twice.
      const bool lower_half = k > 0 && old_index[k - 1] == old_index[k];
      const std::size_t old = old_index[k];
      names.push_back(lower_half || old >= b.staff_names.size() ? std::string() : b.staff_names[old]);
    }
    b.staff_names = std::move(names);
  }
  // The old index can serve as the source because, before the split, each part's source was its
  // own index.
  b.sources = std::move(old_index);
}

// Removes part r from the bookkeeping after the divided-bass merge.
void drop_merged_part(Build& b, std::size_t r, std::vector<std::vector<std::uint64_t>>& staff_lists) {
  // The staves of the removed part pass to the part above it: lists {0}, {1}, {2} with r = 2
  // become {0}, {1, 2}. An empty list means the sources did not match the parts, and part_staves
  // is then left alone.
  if (!staff_lists.empty() && r > 0 && r < staff_lists.size()) {
    staff_lists[r - 1].insert(staff_lists[r - 1].end(), staff_lists[r].begin(), staff_lists[r].end());
    staff_lists.erase(staff_lists.begin() + static_cast<std::ptrdiff_t>(r));
    b.score.part_staves = staff_lists;
  }
  if (r < b.sources.size()) b.sources.erase(b.sources.begin() + static_cast<std::ptrdiff_t>(r));
  if (b.candidate) {
    // When the candidate begins at r itself, first stays, since the next part moves up into that
    // place. A bracket over 1 to 2 that loses part 2 shrinks to one part and is dropped.
    if (b.candidate->last >= r) --b.candidate->last;
    if (b.candidate->first > r) --b.candidate->first;
    if (b.candidate->first >= b.candidate->last) b.candidate.reset();
  }
}

}  // namespace

std::optional<std::int64_t> page_beat_type(const std::vector<SymbolStream>& staves) {
  for (const SymbolStream& stream : staves)
    for (const EncodedSymbol& s : stream) {
      // The first time signature on the page settles the answer. If it has no usable lower number,
      // the result is none and later signatures are not tried.
      if (!s.rhythm.starts_with("timeSignature")) continue;
      const std::optional<std::string> field = token_field(s.rhythm, '/');
      if (!field || field->empty()) return std::nullopt;
      std::int64_t value = 0;
      const char* end = field->data() + field->size();
      const auto [ptr, ec] = std::from_chars(field->data(), end, value);
      // The whole field must be a positive number: 8 is taken, while 0, 8x and a number too large
      // for the type give none.
      if (ec != std::errc() || ptr != end || value <= 0) return std::nullopt;
      return value;
    }
  return std::nullopt;
}

// The printed name of part i is one singer's ("Bass", not "Soprano/Alto").
bool names_one_singer(const std::vector<std::string>& names, std::size_t i) {
  return i < names.size() &&
         std::find(std::begin(choir::kSingers), std::end(choir::kSingers), names[i]) != std::end(choir::kSingers);
}

bool bracket_pair_mode(const std::vector<SymbolStream>& staves, const PartSymbols& symbols) {
  // The pair is exactly two staves, neither with symbols on a lower staff. One bracket symbol
  // between them is enough, but a brace on either rules the pair out.
  if (staves.size() != 2 || has_lower_symbol(staves[0]) || has_lower_symbol(staves[1])) return false;
  const std::string& a = symbols.for_part(0);
  const std::string& b = symbols.for_part(1);
  return a != "brace" && b != "brace" && (a == "bracket" || b == "bracket");
}

std::optional<PartGroup> bracket_group_candidate(std::size_t staff_count, const PartSymbols& symbols) {
  std::size_t best_first = 0, best_length = 0;
  for (std::size_t s = 0; s < staff_count;) {
    if (symbols.for_part(s) != "bracket") {
      ++s;
      continue;
    }
    std::size_t end = s;
    while (end < staff_count && symbols.for_part(end) == "bracket") ++end;
    // The strict comparison keeps the upper of two runs of equal length. With brackets on staves
    // 0, 1, 3, 4 and 5, the run 3 to 5 replaces 0 to 1.
    if (end - s > best_length) {
      best_first = s;
      best_length = end - s;
    }
    s = end;
  }
  // A bracket on a single staff is no group.
  if (best_length < 2) return std::nullopt;
  return PartGroup{best_first, best_first + best_length - 1, "bracket"};
}

void insert_group(std::vector<PartGroup>& groups, const PartGroup& group) {
  // Expects the list in group_before order and keeps it so; a group with the same span as one
  // already there goes after it.
  const auto at =
      std::find_if(groups.begin(), groups.end(), [&](const PartGroup& g) { return group_before(group, g); });
  groups.insert(at, group);
}

void sort_groups(std::vector<PartGroup>& groups) { std::stable_sort(groups.begin(), groups.end(), group_before); }

void number_from_pickup(std::vector<Part>& parts) {
  if (parts.empty()) return;
  // One part that has no measures or does not open with an implicit measure leaves the numbers of
  // all parts as they were, so the parts cannot drift apart.
  for (const Part& p : parts)
    if (p.measures.empty() || !p.measures.front().implicit) return;
  // the second half of a bar split by a repeat keeps its bar's number
  for (Part& p : parts) {
    // Starting below zero gives the pickup number 0. Measures that are implicit, plain, plain,
    // implicit, plain are numbered 0, 1, 2, 2, 3.
    std::int64_t n = -1;
    for (std::size_t i = 0; i < p.measures.size(); ++i) {
      if (i == 0 || !p.measures[i].implicit) ++n;
      p.measures[i].number = std::to_string(n);
    }
  }
}

namespace {

// Title, defaults and a part list of one part per staff.
void start_score(Build& b, const std::string& title) {
  Score& score = b.score;
  score.work_title = title;
  score.defaults = page_defaults(b.context);
  PartList list = default_score_parts(b.staves.size());
  score.score_parts = std::move(list.score_parts);
  score.part_groups = std::move(list.part_groups);
}

// The sections, beat type and senza misura reading every part is built with.
void read_page_meter(Build& b, std::optional<bool> senza_misura) {
  const config::MusicXmlOptions& o = b.context.options;
  b.sections = o.meter_changes ? music::page_section_medians(b.staves) : std::nullopt;
  b.beat_type = page_beat_type(b.staves);
  // The caller's answer goes before the reading of the staves, but without the meter_changes
  // option neither is used and senza stays false.
  if (o.meter_changes) b.senza = senza_misura ? *senza_misura : music::reads_senza_misura(b.staves);
}

// The choral bracket pair, else the bracket candidate.
void find_bracket_pair(Build& b) {
  const std::size_t n = b.staves.size();
  b.pair_mode = bracket_pair_mode(b.staves, b.context.part_symbols);
  // In pair mode there is no candidate, because refile_choral_pair handles the two bracketed
  // staves.
  if (!b.pair_mode && n != 0) b.candidate = bracket_group_candidate(n, b.context.part_symbols);
  b.pair_sung = b.pair_mode && (sung_of(b.sung, 0).own || sung_of(b.sung, 0).above || sung_of(b.sung, 1).own ||
                                sung_of(b.sung, 1).above);
}

PartFacts facts_of(const Build& b, std::size_t s) {
  PartFacts f;
  f.index = s;
  f.track = s < b.tracks.size() ? b.tracks[s] : StaffTrack{};
  f.senza = b.senza;
  // A staff of the pair counts as sole just as the one staff of a page does; the probe runs turn
  // this off again.
  f.sole = b.pair_mode || b.staves.size() == 1;
  f.sung = sung_of(b.sung, s);
  if (b.pair_mode && s < 2) f.sung.fused = b.pair_sung;
  f.ledger = b.ledger;
  return f;
}

// The probe runs gather the pair's counts and their parts are dropped; then
// one part per decoded staff.
void build_staff_parts(Build& b) {
  const std::size_t n = b.staves.size();
  // Both probes have to finish before the first real run, since the two staves share pair_counts
  // and the upper staff's part is built with the counts of the lower one at hand.
  if (b.pair_mode)
    for (std::size_t s = 0; s < 2; ++s) {
      PartFacts f = facts_of(b, s);
      f.sole = false;
      f.ledger = nullptr;  // the probes fill the pair's counts only, never the
                           // document's
      f.request = divisi::DivisiRequest{s, &b.pair_counts, true, nullptr};
      (void)build_part_from_stream(b.context, b.staves[s], f, b.sections, b.beat_type);
    }
  for (std::size_t s = 0; s < n; ++s) {
    PartFacts f = facts_of(b, s);
    if (b.pair_mode) {
      f.request = divisi::DivisiRequest{s, &b.pair_counts, false, s < 2 ? &b.divided[s] : nullptr};
    } else {
      // The divided flag is asked for when the page has one staff, because refile_sole_braced_part
      // is its one reader.
      f.request = divisi::DivisiRequest{kNoSlot, nullptr, false, n == 1 ? &b.single_divided : nullptr};
    }
    b.score.parts.push_back(build_part_from_stream(b.context, b.staves[s], f, b.sections, b.beat_type));
  }
}

// Working copies of the labels, names and sources, then the braced pairs
// among several parts.
void split_braced_among_parts(Build& b) {
  const std::size_t n = b.staves.size();
  // The context is const, and splitting a part shifts the staff numbers of the labels and names,
  // so the passes work on copies.
  b.labels = b.context.part_labels;
  b.staff_names = b.context.staff_names;
  b.sources.resize(n);
  for (std::size_t s = 0; s < n; ++s) b.sources[s] = s;
  // A page with a single staff is left out here; its braced part is split later by
  // refile_sole_braced_part.
  if (!b.pair_mode && b.context.options.braced_choir_among && n >= 2) split_braced_pairs(b);
}

// Names from the labels of one-staff parts.
void name_from_labels(Build& b) {
  if (b.pair_mode) return;
  Score& score = b.score;
  b.names = part_names_from_labels(score, b.labels);
  for (std::size_t i = 0; i < std::min(b.names.size(), score.score_parts.size()); ++i)
    if (!b.names[i].empty()) {
      // A name set here also keeps refile_sole_braced_part from splitting the part, as it requires
      // an empty part name.
      score.score_parts[i].part_name = b.names[i];
      score.score_parts[i].name_from_page = true;
      score.score_parts[i].staff_named = true;
    }
}

// The part pass over the page's singer lines.
void refile_by_part_plan(Build& b) {
  if (b.context.part_plan.empty()) return;
  if (std::optional<std::vector<std::size_t>> refiled = refile_singer_lines(b.score, b.context.part_plan)) {
    b.sources = std::move(*refiled);
    // The candidate's positions refer to the parts before the re-filing and would bracket the
    // wrong ones now. by_part_pass then keeps apply_choir_rules from re-filing the page a second
    // time.
    b.candidate.reset();
    b.by_part_pass = true;
  }
}

// The choral bracket pair re-filed as its singers' parts.
void refile_choral_pair(Build& b) {
  const config::MusicXmlOptions& o = b.context.options;
  // The facts are given by position, upper staff before lower: sung, divided, plain treble clef,
  // named for one singer. The treble fact of the lower staff counts only with its option on.
  const choir::PairFacts facts{sung_of(b.sung, 0).own || sung_of(b.sung, 0).above,
                               sung_of(b.sung, 1).own || sung_of(b.sung, 1).above,
                               b.divided[0] != 0,
                               b.divided[1] != 0,
                               opens_with_plain_treble(b.staves[0]),
                               o.treble_line_one_singer && opens_with_plain_treble(b.staves[1]),
                               names_one_singer(b.staff_names, 0),
                               names_one_singer(b.staff_names, 1)};
  if (const auto counts = choir::refile_bracket_pair(b.score, 0, 1, facts, o.three_over_one, o.bass_divisi_chord)) {
    // The counts say how many parts each staff gave: 2 and 1 make the sources 0, 0, 1. Without a
    // result the sources stay 0 and 1.
    b.sources.assign(counts->first, 0);
    b.sources.insert(b.sources.end(), counts->second, 1);
  }
}

// A page's one braced two-staff part sung as two lines, split and re-filed
// like a bracket pair.
void refile_sole_braced_part(Build& b) {
  const config::MusicXmlOptions& o = b.context.options;
  Score& score = b.score;
  if (!(score.parts.size() == 1 && o.braced_choir && b.staves.size() == 1 && score.score_parts[0].part_name.empty() &&
        declared_staves(score.parts[0]) == 2 && b.context.part_symbols.for_part(0) == "brace" &&
        sung_of(b.sung, 0).fused))
    return;
  // The halves are taken out before the parts are cleared, because the split reads the part that
  // the clearing destroys.
  auto [upper, lower] = split_braced_part(score.parts[0]);
  score.parts.clear();
  score.parts.push_back(std::move(upper));
  score.parts.push_back(std::move(lower));
  renumber_with_fresh_part_list(score);
  // The one stream holds both staves and its first clef speaks for the upper line, so the lower
  // line's clef is read from the split part instead.
  std::optional<Clef> lower_clef = first_clef(score.parts[1]);
  const bool lower_treble =
      lower_clef && lower_clef->sign == "G" && lower_clef->line == 2 && !lower_clef->clef_octave_change;
  // The braced staff has one divided flag, which serves both lines. The two facts about printed
  // names are not given and keep their defaults.
  const choir::PairFacts facts{true,
                               true,
                               b.single_divided != 0,
                               b.single_divided != 0,
                               opens_with_plain_treble(b.staves[0]),
                               o.treble_line_one_singer && lower_treble};
  if (choir::refile_bracket_pair(score, 0, 1, facts, o.three_over_one, o.bass_divisi_chord)) b.candidate.reset();
  // However many parts the re-filing leaves, they all come from staff 0.
  b.sources.assign(score.parts.size(), 0);
}

// Singer naming, singer assignment and the divided-bass merge.
void name_and_assign_singers(Build& b) {
  const GeneratorContext& context = b.context;
  Score& score = b.score;
  // The choir labels are tried only when the first part has no name from its own label, which
  // includes the pair mode, where names is empty.
  if ((b.names.empty() || b.names.front().empty()) && !context.choir_labels.empty() &&
      choir::name_singer_parts(score, b.labels, context.choir_labels))
    b.sources.assign(score.parts.size(), 0);

  if (std::optional<std::vector<std::size_t>> refiled =
          choir::assign_singers(score, b.labels, b.names, b.staff_names)) {
    b.sources = std::move(*refiled);
    // Once singers are assigned, add_part_groups no longer inserts the bracket candidate.
    b.assigned = true;
  }
  std::vector<std::vector<std::uint64_t>> staff_lists;
  std::optional<std::vector<std::string>> top, nested;
  // The symbols are looked up through the sources, so they are built only when there is one source
  // per part. Otherwise the merge runs without them and the staff lists stay empty.
  if (b.sources.size() == score.parts.size()) {
    top.emplace();
    nested.emplace();
    for (std::size_t source : b.sources) {
      top->push_back(context.part_symbols.for_part(source));
      nested->push_back(context.nested_part_symbols.for_part(source));
      staff_lists.push_back({source});
    }
  }
  if (std::optional<std::size_t> removed = merge_divided_bass_parts(score, top, nested))
    drop_merged_part(b, *removed, staff_lists);
}

// The choral re-filing, when the part plan has not re-filed the page.
void apply_choir_rules(Build& b) {
  if (b.by_part_pass) return;
  if (b.pair_mode)
    refile_choral_pair(b);
  else
    refile_sole_braced_part(b);
  // Runs after the pair or the braced part was re-filed, so that singers are assigned to the parts
  // as they finally stand.
  name_and_assign_singers(b);
}

// The bracket group, then the part groups from the connectors.
void add_part_groups(Build& b) {
  const GeneratorContext& context = b.context;
  Score& score = b.score;
  if (b.candidate && !b.assigned) insert_group(score.part_groups, *b.candidate);
  // The connectors are known by staff; without one source per part they cannot be carried over,
  // and the candidate is the only group this pass adds.
  if (b.sources.size() != score.parts.size()) return;
  const std::size_t n = b.staves.size();
  std::vector<bool> two_staff(n);
  for (std::size_t s = 0; s < n; ++s) two_staff[s] = has_lower_symbol(b.staves[s]);
  std::vector<PartGroup> made;
  if (!b.by_part_pass)
    made = brace_and_bracket_groups(score.part_groups, b.sources, context.nested_part_symbols, two_staff);
  for (const PartGroup& g : made) insert_group(score.part_groups, g);
  // The groups made so far are handed over with each call, so every step sees the brackets and
  // braces placed before it.
  for (const PartGroup& g : brace_groups(b.sources, context.part_symbols, two_staff, score.part_groups))
    insert_group(score.part_groups, g);
  if (context.options.lone_bracket)
    for (const PartGroup& g : lone_bracket_groups(b.sources, context.part_symbols, score.part_groups))
      insert_group(score.part_groups, g);
}

// The percussion parts after the pitched ones.
void add_percussion_parts(Build& b, const std::optional<std::vector<SymbolStream>>& percussion) {
  Score& score = b.score;
  // Set even on a page without percussion, because record_part_sources compares the sources with
  // it.
  b.pitched = score.parts.size();
  if (!percussion) return;
  // A one-line staff read without one note (a line of text, a rule under a
  // title) is no part a singer could follow.
  for (std::size_t k = 0; k < percussion->size(); ++k)
    if (std::any_of((*percussion)[k].begin(), (*percussion)[k].end(),
                    [](const music::EncodedSymbol& s) { return s.rhythm.starts_with("note"); }))
      b.drum_streams.push_back(k);
  for (std::size_t j = 0; j < b.drum_streams.size(); ++j) {
    // The name depends on the number of drum parts as well as on the position, so the streams
    // without notes are sorted out before the first name is given.
    const std::string name = percussion_part_name(j, b.drum_streams.size());
    score.score_parts.push_back(percussion_score_part(score.parts.size(), name));
    // A percussion part gets no track, sung flags or ledger; those stay at their defaults, as they
    // belong to the pitched staves.
    PartFacts f;
    f.index = score.parts.size();
    f.senza = b.senza;
    f.percussion = true;
    score.parts.push_back(
        build_part_from_stream(b.context, (*percussion)[b.drum_streams[j]], f, b.sections, b.beat_type));
  }
}

// Where each part came from.
void record_part_sources(Build& b) {
  Score& score = b.score;
  if (b.sources.size() == b.pitched) {
    score.part_sources.clear();
    for (std::size_t s : b.sources) score.part_sources.push_back({PartSource::kStaff, s});
    for (std::size_t k : b.drum_streams) score.part_sources.push_back({PartSource::kPercussion, k});
  }
  // The staff lists are kept only when there is one for each pitched part; the drum parts then get
  // empty lists so that the lengths agree. In every other case they are cleared.
  if (b.sources.size() == b.pitched && score.part_staves.size() == b.pitched)
    score.part_staves.insert(score.part_staves.end(), b.drum_streams.size(), {});
  else
    score.part_staves.clear();
}

// The percussion parts at their staves' places, with their brackets.
void place_percussion(Build& b) {
  if (b.drum_streams.empty()) return;
  const GeneratorContext& context = b.context;
  Score& score = b.score;
  std::vector<std::uint64_t> pitched_keys(b.sources.begin(), b.sources.end());
  std::vector<std::uint64_t> drum_keys;
  std::vector<std::string> drum_symbols;
  for (std::size_t k : b.drum_streams) {
    // A stream without a recorded place gets the largest possible key, above any staff index.
    drum_keys.push_back(k < context.percussion_places.size() ? context.percussion_places[k]
                                                             : std::numeric_limits<std::uint64_t>::max());
    drum_symbols.push_back(k < context.percussion_symbols.size() ? context.percussion_symbols[k] : std::string());
  }
  place_percussion_parts(score, pitched_keys, b.pitched, drum_keys, b.staves.size());
  std::vector<std::size_t> drum_parts;
  // The drum parts are looked up by their sound after the placing, since their positions from
  // before it may no longer hold.
  for (std::size_t i = 0; i < score.score_parts.size(); ++i)
    if (score.score_parts[i].instrument_sound == "drum.group") drum_parts.push_back(i);
  for (const PartGroup& g : percussion_bracket_groups(drum_symbols, drum_parts)) score.part_groups.push_back(g);
  sort_groups(score.part_groups);
}

// The repair chain over the parts' measures.
void repair_measures(const GeneratorContext& context, Score& score) {
  const config::MusicXmlOptions& o = context.options;
  // Each pass works on the parts as the one before left them, so moving a pass changes what the
  // later ones see.
  split_rest_pairs(score.parts);
  lead_chords_with_notes(score.parts);
  split_rider_rests(score.parts);
  move_unison_copies(score.parts, o.unison_copy_voice);
  hide_chord_copies(score.parts);
  show_shared_heads(score.parts, o.shared_head_print);
  carry_meter_to_silent_measures(score.parts);
  apply_bar_rests(score.parts, context.diagnostics.bar_rest_debug, o.bar_rest_at_repeat);
  fill_empty_measures(score.parts, context.diagnostics.bar_rest_debug);
  complete_short_measures(score.parts, context.diagnostics.bar_rest_debug);
  score.parts = beam_measures(std::move(score.parts), o.senza_printed_beams);
  score.parts = order_staves(std::move(score.parts), o.staff_order_forward);
  split_chords_by_voice(score.parts);
  // Slur numbers are read in the file's order, so they are given once no
  // pass moves a note any more.
  number_slurs(score.parts, context.diagnostics.slur_pairing_debug);
  pair_tuplet_marks(score.parts);
}

// Stems by part, from the choir brackets and the sung staves.
void write_part_stems(Build& b) {
  Score& score = b.score;
  const std::vector<bool> bracketed = choir_bracket_parts(score.part_groups, score.part_sources, score.parts.size());
  std::vector<bool> sung_parts(score.parts.size(), false);
  // Without part sources no part counts as sung, and stems then depend on the brackets and the
  // option.
  for (std::size_t i = 0; i < std::min(sung_parts.size(), score.part_sources.size()); ++i) {
    const PartSource& src = score.part_sources[i];
    // The index of a percussion source counts drum streams, not staves: drum stream 0 would
    // otherwise pick up the sung flags of staff 0.
    if (src.kind != PartSource::kStaff) continue;
    const SungFlags flags = sung_of(b.sung, src.index);
    sung_parts[i] = flags.own || flags.fused;
  }
  score.parts = write_stems(std::move(score.parts), bracketed, sung_parts, b.context.options.keyboard_stems);
  // Last, so that no pass after them moves a note: one sign per onset and
  // voice, beams whole within a voice.
  drop_stacked_rests(score.parts);
  fold_stacked_clefs(score.parts);
  pair_beams(score.parts);
  drop_unpartnered_ties(score.parts);
}

}  // namespace

Score build_score(const GeneratorContext& context, const std::vector<SymbolStream>& staves, const std::string& title,
                  const std::vector<StaffTrack>& tracks, std::optional<bool> senza_misura,
                  const std::optional<std::vector<SymbolStream>>& percussion,
                  const std::optional<std::vector<SungFlags>>& sung, divisi::PageLedger* ledger) {
  Build b(context, staves, sung, tracks, ledger);
  start_score(b, title);
  read_page_meter(b, senza_misura);
  find_bracket_pair(b);
  build_staff_parts(b);
  split_braced_among_parts(b);
  name_from_labels(b);
  refile_by_part_plan(b);
  apply_choir_rules(b);
  add_part_groups(b);
  // These three passes see the pitched parts only, as the percussion parts are added after them.
  repair_voltas(b.score.parts, context.volta_debug);
  restore_silent_pickups(b.score.parts);
  mark_bars_split_by_repeats(b.score.parts);
  add_percussion_parts(b, percussion);
  // Needs the pitched count and the drum streams that add_percussion_parts has just set.
  record_part_sources(b);
  place_percussion(b);
  repair_measures(context, b.score);
  write_part_stems(b);
  // Comes after the percussion parts are in, so a drum part that does not open with a pickup also
  // holds back the renumbering.
  number_from_pickup(b.score.parts);
  apply_measure_widths(b.score, context);
  // A member of a local object is not moved on return by itself; without the move the whole score
  // would be copied.
  return std::move(b.score);
}

Score build_page_document(const GeneratorContext& context, const std::vector<SymbolStream>& staves,
                          const std::string& title, const std::optional<std::vector<std::int32_t>>& clef_octaves,
                          std::optional<bool> senza_misura, const std::optional<std::vector<SymbolStream>>& percussion,
                          const std::optional<std::vector<SungFlags>>& sung, divisi::PageLedger* ledger) {
  std::vector<StaffTrack> tracks;
  // Tracks follow staff order. Without clef octaves the list stays empty, and facts_of gives every
  // staff a default track.
  if (clef_octaves)
    for (std::int32_t octave : *clef_octaves) tracks.push_back(StaffTrack{octave});
  return build_score(context, staves, title, tracks, senza_misura, percussion, sung, ledger);
}

}  // namespace kyv::musicxml
