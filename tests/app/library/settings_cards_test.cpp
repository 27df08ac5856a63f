// The Appearance, Recognition, sync and Advanced cards without a window:
// over a skin store, cloud keys and models of fakes, a scripted sync and a
// clock the test moves.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"
#include "library/settings_screen.hpp"
#include "settings/skin_store.hpp"
#include "library/sync_card.hpp"
#include "support/fake_sync.hpp"
#include "support/settings_fixtures.hpp"

namespace chorvale::settings {
namespace {

using platform::fake::FakeMainActor;
using Mode = recognition::FastModels::Mode;
using State = recognition::FastModels::State;
using Row = PlayerSettingsView::RecognitionCard::NeuralRow;
using Raw = sync::SyncCalm::Raw;
using Shown = sync::SyncCalm::Shown;

// One settings store and one actor serve the skin store, the cloud key and the models, so what one
// of them stores can be read back through `settings`. The view is declared last and so destroyed
// first, before the skin store it knows only by a raw pointer.
struct Cards {
  std::shared_ptr<platform::fake::FakeSettingsStore> settings = std::make_shared<platform::fake::FakeSettingsStore>();
  std::shared_ptr<FakeMainActor> actor = std::make_shared<FakeMainActor>();
  // Filled by the skin store's callback, which captures `this`: a Cards has to stay where it was
  // built, since a moved one would leave the callback writing to the old object.
  std::vector<std::string> events;
  std::unique_ptr<SkinStore> skins;
  std::shared_ptr<recognition::CloudKey> cloud;
  std::shared_ptr<recognition::FastModels> models;
  std::shared_ptr<testing::FakeSync> sync = std::make_shared<testing::FakeSync>();
  std::unique_ptr<PlayerSettingsView> view;

  // Passing `std::nullopt` as the base stands for an app without a cloud address; the default
  // argument gives it one.
  explicit Cards(std::optional<std::string> base = std::string("https://read.chorvale.example"),
                 bool accelerated = false) {
    skins = std::make_unique<SkinStore>(settings, actor, [this](const std::string& e) { events.push_back(e); });
    make(std::move(base), accelerated);
  }
  // Builds the cloud key, the models and the view again over the same settings, while the skin
  // store stays. A test can therefore write a setting first and then call this, so that the new
  // objects start from a store that already holds it.
  void make(std::optional<std::string> base, bool accelerated) {
    cloud = testing::fakeCloudKey(settings, actor, std::move(base));
    recognition::FastModels::Environment m;
    m.settings = settings;
    m.acceleratedPath = accelerated;
    models = std::make_shared<recognition::FastModels>(std::move(m));
    view = std::make_unique<PlayerSettingsView>(PlayerSettingsView::Environment{
        .settings = settings, .cloud = cloud, .fastModels = models, .skins = skins.get(), .sync = sync});
  }
};

// Nothing is stored at the start, so the first tile, paper, is the worn one. The width changes the
// tiles' height and nothing else that is checked here.
TEST(AppearanceCard, TilesInOrderWithOneCheckAndATapWearsOnce) {
  Cards cards;
  for (bool narrow : {true, false}) {
    auto tiles = cards.view->appearanceTiles(narrow);
    ASSERT_EQ(tiles.size(), 3u);
    std::vector<std::string> ids;
    int on = 0;
    for (const auto& t : tiles) {
      ids.push_back(t.skin.id);
      // The flag adds 0 or 1, so a sum of 1 after the loop means exactly one tile carries the
      // check, whichever it is.
      on += t.on;
      EXPECT_EQ(t.height, narrow ? 60 : 72);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"paper", "chapel", "twilight"}));
    EXPECT_EQ(on, 1);
    EXPECT_TRUE(tiles[0].on);
  }
  // The worn tile: no write, no usage event.
  const int saves = cards.settings->saves;
  // The actor runs its queue before the counts are compared, so a write or an event that was only
  // put off would show up too.
  cards.view->appearanceTiles(false)[0].pick();
  cards.actor->runPending();
  EXPECT_EQ(cards.settings->saves, saves);
  EXPECT_TRUE(cards.events.empty());
  // Chapel, tapped twice: worn once, stored, and worn by a new store.
  auto chapel = cards.view->appearanceTiles(false)[1];
  // Both taps go through one tile that was built while paper was still worn. The second tap thus
  // comes from an outdated tile and must still add no second event.
  chapel.pick();
  chapel.pick();
  cards.actor->runPending();
  EXPECT_EQ(cards.skins->current().id, "chapel");
  EXPECT_EQ(cards.settings->text(std::string(kWornSkinKey)), "chapel");
  EXPECT_EQ(cards.events, (std::vector<std::string>{"skin-change:chapel"}));
  auto tiles = cards.view->appearanceTiles(false);
  EXPECT_FALSE(tiles[0].on);
  EXPECT_TRUE(tiles[1].on);
  // A second store over the same settings has no memory of the taps, so the id it reports can only
  // have come from what was stored. It gets no event callback.
  SkinStore again(cards.settings, cards.actor);
  EXPECT_EQ(again.current().id, "chapel");
}

