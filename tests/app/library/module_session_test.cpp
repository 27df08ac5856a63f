/*
 * Runs a module session against real state files in a temporary folder, with fakes for the web
 * view, settings and main actor. `Sitting::open` gives the session an environment that calls back
 * into the fixture: making a bridge appends to `Bridges`, claiming audio raises a counter, and
 * setting an orientation is logged. A test then plays the part of the page, posting signals
 * through a bridge chosen by index. The outcome is read from the document on disk, from the state
 * events the fake view received and from the session's current opening. Bridges are numbered in
 * the order they were made, so index 0 belongs to the first opening.
 */
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"
#include "platform/fake/fakes_window.hpp"
#include "platform/files.hpp"
#include "platform/folder_server.hpp"
#include "library/module_session.hpp"
#include "library/player_scheme_handler.hpp"
#include "settings/skin.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::player {
namespace {

namespace fs = std::filesystem;
using catalogue::ScoreItem;
using platform::fake::FakeWebView;

// The bridges the session makes, each over a web view of its own showing
// the player page, whose scripts the test reads back.
struct Bridges {
  std::shared_ptr<platform::fake::FakeMainActor> actor = std::make_shared<platform::fake::FakeMainActor>();
  platform::NotificationCentre centre;
  std::vector<std::shared_ptr<PlayerHost>> hosts;
  std::vector<std::shared_ptr<FakeWebView>> views;

  // The host comes first because its message handler goes into the configuration the view is built
  // from; only then can the view be attached to it. Host and view are pushed together, so one
  // index names both.
  std::shared_ptr<PlayerHost> make() {
    PlayerHostEnvironment e;
    e.mainActor = actor;
    e.notifications = &centre;
    auto host = PlayerHost::make(std::move(e));
    platform::WebViewConfiguration config;
    config.messageHandlers[PlayerHost::kHandlerName] = PlayerHost::messageHandler(host);
    auto view = std::make_shared<FakeWebView>(std::move(config));
    view->current = "chorvale://player/index.html?open=off";
    host->attach(view);
    hosts.push_back(host);
    views.push_back(view);
    return host;
  }
  // The documents each view was sent in a state event, in order.
  std::vector<HostState> sent(std::size_t view) const {
    // The match is on exact text, so a change in how the bridge spells this event makes `sent`
    // return nothing rather than fail.
    const std::string head = "window.dispatchEvent(new MessageEvent('message',{data:{v:1,type:'state',state:";
    std::vector<HostState> out;
    // Scripts that begin otherwise are skipped. The head leaves two braces and two parentheses
    // open; with the closing semicolon they make the five characters cut from the end, so that
    // only the JSON of the document is decoded.
    for (const auto& script : views.at(view)->scripts)
      if (script.rfind(head, 0) == 0)
        out.push_back(HostState::decode(script.substr(head.size(), script.size() - head.size() - 5)));
    return out;
  }
  std::size_t sentCount() const {
    // Sums over all the views, so a total of zero shows that replaced bridges stayed silent too.
    std::size_t n = 0;
    for (std::size_t i = 0; i < views.size(); ++i) n += sent(i).size();
    return n;
  }
  // The page posts a signal through the bridge of `view`.
  void post(std::size_t view, const std::string& signal) {
    // `signal` is raw JSON and is spliced in unquoted: `{"name":"back"}` becomes
    // `{"type":"signal","v":1,"signal":{"name":"back"}}`. An index whose bridge was never made
    // throws from `at`.
    views.at(view)->postMessage(PlayerHost::kHandlerName, R"({"type":"signal","v":1,"signal":)" + signal + "}");
  }
};

// Member order matters here: `modules` is initialised from `dir`, and `skins` from `defaults` and
// `actor`, so those must be declared first. The bridges have a main actor of their own which no
// test runs, so a posted signal has to take effect before `post` returns.
struct Sitting {
  testing::TempFolder dir;
  HostStateStore modules{dir / "Modules"};
  std::shared_ptr<platform::fake::FakeSettingsStore> defaults = std::make_shared<platform::fake::FakeSettingsStore>();
  std::shared_ptr<platform::fake::FakeMainActor> actor = std::make_shared<platform::fake::FakeMainActor>();
  settings::SkinStore skins{defaults, actor};
  Bridges bridges;
  int claims = 0;
  // Filled only by the callback that `open` hands to the session. The follower below has a setter
  // that does nothing, so an entry here comes from the session itself.
  std::vector<std::pair<unsigned, std::optional<unsigned>>> locks;
  std::shared_ptr<PlayerOrientationFollower> follower =
      std::make_shared<PlayerOrientationFollower>(OrientationDeclarations{}, [](unsigned, std::optional<unsigned>) {});

