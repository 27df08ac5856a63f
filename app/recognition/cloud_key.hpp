#pragma once
// The cloud access keys the application holds (the signed-in one and one
// pasted by hand), what the service last said of their usage, the
// every-piece-to-the-cloud choice and the last routing line. Main actor.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/callback_list.hpp"
#include "platform/http_client.hpp"
#include "platform/main_actor.hpp"
#include "platform/secret_store.hpp"
#include "platform/settings_store.hpp"
#include "recognition/cloud_recognition.hpp"
#include "recognition/key_stack.hpp"

namespace chorvale::recognition {

// What a web-account sign-in gives: a key and perhaps the account's
// address, or nothing (account_sign_in.hpp).
struct AccountSignInResult {
  std::string accessKey;
  std::optional<std::string> email;
  bool operator==(const AccountSignInResult&) const = default;
};
using SignInRun = std::function<void(std::function<void(std::optional<AccountSignInResult>)>)>;

inline constexpr const char* kCloudKeychainService = "org.chorvale.Chorvale.cloud-keys";

class CloudKey {
 public:
  struct Environment {
    std::shared_ptr<platform::SettingsStore> settings;
    std::shared_ptr<platform::SecretStore> secrets;
    std::shared_ptr<platform::HttpClient> http;
    std::shared_ptr<platform::Executor> mainActor;
    std::optional<std::string> base;  // CloudReader::base; nothing: no requests
    std::string keyPrefix;            // four characters ending in "_"
    SignInRun signIn;                 // AccountSignIn::run; empty: a sign-in yields nothing
  };

  explicit CloudKey(Environment environment);
  CloudKey(const CloudKey&) = delete;
  CloudKey& operator=(const CloudKey&) = delete;

  // The service's address (none: a build without the cloud) and its key prefix.
  const std::optional<std::string>& base() const { return environment_.base; }
  const std::string& keyPrefix() const { return environment_.keyPrefix; }
  const std::optional<std::string>& manualKey() const { return manualKey_; }
  const std::optional<std::string>& signedIn() const { return signedIn_; }
  const std::map<std::string, CloudRecognition::Usage>& usages() const { return usages_; }
  const std::optional<std::string>& lastRoute() const { return lastRoute_; }
  void setLastRoute(std::optional<std::string> route);
  std::optional<bool> alwaysChoice() const { return alwaysChoice_; }
  void setAlwaysChoice(bool always);
  const std::optional<std::string>& signedInEmail() const { return signedInEmail_; }
  void setSignedInEmail(std::optional<std::string> email);

  [[nodiscard]] platform::Subscription onChange(std::function<void()> f) { return changed_.add(std::move(f)); }

  std::optional<std::string> normalizedKey(std::string_view text) const;
  // Trimmed; valid when it begins with the prefix, is longer and holds no
  // white space.
  static std::optional<std::string> normalizedKey(std::string_view text, std::string_view prefix);
  std::vector<std::string> keys() const;
  KeyStack::Entry entry(const std::string& key) const;
  std::vector<KeyStack::Entry> keyEntries() const;
  std::optional<CloudRecognition::Usage> combinedUsage() const;

  // Health, then each key's usage, one request at a time; `done` on the
  // main actor at the end.
  void refreshUsage(std::function<void()> done = {});
  void signIn(std::function<void(bool)> done);
  void signOut();
  bool saveManualKey(const std::optional<std::string>& text);

 private:
  void askUsage(std::vector<std::string> keys, std::size_t next, std::function<void()> done);
  void request(platform::HttpRequest request, std::function<void(platform::HttpOutcome)> then);
  void changed() { changed_.call(); }
  void refreshLater();

  Environment environment_;
  std::optional<std::string> manualKey_, signedIn_, lastRoute_, signedInEmail_;
  std::optional<bool> alwaysChoice_;
  std::map<std::string, CloudRecognition::Usage> usages_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  platform::CallbackList<> changed_;
};

}  // namespace chorvale::recognition
