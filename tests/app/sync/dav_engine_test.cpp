// The WebDAV record server against Debian's Apache, and against scripted
// servers for what Apache does not do or a bad server does.

#include "support/local_http_server.hpp"
#include "sync/dav_fixture.hpp"

namespace chorvale::sync::dav {
namespace engine_tests {

using chorvale::testing::Connection;
using chorvale::testing::LocalHttpServer;
using chorvale::testing::ReceivedRequest;
using platform::CloudError;
using platform::RecordServer;
using platform::WebDavServer;
using Code = platform::CloudError::Code;

struct Transport {
  chorvale::testing::TempFolder home;
  std::shared_ptr<platform::LinuxHttpClient> http = std::make_shared<platform::LinuxHttpClient>();
  std::shared_ptr<platform::LinuxSettingsStore> settings =
      std::make_shared<platform::LinuxSettingsStore>(home / "settings.json");
  std::shared_ptr<platform::OwnerOnlyFileSecretStore> secrets =
      std::make_shared<platform::OwnerOnlyFileSecretStore>(home / "secrets.json");
  std::shared_ptr<WebDavServer> dav = std::make_shared<WebDavServer>(http, settings, secrets, mainActor());

  std::optional<std::string> connect(const std::string& base, std::string password = DavServer::kPassword) {
    return awaitTask(dav->connect(base, DavServer::kUser, std::move(password))).problem;
  }
};

CloudRecord recordOf(const std::string& name, const std::string& zone, const std::string& text) {
  CloudRecord r("Piece", {name, {zone}});
  r.set("fingerprint", text);
  r.set("changedAt", platform::RecordDate{813456789.125});
  return r;
}

std::optional<std::string> strongTag(WebDavServer& dav, const RecordID& id) {
  for (int i = 0; i < 30; ++i) {
    auto t = awaitTask(dav.tag(id));
    if (t && !platform::isWeakTag(*t)) return t;
    spinUntil([] { return false; }, 0.1);
  }
  return std::nullopt;
}

std::optional<CloudError> errorOf(const platform::CloudOutcome<RecordServer::Saved>& o) {
  if (auto* e = std::get_if<CloudError>(&o)) return *e;
  return std::nullopt;
}

TEST(WebDav, RecordsZonesAndListingsOnTheServer) {
  auto base = baseFor("engine");
  Transport t;
  ASSERT_EQ(t.connect(base), std::nullopt);
  auto& dav = *t.dav;
  RecordZoneID library{"Library"};
  // A zone saved twice: made, then found.
  EXPECT_EQ(awaitTask(dav.saveZone(library)), std::nullopt);
  EXPECT_EQ(awaitTask(dav.saveZone(library)), std::nullopt);

  RecordID id{"piece-A", library};
  EXPECT_FALSE(errorOf(awaitTask(dav.save(recordOf("piece-A", "Library", "one"), std::nullopt))));
  auto first = strongTag(dav, id);
  ASSERT_TRUE(first);
  EXPECT_EQ(fileText(server().folder() / "engine/Library/piece-A.json"), recordOf("piece-A", "Library", "one").form());
  // A second save where the record exists and no tag is given is refused.
  EXPECT_EQ(errorOf(awaitTask(dav.save(recordOf("piece-A", "Library", "x"), std::nullopt)))->code,
            Code::serverRecordChanged);
  EXPECT_FALSE(errorOf(awaitTask(dav.save(recordOf("piece-A", "Library", "two"), first))));
  auto second = strongTag(dav, id);
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);

  // A stale tag: the server's record comes with the refusal.
  auto stale = errorOf(awaitTask(dav.save(recordOf("piece-A", "Library", "three"), first)));
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->code, Code::serverRecordChanged);
  ASSERT_TRUE(stale->serverRecord);
  EXPECT_EQ(*stale->serverRecord->text("fingerprint"), "two");
  EXPECT_EQ(stale->serverRecord->changeTag(), second);
  EXPECT_EQ(stale->serverRecord->date("changedAt")->seconds, 813456789.125) << "a date read back compares equal";