  ScoreItem item(const std::string& fileName = "Hymn.musicxml") {
    ScoreItem i;
    i.id = *platform::Uuid::parse("6f9619ff-8b86-d011-b42d-00c04fc964ff");
    i.title = "Evening Hymn";
    i.fileName = fileName;
    return i;
  }
  // `std::to_string` writes a double with six decimals, so 0.8 and -2 give
  // `{"tempo":0.800000,"transpose":-2}`, and the tempo still reads back as exactly 0.8.
  void setDefaults(double tempo, int transpose) {
    std::string json = "{\"tempo\":" + std::to_string(tempo) + ",\"transpose\":" + std::to_string(transpose) + "}";
    defaults->set("player-defaults", platform::Bytes(json.begin(), json.end()));
  }
  // The callbacks capture `this` and the skins go in as a raw pointer, so the session must not be
  // used after its `Sitting` is gone. Tests declare the session after the fixture, which destroys
  // it first.
  std::shared_ptr<ModuleSession> open(ScoreItem piece, std::optional<std::string> preview = {},
                                      std::optional<std::string> plate = {}) {
    ModuleSession::Environment e;
    e.defaults = defaults;
    e.skins = &skins;
    e.makeHost = [this] { return bridges.make(); };
    e.claimAudio = [this] { ++claims; };
    e.setOrientation = [this](unsigned mask, std::optional<unsigned> to) { locks.emplace_back(mask, to); };
    e.orientation = follower;
    return ModuleSession::make(std::move(piece), modules, std::move(preview), std::move(plate), std::move(e));
  }
  // Reads from the store on each call, so it shows what was saved and not what the session may
  // hold in memory. The key is the item's file name, folder included.
  std::optional<HostState> document(const std::string& key = "Hymn.musicxml") { return modules.loadState(key); }
};

// Making the session is enough to write the document. The opening and the bridge stay empty until
// `openPlayer` is called.
TEST(ModuleSession, AFirstVisitTakesThePlayerDefaultsAndTheSkinsDress) {
  Sitting s;
  s.setDefaults(0.8, -2);
  // Saved before the session is made, because the new document takes its account at that moment.
  s.modules.saveAccount({40, HostState::Account::Profile{"T", HostState::Account::Profile::Divisi::lower,
                                                         HostState::Account::Profile::Source::chosen}});
  auto session = s.open(s.item());
  auto doc = s.document();
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->settings.tempo, 0.8);
  EXPECT_EQ(doc->settings.transpose, -2);
  EXPECT_FALSE(doc->session);
  EXPECT_EQ(doc->settings.dress, s.skins.current().dress);
  EXPECT_EQ(doc->account, s.modules.currentAccount());
  // The fixture parses this id from lower case; the document writes it in upper case.
  EXPECT_EQ(doc->piece.id, "6F9619FF-8B86-D011-B42D-00C04FC964FF");
  EXPECT_EQ(doc->piece.name, "Evening Hymn");
  EXPECT_FALSE(session->opening());
  EXPECT_FALSE(session->playerHost());
}

