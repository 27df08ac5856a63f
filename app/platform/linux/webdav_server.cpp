/*
 * Keeps records as files in WebDAV folders, one folder for each zone: a record is a .json file
 * with its asset in an .asset file beside it. The calls build their addresses from credentials_
 * and send them through request(), which adds the password and the limits, and then turn the
 * status into a result or a CloudError. Entity tags guard against lost changes: save() and
 * remove() can tie a request to a tag. list() asks for changes by sync token and falls back to a
 * plain listing. The account comes from load() or connect(), and the other calls send nothing
 * without one.
 */
#include "platform/linux/webdav_server.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/base64.hpp"
#include "platform/linux/webdav_xml.hpp"
#include "platform/log.hpp"
#include "platform/random_source.hpp"
#include "platform/sha256.hpp"

namespace chorvale::platform {

namespace fs = std::filesystem;
using Code = CloudError::Code;

namespace {

constexpr std::size_t kDavLargestRecordBytes = 32 * 1024 * 1024;
// With a second between the reads, strongTagOf() gives up after 5 seconds of waiting, besides the
// time of the requests themselves.
constexpr int kDavTagReads = 6;

CloudError davError(Code code, std::string text) { return CloudError{code, std::move(text), {}}; }

std::string davLower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A record name the server may hand us: letters, digits and "-" only, so that
// no server text can become a path or a request of another shape.
bool davIsPlainRecordName(std::string_view name) {
  if (name.empty() || name.size() > 200) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
}

int davHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One path segment decoded; nothing for a bad escape, or an escaped "/" or NUL.
std::optional<std::string> davDecodeSegment(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must be there: in a%4 the escape is at 1, and 1 + 2 reaches the size of 3, so it
    // is refused.
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = davHexValue(s[i + 1]), lo = davHexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    char c = static_cast<char>(hi * 16 + lo);
    if (c == '/' || c == '\0') return std::nullopt;
    out += c;
    i += 2;
  }
  return out;
}

// Empty segments are dropped, so /a//b/ and a/b both give a and b. Nothing is decoded here, as an
// escaped slash must not split a segment.
std::vector<std::string> davRawSegments(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::optional<std::vector<std::string>> davDecodedSegments(std::string_view path) {
  std::vector<std::string> out;
  for (const auto& raw : davRawSegments(path)) {
    auto d = davDecodeSegment(raw);
    // Tested after decoding, so that %2e%2e is found to be .. as well. One bad segment refuses the
    // whole path.
    if (!d || *d == "." || *d == "..") return std::nullopt;
    out.push_back(std::move(*d));
  }
  return out;
}

bool davIsLoopback(const std::string& host) {
  return host == "localhost" || host == "[::1]" || host.starts_with("127.");
}

std::string davDescribeFailure(const HttpFailure& f) {
  switch (f.kind) {
    case HttpFailure::Kind::timedOut:
      return "The sync server did not answer in time.";
    case HttpFailure::Kind::connectionLost:
      return "The connection broke off.";
    case HttpFailure::Kind::secureConnectionFailed:
      return "A secure connection to the sync server could not be made.";
    case HttpFailure::Kind::cancelled:
      return "The request was cancelled.";
    default:
      return "The sync server can't be reached.";
  }
}

// Keeps a server that could not be found or connected to, networkUnavailable, apart from an
// exchange that went wrong, networkFailure. An answer that is too large is no network error and
// counts as an unreadable record.
CloudError davFailureError(const HttpFailure& f) {
  switch (f.kind) {
    case HttpFailure::Kind::cancelled:
      return davError(Code::operationCancelled, davDescribeFailure(f));
    case HttpFailure::Kind::cannotFindHost:
    case HttpFailure::Kind::cannotConnect:
      return davError(Code::networkUnavailable, davDescribeFailure(f));
    case HttpFailure::Kind::tooLarge:
      return davError(Code::unreadableRecord, "An answer of the sync server was too large to read.");
    default:
      return davError(Code::networkFailure, davDescribeFailure(f));
  }
}

// The particular statuses come before the ranges: 507 has a text of its own and must be tested
// before 500 and above. A 3xx can arrive here because request() does not follow redirects.
CloudError davStatusError(int status) {
  if (status == 401) return davError(Code::notAuthenticated, "The sync server refused the user name or password.");
  if (status == 403) return davError(Code::permissionFailure, "The sync server does not let this account save.");
  if (status == 404) return davError(Code::unknownItem, "The sync server no longer holds it.");
  if (status == 409) return davError(Code::zoneNotFound, "The sync server has no folder for it.");
  if (status == 412) return davError(Code::serverRecordChanged, "It was changed on another computer.");
  if (status == 429) return davError(Code::requestRateLimited, "The sync server asks to wait a moment.");
  if (status == 507) return davError(Code::serviceUnavailable, "The sync server is full.");
  if (status >= 500) return davError(Code::serviceUnavailable, "The sync server had a problem.");
  if (status >= 300 && status < 400)
    return davError(Code::serverRejectedRequest, "The sync server sent the request elsewhere.");
  return davError(Code::serverRejectedRequest, "The sync server refused the request.");
}

Task<HttpOutcome> davPerform(Executor& actor, HttpClient& http, HttpRequest request, bool toFile) {
  co_return co_await answerOf<HttpOutcome>(actor, [&](Resume<HttpOutcome> resume) {
    auto done = [resume](HttpOutcome outcome) { resume(std::move(outcome)); };
    if (toFile)
      http.startDownload(std::move(request), std::move(done));
    else
      http.start(std::move(request), std::move(done));
  });
}

Task<std::optional<std::string>> davDigestInBackground(Executor& actor, fs::path file) {
  co_return co_await answerOf<std::optional<std::string>>(actor, [&](Resume<std::optional<std::string>> resume) {
    // Hashing a large file would hold up the main actor. The thread is detached, so it has its own
    // copies of the path and `resume` and does not lean on this frame.
    std::thread([resume, file] {
      auto digest = sha256OfFile(file);
      resume(digest ? std::optional(hexLowercase(*digest)) : std::nullopt);
    }).detach();
  });
}

void davRemoveFile(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

// Into the folder under a name of its own; the file is moved, or copied
// where the folder is on another file system.
std::optional<fs::path> davKeepIn(const fs::path& file, const fs::path& folder, const std::string& name) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  auto target = folder / name;
  // A taken name gets a number, x, then x-1, then x-2, so that a file already there is not
  // overwritten.
  for (int n = 1; fs::exists(target, ec); ++n) target = folder / (name + "-" + std::to_string(n));
  fs::rename(file, target, ec);
  if (!ec) return target;
  ec.clear();
  fs::copy_file(file, target, ec);
  // The source goes whether the copy worked or not, and a half-written target goes too. ec still
  // tells of the copy, as davRemoveFile() has its own.
  davRemoveFile(file);
  if (ec) {
    davRemoveFile(target);
    return std::nullopt;
  }
  return target;
}

// The headers of the requests, made outside the awaiting expressions.
HttpHeaders davHeaders(const char* depth) { return {{"Depth", depth}, {"Content-Type", "application/xml"}}; }
// The body exactly as stored, so that its digest and size can be checked.
HttpHeaders davAsSent() { return {{"Accept-Encoding", "identity"}}; }
// If-None-Match with a star makes the server refuse with 412 when the address already holds
// something, so the PUT can create but not overwrite.
HttpHeaders davCreateOnly(const char* type) { return {{"If-None-Match", "*"}, {"Content-Type", type}}; }

const char* kDavPropfindTags =
    R"(<?xml version="1.0" encoding="utf-8"?><D:propfind xmlns:D="DAV:"><D:prop><D:getetag/><D:resourcetype/></D:prop></D:propfind>)";

// Asks for what changed since the token. No token sends an empty element, which a server answers
// with all members and a first token.
std::string davSyncCollection(const std::optional<std::string>& token) {
  std::string escaped;
  for (char c : token.value_or("")) {
    if (c == '&')
      escaped += "&amp;";
    else if (c == '<')
      escaped += "&lt;";
    else
      escaped += c;
  }
  return R"(<?xml version="1.0" encoding="utf-8"?><D:sync-collection xmlns:D="DAV:"><D:sync-token>)" + escaped +
         R"(</D:sync-token><D:sync-level>1</D:sync-level><D:prop><D:getetag/></D:prop></D:sync-collection>)";
}

}  // namespace

struct WebDavServer::Answer {
  std::optional<HttpFailure> failure;
  int status = 0;
  HttpResponse response;
  std::optional<std::string> header(std::string_view name) const { return response.header(name); }
  // The error of an answer that is not one of `good`.
  std::optional<CloudError> errorUnless(std::initializer_list<int> good) const {
    if (failure) return davFailureError(*failure);
    if (std::find(good.begin(), good.end(), status) != good.end()) return std::nullopt;
    return davStatusError(status);
  }
};

std::string WebDavServer::Address::text() const { return origin() + path; }

std::string WebDavServer::Address::origin() const { return scheme + "://" + host + (port.empty() ? "" : ":" + port); }

// Takes the address apart and checks the pieces. What it returns has a lower-case scheme and host,
// digits or nothing as the port, and a path that begins and ends with a slash, so that zone and
// record names can be put straight after it.
CloudOutcome<WebDavServer::Address> WebDavServer::parseAddress(const std::string& text) {
  auto refused = [](std::string why) { return davError(Code::invalidArguments, std::move(why)); };
  Address a;
  auto scheme = text.find("://");
  if (scheme == std::string::npos) return refused("The address must begin with https://.");
  a.scheme = davLower(text.substr(0, scheme));
  if (a.scheme != "https" && a.scheme != "http") return refused("The address must begin with https://.");
  auto rest = text.substr(scheme + 3);
  auto slash = rest.find('/');
  auto authority = rest.substr(0, slash);
  a.path = slash == std::string::npos ? "/" : rest.substr(slash);
  if (authority.find('@') != std::string::npos)
    return refused("The address must not hold a user name or password; give them apart.");
  if (a.path.find_first_of("?#") != std::string::npos) return refused("The address must not hold a query.");
  if (text.find_first_of(" \t\r\n\\") != std::string::npos) return refused("The address holds a blank or a backslash.");
  // An IPv6 host holds colons itself, so the port is looked for behind the bracket: [::1]:8080
  // gives the host [::1] and the port 8080.
  if (authority.starts_with("[")) {
    auto close = authority.find(']');
    if (close == std::string::npos) return refused("The address's host is not valid.");
    a.host = davLower(authority.substr(0, close + 1));
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return refused("The address's host is not valid.");
      a.port = authority.substr(close + 2);
    }
  } else {
    auto colon = authority.find(':');
    a.host = davLower(authority.substr(0, colon));
    if (colon != std::string::npos) a.port = authority.substr(colon + 1);
  }
  if (a.host.empty()) return refused("The address has no host.");
  if (!std::all_of(a.port.begin(), a.port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return refused("The address's port is not a number.");
  if (a.scheme == "http" && !davIsLoopback(a.host))
    return refused("Only https:// addresses are taken, so that the password never travels in clear text.");
  if (!davDecodedSegments(a.path)) return refused("The address's path is not valid.");
  if (!a.path.ends_with('/')) a.path += '/';
  return a;
}

WebDavServer::WebDavServer(std::shared_ptr<HttpClient> http, std::shared_ptr<SettingsStore> settings,
                           std::shared_ptr<SecretStore> secrets, std::shared_ptr<Executor> mainActor)
    : http_(std::move(http)),
      settings_(std::move(settings)),
      secrets_(std::move(secrets)),
      mainActor_(std::move(mainActor)) {
  load();
}

// Takes the address from the settings and the user and password from the secret store; there is an
// account only when both are there and readable. The address is checked again, since it is stored
// as plain text.
void WebDavServer::load() {
  credentials_.reset();
  auto address = settings_ ? settings_->text(kAddressKey) : std::nullopt;
  if (!address || !secrets_) return;
  auto parsed = parseAddress(*address);
  if (std::holds_alternative<CloudError>(parsed)) return;
  auto secret = secrets_->read(kSecretService, kSecretAccount);
  if (!secret) return;
  try {
    auto doc = nlohmann::json::parse(secret->begin(), secret->end());
    Credentials c{std::get<Address>(parsed), doc.at("user").get<std::string>(), doc.at("password").get<std::string>()};
    credentials_ = std::move(c);
  } catch (const std::exception&) {
    log("[sync] the sync server's account in the secret store does not read");
  }
}

std::optional<SyncAccount> WebDavServer::account() const {
  if (!credentials_) return std::nullopt;
  return SyncAccount{credentials_->address.text(), credentials_->user};
}

// `with` is for connect(), which tries an account before it becomes credentials_; the other
// callers leave it out. An error status is logged but returned like any other, because only the
// caller knows what it means: a 404 or 412 is often expected.
Task<WebDavServer::Answer> WebDavServer::request(std::string method, std::string url, HttpHeaders headers,
                                                 std::string body, std::optional<fs::path> bodyFile, bool toFile,
                                                 const Credentials* with) {
  const Credentials* c = with ? with : (credentials_ ? &*credentials_ : nullptr);
  Answer answer;
  if (!c) {
    // The same status a server gives for a wrong password, so callers need no case of their own
    // for a missing account.
    answer.status = 401;
    co_return answer;
  }
  HttpRequest r;
  r.method = method;
  r.url = url;
  r.headers = std::move(headers);
  // Only ever to the address's own origin: every address asked for is built here from it.
  if (url.starts_with(c->address.origin() + "/")) {
    auto pair = c->user + ":" + c->password;
    r.headers.emplace_back(
        "Authorization",
        "Basic " + base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(pair.data()), pair.size())));
  }
  r.body = std::move(body);
  r.bodyFile = std::move(bodyFile);
  r.followRedirects = false;
  r.timeout = timeout;
  r.cachePolicy = CachePolicy::reloadIgnoringLocalCache;
  // A zone's listing may be long; a record never holds more than a payload.
  if (!toFile) r.maxBodyBytes = method == "GET" ? kDavLargestRecordBytes : webdav::kLargestAnswerBytes;
  ++counts_.requests;
  auto outcome = co_await davPerform(*mainActor_, *http_, std::move(r), toFile);
  auto path = url.substr(std::min(url.size(), c->address.origin().size()));
  if (auto* f = std::get_if<HttpFailure>(&outcome)) {
    log("[sync] " + method + " " + path + ": " + f->description);
    answer.failure = *f;
  } else {
    answer.response = std::move(std::get<HttpResponse>(outcome));
    answer.status = answer.response.status;
    if (answer.status >= 400) log("[sync] " + method + " " + path + ": " + std::to_string(answer.status));
  }
  co_return answer;
}