  // A delete with a stale tag fails; with the right one it goes.
  auto refused = awaitTask(dav.remove(id, first));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, Code::serverRecordChanged);
  EXPECT_TRUE(fs::exists(server().folder() / "engine/Library/piece-A.json"));
  // A save over a record deleted meanwhile: unknown item.
  fs::remove(server().folder() / "engine/Library/piece-A.json");
  EXPECT_EQ(errorOf(awaitTask(dav.save(recordOf("piece-A", "Library", "four"), second)))->code, Code::unknownItem);
  // No such zone.
  EXPECT_EQ(errorOf(awaitTask(dav.save(recordOf("piece-B", "Nowhere", "x"), std::nullopt)))->code, Code::zoneNotFound);

  // An asset there and back, with its digest.
  RecordZoneID files{"LibraryFiles"};
  EXPECT_EQ(awaitTask(dav.saveZone(files)), std::nullopt);
  write(t.home / "song.pdf", "%PDF-1.4 song");
  auto sha = shaOfFile(t.home / "song.pdf");
  CloudRecord file("PieceFile", {"file-K-" + sha, files});
  file.set("asset", platform::RecordAsset{t.home / "song.pdf", 13, sha, {}});
  file.set("sha", sha);
  EXPECT_FALSE(errorOf(awaitTask(dav.save(file, std::nullopt))));
  EXPECT_EQ(shaOfFile(server().folder() / ("engine/LibraryFiles/file-K-" + sha + ".asset")), sha);
  {
    auto got = awaitTask(dav.fetch(file.recordID(), t.home / "downloads"));
    ASSERT_TRUE(std::holds_alternative<RecordServer::Fetched>(std::get<0>(got)));
    auto fetched = std::get<RecordServer::Fetched>(std::get<0>(got));
    const auto* asset = fetched.record.asset("asset");
    ASSERT_TRUE(asset);
    EXPECT_EQ(shaOfFile(asset->fileURL), sha);
    EXPECT_EQ(asset->fileURL.parent_path(), t.home / "downloads");
  }
  EXPECT_TRUE(fs::is_empty(t.home / "downloads")) << "the received file goes with its record";

  // A listing, then a new, a changed and a vanished record.
  for (const auto* name : {"piece-C", "piece-D", "piece-E"})
    EXPECT_FALSE(errorOf(awaitTask(dav.save(recordOf(name, "Library", "v1"), std::nullopt))));
  auto before = std::get<RecordServer::Listing>(awaitTask(dav.list(library, {})));
  EXPECT_TRUE(before.noTokens) << "Apache offers no sync-collection";
  EXPECT_EQ(before.entries.size(), 3u);
  auto tagD = strongTag(dav, {"piece-D", library});
  EXPECT_FALSE(errorOf(awaitTask(dav.save(recordOf("piece-F", "Library", "v1"), std::nullopt))));
  EXPECT_FALSE(errorOf(awaitTask(dav.save(recordOf("piece-D", "Library", "v2"), tagD))));
  auto tagE = strongTag(dav, {"piece-E", library});
  EXPECT_EQ(awaitTask(dav.remove({"piece-E", library}, tagE)), std::nullopt);
  platform::ZoneCursor cursor;
  cursor.noTokens = true;
  auto after = std::get<RecordServer::Listing>(awaitTask(dav.list(library, cursor)));
  std::vector<std::string> names;
  for (const auto& [name, tag] : after.entries) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"piece-C", "piece-D", "piece-F"}));
  auto strong = [](std::string tag) { return platform::isWeakTag(tag) ? tag.substr(2) : tag; };
  EXPECT_EQ(strong(after.entries["piece-C"]), strong(before.entries["piece-C"]));
  EXPECT_NE(strong(after.entries["piece-D"]), strong(before.entries["piece-D"]));
  auto missing = std::get<RecordServer::Listing>(awaitTask(dav.list({"Nowhere"}, cursor)));
  EXPECT_TRUE(missing.zoneMissing);
}

TEST(WebDav, TwoSavesOfARecordWithinASecond) {
  auto base = baseFor("twice");
  Live a;
  auto& sync = a.open();
  ASSERT_EQ(a.connect(base), std::nullopt);
  a.importScores({{"Ave.musicxml", "<ave/>"}});
  ASSERT_EQ(a.syncNow(), "Up to date");
  auto id = a.store->items().front().id;
  a.store->rename(id, "Ave verum");
  ASSERT_EQ(a.syncNow(), "Up to date");
  a.store->rename(id, "Ave verum corpus");
  ASSERT_EQ(a.syncNow(), "Up to date");
  auto stored = storedRecords("twice", "Library");
  auto record = CloudRecord::fromForm(stored.at("piece-" + id.text()), CloudCatalogSync::libraryZoneID());
  ASSERT_TRUE(record);
  EXPECT_EQ(CloudCatalogSync::readIncoming(*record)->piece.items[0].title, "Ave verum corpus");
  for (const auto& line : server().requests())
    EXPECT_EQ(line.find("/twice/Library/piece-" + id.text() + ".json 412"), std::string::npos) << line;
  EXPECT_EQ(sync.state().waitingChanges, 0);
}

