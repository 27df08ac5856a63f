/*
 * Passes keys to and from the caller's secret store, and ranks keys by the pages they have left.
 * An entry without pagesLeft has an unknown allowance: it makes both totals unknown, yet counts as
 * sufficient when keys are ordered.
 */
#include "recognition/key_stack.hpp"

#include <algorithm>

namespace chorvale::recognition::KeyStack {

Query query(std::string_view service, std::string_view account, bool synchronizable) {
  return {std::string(service), std::string(account), synchronizable};
}

// The secret store keeps items on this device only, so a synchronizable
// item is never found.
std::optional<platform::Bytes> read(platform::SecretStore& store, const Query& q) {
  if (q.synchronizable) return std::nullopt;
  return store.read(q.service, q.account);
}

void write(platform::SecretStore& store, const Query& q, std::string_view key) {
  // Silently skipped, to match read, which would never find the item.
  if (q.synchronizable) return;
  store.write(q.service, q.account, platform::Bytes(key.begin(), key.end()));
}

void remove(platform::SecretStore& store, const Query& q) {
  if (q.synchronizable) return;
  store.remove(q.service, q.account);
}

std::vector<std::string> candidates(const std::vector<std::optional<std::string>>& keys) {
  std::vector<std::string> out;
  // The first occurrence keeps its place: b, nothing, a, b gives b, a.
  for (const auto& k : keys)
    if (k && !k->empty() && std::find(out.begin(), out.end(), *k) == out.end()) out.push_back(*k);
  return out;
}

std::optional<std::int64_t> largestAllowance(const std::vector<Entry>& entries) {
  // No entries means an allowance of 0 here, whereas pagesLeft answers nothing.
  if (entries.empty()) return 0;
  std::optional<std::int64_t> most;
  for (const auto& e : entries) {
    if (!e.pagesLeft) return std::nullopt;
    most = most ? std::max(*most, *e.pagesLeft) : *e.pagesLeft;
  }
  return most;
}

std::optional<std::int64_t> pagesLeft(const std::vector<Entry>& entries) {
  if (entries.empty()) return std::nullopt;
  std::int64_t sum = 0;
  for (const auto& e : entries) {
    if (!e.pagesLeft) return std::nullopt;
    sum += *e.pagesLeft;
  }
  return sum;
}

std::vector<std::string> keys(const std::vector<Entry>& entries, std::int64_t pages) {
  std::vector<std::string> enough, short_;
  // Order is kept within both groups, and short keys go last instead of being dropped. For 5
  // pages, a with 3, b unknown and c with 5 give b, c, a.
  for (const auto& e : entries) (!e.pagesLeft || *e.pagesLeft >= pages ? enough : short_).push_back(e.key);
  enough.insert(enough.end(), short_.begin(), short_.end());
  return enough;
}

}  // namespace chorvale::recognition::KeyStack