std::string WebDavServer::recordURL(const RecordID& id, std::string_view extension) const {
  return credentials_->address.text() + id.zoneID.zoneName + "/" + id.recordName + std::string(extension);
}

// Asks for the address's own folder alone, by a depth of 0. A refused password answers 3 like a
// missing account, but with an error; a server that is out of reach, busy or failing answers 4,
// and what no other case takes answers 0.
Task<AccountAnswer> WebDavServer::accountStatus() {
  if (!credentials_) co_return AccountAnswer{3, std::nullopt};
  auto answer = co_await request("PROPFIND", credentials_->address.text(), davHeaders("0"), kDavPropfindTags);
  if (answer.status == 207) co_return AccountAnswer{1, std::nullopt};
  if (answer.failure) co_return AccountAnswer{4, davFailureError(*answer.failure)};
  if (answer.status == 401) co_return AccountAnswer{3, davStatusError(401)};
  if (answer.status == 403) co_return AccountAnswer{2, std::nullopt};
  if (answer.status >= 500 || answer.status == 429) co_return AccountAnswer{4, davStatusError(answer.status)};
  co_return AccountAnswer{0, davError(Code::serverRejectedRequest, "The address does not lead to a WebDAV folder.")};
}

Task<std::optional<CloudError>> WebDavServer::saveZone(const RecordZoneID& zone) {
  if (!credentials_) co_return davStatusError(401);
  auto answer = co_await request("MKCOL", credentials_->address.text() + zone.zoneName + "/", {});
  // 405 is what MKCOL gives for a folder that is already there, so saving a zone twice succeeds.
  co_return answer.errorUnless({201, 405});
}