TEST(WebDav, AddressesTakenAndRefused) {
  struct Case {
    std::string address;
    std::optional<std::string> taken;  // as it is kept
  };
  std::vector<Case> cases = {
      {"https://dav.example.org/remote.php/dav/files/singer", "https://dav.example.org/remote.php/dav/files/singer/"},
      {"HTTPS://Dav.Example.org:8443/", "https://dav.example.org:8443/"},
      {"http://127.0.0.1:8080/dav/", "http://127.0.0.1:8080/dav/"},
      {"http://localhost/dav", "http://localhost/dav/"},
      {"http://dav.example.org/", std::nullopt},
      {"https://singer:secret@dav.example.org/", std::nullopt},
      {"https://dav.example.org/dav?user=1", std::nullopt},
      {"ftp://dav.example.org/", std::nullopt},
      {"dav.example.org", std::nullopt},
      {"https:///dav", std::nullopt},
      {"https://dav.example.org/a/../b", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = WebDavServer::parseAddress(c.address);
    if (c.taken) {
      ASSERT_TRUE(std::holds_alternative<WebDavServer::Address>(parsed)) << c.address;
      EXPECT_EQ(std::get<WebDavServer::Address>(parsed).text(), *c.taken);
    } else {
      EXPECT_TRUE(std::holds_alternative<CloudError>(parsed)) << c.address;
    }
  }
}

// --- scripted servers ---

std::string multistatus(const std::string& responses, const std::string& tail = {}) {
  return R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">)" + responses + tail +
         "</D:multistatus>";
}
std::string entry(const std::string& href, const std::string& etag) {
  return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop><D:getetag>" + etag +
         "</D:getetag></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}
std::string gone(const std::string& href) {
  return "<D:response><D:href>" + href + "</D:href><D:status>HTTP/1.1 404 Not Found</D:status></D:response>";
}

// A server that takes the account and answers the rest from `answer`.
struct Scripted {
  std::function<std::string(const ReceivedRequest&)> answer;
  std::vector<std::string> received;
  bool ignoresIfNoneMatch = false;
  LocalHttpServer http{[this](const ReceivedRequest& r, Connection& c) {
    if (r.method == "PROPFIND" && r.target == "/dav/") {
      c.send(LocalHttpServer::response(207, multistatus(entry("/dav/", "\"root\""))));
      return;
    }
    if (r.method == "PUT" && r.target.find(".chorvale-probe-") != std::string::npos) {
      bool again = std::count_if(received.begin(), received.end(), [&](const auto& t) { return t == r.target; }) > 0;
      received.push_back(r.target);
      c.send(LocalHttpServer::response(again && !ignoresIfNoneMatch ? 412 : 201, ""));
      return;
    }
    if (r.method == "DELETE" && r.target.find(".chorvale-probe-") != std::string::npos) {
      c.send(LocalHttpServer::response(204, ""));
      return;
    }
    c.send(answer ? answer(r) : LocalHttpServer::response(404, ""));
  }};
  std::string base() const { return http.url("/dav/"); }
};

std::string answer207(const std::string& body) { return LocalHttpServer::response(207, body); }

TEST(WebDavScripted, SyncCollectionTokens) {
  Scripted s;
  int reports = 0;
  s.answer = [&](const ReceivedRequest& r) {
    if (r.method != "REPORT") return LocalHttpServer::response(404, "");
    ++reports;
    if (r.body.find("<D:sync-token></D:sync-token>") != std::string::npos)
      return answer207(
          multistatus(entry("/dav/Library/piece-A.json", "\"a1\"") + entry("/dav/Library/piece-B.json", "\"b1\""),
                      "<D:sync-token>t1</D:sync-token>"));
    if (r.body.find("<D:sync-token>t1</D:sync-token>") != std::string::npos)
      return answer207(multistatus(entry("/dav/Library/piece-A.json", "\"a2\"") + gone("/dav/Library/piece-B.json"),
                                   "<D:sync-token>t2</D:sync-token>"));
    return LocalHttpServer::response(403,
                                     R"(<?xml version="1.0"?><D:error xmlns:D="DAV:"><D:valid-sync-token/></D:error>)");
  };
  Transport t;
  ASSERT_EQ(t.connect(s.base()), std::nullopt);
  RecordZoneID library{"Library"};
  auto whole = std::get<RecordServer::Listing>(awaitTask(t.dav->list(library, {})));
  EXPECT_TRUE(whole.whole);
  EXPECT_EQ(whole.token, "t1");
  EXPECT_EQ(whole.entries.size(), 2u);
  platform::ZoneCursor cursor;
  cursor.token = "t1";
  auto delta = std::get<RecordServer::Listing>(awaitTask(t.dav->list(library, cursor)));
  EXPECT_FALSE(delta.whole);
  EXPECT_EQ(delta.token, "t2");
  EXPECT_EQ(delta.entries, (std::map<std::string, std::string>{{"piece-A", "\"a2\""}}));
  EXPECT_EQ(delta.removed, std::set<std::string>{"piece-B"});
  // A token the server no longer knows: everything is listed again.
  cursor.token = "forgotten";
  auto again = std::get<RecordServer::Listing>(awaitTask(t.dav->list(library, cursor)));
  EXPECT_TRUE(again.whole);
  EXPECT_EQ(again.token, "t1");
  EXPECT_EQ(reports, 4);
}

TEST(WebDavScripted, ListingsThatAreNotReadAndEntriesThatAreIgnored) {
  Scripted s;
  std::string body;
  s.answer = [&](const ReceivedRequest& r) {
    if (r.method == "REPORT") return LocalHttpServer::response(501, "");
    return answer207(body);
  };
  Transport t;
  ASSERT_EQ(t.connect(s.base()), std::nullopt);
  RecordZoneID library{"Library"};
  auto listing = [&]() { return awaitTask(t.dav->list(library, {})); };
  // Whole, with entries that are not ours to read.
  body =
      multistatus(entry("/dav/Library/", "\"zone\"") + entry("/dav/Library/piece-A.json", "\"a\"") +
                  entry("http://elsewhere.example/dav/Library/piece-B.json", "\"b\"") +
                  entry("/dav/Library/../piece-C.json", "\"c\"") + entry("/dav/Library/sub%2Fpiece-D.json", "\"d\"") +
                  entry("/dav/Library/deeper/piece-E.json", "\"e\"") + entry("/dav/Other/piece-F.json", "\"f\"") +
                  entry("/dav/Library/notes.txt", "\"g\"") + entry("/dav/Library/piece%2DH.json", "\"h\"") +
                  entry(s.http.url("/dav/Library/piece-I.json"), "\"i\""));
  auto read = listing();
  ASSERT_TRUE(std::holds_alternative<RecordServer::Listing>(read));
  std::vector<std::string> names;
  for (const auto& [name, tag] : std::get<RecordServer::Listing>(read).entries) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"piece-A", "piece-H", "piece-I"}));
  EXPECT_TRUE(std::get<RecordServer::Listing>(read).noTokens);

  struct Case {
    std::string what, body;
  };
  std::vector<Case> refused = {
      {"cut off", multistatus(entry("/dav/Library/piece-A.json", "\"a\"")).substr(0, 120)},
      {"an entry without its tag",
       multistatus(entry("/dav/Library/piece-A.json", "\"a\"") +
                   "<D:response><D:href>/dav/Library/piece-B.json</D:href><D:propstat><D:prop/><D:status>HTTP/1.1 200 "
                   "OK</D:status></D:propstat></D:response>")},
      {"not a multistatus", "<html>hello</html>"},
      {"an external entity",
       R"(<?xml version="1.0"?><!DOCTYPE m [<!ENTITY x SYSTEM ")" + s.http.url("/secret") +
           R"(">]><D:multistatus xmlns:D="DAV:"><D:response><D:href>/dav/Library/piece-&x;.json</D:href></D:response></D:multistatus>)"},
  };
  for (const auto& c : refused) {
    body = c.body;
    auto got = listing();
    ASSERT_TRUE(std::holds_alternative<CloudError>(got)) << c.what;
    EXPECT_EQ(std::get<CloudError>(got).description, "The sync server's list of records could not be read.") << c.what;
  }
  for (const auto& r : s.http.received()) EXPECT_NE(r.target, "/secret") << "no entity is ever fetched";
}

