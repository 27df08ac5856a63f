/*
 * Stands in for the catalogue's sync without any network: calls are counted or stored, and
 * listeners hear of a change when the test publishes a phase or when disconnect is called.
 */
#pragma once
// A catalogue sync whose published state the test sets, and which keeps
// what it was asked to do.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/callback_list.hpp"
#include "catalogue/catalog_sync.hpp"

namespace chorvale::testing {

struct FakeSync : sync::CatalogSync {
  struct Connect {
    std::string address, user, password;
    // Kept and not called here, so the test decides when a connection attempt finishes and with
    // what result.
    std::function<void(std::optional<std::string>)> done;
  };
  // Can be set directly, but listeners are not told of that; publish changes the phase and tells
  // them.
  sync::SyncState current;
  int syncNows = 0, disconnects = 0;
  std::vector<Connect> connects;
  platform::CallbackList<> changes;

  void scheduleScan() override {}
  void start() override {}
  sync::SyncState state() const override { return current; }
  platform::Subscription onChange(std::function<void()> f) override { return changes.add(std::move(f)); }
  void syncNow() override { ++syncNows; }
  void connect(std::string address, std::string user, std::string password,
               std::function<void(std::optional<std::string>)> done) override {
    connects.push_back({std::move(address), std::move(user), std::move(password), std::move(done)});
  }
  void disconnect() override {
    ++disconnects;
    // The account goes before the listeners are called, so that one asking for state() already
    // sees it gone. The phase is left as it was.
    current.account.reset();
    changes.call();
  }
  void publish(sync::SyncCalm::Raw phase) {
    current.phase = phase;
    changes.call();
  }
};

}  // namespace chorvale::testing
