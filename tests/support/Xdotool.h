#pragma once

#include <string>
#include <vector>

namespace halvora::test {

// Runs `xdotool <arguments>` against `display` (":N") and waits for it;
// true when it exited with status 0.
bool xdotool(const std::string& display, const std::vector<std::string>& arguments);

}  // namespace halvora::test