TEST(WebDavScripted, AConflictWaitsForTheServersStrongTag) {
  Scripted s;
  int tagReads = 0;
  s.answer = [&](const ReceivedRequest& r) {
    if (r.method == "PUT") return LocalHttpServer::response(412, "");
    if (r.method == "GET")
      return LocalHttpServer::response(200, recordOf("piece-A", "Library", "theirs").form(), {{"ETag", "W/\"t\""}});
    if (r.method == "PROPFIND") {
      ++tagReads;
      return answer207(multistatus(entry("/dav/Library/piece-A.json", tagReads < 2 ? "W/\"t\"" : "\"t\"")));
    }
    return LocalHttpServer::response(404, "");
  };
  Transport t;
  ASSERT_EQ(t.connect(s.base()), std::nullopt);
  auto got = errorOf(awaitTask(t.dav->save(recordOf("piece-A", "Library", "mine"), std::string("\"old\""))));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->code, Code::serverRecordChanged);
  ASSERT_TRUE(got->serverRecord);
  EXPECT_EQ(got->serverRecord->changeTag(), "\"t\"") << "a weak tag is never kept";
  EXPECT_EQ(tagReads, 2);
}

TEST(WebDavScripted, ARedirectIsNotFollowedAndTakesNoPassword) {
  LocalHttpServer elsewhere([](const ReceivedRequest&, Connection& c) { c.send(LocalHttpServer::response(207, "")); });
  LocalHttpServer moved([&](const ReceivedRequest&, Connection& c) {
    c.send(LocalHttpServer::response(302, "", {{"Location", elsewhere.url("/dav/")}}));
  });
  Transport t;
  EXPECT_EQ(t.connect(moved.url("/dav/")), "The address does not lead to a WebDAV folder.");
  EXPECT_TRUE(elsewhere.received().empty());
  EXPECT_FALSE(t.dav->account());
  EXPECT_FALSE(t.settings->text(WebDavServer::kAddressKey));
}

