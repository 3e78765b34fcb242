#include "app/state/Banner.h"

#include <utility>

#include "platform/random/Uuid.h"

namespace halvora {

Banner::Banner(std::string title, std::string body, Kind kind)
    : id(Uuid::generate()), title(std::move(title)), body(std::move(body)), kind(kind) {}

}  // namespace halvora
