// The style steps of each family file, referenced by the catalogue table.
#pragma once

#include "transition/engine/catalogue.h"
#include "transition/engine/effects/effects.h"

namespace tovrin {

// Styles 1..46: expand, slide, reveal, unroll and build-up from the edges.
void EdgeStyleStep(StyleFrame& f);

// Styles 47..99: contracting zooms, centre boxes, quarters, curved edges,
// bars and uneven shreds.
void ShapeStyleStep(StyleFrame& f);

// Styles 100..117 and 123..127: shreds on both axes, diagonal triangles,
// speckles and random squares, drawn through a region.
void ShredStyleStep(StyleFrame& f);

// Styles 118..122: the fade and the pivots, which write the frame's pixels.
void PixelStyleStep(StyleFrame& f);

}  // namespace tovrin