// Reads the tag again until it is a strong one, since If-Match compares strongly and a weak tag
// would not match. Some servers give a weak tag for a file changed within the last second, hence
// the wait.
Task<std::optional<std::string>> WebDavServer::strongTagOf(const RecordID& id) {
  for (int read = 0; read < kDavTagReads; ++read) {
    if (read > 0) co_await sleepFor(*mainActor_, Seconds(1));
    auto t = co_await tag(id);
    if (t && !isWeakTag(*t)) co_return t;
  }
  co_return std::nullopt;
}

// Sends the asset first and the record last, so that a record on the server does not name a file
// that is not there yet. With `ifMatch` the record replaces only that version; without it the
// record must be new. On a conflict the error carries the server's record.
Task<CloudOutcome<RecordServer::Saved>> WebDavServer::save(const CloudRecord& record,
                                                           std::optional<std::string> ifMatch) {
  if (!credentials_) co_return davStatusError(401);
  const auto& id = record.recordID();
  for (const auto& [key, value] : record.fields()) {
    const auto* asset = std::get_if<RecordAsset>(&value);
    if (!asset) continue;
    // The file under this name never changes: one already there stays.
    auto put =
        co_await request("PUT", recordURL(id, ".asset"), davCreateOnly("application/octet-stream"), {}, asset->fileURL);
    // 412 means the file is there already: no error, but nothing to count as sent.
    if (auto e = put.errorUnless({200, 201, 204, 412})) co_return *e;
    if (put.status != 412) {
      ++counts_.sentFiles;
      counts_.sentBytes += asset->size;
    }
  }
  HttpHeaders headers;
  headers.emplace_back("Content-Type", "application/json");
  if (ifMatch)
    headers.emplace_back("If-Match", *ifMatch);
  else
    headers.emplace_back("If-None-Match", "*");
  auto form = record.form();
  auto put = co_await request("PUT", recordURL(id, ".json"), std::move(headers), form);
  if (put.failure) co_return davFailureError(*put.failure);
  if (put.status == 200 || put.status == 201 || put.status == 204) {
    ++counts_.sentRecords;
    counts_.sentBytes += static_cast<std::int64_t>(form.size());
    co_return Saved{put.header("etag")};
  }
  if (put.status != 412) co_return davStatusError(put.status);
  // Changed elsewhere: the server's record comes with the refusal, without its files.
  auto server = co_await read(id, fs::path(), false);
  if (auto* e = std::get_if<CloudError>(&server)) co_return *e;
  // If-Match fails as well when the record has been deleted. The read then finds nothing, and the
  // caller is told so instead of getting a conflict.
  if (std::holds_alternative<Gone>(std::get<0>(server)))
    co_return davError(Code::unknownItem, "The sync server no longer holds it.");
  auto& fetched = std::get<Fetched>(std::get<0>(server));
  auto tag = fetched.tag;
  // A weak or missing tag is of no use for a conditional save, so a strong one is asked for;
  // without one the copy keeps the system fields it was read with.
  if (!tag || isWeakTag(*tag)) tag = co_await strongTagOf(id);
  auto e = davError(Code::serverRecordChanged, "It was changed on another computer.");
  auto copy = std::make_shared<CloudRecord>(std::move(fetched.record));
  if (tag) copy->setSystemFields(CloudRecord::makeSystemFields(copy->recordType(), id, *tag));
  e.serverRecord = std::move(copy);
  co_return e;
}

