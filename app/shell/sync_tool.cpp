// chorvale-sync: the catalogue sync from the command line, over the
// installation the environment names (HOME and the XDG folders), with the
// catalogue opened as the application opens it.

#include <glib.h>

#include <chrono>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/linux/build_information_linux.hpp"
#include "platform/linux/services_linux.hpp"
#include "platform/threads.hpp"
#include "shell/start.hpp"
#include "sync/cloud_catalog_sync.hpp"

namespace {

using namespace chorvale;
using Clock = std::chrono::steady_clock;

constexpr double kLongestRunSeconds = 300;
// Syncs in one run at most, each started when the last left work behind.
constexpr int kLongestRounds = 5;

const char* kUsage =
    "usage: chorvale-sync connect ADDRESS USER   (the app password on standard input)\n"
    "       chorvale-sync now [--json]\n"
    "       chorvale-sync status [--json]\n"
    "       chorvale-sync disconnect\n";

// Turns the main loop until `done` holds or the time is up.
template <class F>
bool runUntil(F done, double seconds) {
  auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > end) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

// Wakes the loop now and then, so that the deadline is seen.
struct Ticker {
  guint id = g_timeout_add(
      100, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  ~Ticker() { g_source_remove(id); }
};

void printState(const sync::CloudCatalogSync& sync, const platform::CloudDatabase& database, bool json,
                double seconds) {
  auto s = sync.state();
  if (!json) {
    std::cout << s.status << "\n";
    if (s.account) std::cout << "account: " << s.account->user << " at " << s.account->address << "\n";
    std::cout << "pieces on the server: " << s.piecesInCloud << ", waiting changes: " << s.waitingChanges
              << ", pieces waiting for files: " << s.deferred << "\n";
    return;
  }
  auto counts = database.counts();
  nlohmann::ordered_json out = {{"status", s.status},
                                {"phase", std::string(sync::syncPhaseName(s.phase))},
                                {"piecesInCloud", s.piecesInCloud},
                                {"sentRecords", counts.sentRecords},
                                {"sentFiles", counts.sentFiles},
                                {"sentBytes", counts.sentBytes},
                                {"receivedRecords", counts.receivedRecords},
                                {"receivedFiles", counts.receivedFiles},
                                {"receivedBytes", counts.receivedBytes},
                                {"pending", s.waitingChanges},
                                {"deferred", s.deferred},
                                {"seconds", seconds}};
  std::cout << out.dump() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  platform::markMainThread();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::cout << kUsage;
    return args.empty() ? 2 : 0;
  }
  const auto& command = args[0];
  bool json = args.size() == 2 && args[1] == "--json";
  bool known = (command == "connect" && args.size() == 3) ||
               ((command == "now" || command == "status") && (args.size() == 1 || json)) ||
               (command == "disconnect" && args.size() == 1);
  if (!known) {
    std::cerr << kUsage;
    return 2;
  }
  auto started = Clock::now();
  auto services = platform::makeLinuxServices();
  if (!sync::CatalogSync::isEnabled(*services.build)) {
    std::cerr << "chorvale-sync: this build has no sync\n";
    return 1;
  }
  // The tool drives the sync itself: nothing goes out unless asked for here.
  // Every command here scans when it syncs: the scan of the start need not wait.
  auto store = std::make_unique<catalogue::CatalogStore>(
      shell::catalogueEnvironment(services, nullptr, {}, shell::SyncOptions{false, 0.05}));
  auto* sync = dynamic_cast<sync::CloudCatalogSync*>(store->sync().get());
  if (!sync) {
    std::cerr << "chorvale-sync: the sync could not be opened\n";
    return 1;
  }
  Ticker ticker;
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - started).count(); };
  auto left = [&] { return kLongestRunSeconds - elapsed(); };

  if (command == "connect") {
    std::string password;
    std::getline(std::cin, password);
    std::optional<std::string> problem;
    bool done = false;
    sync->connect(args[1], args[2], password, [&](std::optional<std::string> p) {
      problem = std::move(p);
      done = true;
    });
    password.assign(password.size(), '\0');
    if (!runUntil([&] { return done; }, left())) {
      std::cerr << "chorvale-sync: the server did not answer in time\n";
      return 1;
    }
    if (problem) {
      std::cerr << "chorvale-sync: " << *problem << "\n";
      return 1;
    }
    // The first sync with the new account.
    runUntil([&] { return !sync->isBusy(); }, left());
    std::cout << sync->state().status << "\n";
    return 0;
  }
  if (command == "disconnect") {
    sync->disconnect();
    runUntil([&] { return !sync->isBusy(); }, 10);
    return 0;
  }
  if (command == "status") {
    // The account's answer, when it comes soon.
    runUntil([&] { return sync->state().status != "Starting…"; }, 5);
    printState(*sync, *services.cloudDatabase, json, elapsed());
    return 0;
  }
  if (!sync->engineStarted()) {
    std::cerr << sync->state().status << "\n";
    return 1;
  }
  // Again while the sync left changes to send (a piece filed here under new
  // names goes back under them), until nothing is pending.
  sync->syncNow();
  int rounds = 1;
  bool settled = runUntil(
      [&] {
        if (sync->isBusy()) return false;
        if (sync->state().phase != sync::SyncCalm::Raw::working) return true;
        if (rounds++ >= kLongestRounds) return true;
        sync->syncNow();
        return false;
      },
      left());
  printState(*sync, *services.cloudDatabase, json, elapsed());
  auto status = sync->state().status;
  if (settled && status == "Up to date") return 0;
  std::cerr << (settled
                    ? status
                    : "chorvale-sync: still syncing after " + std::to_string(int(kLongestRunSeconds)) + " s: " + status)
            << "\n";
  return 1;
}
