// The subcommands of tovrin-render. Each takes the arguments after its name
// and returns the process exit status: 0 done, 1 failed (unreadable file,
// size mismatch, unavailable style, write error), 2 bad arguments; on
// failure it has printed one line to stderr.
#pragma once

#include <string>
#include <vector>

namespace tovrin::tools {

using Args = std::vector<std::string>;

int RunFrame(const Args& args);
int RunSequence(const Args& args);
int RunSheet(const Args& args);
int RunList(const Args& args);

// Prints "tovrin-render: <message>" to stderr and returns `status`.
int Fail(const std::string& message, int status);

}  // namespace tovrin::tools
