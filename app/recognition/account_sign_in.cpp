/*
 * Runs one browser sign-in from random secrets to a cloud key. run makes a verifier and a state
 * and opens the authorize page with only the verifier's hash and the state. callback accepts an
 * address that carries the same state, then posts its code with the verifier itself to the token
 * endpoint. tokenAnswer reads the key from the reply, and the result is posted to the main actor.
 * Failures on the way end as an empty result without a reason. The object must be owned by a
 * shared_ptr, as the pending callbacks keep it alive.
 */
#include "recognition/account_sign_in.hpp"

#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base64.hpp"
#include "platform/sha256.hpp"
#include "platform/unicode_text.hpp"
#include "player/plate.hpp"
#include "recognition/cloud_recognition.hpp"

namespace chorvale::recognition {
namespace {

using Result = std::optional<AccountSignInResult>;

// "a=" has an empty value, a bare "a" has none.
struct QueryItem {
  std::string name;
  std::optional<std::string> value;
};

// The query items of an address; nothing when an escape does not decode.
std::optional<std::vector<QueryItem>> queryItems(std::string_view url) {
  // The fragment goes first, since a "?" behind "#" starts no query.
  auto hash = url.find('#');
  if (hash != std::string_view::npos) url = url.substr(0, hash);
  std::vector<QueryItem> items;
  auto question = url.find('?');
  if (question == std::string_view::npos) return items;
  auto query = url.substr(question + 1);
  std::size_t start = 0;
  while (start <= query.size()) {
    auto end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    auto item = query.substr(start, end - start);
    if (!item.empty()) {
      auto equals = item.find('=');
      // Without "=" the position is npos, and substr then takes the whole item as the name.
      auto name = player::removingPercentEncoding(item.substr(0, equals));
      if (!name) return std::nullopt;
      QueryItem q{*name, std::nullopt};
      if (equals != std::string_view::npos) {
        auto value = player::removingPercentEncoding(item.substr(equals + 1));
        if (!value) return std::nullopt;
        q.value = *value;
      }
      items.push_back(std::move(q));
    }
    start = end + 1;
  }
  return items;
}

// With duplicate names the earliest item counts. The pointer is good only as long as the vector is
// unchanged.
const QueryItem* first(const std::vector<QueryItem>& items, std::string_view name) {
  for (const auto& item : items)
    if (item.name == name) return &item;
  return nullptr;
}

}  // namespace

void Once::resume(std::optional<std::string> url) {
  Continuation continuation;
  {
    std::lock_guard lock(mutex_);
    // Taking the continuation out under the lock lets just one caller have it, even when two
    // threads race. It runs after the lock is released, so it may call resume again without a
    // deadlock, and what it captured is freed when this call ends.
    continuation.swap(continuation_);
  }
  if (continuation) continuation(std::move(url));
}

// The bytes fb ff are "+/8=" in base64 and "-_8" here, which can stand in a query unescaped.
std::string AccountSignIn::base64url(std::string_view bytes) {
  auto text = platform::base64Encode(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  std::string out;
  for (char c : text) {
    if (c == '=') continue;
    out += c == '+' ? '-' : c == '/' ? '_' : c;
  }
  return out;
}

std::string AccountSignIn::randomToken(platform::RandomSource& random, std::size_t bytes) {
  auto data = random.randomBytes(bytes);
  return base64url(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// The hash is taken over the verifier's text as sent, not over the random bytes behind it; the
// server computes the same from "code_verifier".
std::string AccountSignIn::codeChallenge(std::string_view verifier) {
  auto digest = platform::sha256(verifier);
  return base64url(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// `state` goes in as it is, so it must be free of characters with a meaning in a query, as
// randomToken's output is.
std::string AccountSignIn::authorizeURL(std::string_view base, std::string_view verifier, std::string_view state) {
  auto url = CloudRecognition::endpoint(base, "oauth/authorize");
  // The query is replaced; its values need no escaping.
  if (auto q = url.find('?'); q != std::string::npos) url.erase(q);
  url += "?response_type=code&client_id=" + std::string(kClientId) +
         "&redirect_uri=" + std::string(platform::kSignInRedirectURI) + "&code_challenge=" + codeChallenge(verifier) +
         "&code_challenge_method=S256&state=" + std::string(state) + "&scope=" + std::string(kScope);
  return url;
}

// The scheme must match exactly, case included. For the state "s1", a query "code=abc&state=s1"
// gives "abc"; a different or absent state, or an empty code, gives nothing.
std::optional<std::string> AccountSignIn::authorizationCode(std::string_view url, std::string_view state) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || url.substr(0, colon) != platform::kSignInCallbackScheme) return std::nullopt;
  auto items = queryItems(url.substr(colon + 1));
  if (!items) return std::nullopt;
  const auto* sent = first(*items, "state");
  if (!sent || !sent->value || *sent->value != state) return std::nullopt;
  const auto* code = first(*items, "code");
  if (!code || !code->value || code->value->empty()) return std::nullopt;
  return code->value;
}

std::string AccountSignIn::formValue(std::string_view value) {
  return platform::text::percentEncodedExceptAlphanumerics(value, "-._~").value_or(std::string(value));
}

platform::HttpRequest AccountSignIn::tokenRequest(std::string_view base, std::string_view code,
                                                  std::string_view verifier, std::string_view deviceName) {
  platform::HttpRequest r;
  r.method = "POST";
  r.url = CloudRecognition::endpoint(base, "oauth/token");
  r.timeout = std::chrono::seconds(60);
  r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  const std::pair<std::string_view, std::string_view> fields[] = {
      {"grant_type", "authorization_code"},
      {"code", code},
      {"client_id", kClientId},
      {"redirect_uri", platform::kSignInRedirectURI},
      {"code_verifier", verifier},
      {"device_name", deviceName},
  };
  for (const auto& [name, value] : fields) {
    if (!r.body.empty()) r.body += '&';
    r.body += std::string(name) + "=" + formValue(value);
  }
  return r;
}

std::optional<std::string> AccountSignIn::accessToken(std::string_view body, std::string_view keyPrefix) {
  // With exceptions off, malformed JSON becomes a discarded value, which is no object and so fails
  // the next test.
  auto json = nlohmann::json::parse(body, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  auto token = json.find("access_token");
  if (token == json.end() || !token->is_string()) return std::nullopt;
  return CloudKey::normalizedKey(token->get<std::string>(), keyPrefix);
}

std::optional<std::string> AccountSignIn::email(std::string_view body) {
  auto json = nlohmann::json::parse(body, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  auto email = json.find("email");
  if (email == json.end() || !email->is_string() || email->get<std::string>().empty()) return std::nullopt;
  return email->get<std::string>();
}

std::optional<AccountSignInResult> AccountSignIn::tokenAnswer(const platform::HttpOutcome& outcome,
                                                              std::string_view keyPrefix) {
  const auto* response = std::get_if<platform::HttpResponse>(&outcome);
  if (!response || response->status != 200) return std::nullopt;
  auto key = accessToken(response->body, keyPrefix);
  if (!key) return std::nullopt;
  // The address is optional: a reply without a usable "email" still signs in.
  return AccountSignInResult{*key, email(response->body)};
}

// "studio.local" gives "studio", and a name without a dot is kept whole.
std::string AccountSignIn::deviceName(std::string_view hostName) {
  auto label = hostName.substr(0, hostName.find('.'));
  return label.empty() ? "Linux" : std::string(label);
}

// `done` may be called before run returns: when a needed service is absent, when the random source
// throws, or when the browser session does not start.
void AccountSignIn::run(std::function<void(Result)> done) {
  auto finish = [done](Result r) {
    if (done) done(std::move(r));
  };
  if (!environment_.web || !environment_.random || !environment_.mainActor || !environment_.http) {
    finish(std::nullopt);
    return;
  }
  std::string verifier, state;
  try {
    // 32 bytes become 43 characters, the shortest verifier PKCE allows; 16 bytes become 22.
    verifier = randomToken(*environment_.random, 32);
    state = randomToken(*environment_.random, 16);
  } catch (const std::exception&) {
    finish(std::nullopt);
    return;
  }
  auto once =
      std::make_shared<Once>([self = shared_from_this(), verifier, state, finish](std::optional<std::string> url) {
        // The platform answers on the main actor; a failed start answers here.
        self->callback(std::move(url), verifier, state, finish);
      });
  session_ = environment_.web->start(authorizeURL(environment_.base, verifier, state),
                                     std::string(platform::kSignInCallbackScheme),
                                     [once](std::optional<std::string> url) { once->resume(std::move(url)); });
  // Should the platform have answered already in spite of the failed start, Once drops this second
  // answer.
  if (!session_) once->resume(std::nullopt);
}

void AccountSignIn::callback(std::optional<std::string> url, const std::string& verifier, const std::string& state,
                             const std::function<void(Result)>& done) {
  session_.reset();
  if (!url) return done(std::nullopt);
  auto code = authorizationCode(*url, state);
  if (!code) return done(std::nullopt);
  auto request = tokenRequest(environment_.base, *code, verifier, deviceName(environment_.hostName));
  environment_.http->start(std::move(request), [self = shared_from_this(), done](platform::HttpOutcome outcome) {
    auto result = tokenAnswer(outcome, self->environment_.keyPrefix);
    // Posting keeps `done` on the main actor, whichever thread the client answers on.
    self->environment_.mainActor->post([done, result = std::move(result)] { done(result); });
  });
}

}  // namespace chorvale::recognition