// Deletes the record before its asset: if it stops in between, a file without a record is left,
// not a record whose file is gone. With `ifMatch` a record changed elsewhere stays, and the answer
// is serverRecordChanged.
Task<std::optional<CloudError>> WebDavServer::remove(const RecordID& id, std::optional<std::string> ifMatch) {
  if (!credentials_) co_return davStatusError(401);
  HttpHeaders headers;
  if (ifMatch) headers.emplace_back("If-Match", *ifMatch);
  auto answer = co_await request("DELETE", recordURL(id, ".json"), std::move(headers));
  if (auto e = answer.errorUnless({200, 204})) co_return e;
  // Its asset goes after it; a record without one answers 404.
  auto asset = co_await request("DELETE", recordURL(id, ".asset"), {});
  (void)asset;
  co_return std::nullopt;
}

// Asks for the tag without reading the record. Every failure gives nothing, so callers cannot tell
// a missing record from a server out of reach.
Task<std::optional<std::string>> WebDavServer::tag(const RecordID& id) {
  if (!credentials_) co_return std::nullopt;
  auto answer = co_await request("PROPFIND", recordURL(id, ".json"), davHeaders("0"), kDavPropfindTags);
  if (answer.status != 207) co_return std::nullopt;
  auto parsed = webdav::parseMultistatus(answer.response.body);
  if (!parsed || parsed->entries.size() != 1) co_return std::nullopt;
  co_return parsed->entries.front().etag;
}

