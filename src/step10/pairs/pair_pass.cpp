/*
 * Checks each staff's decoded stream against the heads printed on the page, passing it through a
 * fixed chain of rules. Each rule reads the stream the earlier ones left in the staff's answer,
 * adds a record line for a candidate it judged, and replaces the stream only when a mend is kept.
 * Rules that need a second opinion ask for a decode of one half from its own crop. Those readings
 * are shared through one future per staff and half, so rules and threads asking for the same half
 * get one result. Staves are handled in parallel, and each writes only its own answer.
 */
#include "step10/pairs/pair_pass.hpp"

#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "par/pool.hpp"
#include "step10/crops/crop_preparation.hpp"
#include "step10/pairs/pair_rules.hpp"
#include "step10/decode/raw_decode.hpp"
#include "step10/decode/token_rows.hpp"

namespace kyv::step10::reask {
namespace {

// What the steps of one staff's pass share. It holds references, so it must not outlive the heads,
// meter and answer of the pass that builds it. Because `answer` is a reference, a stream taken by
// one step is what the next step reads.
struct StaffRun {
  std::size_t index;
  const PairHeads& heads;
  const Meter& meter;
  PairAnswer& answer;

  void write(const char* prefix, const std::string& record) { answer.lines.push_back(prefix + record); }
  // Moves the stream out of the rule's answer, so callers read the rung and test for a stream
  // before this call. An answer without a stream leaves the current one as it is.
  void take(RuleAnswer& a) {
    if (a.stream) answer.stream = std::move(*a.stream);
  }
};

// Loops mended, or else filled; `other_half` gives the other hand's own
// reading for a loop that took its notes.
void run_loops(StaffRun& run, const char* prefix, const config::Step10Options& options,
               const std::function<std::optional<SymbolStream>(const Loop&)>& other_half) {
  // The loops are found once, before the first mend, while `mend_loop` and `loop_fill` get the
  // stream as it stands at their turn.
  for (const Loop& loop : find_loops(run.answer.stream)) {
    RuleAnswer mended =
        mend_loop(run.answer.stream, run.heads, loop, run.meter, options.loop_own_column, options.loop_tail_tie);
    run.write(prefix, copies_json(run.index, loop, mended.rung));
    if (mended.stream) {
      run.take(mended);
      continue;
    }
    // Reached only when the mend was refused. With filling on, such a loop leaves two record
    // lines: the refusal under the caller's prefix, then one under "loop_fill: ".
    if (!options.loop_fill) continue;
    const std::optional<SymbolStream> other = other_half(loop);
    RuleAnswer filled = loop_fill(run.answer.stream, run.heads, loop, run.meter, other);
    run.write("loop_fill: ", loop_fill_json(run.index, loop, filled.rung));
    run.take(filled);
  }
}

// Tries the cheap check on each candidate first, and asks for a half's own crop only when that
// check gives no rung. One reading of a half serves all its candidates here.
void run_short_halves(StaffRun& run, const staff::Staff& staff, const PairDecodes& decodes) {
  const std::vector<ShortHalf> candidates = short_halves(run.heads, run.heads.bar_count, run.answer.stream);
  if (candidates.empty() || !staff.split_fused_halves()) return;
  std::optional<SymbolStream> own[2];
  bool decoded[2] = {false, false};
  // When the candidates ask both halves as the stream stands, the one asked
  // second is read ahead while the first is read.
  std::optional<std::size_t> first_asked;
  // For candidates in halves 1, 1, 0 that all pass the check, `first_asked` becomes 1 and both
  // flags are set, so half 0 is started ahead while this thread reads half 1.
  bool asks[2] = {false, false};
  for (const ShortHalf& c : candidates)
    if (c.half < 2 && !check_short_half(run.answer.stream, c, run.meter)) {
      if (!first_asked) first_asked = c.half;
      asks[c.half] = true;
    }
  if (asks[0] && asks[1] && decodes.read_ahead) decodes.read_ahead(1 - *first_asked);
  for (const ShortHalf& c : candidates) {
    // Checked again because a mend made earlier in this loop may have changed the stream since the
    // scan above. A rung here settles the candidate without a decode.
    if (const std::optional<std::size_t> rung = check_short_half(run.answer.stream, c, run.meter)) {
      run.write("pair_reask: ", heads_json(run.index, c, *rung));
      continue;
    }
    if (!decoded[c.half]) {
      own[c.half] = decodes.own_half(c.half);
      decoded[c.half] = true;
    }
    if (!own[c.half]) return;  // the staff did not split after all
    RuleAnswer a = reask_short_half(run.answer.stream, *own[c.half], c, run.heads, run.meter);
    run.write("pair_reask: ", heads_json(run.index, c, a.rung));
    run.take(a);
  }
}

using OwnReask = RuleAnswer (*)(const SymbolStream&, const SymbolStream&, const MisreadHalf&, const PairHeads&,
                                const Meter&);

// The candidates' bars read again from their half's own crop; when both
// halves are asked, the one asked second is read ahead while the first is read.
void run_own_readings(StaffRun& run, const staff::Staff& staff, const PairDecodes& decodes,
                      const std::vector<MisreadHalf>& candidates, const char* prefix, OwnReask reask) {
  // The split test comes before any reading, so a staff that can't be divided costs no crop and
  // leaves no record lines.
  if (candidates.empty() || !staff.split_fused_halves()) return;
  const std::size_t first = candidates.front().half;
  const bool both =
      std::any_of(candidates.begin(), candidates.end(), [&](const MisreadHalf& c) { return c.half != first; });
  // `read_ahead` may be an empty function, and calling an empty `std::function` throws, hence the
  // test. With halves 0, 0, 1 among the candidates, half 1 is started here and half 0 is read
  // below.
  if (both && decodes.read_ahead) decodes.read_ahead(1 - first);
  for (const MisreadHalf& c : candidates) {
    const std::optional<SymbolStream> reading = decodes.own_half(c.half);
    if (!reading) return;
    RuleAnswer a = reask(run.answer.stream, *reading, c, run.heads, run.meter);
    run.write(prefix, misread_json(run.index, c, a.rung));
    run.take(a);
  }
}

// Works in stages of rising cost: find the asks, prepare the crop, drop asks without a dot in
// their bar, and only then decode.
void run_focus(StaffRun& run, const staff::Staff& staff, const config::Step10Options& options,
               const PairDecodes& decodes) {
  std::vector<FocusAsk> asks = focus_asks(run.heads, run.answer.stream, run.meter);
  if (asks.empty()) return;
  const DotlessCrop crop = decodes.dotless();
  std::erase_if(asks, [&](const FocusAsk& a) { return focus_dots(run.heads, a.bar, crop.dot_xs).empty(); });
  if (asks.empty()) return;
  // The second decode goes through the same chain of rules, so both streams are compared after
  // mending. Passing false for `focus` stops this call from recursing again. Only its stream is
  // kept; its record lines and mended bars are dropped.
  const SymbolStream dotless =
      pair_pass_staff(crop.decode(), staff, run.index, run.meter, options, decodes, false).stream;
  for (const FocusAsk& ask : asks) {
    const std::vector<float> dots = focus_dots(run.heads, ask.bar, crop.dot_xs);
    RuleAnswer a = focus_rule(run.answer.stream, dotless, ask.bar, run.heads, dots, run.meter);
    run.write("pair_focus: ", focus_json(run.index, ask, dots.size(), a.rung));
    run.take(a);
  }
}

}  // namespace

// The order of the steps matters, since each looks for its candidates in the stream the previous
// one left. Without printed heads to compare against, the stream comes back unchanged with no
// lines.
PairAnswer pair_pass_staff(const music::SymbolStream& stream, const staff::Staff& staff, std::size_t index,
                           const std::optional<music::Fraction>& page_meter, const config::Step10Options& options,
                           const PairDecodes& decodes, bool focus) {
  PairAnswer answer{{}, stream, {}};
  if (options.stutter_alone) {
    if (const std::optional<PairHeads> lone = lone_staff_heads(staff)) {
      StaffRun run{index, *lone, page_meter, answer};
      // A lone staff has no other hand to consult, so the callback gives none and the pass ends
      // after the loops.
      run_loops(run, "stutter_alone: ", options, [](const Loop&) { return std::optional<SymbolStream>{}; });
      return answer;
    }
  }
  const std::optional<PairHeads> heads = pair_heads_by_bar(staff, options.pair_head_far);
  if (!heads) return answer;
  StaffRun run{index, *heads, page_meter, answer};

  if (options.pair_stutter)
    run_loops(run, "pair_stutter: ", options, [&](const Loop& loop) -> std::optional<SymbolStream> {
      // The other half is read only for a loop that took its notes, which spares a decode for the
      // rest. A loop in half 0 asks for half 1, and the reverse.
      if (!loop_took_other_hand(answer.stream, loop)) return std::nullopt;
      return decodes.own_half(1 - loop.half);
    });

  // This step has no option of its own, and it hands back finished record lines instead of a
  // `RuleAnswer`.
  for (std::string& line : grace_head_pass(index, *heads, page_meter, answer.stream, true))
    answer.lines.push_back(std::move(line));

  if (options.pair_surplus) {
    const std::vector<SurplusCandidate> surplus =
        surplus_candidates(*heads, heads->bar_count, answer.stream, options.pair_grace_heads);
    // Runs from the last candidate to the first. The index is unsigned, so it is tested before it
    // is lowered: three candidates give k = 2, 1, 0, and an empty list gives no turn.
    for (std::size_t k = surplus.size(); k-- > 0;) {
      RuleAnswer a = surplus_rule(answer.stream, surplus[k], page_meter);
      run.write("pair_surplus: ", surplus_record_json(index, surplus[k], a.rung));
      if (a.stream) answer.mended_bars.push_back(surplus[k].bar);
      run.take(a);
    }
    // Sought only now, so that the candidates reflect the surplus mends. Both loops append to
    // `mended_bars` without removing duplicates, so a bar mended twice is listed twice.
    const std::vector<EarlyCandidate> early =
        early_candidates(*heads, heads->bar_count, answer.stream, options.pair_grace_heads, options.pair_early_copy);
    for (std::size_t k = early.size(); k-- > 0;) {
      RuleAnswer a = early_rule(answer.stream, early[k], page_meter, true);
      run.write("pair_early: ", early_record_json(index, early[k], a.rung));
      if (a.stream) answer.mended_bars.push_back(early[k].bar);
      run.take(a);
    }
  }

  if (options.pair_join)
    for (const JoinCandidate& c : join_candidates(*heads, heads->bar_count, answer.stream, true)) {
      RuleAnswer a = join_rule(answer.stream, c);
      run.write("pair_join: ", join_record_json(index, c, a.rung));
      run.take(a);
    }

  if (options.pair_reask) {
    run_short_halves(run, staff, decodes);
    // Bars where a half's notes and its printed heads do not pair by step,
    // then bars where a half misses the page meter that the other keeps.
    run_own_readings(run, staff, decodes, misread_halves(run.heads, run.heads.bar_count, run.answer.stream),
                     "pair_misread: ", reask_misread_half);
    // This candidate list is built after the misread step has returned, so a half mended there is
    // judged by its new content.
    run_own_readings(run, staff, decodes,
                     off_meter_halves(run.heads, run.heads.bar_count, run.answer.stream, run.meter),
                     "pair_meter: ", reask_off_meter_half);
  }
  if (focus) run_focus(run, staff, options, decodes);
  return answer;
}

}  // namespace kyv::step10::reask

