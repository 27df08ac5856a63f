/*
 * Estimates how long a cloud reading takes, learns the speed from finished readings, and remembers
 * the digests of scans read, all in the settings store.
 */
#include "recognition/cloud_estimate.hpp"

#include <algorithm>
#include <cmath>

#include "platform/sha256.hpp"

namespace chorvale::recognition::CloudRecognition {

namespace {
constexpr const char* kSpeed = "cloud.secondsPerTurnPage";
constexpr const char* kEngines = "cloud.engines";
constexpr const char* kReadScans = "cloud.readScans";
// Added by estimatedSeconds and taken off by noteReadingTime, so both must use the same value.
constexpr double kFixedSeconds = 30;

std::optional<double> storedSpeed(const platform::SettingsStore& settings) { return settings.number(kSpeed); }
}  // namespace

double secondsPerTurnPage(const platform::SettingsStore& settings) { return storedSpeed(settings).value_or(20); }

// Without an engine count, 60 pages give 25, 49 give 24 and 1 gives 1; with 4 engines, 10 pages
// give 4. The minimum of 1 keeps turns from dividing by zero.
int turnWidth(int pages, const platform::SettingsStore& settings) {
  std::int64_t engines = settings.integer(kEngines).value_or(0);
  std::int64_t w = engines >= 1 ? std::min<std::int64_t>(pages / 2, engines) : pages >= 50 ? 25 : pages / 2;
  return static_cast<int>(std::max<std::int64_t>(w, 1));
}

int turns(int pages, const platform::SettingsStore& settings) {
  int w = turnWidth(pages, settings);
  return (pages + w - 1) / w;
}

double estimatedSeconds(int pages, const platform::SettingsStore& settings) {
  if (pages < 1) return 0;
  return secondsPerTurnPage(settings) * turns(pages, settings) + kFixedSeconds;
}

void noteReadingTime(int pages, double seconds, platform::SettingsStore& settings) {
  if (pages < 1 || !std::isfinite(seconds) || seconds <= 0) return;
  double spread = seconds - kFixedSeconds;
  if (spread <= 1) spread = 1;
  double perTurn = spread / turns(pages, settings);
  auto old = storedSpeed(settings);
  // The first measurement replaces the default of 20 outright; later ones are averaged in. 60
  // pages in 120 seconds are 90 / 3 = 30 per turn, so a stored 20 becomes 25.
  settings.set(kSpeed, old ? (*old + perTurn) / 2 : perTurn);
}

std::optional<std::string> fileDigest(const std::filesystem::path& file) {
  auto digest = platform::sha256OfFile(file);
  if (!digest) return std::nullopt;
  return platform::hexLowercase(*digest);
}

void noteScanRead(const std::string& digest, platform::SettingsStore& settings) {
  platform::ValueList list;
  if (auto v = settings.value(kReadScans); v && v->list()) list = *v->list();
  // Removing the digest before appending it keeps the list free of repeats and ordered by last
  // reading, so the trim below drops the oldest.
  std::erase_if(list, [&](const platform::Value& e) { return e.text() && *e.text() == digest; });
  list.emplace_back(digest);
  if (list.size() > kReadScanMemory) list.erase(list.begin(), list.end() - kReadScanMemory);
  settings.set(kReadScans, std::move(list));
}

}  // namespace chorvale::recognition::CloudRecognition
