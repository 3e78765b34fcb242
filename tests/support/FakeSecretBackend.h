#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/secret/SecretBackend.h"

namespace halvora::test {

// An in-memory SecretBackend with the same status contract as the real one
// (update or lookup of a missing item -> itemNotFound, add of an existing
// item -> duplicateItem, remove of a missing item -> itemNotFound), plus
// fault injection and a record of every call. Thread-safe:
//
//   FakeSecretBackend secrets;
//   secrets.failNext(FakeSecretBackend::Operation::update, SecretStatus::interactionNotAllowed, 2);
//   secrets.failAll(SecretStatus::notAvailable);   // a machine without a store
//   secrets.clearFaults();
//   EXPECT_EQ(secrets.callCount(FakeSecretBackend::Operation::add), 1u);
//   EXPECT_EQ(secrets.stored("svc", "acct"), "data");
//
// A call that answers an injected fault leaves the store untouched.
class FakeSecretBackend final : public SecretBackend {
 public:
  enum class Operation { copyMatching, update, add, remove };

  struct Call {
    Operation operation;
    std::string service;
    std::string account;
    std::string data;  // what update/add were given; empty for copyMatching/remove
    int status;        // what the call answered
  };

  Lookup copyMatching(const std::string& service, const std::string& account) override;
  int update(const std::string& service, const std::string& account, const std::string& data) override;
  int add(const std::string& service, const std::string& account, const std::string& data) override;
  int remove(const std::string& service, const std::string& account) override;

  // The next `times` calls of `operation` answer `status`, after any faults
  // already queued for it. A queued SecretStatus::success lets that call run
  // normally, so sequences like fail, succeed, fail can be scripted.
  void failNext(Operation operation, int status, int times = 1);
  // Every call of every operation answers `status` until clearFaults().
  void failAll(int status);
  // Drops queued faults and failAll.
  void clearFaults();

  // Direct access to the store, bypassing faults and the call record.
  void seed(const std::string& service, const std::string& account, const std::string& data);
  std::optional<std::string> stored(const std::string& service, const std::string& account) const;
  std::size_t itemCount() const;

  // Every call so far, in order.
  std::vector<Call> calls() const;
  std::size_t callCount(Operation operation) const;

 private:
  using Key = std::pair<std::string, std::string>;

  // The injected fault for this call, if any; consumes a queued one.
  std::optional<int> takeFault(Operation operation);
  int record(Operation operation, const std::string& service, const std::string& account,
             const std::string& data, int status);

  mutable std::mutex mutex_;
  std::map<Key, std::string> items_;
  std::map<Operation, std::deque<int>> queued_;
  std::optional<int> all_;
  std::vector<Call> calls_;
};

}  // namespace halvora::test
