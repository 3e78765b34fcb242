#include "core/secure/FileSecretBackend.h"

#include <cerrno>
#include <exception>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/log/Log.h"
#include "core/store/StoreFile.h"
#include "platform/crypto/Crypto.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/DurableFile.h"
#include "platform/fs/Syscalls.h"
#include "platform/json/JsonFields.h"
#include "platform/secret/SecretStatus.h"

namespace halvora {
namespace {

// Throws std::exception when the text is not a file of ours.
std::map<std::pair<std::string, std::string>, std::string> decode(const std::string& text) {
  const nlohmann::json json = JsonFields::parse(text);
  if (!json.is_object()) throw std::invalid_argument("not an object");
  std::map<std::pair<std::string, std::string>, std::string> items;
  for (const auto& [service, accounts] : json.items()) {
    if (!accounts.is_object()) throw std::invalid_argument("a service that is not an object");
    for (const auto& [account, data] : accounts.items())
      items[{service, account}] = Crypto::base64Decode(data.get<std::string>());
  }
  return items;
}

}  // namespace

FileSecretBackend::FileSecretBackend(std::filesystem::path file, Clock& clock) : file_(std::move(file)), clock_(clock) {}

int FileSecretBackend::load(Items& items) {
  items.clear();
  std::error_code failure;
  std::optional<std::string> content = AtomicFile::read(file_, &failure);
  // It may hold the only copy of the device key: never written over
  // while it cannot be read.
  if (failure) return SecretStatus::fromErrno(failure.value());
  if (!content) return SecretStatus::success;
  try {
    items = decode(*content);
    return SecretStatus::success;
  } catch (const std::exception&) {
    // The parser's message may quote the content, so it stays out of the
    // log. Moved aside rather than copied, so that later reads find no
    // file and make no further copies.
    const std::filesystem::path aside = StoreFile::corruptCopyPath(file_, clock_.now());
    if (Syscalls::current().rename(file_.c_str(), aside.c_str()) != 0) {
      Log::warn("KeychainStore: " + file_.filename().string() + " could not be decoded, nor moved aside");
      return SecretStatus::failed;
    }
    Log::warn("KeychainStore: " + file_.filename().string() + " could not be decoded; moved it aside as " +
              aside.filename().string() + " and starting empty");
    return SecretStatus::success;
  }
}

int FileSecretBackend::store(const Items& items) {
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [key, data] : items) json[key.first][key.second] = Crypto::base64Encode(data);
  return DurableFile::write(json.dump(), file_) ? SecretStatus::success : SecretStatus::failed;
}

SecretBackend::Lookup FileSecretBackend::copyMatching(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  Items items;
  Lookup result{.status = load(items)};
  if (result.status != SecretStatus::success) return result;
  auto found = items.find({service, account});
  if (found == items.end()) return {.status = SecretStatus::itemNotFound};
  result.data = std::move(found->second);
  return result;
}

int FileSecretBackend::update(const std::string& service, const std::string& account, const std::string& data) {
  std::lock_guard lock(mutex_);
  Items items;
  if (int status = load(items)) return status;
  auto found = items.find({service, account});
  if (found == items.end()) return SecretStatus::itemNotFound;
  found->second = data;
  return store(items);
}

int FileSecretBackend::add(const std::string& service, const std::string& account, const std::string& data) {
  std::lock_guard lock(mutex_);
  Items items;
  if (int status = load(items)) return status;
  if (!items.emplace(std::pair{service, account}, data).second) return SecretStatus::duplicateItem;
  return store(items);
}

int FileSecretBackend::remove(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  Items items;
  if (int status = load(items)) return status;
  if (items.erase({service, account}) == 0) return SecretStatus::itemNotFound;
  return store(items);
}

std::optional<std::vector<FileSecretBackend::Item>> FileSecretBackend::items() {
  std::lock_guard lock(mutex_);
  Items items;
  if (load(items) != SecretStatus::success) return std::nullopt;
  std::vector<Item> all;
  for (auto& [key, data] : items) all.push_back({key.first, key.second, std::move(data)});
  return all;
}

bool FileSecretBackend::discard() {
  std::lock_guard lock(mutex_);
  return Syscalls::current().unlink(file_.c_str()) == 0 || errno == ENOENT;
}

}  // namespace halvora
