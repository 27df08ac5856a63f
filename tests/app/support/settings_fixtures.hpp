#pragma once
// A cloud key over fakes whose web sign-ins wait for the test.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fakes.hpp"
#include "recognition/cloud_key.hpp"

namespace chorvale::testing {

using SignInDone = std::function<void(std::optional<recognition::AccountSignInResult>)>;

// Keys begin "cvk_"; each sign-in is kept in `signIns` (when given) for the
// test to end.
inline std::shared_ptr<recognition::CloudKey> fakeCloudKey(std::shared_ptr<platform::SettingsStore> settings,
                                                           std::shared_ptr<platform::Executor> actor,
                                                           std::optional<std::string> base,
                                                           std::vector<SignInDone>* signIns = nullptr) {
  recognition::CloudKey::Environment e;
  e.settings = std::move(settings);
  e.secrets = std::make_shared<platform::fake::FakeSecretStore>();
  e.http = std::make_shared<platform::fake::FakeHttpClient>();
  e.mainActor = std::move(actor);
  e.base = std::move(base);
  e.keyPrefix = "cvk_";
  if (signIns) e.signIn = [signIns](SignInDone done) { signIns->push_back(std::move(done)); };
  return std::make_shared<recognition::CloudKey>(std::move(e));
}

}  // namespace chorvale::testing