// A stored document wins over the player defaults as a whole. The defaults say 0.8 and -2, yet the
// tempo stays at the stored 1.0 and the transposition at 3, so the two are not merged. Only the
// session id is dropped.
TEST(ModuleSession, AnOldSittingEndsAndTheStoredSettingsStay) {
  Sitting s;
  s.setDefaults(0.8, -2);
  auto old = HostState::initial(pieceRecord(s.item(), {}, {}), "lesson/chapel");
  old.settings.transpose = 3;
  old.session = "0E2D3F46-1A5B-4C6D-8E9F-A0B1C2D3E4F5";
  s.modules.saveState(old, "Hymn.musicxml");
  auto session = s.open(s.item());
  auto doc = s.document();
  EXPECT_EQ(doc->settings.transpose, 3);
  EXPECT_EQ(doc->settings.tempo, 1.0);
  EXPECT_EQ(doc->settings.dress, "lesson/chapel");
  EXPECT_FALSE(doc->session);
}

TEST(ModuleSession, AddressesOfAPieceInAFolder) {
  Sitting s;
  auto session =
      s.open(s.item("Advent/001 Hymn.musicxml"), "Advent/001 Hymn.pdf.preview.png", "Advent/001 Hymn.plate.json");
  // The folder part of the key becomes a real folder under `Modules`, and `.json` is added after
  // the full file name. In the address the slash stays a separator while the space becomes `%20`.
  EXPECT_TRUE(fs::is_regular_file(s.dir / "Modules" / "Advent" / "001 Hymn.musicxml.json"));
  EXPECT_EQ(session->stateURL(), "chorvale://player/modules/Advent/001%20Hymn.musicxml.json");
  auto doc = s.document("Advent/001 Hymn.musicxml");
  EXPECT_EQ(doc->piece.scoreUrl, "chorvale://player/catalog/Advent/001%20Hymn.musicxml");
  EXPECT_EQ(doc->piece.previewUrl, "chorvale://player/catalog/Advent/001%20Hymn.pdf.preview.png");
  EXPECT_EQ(doc->piece.plate, "chorvale://player/catalog/Advent/001%20Hymn.plate.json");

  // Without a preview and a plate the document names neither.
  auto plain = s.open(s.item());
  // Parsed as raw JSON because `contains` is true even for a null value: the keys have to be left
  // out altogether.
  auto json = nlohmann::json::parse(*platform::readWholeFile(s.dir / "Modules" / "Hymn.musicxml.json"));
  EXPECT_FALSE(json["piece"].contains("previewUrl"));
  EXPECT_FALSE(json["piece"].contains("plate"));
}

