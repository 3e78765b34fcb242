#include "support/FakeAtspiBus.h"

#include <dbus/dbus.h>
#include <poll.h>

#include <cstring>
#include <utility>

namespace halvora::test {

namespace {

DBusConnection* connect(const std::string& address) {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
  if (connection && !dbus_bus_register(connection, &error)) {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    connection = nullptr;
  }
  dbus_error_free(&error);
  if (connection) dbus_connection_set_exit_on_disconnect(connection, FALSE);
  return connection;
}

bool own(DBusConnection* connection, const char* name) {
  DBusError error;
  dbus_error_init(&error);
  const int result = dbus_bus_request_name(connection, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
  dbus_error_free(&error);
  return result == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// An array of pairs of texts: objects by bus name and path (a(so)), or a
// document's attributes (a{ss}).
void appendPairs(DBusMessage* reply, const Pairs& pairs, bool objects) {
  DBusMessageIter args, array, entry;
  dbus_message_iter_init_append(reply, &args);
  dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, objects ? "(so)" : "{ss}", &array);
  for (const auto& [first, second] : pairs) {
    const char* texts[2] = {first.c_str(), second.c_str()};
    dbus_message_iter_open_container(&array, objects ? DBUS_TYPE_STRUCT : DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &texts[0]);
    dbus_message_iter_append_basic(&entry, objects ? DBUS_TYPE_OBJECT_PATH : DBUS_TYPE_STRING, &texts[1]);
    dbus_message_iter_close_container(&array, &entry);
  }
  dbus_message_iter_close_container(&args, &array);
}

void appendVariant(DBusMessage* reply, int type, const void* value) {
  const char signature[2] = {static_cast<char>(type), '\0'};
  DBusMessageIter args, variant;
  dbus_message_iter_init_append(reply, &args);
  dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, signature, &variant);
  dbus_message_iter_append_basic(&variant, type, value);
  dbus_message_iter_close_container(&args, &variant);
}

bool is(const char* actual, const char* expected) { return actual && std::strcmp(actual, expected) == 0; }

}  // namespace

FakeAtspiBus::FakeAtspiBus(std::string address) : address_(std::move(address)) {
  dbus_threads_init_default();
  DBusConnection* registry = connect(address_);
  if (!registry) return;
  peers_.push_back(std::make_unique<Peer>(Peer{registry, dbus_bus_get_unique_name(registry), {}}));
  ready_ = own(registry, "org.a11y.Bus") && own(registry, "org.a11y.atspi.Registry");
  thread_ = std::thread([this] { serve(); });
}

FakeAtspiBus::~FakeAtspiBus() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (const auto& peer : peers_) {
    dbus_connection_close(peer->connection);
    dbus_connection_unref(peer->connection);
  }
}

std::size_t FakeAtspiBus::addApplication(Objects objects) {
  DBusConnection* connection = connect(address_);
  std::lock_guard lock(mutex_);
  if (!connection) {
    ready_ = false;
    return 0;
  }
  peers_.push_back(
      std::make_unique<Peer>(Peer{connection, dbus_bus_get_unique_name(connection), std::move(objects)}));
  return peers_.size() - 1;
}

void FakeAtspiBus::setAttribute(std::size_t application, const std::string& path, const std::string& key,
                                std::string value) {
  std::lock_guard lock(mutex_);
  peers_.at(application)->objects[path].attributes[key] = std::move(value);
}

void FakeAtspiBus::serve() {
  while (!stop_) {
    std::vector<pollfd> ready;
    {
      std::lock_guard lock(mutex_);
      for (const auto& peer : peers_) {
        int fd = -1;
        if (dbus_connection_get_unix_fd(peer->connection, &fd)) ready.push_back({fd, POLLIN, 0});
      }
    }
    ::poll(ready.data(), ready.size(), 20);
    std::lock_guard lock(mutex_);
    for (const auto& peer : peers_) {
      dbus_connection_read_write(peer->connection, 0);
      while (DBusMessage* message = dbus_connection_pop_message(peer->connection)) {
        if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL) answer(*peer, message);
        dbus_message_unref(message);
      }
      dbus_connection_flush(peer->connection);
    }
  }
}

void FakeAtspiBus::answer(Peer& peer, DBusMessage* call) {
  const char* member = dbus_message_get_member(call);
  const char* path = dbus_message_get_path(call);
  DBusMessage* reply = dbus_message_new_method_return(call);
  bool answered = false;
  if (&peer == peers_.front().get()) {
    if (is(member, "GetAddress")) {
      const char* address = address_.c_str();
      answered = dbus_message_append_args(reply, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID);
    } else if (is(member, "Get") && is(path, "/org/a11y/bus")) {
      const dbus_bool_t on = TRUE;
      appendVariant(reply, DBUS_TYPE_BOOLEAN, &on);
      answered = true;
    } else if (is(member, "GetChildren") && is(path, kRoot)) {
      Pairs applications;
      for (std::size_t i = 1; i < peers_.size(); ++i) applications.emplace_back(peers_[i]->name, kRoot);
      appendPairs(reply, applications, true);
      answered = true;
    }
  } else if (const auto found = peer.objects.find(path ? path : ""); found != peer.objects.end()) {
    const Object& object = found->second;
    answered = true;
    if (is(member, "GetChildren")) {
      Pairs children;
      for (const std::string& child : object.children) children.emplace_back(peer.name, child);
      appendPairs(reply, children, true);
    } else if (is(member, "GetState")) {
      const dbus_uint32_t words[2] = {static_cast<dbus_uint32_t>(object.states),
                                      static_cast<dbus_uint32_t>(object.states >> 32)};
      const dbus_uint32_t* data = words;
      dbus_message_append_args(reply, DBUS_TYPE_ARRAY, DBUS_TYPE_UINT32, &data, 2, DBUS_TYPE_INVALID);
    } else if (is(member, "GetRole")) {
      dbus_message_append_args(reply, DBUS_TYPE_UINT32, &object.role, DBUS_TYPE_INVALID);
    } else if (is(member, "Get")) {
      const char* name = object.name.c_str();
      appendVariant(reply, DBUS_TYPE_STRING, &name);
    } else if (is(member, "GetAttributes")) {
      appendPairs(reply, Pairs(object.attributes.begin(), object.attributes.end()), false);
    } else {
      answered = false;
    }
  }
  if (!answered) {
    dbus_message_unref(reply);
    reply = dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "not played here");
  }
  dbus_connection_send(peer.connection, reply, nullptr);
  dbus_message_unref(reply);
}

}  // namespace halvora::test
