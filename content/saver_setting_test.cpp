/*
 * Checks how a TSaverSetting is filled from settings text and how it is written back. Text passes
 * through SettingsIni::FromText into ReadSettings, and the resulting record is either compared
 * field by field or handed to WriteSettings and compared as text. Everything happens in memory: no
 * object here has a file name and none is saved. A record that is merely constructed holds the
 * values of its member initialisers, not the defaults of the settings file, so each test gets its
 * record through ReadSettings before it changes fields.
 */
#include "content/saver_setting.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

// Fills a fresh record on each call, so nothing carries over from one case to the next. `builder`
// shows only in Back_Image_Path, and only when the text has no such key.
TSaverSetting Read(std::string_view text, const std::string& builder = "/b/") {
  TSaverSetting setting;
  ReadSettings(SettingsIni::FromText(text), builder, setting);
  return setting;
}

// Many of these defaults differ from the member initialisers: ImageInterval is 0 in a new record
// and must be 3 after reading, and PlayMusic must turn from false to true. For those fields the
// test also catches a setting that ReadSettings leaves untouched.
TEST(ReadSettings, AnEmptyFileGivesEveryDefault) {
  // A folder other than the helper's usual "/b/" shows that Back_Image_Path is built from the
  // argument.
  const TSaverSetting s = Read("", "/opt/tool/");
  EXPECT_EQ(s.ImageSize, 0);
  EXPECT_EQ(s.ImageInterval, 3);
  EXPECT_EQ(s.EffectSpeed2, 3);
  // Pictures default to shuffle (1), while the Flash list keeps file order (0).
  EXPECT_EQ(s.ImageSequence, kSequenceShuffle);
  EXPECT_EQ(s.FlashSequence, 0);
  EXPECT_TRUE(s.PlayMusic);
  EXPECT_TRUE(s.LoopMusic);
  EXPECT_FALSE(s.RandomMusic);
  EXPECT_FALSE(s.MouseMove);
  EXPECT_TRUE(s.MousePress);
  EXPECT_TRUE(s.KeyboardPress);
  EXPECT_EQ(s.CaptionPosition, 0);
  EXPECT_EQ(s.CaptionX, 10);
  EXPECT_EQ(s.CaptionY, 10);
  EXPECT_EQ(s.CaptionFontName, "MS Sans Serif");
  EXPECT_EQ(s.CaptionFontSize, 9);
  EXPECT_EQ(s.CaptionFontColor, 0xFFFFFF);
  EXPECT_EQ(s.FlashQuality, 1);
  EXPECT_EQ(s.FlashStopTime, 10);
  EXPECT_EQ(s.FlashDownloadTime, 20);
  EXPECT_EQ(s.WebInterval, 10);
  EXPECT_EQ(s.WebMaxInterval, 20);
  EXPECT_TRUE(s.WebHideScrollBar);
  EXPECT_FALSE(s.VideoPreview);
  EXPECT_TRUE(s.FlashPreview);
  EXPECT_EQ(s.ScrName, "Screensaver Setting");
  EXPECT_TRUE(s.Back_Mode_UseColor);
  EXPECT_TRUE(s.Back_Image_UseTiled);
  // The folder is a plain prefix, "/opt/tool/" followed by "background/", which is why it has to
  // end in "/".
  EXPECT_EQ(s.Back_Image_Path, "/opt/tool/background/");
  EXPECT_TRUE(s.ImageSameMonitor);
  EXPECT_EQ(s.Build_BannerImage, "tovrinbanner.jpg");
  EXPECT_EQ(s.UseEffects, ParseEffectSet(kDefaultUseEffects));
}

