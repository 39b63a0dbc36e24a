// The program's run values and the decoding of its command line.
//
// One program plays every role; the first argument chooses it. Only its
// second character counts, after upper-casing: "/s", "-s", "/S" and "xs"
// all mean full screen.
//
//   (none)            1 settings dialog
//   ?A <window>       5 password change for <window>   (?A alone: 1)
//   ?C[anything]      2 settings dialog ("/c:1234": the number is unused)
//   ?P <window>       4 preview inside <window>        (?P alone: 1)
//   anything else     3 full screen (also a one-character argument)
//
// A window is read with the integer rules of the settings file (decimal,
// "0x" or "$" hexadecimal); anything else reads as 0 and sets BadWindowId.
//
// Before that rule, the whole-word options of an xscreensaver display mode
// are looked for in every argument (see DecodeDaemonOptions), and before
// those the program's own "--help" and "--version" (see FindInfoRequest).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "content/saver_content.h"

namespace tovrin {

enum TRunMode : int32_t {
  ModeSettings = 1,
  ModeConfigure = 2,
  ModeFullScreen = 3,
  ModePreview = 4,
  ModeChangePassword = 5,
};

struct TRunValues {
  int32_t RunMode = ModeSettings;
  uint32_t HostWindow = 0;
  uint32_t PreviousForegroundWindow = 0;
  uint8_t SaverKind = 0;
  // xscreensaver's conventions: --root with $XSCREENSAVER_WINDOW plays the
  // show inside DaemonWindow (input is the daemon's, not ours); --window-id
  // asks for the preview at the host's own size.
  bool DaemonMode = false;
  uint32_t DaemonWindow = 0;
  bool PreviewAtHostSize = false;
  // A window id that is not a number: the run ends at once, with no window.
  bool BadWindowId = false;
};

// The program's run values, set once by DecodeCommandLine.
TRunValues& RunValues();

// Decodes `args` (args[0] the program's full path) into `values`.
// `foregroundWindow` is asked only in the full-screen mode.
void DecodeCommandLine(const std::vector<std::string>& args, TRunValues& values,
                       const std::function<uint32_t()>& foregroundWindow);

// The options of a display mode of the xscreensaver daemon, in any
// argument, "-" or "--":
//   --window-id N   ModePreview in window N at N's own size (wins over --root)
//   --root          ModeFullScreen; with `daemonWindow` (the value of
//                   XSCREENSAVER_WINDOW, "0x..." or decimal; null or empty when
//                   unset) DaemonMode in that window, else the screen as /s
// A value that is not a window number (or 0) sets BadWindowId. False, with
// `values` untouched, when neither option is there.
bool DecodeDaemonOptions(const std::vector<std::string>& args, const char* daemonWindow,
                         TRunValues& values, const std::function<uint32_t()>& foregroundWindow);

// The questions a command-line program answers without doing its work.
enum class TInfoRequest { None, Help, Version };

// The first argument after args[0] that is exactly "--help" or "--version",
// wherever it stands; None when neither is there. Only these two whole words
// count: "-h", "-help" and "--helpme" keep the letter rule (full screen),
// as on any other saver of this kind.
TInfoRequest FindInfoRequest(const std::vector<std::string>& args);

// What the program prints on standard output for `request` ("" for None):
// the run modes and options, or the name and version.
std::string InfoText(TInfoRequest request);

// HostWindow from the second argument; 0 when it is not a whole number.
void ReadHostWindow(const std::vector<std::string>& args, TRunValues& values);

// True when the preview is to show the author's fixed picture: the setting
// Build_UseStaticPreview is on and Build_StaticImage resolves (it then holds
// the resolved path).
bool UsesStaticPreview(SaverContent& content);

}  // namespace tovrin
