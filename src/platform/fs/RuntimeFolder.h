#pragma once

#include <filesystem>

// The folder for the agent's short-lived private files: the single-instance
// lock and socket, and the pages handed to the browser.
namespace halvora::RuntimeFolder {

// $XDG_RUNTIME_DIR when it is an absolute, real folder of this user that no
// one else may enter, else <config folder>/Halvora/run, created with mode
// 0700. Never the shared temporary folder.
std::filesystem::path path();

}  // namespace halvora::RuntimeFolder
