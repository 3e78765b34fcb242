#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace halvora::test {

// One ordered list of calls made on fakes, each written "name(arg, arg)":
// numbers in decimal, texts as they are, an absent optional as "nil", bools
// as true/false. Tests compare it with a golden list. Thread-safe.
class CallLog {
 public:
  template <class... Args>
  void add(const std::string& name, const Args&... args) {
    std::ostringstream line;
    line << name;
    if constexpr (sizeof...(Args) > 0) {
      line << '(';
      bool first = true;
      ((line << (first ? "" : ", ") << text(args), first = false), ...);
      line << ')';
    }
    std::lock_guard lock(mutex_);
    calls_.push_back(line.str());
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The calls so far, forgetting them.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }
  void clear() { take(); }
  // How many calls begin with `prefix`.
  std::size_t count(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& call : calls_) n += call.starts_with(prefix) ? 1 : 0;
    return n;
  }

 private:
  template <class T>
  static std::string text(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
      return value ? "true" : "false";
    } else if constexpr (std::is_arithmetic_v<T>) {
      std::ostringstream out;
      out << value;
      return out.str();
    } else if constexpr (requires { value.has_value(); *value; }) {
      return value ? text(*value) : "nil";
    } else {
      return std::string(value);
    }
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace halvora::test