// Each row sets up a fresh Cards, stores the switch, rebuilds the objects, sets mode and state,
// and then compares the whole card. The case name is added to the messages because the rows share
// their checks.
TEST(RecognitionCard, RowsTextsAndOpacitiesForEveryCase) {
  // Taken once before the loop, so the row that is preparing has a start slightly in the past.
  const auto since = std::chrono::system_clock::now();
  struct Case {
    const char* name;
    bool cloud;
    // None means the setting was never written. The fresh install rows expect the switch to be on
    // then, so an absent value has to read as true and not as false.
    std::optional<bool> always;
    bool accelerated;
    Mode mode;
    State state;
    bool narrow;
    // expected
    std::optional<std::string> switchTitle;
    bool switchOn;
    std::string description;
    // The engine part is dimmed to 0.45 only where a cloud address exists and the cloud reads
    // every piece. Without an address it stays at 1 even when `always` is true, because the engine
    // here then does all the work.
    double opacity;
    // Follows `accelerated` alone: without that path there is no choice to show, even when the
    // stored mode is the Neural Engine.
    bool choice;
    // The CPU mode hides the row even over a failed state. For a preparing state the start time
    // decides: none gives the waiting row, a time gives the progress row.
    Row row;
  };
  const std::string cpuLine = "Every document on the CPU";
  // Expected where the cloud reads every piece and the accelerated path exists: the line then
  // tells when the local engine is used at all, and the chosen mode does not change it.
  const std::string photos = "For photos, and when the cloud can't be reached";
  const Case cases[] = {
      {"fresh install", true, std::nullopt, false, Mode::automatic, State::notPrepared(), false,
       "Read every piece in the cloud", true, cpuLine, 0.45, false, Row::none},
      {"cloud off, stored engine kept", true, false, false, Mode::neuralEngine, State::notPrepared(), true,
       "Every piece in the cloud", false, cpuLine, 1, false, Row::none},
      {"no cloud address", false, true, false, Mode::automatic, State::notPrepared(), false, std::nullopt, false,
       cpuLine, 1, false, Row::none},
      {"path: fresh install", true, std::nullopt, true, Mode::automatic, State::notPrepared(), false,
       "Read every piece in the cloud", true, photos, 0.45, true, Row::prepare},
      {"path: auto ready", true, false, true, Mode::automatic, State::ready(), false, "Read every piece in the cloud",
       false, "Picks the faster one for each document", 1, true, Row::none},
      {"path: cpu hides the row", true, false, true, Mode::cpu, State::failed("x"), false,
       "Read every piece in the cloud", false, cpuLine, 1, true, Row::none},
      {"path: waiting to begin", true, true, true, Mode::neuralEngine, State::preparing(std::nullopt, 60), false,
       "Read every piece in the cloud", true, photos, 0.45, true, Row::waiting},
      {"path: preparing", true, false, true, Mode::neuralEngine, State::preparing(since, 60), false,
       "Read every piece in the cloud", false,
       "Every document on the Neural Engine. Its first use takes about a minute", 1, true, Row::progress},
      {"path: failed", true, false, true, Mode::automatic, State::failed(recognition::FastModels::kNotSaved), false,
       "Read every piece in the cloud", false, "Picks the faster one for each document", 1, true, Row::failed},
      {"path without a cloud", false, std::nullopt, true, Mode::automatic, State::ready(), false, std::nullopt, false,
       "Picks the faster one for each document", 1, true, Row::none},
  };
  for (const auto& c : cases) {
    Cards cards;
    // Tests whether a value is given, not what it is: a given `false` has to be stored as well. It
    // is written before `make`, so the rebuilt objects find it.
    if (c.always) cards.settings->set("cloud.always", *c.always);
    cards.make(c.cloud ? std::optional<std::string>("https://read.chorvale.example") : std::nullopt, c.accelerated);
    // The mode goes first and the state last, so the state named in the row is the one standing
    // when the card is built.
    cards.models->setMode(c.mode);
    cards.models->setState(c.state);
    auto card = cards.view->recognitionCard(c.narrow);
    // Has to be an ASSERT: the next block dereferences the expected title, which is undefined when
    // the two sides disagree. A failure here ends the whole test, so later rows are not tried.
    ASSERT_EQ(card.cloudSwitch.has_value(), c.switchTitle.has_value()) << c.name;
    if (card.cloudSwitch) {
      EXPECT_EQ(card.cloudSwitch->title, *c.switchTitle) << c.name;
      EXPECT_EQ(card.cloudSwitch->on, c.switchOn) << c.name;
      // Only the wording depends on the width; both texts describe what happens with the switch
      // off, and they are shown whether it is on or off.
      EXPECT_EQ(card.cloudSwitch->explanation, c.narrow
                                                   ? "Off: the quicker of the cloud and this computer"
                                                   : "Off: the app picks the quicker of the cloud and this computer")
          << c.name;
      EXPECT_FALSE(card.noCloudLine) << c.name;
    } else {
      // The line stands in for the switch, so a card has one of the two and not both.
      EXPECT_EQ(card.noCloudLine, "Every piece is read on this computer.") << c.name;
    }
    EXPECT_EQ(card.engineLabel, "Engine on this computer") << c.name;
    EXPECT_EQ(card.engineDescription, c.description) << c.name;
    EXPECT_DOUBLE_EQ(card.engineOpacity, c.opacity) << c.name;
    ASSERT_EQ(card.engineChoice.has_value(), c.choice) << c.name;
    if (card.engineChoice) {
      // The order matters beyond the labels, because a pick goes by index: 0 is Auto, 1 CPU and 2
      // Neural Engine.
      auto segments = card.engineChoice->segments();
      ASSERT_EQ(segments.size(), 3u);
      EXPECT_EQ(segments[0].label + "|" + segments[1].label + "|" + segments[2].label, "Auto|CPU|Neural Engine");
    }
    EXPECT_EQ(card.neuralRow, c.row) << c.name;
    // The prepare row and the absent row both expect an empty text, so the last branch covers the
    // two of them.
    const char* text = c.row == Row::failed     ? "The prepared models were not saved. Try again."
                       : c.row == Row::waiting  ? "Waiting for the current recognition to finish\u2026"
                       : c.row == Row::progress ? "Preparing\u2026 Keep the app open."
                                                : "";
    EXPECT_EQ(card.neuralText, text) << c.name;
    // Linux keeps the stored mode as the user chose it.
    EXPECT_EQ(cards.settings->text("recognitionEngine"), std::string(recognition::modelsModeName(c.mode))) << c.name;
  }
}

