/*
 * Checks, mostly from tables, how arguments become run values: each row is decoded and the
 * resulting fields are compared with the expected ones. The foreground callback answers 77, so
 * finding 77 or 0 afterwards shows whether the chosen mode recorded it. Further tests cover the
 * help and version texts, the choice of a static preview picture and the picture extensions on
 * offer.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <regex>

#include "content/picture_library.h"
#include "content/test_folder.h"
#include "shell/personal_start.h"

namespace tovrin {
namespace {

struct Case {
  std::vector<std::string> args;
  int32_t mode;
  uint32_t host;
  uint32_t foreground;  // recorded only in full screen
  uint8_t kind;
};

TEST(DecodeCommandLineTest, SwitchesHostWindowsAndKinds) {
  const std::string p = "/opt/savers/Sea.scr";
  // Three rules meet here: the letter is the second character in either case, /p and /a need a
  // window or fall back to ModeSettings, and the kind is 1 for flash, 2 for video and 3 for web in
  // the file name. In webflash flash wins, as it is tested first.
  const Case cases[] = {
      {{p}, ModeSettings, 0, 0, 0},
      {{p, "/c"}, ModeConfigure, 0, 0, 0},
      {{p, "/c:1234"}, ModeConfigure, 0, 0, 0},
      {{p, "/s"}, ModeFullScreen, 0, 77, 0},
      {{p, "-s"}, ModeFullScreen, 0, 77, 0},
      {{p, "/S"}, ModeFullScreen, 0, 77, 0},
      {{p, "xs"}, ModeFullScreen, 0, 77, 0},
      {{p, "/x"}, ModeFullScreen, 0, 77, 0},
      {{p, "s"}, ModeFullScreen, 0, 77, 0},  // one character: no letter, full screen
      {{p, ""}, ModeFullScreen, 0, 77, 0},
      {{p, "/p", "1234"}, ModePreview, 1234, 0, 0},
      {{p, "/p", "0x400EE5"}, ModePreview, 0x400EE5, 0, 0},
      {{p, "/p", "$1F"}, ModePreview, 0x1F, 0, 0},
      {{p, "/p", "12ab"}, ModePreview, 0, 0, 0},
      {{p, "/p"}, ModeSettings, 0, 0, 0},
      {{p, "/a", "1234"}, ModeChangePassword, 1234, 0, 0},
      {{p, "/a", "abc"}, ModeChangePassword, 0, 0, 0},
      {{p, "/a"}, ModeSettings, 0, 0, 0},
      // The kind comes from the file name alone, never from its folders.
      {{"/home/u/My VIDEO savers/x.scr", "/s"}, ModeFullScreen, 0, 77, 0},
      {{"/home/u/Videos/Saver"}, ModeSettings, 0, 0, 0},
      {{"/home/webster/Saver"}, ModeSettings, 0, 0, 0},
      {{"/home/u/flash/Saver"}, ModeSettings, 0, 0, 0},
      {{"/home/u/x/My VIDEO.scr"}, ModeSettings, 0, 0, 2},
      {{"/home/u/web/flash.scr"}, ModeSettings, 0, 0, 1},
      {{"/home/u/webcam.scr"}, ModeSettings, 0, 0, 3},
      {{"/home/u/video/webflash"}, ModeSettings, 0, 0, 1},
      {{"webcam"}, ModeSettings, 0, 0, 3},
  };
  for (const Case& c : cases) {
    // Decoding writes only the fields its mode needs, so a reused object would carry a host window
    // from one row into the next.
    TRunValues values;
    DecodeCommandLine(c.args, values, [] { return 77u; });
    const std::string where = testing::PrintToString(c.args);
    EXPECT_EQ(values.RunMode, c.mode) << where;
    EXPECT_EQ(values.HostWindow, c.host) << where;
    EXPECT_EQ(values.PreviousForegroundWindow, c.foreground) << where;
    EXPECT_EQ(values.SaverKind, c.kind) << where;
  }
}

// Expected result of a --root or --window-id run; variable is passed in as an argument, so these
// rows do not depend on the environment of the test run.
struct DaemonCase {
  std::vector<std::string> args;
  const char* variable;  // XSCREENSAVER_WINDOW, null when unset
  int32_t mode;
  bool daemon;
  uint32_t window;  // DaemonWindow in daemon mode, else HostWindow
  bool atHostSize;
  bool bad;
};

TEST(DecodeDaemonOptionsTest, RootAndWindowIdBeforeTheLetterRule) {
  const std::string p = "/usr/bin/tovrin";
  // 0x60000A and 6291466 are the same number, 6 * 1048576 + 10, so both notations must name one
  // window. An unreadable, negative or zero variable still keeps daemon mode, with window 0 and
  // bad set, while a null or empty one means the plain screen without daemon mode.
  const DaemonCase cases[] = {
      {{p, "--root"}, "0x60000A", ModeFullScreen, true, 0x60000A, false, false},
      {{p, "-root"}, "6291466", ModeFullScreen, true, 6291466, false, false},
      {{p, "--root"}, "0x", ModeFullScreen, true, 0, false, true},
      {{p, "--root"}, "garbage", ModeFullScreen, true, 0, false, true},
      {{p, "--root"}, "-5", ModeFullScreen, true, 0, false, true},
      {{p, "--root"}, "0", ModeFullScreen, true, 0, false, true},
      {{p, "--root"}, nullptr, ModeFullScreen, false, 0, false, false},  // the screen, as /s
      {{p, "--root"}, "", ModeFullScreen, false, 0, false, false},
      {{p, "--root", "--window-id", "0x400EE5"},
       "0x60000A",
       ModePreview,
       false,
       0x400EE5,
       true,
       false},
      {{p, "-window-id", "1234", "-root"}, nullptr, ModePreview, false, 1234, true, false},
      {{p, "--window-id"}, nullptr, ModePreview, false, 0, true, true},
      {{p, "--window-id", "zz"}, nullptr, ModePreview, false, 0, true, true},
      {{p, "--window-id", "0"}, nullptr, ModePreview, false, 0, true, true},
      {{p, "/c", "--root"}, nullptr, ModeFullScreen, false, 0, false, false},
  };
  for (const DaemonCase& c : cases) {
    TRunValues values;
    ASSERT_TRUE(DecodeDaemonOptions(c.args, c.variable, values, [] { return 77u; }));
    const std::string where =
        testing::PrintToString(c.args) + " " + (c.variable ? c.variable : "-");
    EXPECT_EQ(values.RunMode, c.mode) << where;
    EXPECT_EQ(values.DaemonMode, c.daemon) << where;
    // The id lands in DaemonWindow for --root and in HostWindow for --window-id, so the field to
    // compare follows the row's daemon flag.
    EXPECT_EQ(c.daemon ? values.DaemonWindow : values.HostWindow, c.window) << where;
    EXPECT_EQ(values.PreviewAtHostSize, c.atHostSize) << where;
    EXPECT_EQ(values.BadWindowId, c.bad) << where;
    // The former foreground window is recorded only when the show takes the screen itself, so a
    // daemon's window or a preview leaves 0.
    EXPECT_EQ(values.PreviousForegroundWindow, c.mode == ModeFullScreen && !c.daemon ? 77u : 0u)
        << where;
  }
  // Other arguments are left to the letter rule, untouched.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{p}, {p, "/s"}, {p, "/p", "12"}, {p, "--rooted"}, {p, "root"}}) {
    TRunValues values;
    // The variable is set here on purpose: alone, without --root, it must not start daemon mode.
    EXPECT_FALSE(DecodeDaemonOptions(args, "0x60000A", values, [] { return 77u; }));
    EXPECT_EQ(values.RunMode, ModeSettings);
  }
}

TEST(FindInfoRequestTest, OnlyTheTwoWholeWordsAnswerTheRestKeepsTheLetterRule) {
  const std::string p = "/usr/bin/tovrin";
  struct InfoCase {
    std::vector<std::string> args;
    TInfoRequest request;
    int32_t modeWithout;  // what DecodeCommandLine makes of the arguments
  };
  // Each row is also decoded for its run mode: --help has a dash as its second character and -help
  // an h, neither of them A, C or P, so both would play the show. The row with --root holds in any
  // environment, because it gives ModeFullScreen with or without XSCREENSAVER_WINDOW.
  const InfoCase cases[] = {
      {{p, "--help"}, TInfoRequest::Help, ModeFullScreen},
      {{p, "--version"}, TInfoRequest::Version, ModeFullScreen},
      {{p, "/p", "1234", "--help"}, TInfoRequest::Help, ModePreview},
      {{p, "--root", "--version"}, TInfoRequest::Version, ModeFullScreen},
      {{p, "--version", "--help"}, TInfoRequest::Version, ModeFullScreen},  // the first one
      {{p, "/c", "--help"}, TInfoRequest::Help, ModeConfigure},
      {{p}, TInfoRequest::None, ModeSettings},
      {{"--help"}, TInfoRequest::None, ModeSettings},  // the program's own name
      {{p, "-h"}, TInfoRequest::None, ModeFullScreen},
      {{p, "-help"}, TInfoRequest::None, ModeFullScreen},
      {{p, "-version"}, TInfoRequest::None, ModeFullScreen},
      {{p, "--HELP"}, TInfoRequest::None, ModeFullScreen},
      {{p, "--helpme"}, TInfoRequest::None, ModeFullScreen},
      {{p, "--version=1"}, TInfoRequest::None, ModeFullScreen},
      {{p, "help"}, TInfoRequest::None, ModeFullScreen},
      {{p, "/?"}, TInfoRequest::None, ModeFullScreen},
      {{p, "/c:--help"}, TInfoRequest::None, ModeConfigure},
  };
  for (const InfoCase& c : cases) {
    const std::string where = testing::PrintToString(c.args);
    EXPECT_EQ(FindInfoRequest(c.args), c.request) << where;
    TRunValues values;
    DecodeCommandLine(c.args, values, [] { return 77u; });
    EXPECT_EQ(values.RunMode, c.modeWithout) << where;
  }
}

TEST(InfoTextTest, HelpNamesEveryRunModeAndOptionVersionIsOneLine) {
  const std::string help = InfoText(TInfoRequest::Help);
  // rfind from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(help.rfind("usage: tovrin ", 0), 0u) << help;
  for (const char* word : {"/c", "/s", "/p WINDOW", "/a WINDOW", "--root", "--window-id WINDOW",
                           "XSCREENSAVER_WINDOW", "--help", "--version", "0x", "SIGTERM"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  // Fits a terminal of 80 columns.
  size_t start = 0;
  // end - start is the line's length without its newline. After the last newline start is one past
  // it, so it equals help.size() only if no unfinished line follows.
  for (size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
  }
  EXPECT_EQ(start, help.size()) << "ends with a newline";
  EXPECT_TRUE(std::regex_match(InfoText(TInfoRequest::Version),
                               std::regex("tovrin [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << InfoText(TInfoRequest::Version);
  EXPECT_EQ(InfoText(TInfoRequest::None), "");
}

TEST(DecodeCommandLineTest, APreviewWindowThatIsNotANumberIsBad) {
  // 0 is a number and so not bad after /p, although --window-id 0 is; 12ab shows that leading
  // digits are not enough.
  for (const auto& [id, bad] :
       {std::pair{"abc", true}, {"12ab", true}, {"0", false}, {"77", false}}) {
    TRunValues values;
    DecodeCommandLine({"/usr/bin/tovrin", "/p", id}, values, [] { return 77u; });
    EXPECT_EQ(values.RunMode, ModePreview) << id;
    EXPECT_EQ(values.BadWindowId, bad) << id;
  }
}

TEST(UsesStaticPreviewTest, NeedsTheSettingAndAPictureThatResolves) {
  TestFolder folder;
  SaverContent content;
  content.AppFolder = folder.MakeFolder("app");
  const std::string picture = folder.Write("app/sample/still.jpg", "x");
  // The bare name is found in app/sample, below AppFolder, and is replaced by the full path only
  // once the setting is on.
  content.SaverSetting.Build_StaticImage = "still.jpg";
  EXPECT_FALSE(UsesStaticPreview(content));
  EXPECT_EQ(content.SaverSetting.Build_StaticImage, "still.jpg") << "left untouched when off";
  content.SaverSetting.Build_UseStaticPreview = true;
  EXPECT_TRUE(UsesStaticPreview(content));
  EXPECT_EQ(content.SaverSetting.Build_StaticImage, picture);
  // The setting stays on, so this false comes from the lookup alone.
  content.SaverSetting.Build_StaticImage = "missing.jpg";
  EXPECT_FALSE(UsesStaticPreview(content));
}

// The user's own saver lists every photo the program decodes, phone photos
// included (the toolkit has no reader for them), in any letter case; never
// an animation it refuses.
TEST(ReadablePictureExtensionsTest, PhonePhotosAreListed) {
  const ExtensionSet set(ReadablePictureExtensions());
  for (const char* name : {"IMG_0001.HEIC", "photo.heif", "pixel.avif", "scan.jxl", "a.webp",
                           "b.PNG", "c.tif", "d.TIFF", "e.jpeg"}) {
    EXPECT_TRUE(set.Matches(name)) << name;
  }
  // notes.txt makes sure the set is not simply matching everything.
  for (const char* name : {"movie.mng", "x.jng", "notes.txt"})
    EXPECT_FALSE(set.Matches(name)) << name;
}

}  // namespace
}  // namespace tovrin
