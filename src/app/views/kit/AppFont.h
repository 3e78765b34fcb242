#pragma once

#include <QFont>
#include <filesystem>
#include <functional>
#include <optional>

// The interface typeface, Inter Display in five weights, registered from the
// resource bundle once per process and handed out per weight and size from a
// cache. Sizes are device-independent pixels. Main thread only.
namespace halvora::AppFont {

enum class W { regular, medium, semibold, bold, extrabold };

// Where the resource bundle is; set once at start-up. Without it, or when it
// answers nothing, every font file counts as missing from the bundle.
using BundleLookup = std::function<std::optional<std::filesystem::path>()>;
void setBundleLookup(BundleLookup lookup);

// Registers the five files once; later calls return at once. Problems are
// logged in one warning, success in one information line; never fails.
void registerIfNeeded();

// The font for a size and weight; the system font of that size when the
// weight's file is missing or unusable. The reference stays valid for the
// life of the process. Qt draws every font at a whole number of pixels, so
// text at a fractional size goes through ScaledFont.
const QFont& inter(double size, W weight);

// Forgets the registration and the cache and removes the registered files,
// so a test can register again from another bundle.
void resetForTesting();

}  // namespace halvora::AppFont
