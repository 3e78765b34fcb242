#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace halvora {

// The engine's one source of chance: the first flush's jitter and the
// tracking-session ids. Injected so that a scripted session repeats exactly.
// Thread-safe.
class RandomSource {
 public:
  // Returns 64 random bits per call.
  using Draw = std::function<std::uint64_t()>;

  explicit RandomSource(Draw draw);
  // Drawing from the kernel's random source.
  static RandomSource system();

  // Uniform in [low, high].
  int uniform(int low, int high);
  // A version 4 UUID: 36 upper-case characters with hyphens.
  std::string uuid();

 private:
  std::uint64_t next();

  std::mutex mutex_;
  Draw draw_;
};

}  // namespace halvora
