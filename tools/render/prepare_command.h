// tovrin-render prepare: runs the display control's real picture loading and
// preparation for a control of a given client size and writes the result.
#pragma once

#include "tools/render/commands.h"

namespace tovrin::tools {

int RunPrepare(const Args& args);

}  // namespace tovrin::tools
