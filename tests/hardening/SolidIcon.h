#pragma once
// A 32 x 32 icon of one colour, fully opaque: what the save tests write.
#include "platform/graphics/Graphics.h"

namespace hardening_test {

inline platform::TIcon solidIcon(platform::TColor colour) {
    platform::IconImage im;
    im.width = 32;
    im.height = 32;
    im.colour.assign(32 * 32, colour);
    im.mask.assign(32 * 32, 0);
    return platform::TIcon(std::move(im));
}

}  // namespace hardening_test
