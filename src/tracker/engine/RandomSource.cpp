#include "tracker/engine/RandomSource.h"

#include <array>
#include <cstring>

#include "platform/crypto/Crypto.h"
#include "platform/random/Uuid.h"

namespace halvora {

RandomSource::RandomSource(Draw draw) : draw_(std::move(draw)) {}

RandomSource RandomSource::system() {
  return RandomSource([] {
    const std::string bytes = Crypto::randomBytes(sizeof(std::uint64_t));
    std::uint64_t value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
  });
}

std::uint64_t RandomSource::next() {
  std::lock_guard lock(mutex_);
  return draw_();
}

int RandomSource::uniform(int low, int high) {
  const auto span = static_cast<std::uint64_t>(high - low) + 1;
  return low + static_cast<int>(next() % span);
}

std::string RandomSource::uuid() {
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    const std::uint64_t bits = next();
    std::memcpy(bytes.data() + i, &bits, 8);
  }
  return Uuid::fromRandomBytes(bytes);
}

}  // namespace halvora
