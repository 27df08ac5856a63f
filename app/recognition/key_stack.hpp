#pragma once
// The cloud access keys a user holds: which to use, in which order for a
// job, what they still allow, and how they are kept in the secret store.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/secret_store.hpp"

namespace chorvale::recognition {

namespace KeyStack {

struct Entry {
  std::string key;
  std::optional<std::int64_t> pagesLeft;
  bool operator==(const Entry&) const = default;
};

// The item that holds one key: the secret store keeps items by service and
// account, on this device only.
struct Query {
  std::string service;
  std::string account;  // "signed-in" or "manual-key"
  bool synchronizable = false;
  bool operator==(const Query&) const = default;
};

Query query(std::string_view service, std::string_view account, bool synchronizable);
// The item's bytes, or nothing when it cannot be read.
std::optional<platform::Bytes> read(platform::SecretStore& store, const Query& query);
// Failures are ignored.
void write(platform::SecretStore& store, const Query& query, std::string_view key);
void remove(platform::SecretStore& store, const Query& query);

// The present, non-empty keys, each once, in the order given.
std::vector<std::string> candidates(const std::vector<std::optional<std::string>>& keys);
std::optional<std::int64_t> largestAllowance(const std::vector<Entry>& entries);
std::optional<std::int64_t> pagesLeft(const std::vector<Entry>& entries);
// First the keys that may read `pages` pages (or whose allowance is
// unknown), then the rest, each group in the given order.
std::vector<std::string> keys(const std::vector<Entry>& entries, std::int64_t pages);

}  // namespace KeyStack

}  // namespace chorvale::recognition