// Works through the view's own setters instead of the settings store, so it covers the way from a
// tap to the stored value. The card is asked for anew after a change, as an earlier one is a
// snapshot.
TEST(RecognitionCard, TheSwitchStoresItsChoiceAndAnEngineIsPickedUnderIt) {
  Cards cards(std::string("https://read.chorvale.example"), true);
  cards.view->setCloudAlways(false);
  EXPECT_EQ(cards.settings->boolean("cloud.always"), false);
  EXPECT_DOUBLE_EQ(cards.view->recognitionCard(false).engineOpacity, 1);
  cards.view->setCloudAlways(true);
  EXPECT_EQ(cards.settings->boolean("cloud.always"), true);
  auto card = cards.view->recognitionCard(false);
  // The cloud reads every piece at this moment, so the engine part is dimmed, yet the pick still
  // takes effect and is stored: the dimming does not disable the choice.
  card.engineChoice->pickAt(2);
  EXPECT_EQ(cards.models->mode(), Mode::neuralEngine);
  EXPECT_EQ(cards.settings->text("recognitionEngine"), "neuralEngine");
  // The bar: half way at 10 s of 20, and never full.
  const auto t = std::chrono::system_clock::now();
  // The current time is an argument, so the fractions are exact: 10 / 20 is 0.5.
  EXPECT_DOUBLE_EQ(PlayerSettingsView::preparationProgress(t, 20, t + std::chrono::seconds(10)), 0.5);
  // 80 / 20 would be 4; the result is held at 0.95, so a preparation that takes longer than
  // expected does not look finished.
  EXPECT_DOUBLE_EQ(PlayerSettingsView::preparationProgress(t, 20, t + std::chrono::seconds(80)), 0.95);
  // A clock set back gives -5 / 20, which is raised to 0 so the bar gets no negative width.
  EXPECT_DOUBLE_EQ(PlayerSettingsView::preparationProgress(t, 20, t - std::chrono::seconds(5)), 0);
}