// Guards against a key landing in the wrong field: the record read with one key must match the
// defaults with that one field set by hand.
TEST(ReadSettings, OneKeyChangesOnlyItsSetting) {
  const TSaverSetting s = Read("[Set]\nImageInterval=7\n");
  TSaverSetting expected = Read("");
  expected.ImageInterval = 7;
  EXPECT_EQ(s.ImageInterval, 7);
  EXPECT_EQ(s.ImageSequence, kSequenceShuffle);
  EXPECT_EQ(s.EffectSpeed2, 3);
  EXPECT_TRUE(s.MousePress && s.KeyboardPress && !s.MouseMove);
  // Everything else, compared through what is written back.
  SettingsIni a, b;
  // Both records are written into empty objects, so the two texts can differ only where a written
  // setting differs. Fields that WriteSettings leaves out, such as Author, are not compared by
  // this.
  WriteSettings(s, a);
  WriteSettings(expected, b);
  EXPECT_EQ(a.ToText(), b.ToText());
}

// The section and the first key are spelled in another case than usual, so the values arrive only
// if names match without regard to case.
TEST(ReadSettings, NumbersAreReadByTheIniRules) {
  const TSaverSetting s = Read(
      "[SET]\nimageinterval=0x10\nImageSize=257\nImageSequence=$102\nWebSequence=-1\n"
      "BackgroundColor=$FFFFFFFF\nEffectSpeed2= 5\nPlayMusic=0\nShowCursor=2\n");
  EXPECT_EQ(s.ImageInterval, 16);
  // 257 is 0x101, and its low byte is 1.
  EXPECT_EQ(s.ImageSize, 1) << "8-bit fields keep the low 8 bits";
  // $102 is 258, whose low byte is 2, so the value ends up as kSequenceIntelligentRandom.
  EXPECT_EQ(s.ImageSequence, 2);
  // -1 has all bits set, and its low 8 bits read as unsigned give 255.
  EXPECT_EQ(s.WebSequence, 255);
  // Eight hexadecimal digits fill all 32 bits, so $FFFFFFFF is taken as the bit pattern of -1 and
  // not refused as too large.
  EXPECT_EQ(s.BackgroundColor, -1);
  // Loading trims nothing, so the value is " 5" with its blank; it fails to parse and the default
  // 3 is used instead of 5.
  EXPECT_EQ(s.EffectSpeed2, 3) << "a blank makes it no number";
  // The default is true, so false can only come from the 0 in the text.
  EXPECT_FALSE(s.PlayMusic);
  EXPECT_TRUE(s.ShowCursor);
}

// The range check has to see the whole integer before it is narrowed to 8 bits. 261 is 0x105, with
// low byte 5: narrowing first would give the valid position 5, but 0 is expected. "0x105" repeats
// the case in hexadecimal, and "abc" falls back to the default 0.
TEST(ReadSettings, CaptionPositionKeepsOnlyOneToFive) {
  const std::pair<const char*, int> cases[] = {{"0", 0},  {"1", 1},    {"5", 5},   {"6", 0},
                                               {"9", 0},  {"-1", 0},   {"261", 0}, {"abc", 0},
                                               {"$3", 3}, {"0x105", 0}};
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(Read(std::string("[Caption]\nPosition=") + text + "\n").CaptionPosition, expected)
        << text;
  }
}

TEST(ReadSettings, UseEffectsComesFromTheSetSectionInAnyCase) {
  // A number counts only once a comma follows it, so the final 3 is dropped and the set equals
  // that of "1,2,".
  EXPECT_EQ(Read("[set]\nuseeffects=1,2,3\n").UseEffects, ParseEffectSet("1,2,"));
  EXPECT_EQ(Read("[Set]\nUseEffects=7,\n").UseEffects, ParseEffectSet("7,"));
  // A key that is present with nothing after its "=" means no effects at all; kDefaultUseEffects
  // applies only when the key is missing.
  EXPECT_TRUE(Read("[Set]\nuseeffects=\n").UseEffects.none());
}

TEST(ReadSettings, OwnShowPerMonitorAndPanZoomAreOffUnlessSetAndNeverWrittenBack) {
  const TSaverSetting off = Read("");
  EXPECT_FALSE(off.OwnShowPerMonitor);
  EXPECT_FALSE(off.PanZoom);
  const TSaverSetting on = Read("[set]\nownshowpermonitor=1\nPanZoom=1\n");
  EXPECT_TRUE(on.OwnShowPerMonitor);
  EXPECT_TRUE(on.PanZoom);
  // A packaged saver's dialog writes its own keys back and leaves these as
  // the author wrote them (or absent).
  SettingsIni ini;
  // `ini` starts empty and both fields are true in `on`, so the missing keys show that
  // WriteSettings skips them whatever their value.
  WriteSettings(on, ini);
  EXPECT_EQ(ini.Find("Set", "OwnShowPerMonitor"), std::nullopt);
  EXPECT_EQ(ini.Find("Set", "PanZoom"), std::nullopt);
}

