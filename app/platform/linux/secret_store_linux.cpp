#include "platform/linux/secret_store_linux.hpp"

#include <cstdlib>
#include <map>
#include <system_error>

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "platform/base64.hpp"
#include "platform/files.hpp"
#include "platform/linux/xdg.hpp"
#include "platform/log.hpp"

namespace chorvale::platform {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "org.chorvale.Secret",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &s;
}

std::string errorText(GError* e) {
  std::string text = e && e->message ? e->message : "unknown error";
  if (e) g_error_free(e);
  return text;
}

}  // namespace

bool SecretServiceStore::isAvailable() {
  // GLib would start a bus of its own ("autolaunch") when the session has
  // none; look only at a bus that exists.
  std::string address;
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) {
    address = a;
  } else if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::path(run) / "bus", ec))
      address = "unix:path=" + std::string(run) + "/bus";
  }
  if (address.empty()) return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  bool found = false;
  for (const char* method : {"NameHasOwner", "ListActivatableNames"}) {
    const bool owner = std::string_view(method) == "NameHasOwner";
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    method, owner ? g_variant_new("(s)", "org.freedesktop.secrets") : nullptr, nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (!reply) {
      g_clear_error(&error);
      continue;
    }
    if (owner) {
      gboolean has = FALSE;
      g_variant_get(reply, "(b)", &has);
      found = has;
    } else {
      GVariantIter* names = nullptr;
      const char* name = nullptr;
      g_variant_get(reply, "(as)", &names);
      while (g_variant_iter_next(names, "&s", &name))
        found = found || std::string_view(name) == "org.freedesktop.secrets";
      g_variant_iter_free(names);
    }
    g_variant_unref(reply);
    if (found) break;
  }
  g_object_unref(bus);
  return found;
}

std::optional<Bytes> SecretServiceStore::read(std::string_view service, std::string_view account) {
  GError* error = nullptr;
  std::string s(service), a(account);
  SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", s.c_str(), "account",
                                                          a.c_str(), nullptr);
  if (!value) {
    if (error) log("[secrets] " + s + " " + a + " could not be read: " + errorText(error));
    return std::nullopt;
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  Bytes out(reinterpret_cast<const std::uint8_t*>(bytes), reinterpret_cast<const std::uint8_t*>(bytes) + length);
  secret_value_unref(value);
  return out;
}

bool SecretServiceStore::write(std::string_view service, std::string_view account, const Bytes& secret) {
  GError* error = nullptr;
  std::string s(service), a(account);
  SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
                                        static_cast<gssize>(secret.size()), "application/octet-stream");
  std::string label = "Chorvale: " + s + " " + a;
  // An item with the same attributes is replaced.
  gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr,
                                                  &error, "service", s.c_str(), "account", a.c_str(), nullptr);
  secret_value_unref(value);
  if (!ok) log("[secrets] " + s + " " + a + " not written: " + errorText(error));
  return ok;
}

bool SecretServiceStore::remove(std::string_view service, std::string_view account) {
  GError* error = nullptr;
  std::string s(service), a(account);
  secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
  if (error) {
    log("[secrets] " + s + " " + a + " not deleted: " + errorText(error));
    return false;
  }
  return true;
}

namespace {

using nlohmann::json;
using Items = std::map<std::pair<std::string, std::string>, Bytes>;

// Nothing when the file exists but cannot be read as items.
std::optional<Items> readItems(const std::filesystem::path& file, bool* missing) {
  *missing = false;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec) && !ec) {
    *missing = true;
    return Items{};
  }
  auto text = readWholeFile(file, kSmallFileCap);
  if (!text) return std::nullopt;
  try {
    Items items;
    json j = json::parse(*text);
    for (const auto& e : j.at("items")) {
      auto bytes = base64Decode(e.at("secret").get<std::string>());
      if (!bytes) return std::nullopt;
      items[{e.at("service").get<std::string>(), e.at("account").get<std::string>()}] = std::move(*bytes);
    }
    return items;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool saveItems(const std::filesystem::path& file, const Items& items, const std::string& failure) {
  json list = json::array();
  for (const auto& [key, bytes] : items) {
    list.push_back({{"service", key.first}, {"account", key.second}, {"secret", base64Encode(bytes)}});
  }
  try {
    writeFileAtomically(file, json{{"items", list}}.dump(2) + "\n", 0600);
    return true;
  } catch (const std::exception& e) {
    log("[secrets] " + failure + ": " + e.what());
    return false;
  }
}

}  // namespace

OwnerOnlyFileSecretStore::OwnerOnlyFileSecretStore(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path OwnerOnlyFileSecretStore::defaultFile() { return xdg::dataHome() / "chorvale" / "secrets.json"; }

std::optional<Bytes> OwnerOnlyFileSecretStore::read(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  bool missing = false;
  auto items = readItems(file_, &missing);
  if (!items) {
    log("[secrets] " + file_.string() + " could not be read");
    return std::nullopt;
  }
  auto it = items->find({std::string(service), std::string(account)});
  if (it == items->end()) return std::nullopt;
  return it->second;
}

bool OwnerOnlyFileSecretStore::write(std::string_view service, std::string_view account, const Bytes& secret) {
  std::lock_guard lock(mutex_);
  bool missing = false;
  auto items = readItems(file_, &missing);
  if (!items) {
    // Never write over secrets that could not be read; set them aside first.
    std::string why;
    auto moved = setAside(file_, std::chrono::system_clock::now(), &why);
    if (!moved) {
      log("[secrets] " + file_.string() + " could not be read nor set aside (" + why + "); nothing written");
      return false;
    }
    log("[secrets] " + file_.string() + " could not be read; it was set aside as " + moved->filename().string());
    items = Items{};
  }
  (*items)[{std::string(service), std::string(account)}] = secret;
  std::error_code ec;
  if (missing && !std::filesystem::exists(file_.parent_path(), ec)) {
    std::filesystem::create_directories(file_.parent_path(), ec);
    ::chmod(file_.parent_path().c_str(), 0700);
  }
  return saveItems(file_, *items, std::string(service) + " " + std::string(account) + " not written");
}

bool OwnerOnlyFileSecretStore::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  bool missing = false;
  auto items = readItems(file_, &missing);
  if (!items) {
    log("[secrets] " + file_.string() + " could not be read; nothing deleted");
    return false;
  }
  if (items->erase({std::string(service), std::string(account)}) == 0) return true;
  return saveItems(file_, *items, std::string(service) + " " + std::string(account) + " not deleted");
}

std::shared_ptr<SecretStore> makeSecretStore() {
  if (SecretServiceStore::isAvailable()) return std::make_shared<SecretServiceStore>();
  return std::make_shared<OwnerOnlyFileSecretStore>(OwnerOnlyFileSecretStore::defaultFile());
}

}  // namespace chorvale::platform
