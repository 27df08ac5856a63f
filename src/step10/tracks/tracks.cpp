/*
 * Numbers the staves of a page into tracks that run from system to system. For each system in
 * order, every staff becomes a set of claims and permitted tracks, music::assign_tracks answers
 * for the whole system, and a staff left without a track opens new ones among those already open.
 * The outcome is one slot per track, holding a page staff number for each system. Around this
 * core, a system carried from the page before can be put in front and its numbers taken out again,
 * percussion staves take the same path once their labels share one spelling, and slots are turned
 * into page-wide tables and singer names.
 */
#include "step10/tracks/tracks.hpp"

#include <algorithm>
#include <stdexcept>

#include "music/part_names.hpp"
#include "music/voice_readings.hpp"

namespace kyv::step10 {
namespace {

using music::Rung;
using music::TrackUnit;
using music::UnitClaim;

// The open tracks: the record and seat of the unit that opened each.
struct OpenTracks {
  // Both lists are indexed by track number, so an insert into one needs the same insert into the
  // other. A record stays as its opener left it: a label or clef first seen on the track in a
  // later system is not added.
  std::vector<TrackEvidence> records;
  std::vector<Seat> seats;
};

// Only the staff's first unit is read, so a ten-line staff speaks through its upper half and takes
// its second track through the width alone. Claims and permitted tracks are gathered
// independently: a track can be claimed here and still be missing from the permitted list.
TrackUnit unit_of_staff(const std::vector<TrackEvidence>& system, const std::vector<Seat>& seats,
                        const StaffUnits& staff, const OpenTracks& open, const LadderSwitches& switches) {
  const TrackEvidence& u = system[staff.first_unit];
  const Seat& s = seats[staff.first_unit];
  const std::size_t n = open.records.size();
  TrackUnit unit;
  const auto claim = [&](std::size_t track, Rung rung) { unit.claims.push_back(UnitClaim{track, rung, 1.0f, 0}); };
  if (u.label) {
    std::optional<std::size_t> named;
    std::size_t count = 0;
    for (std::size_t t = 0; t < n; ++t)
      if (open.records[t].label == u.label) {
        named = t;
        ++count;
      }
    // A label claims a track only when exactly one open track bears it. If tracks 1 and 2 share
    // the label, count is 2 and the choice is left to the other rungs.
    if (count == 1) claim(*named, Rung::label);
  }
  if (grouped(u))
    for (std::size_t t = 0; t < n; ++t) {
      const TrackEvidence& r = open.records[t];
      // Size and place must both match: the second staff of a bracketed run of four claims tracks
      // opened by the second staff of such a run, not by the second of three.
      if (grouped(r) && r.connector == u.connector && r.run_size == u.run_size && r.run_index == u.run_index)
        claim(t, Rung::connector);
    }
  // The singer sets must be equal to make a claim, while track_allowed asks only for one singer in
  // common.
  if (switches.sung && s.voices != 0)
    for (std::size_t t = 0; t < n; ++t)
      if (open.seats[t].voices == s.voices) claim(t, Rung::sung);
  if (u.clef)
    for (std::size_t t = 0; t < n; ++t)
      if (open.records[t].clef == u.clef) claim(t, Rung::clef);
  // The unit's index in its system doubles as a track number: unit 2 claims track 2 once at least
  // three tracks are open.
  if (staff.first_unit < n) claim(staff.first_unit, Rung::position);

  unit.width = static_cast<std::uint8_t>(staff.unit_count);
  std::vector<std::size_t> allowed;
  for (std::size_t t = 0; t < n; ++t)
    if (track_allowed(u, s, open.records[t], open.seats[t], system, switches)) allowed.push_back(t);
  // The list is set only when some track is refused. With no open tracks both sizes are 0, so it
  // stays unset then too.
  if (allowed.size() != n) unit.allowed = std::move(allowed);
  return unit;
}

// Where an unplaced first staff of a system opens its tracks.
std::size_t opening_place(const Seat& seat, const OpenTracks& open, bool placed_none) {
  // The place returned lies between 0 and n, and n appends below the open tracks. A choir staff
  // goes directly before the first track that shares a singer with it. Otherwise, if a lower staff
  // of the system was placed, the new track goes on top; if none was, a soloist still goes on top
  // and other staves go to the end.
  const std::size_t n = open.records.size();
  if (seat.voices != 0) {
    for (std::size_t t = 0; t < n; ++t)
      if ((open.seats[t].voices & seat.voices) != 0) return t;
    return placed_none ? n : 0;
  }
  if (!placed_none) return 0;
  return seat.soloist != 0 ? 0 : n;
}

// Track numbers at `from` or above grow by `by`.
void shift_tracks(std::vector<std::optional<std::size_t>>& tracks, std::size_t from, std::size_t by) {
  // Keeps stored numbers pointing at the same tracks after an insert into the open lists. With
  // from 1 and by 2, the numbers 0, 1, 2 become 0, 3, 4; empty entries stay empty.
  for (std::optional<std::size_t>& t : tracks)
    if (t && *t >= from) *t += by;
}

std::size_t staff_count(const std::vector<TrackEvidence>& system) { return staff_units_of_system(system).size(); }

// The page staff of each staff index over the evidence: its system and units.
struct StaffPlace {
  std::size_t system = 0;
  StaffUnits units;
};
// The index into the result is the page staff number that slots hold, since systems and their
// staves are walked in page order.
std::vector<StaffPlace> staff_places(const PageEvidence& evidence) {
  std::vector<StaffPlace> places;
  for (std::size_t s = 0; s < evidence.size(); ++s)
    for (const StaffUnits& units : staff_units_of_system(evidence[s])) places.push_back({s, units});
  return places;
}

LadderSwitches all_on() { return LadderSwitches{}; }

}  // namespace

// Only these two switches follow the options; the others keep the defaults of LadderSwitches.
LadderSwitches ladder_switches(const config::Step10Options& options) {
  LadderSwitches s;
  s.soloist = options.track_soloist;
  s.named = options.track_named;
  return s;
}

// An index past the table and a staff marked kNoTrack both give an empty result, so callers need
// no range check.
std::optional<std::size_t> slot_of_staff(const PageTracks& tracks, std::size_t staff) {
  if (staff >= tracks.track_of_staff.size() || tracks.track_of_staff[staff] == kNoTrack) return std::nullopt;
  return tracks.track_of_staff[staff];
}

// Decides whether staff unit u, seated as s, may continue the track opened by r, seated as q. The
// tests run in order and the first that applies settles the answer, so moving one changes the
// outcome. The label tests come before the connector switch and hold even when it is off.
bool track_allowed(const TrackEvidence& u, const Seat& s, const TrackEvidence& r, const Seat& q,
                   const std::vector<TrackEvidence>& system, const LadderSwitches& switches) {
  if (r.pair != u.pair) return false;
  if (r.label && u.label && *r.label != *u.label) return false;
  // Past the line above, two present labels are equal, so with this switch on a shared label
  // overrides the layout and choir tests below.
  if (switches.named && r.label && u.label) return true;
  if (!switches.connector) return true;

  const bool r_grouped = grouped(r);
  const bool u_grouped = grouped(u);
  const bool g = std::any_of(system.begin(), system.end(), grouped);
  // A track from a group refuses a staff that has a connector but stands alone under it. A staff
  // with no connector is refused only if its system has groups and none uses the track's kind of
  // connector; in a system without groups it may continue the track.
  if (r_grouped && !u_grouped && u.connector != 0) return false;
  if (r_grouped && u.connector == 0 && g && std::none_of(system.begin(), system.end(), [&](const TrackEvidence& x) {
        return grouped(x) && x.connector == r.connector;
      }))
    return false;
  // Both stand alone here, but only the staff has a connector. In a system that has groups this
  // tells them apart; elsewhere it does not.
  if (g && r.connector == 0 && u.connector != 0 && r.run_size == 1 && u.run_size == 1 && !r.pair && !u.pair)
    return false;

  // The choir: soloists and choir staves keep apart, and so do keyboards.
  const bool r_braced = r_grouped && r.connector == 1;
  if (s.soloist != 0) return q.voices == 0 && !r_braced;
  if (q.soloist != 0) return s.voices == 0 && !u_grouped;
  // From here on neither side is a soloist. If neither has singers, only one case is refused: a
  // track opened alone above the choir against a grouped staff.
  if (q.voices == 0 && s.voices == 0) return !(q.above_choir != 0 && u_grouped);
  if (q.voices == 0) return q.above_choir == 0 && !r_braced;
  if (s.voices == 0) return !(u_grouped && u.connector == 1);
  // One common singer is enough: bits 3 against 2 give 2 and pass, bits 3 against 4 give 0 and are
  // refused.
  return (s.voices & q.voices) != 0;
}

TracksAssignment run_tracks_ladder(const PageEvidence& evidence, const LadderSwitches& switches) {
  return run_tracks_ladder(evidence, seat_choirs(evidence, switches.soloist), switches);
}

TracksAssignment run_tracks_ladder(const PageEvidence& evidence, const std::vector<std::vector<Seat>>& seats,
                                   const LadderSwitches& switches) {
  // The sizes are compared first because this form of std::equal reads as many elements from the
  // evidence as there are seat lists.
  const bool seats_match =
      seats.size() == evidence.size() && std::equal(seats.begin(), seats.end(), evidence.begin(),
                                                    [](const auto& a, const auto& b) { return a.size() == b.size(); });
  if (!seats_match)
    throw std::invalid_argument("The track assignment needs one seat for every unit of the page's evidence.");
  OpenTracks open;
  // Per handled system, per staff: the first track of the staff's run.
  std::vector<std::vector<std::optional<std::size_t>>> results;
  for (std::size_t s = 0; s < evidence.size(); ++s) {
    const std::vector<TrackEvidence>& system = evidence[s];
    const std::vector<StaffUnits> staves = staff_units_of_system(system);

    music::TrackQuestion question;
    if (s > 0 && !results.empty()) {
      // Copied after all shifts of earlier systems, so these numbers agree with the open lists the
      // question is built from.
      question.carry.previous = results.back();
      question.carry.same_shape = same_shape(evidence[s - 1], system);
    }
    for (const StaffUnits& staff : staves)
      question.units.push_back(unit_of_staff(system, seats[s], staff, open, switches));
    question.track_count = open.records.size();
    question.switches = switches;
    const music::TrackAssignment assignment = music::assign_tracks(question);

    std::vector<std::optional<std::size_t>> firsts(staves.size());
    for (std::size_t j = 0; j < staves.size(); ++j) firsts[j] = music::first_track_of_unit(assignment, j);
    const bool placed_none = std::none_of(firsts.begin(), firsts.end(), [](const auto& t) { return t.has_value(); });

    // The answers in firsts use the track numbers from before this system opened any, and map
    // carries them to the current ones. With two open tracks and answers 0, none, 1, the middle
    // staff opens track 1, map becomes 0, 2, and the third staff ends on track 2.
    std::vector<std::optional<std::size_t>> map(open.records.size());
    for (std::size_t t = 0; t < map.size(); ++t) map[t] = t;
    std::vector<std::optional<std::size_t>> result(staves.size());
    std::size_t end = 0;  // the last track of the previous staff's run
    for (std::size_t j = 0; j < staves.size(); ++j) {
      const StaffUnits& staff = staves[j];
      if (firsts[j]) {
        result[j] = map[*firsts[j]];
        end = *result[j] + staff.unit_count - 1;
        continue;
      }
      // A new track opens right below the run of the staff above it. The first staff has none
      // above, so opening_place decides, with no insert yet made for this system.
      const std::size_t p = j > 0 ? end + 1 : opening_place(seats[s][staff.first_unit], open, placed_none);
      const auto first = std::ptrdiff_t(staff.first_unit);
      const auto last = first + std::ptrdiff_t(staff.unit_count);
      open.records.insert(open.records.begin() + std::ptrdiff_t(p), system.begin() + first, system.begin() + last);
      open.seats.insert(open.seats.begin() + std::ptrdiff_t(p), seats[s].begin() + first, seats[s].begin() + last);
      for (auto& earlier : results) shift_tracks(earlier, p, staff.unit_count);
      shift_tracks(map, p, staff.unit_count);
      shift_tracks(result, p, staff.unit_count);
      // Set only after the shifts; stored earlier, p would itself be moved by them.
      result[j] = p;
      end = p + staff.unit_count - 1;
    }
    results.push_back(std::move(result));
  }

  TracksAssignment slots(open.records.size(), VoiceSlot(evidence.size()));
  std::size_t staves_before = 0;
  for (std::size_t s = 0; s < results.size(); ++s) {
    // Each staff has a track by now, placed or newly opened. Only the first track of a ten-line
    // staff receives the staff number.
    for (std::size_t j = 0; j < results[s].size(); ++j) slots[*results[s][j]][s] = staves_before + j;
    staves_before += results[s].size();
  }
  // Drops tracks that hold no staff, such as the second track of a ten-line staff. Slot numbers
  // can therefore be lower than the open track numbers used above.
  std::erase_if(slots, [](const VoiceSlot& slot) {
    return std::none_of(slot.begin(), slot.end(), [](const auto& e) { return e.has_value(); });
  });
  return slots;
}

CarriedEvidence split_carried_evidence(const std::vector<TrackEvidence>& records) {
  CarriedEvidence out;
  for (const TrackEvidence& r : records) (r.percussion ? out.percussion : out.staves).push_back(r);
  return out;
}

// The carried system goes in front only if it has the shape of the page's first system. Labels are
// no part of that comparison, so a page that prints none can still take up the carried ones.
std::optional<PageEvidence> prepend_carried_system(const std::vector<TrackEvidence>& carried,
                                                   const PageEvidence& evidence) {
  if (carried.empty() || evidence.empty() || !same_shape(carried, evidence.front())) return std::nullopt;
  PageEvidence out;
  out.reserve(evidence.size() + 1);
  out.push_back(carried);
  out.insert(out.end(), evidence.begin(), evidence.end());
  return out;
}

TracksAssignment assign_tracks_for_page(const std::vector<TrackEvidence>& carried, const PageEvidence& evidence,
                                        const LadderSwitches& switches) {
  const std::optional<PageEvidence> lengthened = prepend_carried_system(carried, evidence);
  if (!lengthened) return run_tracks_ladder(evidence, switches);
  // Staff numbers of the lengthened page start with the carried staves. With four of them, the
  // page's first staff is number 4 and becomes 0 below; entries after the first system are at
  // least c, so the subtraction cannot wrap.
  const std::size_t c = staff_count(lengthened->front());
  TracksAssignment slots = run_tracks_ladder(*lengthened, switches);
  TracksAssignment out;
  for (VoiceSlot& slot : slots) {
    VoiceSlot page(slot.begin() + 1, slot.end());
    for (std::optional<std::size_t>& e : page)
      if (e) *e -= c;
    // A track that only the carried system used has nothing left on this page and is dropped.
    if (std::any_of(page.begin(), page.end(), [](const auto& e) { return e.has_value(); }))
      out.push_back(std::move(page));
  }
  return out;
}

// Returns the last system with its missing labels filled in from its tracks, so a name printed
// once at the top can travel across pages. It repeats the ladder on the same lengthened page as
// assign_tracks_for_page, and needs the same arguments to agree with it. Without any system the
// result is empty.
std::vector<TrackEvidence> carry_for_next_page(const std::vector<TrackEvidence>& carried, const PageEvidence& evidence,
                                               const LadderSwitches& switches) {
  const std::optional<PageEvidence> lengthened = prepend_carried_system(carried, evidence);
  const PageEvidence& page = lengthened ? *lengthened : evidence;
  if (page.empty()) return {};
  const TracksAssignment slots = run_tracks_ladder(page, switches);
  const std::vector<StaffPlace> places = staff_places(page);
  const auto first_record = [&](std::size_t staff) -> const TrackEvidence* {
    if (staff >= places.size()) return nullptr;
    return &page[places[staff].system][places[staff].units.first_unit];
  };

  std::vector<TrackEvidence> out = page.back();
  const std::size_t last = page.size() - 1;
  for (const VoiceSlot& slot : slots) {
    std::optional<std::string> label;
    // Slots run in system order, so the earliest label on the track wins, the carried system's
    // first of all.
    for (const std::optional<std::size_t>& e : slot) {
      const TrackEvidence* r = e ? first_record(*e) : nullptr;
      if (r != nullptr && r->label) {
        label = r->label;
        break;
      }
    }
    if (!label || last >= slot.size() || !slot[last] || *slot[last] >= places.size()) continue;
    const StaffUnits& units = places[*slot[last]].units;
    // Both units of a ten-line staff receive the label, and a label already printed in the last
    // system is kept.
    for (std::size_t k = units.first_unit; k < units.first_unit + units.unit_count && k < out.size(); ++k)
      if (!out[k].label) out[k].label = label;
  }
  return out;
}

// The ladder compares labels for exact equality, so names that agree must first be spelled alike.
// The first spelling met becomes the common one, and names grows with each label that agrees with
// none before it.
TrackEvidence agree_label(std::vector<std::string>& names, TrackEvidence record) {
  if (!record.label) return record;
  const auto agreeing = std::find_if(names.begin(), names.end(),
                                     [&](const std::string& name) { return music::names_agree(name, *record.label); });
  if (agreeing == names.end())
    names.push_back(*record.label);
  else
    record.label = *agreeing;
  return record;
}

PercussionTracks assign_percussion_tracks(const std::vector<TrackEvidence>& carried, const PageEvidence& lists) {
  std::vector<std::string> names;
  std::vector<TrackEvidence> agreed_carry;
  // Carried records go first, so their spelling prevails over the page's own.
  for (const TrackEvidence& r : carried) agreed_carry.push_back(agree_label(names, r));
  PageEvidence non_empty;
  std::vector<std::size_t> place_of;  // the list each non-empty list stood at
  for (std::size_t i = 0; i < lists.size(); ++i) {
    // Empty lists are left out so that the first and last lists hold staves to compare with the
    // carry and to hand on.
    if (lists[i].empty()) continue;
    std::vector<TrackEvidence> agreed;
    for (const TrackEvidence& r : lists[i]) agreed.push_back(agree_label(names, r));
    non_empty.push_back(std::move(agreed));
    place_of.push_back(i);
  }
  PercussionTracks out;
  if (non_empty.empty()) return out;
  for (const VoiceSlot& slot : assign_tracks_for_page(agreed_carry, non_empty, all_on())) {
    VoiceSlot wide(lists.size());
    // Puts entries back at their original lists. For lists of 1, 0 and 1 staves, place_of is 0, 2
    // and a slot of 0, 1 widens to 0, none, 1. The staff numbers need no change, as an empty list
    // adds no staves.
    for (std::size_t k = 0; k < slot.size() && k < place_of.size(); ++k) wide[place_of[k]] = slot[k];
    out.slots.push_back(std::move(wide));
  }
  out.carry = carry_for_next_page(agreed_carry, non_empty, all_on());
  return out;
}

PageTracks tracks_result(const PageEvidence& evidence, const TracksAssignment& slots) {
  PageTracks out;
  std::size_t units_before = 0;
  for (const std::vector<TrackEvidence>& system : evidence) {
    out.units.insert(out.units.end(), system.begin(), system.end());
    for (StaffUnits staff : staff_units_of_system(system)) {
      // Turns the unit index within a system into one within the page: after a system of five
      // units, first unit 0 becomes 5.
      staff.first_unit += units_before;
      out.staves.push_back(staff);
    }
    units_before += system.size();
  }
  // One entry per page staff, and more where a slot names a staff past them.
  out.track_of_staff.assign(out.staves.size(), kNoTrack);
  for (std::size_t t = 0; t < slots.size(); ++t)
    for (const std::optional<std::size_t>& a : slots[t]) {
      if (!a) continue;
      if (*a >= out.track_of_staff.size()) out.track_of_staff.resize(*a + 1, kNoTrack);
      out.track_of_staff[*a] = t;
    }
  return out;
}

// The seats are worked out afresh, so pass the soloist switch the slots were built with; another
// value can seat the singers differently.
std::vector<music::SingerLine> track_voice_names(const PageEvidence& evidence, const TracksAssignment& slots,
                                                 bool soloist_switch) {
  const std::vector<std::vector<Seat>> seats = seat_choirs(evidence, soloist_switch);
  std::vector<std::uint8_t> staff_voices;
  for (std::size_t s = 0; s < evidence.size(); ++s)
    for (const StaffUnits& staff : staff_units_of_system(evidence[s])) {
      std::uint8_t bits = 0;
      // A ten-line staff sings what its halves sing together: bits 1 and 2 give 3.
      for (std::size_t k = staff.first_unit; k < staff.first_unit + staff.unit_count; ++k) bits |= seats[s][k].voices;
      staff_voices.push_back(bits);
    }
  std::vector<std::vector<std::optional<std::uint8_t>>> bits(slots.size());
  for (std::size_t t = 0; t < slots.size(); ++t)
    for (const std::optional<std::size_t>& e : slots[t]) {
      // No staff in a system stays distinct from a staff without singers: the first is an empty
      // entry, the second is 0.
      if (!e)
        bits[t].push_back(std::nullopt);
      else
        bits[t].push_back(*e < staff_voices.size() ? staff_voices[*e] : std::uint8_t{0});
    }
  return music::voice_names_of_staffs(bits);
}

// Treats the page on its own, with no carried system and no lyric crops.
PageTracks tracks_of_page(const std::vector<staff::MultiStaff>& systems,
                          const std::vector<music::SymbolStream>& streams,
                          const std::vector<std::optional<std::string>>& labels, const LadderSwitches& switches) {
  const PageEvidence evidence = gather_track_evidence(systems, streams, labels, {});
  return tracks_result(evidence, run_tracks_ladder(evidence, switches));
}

}  // namespace kyv::step10
