/*
 * Converts cloud records to JSON and back in three shapes: the form the server stores, the system
 * fields, and an archive holding both. formOf and recordOf do the shared work on type, name and
 * fields, with valueForm and valueOf handling a single field; archived and unarchive add the zone
 * and the system fields around them. Reading is all or nothing: one malformed part makes the whole
 * record come back as nothing, not as a partial record. The system fields are kept as bytes and
 * parsed again when the change tag is asked for.
 */
#include "platform/cloud_record.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/base64.hpp"
#include "platform/json.hpp"

namespace chorvale::platform {

using Json = nlohmann::ordered_json;

namespace {

// Null both when the field is absent and when it holds another kind, so the typed getters need no
// check of their own.
template <class T>
const T* held(const RecordValue* v) {
  return v ? std::get_if<T>(v) : nullptr;
}

std::string asText(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }
Bytes asBytes(std::string_view text) { return {text.begin(), text.end()}; }

bool isDigest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Each value becomes an object whose one key names its kind: 5 is written as {"int":5}. Without
// the kind, a text and bytes could not be told apart on reading, both being JSON strings.
Json valueForm(const RecordValue& value) {
  struct Writer {
    Json operator()(std::int64_t v) const { return {{"int", v}}; }
    Json operator()(const Bytes& v) const { return {{"bytes", base64Encode(v)}}; }
    Json operator()(const std::string& v) const { return {{"text", v}}; }
    Json operator()(const RecordDate& v) const { return {{"date", v.seconds}}; }
    Json operator()(const RecordAsset& v) const { return {{"asset", {{"size", v.size}, {"sha256", v.sha256}}}}; }
  };
  return std::visit(Writer{}, value);
}

std::optional<RecordValue> valueOf(const Json& form) {
  if (!form.is_object() || form.size() != 1) return std::nullopt;
  auto only = form.begin();
  const std::string& kind = only.key();
  const Json& v = only.value();
  if (kind == "int" && v.is_number_integer()) return RecordValue(v.get<std::int64_t>());
  if (kind == "text" && v.is_string()) return RecordValue(v.get<std::string>());
  if (kind == "bytes" && v.is_string()) {
    auto bytes = base64Decode(v.get<std::string>());
    if (!bytes) return std::nullopt;
    return RecordValue(std::move(*bytes));
  }
  if (kind == "date" && v.is_number()) {
    auto seconds = v.get<double>();
    if (!std::isfinite(seconds)) return std::nullopt;
    return RecordValue(RecordDate{seconds});
  }
  if (kind == "asset" && v.is_object()) {
    auto size = v.find("size");
    auto sha = v.find("sha256");
    if (size == v.end() || !size->is_number_integer() || sha == v.end() || !sha->is_string()) return std::nullopt;
    // fileURL and keeper stay empty, since the form carries no file; the result therefore differs
    // from the asset written out if that one had a path.
    RecordAsset asset;
    asset.size = size->get<std::int64_t>();
    asset.sha256 = sha->get<std::string>();
    if (asset.size < 0 || !isDigest(asset.sha256)) return std::nullopt;
    return RecordValue(std::move(asset));
  }
  return std::nullopt;
}

Json formOf(const CloudRecord& record) {
  Json fields = Json::object();
  for (const auto& [key, value] : record.fields()) fields[key] = valueForm(value);
  return {{"recordType", record.recordType()}, {"recordName", record.recordID().recordName}, {"fields", fields}};
}

// The zone comes from the caller because the stored form does not hold it. Keys other than the
// three read here are ignored, which lets an archive pass through with its extra ones.
std::optional<CloudRecord> recordOf(const Json& form, const RecordZoneID& zone) {
  if (!form.is_object()) return std::nullopt;
  auto type = form.find("recordType");
  auto name = form.find("recordName");
  auto fields = form.find("fields");
  if (type == form.end() || !type->is_string() || name == form.end() || !name->is_string() || fields == form.end() ||
      !fields->is_object())
    return std::nullopt;
  CloudRecord record(type->get<std::string>(), RecordID{name->get<std::string>(), zone});
  for (auto field = fields->begin(); field != fields->end(); ++field) {
    auto v = valueOf(field.value());
    if (!v) return std::nullopt;
    record.set(field.key(), std::move(*v));
  }
  return record;
}

// Malformed text throws in the JSON library; catching it here lets the readers treat it like any
// other bad input.
std::optional<Json> parsed(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// The pointer leads into the field list. Setting a new key may move that list and leave the
// pointer dangling, so do not hold it across changes.
const RecordValue* CloudRecord::value(std::string_view key) const {
  for (const auto& [k, v] : fields_)
    if (k == key) return &v;
  return nullptr;
}

void CloudRecord::set(const std::string& key, RecordValue value) {
  for (auto& [k, v] : fields_)
    if (k == key) {
      // Overwriting in place keeps keys unique and in first-set order, which record equality also
      // compares.
      v = std::move(value);
      return;
    }
  fields_.emplace_back(key, std::move(value));
}

const std::int64_t* CloudRecord::integer(std::string_view key) const { return held<std::int64_t>(value(key)); }
const Bytes* CloudRecord::bytes(std::string_view key) const { return held<Bytes>(value(key)); }
const std::string* CloudRecord::text(std::string_view key) const { return held<std::string>(value(key)); }
const RecordDate* CloudRecord::date(std::string_view key) const { return held<RecordDate>(value(key)); }
const RecordAsset* CloudRecord::asset(std::string_view key) const { return held<RecordAsset>(value(key)); }

Bytes CloudRecord::makeSystemFields(const std::string& recordType, const RecordID& id, const std::string& tag) {
  Json fields = {{"recordType", recordType}, {"recordName", id.recordName}, {"zone", id.zoneID.zoneName}, {"tag", tag}};
  return asBytes(fields.dump());
}

std::optional<CloudRecord> CloudRecord::fromSystemFields(const Bytes& fields) {
  auto form = parsed(asText(fields));
  if (!form || !form->is_object()) return std::nullopt;
  // All four must be texts before the reads below, since get would throw on another kind.
  for (const char* key : {"recordType", "recordName", "zone", "tag"}) {
    auto it = form->find(key);
    if (it == form->end() || !it->is_string()) return std::nullopt;
  }
  CloudRecord record((*form)["recordType"].get<std::string>(),
                     RecordID{(*form)["recordName"].get<std::string>(), {(*form)["zone"].get<std::string>()}});
  record.systemFields_ = fields;
  return record;
}

std::optional<std::string> CloudRecord::changeTag() const {
  // setSystemFields takes any bytes, so they are checked again here; unreadable ones give no tag.
  if (!systemFields_) return std::nullopt;
  auto form = parsed(asText(*systemFields_));
  if (!form || !form->is_object()) return std::nullopt;
  auto tag = form->find("tag");
  if (tag == form->end() || !tag->is_string()) return std::nullopt;
  return tag->get<std::string>();
}

std::string CloudRecord::form() const { return jsonText(formOf(*this)); }

std::optional<CloudRecord> CloudRecord::fromForm(std::string_view text, const RecordZoneID& zone) {
  auto form = parsed(text);
  if (!form) return std::nullopt;
  return recordOf(*form, zone);
}

Bytes CloudRecord::archived() const {
  auto form = formOf(*this);
  form["zone"] = recordID_.zoneID.zoneName;
  // Base64 because the system fields may be arbitrary bytes, which a JSON string cannot hold.
  if (systemFields_) form["systemFields"] = base64Encode(*systemFields_);
  return asBytes(jsonText(form));
}

std::optional<CloudRecord> CloudRecord::unarchive(const Bytes& archive) {
  auto form = parsed(asText(archive));
  if (!form || !form->is_object()) return std::nullopt;
  auto zone = form->find("zone");
  if (zone == form->end() || !zone->is_string()) return std::nullopt;
  auto record = recordOf(*form, {zone->get<std::string>()});
  if (!record) return std::nullopt;
  // A missing key is fine and leaves the record without system fields; one that is present but
  // unreadable rejects the archive.
  if (auto fields = form->find("systemFields"); fields != form->end()) {
    if (!fields->is_string()) return std::nullopt;
    auto bytes = base64Decode(fields->get<std::string>());
    if (!bytes) return std::nullopt;
    record->systemFields_ = std::move(*bytes);
  }
  return record;
}

bool CloudError::isRetryable() const {
  switch (code) {
    case Code::networkUnavailable:
    case Code::networkFailure:
    case Code::serviceUnavailable:
    case Code::requestRateLimited:
    case Code::notAuthenticated:
    case Code::operationCancelled:
    case Code::zoneBusy:
      return true;
    default:
      return false;
  }
}

std::shared_ptr<const void> removingWhenDone(std::filesystem::path file) {
  struct Remover {
    std::filesystem::path file;
    explicit Remover(std::filesystem::path f) : file(std::move(f)) {}
    // A copy would remove the file in its own destructor while the first still holds it.
    Remover(const Remover&) = delete;
    Remover& operator=(const Remover&) = delete;
    ~Remover() {
      // Taking an error code keeps the destructor from throwing over a failed removal; a file
      // already gone is no error.
      std::error_code ec;
      std::filesystem::remove(file, ec);
    }
  };
  // The shared pointer remembers how to destroy a Remover although its type is void, so the last
  // copy to go runs the removal.
  return std::make_shared<const Remover>(std::move(file));
}

bool isWeakTag(std::string_view tag) { return tag.starts_with("W/"); }

}  // namespace chorvale::platform