// The sync card over the scripted sync, with the test's clock.
struct Card {
  std::shared_ptr<testing::FakeSync> sync = std::make_shared<testing::FakeSync>();
  // A fixed moment, a whole number of days after the epoch, so no result depends on when the test
  // runs.
  sync::SyncCalm::Time start = std::chrono::system_clock::time_point(std::chrono::hours(24 * 20000));
  // Initialised from `start`, and therefore declared after it.
  sync::SyncCalm::Time t = start;
  std::unique_ptr<SyncCardModel> card;
  // Counts the model's change notices, which is what a redraw of the card would follow.
  int drawn = 0;
  platform::Subscription watch;

  explicit Card(std::string locale = "en_US") {
    // The clock is a lambda that reads `t` at each call, so moving `t` is enough to move the
    // model's time. It captures `this`, so a Card must not be moved. The time zone is fixed to UTC
    // to keep the formatted hours the same on every machine.
    card = std::make_unique<SyncCardModel>(
        SyncCardModel::Environment{sync, [this] { return t; }, std::move(locale), "UTC"});
    watch = card->onChange([this] { ++drawn; });
  }
  // Sets the time counted from `start`, not from the last call: `at(2.25)` after `at(2)` is a
  // quarter of a second later. The model is told nothing; a tick or a published phase has to
  // follow.
  void at(double seconds) {
    t = start + std::chrono::duration_cast<sync::SyncCalm::Time::duration>(std::chrono::duration<double>(seconds));
  }
};

// Plays each timeline on a new Card: the first phase is in place before `begin`, and every step
// then moves the clock, does one thing and compares the status and the detail line.
TEST(SyncCard, TimelinesOfTheCalmedStatus) {
  struct Step {
    double at;
    std::optional<Raw> phase;  // none: a tick of the clock
    const char* status;
    // Expects the note that the sync will try again by itself. It defaults to false, so a step
    // without the field checks that the note is absent.
    bool tryAgain = false;
  };
  struct Timeline {
    const char* name;
    Raw first;
    // Whether an account is set. A signed-out sync reads differently with one: signing in again
    // instead of setting up a server.
    bool server;
    std::vector<Step> steps;
  };
  // The times sit around the limits. Work begun at 3 is hidden at 3.25 and shows at 3.5; it then
  // stays for a full second, so the end reported at 3.7 appears at 4.5 and not yet at 4.25. Work
  // from 2 to 2.2 ends before its half second and never shows. A failure present from 0 is held
  // back at 29.75 and shows at 30.
  const Timeline timelines[] = {
      {"done at once", Raw::done, true, {{0, std::nullopt, "Up to date"}}},
      {"working at once", Raw::working, true, {{0, std::nullopt, "Syncing\u2026"}}},
      {"failed, held 30 s",
       Raw::failed,
       true,
       {{0, std::nullopt, "Syncing\u2026"},
        {29.75, std::nullopt, "Syncing\u2026"},
        {30, std::nullopt, "Waiting for the sync server", true},
        {31, Raw::working, "Waiting for the sync server", true}}},
      {"signed out, none set up", Raw::signedOut, false, {{0, std::nullopt, "Set up a sync server to sync"}}},
      {"signed out, password refused", Raw::signedOut, true, {{0, std::nullopt, "Sign in to the sync server again"}}},
      {"a 0.2 s flicker after 2 s of up to date",
       Raw::done,
       true,
       {{2, Raw::working, "Up to date"},
        {2.2, Raw::done, "Up to date"},
        {2.25, std::nullopt, "Up to date"},
        {2.5, std::nullopt, "Up to date"},
        {2.75, std::nullopt, "Up to date"}}},
      {"half a second of work shows",
       Raw::done,
       true,
       {{3, Raw::working, "Up to date"},
        {3.25, std::nullopt, "Up to date"},
        {3.5, std::nullopt, "Syncing\u2026"},
        {3.7, Raw::done, "Syncing\u2026"},
        {4.25, std::nullopt, "Syncing\u2026"},
        {4.5, std::nullopt, "Up to date"}}},
  };
  for (const auto& line : timelines) {
    Card c;
    // The account and the phase are written straight into the state before `begin`, so the first
    // status is judged on them and not on a change.
    if (line.server) c.sync->current.account = sync::SyncState::Account{"https://dav.example.org/", "alice"};
    c.sync->current.phase = line.first;
    c.card->begin();
    for (const auto& step : line.steps) {
      c.at(step.at);
      // A step that reports a phase gets no tick, so the model has to answer the sync's own
      // notice; the other steps show what the passing of time does alone.
      if (step.phase)
        c.sync->publish(*step.phase);
      else
        c.card->tick();
      EXPECT_EQ(c.card->statusText(), step.status) << line.name << " at " << step.at;
      EXPECT_EQ(c.card->detailLine().find("Will try again by itself") != std::string::npos, step.tryAgain)
          << line.name << " at " << step.at;
    }
  }
}