namespace kyv::step10 {
namespace {

music::SymbolStream decode_canvas(const Array3<std::uint8_t>& canvas, const StaffDecoder& decoder) {
  return symbols_of_rows(decoder.decode(bgr_to_gray(canvas)));
}

// The page's systems with the fused staff `index` split into its two halves,
// the upper at `index` and the lower after it; none when it does not split.
std::optional<std::vector<staff::MultiStaff>> systems_with_split(const std::vector<staff::MultiStaff>& systems,
                                                                 std::size_t index) {
  // Works on a copy because the split shifts the staves after it by one, while the caller's page
  // indexes must stay valid. `k` counts staves across systems: with systems of 2 and 3 staves,
  // index 3 is the second staff of the second system.
  std::vector<staff::MultiStaff> copy = systems;
  std::size_t k = 0;
  for (staff::MultiStaff& system : copy)
    for (std::size_t i = 0; i < system.staves.size(); ++i, ++k) {
      if (k != index) continue;
      std::optional<std::pair<staff::Staff, staff::Staff>> halves = system.staves[i].split_fused_halves();
      if (!halves) return std::nullopt;
      system.staves[i] = std::move(halves->first);
      // Inserting may move the vector's elements, so the function returns at once instead of going
      // on with the loop.
      system.staves.insert(system.staves.begin() + static_cast<std::ptrdiff_t>(i + 1), std::move(halves->second));
      return copy;
    }
  return std::nullopt;
}

}  // namespace

namespace half_readings {

// The two halves' readings of one fused staff, each made at most once: on
// the thread that first asks it, or ahead on a thread of its own.
class HalfReadings {
 public:
  using Reading = std::optional<music::SymbolStream>;
  using Read = std::function<Reading(std::size_t half)>;