// Turns an address from a listing into a record name, or nothing for what is not a record of the
// zone. With the address path /dav/ and the zone Notes, /dav/Notes/A1.json has the segments dav,
// Notes and A1.json, one more than the base's two, and gives A1. The folder itself, deeper files
// and .asset files give nothing.
std::optional<std::string> WebDavServer::childName(const std::string& href, const RecordZoneID& zone) const {
  std::string_view path = href;
  if (auto scheme = path.find("://"); scheme != std::string_view::npos) {
    // Only the server's own origin; any other host is not ours to read.
    auto slash = path.find('/', scheme + 3);
    auto origin = davLower(std::string(path.substr(0, slash)));
    auto defaultPort = credentials_->address.scheme == "https" ? ":443" : ":80";
    auto ours = credentials_->address.origin();
    // A server may write its default port or leave it out, so both spellings count as ours: with
    // https, an origin without a port equals the same one with :443.
    if (origin != ours && origin + defaultPort != ours && origin != ours + defaultPort) return std::nullopt;
    path = slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
  }
  if (!path.starts_with('/')) return std::nullopt;
  path = path.substr(0, path.find_first_of("?#"));
  // Compared segment by segment after decoding, as the server may escape characters that our
  // address does not.
  auto segments = davDecodedSegments(path);
  auto base = davDecodedSegments(credentials_->address.path);
  if (!segments || !base) return std::nullopt;
  base->push_back(zone.zoneName);
  if (segments->size() != base->size() + 1) return std::nullopt;
  if (!std::equal(base->begin(), base->end(), segments->begin())) return std::nullopt;
  const auto& last = segments->back();
  if (!last.ends_with(".json")) return std::nullopt;
  auto name = last.substr(0, last.size() - 5);
  if (!davIsPlainRecordName(name)) return std::nullopt;
  return name;
}