TEST(ModuleSession, AddressComponentsAreEscapedAndTheSchemeHandlerReadsThemBack) {
  // The first row escapes what would end or corrupt a path (`?` to `%3F`, `#` to `%23`, `%` to
  // `%25`), the second lists marks that must stay as they are, and the last shows that escaping
  // works on UTF-8 bytes, one accented letter giving two escapes.
  const struct {
    const char* component;
    const char* escaped;
  } cases[] = {
      {"Ave Maria? #1 100 %.musicxml", "Ave%20Maria%3F%20%231%20100%20%25.musicxml"},
      {"a-b._~!$&'()*+,;=:@", "a-b._~!$&'()*+,;=:@"},
      {"Te Deum \"[2]\"<>^`{|}", "Te%20Deum%20%22%5B2%5D%22%3C%3E%5E%60%7B%7C%7D"},
      {"D\u00e9j\u00e0", "D%C3%A9j%C3%A0"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapedPathComponent(c.component), c.escaped) << c.component;
  // Empty components are dropped: `/F//a b/` splits into `F` and `a b`, which are joined by a
  // single slash.
  EXPECT_EQ(ModuleSession::catalogAddress("/F//a b/"), "chorvale://player/catalog/F/a%20b");

  Sitting s;
  // This key has a slash to keep and a percent sign to escape. If the session and the handler
  // disagreed on either, the file would not be found and the status would not be 200.
  const std::string key = "Lent/Ave Maria? #1 100 %.musicxml";
  auto session = s.open(s.item(key));
  PlayerSchemeHandler::Environment e;
  e.documents = s.dir.path();
  e.mainActor = s.actor;
  auto handler = PlayerSchemeHandler::make(std::move(e));
  auto task = std::make_shared<platform::fake::FakeSchemeTask>(session->stateURL());
  handler->start(task);
  // The task's answer is read only after the work queued on the main actor has run.
  s.actor->runPending();
  ASSERT_EQ(task->status, 200);
  EXPECT_EQ(std::string(task->body.begin(), task->body.end()),
            *platform::readWholeFile(s.dir / "Modules" / "Lent" / "Ave Maria? #1 100 %.musicxml.json"));
}

TEST(ModuleSession, OpeningsCarryTheDocumentAndAreToldToObservers) {
  Sitting s;
  s.defaults->set("playerReadout", true);
  s.defaults->set("playerQuery", std::string("debug&tempo=0.5"));
  s.modules.saveAccount({1, HostState::Account::Profile{"A", HostState::Account::Profile::Divisi::upper,
                                                        HostState::Account::Profile::Source::voiceTest}});
  auto session = s.open(s.item());
  int told = 0;
  auto watch = session->onOpening([&] { ++told; });
  session->openPlayer({PlanIntent::Free{}}, std::nullopt);
  ASSERT_TRUE(session->opening());
  const auto& o = *session->opening();
  EXPECT_EQ(o.settings, s.document()->settings);
  EXPECT_EQ(o.profile, s.modules.currentAccount().profile);
  EXPECT_EQ(o.intent, PlanIntent{PlanIntent::Free{}});
  EXPECT_EQ(o.session, std::nullopt);
  EXPECT_EQ(o.stateURL, "chorvale://player/modules/Hymn.musicxml.json");
  EXPECT_TRUE(o.readout);
  EXPECT_EQ(o.platform, std::nullopt);
  // The query is split at `&` and then at `=`; a bare word such as `debug` becomes a switch with
  // an empty value.
  EXPECT_EQ(o.extra, (std::vector<PlayerOpening::Switch>{{"debug", ""}, {"tempo", "0.5"}}));
  EXPECT_EQ(told, 1);
  EXPECT_EQ(s.claims, 1);
  EXPECT_EQ(session->playerHost(), s.bridges.hosts.at(0));
  EXPECT_EQ(session->playerHost()->orientation, s.follower);

  // Without the two settings.
  s.defaults->remove("playerReadout");
  s.defaults->remove("playerQuery");
  // The session stays the same, so this shows that both settings are read again at each opening
  // and not kept from the first.
  session->openPlayer({PlanIntent::Free{}}, std::nullopt);
  EXPECT_FALSE(session->opening()->readout);
  EXPECT_TRUE(session->opening()->extra.empty());
  EXPECT_EQ(told, 2);
}

// The number of documents sent runs on through the whole table: two after the settings, still two
// after the plan, three after the performance. A signal added in the middle shifts the later
// counts.
TEST(ModuleSession, TheSignalTable) {
  Sitting s;
  auto session = s.open(s.item());
  session->openPlayer({PlanIntent::Free{}}, std::nullopt);
  auto& b = s.bridges;

  // played: more than 60 seconds counts one play; exactly 60 does not.
  b.post(0, R"({"name":"played","seconds":60.0})");
  EXPECT_EQ(s.document()->plays, 0);
  b.post(0, R"({"name":"played","seconds":60.5})");
  EXPECT_EQ(s.document()->plays, 1);

  // setting: saved and sent back; voices changes nothing but is sent too.
  b.post(0, R"({"name":"setting","key":"transpose","value":2})");
  EXPECT_EQ(s.document()->settings.transpose, 2);
  b.post(0, R"({"name":"setting","key":"voices","value":"organ"})");
  auto sent = b.sent(0);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].settings.transpose, 2);
  EXPECT_EQ(sent[1].settings, sent[0].settings);
  EXPECT_EQ(sent[1], *s.document());

  // sittingFinished keeps the plan and sends nothing.
  b.post(0, R"({"name":"sittingFinished","plan":"{\"step\":4}"})");
  EXPECT_EQ(s.document()->plan, "{\"step\":4}");
  EXPECT_EQ(b.sent(0).size(), 2u);

  // performed: experience, and the document sent with the new account.
  b.post(0, R"({"name":"performed","notes":5})");
  EXPECT_EQ(s.modules.currentAccount().xp, 5);
  ASSERT_EQ(b.sent(0).size(), 3u);
  EXPECT_EQ(b.sent(0).back().account.xp, 5);

  // voiceTested: recorded, not sent.
  b.post(0, R"({"name":"voiceTested","reading":{"low":40,"high":70,"comfortable":[45,65],"line":"T"}})");
  EXPECT_EQ(s.document()->voice->line, "T");
  EXPECT_EQ(s.modules.currentAccount().profile->line, "T");
  EXPECT_EQ(b.sent(0).size(), 3u);

  // used and orientations change nothing here.
  const auto before = *s.document();
  b.post(0, R"({"name":"used","control":"metronome"})");
  b.post(0, R"({"name":"orientations","style":"x","orientations":["portrait"]})");
  EXPECT_EQ(*s.document(), before);
  EXPECT_EQ(b.sent(0).size(), 3u);
}