  Reading get(std::size_t half, const Read& read) {
    std::shared_future<Reading> f;
    {
      std::lock_guard lock(mutex_);
      // Under the lock the task is only stored, not run. The deferred reading runs in `f.get()`
      // below, after the lock is released, so a long decode of one half doesn't hold up a request
      // for the other. A second asker gets the same future and waits for its result.
      if (!readings_[half].valid()) readings_[half] = std::async(std::launch::deferred, read, half).share();
      f = readings_[half];
    }
    return f.get();
  }

  // The thread ahead holds an extra lane, so the page's lane budget still
  // bounds the crops read at once; with none free the half waits its turn.
  bool start(std::size_t half, const Read& read) {
    std::lock_guard lock(mutex_);
    // Validity is tested first, so no lane is claimed for a half that already has a reading.
    if (readings_[half].valid() || !par::claim_extra_lane()) return false;
    try {
      // The lane is given back by a destructor, so it returns even when the reading throws. The
      // exception itself stays in the future and reaches whoever asks for the half.
      readings_[half] = std::async(std::launch::async, [read, half] {
                          struct Release {
                            ~Release() { par::release_extra_lane(); }
                          } release;
                          return read(half);
                        }).share();
    } catch (const std::system_error&) {
      par::release_extra_lane();  // no thread to spare: the half is read when it is asked
      return false;
    }
    return true;
  }