TEST(WebDavScripted, AServerThatIgnoresIfNoneMatchIsRefused) {
  Scripted s;
  s.ignoresIfNoneMatch = true;
  Transport t;
  EXPECT_EQ(t.connect(s.base()), "This server cannot protect changes made on two computers at once");
  EXPECT_FALSE(t.dav->account());
  EXPECT_FALSE(t.secrets->read(WebDavServer::kSecretService, WebDavServer::kSecretAccount));
}

TEST(WebDavScripted, TheAccountStatusByAnswer) {
  struct Case {
    int status;  // the server's answer to the account's PROPFIND
    int account;
  };
  for (const auto& c : std::vector<Case>{{207, 1}, {401, 3}, {403, 2}, {500, 4}, {503, 4}, {429, 4}, {404, 0}}) {
    Scripted s;
    Transport t;
    ASSERT_EQ(t.connect(s.base()), std::nullopt);
    LocalHttpServer answering([&](const ReceivedRequest&, Connection& conn) {
      conn.send(LocalHttpServer::response(c.status, c.status == 207 ? multistatus(entry("/dav/", "\"r\"")) : ""));
    });
    // The same account, now on a server that answers as the case says.
    t.settings->set(WebDavServer::kAddressKey, answering.url("/dav/"));
    WebDavServer reread(t.http, t.settings, t.secrets, mainActor());
    EXPECT_EQ(awaitTask(reread.accountStatus()).status, c.account) << c.status;
  }
  Transport none;
  EXPECT_EQ(awaitTask(none.dav->accountStatus()).status, 3) << "no address or credentials: no account";
  Transport down;
  down.settings->set(WebDavServer::kAddressKey,
                     "http://127.0.0.1:" + std::to_string(LocalHttpServer::closedPort()) + "/");
  down.secrets->write(WebDavServer::kSecretService, WebDavServer::kSecretAccount,
                      platform::Bytes{'{', '"', 'u', 's', 'e', 'r', '"', ':', '"', 'a', '"', ',', '"', 'p',
                                      'a', 's', 's', 'w', 'o', 'r', 'd', '"', ':', '"', 'b', '"', '}'});
  WebDavServer unreachable(down.http, down.settings, down.secrets, mainActor());
  EXPECT_EQ(awaitTask(unreachable.accountStatus()).status, 4);
}

}  // namespace engine_tests
}  // namespace chorvale::sync::dav
