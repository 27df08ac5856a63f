/*
 * Decides what each pitched head of a bar sounds and which sign is printed before it.
 * decide_bar_signs sorts the heads by place, cuts each place into columns (one per chord group)
 * and walks them in time order, carrying the alteration in force from column to column. For each
 * column the tie rule comes first, then the cancelling natural, and otherwise one representative
 * head goes through accidental_of_note. revived_sign looks ahead over a place's later columns
 * before that walk starts, because its result changes the first column. Nothing is kept between
 * calls.
 */
#include "musicxml/streams/accidentals.hpp"

#include "core/pitch_letters.hpp"
#include "music/keys.hpp"
#include "musicxml/base/thresholds.hpp"

namespace kyv::musicxml {

namespace {

// Each lift and the alteration it sounds; the printed name follows from the alteration.
struct LiftRow {
  const char* lift;
  std::int32_t alter;
};

constexpr LiftRow kLifts[] = {{"N", 0}, {"#", 1}, {"##", 2}, {"b", -1}, {"bb", -2}};

const LiftRow* lift_row(const std::string& lift) {
  for (const LiftRow& row : kLifts)
    if (lift == row.lift) return &row;
  return nullptr;
}

// The decoder read no sign.
bool no_lift(const std::string& lift) { return lift == "." || lift == "_"; }

bool is_sign(const std::string& lift) { return lift_row(lift) != nullptr; }

// Only a lift from the table can be denied; an unknown text keeps its reading whatever the ink
// says.
bool denied(const std::string& lift, std::int32_t sign_ink) { return is_sign(lift) && sign_ink == kSignInkAbsent; }

SignQuery query_of(const SignNote& n, std::int32_t sign_ink, const std::optional<std::int32_t>& in_force) {
  return SignQuery{n.lift, sign_ink, n.step, n.key, in_force};
}

// A double sign read where the same double already stands in force: the
// print never repeats it, but it does print the single sign that takes the
// place back to one flat or sharp, which the decoder reads as the double
// it saw before.
void undouble_repeated(SignQuery& q) {
  // A denied sign sounds what is in force anyway, so it is left alone. With -2 in force, "bb"
  // turns into "b" and sounds -1; a further "bb" then finds -1 in force and stays a double.
  if (!q.in_force || denied(q.lift, q.sign_ink)) return;
  if (q.lift == "bb" && *q.in_force == -2) q.lift = "b";
  if (q.lift == "##" && *q.in_force == 2) q.lift = "#";
}

}  // namespace

std::optional<std::int32_t> alter_of_lift(const std::string& lift) {
  const LiftRow* row = lift_row(lift);
  if (row == nullptr) return std::nullopt;
  return row->alter;
}

std::optional<std::string> accidental_name_of_lift(const std::string& lift) {
  const LiftRow* row = lift_row(lift);
  if (row == nullptr) return std::nullopt;
  // Dereferenced without a test, so every alteration in kLifts must have a name in
  // core::accidental_name.
  return std::string(*core::accidental_name(row->alter));
}

NoteContext::Place place_of(const SignNote& note) { return {note.step, note.octave, note.staff}; }

std::optional<std::int32_t> key_alter(const std::optional<std::int32_t>& key, char step) {
  if (!key || step == 0) return std::nullopt;
  const std::optional<std::string> sign = music::key_accidental(*key, step);
  if (!sign || (*sign != "#" && *sign != "b")) return std::nullopt;
  return alter_of_lift(*sign);
}

SignDecision accidental_of_note(const SignQuery& q) {
  SignDecision d;
  if (no_lift(q.lift) || denied(q.lift, q.sign_ink)) {
    // An alteration of 0 in force is still a value and beats the key: after a natural on F in a
    // key of one sharp, a bare F sounds 0, not 1.
    d.alter = q.in_force ? q.in_force : key_alter(q.key, q.step);
  } else {
    // A text outside the vocabulary sounds the plain step, whatever the key.
    d.alter = alter_of_lift(q.lift);
    d.accidental = accidental_name_of_lift(q.lift);
  }
  d.remember = d.alter;
  return d;
}

bool has_printed_sign(const SignNote& note) { return !no_lift(note.lift) && !denied(note.lift, note.sign_ink); }

std::pair<std::size_t, bool> revived_sign(const std::vector<std::vector<std::size_t>>& columns,
                                          const std::vector<SignNote>& notes) {
  constexpr std::pair<std::size_t, bool> kNothing{0, false};
  if (columns.empty()) return kNothing;
  std::optional<std::size_t> candidate;
  for (std::size_t i : columns.front()) {
    // One printed sign in the first column settles the place, so there is nothing to revive.
    if (has_printed_sign(notes[i])) return kNothing;
    if (!candidate && denied(notes[i].lift, notes[i].sign_ink)) candidate = i;
  }
  if (!candidate) return kNothing;
  const SignNote& c = notes[*candidate];
  // Reviving a sign that the key already gives would not change the sound.
  if (alter_of_lift(c.lift) == key_alter(c.key, c.step)) return kNothing;
  std::uint64_t again = 0;
  for (std::size_t j = 1; j < columns.size(); ++j) {
    bool reads = false;
    for (std::size_t i : columns[j]) {
      // Denied readings count here as well, since it is the repetition that speaks for the sign. A
      // column adds at most one however many of its heads agree, while a different printed sign in
      // any later column ends the search.
      if (notes[i].lift == c.lift) reads = true;
      if (has_printed_sign(notes[i]) && notes[i].lift != c.lift) return kNothing;
    }
    again += reads ? 1 : 0;
  }
  if (again < bar_signs_thresholds().repeat_columns) return kNothing;
  return {*candidate, true};
}

std::vector<SignDecision> decide_bar_signs(const std::vector<SignNote>& notes, const BarSignSwitches& switches) {
  std::vector<SignDecision> decisions(notes.size());

  // Places in the order of their first head, each cut into columns.
  std::vector<NoteContext::Place> order;
  std::vector<std::vector<std::vector<std::size_t>>> columns_of;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const NoteContext::Place p = place_of(notes[i]);
    std::size_t at = 0;
    while (at < order.size() && order[at] != p) ++at;
    if (at == order.size()) {
      order.push_back(p);
      columns_of.emplace_back();
    }
    auto& columns = columns_of[at];
    // A column is never left empty, so its first head can stand for the whole; heads of one chord
    // share the group index and stay together.
    if (columns.empty() || notes[columns.back().front()].column != notes[i].column) columns.emplace_back();
    columns.back().push_back(i);
  }