  // Waits for a reading ahead, so that nothing it reads goes before it ends.
  ~HalfReadings() {
    for (const std::shared_future<Reading>& f : readings_)
      if (f.valid()) f.wait();
  }

 private:
  std::mutex mutex_;
  std::shared_future<Reading> readings_[2];
};

}  // namespace half_readings

using half_readings::HalfReadings;

struct PageHalves::State {
  const Array3<std::uint8_t>& page;
  const std::vector<staff::MultiStaff>& systems;
  const StaffDecoder& decoder;
  const Step10Context& context;
  std::vector<const staff::Staff*> staves;
  // Declared last and therefore destroyed first: the wait for running readings ends while the
  // other members they use still exist.
  std::vector<std::unique_ptr<HalfReadings>> readings;  // one per page staff

  // The returned function keeps `this`, which stays valid because the state lives on the heap
  // behind `PageHalves`. After the split the upper half sits at `staff` and the lower at `staff +
  // 1`, hence `staff + half` in the crop call.
  HalfReadings::Read read(std::size_t staff) const {
    return [this, staff](std::size_t half) -> HalfReadings::Reading {
      const std::optional<std::vector<staff::MultiStaff>> split = systems_with_split(systems, staff);
      if (!split) return std::nullopt;
      const Array3<std::uint8_t> canvas =
          prepare_one_staff(page, *split, staff + half, *context.options, *context.diagnostics, *context.staff_prep);
      return reask::relabel_half(decode_canvas(canvas, decoder), half);
    };
  }
};

PageHalves::PageHalves(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems,
                       const StaffDecoder& decoder, const Step10Context& context)
    : state_(std::make_unique<State>(State{page, systems, decoder, context, {}, {}})) {
  for (const staff::MultiStaff& system : systems)
    for (const staff::Staff& s : system.staves) state_->staves.push_back(&s);
  state_->readings.resize(state_->staves.size());
  for (auto& r : state_->readings) r = std::make_unique<HalfReadings>();
}

PageHalves::~PageHalves() = default;

std::optional<music::SymbolStream> PageHalves::get(std::size_t staff, std::size_t half) {
  if (staff >= state_->readings.size() || half > 1) return std::nullopt;
  return state_->readings[staff]->get(half, state_->read(staff));
}

bool PageHalves::start(std::size_t staff, std::size_t half) {
  if (staff >= state_->readings.size() || half > 1) return false;
  return state_->readings[staff]->start(half, state_->read(staff));
}

// With staves 2 and 5 splitting and `most` = 3, the order is upper 2, upper 5, lower 2. A start
// that is refused doesn't count, and the next half is still tried.
std::size_t PageHalves::read_ahead(std::size_t most) {
  std::vector<std::size_t> splitting;
  for (std::size_t i = 0; i < state_->staves.size(); ++i)
    if (state_->staves[i]->split_fused_halves()) splitting.push_back(i);
  std::size_t started = 0;
  for (std::size_t half = 0; half < 2; ++half)
    for (const std::size_t i : splitting) {
      if (started == most) return started;
      if (start(i, half)) ++started;
    }
  return started;
}

std::vector<PairAnswer> reask_pairs(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems,
                                    const std::vector<music::SymbolStream>& streams,
                                    const std::optional<music::Fraction>& page_meter, const StaffDecoder& decoder,
                                    const Step10Context& context, PageHalves* halves) {
  // Declared outside the parallel map so that readings made for one staff's rules last until the
  // map has returned.
  std::optional<PageHalves> own;
  if (halves == nullptr) halves = &own.emplace(page, systems, decoder, context);
  std::vector<const staff::Staff*> staves;
  for (const staff::MultiStaff& system : systems)
    for (const staff::Staff& s : system.staves) staves.push_back(&s);
  // A stream and a staff are paired by their flat position over all systems, the same numbering
  // `PageHalves` uses. With 5 streams and 4 staves, the fifth stream gets no answer.
  const std::size_t n = std::min(streams.size(), staves.size());
  const config::Step10Options& options = *context.options;
  return par::map_ordered_limited(n, step10_lane_limit(), [&](std::size_t i) {
    // Each half is read once for every rule that asks it.
    reask::PairDecodes decodes;
    decodes.own_half = [halves, i](std::size_t half) { return halves->get(i, half); };
    decodes.read_ahead = [halves, i](std::size_t half) { halves->start(i, half); };
    decodes.dotless = [&, i] {
      // The crop is shared because `decode` outlives this lambda's scope, and a `std::function`
      // needs a copyable callable. Dot positions are ready at once, while the decode runs only if
      // called.
      auto crop = std::make_shared<PairCrop>(
          prepare_pair_without_dots(page, systems, i, options, *context.diagnostics, *context.staff_prep));
      reask::DotlessCrop out;
      for (const text_erase::Dot& d : crop->dots) out.dot_xs.push_back(d.x);
      out.decode = [crop, &decoder] { return decode_canvas(crop->canvas, decoder); };
      return out;
    };
    return reask::pair_pass_staff(streams[i], *staves[i], i, page_meter, options, decodes);
  });
}

}  // namespace kyv::step10