// Before `begin` the status follows the phase directly, with no holding back, as the jump from
// syncing to up to date without any time passing shows.
TEST(SyncCard, AnUnchangedStatusDrawsNothingAndNoCalmBeforeItShows) {
  Card c;
  c.sync->current.phase = Raw::working;
  // Not on screen yet: the phase alone decides, and the clock does nothing.
  EXPECT_EQ(c.card->statusText(), "Syncing\u2026");
  EXPECT_FALSE(c.card->tick());
  c.sync->current.phase = Raw::done;
  EXPECT_EQ(c.card->statusText(), "Up to date");
  c.card->begin();
  // Read after `begin`, so a notice sent by the start itself is not held against the ticks.
  const int before = c.drawn;
  // Forty ticks of 0.25 s cover 10 s. Each has to return false, and the notice count has to stand
  // still as well, since either could cause a redraw.
  for (int i = 1; i <= 40; ++i) {
    c.at(i * 0.25);
    EXPECT_FALSE(c.card->tick());
  }
  EXPECT_EQ(c.drawn, before);
}

// Zero takes the plural and only 1 the singular. Without a last sync the second half of the line
// is dropped together with its dot.
TEST(SyncCard, DetailLines) {
  struct Case {
    const char* locale;
    int pieces;
    bool synced;
    const char* line;
  };
  // The two rows with 12 pieces differ only in the locale: the same 14:05 UTC is written on a
  // 24-hour clock for en_GB and as 2:05 PM for en_US.
  for (auto c : {Case{"en_US", 0, false, "0 pieces"}, Case{"en_US", 1, false, "1 piece"},
                 Case{"en_GB", 12, true, "12 pieces \u00b7 last synced 14:05"},
                 Case{"en_US", 12, true, "12 pieces \u00b7 last synced 2:05 PM"}}) {
    Card card(c.locale);
    card.sync->current.phase = Raw::done;
    card.sync->current.piecesInCloud = c.pieces;
    if (c.synced)
      card.sync->current.lastSynced =
          std::chrono::sys_days(std::chrono::year(2026) / 12 / 28) + std::chrono::hours(14) + std::chrono::minutes(5);
    card.card->begin();
    EXPECT_EQ(card.card->detailLine(), c.line) << c.locale << " " << c.pieces;
  }
}

