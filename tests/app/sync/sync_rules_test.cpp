/*
 * Checks the sync decisions as functions of their arguments, using tables of cases and neither
 * disk nor network. Ledger entries first go through their JSON form; then local pieces are
 * compared with a ledger to plan sends and removals, and an incoming piece is weighed against
 * local ones. The last test replays timed phases through SyncCalm, whose object carries state from
 * one step to the next, so the steps of a timeline must run in order. Times are passed in rather
 * than read from a clock, which lets the tables hit thresholds to the millisecond.
 */
#include <gtest/gtest.h>

#include "platform/json.hpp"
#include "catalogue/sync_calm.hpp"
#include "sync/sync_rules.hpp"

namespace chorvale::sync {
namespace rules_test {

using Send = SyncRules::Send;
using Removal = SyncRules::Removal;
using Arrival = SyncRules::Arrival;
using Plan = SyncRules::Plan;

// Digests have 64 characters, the length of a SHA-256 in hex. Equal letters mean equal content,
// whatever the file name.
const std::string kA(64, 'a'), kB(64, 'b'), kC(64, 'c');
// The keys sort as 1, 2, 3; the expected order of removals and the choice between twins rest on
// that.
const char* kKey1 = "11111111-1111-1111-1111-111111111111";
const char* kKey2 = "22222222-2222-2222-2222-222222222222";
const char* kKey3 = "33333333-3333-3333-3333-333333333333";

// The key must parse as a UUID, since the result is dereferenced directly. The map is sorted, so
// the item takes the smallest file name, or "x" when there are no files; that name has to be read
// before files is moved into the piece.
SyncPiece pieceOf(const char* key, std::map<std::string, std::string> files, std::string title = "T") {
  ScoreItem top;
  top.id = *Uuid::parse(key);
  top.title = std::move(title);
  top.fileName = files.empty() ? "x" : files.begin()->first;
  return SyncPiece{top.id, {top}, std::move(files), {}};
}

// Builds the ledger entry that agrees with a piece in both fingerprint and files. Cases that need
// a difference pair it with another piece under the same key.
SyncEntry entryOf(const SyncPiece& piece) { return {piece.fingerprint(), piece.files, std::nullopt}; }

TEST(SyncEntry, JsonFormAndEquality) {
  SyncEntry plain{"f", {{"a.pdf", kA}}, std::nullopt};
  auto j = plain.encoded();
  // Missing system fields leave the key out; it is not written as null.
  EXPECT_FALSE(j.contains("systemFields"));
  EXPECT_EQ(SyncEntry::decode(j), plain);
  // The bytes 00 01 FF split into the six-bit groups 0, 0, 7 and 63, which base64 writes as
  // "AAH/".
  SyncEntry withFields{"f", {{"a.pdf", kA}}, platform::Bytes{0, 1, 255}};
  EXPECT_EQ(withFields.encoded()["systemFields"], "AAH/");
  EXPECT_EQ(SyncEntry::decode(withFields.encoded()), withFields);
  EXPECT_NE(withFields, plain);

  auto read = [](const char* text) { return SyncEntry::decode(nlohmann::json::parse(text)); };
  // A null systemFields reads the same as an absent one, an unknown key is ignored, and the order
  // of the keys does not matter.
  EXPECT_EQ(read(R"({"fingerprint":"f","files":{"a.pdf":"x","b.pdf":"y"},"systemFields":null,"more":1})"),
            read(R"({"files":{"b.pdf":"y","a.pdf":"x"},"fingerprint":"f"})"));
  // Both fingerprint and files are required and typed. For systemFields, "AAH" fails on its
  // length, which is no multiple of four, "A*H/" on a character outside the alphabet and 7 on its
  // type.
  for (const char* bad : {R"({"files":{}})", R"({"fingerprint":"f"})", R"({"fingerprint":1,"files":{}})",
                          R"({"fingerprint":"f","files":[]})", R"({"fingerprint":"f","files":{"a":1}})",
                          R"({"fingerprint":"f","files":{},"systemFields":"AAH"})",
                          R"({"fingerprint":"f","files":{},"systemFields":"A*H/"})",
                          R"({"fingerprint":"f","files":{},"systemFields":7})", "[]"})
    EXPECT_THROW(read(bad), platform::JsonDecodingError) << bad;
}

TEST(SyncRules, Plans) {
  // Two names share kA, so a full send has two uploads for three files: kA under a.pdf and kC is
  // not involved, kB goes under c.pdf.
  auto p1 = pieceOf(kKey1, {{"a.pdf", kA}, {"b.pdf", kA}, {"c.pdf", kB}});
  auto p2 = pieceOf(kKey2, {{"Song.musicxml", kA}});
  auto renamed = pieceOf(kKey2, {{"Hymn.musicxml", kA}});
  // Against e1 the digests go from {kA, kB} to {kA, kC}. kC is new and is sent once, as a.pdf; kB
  // is no longer used; kA stays because b.pdf still has it, although a.pdf lost it.
  auto changed = pieceOf(kKey1, {{"a.pdf", kC}, {"b.pdf", kA}, {"c.pdf", kC}});
  auto e1 = entryOf(p1), e2 = entryOf(p2);
  // Both names carry kC, so the removal of this entry lists that digest once.
  SyncEntry e3{"old", {{"z.pdf", kC}, {"y.pdf", kC}}, std::nullopt};
  SyncEntry empty3{"old", {}, std::nullopt};

  struct Case {
    const char* what;
    std::vector<SyncPiece> pieces;
    std::map<std::string, SyncEntry> ledger;
    // Keys to leave alone in this round as long as a local piece exists for them; without one the
    // removal still goes ahead.
    std::set<std::string> deferred;
    Plan expected;
  };
  // An expected plan lists sends, unchanged keys and removals, in that order. A Send holds its
  // key, the new digests with the name to upload each from, and the digests that drop out. The
  // rename case still needs a Send with both of these empty, because the fingerprint changed while
  // kA is already in the ledger.
  const Case cases[] = {
      {"nothing", {}, {}, {}, {}},
      {"an empty ledger sends each distinct digest once, under the smaller name",
       {p1, p2},
       {},
       {},
       {{Send{kKey1, {{kA, "a.pdf"}, {kB, "c.pdf"}}, {}}, Send{kKey2, {{kA, "Song.musicxml"}}, {}}}, {}, {}}},
      {"no pieces: removals in key order",
       {},
       {{kKey3, e3}, {kKey1, e1}},
       {},
       {{}, {}, {Removal{kKey1, {kA, kB}}, Removal{kKey3, {kC}}}}},
      {"an unchanged fingerprint wins over differing files",
       {p1},
       {{kKey1, SyncEntry{p1.fingerprint(), {}, std::nullopt}}},
       {},
       {{}, {kKey1}, {}}},
      {"a deferred key with a local piece: in no list, no removal", {p1}, {{kKey1, e3}}, {kKey1}, {}},
      {"a deferred key without a local piece is removed",
       {},
       {{kKey1, e1}},
       {kKey1},
       {{}, {}, {Removal{kKey1, {kA, kB}}}}},
      {"a rename without a change of content", {renamed}, {{kKey2, e2}}, {}, {{Send{kKey2, {}, {}}}, {}, {}}},
      {"changed content whose old digest another file keeps",
       {changed},
       {{kKey1, e1}},
       {},
       {{Send{kKey1, {{kC, "a.pdf"}}, {kB}}}, {}, {}}},
      {"an empty entry is removed with no files", {}, {{kKey3, empty3}}, {}, {{}, {}, {Removal{kKey3, {}}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(SyncRules::plan(c.pieces, c.ledger, c.deferred), c.expected) << c.what;
}

TEST(SyncRules, Arrivals) {
  using namespace std::chrono_literals;
  // Each incoming piece below counts as changed at this moment, so t0 + 1s is a local edit made
  // after it.
  const SyncRules::Time t0{std::chrono::seconds(1767323045)};
  auto local1 = pieceOf(kKey1, {{"a.pdf", kA}});
  auto incoming1 = pieceOf(kKey1, {{"a.pdf", kB}}, "Incoming");
  // The next two pieces have the same files as incoming2, whose key 2 lies between theirs: twin3
  // has the larger key 3 and twin3b the smaller key 1. That gives both outcomes of the twin rule.
  auto twin3 = pieceOf(kKey3, {{"s.pdf", kC}});
  auto twin3b = pieceOf(kKey1, {{"s.pdf", kC}});
  auto noFiles = pieceOf(kKey1, {});
  auto incoming2 = pieceOf(kKey2, {{"s.pdf", kC}});
  auto incomingNone = pieceOf(kKey2, {});
  // No piece has this fingerprint, so a local piece compared with it counts as changed since the
  // last sync.
  SyncEntry stale{"other", {}, std::nullopt};
  auto id = [](const char* k) { return std::optional<Uuid>(*Uuid::parse(k)); };

  struct Case {
    const char* what;
    SyncPiece incoming;
    std::optional<SyncEntry> entry;
    // When the local piece was marked as edited. The mark protects it only if it is later than the
    // incoming change and the piece differs from its entry; equal times let the incoming piece in.
    std::optional<SyncRules::Time> dirty;
    std::vector<SyncPiece> local;
    Arrival expected;
  };
  // Arrival::file names the local piece to replace, if there is one, and the flag is true when
  // that piece is a twin under another key. With twin3 ahead of twin3b the first match decides, so
  // the result is to retire key 3, although key 1 alone would have dropped the incoming piece.
  const Case cases[] = {
      {"dirty after the incoming change: keep local", incoming1, stale, t0 + 1s, {local1}, Arrival::keepLocal()},
      {"dirty without an entry: keep local", incoming1, std::nullopt, t0 + 1s, {local1}, Arrival::keepLocal()},
      {"dirty at exactly changedAt: file", incoming1, stale, t0, {local1}, Arrival::file(id(kKey1), false)},
      {"no dirty mark: file", incoming1, stale, std::nullopt, {local1}, Arrival::file(id(kKey1), false)},
      {"dirty but equal to its entry: file",
       incoming1,
       entryOf(local1),
       t0 + 1s,
       {local1},
       Arrival::file(id(kKey1), false)},
      {"an entry and no local piece: no twin search",
       incoming2,
       stale,
       std::nullopt,
       {twin3b},
       Arrival::file(std::nullopt, false)},
      {"a twin with a smaller key drops the incoming piece",
       incoming2,
       std::nullopt,
       std::nullopt,
       {twin3b},
       Arrival::dropIncoming()},
      {"a twin with a larger key is retired",
       incoming2,
       std::nullopt,
       std::nullopt,
       {twin3},
       Arrival::file(id(kKey3), true)},
      {"the first of several twins",
       incoming2,
       std::nullopt,
       std::nullopt,
       {twin3, twin3b},
       Arrival::file(id(kKey3), true)},
      {"empty files are never twins",
       incomingNone,
       std::nullopt,
       std::nullopt,
       {noFiles},
       Arrival::file(std::nullopt, false)},
  };
  for (const auto& c : cases) {
    SyncRules::Incoming in{c.incoming.key(), c.incoming, c.incoming.fingerprint(), t0};
    EXPECT_EQ(SyncRules::arrival(in, c.entry, c.dirty, c.local), c.expected) << c.what;
  }
  // Equal files are not enough: a piece is not its own twin.
  EXPECT_FALSE(SyncRules::isTwin(twin3, twin3));
}

TEST(SyncCalm, Timelines) {
  using Raw = SyncCalm::Raw;
  using Shown = SyncCalm::Shown;
  using namespace std::chrono_literals;
  const SyncCalm::Time t0{std::chrono::seconds(1767323045)};
  struct Step {
    std::optional<Raw> phase;  // nothing: a timer tick (settle)
    // Counted from t0, not from the step before, and it may be negative to set the clock back.
    std::chrono::milliseconds at;
    Shown shown;
  };
  struct Timeline {
    const char* what;
    Raw first;
    std::vector<Step> steps;
  };
  auto tick = [](std::chrono::milliseconds at, Shown s) { return Step{std::nullopt, at, s}; };
  // Traced for the 0.5 s case: work begins at 2000 ms, the repeat at 2400 does not restart the
  // count, and syncing shows at 2500. Done arrives at 2700, but syncing must stay for 1 s, so
  // upToDate returns at 3500. In the failure case the 30 s run from the first failure at 5000 to
  // 35000, through the spell of work in between.
  const Timeline timelines[] = {
      {"first done", Raw::done, {{Raw::done, 0ms, Shown::upToDate}}},
      {"first working", Raw::working, {{Raw::working, 0ms, Shown::syncing}}},
      {"first signed out", Raw::signedOut, {{Raw::signedOut, 0ms, Shown::signedOut}}},
      {"first failed waits 30 s exactly",
       Raw::failed,
       {{Raw::failed, 0ms, Shown::syncing}, tick(29999ms, Shown::syncing), tick(30000ms, Shown::waiting)}},
      {"short work is never shown",
       Raw::done,
       {{Raw::done, 0ms, Shown::upToDate},
        {Raw::working, 3000ms, Shown::upToDate},
        tick(3499ms, Shown::upToDate),
        {Raw::done, 3499ms, Shown::upToDate}}},
      {"work of exactly 0.5 s, then done held for 1 s of syncing",
       Raw::done,
       {{Raw::done, 0ms, Shown::upToDate},
        {Raw::working, 2000ms, Shown::upToDate},
        {Raw::working, 2400ms, Shown::upToDate},
        tick(2500ms, Shown::syncing),
        {Raw::done, 2700ms, Shown::syncing},
        tick(3499ms, Shown::syncing),
        tick(3500ms, Shown::upToDate)}},
      {"upToDate holds 2 s before syncing",
       Raw::working,
       {{Raw::done, 0ms, Shown::upToDate},
        {Raw::failed, 100ms, Shown::upToDate},
        {Raw::done, 200ms, Shown::upToDate},
        {Raw::working, 1000ms, Shown::upToDate},
        tick(1999ms, Shown::upToDate),
        tick(2000ms, Shown::syncing)}},
      {"a failure shows syncing, working in an episode needs no 0.5 s, 30 s shows waiting",
       Raw::done,
       {{Raw::done, 0ms, Shown::upToDate},
        {Raw::failed, 5000ms, Shown::syncing},
        {Raw::working, 7000ms, Shown::syncing},
        {Raw::failed, 7100ms, Shown::syncing},
        tick(35000ms, Shown::waiting),
        {Raw::working, 36000ms, Shown::waiting}}},
      {"done then a new failed while waiting shows: waiting stays; done after waiting holds 2 s",
       Raw::failed,
       {{Raw::failed, 0ms, Shown::syncing},
        tick(30000ms, Shown::waiting),
        {Raw::done, 31000ms, Shown::waiting},
        {Raw::failed, 31000ms, Shown::waiting},
        tick(40000ms, Shown::waiting),
        {Raw::done, 40000ms, Shown::upToDate}}},
      {"done after waiting shows only after 2 s of waiting",
       Raw::failed,
       {{Raw::failed, 0ms, Shown::syncing},
        tick(30000ms, Shown::waiting),
        {Raw::done, 31999ms, Shown::waiting},
        tick(32000ms, Shown::upToDate)}},
      {"a clock set back reaches no threshold",
       Raw::done,
       {{Raw::done, 0ms, Shown::upToDate},
        {Raw::working, 10000ms, Shown::upToDate},
        tick(-5000ms, Shown::upToDate),
        tick(10499ms, Shown::upToDate),
        tick(10500ms, Shown::syncing)}},
  };
  for (const auto& t : timelines) {
    // The first phase is already in force at t0, before any step is applied.
    auto calm = SyncCalm::start(t.first, t0);
    for (const auto& s : t.steps) {
      // A phase is new input; a tick brings only the passing of time, which is how a held state
      // gets released without another event.
      if (s.phase)
        calm.update(*s.phase, t0 + s.at);
      else
        calm.settle(t0 + s.at);
      EXPECT_EQ(calm.shown, s.shown) << t.what << " at " << s.at.count() << " ms";
    }
  }
  // A repeated phase does not move rawSince.
  auto calm = SyncCalm::start(Raw::done, t0);
  calm.update(Raw::working, t0 + 1s);
  calm.update(Raw::working, t0 + 1400ms);
  EXPECT_EQ(calm.rawSince, t0 + 1s);
  // The 0.5 s count from the first report at 1000 ms and are up at 1500. Had the repeat moved the
  // start to 1400, they would not be up before 1900.
  EXPECT_EQ(calm.target(t0 + 1500ms), Shown::syncing);
  auto copy = calm;
  EXPECT_EQ(copy, calm);
  // failingSince takes part in equality, so two objects that show the same state can still differ.
  copy.failingSince = t0;
  EXPECT_NE(copy, calm);
}

}  // namespace rules_test
}  // namespace chorvale::sync
