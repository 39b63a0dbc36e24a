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
// "0x" or "$" hexadecimal); anything else reads as 0.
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
};

// The program's run values, set once by DecodeCommandLine.
TRunValues& RunValues();

// Decodes `args` (args[0] the program's full path) into `values`.
// `foregroundWindow` is asked only in the full-screen mode.
void DecodeCommandLine(const std::vector<std::string>& args, TRunValues& values,
                       const std::function<uint32_t()>& foregroundWindow);

// HostWindow from the second argument; 0 when it is not a whole number.
void ReadHostWindow(const std::vector<std::string>& args, TRunValues& values);

// True when the preview is to show the author's fixed picture: the setting
// Build_UseStaticPreview is on and Build_StaticImage resolves (it then holds
// the resolved path).
bool UsesStaticPreview(SaverContent& content);

}  // namespace tovrin