// The state is edited in place with no notice and no `begin`, so these lines have to be worked out
// from the current state at each call.
TEST(SyncCard, AccountOutboxAndProblemLines) {
  Card c;
  EXPECT_EQ(c.card->accountLine(), "No sync server set up");
  EXPECT_EQ(c.card->formButtonTitle(), "Set Up\u2026");
  EXPECT_EQ(c.card->outboxLine(), "");
  EXPECT_EQ(c.card->problem(), std::nullopt);
  // The address carries a port and a long path on purpose: the account line keeps the host name
  // alone and puts the user in front.
  c.sync->current.account =
      sync::SyncState::Account{"https://cloud.example.org:8443/remote.php/dav/files/alice/", "alice"};
  c.sync->current.waitingChanges = 3;
  // Megabytes are counted in millions: 12,400,000 bytes give 12.4 MB, where units of 1024 would
  // give about 11.8.
  c.sync->current.waitingBytes = 12'400'000;
  c.sync->current.problem = "The sync server could not be reached.";
  EXPECT_EQ(c.card->accountLine(), "alice on cloud.example.org");
  EXPECT_EQ(c.card->formButtonTitle(), "Change\u2026");
  EXPECT_EQ(c.card->outboxLine(), "3 changes waiting to send \u00b7 12.4 MB");
  EXPECT_EQ(c.card->problem(), "The sync server could not be reached.");
  c.sync->current.waitingChanges = 1;
  // With no bytes waiting the size is left out altogether instead of being shown as zero, and a
  // single change takes the singular.
  c.sync->current.waitingBytes = 0;
  EXPECT_EQ(c.card->outboxLine(), "1 change waiting to send");
  // "Sync Now" always reaches the sync, which guards a running sync itself.
  c.card->syncNow();
  c.card->syncNow();
  EXPECT_EQ(c.sync->syncNows, 2);
}

// The fake keeps each connect request with its `done` callback, so the test decides when and how
// the server answers: a text is a refusal, none is success.
TEST(SyncCard, TheFormShowsEachRefusalAndEmptiesThePassword) {
  Card c;
  c.card->openForm();
  EXPECT_TRUE(c.card->formOpen);
  // The blanks at both ends are part of the test: the request recorded further down holds the
  // address without them.
  c.card->address = " https://dav.example.org/chorvale/ ";
  c.card->user = "alice";
  c.card->password = "app-secret";
  const char* refusals[] = {"Only https:// addresses are taken, so that the password never travels in clear text.",
                            "The address must not hold a user name or password; give them apart.",
                            "The sync server refused the user name or password.",
                            "The address does not lead to a WebDAV folder."};
  for (const char* refusal : refusals) {
    c.card->connect();
    // Guards the `back()` below, which is undefined on an empty list.
    ASSERT_FALSE(c.sync->connects.empty());
    EXPECT_TRUE(c.card->connecting);
    // A second press while one runs asks nothing more.
    c.card->connect();
    // The last request is still that of the first press, because the second one added none.
    c.sync->connects.back().done(std::string(refusal));
    EXPECT_FALSE(c.card->connecting);
    EXPECT_TRUE(c.card->formOpen) << refusal;
    EXPECT_EQ(c.card->formAnswer, refusal);
    // A refusal keeps the password, so the user can correct another field and press again without
    // retyping it.
    EXPECT_EQ(c.card->password, "app-secret");
  }
  // Four rounds with two presses each leave four requests, not eight.
  EXPECT_EQ(c.sync->connects.size(), 4u);
  EXPECT_EQ(c.sync->connects[0].address, "https://dav.example.org/chorvale/");
  EXPECT_EQ(c.sync->connects[0].user, "alice");
  EXPECT_EQ(c.sync->connects[0].password, "app-secret");
  c.card->connect();
  // The account is put in by hand before the success is reported, so that opening the form again
  // has a server to fill in.
  c.sync->current.account = sync::SyncState::Account{"https://dav.example.org/chorvale/", "alice"};
  c.sync->connects.back().done(std::nullopt);
  EXPECT_FALSE(c.card->formOpen);
  EXPECT_EQ(c.card->password, "");
  EXPECT_EQ(c.card->formAnswer, std::nullopt);
  // "Change…" fills in the server; "Cancel" empties the password again.
  c.card->openForm();
  EXPECT_EQ(c.card->address, "https://dav.example.org/chorvale/");
  c.card->password = "typed";
  c.card->cancelForm();
  EXPECT_FALSE(c.card->formOpen);
  EXPECT_EQ(c.card->password, "");
  c.card->openForm();
  // Called with the form open; the account set by hand above is gone from the line afterwards.
  c.card->disconnect();
  EXPECT_EQ(c.sync->disconnects, 1);
  EXPECT_EQ(c.card->accountLine(), "No sync server set up");
}

