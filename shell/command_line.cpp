/*
 * Turns the program's arguments into a TRunValues that says which role to play and in which
 * window. DecodeCommandLine takes the saver kind from the program's file name, lets
 * DecodeDaemonOptions look for whole-word options, and falls back on the letter of the first
 * argument when that finds none. Unreadable window numbers do not stop the decoding: they are
 * recorded in BadWindowId for the caller to act on. Help and version requests are answered apart,
 * by FindInfoRequest and InfoText.
 */
#include "shell/command_line.h"

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "content/int_text.h"
#include "content/media_list.h"
#include "content/registry_overrides.h"
#include "content/text_util.h"

#ifndef TOVRIN_VERSION
#error "the build defines TOVRIN_VERSION from the project's version"
#endif

namespace tovrin {

TRunValues& RunValues() {
  static TRunValues values;
  return values;
}

// Starting at 1 keeps a program that is itself named --help from counting, and makes an empty list
// return None, which main needs because it asks before it checks argc.
TInfoRequest FindInfoRequest(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help") return TInfoRequest::Help;
    if (args[i] == "--version") return TInfoRequest::Version;
  }
  return TInfoRequest::None;
}

std::string InfoText(TInfoRequest request) {
  switch (request) {
    case TInfoRequest::Help:
      return "usage: tovrin [/c | /s | /p WINDOW | /a WINDOW]\n"
             "       tovrin --root | --window-id WINDOW\n"
             "       tovrin --help | --version\n"
             "\n"
             "Plays a slideshow of pictures with animated transitions and music: the\n"
             "saver's own when it was made with tovrin-pack, else the settings file\n"
             "beside the program (its name with .002), else your own pictures: the\n"
             "folders chosen in the settings dialog (~/.config/tovrin/tovrin.ini),\n"
             "by default your Pictures folder.\n"
             "\n"
             "Run modes; only the second character of the first argument counts, in any\n"
             "case (/s, -s and /S are alike):\n"
             "  (none), /c     the settings dialog (\"/c:1234\" alike)\n"
             "  /s             the show, full screen; also any other letter\n"
             "  /p WINDOW      the live preview inside the X window WINDOW\n"
             "                 (/p alone: the settings dialog)\n"
             "  /a WINDOW      the password change, through a password module\n"
             "                 (/a alone: the settings dialog)\n"
             "\n"
             "As a display mode of a screen-saver daemon (\"-\" or \"--\", in any place):\n"
             "  --root         the show inside the window named by XSCREENSAVER_WINDOW,\n"
             "                 or full screen when it is unset\n"
             "  --window-id WINDOW\n"
             "                 the preview inside WINDOW, at its size\n"
             "                 (the daemon decides how many run: one per monitor)\n"
             "\n"
             "  --help         this text\n"
             "  --version      the program's version\n"
             "\n"
             "WINDOW is an X window id: decimal, 0x or $ hexadecimal. A key, a click or\n"
             "a move (as the saver's settings say) ends the show; so do SIGTERM, SIGINT\n"
             "and SIGHUP. See tovrin(1).\n";
    case TInfoRequest::Version:
      return "tovrin " TOVRIN_VERSION "\n";
    case TInfoRequest::None:
      break;
  }
  return {};
}

// Here a written 0 is a valid number: HostWindow is 0 and BadWindowId false, which RunPreview
// shows as an ordinary window. Text such as 12ab also gives 0 but with BadWindowId true, so only
// the flag tells the two apart.
void ReadHostWindow(const std::vector<std::string>& args, TRunValues& values) {
  const auto parsed = args.size() > 2 ? ParseInt32(args[2]) : std::nullopt;
  values.HostWindow = parsed ? static_cast<uint32_t>(*parsed) : 0;
  values.BadWindowId = !parsed;
}

namespace {
bool IsDaemonOption(const std::string& arg, std::string_view name) {
  // The exact length test comes first, so a[0] is never read from an empty argument; -root has 4 +
  // 1 characters and --root 4 + 2, while --rooted fits neither.
  const std::string_view a(arg);
  return (a.size() == name.size() + 1 && a[0] == '-' && a.substr(1) == name) ||
         (a.size() == name.size() + 2 && a.substr(0, 2) == "--" && a.substr(2) == name);
}
// A window number, or nothing for text that is not one, 0 or a negative.
std::optional<uint32_t> ReadDaemonWindow(const std::string& text) {
  const auto parsed = ParseInt32(text);
  if (!parsed || *parsed <= 0) return std::nullopt;
  return static_cast<uint32_t>(*parsed);
}
}  // namespace

bool DecodeDaemonOptions(const std::vector<std::string>& args, const char* daemonWindow,
                         TRunValues& values, const std::function<uint32_t()>& foregroundWindow) {
  bool root = false;
  std::optional<std::string> windowId;
  for (size_t i = 1; i < args.size(); ++i) {
    if (IsDaemonOption(args[i], "root")) {
      root = true;
    } else if (IsDaemonOption(args[i], "window-id")) {
      // The next argument is taken as the value whatever it says, so in "--window-id --root" the
      // second word is a bad id and sets no root flag. As the last argument the option gets an
      // empty string, which also reads as a bad id; when repeated, the last one wins.
      windowId = i + 1 < args.size() ? args[++i] : std::string();
    }
  }
  // Deciding only after the whole scan lets --window-id win in either order and leaves values
  // untouched when false is returned.
  if (windowId) {
    const auto id = ReadDaemonWindow(*windowId);
    values.RunMode = ModePreview;
    values.HostWindow = id.value_or(0);
    values.BadWindowId = !id;
    values.PreviewAtHostSize = true;
    return true;
  }
  if (!root) return false;
  values.RunMode = ModeFullScreen;
  if (daemonWindow != nullptr && *daemonWindow != '\0') {
    const auto id = ReadDaemonWindow(daemonWindow);
    values.DaemonMode = true;
    values.DaemonWindow = id.value_or(0);
    values.BadWindowId = !id;
  } else {
    values.PreviousForegroundWindow = foregroundWindow ? foregroundWindow() : 0;
  }
  return true;
}

void DecodeCommandLine(const std::vector<std::string>& args, TRunValues& values,
                       const std::function<uint32_t()>& foregroundWindow) {
  values.SaverKind = kKindImage;
  // Only the program's own file name names its kind: folders such as
  // "~/Videos" or "/home/webster" must not switch the per-user settings read.
  const std::string path = args.empty() ? std::string() : args[0];
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  const std::string program = path.substr(path.rfind('/') + 1);
  // The first match decides: webflash is flash, not web.
  if (PosNoCase("flash", program) != 0) {
    values.SaverKind = kKindFlash;
  } else if (PosNoCase("video", program) != 0) {
    values.SaverKind = kKindVideo;
  } else if (PosNoCase("web", program) != 0) {
    values.SaverKind = kKindWeb;
  }
  // An A or P switch without a window leaves this value standing, which is how it opens the
  // settings dialog.
  values.RunMode = ModeSettings;
  if (DecodeDaemonOptions(args, std::getenv("XSCREENSAVER_WINDOW"), values, foregroundWindow))
    return;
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
  // ResolveEntry gets Build_StaticImage itself and replaces it with the path it finds; && keeps
  // that from happening while the setting is off. RunPreview relies on this order: it calls here
  // first, then hands the path to the form.
  return s.Build_UseStaticPreview && ResolveEntry(content, s.Build_StaticImage);
}

}  // namespace tovrin
