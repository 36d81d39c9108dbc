#pragma once
// Resizing an icon image by area averaging, keeping its colour, mask and alpha planes consistent.
#include "platform/graphics/Graphics.h"

namespace platform {

// The image resized to width x height. Each destination pixel covers a rectangle of the source
// (fractional at its edges) and takes the area-weighted average of the source pixels under it;
// making an image larger uses the same rule, so an integer factor repeats pixels exactly and
// other factors blend the two source pixels a destination pixel straddles.
//
// With alpha: colours are averaged premultiplied by alpha (a transparent pixel adds no colour),
// the alpha is the plain area average, and the mask is set where that alpha is below 128 (the
// covered area is mostly transparent), so the mask says what the alpha shows.
// Without alpha: the mask is set where masked pixels cover more than half of the area (an exact
// half stays opaque); an opaque result averages the colours of the opaque pixels only, a masked
// one those of the masked pixels, so transparent black stays black and inverted pixels stay
// inverted instead of bleeding into their neighbours.
//
// A width or height below 1, or an empty source, gives the empty image.
IconImage scaleIconImage(const IconImage& source, int width, int height);

}  // namespace platform