// The view holds a sync card only while the Advanced part is open, and `toggleAdvanced` both
// creates and drops it. The usage switch is checked through the number of saves, so a needless
// write would fail.
TEST(AdvancedCard, SummaryUsageAndTheSyncCardOfAnOpening) {
  Cards cards;
  EXPECT_EQ(cards.view->advancedSummary(false), "Chorvale key \u00b7 Anonymous usage");
  EXPECT_EQ(cards.view->advancedSummary(true), "Key \u00b7 Usage");
  // Opening stores nothing; only a change of the switch writes "usage.off".
  const int saves = cards.settings->saves;
  EXPECT_TRUE(cards.view->shareUsage);
  EXPECT_EQ(cards.view->syncCard(), nullptr);
  cards.view->toggleAdvanced();
  ASSERT_NE(cards.view->syncCard(), nullptr);
  // The switch is on already, so this is no change and must not write.
  cards.view->setShareUsage(true);
  EXPECT_EQ(cards.settings->saves, saves);
  EXPECT_FALSE(cards.settings->value("usage.off"));
  // The stored flag is the opposite of the switch: sharing off is stored as `true`. The two real
  // changes from here on make up the `saves + 2` below.
  cards.view->setShareUsage(false);
  EXPECT_EQ(cards.settings->boolean("usage.off"), true);
  cards.view->setShareUsage(true);
  EXPECT_EQ(cards.settings->boolean("usage.off"), false);
  EXPECT_EQ(cards.settings->saves, saves + 2);
  // Closing forgets the card and its form; opening again starts without a calm value.
  auto first = cards.view->syncCard();
  // Gives the first card a calm value and a typed password, so that the checks after reopening can
  // tell a new card from one that was kept.
  first->begin();
  first->password = "typed";
  cards.view->toggleAdvanced();
  EXPECT_EQ(cards.view->syncCard(), nullptr);
  cards.view->toggleAdvanced();
  EXPECT_NE(cards.view->syncCard(), first);
  EXPECT_FALSE(cards.view->syncCard()->calm());
  EXPECT_EQ(cards.view->syncCard()->password, "");
  // Without a cloud address the key has no place in the summary; without a sync, no card.
  Cards plain(std::nullopt);
  // The view is replaced by one with settings alone, because Cards hands over a sync even when
  // there is no cloud address.
  plain.view = std::make_unique<PlayerSettingsView>(PlayerSettingsView::Environment{.settings = plain.settings});
  EXPECT_EQ(plain.view->advancedSummary(false), "Anonymous usage");
  EXPECT_EQ(plain.view->advancedSummary(true), "Usage");
  plain.view->toggleAdvanced();
  EXPECT_EQ(plain.view->syncCard(), nullptr);
}

TEST(AdvancedCard, VersionLinesOfABuildThatIsNotDirect) {
  struct Case {
    std::optional<std::string> shortVersion, version;
    const char* line;
  };
  // With both values absent the fixed parts of the line stay: two blanks where the short version
  // would stand between them, and empty brackets.
  for (const auto& c : {Case{"2.1", "57", "Chorvale 2.1 (57)"}, Case{"1.0", "1", "Chorvale 1.0 (1)"},
                        Case{std::nullopt, std::nullopt, "Chorvale  ()"}}) {
    auto build = std::make_shared<platform::fake::FakeBuildInformation>();
    if (c.shortVersion) build->info.insert_or_assign("CFBundleShortVersionString", platform::Value(*c.shortVersion));
    if (c.version) build->info.insert_or_assign("CFBundleVersion", platform::Value(*c.version));
    // A text of its own is supplied as well, and the line must still come from the build
    // information.
    PlayerSettingsView view({.build = build, .ownVersionText = [] { return std::string("unused"); }});
    EXPECT_EQ(view.versionText(), c.line);
  }
  // A value that is not a text counts as missing; no information at all as both.
  auto build = std::make_shared<platform::fake::FakeBuildInformation>();
  // The number 7 is not turned into "7": the brackets stay empty while the valid short version is
  // still used.
  build->info.insert_or_assign("CFBundleVersion", platform::Value(std::int64_t{7}));
  build->info.insert_or_assign("CFBundleShortVersionString", platform::Value(std::string("3.0")));
  EXPECT_EQ(PlayerSettingsView({.build = build}).versionText(), "Chorvale 3.0 ()");
  EXPECT_EQ(PlayerSettingsView(PlayerSettingsView::Environment{}).versionText(), "Chorvale  ()");
}

}  // namespace
}  // namespace chorvale::settings
