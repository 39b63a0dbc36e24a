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

}  // namespace tovrin
