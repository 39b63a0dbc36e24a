/*
 * Tests the per-user overrides against a real store file in a temporary folder. The fixture fills
 * the settings record from an empty settings object and keeps a copy, so a test can tell an
 * applied override from an untouched default. Tests then write values either through
 * WriteRegistryOverrides or directly through the store, read them back for a given kind, and
 * compare the record with that copy.
 */
#include "content/registry_overrides.h"

#include <gtest/gtest.h>

#include "content/test_folder.h"
#include "platform/user_store.h"

namespace tovrin {
namespace {

// Each test gets a fresh fixture, so store files and records are not shared between tests.
class OverridesTest : public testing::Test {
 protected:
  void SetUp() override {
    // Points the store into the test folder; left empty, the path would fall back to the user's
    // default store.
    content.UserStorePath = folder.Path() + "registry.reg";
    content.ProgramPath = "/savers/Sea.scr";
    ReadSettings(SettingsIni(), "/b/", content.SaverSetting);
    fileValues = content.SaverSetting;
  }
  // Opens the store anew from its path on each call, so checks see what was saved there and not
  // some object's memory.
  UserStore Store() const { return UserStore(content.UserStorePath); }

  TestFolder folder;
  SaverContent content;
  TSaverSetting fileValues;  // what the settings file gave
};

// A complete exit group, needed before a read can reach any value of a kind's own group.
const std::vector<UserValue> kExitValues = {{"MouseMoveExit", 1},
                                            {"MousePressExit", 0},
                                            {"KeyboardPressExit", 0},
                                            {"ShowCursor", 1},
                                            {"OnlyEscKeyExit", 1}};

TEST_F(OverridesTest, NoKeyChangesNothingAndTheDialogWritesExactlyTwelveValues) {
  ReadRegistryOverrides(content, kKindImage);
  EXPECT_FALSE(Store().OpenKey(OverrideKey(content))) << "reading never creates the key";
  EXPECT_EQ(content.SaverSetting.ImageInterval, fileValues.ImageInterval);

  content.SaverSetting.ImageInterval = 9;
  content.SaverSetting.CaptionForceHide = true;
  content.SaverSetting.ImageSequence = 2;
  content.SaverSetting.MouseMove = true;
  ASSERT_TRUE(WriteRegistryOverrides(content));
  // The key was written as "Software\Quorvant\Sea.scr"; opening it in lower case shows that key
  // names match without regard to case.
  const auto key = Store().OpenKey("software\\quorvant\\sea.scr");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ValueNames(),
            (std::vector<std::string>{"MouseMoveExit", "MousePressExit", "KeyboardPressExit",
                                      "ShowCursor", "OnlyEscKeyExit", "BackgroundColor",
                                      "ImageInterval", "ImageSize", "ImageSequence", "EffectSpeed2",
                                      "PlayMusic", "CaptionForceHide"}));
  EXPECT_EQ(key->ReadInteger("ImageInterval"), 9);
  EXPECT_EQ(key->ReadInteger("CaptionForceHide"), 1);
  EXPECT_EQ(key->ReadInteger("MouseMoveExit"), 1);

  // And the next start applies them over the settings file.
  TSaverSetting& s = content.SaverSetting;
  // Puts the record back to the settings file's values, so the expectations below can be met only
  // by what the store holds.
  s = fileValues;
  ReadRegistryOverrides(content, kKindImage);
  EXPECT_EQ(s.ImageInterval, 9);
  EXPECT_TRUE(s.CaptionForceHide);
  EXPECT_EQ(s.ImageSequence, 2);
  EXPECT_TRUE(s.MouseMove);

