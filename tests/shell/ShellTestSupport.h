#pragma once
#include <string>

#include "platform/graphics/Graphics.h"
#include "platform/shell/Shell.h"

namespace shell_test {

inline std::string fixture(const std::string& name) { return std::string(QUARVEL_FIXTURE_DIR) + "/" + name; }
inline std::string stockLibrary() { return std::string(QUARVEL_BINARY_DIR) + "/system/SHELL32.dll"; }

inline platform::TIcon extract(const std::string& path, uint16_t index) {
    uint16_t i = index;
    return platform::ExtractAssociatedIcon(path, i);
}

// The icon drawn onto a new (white) bitmap of its own size.
inline platform::TBitmap overWhite(const platform::TIcon& icon) {
    platform::TBitmap target(icon.Width(), icon.Height());
    icon.DrawOn(target, 0, 0);
    return target;
}

inline constexpr platform::TColor rgb(uint32_t rrggbb) {
    return platform::makeColor(uint8_t(rrggbb >> 16), uint8_t(rrggbb >> 8), uint8_t(rrggbb));
}

// Icon metrics set for one test and put back afterwards.
struct MetricsScope {
    MetricsScope(int cx, int cy) { platform::IconMetrics::set(cx, cy); }
    ~MetricsScope() { platform::IconMetrics::reset(); }
};

}  // namespace shell_test
