/*
 * Turns the ledger into one JSON document and back, and holds the digest and date conversions the
 * sync shares. Saving goes through encoded and an atomic write; loading goes through decode, whose
 * errors end in an empty ledger. Dates are kept as seconds from 2001 and become clock times in
 * timeOf, with recordDate as the way back.
 */
#include "sync/sync_ledger.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/base64.hpp"
#include "platform/files.hpp"
#include "platform/json.hpp"
#include "platform/sha256.hpp"

namespace chorvale::sync {

namespace jr = platform::json_read;
using nlohmann::json;

namespace {

// Seconds between 1970-01-01 and 2001-01-01.
constexpr std::int64_t kReferenceOffset = 978307200;

// The key serves the error message. NaN and infinities are refused along with other types.
RecordDate dateOf(const json& value, std::string_view key) {
  if (!value.is_number() || !std::isfinite(value.get<double>()))
    throw platform::JsonDecodingError("The value of \"" + std::string(key) + "\" is not a date.");
  return {value.get<double>()};
}

}  // namespace

// The three maps are written even when empty, because decode requires them; the optional parts are
// left out when unset.
std::string SyncLedger::encoded() const {
  json doc = json::object();
  json p = json::object();
  for (const auto& [key, entry] : pieces) p[key] = entry.encoded();
  doc["pieces"] = std::move(p);
  json d = json::object();
  for (const auto& [key, date] : dirty) d[key] = date.seconds;
  doc["dirty"] = std::move(d);
  if (account) doc["account"] = account->encoded();
  if (accountDirty) doc["accountDirty"] = accountDirty->seconds;
  json f = json::object();
  for (const auto& [key, bytes] : deferred) f[key] = platform::base64Encode(bytes);
  doc["deferred"] = std::move(f);
  if (engineState) {
    // The engine's own JSON document, kept as it is.
    try {
      // Embedded as JSON rather than as quoted text. What does not parse is stored as a string,
      // and decode tells the two apart by type.
      doc["engineState"] = json::parse(engineState->json);
    } catch (const json::exception&) {
      doc["engineState"] = engineState->json;
    }
  }
  return platform::writeJson(doc, platform::kCompactJson);
}

SyncLedger SyncLedger::decode(std::string_view text) {
  auto doc = json::parse(text);
  jr::object(doc, "ledger");
  SyncLedger out;
  const auto& p = jr::object(jr::required(doc, "pieces"), "pieces");
  for (auto it = p.begin(); it != p.end(); ++it) out.pieces.emplace(it.key(), SyncEntry::decode(it.value()));
  const auto& d = jr::object(jr::required(doc, "dirty"), "dirty");
  for (auto it = d.begin(); it != d.end(); ++it) out.dirty.emplace(it.key(), dateOf(it.value(), it.key()));
  if (const auto* a = jr::optional(doc, "account")) out.account = SyncEntry::decode(*a);
  if (const auto* a = jr::optional(doc, "accountDirty")) out.accountDirty = dateOf(*a, "accountDirty");
  const auto& f = jr::object(jr::required(doc, "deferred"), "deferred");
  for (auto it = f.begin(); it != f.end(); ++it) {
    auto bytes = platform::base64Decode(jr::text(it.value(), it.key()));
    if (!bytes) throw platform::JsonDecodingError("The deferred record \"" + it.key() + "\" is not Base64.");
    out.deferred.emplace(it.key(), std::move(*bytes));
  }
  if (const auto* e = jr::optional(doc, "engineState"))
    out.engineState = platform::SyncEngineSerialization{e->is_string() ? e->get<std::string>() : e->dump()};
  return out;
}

// All or nothing: if one entry fails to decode, the ledger starts empty instead of half filled.
SyncLedger SyncLedger::load(const std::filesystem::path& file) {
  auto bytes = platform::readWholeFile(file, platform::kCatalogueFileCap);
  if (!bytes) return {};
  try {
    return decode(*bytes);
  } catch (const std::exception&) {
    return {};
  }
}

void SyncLedger::save(const std::filesystem::path& file) const {
  try {
    platform::writeFileAtomically(file, encoded());
  } catch (const std::exception&) {}
}

std::string sha256Hex(std::string_view bytes) { return platform::hexLowercase(platform::sha256(bytes)); }

std::string sha256Hex(const platform::Bytes& bytes) {
  return sha256Hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string deviceKind() { return "Linux"; }

RecordDate recordDate(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count() - kReferenceOffset * 1'000'000'000;
  auto whole = ns / 1'000'000'000, part = ns % 1'000'000'000;
  // Division rounds towards zero, so a time before 2001 leaves a negative rest. For 1.25 seconds
  // before, whole is -1 and part -250000000; the correction makes them -2 and 750000000, which
  // again add up to -1.25.
  if (part < 0) {
    part += 1'000'000'000;
    --whole;
  }
  return {static_cast<double>(whole) + static_cast<double>(part) / 1e9};
}

std::chrono::system_clock::time_point timeOf(RecordDate d) {
  using namespace std::chrono;
  // Whole seconds and the fraction apart, so that no nanosecond is lost to
  // the product's rounding.
  // Beyond some three centuries either way the clock's range ends.
  if (!(d.seconds > -9e9)) return system_clock::time_point::min();
  // Written as negations so that NaN, which fails every comparison, is caught by the test above
  // and gives the earliest time. kDistantPast lies below the lower bound and ends there as well.
  if (!(d.seconds < 9e9)) return system_clock::time_point::max();
  // Floor keeps the fraction from going negative: -1.25 gives -2 and 0.75. If the fraction rounds
  // up to a full 1000000000 nanoseconds, the sum below carries it into the next second.
  double whole = std::floor(d.seconds);
  auto ns = static_cast<std::int64_t>(std::llround((d.seconds - whole) * 1e9));
  auto seconds = static_cast<std::int64_t>(whole) + kReferenceOffset;
  return system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(seconds * 1'000'000'000 + ns)));
}

}  // namespace chorvale::sync