// The order is visible only because `ini` starts empty: each new key is appended, so the key list
// repeats the order of the writes. In a loaded file an existing key is replaced where it stands.
// The lists are compared whole, so adding, dropping or moving a written key means changing them
// too.
TEST(WriteSettings, WritesTheKeysInTheirFixedOrder) {
  SettingsIni ini;
  WriteSettings(Read(""), ini);
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Set", "Caption"}));
  // Within this section the keys drop the prefix their fields carry: CaptionForceHide is stored as
  // ForceHide.
  EXPECT_EQ(ini.ReadSectionKeys("Caption"),
            (std::vector<std::string>{"ForceHide", "Position", "X", "Y", "FontName", "FontSize",
                                      "FontColor", "FontBold", "FontItalic", "FontUnderline",
                                      "FontStrikeout"}));
  EXPECT_EQ(ini.ReadSectionKeys("Set"), (std::vector<std::string>{"ImageSize",
                                                                  "ImageSequence",
                                                                  "FlashSequence",
                                                                  "VideoSequence",
                                                                  "WebSequence",
                                                                  "AllowReverseTransition",
                                                                  "ClearOldImage",
                                                                  "PlayMusic",
                                                                  "RandomMusic",
                                                                  "LoopMusic",
                                                                  "ImageInterval",
                                                                  "BackgroundColor",
                                                                  "EffectSpeed2",
                                                                  "PicturePath",
                                                                  "MusicPath",
                                                                  "MouseMove",
                                                                  "MousePress",
                                                                  "KeyboardPress",
                                                                  "ShowCursor",
                                                                  "OnlyEscKeyExit",
                                                                  "FlashMute",
                                                                  "FlashSize",
                                                                  "FlashQuality",
                                                                  "FlashColor",
                                                                  "FlashStopTime",
                                                                  "FlashDownloadTime",
                                                                  "VideoMute",
                                                                  "VideoSize",
                                                                  "VideoDownloadTime",
                                                                  "VideoShowStatus",
                                                                  "VideoPreview",
                                                                  "FlashPreview",
                                                                  "WebImage",
                                                                  "WebSound",
                                                                  "WebVideo",
                                                                  "WebScript",
                                                                  "WebActiveX",
                                                                  "WebOffline",
                                                                  "WebHideScrollBar",
                                                                  "WebFlatBorder",
                                                                  "WebStopPopup",
                                                                  "WebInterval",
                                                                  "WebMaxInterval",
                                                                  "WebShowStatus",
                                                                  "WebLastPage",
                                                                  "RandomPosition",
                                                                  "ScrName",
                                                                  "BuildName",
                                                                  "BuildAuthor",
                                                                  "BuildWebsite",
                                                                  "BuildEmail",
                                                                  "IconFile",
                                                                  "ImageEncrypt",
                                                                  "HideTovrinText",
                                                                  "Build_NotCreateIcons",
                                                                  "Build_DisableSetupPrompt",
                                                                  "Build_AddPassword",
                                                                  "NoUserSetting",
                                                                  "InstallPassword",
                                                                  "Build_ReadmeText",
                                                                  "Back_Mode_UseColor",
                                                                  "Back_Image_UseTiled",
                                                                  "Back_Image_Filename",
                                                                  "Back_Image_Path",
                                                                  "MediaPlayerMp3",
                                                                  "TransparentMode",
                                                                  "TransparentModeColor",
                                                                  "ShowSplash",
                                                                  "SplashImage",
                                                                  "ImageSameMonitor",
                                                                  "FlashSameMonitor",
                                                                  "VideoSameMonitor",
                                                                  "WebSameMonitor"}));
}

