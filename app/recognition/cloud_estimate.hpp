#pragma once
// How long the cloud will take to read a piece, learnt from each finished
// job, and the memory of the scans already read there.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/settings_store.hpp"

namespace chorvale::recognition::CloudRecognition {

inline constexpr std::size_t kReadScanMemory = 500;

double secondsPerTurnPage(const platform::SettingsStore& settings);
// Pages read side by side and the number of such turns for a job.
int turnWidth(int pages, const platform::SettingsStore& settings);
int turns(int pages, const platform::SettingsStore& settings);
double estimatedSeconds(int pages, const platform::SettingsStore& settings);
void noteReadingTime(int pages, double seconds, platform::SettingsStore& settings);
// SHA-256 of the whole file in lower-case hex; nothing when it cannot be read.
std::optional<std::string> fileDigest(const std::filesystem::path& file);
void noteScanRead(const std::string& digest, platform::SettingsStore& settings);

}  // namespace chorvale::recognition::CloudRecognition