// Lists the zone without sync tokens, by a PROPFIND of depth 1, which brings the folder itself
// along with its members. `noTokens` is handed on in the listing; a cursor that has it set makes
// list() come straight here.
Task<CloudOutcome<RecordServer::Listing>> WebDavServer::propfindListing(const RecordZoneID& zone, bool noTokens) {
  auto answer = co_await request("PROPFIND", credentials_->address.text() + zone.zoneName + "/", davHeaders("1"),
                                 kDavPropfindTags);
  Listing listing;
  listing.noTokens = noTokens;
  if (answer.status == 404) {
    listing.zoneMissing = true;
    co_return listing;
  }
  if (answer.status != 207) co_return answer.errorUnless({207}).value_or(davStatusError(answer.status));
  auto parsed = webdav::parseMultistatus(answer.response.body);
  if (!parsed) co_return davError(Code::networkFailure, "The sync server's list of records could not be read.");
  for (const auto& entry : parsed->entries) {
    if (entry.collection) continue;
    auto name = childName(entry.href, zone);
    if (!name) continue;
    // A listing is taken whole or not at all.
    if (!entry.etag) co_return davError(Code::networkFailure, "The sync server's list of records could not be read.");
    listing.entries[*name] = *entry.etag;
  }
  co_return listing;
}

