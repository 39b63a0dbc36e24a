// tovrin-render: renders transition frames without a display.
//
//   tovrin-render frame --style N --progress P [--step S] [--seed K] --old OLD --new NEW --out
//   OUT.png tovrin-render sequence --style N [--step S] [--seed K] --old OLD --new NEW --out DIR
//   tovrin-render sheet --progress P [--step S] [--seed K] --out SHEET.png
//   tovrin-render list
#include <cstring>
#include <iostream>
#include <string>
#include <utility>

#include "tools/render/commands.h"
#include "tools/render/prepare_command.h"

namespace {

constexpr const char* kUsage =
    "usage: tovrin-render frame --style N --progress P [--step S] [--seed K] --old OLD --new NEW "
    "--out OUT.png\n"
    "       tovrin-render sequence --style N [--step S] [--seed K] --old OLD --new NEW --out DIR\n"
    "       tovrin-render sheet --progress P [--step S] [--seed K] --out SHEET.png\n"
    "       tovrin-render list\n"
    "       tovrin-render prepare --client WxH [options] --in PIC --out OUT.png\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace tovrin::tools;
  const std::pair<const char*, int (*)(const Args&)> commands[] = {
      {"frame", RunFrame},
      {"sequence", RunSequence},
      {"sheet", RunSheet},
      {"list", RunList},
      {"prepare", RunPrepare},
  };
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::cerr << kUsage;
    return argc < 2 ? 2 : 0;
  }
  const Args args(argv + 2, argv + argc);
  for (const auto& [name, run] : commands) {
    if (std::strcmp(argv[1], name) == 0) {
      try {
        return run(args);
      } catch (const std::exception& e) {
        return Fail(e.what(), 1);
      }
    }
  }
  return Fail(std::string("unknown command '") + argv[1] + "' (try --help)", 2);
}
