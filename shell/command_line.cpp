#include "shell/command_line.h"

#include <cctype>

#include "content/int_text.h"
#include "content/media_list.h"
#include "content/registry_overrides.h"
#include "content/text_util.h"

namespace tovrin {

TRunValues& RunValues() {
  static TRunValues values;
  return values;
}

void ReadHostWindow(const std::vector<std::string>& args, TRunValues& values) {
  const auto parsed = args.size() > 2 ? ParseInt32(args[2]) : std::nullopt;
  values.HostWindow = parsed ? static_cast<uint32_t>(*parsed) : 0;
}

void DecodeCommandLine(const std::vector<std::string>& args, TRunValues& values,
                       const std::function<uint32_t()>& foregroundWindow) {
  values.SaverKind = kKindImage;
  const std::string program = args.empty() ? std::string() : args[0];
  if (PosNoCase("flash", program) != 0) {
    values.SaverKind = kKindFlash;
  } else if (PosNoCase("video", program) != 0) {
    values.SaverKind = kKindVideo;
  } else if (PosNoCase("web", program) != 0) {
    values.SaverKind = kKindWeb;
  }
  values.RunMode = ModeSettings;
  if (args.size() < 2) return;
  const std::string& first = args[1];
  // A one-character argument has no mode letter: it counts as an
  // unrecognised one (full screen).
  const char letter = first.size() >= 2
                          ? static_cast<char>(std::toupper(static_cast<unsigned char>(first[1])))
                          : '\0';
  const bool hasSecond = args.size() >= 3;
  switch (letter) {
    case 'A':
      if (hasSecond) {
        values.RunMode = ModeChangePassword;
        ReadHostWindow(args, values);
      }
      break;
    case 'C':
      values.RunMode = ModeConfigure;
      break;
    case 'P':
      if (hasSecond) {
        values.RunMode = ModePreview;
        ReadHostWindow(args, values);
      }
      break;
    default:
      values.RunMode = ModeFullScreen;
      values.PreviousForegroundWindow = foregroundWindow ? foregroundWindow() : 0;
      break;
  }
}

bool UsesStaticPreview(SaverContent& content) {
  TSaverSetting& s = content.SaverSetting;
  return s.Build_UseStaticPreview && ResolveEntry(content, s.Build_StaticImage);
}

}  // namespace tovrin