// Asks for the changes since the cursor's token with a sync-collection REPORT, or for everything
// when there is no token. The second attempt is for a token the server no longer knows; a server
// that does not know the REPORT gets the plain listing instead.
Task<CloudOutcome<RecordServer::Listing>> WebDavServer::list(const RecordZoneID& zone, const ZoneCursor& cursor) {
  if (!credentials_) co_return davStatusError(401);
  if (cursor.noTokens) co_return co_await propfindListing(zone, true);
  auto token = cursor.token;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto answer = co_await request("REPORT", credentials_->address.text() + zone.zoneName + "/", davHeaders("0"),
                                   davSyncCollection(token));
    if (answer.failure) co_return davFailureError(*answer.failure);
    if (answer.status == 404) {
      Listing missing;
      missing.zoneMissing = true;
      co_return missing;
    }
    // These say nothing about whether the REPORT is known, so they are errors; 501 means not
    // implemented and goes on to the plain listing.
    if (answer.status == 401 || answer.status == 429 || (answer.status >= 500 && answer.status != 501))
      co_return davStatusError(answer.status);
    // The test of `token` allows one repeat only: the second attempt has none, so the same answer
    // then leads to the plain listing.
    if ((answer.status == 403 || answer.status == 409) && token &&
        webdav::namesInvalidSyncToken(answer.response.body)) {
      // The server forgot the token: list everything again.
      token.reset();
      continue;
    }
    if (answer.status != 207) co_return co_await propfindListing(zone, true);  // no sync-collection here
    auto parsed = webdav::parseMultistatus(answer.response.body);
    if (!parsed || !parsed->syncToken)
      co_return davError(Code::networkFailure, "The sync server's list of changes could not be read.");
    Listing listing;
    // Whole only when asked without a token: a name missing from it is then not on the server,
    // while with a token it is merely unchanged.
    listing.whole = !token;
    listing.token = parsed->syncToken;
    for (const auto& entry : parsed->entries) {
      if (entry.collection) continue;
      auto name = childName(entry.href, zone);
      if (!name) continue;
      // In a sync report a member with a 404 has been deleted since the token.
      if (entry.status == 404) {
        listing.removed.insert(*name);
        continue;
      }
      if (!entry.etag) co_return davError(Code::networkFailure, "The sync server's list of changes could not be read.");
      listing.entries[*name] = *entry.etag;
    }
    co_return listing;
  }
  co_return davError(Code::networkFailure, "The sync server's list of changes could not be read.");
}

Task<CloudOutcome<std::variant<RecordServer::Fetched, RecordServer::Gone>>> WebDavServer::fetch(
    const RecordID& id, const fs::path& folder) {
  co_return co_await read(id, folder, true);
}

// Gets the record and, with `assets`, its files into `folder`. One file that is missing or wrong
// fails the whole call, so the caller does not get a record with half its files. save() passes
// false and an empty folder, as it needs only the fields.
Task<CloudOutcome<std::variant<RecordServer::Fetched, RecordServer::Gone>>> WebDavServer::read(const RecordID& id,
                                                                                               fs::path folder,
                                                                                               bool assets) {
  if (!credentials_) co_return davStatusError(401);
  auto answer = co_await request("GET", recordURL(id, ".json"), davAsSent());
  if (answer.status == 404) co_return Gone{};
  if (auto e = answer.errorUnless({200})) co_return *e;
  const auto& body = answer.response.body;
  auto unreadable = davError(Code::unreadableRecord, "A record on the sync server could not be read.");
  if (body.size() > kDavLargestRecordBytes) co_return unreadable;
  auto record = CloudRecord::fromForm(body, id.zoneID);
  // The form must name the record it was asked for, else a file under the wrong name would pass as
  // another record.
  if (!record || record->recordID() != id) co_return unreadable;
  ++counts_.receivedRecords;
  counts_.receivedBytes += static_cast<std::int64_t>(body.size());
  Fetched fetched{std::move(*record), answer.header("etag")};
  // Copied out first, because set() below changes the fields, which must not happen while they are
  // walked through.
  std::vector<std::pair<std::string, RecordAsset>> wanted;
  for (const auto& [key, value] : fetched.record.fields())
    if (const auto* asset = std::get_if<RecordAsset>(&value); asset && assets) wanted.emplace_back(key, *asset);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const std::string key = wanted[i].first;
    const RecordAsset expected = wanted[i].second;
    auto download = co_await request("GET", recordURL(id, ".asset"), davAsSent(), {}, std::nullopt, true);
    auto file = download.response.file;
    if (download.status == 404) {
      if (file) davRemoveFile(*file);
      co_return davError(Code::unknownItem, "The sync server no longer holds the file.");
    }
    if (auto e = download.errorUnless({200})) {
      if (file) davRemoveFile(*file);
      co_return *e;
    }
    if (!file) co_return unreadable;
    // Kept only when it is whole: the size and the digest the record names.
    struct stat info {};
    // A wrong size settles it without hashing; the digest then stays empty and the file is refused
    // below.
    bool whole = ::stat(file->c_str(), &info) == 0 && info.st_size == expected.size;
    std::optional<std::string> digest;
    if (whole) digest = co_await davDigestInBackground(*mainActor_, *file);
    if (!digest || *digest != expected.sha256) {
      davRemoveFile(*file);
      log("[sync] GET " + id.recordName + ".asset: the file received does not match its record");
      co_return davError(Code::networkFailure, "The file received was not whole.");
    }
    auto kept = davKeepIn(*file, folder, expected.sha256);
    if (!kept) co_return davError(Code::internalError, "A received file could not be kept.");
    ++counts_.receivedFiles;
    counts_.receivedBytes += expected.size;
    fetched.record.set(key, RecordAsset{*kept, expected.size, expected.sha256, removingWhenDone(*kept)});
  }
  co_return fetched;
}