  s.CaptionForceHide = false;
  ASSERT_TRUE(WriteRegistryOverrides(content));
  // Set to the opposite of what was just written, so the check passes only if the read stores the
  // 0 and does not merely skip it.
  s.CaptionForceHide = true;
  ReadRegistryOverrides(content, kKindImage);
  EXPECT_FALSE(s.CaptionForceHide);
}

TEST_F(OverridesTest, ReadingStopsAtTheFirstMissingValue) {
  ASSERT_TRUE(Store().WriteValues(OverrideKey(content), kExitValues));
  // The second write adds to the key without removing the exit values, as the checks below
  // confirm. That leaves ImageInterval present but BackgroundColor, which comes before it, absent.
  ASSERT_TRUE(Store().WriteValues(OverrideKey(content), {{"ImageInterval", 40}}));
  ReadRegistryOverrides(content, kKindImage);
  const TSaverSetting& s = content.SaverSetting;
  EXPECT_TRUE(s.MouseMove);
  EXPECT_FALSE(s.MousePress);
  EXPECT_FALSE(s.KeyboardPress);
  EXPECT_TRUE(s.ShowCursor);
  EXPECT_TRUE(s.OnlyEscKeyExit);
  EXPECT_EQ(s.ImageInterval, fileValues.ImageInterval) << "BackgroundColor is missing";
}

TEST_F(OverridesTest, ReadingStopsAtAValueOfTheWrongType) {
  ASSERT_TRUE(Store().WriteValues(OverrideKey(content), kExitValues));
  // BackgroundColor is a proper integer and gets applied. ImageInterval is text, so the read ends
  // there even though "12" looks like a number, and the valid values after it are left alone.
  ASSERT_TRUE(Store().WriteValues(OverrideKey(content), {{"BackgroundColor", 0x00FF00},
                                                         {"ImageInterval", std::string("12")},
                                                         {"ImageSize", 2},
                                                         {"ImageSequence", 0},
                                                         {"EffectSpeed2", 5},
                                                         {"PlayMusic", 0},
                                                         {"CaptionForceHide", 1}}));
  ReadRegistryOverrides(content, kKindImage);
  const TSaverSetting& s = content.SaverSetting;
  EXPECT_TRUE(s.MouseMove);
  EXPECT_EQ(s.BackgroundColor, 0x00FF00);
  EXPECT_EQ(s.ImageInterval, fileValues.ImageInterval);
  EXPECT_EQ(s.ImageSize, fileValues.ImageSize);
  EXPECT_EQ(s.ImageSequence, fileValues.ImageSequence);
  EXPECT_EQ(s.EffectSpeed2, fileValues.EffectSpeed2);
  EXPECT_EQ(s.PlayMusic, fileValues.PlayMusic);
  EXPECT_EQ(s.CaptionForceHide, fileValues.CaptionForceHide);
}

// Stores values for all four groups under one key, then reads it once per kind. Fields of the
// other groups must keep the settings file's values.
TEST_F(OverridesTest, EachKindReadsItsOwnGroup) {
  std::vector<UserValue> all = kExitValues;
  for (const char* name :
       {"BackgroundColor", "ImageInterval", "ImageSize", "ImageSequence", "EffectSpeed2",
        "FlashSequence", "FlashSize", "FlashQuality", "FlashColor", "FlashDownloadTime",
        "VideoSequence", "VideoSize", "VideoDownloadTime", "WebSequence", "WebInterval"}) {
    // 0x102 is 258, which does not fit in a byte: wide fields such as ImageInterval keep 258,
    // while the sequence fields end up as 2.
    all.push_back({name, 0x102});
  }
  for (const char* name : {"CaptionForceHide", "FlashMute", "VideoMute", "WebOffline",
                           "WebFlatBorder", "WebStopPopup", "WebShowStatus", "WebLastPage"}) {
    all.push_back({name, 1});
  }
  all.push_back({"PlayMusic", 0});
  all.push_back({"VideoShowStatus", 0});
  all.push_back({"WebHideScrollBar", 0});
  ASSERT_TRUE(Store().WriteValues(OverrideKey(content), all));

  // The flags say which groups a kind should change; music is separate because both image and web
  // read PlayMusic.
  struct Case {
    uint8_t kind;
    bool image, flash, video, web, music;
  };
  for (const Case c : {Case{kKindImage, true, false, false, false, true},
                       Case{kKindFlash, false, true, false, false, false},
                       Case{kKindVideo, false, false, true, false, false},
                       Case{kKindWeb, false, false, false, true, true}}) {
    TSaverSetting& s = content.SaverSetting;
    // Without this reset, values applied for the previous kind would still be in the record and
    // look like a leak between groups.
    s = fileValues;
    ReadRegistryOverrides(content, c.kind);
    const int kind = c.kind;
    EXPECT_TRUE(s.MouseMove && !s.MousePress && s.OnlyEscKeyExit) << kind;
    EXPECT_EQ(s.ImageInterval == 0x102, c.image) << kind;
    EXPECT_EQ(s.ImageSequence == 2, c.image) << kind << ": low 8 bits";
    EXPECT_EQ(s.CaptionForceHide, c.image) << kind;
    EXPECT_EQ(s.FlashSize == 0x102 && s.FlashSequence == 2 && s.FlashMute, c.flash) << kind;
    EXPECT_EQ(s.VideoSize == 0x102 && s.VideoMute && !s.VideoShowStatus, c.video) << kind;
    EXPECT_EQ(s.WebInterval == 0x102 && s.WebLastPage && !s.WebHideScrollBar, c.web) << kind;
    // The stored value is 0, so music goes off only for kinds that read it. For flash and video it
    // must stay on, as the settings file gave it.
    EXPECT_EQ(!s.PlayMusic, c.music) << kind;
  }
}

TEST_F(OverridesTest, TheKeyIsNamedAfterTheProgramAsStarted) {
  EXPECT_EQ(OverrideKey(content), "Software\\Quorvant\\Sea.scr");
  ASSERT_TRUE(WriteRegistryOverrides(content));
  // Starting the same saver through a differently named link selects another key, so the values
  // just written under Sea.scr are not found.
  content.ProgramPath = "/savers/link-to-sea.scr";
  EXPECT_EQ(OverrideKey(content), "Software\\Quorvant\\link-to-sea.scr");
  EXPECT_FALSE(Store().OpenKey(OverrideKey(content)));
}

}  // namespace
}  // namespace tovrin
