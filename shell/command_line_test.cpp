#include "shell/command_line.h"

#include <gtest/gtest.h>

#include "content/test_folder.h"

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
      {{"/home/u/My VIDEO savers/x.scr", "/s"}, ModeFullScreen, 0, 77, 2},
      {{"/home/u/web/flash.scr"}, ModeSettings, 0, 0, 1},
      {{"/home/u/webcam.scr"}, ModeSettings, 0, 0, 3},
  };
  for (const Case& c : cases) {
    TRunValues values;
    DecodeCommandLine(c.args, values, [] { return 77u; });
    const std::string where = testing::PrintToString(c.args);
    EXPECT_EQ(values.RunMode, c.mode) << where;
    EXPECT_EQ(values.HostWindow, c.host) << where;
    EXPECT_EQ(values.PreviousForegroundWindow, c.foreground) << where;
    EXPECT_EQ(values.SaverKind, c.kind) << where;
  }
}

TEST(UsesStaticPreviewTest, NeedsTheSettingAndAPictureThatResolves) {
  TestFolder folder;
  SaverContent content;
  content.AppFolder = folder.MakeFolder("app");
  const std::string picture = folder.Write("app/sample/still.jpg", "x");
  content.SaverSetting.Build_StaticImage = "still.jpg";
  EXPECT_FALSE(UsesStaticPreview(content));
  EXPECT_EQ(content.SaverSetting.Build_StaticImage, "still.jpg") << "left untouched when off";
  content.SaverSetting.Build_UseStaticPreview = true;
  EXPECT_TRUE(UsesStaticPreview(content));
  EXPECT_EQ(content.SaverSetting.Build_StaticImage, picture);
  content.SaverSetting.Build_StaticImage = "missing.jpg";
  EXPECT_FALSE(UsesStaticPreview(content));
}

}  // namespace
}  // namespace tovrin