// Tries an account on the server and keeps it only when the tests have passed. Until then
// credentials_ and the two stores are untouched, so a refused try leaves the earlier account as it
// was. A refusal comes back as its text.
Task<RecordServer::Connected> WebDavServer::connect(std::string address, std::string user, std::string password) {
  auto parsed = parseAddress(address);
  if (auto* e = std::get_if<CloudError>(&parsed)) co_return Connected{e->description};
  if (user.empty()) co_return Connected{"A user name is needed."};
  if (password.empty()) co_return Connected{"A password is needed."};
  Credentials c{std::get<Address>(parsed), std::move(user), std::move(password)};
  auto base = c.address.text();
  auto probe = co_await request("PROPFIND", base, davHeaders("0"), kDavPropfindTags, std::nullopt, false, &c);
  if (probe.failure) co_return Connected{davDescribeFailure(*probe.failure)};
  if (probe.status == 401) co_return Connected{"The sync server refused the user name or password."};
  if (probe.status != 207) co_return Connected{"The address does not lead to a WebDAV folder."};
  // Two computers must never overwrite each other's changes: a second
  // create of one file has to be refused.
  std::random_device random;
  auto name = base + ".chorvale-probe-" + std::to_string(random()) + std::to_string(random());
  auto first = co_await request("PUT", name, davCreateOnly("text/plain"), "probe", std::nullopt, false, &c);
  if (first.failure) co_return Connected{davDescribeFailure(*first.failure)};
  if (first.status == 403 || first.status == 405)
    co_return Connected{"The sync server does not let this account save."};
  if (first.status != 201 && first.status != 204) co_return Connected{davStatusError(first.status).description};
  // The same create again: a server that honours If-None-Match answers 412, and another status
  // means that one computer could overwrite what the other has just saved.
  auto second = co_await request("PUT", name, davCreateOnly("text/plain"), "probe", std::nullopt, false, &c);
  // Sent before the second answer is judged, so that the probe is also cleared away on a server
  // that is then refused.
  auto removed = co_await request("DELETE", name, {}, {}, std::nullopt, false, &c);
  (void)removed;
  if (second.failure) co_return Connected{davDescribeFailure(*second.failure)};
  if (second.status != 412) co_return Connected{"This server cannot protect changes made on two computers at once"};
  nlohmann::json secret = {{"user", c.user}, {"password", c.password}};
  auto text = secret.dump();
  // Without the password kept the account is refused, while an address that is not saved costs
  // only the next start, when load() needs both.
  if (!secrets_ || !secrets_->write(kSecretService, kSecretAccount, Bytes(text.begin(), text.end())))
    co_return Connected{"The password could not be kept in the secret store."};
  if (!settings_ || !settings_->set(kAddressKey, c.address.text()))
    log("[sync] the sync server's address could not be saved; it holds for this run");
  credentials_ = std::move(c);
  co_return Connected{};
}

// Forgets the account on this computer and leaves the server's files alone. The stores are cleared
// even when no account was loaded, so an entry that load() could not read goes too; the answer
// tells whether there was an account.
bool WebDavServer::disconnect() {
  bool had = credentials_.has_value();
  if (settings_) settings_->remove(kAddressKey);
  if (secrets_) secrets_->remove(kSecretService, kSecretAccount);
  credentials_.reset();
  return had;
}

}  // namespace chorvale::platform
