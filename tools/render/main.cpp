// tovrin-render: renders transition frames without a display, and runs the
// display control's picture preparation on one picture. `tovrin-render
// --help` lists every subcommand with its options; `tovrin-render SUB
// --help` shows one.
#include <cstring>
#include <iostream>
#include <string>

#include "tools/render/commands.h"
#include "tools/render/prepare_command.h"

namespace {

struct Command {
  const char* name;
  int (*run)(const tovrin::tools::Args&);
  const char* usage;  // the options, after "tovrin-render NAME"
  const char* what;   // one line on what it does
};

// The table drives both the help text and the dispatch in main, so a subcommand added here is
// listed and runnable at once, and the help follows this order. A usage that runs over several
// lines carries its own newlines and indent.
const Command kCommands[] = {
    {"frame", tovrin::tools::RunFrame,
     "--style N --progress P [--step S] [--seed K] --old OLD --new NEW --out OUT",
     "one frame of style N at P percent from OLD to NEW (pictures of one size)"},
    {"sequence", tovrin::tools::RunSequence,
     "--style N [--step S] [--seed K] --old OLD --new NEW --out DIR",
     "every frame of a transition, as the display control shows them, as DIR/NNN-pPPP.png"},
    {"sheet", tovrin::tools::RunSheet, "--progress P [--step S] [--seed K] --out SHEET",
     "every available style at P percent on one contact sheet"},
    {"list", tovrin::tools::RunList, "", "the styles, their names and whether they are available"},
    {"prepare", tovrin::tools::RunPrepare,
     "--client WxH [--size-mode 0|1|2] [--color 0xRRGGBB]\n"
     "      [--caption TEXT --caption-position 1..5 [--caption-x X --caption-y Y]\n"
     "       [--font NAME --font-size PT]] [--random-placement [--seed K]]\n"
     "      [--backdrop PIC --backdrop-mode 1|2] [--pad-to-client] [--previous PIC]\n"
     "      [--apart] --in PIC --out OUT",
     "the display control's loading and preparation of PIC for a control of WxH"},
};

constexpr const char* kNotes =
    "\nOUT, SHEET: the extension names the format: .png, .bmp, .jpg/.jpeg or .ppm.\n"
    "K seeds the random styles and placement; the same K repeats a result.\n"
    "Exit status: 0 done, 1 failed (a picture or the output), 2 bad arguments.\n";

void PrintUsage(const Command& c, std::ostream& out) {
  // The usage of list is empty; the test on its first character avoids a trailing space after the
  // name.
  out << "usage: tovrin-render " << c.name << (c.usage[0] ? " " : "") << c.usage << "\n  " << c.what
      << "\n";
}

void PrintHelp(std::ostream& out) {
  out << "tovrin-render: renders transition frames and prepares pictures without a display.\n\n";
  for (const auto& c : kCommands) PrintUsage(c, out);
  out << kNotes;
}

bool IsHelp(const char* arg) {
  return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A bare call counts as bad arguments, so its help goes to stderr with status 2; help that was
  // asked for goes to stdout with status 0.
  if (argc < 2 || IsHelp(argv[1])) {
    PrintHelp(argc < 2 ? std::cerr : std::cout);
    return argc < 2 ? 2 : 0;
  }
  for (const auto& c : kCommands) {
    if (std::strcmp(argv[1], c.name) != 0) continue;
    // Help is looked for among all the arguments before the command parses them, so `frame --style
    // 3 --help` prints the usage of frame instead of complaining about missing options.
    for (int i = 2; i < argc; ++i) {
      if (IsHelp(argv[i])) {
        PrintUsage(c, std::cout);
        std::cout << kNotes;
        return 0;
      }
    }
    // An exception that gets past a command, such as a failed allocation, still ends as one line
    // on stderr and status 1.
    try {
      // argc is at least 2 here, so the range is valid; it is empty when nothing follows the name.
      return c.run(tovrin::tools::Args(argv + 2, argv + argc));
    } catch (const std::exception& e) {
      return tovrin::tools::Fail(e.what(), 1);
    }
  }
  return tovrin::tools::Fail(std::string("unknown command '") + argv[1] + "' (try --help)", 2);
}
