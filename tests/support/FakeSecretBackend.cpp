#include "support/FakeSecretBackend.h"

#include <algorithm>

#include "platform/secret/SecretStatus.h"

namespace halvora::test {

SecretBackend::Lookup FakeSecretBackend::copyMatching(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  Lookup result;
  if (auto fault = takeFault(Operation::copyMatching)) {
    result.status = *fault;
  } else if (auto it = items_.find({service, account}); it == items_.end()) {
    result.status = SecretStatus::itemNotFound;
  } else {
    result.status = SecretStatus::success;
    result.data = it->second;
  }
  record(Operation::copyMatching, service, account, {}, result.status);
  return result;
}

int FakeSecretBackend::update(const std::string& service, const std::string& account, const std::string& data) {
  std::lock_guard lock(mutex_);
  int status = SecretStatus::success;
  if (auto fault = takeFault(Operation::update)) {
    status = *fault;
  } else if (auto it = items_.find({service, account}); it == items_.end()) {
    status = SecretStatus::itemNotFound;
  } else {
    it->second = data;
  }
  return record(Operation::update, service, account, data, status);
}

int FakeSecretBackend::add(const std::string& service, const std::string& account, const std::string& data) {
  std::lock_guard lock(mutex_);
  int status = SecretStatus::success;
  if (auto fault = takeFault(Operation::add)) {
    status = *fault;
  } else if (!items_.emplace(Key{service, account}, data).second) {
    status = SecretStatus::duplicateItem;
  }
  return record(Operation::add, service, account, data, status);
}

int FakeSecretBackend::remove(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  int status = SecretStatus::success;
  if (auto fault = takeFault(Operation::remove)) {
    status = *fault;
  } else if (items_.erase({service, account}) == 0) {
    status = SecretStatus::itemNotFound;
  }
  return record(Operation::remove, service, account, {}, status);
}

void FakeSecretBackend::failNext(Operation operation, int status, int times) {
  std::lock_guard lock(mutex_);
  auto& queue = queued_[operation];
  for (int i = 0; i < times; ++i) queue.push_back(status);
}

void FakeSecretBackend::failAll(int status) {
  std::lock_guard lock(mutex_);
  all_ = status;
}

void FakeSecretBackend::clearFaults() {
  std::lock_guard lock(mutex_);
  queued_.clear();
  all_.reset();
}

void FakeSecretBackend::seed(const std::string& service, const std::string& account, const std::string& data) {
  std::lock_guard lock(mutex_);
  items_[{service, account}] = data;
}

std::optional<std::string> FakeSecretBackend::stored(const std::string& service, const std::string& account) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find({service, account});
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

std::size_t FakeSecretBackend::itemCount() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

std::vector<FakeSecretBackend::Call> FakeSecretBackend::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::size_t FakeSecretBackend::callCount(Operation operation) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(calls_.begin(), calls_.end(), [&](const Call& call) { return call.operation == operation; }));
}

std::optional<int> FakeSecretBackend::takeFault(Operation operation) {
  if (all_) return all_;
  auto it = queued_.find(operation);
  if (it == queued_.end() || it->second.empty()) return std::nullopt;
  int status = it->second.front();
  it->second.pop_front();
  if (status == SecretStatus::success) return std::nullopt;
  return status;
}

int FakeSecretBackend::record(Operation operation, const std::string& service, const std::string& account,
                              const std::string& data, int status) {
  calls_.push_back(Call{operation, service, account, data, status});
  return status;
}

}  // namespace halvora::test
