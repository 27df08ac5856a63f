/*
 * Compares piece fingerprints and file digests with the ledger to plan what goes to the cloud, and
 * decides what happens to a piece that comes back. Both decisions are returned as plain values for
 * the caller to carry out, and neither keeps state between calls. Files are matched by digest, so
 * a file that is only renamed needs no new upload.
 */
#include "sync/sync_rules.hpp"

#include <algorithm>

#include "platform/unicode_text.hpp"

namespace chorvale::sync {

namespace {

bool textLess(const std::string& a, const std::string& b) { return platform::text::compareCanonically(a, b) < 0; }

std::set<std::string> digests(const std::map<std::string, std::string>& files) {
  std::set<std::string> out;
  for (const auto& [name, digest] : files) out.insert(digest);
  return out;
}

}  // namespace

SyncRules::Plan SyncRules::plan(const std::vector<SyncPiece>& pieces, const std::map<std::string, SyncEntry>& ledger,
                                const std::set<std::string>& deferred) {
  Plan out;
  std::set<std::string> seen;
  for (const auto& piece : pieces) {
    auto key = piece.key();
    // Marked before the deferred test, so a deferred piece yields neither a send nor a removal.
    seen.insert(key);
    if (deferred.contains(key)) continue;
    auto entry = ledger.find(key);
    if (entry != ledger.end() && entry->second.fingerprint == piece.fingerprint()) {
      out.unchanged.push_back(key);
      continue;
    }
    auto old = entry == ledger.end() ? std::set<std::string>{} : digests(entry->second.files);
    auto cur = digests(piece.files);
    Send send{key, {}, {}};
    for (const auto& [name, digest] : piece.files) {
      if (old.contains(digest)) continue;
      auto [it, added] = send.newFiles.emplace(digest, name);
      // Two names with one digest share an upload; the lower name in canonical order is kept, so
      // the choice is steady.
      if (!added && textLess(name, it->second)) it->second = name;
    }
    for (const auto& d : old)
      if (!cur.contains(d)) send.droppedFiles.insert(d);
    out.sends.push_back(std::move(send));
  }
  std::vector<const std::pair<const std::string, SyncEntry>*> entries;
  for (const auto& member : ledger) entries.push_back(&member);
  std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return textLess(a->first, b->first); });
  for (const auto* member : entries)
    if (!seen.contains(member->first)) out.removals.push_back({member->first, digests(member->second.files)});
  return out;
}

bool SyncRules::isTwin(const SyncPiece& local, const SyncPiece& incoming) {
  // Without the emptiness test, two pieces that both have no files would count as twins.
  return local.id != incoming.id && !local.files.empty() && local.files == incoming.files;
}

SyncRules::Arrival SyncRules::arrival(const Incoming& incoming, const std::optional<SyncEntry>& entry,
                                      const std::optional<Time>& dirtySince,
                                      const std::vector<SyncPiece>& localPieces) {
  auto local = std::find_if(localPieces.begin(), localPieces.end(),
                            [&](const SyncPiece& p) { return p.id == incoming.piece.id; });
  bool hasLocal = local != localPieces.end();
  // The edit must be strictly later: one dated the same instant as the cloud's change gives way to
  // the incoming piece.
  if (hasLocal && dirtySince && (!entry || local->fingerprint() != entry->fingerprint) &&
      *dirtySince > incoming.changedAt)
    return Arrival::keepLocal();
  if (!hasLocal && !entry) {
    auto twin = std::find_if(localPieces.begin(), localPieces.end(),
                             [&](const SyncPiece& p) { return isTwin(p, incoming.piece); });
    if (twin != localPieces.end()) {
      // Both devices compare the same two keys, so both keep the lower: with keys A and B, the
      // holder of A drops B, and the holder of B files A in its place.
      if (textLess(twin->key(), incoming.piece.key())) return Arrival::dropIncoming();
      return Arrival::file(twin->id, true);
    }
  }
  return Arrival::file(hasLocal ? std::optional<Uuid>(local->id) : std::nullopt, false);
}

}  // namespace chorvale::sync