  for (const auto& columns : columns_of) {
    const std::pair<std::size_t, bool> revived =
        switches.bar_sign_repeat ? revived_sign(columns, notes) : std::pair<std::size_t, bool>{0, false};
    // Fresh for each place, so a sharp on F4 does not reach F5 or the same note on another staff.
    std::optional<std::int32_t> in_force;
    for (std::size_t j = 0; j < columns.size(); ++j) {
      const std::vector<std::size_t>& column = columns[j];
      const SignNote& first = notes[column.front()];
      SignDecision decision;
      bool decided = false;

      // Only the first column of a place can end a tie from the bar before, and all its heads must
      // agree on the carried value and show no printed sign.
      if (j == 0 && switches.bar_sign_tie && first.carried) {
        bool applies = true;
        for (std::size_t i : column)
          applies = applies && notes[i].carried == first.carried && !has_printed_sign(notes[i]);
        if (applies) {
          // The tied head keeps what the bar before sounded; nothing new is in force.
          if (*first.carried != 0) decision.alter = first.carried;
          decided = true;
        }
      }
      // Needs an earlier column of the place, as in_force is unset before that; the value may also
      // have come from the key, because decisions remember that too.
      if (!decided && switches.bar_natural_ink && in_force && *in_force != 0) {
        bool bare = true;
        bool ink = false;
        for (std::size_t i : column) {
          bare = bare && no_lift(notes[i].lift);
          ink = ink || notes[i].sign_ink == kSignInkConfirmed;
        }
        if (bare && ink) {
          // Sign ink beside a head without a lift cancels what is in force.
          decision = SignDecision{0, "natural", 0};
          in_force = 0;
          decided = true;
        }
      }
      if (!decided) {
        std::optional<std::size_t> rep;
        std::int32_t rep_ink = 0;
        // The revived head is queried as confirmed; with its own ink value accidental_of_note
        // would deny it again.
        if (j == 0 && revived.second) {
          rep = revived.first;
          rep_ink = kSignInkConfirmed;
        }
        // The representative is the first lift with confirmed ink, then the first that is not
        // denied, and failing both the first head, which falls back to what is in force or the
        // key.
        for (std::size_t i : column)
          if (!rep && !no_lift(notes[i].lift) && notes[i].sign_ink == kSignInkConfirmed) rep = i;
        for (std::size_t i : column)
          if (!rep && !no_lift(notes[i].lift) && !denied(notes[i].lift, notes[i].sign_ink)) rep = i;
        if (!rep) rep = column.front();
        if (!(j == 0 && revived.second)) rep_ink = notes[*rep].sign_ink;
        SignQuery query = query_of(notes[*rep], rep_ink, in_force);
        undouble_repeated(query);
        decision = accidental_of_note(query);
        // An unknown text or a plain step without a key sign remembers nothing and leaves the
        // earlier value in force.
        if (decision.remember) in_force = decision.remember;
      }
      for (std::size_t i : column) decisions[i] = decision;
    }
  }
  return decisions;
}

}  // namespace kyv::musicxml
