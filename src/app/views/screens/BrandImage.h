#pragma once

#include <QImage>
#include <filesystem>
#include <functional>
#include <optional>

// The two logo pictures of the resource bundle: "logo_dark.png" for light
// backgrounds (the sign-in card), "logo_light.png" for the orange header.
// Each is read once, on first use, and kept; a missing or unreadable file
// gives none and the views draw their own stand-in. Main thread only.
namespace halvora::BrandImage {

// Where the resource bundle is; set once at start-up. Without it both
// pictures are absent.
using BundleLookup = std::function<std::optional<std::filesystem::path>()>;
void setBundleLookup(BundleLookup lookup);

const std::optional<QImage>& logoDark();
const std::optional<QImage>& logoLight();

// Forgets the lookup and both pictures, so a test can read them again.
void resetForTesting();

}  // namespace halvora::BrandImage