// Each signal goes through the bridge of the opening then shown, so the index rises by one each
// time: free is 0, the learns 1 and 2, the return 3 and the play 4.
TEST(ModuleSession, TwoLearnsOpenTwoSittings) {
  Sitting s;
  auto session = s.open(s.item());
  session->openPlayer({PlanIntent::Free{}}, std::nullopt);
  s.bridges.post(0, R"({"name":"learn","fragment":"bars 1-8","rung":2})");
  // Copied, because the next learn replaces the session's opening.
  auto first = *session->opening();
  // The rung arrives as 3.0 and must come out as the whole number 3.
  s.bridges.post(1, R"({"name":"learn","fragment":"bars 9-16","rung":3.0})");
  auto second = *session->opening();
  EXPECT_NE(first.id, second.id);
  ASSERT_TRUE(first.session && second.session);
  EXPECT_NE(*first.session, *second.session);
  // The length of a UUID in text: 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(first.session->size(), 36u);
  EXPECT_EQ(second.intent, (PlanIntent{PlanIntent::Learn{"bars 9-16", 3}}));
  EXPECT_EQ(s.document()->session, second.session);
  EXPECT_EQ(s.bridges.hosts.size(), 3u);
  EXPECT_EQ(session->playerHost(), s.bridges.hosts[2]);

  // return opens a sitting too; play ends it.
  s.bridges.post(2, R"({"name":"return","fragment":"bars 9-16"})");
  EXPECT_EQ(session->opening()->intent, (PlanIntent{PlanIntent::Return{"bars 9-16"}}));
  EXPECT_TRUE(s.document()->session);
  s.bridges.post(3, R"({"name":"play"})");
  EXPECT_EQ(session->opening()->intent, PlanIntent{PlanIntent::Free{}});
  EXPECT_FALSE(s.document()->session);
  // One claim for each of the five openings, whether the page or the caller asked for it.
  EXPECT_EQ(s.claims, 5);
}

TEST(ModuleSession, BackEndsThePlayerAndLiftsTheLock) {
  Sitting s;
  auto session = s.open(s.item());
  // Back while no player shows: nothing.
  session->handle({HostSignal::Back{}});
  EXPECT_TRUE(s.locks.empty());
  int told = 0;
  auto watch = session->onOpening([&] { ++told; });

  session->openPlayer({PlanIntent::Learn{"x", 1}}, "0E2D3F46-1A5B-4C6D-8E9F-A0B1C2D3E4F5");
  // The test sets the lock itself, in place of a page. Going back must both clear it and make
  // exactly one call to the session's own orientation callback.
  s.follower->lock = OrientationLock{2, std::nullopt};
  s.bridges.post(0, R"({"name":"back"})");
  EXPECT_FALSE(session->opening());
  EXPECT_FALSE(session->playerHost());
  EXPECT_FALSE(s.follower->lock);
  EXPECT_EQ(s.locks, (std::vector<std::pair<unsigned, std::optional<unsigned>>>{{2, 2}}));
  EXPECT_FALSE(s.document()->session);
  // One call for the opening and one for the closing. Closing again below finds no opening and
  // tells nobody.
  EXPECT_EQ(told, 2);
  session->closePlayer();
  EXPECT_EQ(told, 2);
}