// Starts from a file that has some keys already, then changes both written and unwritten fields in
// memory. Only the written ones may reach the file.
TEST(WriteSettings, AddsTheCaptionSectionAndLeavesUnwrittenKeysAlone) {
  SettingsIni ini = SettingsIni::FromText(
      "; comment\n[Set]\nAuthor=Ann\nBuild_BannerImage=b.jpg\nBuild_StaticImage=s.jpg\n"
      "useeffects=1,\nImageInterval=5\n[Pictures]\na.jpg=1\n");
  TSaverSetting setting;
  ReadSettings(ini, "/b/", setting);
  // These three fields are not written back, so "changed" must not appear in place of the file's
  // own values.
  setting.Author = "changed";
  setting.Build_BannerImage = "changed";
  setting.Build_StaticImage = "changed";
  setting.ImageInterval = 8;
  setting.CaptionForceHide = true;
  setting.CaptionPosition = 5;
  WriteSettings(setting, ini);

  const std::string text = ini.ToText();
  // The comment line was dropped when the text was loaded, so it cannot come back in the output.
  EXPECT_EQ(text.find(';'), std::string::npos);
  // The file had no Caption section, so it is appended after Pictures and the text from its header
  // to the end is that section alone. X, Y and the font values are the defaults from the earlier
  // read, with the colour 0xFFFFFF written in decimal as 16777215. The last line break is the
  // empty line that closes each section.
  EXPECT_EQ(text.substr(text.find("[Caption]")),
            "[Caption]\nForceHide=1\nPosition=5\nX=10\nY=10\nFontName=MS Sans Serif\nFontSize=9\n"
            "FontColor=16777215\nFontBold=0\nFontItalic=0\nFontUnderline=0\nFontStrikeout=0\n\n");
  EXPECT_EQ(ini.Find("Set", "Author"), "Ann");
  EXPECT_EQ(ini.Find("Set", "Build_BannerImage"), "b.jpg");
  EXPECT_EQ(ini.Find("Set", "Build_StaticImage"), "s.jpg");
  EXPECT_EQ(ini.Find("Set", "useeffects"), "1,");
  // The existing line is replaced, so 5 becomes 8 and no second ImageInterval line is needed.
  EXPECT_EQ(ini.Find("Set", "ImageInterval"), "8");
  EXPECT_EQ(ini.ReadSectionKeys("Pictures"), std::vector<std::string>{"a.jpg"});
  EXPECT_FALSE(ini.Find("Set", "Website")) << "a key that is not written back is not added";
}

// Values are chosen to differ from their defaults, since a setting lost on the way would otherwise
// come back unnoticed as its default.
TEST(WriteSettings, WhatIsWrittenReadsBack) {
  TSaverSetting setting = Read("");
  setting.ImageSize = 2;
  setting.ImageSequence = 2;
  setting.ImageInterval = -4;
  setting.BackgroundColor = 0x123456;
  setting.PlayMusic = false;
  setting.CaptionPosition = 3;
  setting.CaptionFontName = "DejaVu Sans";
  setting.MouseMove = true;
  // The stored line is "ScrName=Sea = waves"; splitting at the first "=" only keeps the second one
  // in the value.
  setting.ScrName = "Sea = waves";
  setting.Back_Image_Path = "/x/";
  setting.InstallPassword = "";
  setting.WebLastPage = true;
  SettingsIni ini;
  WriteSettings(setting, ini);
  TSaverSetting again;
  // Reading goes through the text again instead of reusing `ini`, so loading is tested too. The
  // other folder shows that a stored Back_Image_Path wins over the default built from the folder.
  ReadSettings(SettingsIni::FromText(ini.ToText()), "/elsewhere/", again);
  SettingsIni a, b;
  WriteSettings(setting, a);
  WriteSettings(again, b);
  EXPECT_EQ(a.ToText(), b.ToText());
  // Equal texts would not reveal a setting that WriteSettings left out of both, so two fields are
  // also checked directly.
  EXPECT_EQ(again.ScrName, "Sea = waves");
  EXPECT_EQ(again.CaptionPosition, 3);
}

}  // namespace
}  // namespace tovrin
