#pragma once
// The sync's record server over WebDAV (RFC 4918), through the HTTP client.
//
// Zones are the collections base + "Library/" and base + "LibraryFiles/";
// a record is "<zone>/<record name>.json" in its record form, with each asset
// beside it as "<record name>.asset", put before the record and deleted after
// it. A record's system fields hold its strong ETag; every PUT is
// conditional (If-Match with that tag, or If-None-Match: *). Changes are
// found with a sync-collection REPORT (RFC 6578) where the server offers
// one, else with a Depth 1 PROPFIND compared with the last listing.
//
// The address is kept under "sync.address" in the settings; the user name
// and the password in one secret-store item, never in a file of ours or the
// log. Only https:// is taken, and http:// to a loopback address. Redirects
// are refused and the Authorization header goes only to the address's host.

#include <memory>
#include <optional>
#include <string>

#include "platform/http_client.hpp"
#include "platform/secret_store.hpp"
#include "platform/settings_store.hpp"
#include "platform/sync_engine.hpp"

namespace chorvale::platform {

class WebDavServer : public RecordServer {
 public:
  static constexpr const char* kAddressKey = "sync.address";
  static constexpr const char* kSecretService = "org.chorvale.Chorvale.sync";
  static constexpr const char* kSecretAccount = "account";

  WebDavServer(std::shared_ptr<HttpClient> http, std::shared_ptr<SettingsStore> settings,
               std::shared_ptr<SecretStore> secrets, std::shared_ptr<Executor> mainActor);

  // The address as the server is reached: scheme, host and port, a path
  // ending in "/"; the reason in plain words when it is refused.
  struct Address {
    std::string scheme, host, port, path;
    std::string text() const;
    std::string origin() const;
  };
  static CloudOutcome<Address> parseAddress(const std::string& text);

  std::optional<SyncAccount> account() const override;
  Task<AccountAnswer> accountStatus() override;
  Task<std::optional<CloudError>> saveZone(const RecordZoneID& zone) override;
  Task<CloudOutcome<Saved>> save(const CloudRecord& record, std::optional<std::string> ifMatch) override;
  Task<std::optional<CloudError>> remove(const RecordID& id, std::optional<std::string> ifMatch) override;
  Task<std::optional<std::string>> tag(const RecordID& id) override;
  Task<CloudOutcome<Listing>> list(const RecordZoneID& zone, const ZoneCursor& cursor) override;
  Task<CloudOutcome<std::variant<Fetched, Gone>>> fetch(const RecordID& id,
                                                        const std::filesystem::path& folder) override;
  Task<Connected> connect(std::string address, std::string user, std::string password) override;
  bool disconnect() override;
  Counts counts() const override { return counts_; }

  // The longest wait for a connection or for the next bytes.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};

  struct Credentials {
    Address address;
    std::string user, password;
  };

 private:
  struct Answer;
  void load();
  Task<Answer> request(std::string method, std::string url, HttpHeaders headers, std::string body = {},
                       std::optional<std::filesystem::path> bodyFile = std::nullopt, bool toFile = false,
                       const Credentials* with = nullptr);
  std::string recordURL(const RecordID& id, std::string_view extension) const;
  std::optional<std::string> childName(const std::string& href, const RecordZoneID& zone) const;
  Task<CloudOutcome<Listing>> propfindListing(const RecordZoneID& zone, bool noTokens);
  Task<std::optional<std::string>> strongTagOf(const RecordID& id);
  Task<CloudOutcome<std::variant<Fetched, Gone>>> read(const RecordID& id, std::filesystem::path folder, bool assets);

  std::shared_ptr<HttpClient> http_;
  std::shared_ptr<SettingsStore> settings_;
  std::shared_ptr<SecretStore> secrets_;
  std::shared_ptr<Executor> mainActor_;
  std::optional<Credentials> credentials_;
  Counts counts_;
};

}  // namespace chorvale::platform