TEST(ModuleSession, AGoneDocumentChangesNothingButTheSkinAndTheAccount) {
  Sitting s;
  auto session = s.open(s.item());
  session->openPlayer({PlanIntent::Free{}}, std::nullopt);
  fs::remove(s.dir / "Modules" / "Hymn.musicxml.json");
  const std::string dress = settings::Skin::builtIn().back().dress;
  // Without this check the test could pass with a skin that was already worn.
  ASSERT_NE(s.skins.current().dress, dress);
  s.bridges.post(0, R"({"name":"setting","key":"dress","value":")" + dress + R"("})");
  EXPECT_EQ(s.skins.current().dress, dress);
  s.bridges.post(0, R"({"name":"performed","notes":7})");
  // The account is kept apart from the document, so experience still counts when there is no
  // document to send it with.
  EXPECT_EQ(s.modules.currentAccount().xp, 7);
  s.bridges.post(0, R"({"name":"played","seconds":90})");
  s.bridges.post(0, R"({"name":"sittingFinished","plan":"p"})");
  EXPECT_FALSE(fs::exists(s.dir / "Modules" / "Hymn.musicxml.json"));
  EXPECT_EQ(s.bridges.sentCount(), 0u);
  // And no player opens over it.
  session->openPlayer({PlanIntent::Free{}}, std::nullopt);
  // The count stays at one: the opening is given up before a bridge is made.
  EXPECT_EQ(s.bridges.hosts.size(), 1u);
}

TEST(ModuleSession, AReplacedBridgeSpeaksNoMore) {
  Sitting s;
  auto session = s.open(s.item());
  session->openPlayer({PlanIntent::Free{}}, std::nullopt);
  s.bridges.post(0, R"({"name":"learn","fragment":"a","rung":1})");
  // A copy of the whole opening, id included, so that the comparison below would also notice a new
  // opening of the same kind.
  const auto opening = session->opening();
  // The first page still posts while the second opening comes.
  s.bridges.post(0, R"({"name":"setting","key":"transpose","value":5})");
  s.bridges.post(0, R"({"name":"back"})");
  s.bridges.post(0, R"({"name":"play"})");
  EXPECT_EQ(s.document()->settings.transpose, 0);
  EXPECT_EQ(session->opening(), opening);
  EXPECT_EQ(s.bridges.sentCount(), 0u);
  // The bridge of the opening now shown is heard.
  s.bridges.post(1, R"({"name":"setting","key":"transpose","value":5})");
  EXPECT_EQ(s.document()->settings.transpose, 5);
  EXPECT_EQ(s.bridges.sent(1).size(), 1u);
}

TEST(ModuleSession, ABridgeOutlivingItsSessionDoesNothing) {
  Sitting s;
  // Watches without owning. The host and its view live on in `s.bridges`, so if the bridge held
  // the session strongly this pointer would not expire.
  std::weak_ptr<ModuleSession> weak;
  {
    auto session = s.open(s.item());
    session->openPlayer({PlanIntent::Free{}}, std::nullopt);
    weak = session;
  }
  EXPECT_TRUE(weak.expired()) << "a bridge does not keep its session alive";
  s.bridges.post(0, R"({"name":"setting","key":"transpose","value":5})");
  EXPECT_EQ(s.document()->settings.transpose, 0);
}

TEST(ModuleSession, PlaysStopAtTheirLimit) {
  Sitting s;
  auto session = s.open(s.item());
  // The document is changed on disk behind the open session. A session that counted from a copy of
  // its own would write 1 here, so this also shows that the stored document is read when the
  // signal comes.
  auto doc = *s.document();
  doc.plays = std::numeric_limits<std::int64_t>::max();
  s.modules.saveState(doc, "Hymn.musicxml");
  // 61 seconds is over the threshold and would count, but adding one to the largest value would
  // overflow a signed integer. No player is open, and the signal is handled all the same.
  session->handle({HostSignal::Played{61}});
  EXPECT_EQ(s.document()->plays, std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace chorvale::player
