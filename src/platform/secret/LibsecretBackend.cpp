#include "platform/secret/LibsecretBackend.h"

#include <libsecret/secret.h>

#include <memory>
#include <utility>

#include "platform/secret/SecretStatus.h"

namespace halvora {
namespace {

// The SecretService every call talks through. It differs from libsecret's
// in two ways:
// - Its prompts always fail: libsecret shows a prompt whenever the service
//   asks for one (to unlock a collection, to confirm a deletion, ...), and a
//   background agent must never do that.
// - It uses the bus connection it is given. libsecret's constructor (0.20
//   and later) pins every SecretService to GLib's shared session
//   connection, which is cached for the life of the process and ends the
//   process when the bus goes away; ours undoes that pin, so each call
//   connects afresh.
struct HalvoraSecretService {
  SecretService parent;
};
struct HalvoraSecretServiceClass {
  SecretServiceClass parent_class;
};

G_DEFINE_TYPE(HalvoraSecretService, halvora_secret_service, SECRET_TYPE_SERVICE)

constexpr const char* promptRefused = "the secret service asked for a prompt, which a background agent never shows";

GVariant* refusePromptSync(SecretService*, SecretPrompt*, GCancellable*, const GVariantType*, GError** error) {
  g_set_error_literal(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED, promptRefused);
  return nullptr;
}

void refusePromptAsync(SecretService* self, SecretPrompt*, const GVariantType*, GCancellable* cancellable,
                       GAsyncReadyCallback callback, gpointer userData) {
  GTask* task = g_task_new(self, cancellable, callback, userData);
  g_task_return_new_error(task, SECRET_ERROR, SECRET_ERROR_IS_LOCKED, "%s", promptRefused);
  g_object_unref(task);
}

GVariant* refusePromptFinish(SecretService*, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

GObject* constructOnGivenConnection(GType type, guint count, GObjectConstructParam* properties) {
  GObject* object = G_OBJECT_CLASS(halvora_secret_service_parent_class)->constructor(type, count, properties);
  // With a bus type set, the proxy would ignore "g-connection".
  g_object_set(object, "g-bus-type", G_BUS_TYPE_NONE, nullptr);
  return object;
}

void halvora_secret_service_init(HalvoraSecretService*) {}

void halvora_secret_service_class_init(HalvoraSecretServiceClass* klass) {
  G_OBJECT_CLASS(klass)->constructor = constructOnGivenConnection;
  klass->parent_class.prompt_sync = refusePromptSync;
  klass->parent_class.prompt_async = refusePromptAsync;
  klass->parent_class.prompt_finish = refusePromptFinish;
}

// A named deleter, not a lambda: in an alias template a lambda's type may
// differ from one use of the alias to the next (clang gives each its own),
// and a GObjectPtr made in one function could not be passed to another.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GCharPtr = std::unique_ptr<gchar, decltype([](gchar* text) { g_free(text); })>;
using ErrorPtr = std::unique_ptr<GError, decltype([](GError* error) { g_error_free(error); })>;
using AttributesPtr = std::unique_ptr<GHashTable, decltype([](GHashTable* table) { g_hash_table_unref(table); })>;
using ValuePtr = std::unique_ptr<SecretValue, decltype([](SecretValue* value) { secret_value_unref(value); })>;
using ItemList = std::unique_ptr<GList, decltype([](GList* list) { g_list_free_full(list, g_object_unref); })>;

thread_local std::string lastFailure;

const SecretSchema* schema() {
  static const SecretSchema value = {
      "com.halvora.app.GenericPassword",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &value;
}

int answer(int status, std::string why = {}) {
  lastFailure = std::move(why);
  return status;
}

// The bus or the service is not there, or stopped answering: nothing to
// talk to right now.
bool unreachable(const GError& error) {
  if (error.domain == G_IO_ERROR) {
    switch (error.code) {
      case G_IO_ERROR_CLOSED:
      case G_IO_ERROR_TIMED_OUT:
      case G_IO_ERROR_BROKEN_PIPE:  // also "connection closed"
      case G_IO_ERROR_NOT_CONNECTED:
        return true;
      default:
        return false;
    }
  }
  if (error.domain != G_DBUS_ERROR) return false;
  switch (error.code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:  // not running, not activatable
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_TIMED_OUT:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:  // activation failed
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
    case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
      return true;
    default:
      return false;
  }
}

int statusOf(const GError& error) {
  if (error.domain == SECRET_ERROR && error.code == SECRET_ERROR_IS_LOCKED) return SecretStatus::interactionNotAllowed;
  if (error.domain == SECRET_ERROR && error.code == SECRET_ERROR_NO_SUCH_OBJECT) return SecretStatus::itemNotFound;
  if (unreachable(error)) return SecretStatus::notAvailable;
  return SecretStatus::failed;
}

// Answers the status of a GError, which it frees.
int fail(GError* raw) {
  ErrorPtr error(raw);
  int status = statusOf(*error);
  return answer(status, status == SecretStatus::itemNotFound ? std::string() : std::string(error->message));
}

// Runs `work` against a Secret Service proxy on a bus connection of its
// own, closed afterwards. A fresh connection finds the session bus again
// after it went away or moved, and keeps us off GLib's shared connection,
// which ends the process when the bus closes.
template <typename Work>
int withService(Work&& work) {
  GError* raw = nullptr;
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  if (!address) return answer(SecretStatus::notAvailable, ErrorPtr(raw)->message);
  GObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
      address.get(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw));
  if (!bus) return answer(SecretStatus::notAvailable, ErrorPtr(raw)->message);

  int status;
  {
    // libsecret's constructor names the service, its object path and
    // interface (passing them here too would leak the first copies).
    GObjectPtr<SecretService> service(static_cast<SecretService*>(g_initable_new(
        halvora_secret_service_get_type(), nullptr, &raw, "g-connection", bus.get(), "flags",
        SECRET_SERVICE_OPEN_SESSION, nullptr)));
    status = service ? work(service.get()) : fail(raw);
  }
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  return status;
}

AttributesPtr attributesOf(const std::string& service, const std::string& account) {
  return AttributesPtr(
      secret_attributes_build(schema(), "service", service.c_str(), "account", account.c_str(), nullptr));
}

// Every item of ours for the pair, locked ones included. Searching never
// unlocks anything: unlocking may prompt.
int findItems(SecretService* secrets, const std::string& service, const std::string& account,
              SecretSearchFlags flags, ItemList& items) {
  AttributesPtr attributes = attributesOf(service, account);
  GError* raw = nullptr;
  items.reset(secret_service_search_sync(secrets, schema(), attributes.get(),
                                         SecretSearchFlags(flags | SECRET_SEARCH_ALL), nullptr, &raw));
  return raw ? fail(raw) : SecretStatus::success;
}

// The collection new items go to, the one the "default" alias names.
// Resolving the alias never creates a collection: that asks the user.
int defaultCollection(SecretService* secrets, GObjectPtr<SecretCollection>& collection) {
  GError* raw = nullptr;
  collection.reset(
      secret_collection_for_alias_sync(secrets, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
  if (raw) return fail(raw);
  if (!collection) {
    return answer(SecretStatus::interactionNotAllowed,
                  "the keyring has no default collection, and creating one needs a prompt");
  }
  return SecretStatus::success;
}

ValuePtr encode(const std::string& data) {
  GCharPtr text(g_base64_encode(reinterpret_cast<const guchar*>(data.data()), data.size()));
  return ValuePtr(secret_value_new(text.get(), -1, "text/plain"));
}

std::string decode(SecretValue* value) {
  gsize size = 0;
  const gchar* text = secret_value_get(value, &size);
  std::string encoded(text, size);  // g_base64_decode wants a terminated string
  gsize length = 0;
  std::unique_ptr<guchar, decltype([](guchar* bytes) { g_free(bytes); })> bytes(
      g_base64_decode(encoded.c_str(), &length));
  return std::string(reinterpret_cast<const char*>(bytes.get()), length);
}

}  // namespace

SecretBackend::Lookup LibsecretBackend::copyMatching(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  Lookup result;
  result.status = withService([&](SecretService* secrets) {
    ItemList items;
    if (int status = findItems(secrets, service, account, SECRET_SEARCH_LOAD_SECRETS, items)) return status;
    if (!items) return answer(SecretStatus::itemNotFound);
    for (GList* node = items.get(); node; node = node->next) {
      auto* item = static_cast<SecretItem*>(node->data);
      if (secret_item_get_locked(item)) continue;
      ValuePtr value(secret_item_get_secret(item));
      if (!value) return answer(SecretStatus::failed, "the secret service returned no secret for an unlocked item");
      result.data = decode(value.get());
      return answer(SecretStatus::success);
    }
    return answer(SecretStatus::interactionNotAllowed, "the item is locked, and unlocking it needs a prompt");
  });
  return result;
}

int LibsecretBackend::update(const std::string& service, const std::string& account, const std::string& data) {
  std::lock_guard lock(mutex_);
  return withService([&](SecretService* secrets) {
    ItemList items;
    if (int status = findItems(secrets, service, account, SECRET_SEARCH_NONE, items)) return status;
    if (!items) return answer(SecretStatus::itemNotFound);
    ValuePtr value = encode(data);
    for (GList* node = items.get(); node; node = node->next) {
      GError* raw = nullptr;
      if (!secret_item_set_secret_sync(static_cast<SecretItem*>(node->data), value.get(), nullptr, &raw)) {
        return fail(raw);
      }
    }
    return answer(SecretStatus::success);
  });
}

int LibsecretBackend::add(const std::string& service, const std::string& account, const std::string& data) {
  std::lock_guard lock(mutex_);
  return withService([&](SecretService* secrets) {
    ItemList items;
    if (int status = findItems(secrets, service, account, SECRET_SEARCH_NONE, items)) return status;
    if (items) return answer(SecretStatus::duplicateItem);

    GObjectPtr<SecretCollection> collection;
    if (int status = defaultCollection(secrets, collection)) return status;

    GError* raw = nullptr;
    std::string label = service + ": " + account;
    GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), schema(), attributesOf(service, account).get(),
                                                        label.c_str(),
                                                        encode(data).get(), SECRET_ITEM_CREATE_NONE, nullptr, &raw));
    return item ? answer(SecretStatus::success) : fail(raw);
  });
}

int LibsecretBackend::remove(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  return withService([&](SecretService* secrets) {
    ItemList items;
    if (int status = findItems(secrets, service, account, SECRET_SEARCH_NONE, items)) return status;
    if (!items) return answer(SecretStatus::itemNotFound);
    for (GList* node = items.get(); node; node = node->next) {
      GError* raw = nullptr;
      if (!secret_item_delete_sync(static_cast<SecretItem*>(node->data), nullptr, &raw)) return fail(raw);
    }
    return answer(SecretStatus::success);
  });
}

std::optional<std::string> LibsecretBackend::whyUnreachable() {
  std::lock_guard lock(mutex_);
  const int status = withService([](SecretService* secrets) {
    GObjectPtr<SecretCollection> collection;
    if (int status = defaultCollection(secrets, collection)) return status;
    // Read from the proxy's properties: asking to unlock would prompt.
    if (secret_collection_get_locked(collection.get())) {
      return answer(SecretStatus::interactionNotAllowed,
                    "the keyring's default collection is locked, and unlocking it needs a prompt");
    }
    return answer(SecretStatus::success);
  });
  if (status == SecretStatus::success) return std::nullopt;
  return lastFailure;
}

std::string LibsecretBackend::lastError() { return lastFailure; }

}  // namespace halvora
