// TSaverSetting: every setting of the saver, filled from the settings file.
//
// Fields keep the names of their settings-file keys. The five media lists
// belong to the record but are read by ReadMediaList (media_list.h), not by
// ReadSettings.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "content/effect_set.h"
#include "content/settings_ini.h"

namespace tovrin {

// Orders of a media list (ImageSequence and its siblings).
enum SequenceOrder : uint8_t {
  kSequenceInOrder = 0,
  kSequenceShuffle = 1,
  kSequenceIntelligentRandom = 2,
};

struct TSaverSetting {
  std::vector<std::string> Pictures;
  uint8_t ImageSize = 0;
  bool AllowReverseTransition = false;
  bool ClearOldImage = false;
  int32_t ImageInterval = 0;
  int32_t BackgroundColor = 0;
  std::string PicturePath;
  std::vector<std::string> Music;
  bool PlayMusic = false;
  bool RandomMusic = false;
  bool LoopMusic = false;
  std::string MusicPath;
  int32_t EffectSpeed2 = 0;
  EffectSet UseEffects;
  bool CaptionForceHide = false;
  uint8_t CaptionPosition = 0;
  int32_t CaptionX = 0;
  int32_t CaptionY = 0;
  std::string CaptionFontName;
  int32_t CaptionFontSize = 0;
  int32_t CaptionFontColor = 0;
  bool CaptionFontBold = false;
  bool CaptionFontItalic = false;
  bool CaptionFontUnderline = false;
  bool CaptionFontStrikeout = false;
  bool MouseMove = false;
  bool MousePress = false;
  bool KeyboardPress = false;
  bool ShowCursor = false;
  bool OnlyEscKeyExit = false;
  std::vector<std::string> Flash;
  int32_t FlashSize = 0;
  int32_t FlashQuality = 0;
  int32_t FlashColor = 0;
  bool FlashMute = false;
  int32_t FlashStopTime = 0;
  int32_t FlashDownloadTime = 0;
  bool FlashPreview = false;
  std::vector<std::string> Video;
  int32_t VideoSize = 0;
  bool VideoMute = false;
  int32_t VideoDownloadTime = 0;
  bool VideoShowStatus = false;
  bool VideoPreview = false;
  std::vector<std::string> Web;
  bool WebImage = false;
  bool WebSound = false;
  bool WebVideo = false;
  bool WebScript = false;
  bool WebActiveX = false;
  bool WebOffline = false;
  bool WebHideScrollBar = false;
  bool WebFlatBorder = false;
  bool WebStopPopup = false;
  int32_t WebInterval = 0;
  int32_t WebMaxInterval = 0;
  bool WebShowStatus = false;
  bool WebLastPage = false;
  std::string ScrName;
  bool RandomPosition = false;
  std::string BuildName;
  std::string BuildAuthor;
  std::string BuildWebsite;
  std::string BuildEmail;
  std::string IconFile;
  bool ImageEncrypt = false;
  bool HideTovrinText = false;
  bool Build_NotCreateIcons = false;
  bool Build_DisableSetupPrompt = false;
  bool NoUserSetting = false;
  std::string TempImageFile;
  bool Back_Mode_UseColor = false;
  bool Back_Image_UseTiled = false;
  std::string Back_Image_Filename;
  std::string Back_Image_Path;
  std::string Author;
  std::string Website;
  std::string ScrEmail;
  bool MediaPlayerMp3 = false;
  bool TransparentMode = false;
  int32_t TransparentModeColor = 0;
  bool ShowSplash = false;
  std::string SplashImage;
  bool ImageSameMonitor = false;
  bool FlashSameMonitor = false;
  bool VideoSameMonitor = false;
  bool WebSameMonitor = false;
  uint8_t ImageSequence = 0;
  uint8_t FlashSequence = 0;
  uint8_t VideoSequence = 0;
  uint8_t WebSequence = 0;
  bool Build_UseBanner = false;
  bool Build_HideTitle = false;
  std::string Build_BannerTips;
  std::string Build_BannerURL;
  std::string Build_BannerImage;
  bool Build_UseStaticPreview = false;
  std::string Build_StaticImage;
  std::string Build_ReadmeText;
  bool Build_AddPassword = false;
  std::string InstallPassword;
  // Our own additions, off by default. The packaged saver's dialog
  // leaves them as the author wrote them; the personal saver's page sets
  // them. A show of its own on each monitor takes precedence over
  // ImageSameMonitor.
  bool OwnShowPerMonitor = false;
  bool PanZoom = false;
  // Transitions at the display's refresh rate (same styles and durations).
  // Off for a packaged saver unless its settings turn it on; on by default
  // for the personal saver and for savers made from a folder of pictures.
  bool SmoothMotion = false;
  // Bars beside a picture that does not fill the screen show the picture
  // itself, scaled to cover, blurred and darkened, instead of the colour.
  bool BlurBackdrop = false;
  // A picture of the other orientation than the monitor (portrait on a
  // landscape one) is shown beside another of its orientation, each in
  // half of the screen.
  bool PortraitPairs = false;
};

// Fills every setting of `setting` (the lists and TempImageFile excepted)
// from `ini`, a missing or unreadable key taking its default. 8-bit fields
// keep the low 8 bits of the integer read; CaptionPosition keeps 1..5 and
// reads anything else as 0; UseEffects comes from section "set", key
// "useeffects", by ParseEffectSet. `builderFolder` (ending in "/") gives the
// default of Back_Image_Path.
void ReadSettings(const SettingsIni& ini, const std::string& builderFolder, TSaverSetting& setting);

// Writes every setting that is written back, in the fixed key order the
// settings dialog expects, into `ini` (without saving it). Settings that are
// not written back (the lists, UseEffects, Author, Website, ScrEmail, the
// banner and static-preview keys) are left in the file as they are.
void WriteSettings(const TSaverSetting& setting, SettingsIni& ini);

}  // namespace tovrin

namespace tovrin {

// A reference to one scalar field of TSaverSetting, so that key tables can
// name the field they fill.
using SettingField = std::variant<bool TSaverSetting::*, uint8_t TSaverSetting::*,
                                  int32_t TSaverSetting::*, std::string TSaverSetting::*>;

// Stores an integer read from outside into a bool (non-zero), 8-bit (low 8
// bits) or 32-bit field. A string field is left alone.
void StoreInteger(TSaverSetting& setting, const SettingField& field, int32_t value);

// The field as an integer (bools as 0 or 1); 0 for a string field.
int32_t IntegerOf(const TSaverSetting& setting, const SettingField& field);

}  // namespace tovrin
