/*
 * Loads the stored keys and settings, then keeps them in step with the secret store, the settings
 * and the listeners while keys come and go. Usage is kept per key text, so a key that is replaced
 * or removed needs its entry erased under the old text. A refresh is a chain of callbacks: the
 * health answer starts the first usage request, and each usage answer starts the next. Callbacks
 * that arrive later run on the main actor and first check a weak pointer to `alive_`, because they
 * hold a plain `this`.
 */
#include "recognition/cloud_key.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "platform/unicode_text.hpp"

namespace chorvale::recognition {

namespace {
constexpr const char* kManual = "manual-key";
constexpr const char* kSignedIn = "signed-in";
constexpr const char* kEmailDefault = "cloud-signed-in-email";
constexpr const char* kAlwaysDefault = "cloud.always";
constexpr const char* kEnginesDefault = "cloud.engines";

// Parsing the JSON text again takes off the quotes and escapes that writing it put on, which
// leaves just the repaired text.
std::string utf8Text(const platform::Bytes& bytes) {
  // Invalid sequences become U+FFFD, as the key's text is read.
  std::string raw(bytes.begin(), bytes.end());
  nlohmann::json j = raw;
  return nlohmann::json::parse(platform::jsonText(j)).get<std::string>();
}
}  // namespace

// Fills the members directly instead of through the setters: nothing needs saving again, and no
// listener can have been added yet.
CloudKey::CloudKey(Environment environment) : environment_(std::move(environment)) {
  if (environment_.settings) {
    alwaysChoice_ = environment_.settings->boolean(kAlwaysDefault);
    signedInEmail_ = environment_.settings->text(kEmailDefault);
  }
  // A stored key goes through the same check as a typed one, so one that does not fit the current
  // prefix counts as absent. It is not deleted from the store.
  auto stored = [&](const char* account) -> std::optional<std::string> {
    if (!environment_.secrets) return std::nullopt;
    auto bytes = KeyStack::read(*environment_.secrets, KeyStack::query(kCloudKeychainService, account, false));
    if (!bytes) return std::nullopt;
    return normalizedKey(utf8Text(*bytes));
  };
  manualKey_ = stored(kManual);
  signedIn_ = stored(kSignedIn);
}

void CloudKey::setLastRoute(std::optional<std::string> route) {
  lastRoute_ = std::move(route);
  changed();
}

void CloudKey::setAlwaysChoice(bool always) {
  alwaysChoice_ = always;
  if (environment_.settings) environment_.settings->set(kAlwaysDefault, always);
  changed();
}

// An absent address removes the stored setting, so the next start finds none either.
void CloudKey::setSignedInEmail(std::optional<std::string> email) {
  signedInEmail_ = std::move(email);
  if (environment_.settings) {
    if (signedInEmail_)
      environment_.settings->set(kEmailDefault, *signedInEmail_);
    else
      environment_.settings->remove(kEmailDefault);
  }
  changed();
}

std::optional<std::string> CloudKey::normalizedKey(std::string_view text) const {
  return normalizedKey(text, environment_.keyPrefix);
}

// An empty prefix accepts no key at all. With the prefix "abc_", " abc_12\n" gives "abc_12", while
// "abc_" alone (4 characters, not more than 4) and "abc_1 2" give nothing.
std::optional<std::string> CloudKey::normalizedKey(std::string_view text, std::string_view prefix) {
  auto trimmed = platform::text::trimmingWhitespaceAndNewlines(text);
  if (prefix.empty() || !trimmed.starts_with(prefix) || trimmed.size() <= prefix.size() ||
      platform::text::containsWhitespace(trimmed))
    return std::nullopt;
  return trimmed;
}

std::vector<std::string> CloudKey::keys() const { return KeyStack::candidates({signedIn_, manualKey_}); }

// `pagesLeft` is empty both when no usage is known for the key yet and when the service named no
// remainder.
KeyStack::Entry CloudKey::entry(const std::string& key) const {
  auto it = usages_.find(key);
  return {key, it == usages_.end() ? std::nullopt : it->second.pagesLeft};
}

std::vector<KeyStack::Entry> CloudKey::keyEntries() const {
  std::vector<KeyStack::Entry> out;
  for (const auto& k : keys()) out.push_back(entry(k));
  return out;
}

// Adds up the keys whose usage is known; nothing when there is none. The address is left out,
// since it belongs to one account.
std::optional<CloudRecognition::Usage> CloudKey::combinedUsage() const {
  std::vector<CloudRecognition::Usage> records;
  for (const auto& k : keys())
    if (auto it = usages_.find(k); it != usages_.end()) records.push_back(it->second);
  if (records.empty()) return std::nullopt;
  CloudRecognition::Usage sum;
  sum.pagesUsed = 0;
  // One key without a limit makes the sum unlimited: limits of 100 and 50 give 150, but 100 and
  // none give no limit.
  bool limited = true;
  std::int64_t limit = 0;
  for (const auto& r : records) {
    if (r.pagesUsed) *sum.pagesUsed += *r.pagesUsed;
    if (!r.pagesLimit)
      limited = false;
    else
      limit += *r.pagesLimit;
    if (r.maxPages) sum.maxPages = sum.maxPages ? std::max(*sum.maxPages, *r.maxPages) : *r.maxPages;
  }
  if (limited) sum.pagesLimit = limit;
  // Taken from the entries of all held keys, including those without a usage record, and not from
  // `records`.
  sum.pagesLeft = KeyStack::pagesLeft(keyEntries());
  return sum;
}

// Without a client or an executor nothing is sent and `then` is not called. The executor is
// captured by itself, so the client's thread never reaches into this object.
void CloudKey::request(platform::HttpRequest request, std::function<void(platform::HttpOutcome)> then) {
  if (!environment_.http || !environment_.mainActor) return;
  // The answer comes on the client's thread; the rest happens on the main
  // actor, while this object is still there.
  environment_.http->start(std::move(request), [executor = environment_.mainActor, alive = std::weak_ptr<int>(alive_),
                                                then = std::move(then)](platform::HttpOutcome outcome) {
    executor->post([alive, then, outcome = std::move(outcome)]() mutable {
      if (alive.lock()) then(std::move(outcome));
    });
  });
}

// The health answer only updates the stored engine count. Whatever it says, the usage requests
// follow, for the keys held at that moment.
void CloudKey::refreshUsage(std::function<void()> done) {
  if (!environment_.base) {
    if (done) done();
    return;
  }
  request(CloudRecognition::healthRequest(*environment_.base), [this, done](platform::HttpOutcome outcome) {
    if (auto* r = std::get_if<platform::HttpResponse>(&outcome); r && r->status == 200) {
      if (auto n = CloudRecognition::engines(r->body); n && *n >= 1 && environment_.settings)
        environment_.settings->set(kEnginesDefault, *n);
    }
    askUsage(keys(), 0, done);
  });
}

// Asks for `keys[next]` and calls itself with the following index from the answer. The list is a
// copy, so a key changed meanwhile does not shift the indexes.
void CloudKey::askUsage(std::vector<std::string> keys, std::size_t next, std::function<void()> done) {
  if (next >= keys.size()) {
    if (done) done();
    return;
  }
  auto key = keys[next];
  request(CloudRecognition::usageRequest(*environment_.base, key),
          [this, keys, next, key, done](platform::HttpOutcome outcome) {
            auto* r = std::get_if<platform::HttpResponse>(&outcome);
            if (r && r->status == 200) {
              if (auto usage = CloudRecognition::Usage::decode(r->body)) {
                usages_[key] = *usage;
                // The signed-in key may have changed while the request was under way, so the
                // address is taken only if this key is still the one.
                if (signedIn_ == key && usage->email && !usage->email->empty()) setSignedInEmail(usage->email);
                changed();
              }
            } else if (r && r->status == 401 && signedIn_ == key) {
              // The service no longer accepts the signed-in key. `signOut` posts a refresh of its
              // own, so this chain ends here instead of asking on with the old list.
              signOut();
              if (done) done();
              return;
            }
            askUsage(keys, next + 1, done);
          });
}

// Posted rather than called, so the caller finishes its own change before the requests begin.
void CloudKey::refreshLater() {
  if (!environment_.mainActor) return;
  environment_.mainActor->post([this, alive = std::weak_ptr<int>(alive_)] {
    if (alive.lock()) refreshUsage();
  });
}

void CloudKey::signIn(std::function<void(bool)> done) {
  if (!environment_.signIn) {
    if (done) done(false);
    return;
  }
  environment_.signIn([this, alive = std::weak_ptr<int>(alive_), done](std::optional<AccountSignInResult> result) {
    if (!alive.lock()) return;
    if (!result) {
      if (done) done(false);
      return;
    }
    signedIn_ = result->accessKey;
    if (environment_.secrets)
      KeyStack::write(*environment_.secrets, KeyStack::query(kCloudKeychainService, kSignedIn, false),
                      result->accessKey);
    // Runs even without an address, which clears that of an earlier account.
    setSignedInEmail(result->email);
    // `done(true)` tells of the sign-in, not of the refresh: it also comes when the usage requests
    // fail.
    refreshUsage([done] {
      if (done) done(true);
    });
  });
}

void CloudKey::signOut() {
  // Must come before the reset, since the key's text is needed to find its usage.
  if (signedIn_) usages_.erase(*signedIn_);
  signedIn_.reset();
  setSignedInEmail(std::nullopt);
  if (environment_.secrets)
    KeyStack::remove(*environment_.secrets, KeyStack::query(kCloudKeychainService, kSignedIn, false));
  changed();
  refreshLater();
}

// Absent or blank text removes the key. False means that the text is no key; the held and stored
// key then stay as they were.
bool CloudKey::saveManualKey(const std::optional<std::string>& text) {
  if (manualKey_) usages_.erase(*manualKey_);
  auto query = KeyStack::query(kCloudKeychainService, kManual, false);
  if (text && !platform::text::trimmingWhitespaceAndNewlines(*text).empty()) {
    auto key = normalizedKey(*text);
    if (!key) {
      changed();
      return false;
    }
    manualKey_ = *key;
    if (environment_.secrets) KeyStack::write(*environment_.secrets, query, *key);
  } else {
    manualKey_.reset();
    if (environment_.secrets) KeyStack::remove(*environment_.secrets, query);
  }
  changed();
  refreshLater();
  return true;
}

}  // namespace chorvale::recognition
