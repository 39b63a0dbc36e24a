/*
 * Moves a saver's settings between an ini file and a TSaverSetting record by means of a table that
 * ties each key to a record field and a default. Reading walks the table in its own order, then
 * corrects the caption position and parses the effect set, which has no entry there. Writing
 * follows a second list of names, resolved to table entries on first use. A new key needs a table
 * entry to be read, and a name in the second list as well to be written.
 */
#include "content/saver_setting.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "content/text_util.h"

namespace tovrin {
namespace {

using S = TSaverSetting;
using Default = std::variant<bool, int32_t, const char*>;

// One row of the table. The type of the field decides how the value is read, converted and
// written, so a new key of an existing type needs no further code.
struct SettingKey {
  const char* section;
  const char* key;
  // A pointer to a member of TSaverSetting, held in a variant with one alternative for each field
  // type. It names a field without being bound to a record, so the same table serves every record.
  SettingField field;
  // Must suit the field: a text field needs a text default, since ReadSettings fetches it with
  // std::get, which throws when the variant holds another type. A text default on a number or bool
  // field would count as 0.
  Default defaultValue;
  bool writtenBack;
};

// Every scalar key of the settings file, in the record's order. UseEffects,
// the lists and TempImageFile are not keys of this kind.
const std::array kSettingKeys = {
    SettingKey{"Set", "ImageSize", &S::ImageSize, 0, true},
    SettingKey{"Set", "AllowReverseTransition", &S::AllowReverseTransition, false, true},
    SettingKey{"Set", "ClearOldImage", &S::ClearOldImage, false, true},
    SettingKey{"Set", "ImageInterval", &S::ImageInterval, 3, true},
    SettingKey{"Set", "BackgroundColor", &S::BackgroundColor, 0, true},
    SettingKey{"Set", "PicturePath", &S::PicturePath, "", true},
    SettingKey{"Set", "PlayMusic", &S::PlayMusic, true, true},
    SettingKey{"Set", "RandomMusic", &S::RandomMusic, false, true},
    SettingKey{"Set", "LoopMusic", &S::LoopMusic, true, true},
    SettingKey{"Set", "MusicPath", &S::MusicPath, "", true},
    SettingKey{"Set", "EffectSpeed2", &S::EffectSpeed2, 3, true},
    SettingKey{"Caption", "ForceHide", &S::CaptionForceHide, false, true},
    SettingKey{"Caption", "Position", &S::CaptionPosition, 0, true},
    SettingKey{"Caption", "X", &S::CaptionX, 10, true},
    SettingKey{"Caption", "Y", &S::CaptionY, 10, true},
    SettingKey{"Caption", "FontName", &S::CaptionFontName, "MS Sans Serif", true},
    SettingKey{"Caption", "FontSize", &S::CaptionFontSize, 9, true},
    SettingKey{"Caption", "FontColor", &S::CaptionFontColor, 16777215, true},
    SettingKey{"Caption", "FontBold", &S::CaptionFontBold, false, true},
    SettingKey{"Caption", "FontItalic", &S::CaptionFontItalic, false, true},
    SettingKey{"Caption", "FontUnderline", &S::CaptionFontUnderline, false, true},
    SettingKey{"Caption", "FontStrikeout", &S::CaptionFontStrikeout, false, true},
    SettingKey{"Set", "MouseMove", &S::MouseMove, false, true},
    SettingKey{"Set", "MousePress", &S::MousePress, true, true},
    SettingKey{"Set", "KeyboardPress", &S::KeyboardPress, true, true},
    SettingKey{"Set", "ShowCursor", &S::ShowCursor, false, true},
    SettingKey{"Set", "OnlyEscKeyExit", &S::OnlyEscKeyExit, false, true},
    SettingKey{"Set", "FlashSize", &S::FlashSize, 0, true},
    SettingKey{"Set", "FlashQuality", &S::FlashQuality, 1, true},
    SettingKey{"Set", "FlashColor", &S::FlashColor, 0, true},
    SettingKey{"Set", "FlashMute", &S::FlashMute, false, true},
    SettingKey{"Set", "FlashStopTime", &S::FlashStopTime, 10, true},
    SettingKey{"Set", "FlashDownloadTime", &S::FlashDownloadTime, 20, true},
    SettingKey{"Set", "FlashPreview", &S::FlashPreview, true, true},
    SettingKey{"Set", "VideoSize", &S::VideoSize, 0, true},
    SettingKey{"Set", "VideoMute", &S::VideoMute, false, true},
    SettingKey{"Set", "VideoDownloadTime", &S::VideoDownloadTime, 20, true},
    SettingKey{"Set", "VideoShowStatus", &S::VideoShowStatus, true, true},
    SettingKey{"Set", "VideoPreview", &S::VideoPreview, false, true},
    SettingKey{"Set", "WebImage", &S::WebImage, true, true},
    SettingKey{"Set", "WebSound", &S::WebSound, true, true},
    SettingKey{"Set", "WebVideo", &S::WebVideo, true, true},
    SettingKey{"Set", "WebScript", &S::WebScript, true, true},
    SettingKey{"Set", "WebActiveX", &S::WebActiveX, true, true},
    SettingKey{"Set", "WebOffline", &S::WebOffline, false, true},
    SettingKey{"Set", "WebHideScrollBar", &S::WebHideScrollBar, true, true},
    SettingKey{"Set", "WebFlatBorder", &S::WebFlatBorder, true, true},
    SettingKey{"Set", "WebStopPopup", &S::WebStopPopup, true, true},
    SettingKey{"Set", "WebInterval", &S::WebInterval, 10, true},
    SettingKey{"Set", "WebMaxInterval", &S::WebMaxInterval, 20, true},
    SettingKey{"Set", "WebShowStatus", &S::WebShowStatus, true, true},
    SettingKey{"Set", "WebLastPage", &S::WebLastPage, false, true},
    SettingKey{"Set", "ScrName", &S::ScrName, "Screensaver Setting", true},
    SettingKey{"Set", "RandomPosition", &S::RandomPosition, false, true},
    SettingKey{"Set", "BuildName", &S::BuildName, "", true},
    SettingKey{"Set", "BuildAuthor", &S::BuildAuthor, "", true},
    SettingKey{"Set", "BuildWebsite", &S::BuildWebsite, "", true},
    SettingKey{"Set", "BuildEmail", &S::BuildEmail, "", true},
    SettingKey{"Set", "IconFile", &S::IconFile, "", true},
    SettingKey{"Set", "ImageEncrypt", &S::ImageEncrypt, false, true},
    SettingKey{"Set", "HideTovrinText", &S::HideTovrinText, false, true},
    SettingKey{"Set", "Build_NotCreateIcons", &S::Build_NotCreateIcons, false, true},
    SettingKey{"Set", "Build_DisableSetupPrompt", &S::Build_DisableSetupPrompt, false, true},
    SettingKey{"Set", "NoUserSetting", &S::NoUserSetting, false, true},
    SettingKey{"Set", "Back_Mode_UseColor", &S::Back_Mode_UseColor, true, true},
    SettingKey{"Set", "Back_Image_UseTiled", &S::Back_Image_UseTiled, true, true},
    SettingKey{"Set", "Back_Image_Filename", &S::Back_Image_Filename, "", true},
    // The default is the authoring tool's folder + "background/", set below.
    SettingKey{"Set", "Back_Image_Path", &S::Back_Image_Path, "", true},
    SettingKey{"Set", "Author", &S::Author, "", false},
    SettingKey{"Set", "Website", &S::Website, "", false},
    SettingKey{"Set", "ScrEmail", &S::ScrEmail, "", false},
    SettingKey{"Set", "MediaPlayerMp3", &S::MediaPlayerMp3, false, true},
    SettingKey{"Set", "TransparentMode", &S::TransparentMode, false, true},
    SettingKey{"Set", "TransparentModeColor", &S::TransparentModeColor, 0, true},
    SettingKey{"Set", "ShowSplash", &S::ShowSplash, false, true},
    SettingKey{"Set", "SplashImage", &S::SplashImage, "", true},
    SettingKey{"Set", "ImageSameMonitor", &S::ImageSameMonitor, true, true},
    SettingKey{"Set", "FlashSameMonitor", &S::FlashSameMonitor, true, true},
    SettingKey{"Set", "VideoSameMonitor", &S::VideoSameMonitor, true, true},
    SettingKey{"Set", "WebSameMonitor", &S::WebSameMonitor, true, true},
    SettingKey{"Set", "ImageSequence", &S::ImageSequence, 1, true},
    SettingKey{"Set", "FlashSequence", &S::FlashSequence, 0, true},
    SettingKey{"Set", "VideoSequence", &S::VideoSequence, 0, true},
    SettingKey{"Set", "WebSequence", &S::WebSequence, 0, true},
    SettingKey{"Set", "Build_UseBanner", &S::Build_UseBanner, false, false},
    SettingKey{"Set", "Build_HideTitle", &S::Build_HideTitle, false, false},
    SettingKey{"Set", "Build_BannerTips", &S::Build_BannerTips, "", false},
    SettingKey{"Set", "Build_BannerURL", &S::Build_BannerURL, "", false},
    SettingKey{"Set", "Build_BannerImage", &S::Build_BannerImage, "tovrinbanner.jpg", false},
    SettingKey{"Set", "Build_UseStaticPreview", &S::Build_UseStaticPreview, false, false},
    SettingKey{"Set", "Build_StaticImage", &S::Build_StaticImage, "", false},
    SettingKey{"Set", "Build_ReadmeText", &S::Build_ReadmeText, "", true},
    SettingKey{"Set", "Build_AddPassword", &S::Build_AddPassword, false, true},
    SettingKey{"Set", "InstallPassword", &S::InstallPassword, "", true},
    SettingKey{"Set", "OwnShowPerMonitor", &S::OwnShowPerMonitor, false, false},
    SettingKey{"Set", "PanZoom", &S::PanZoom, false, false},
    SettingKey{"Set", "SmoothMotion", &S::SmoothMotion, false, false},
    SettingKey{"Set", "BlurBackdrop", &S::BlurBackdrop, false, false},
    SettingKey{"Set", "PortraitPairs", &S::PortraitPairs, false, false},
};

// The order in which the settings dialog's confirmation writes the keys.
struct KeyName {
  // Names a table row by section and key. Both are needed, because a key name by itself does not
  // say which section it belongs to.
  const char* section;
  const char* key;
};
// Being in this list is what gets a key written. Keys such as Author, Build_UseBanner or PanZoom
// are read but do not appear here, so WriteSettings leaves whatever the ini holds for them. Each
// name must also exist in kSettingKeys, or the first write ends the program.
const std::array kWriteOrder = {
    KeyName{"Set", "ImageSize"},
    KeyName{"Set", "ImageSequence"},
    KeyName{"Set", "FlashSequence"},
    KeyName{"Set", "VideoSequence"},
    KeyName{"Set", "WebSequence"},
    KeyName{"Set", "AllowReverseTransition"},
    KeyName{"Set", "ClearOldImage"},
    KeyName{"Set", "PlayMusic"},
    KeyName{"Set", "RandomMusic"},
    KeyName{"Set", "LoopMusic"},
    KeyName{"Set", "ImageInterval"},
    KeyName{"Set", "BackgroundColor"},
    KeyName{"Set", "EffectSpeed2"},
    KeyName{"Set", "PicturePath"},
    KeyName{"Set", "MusicPath"},
    KeyName{"Caption", "ForceHide"},
    KeyName{"Caption", "Position"},
    KeyName{"Caption", "X"},
    KeyName{"Caption", "Y"},
    KeyName{"Caption", "FontName"},
    KeyName{"Caption", "FontSize"},
    KeyName{"Caption", "FontColor"},
    KeyName{"Caption", "FontBold"},
    KeyName{"Caption", "FontItalic"},
    KeyName{"Caption", "FontUnderline"},
    KeyName{"Caption", "FontStrikeout"},
    KeyName{"Set", "MouseMove"},
    KeyName{"Set", "MousePress"},
    KeyName{"Set", "KeyboardPress"},
    KeyName{"Set", "ShowCursor"},
    KeyName{"Set", "OnlyEscKeyExit"},
    KeyName{"Set", "FlashMute"},
    KeyName{"Set", "FlashSize"},
    KeyName{"Set", "FlashQuality"},
    KeyName{"Set", "FlashColor"},
    KeyName{"Set", "FlashStopTime"},
    KeyName{"Set", "FlashDownloadTime"},
    KeyName{"Set", "VideoMute"},
    KeyName{"Set", "VideoSize"},
    KeyName{"Set", "VideoDownloadTime"},
    KeyName{"Set", "VideoShowStatus"},
    KeyName{"Set", "VideoPreview"},
    KeyName{"Set", "FlashPreview"},
    KeyName{"Set", "WebImage"},
    KeyName{"Set", "WebSound"},
    KeyName{"Set", "WebVideo"},
    KeyName{"Set", "WebScript"},
    KeyName{"Set", "WebActiveX"},
    KeyName{"Set", "WebOffline"},
    KeyName{"Set", "WebHideScrollBar"},
    KeyName{"Set", "WebFlatBorder"},
    KeyName{"Set", "WebStopPopup"},
    KeyName{"Set", "WebInterval"},
    KeyName{"Set", "WebMaxInterval"},
    KeyName{"Set", "WebShowStatus"},
    KeyName{"Set", "WebLastPage"},
    KeyName{"Set", "RandomPosition"},
    KeyName{"Set", "ScrName"},
    KeyName{"Set", "BuildName"},
    KeyName{"Set", "BuildAuthor"},
    KeyName{"Set", "BuildWebsite"},
    KeyName{"Set", "BuildEmail"},
    KeyName{"Set", "IconFile"},
    KeyName{"Set", "ImageEncrypt"},
    KeyName{"Set", "HideTovrinText"},
    KeyName{"Set", "Build_NotCreateIcons"},
    KeyName{"Set", "Build_DisableSetupPrompt"},
    KeyName{"Set", "Build_AddPassword"},
    KeyName{"Set", "NoUserSetting"},
    KeyName{"Set", "InstallPassword"},
    KeyName{"Set", "Build_ReadmeText"},
    KeyName{"Set", "Back_Mode_UseColor"},
    KeyName{"Set", "Back_Image_UseTiled"},
    KeyName{"Set", "Back_Image_Filename"},
    KeyName{"Set", "Back_Image_Path"},
    KeyName{"Set", "MediaPlayerMp3"},
    KeyName{"Set", "TransparentMode"},
    KeyName{"Set", "TransparentModeColor"},
    KeyName{"Set", "ShowSplash"},
    KeyName{"Set", "SplashImage"},
    KeyName{"Set", "ImageSameMonitor"},
    KeyName{"Set", "FlashSameMonitor"},
    KeyName{"Set", "VideoSameMonitor"},
    KeyName{"Set", "WebSameMonitor"},
};

// kWriteOrder resolved to table entries once.
const std::vector<const SettingKey*>& WriteOrder() {
  // Built on the first call and kept, so the search through the table for each name is done once.
  // The language guarantees that the initialisation runs once even if several threads arrive
  // together. The pointers stay valid because kSettingKeys lives as long as the program.
  static const std::vector<const SettingKey*> order = [] {
    std::vector<const SettingKey*> entries;
    for (const auto& name : kWriteOrder) {
      const auto found = std::find_if(kSettingKeys.begin(), kSettingKeys.end(), [&](const auto& e) {
        return EqualNoCase(e.section, name.section) && EqualNoCase(e.key, name.key);
      });
      // Stopping here keeps a misspelled name from being dropped without notice or from reading
      // past the end of the table. As the list is resolved on first use, the mistake shows at the
      // first write and not at start.
      if (found == kSettingKeys.end()) std::abort();  // the two tables disagree
      // Turns the iterator into a plain pointer, since an array's iterator need not be one.
      entries.push_back(&*found);
    }
    return entries;
  }();
  return order;
}

}  // namespace

// Converts one integer to the type of the field it is stored in. The visitor is compiled for each
// field type, and the branches are chosen at compile time. A text field matches none of them and
// stays as it was, as would any other type added to SettingField without a branch here.
void StoreInteger(TSaverSetting& setting, const SettingField& field, int32_t value) {
  std::visit(
      [&](auto member) {
        using T = std::remove_reference_t<decltype(setting.*member)>;
        // Any value other than zero counts as true, so 2 and -1 both switch the setting on.
        if constexpr (std::is_same_v<T, bool>) {
          setting.*member = value != 0;
        } else if constexpr (std::is_same_v<T, uint8_t>) {
          // Keeps the low eight bits and does not clamp: 300 becomes 300 - 256 = 44, and -1
          // becomes 255. A caller that cares about the range has to check the original number, as
          // ReadSettings does for the caption position.
          setting.*member = static_cast<uint8_t>(value & 0xFF);
        } else if constexpr (std::is_same_v<T, int32_t>) {
          setting.*member = value;
        }
      },
      field);
}

// The reverse of StoreInteger: a bool gives 0 or 1 and a byte gives 0 to 255. A value that was cut
// to a byte when stored does not come back in its original form.
int32_t IntegerOf(const TSaverSetting& setting, const SettingField& field) {
  return std::visit(
      [&](auto member) -> int32_t {
        using T = std::remove_cvref_t<decltype(setting.*member)>;
        // Text has no number, but the visitor must compile for each alternative of the variant and
        // return the same type. WriteSettings handles text fields before it gets here.
        if constexpr (std::is_same_v<T, std::string>) {
          return 0;
        } else {
          return static_cast<int32_t>(setting.*member);
        }
      },
      field);
}

// Gives each field in the table a value, either from the ini or the default, so nothing the record
// held there before survives. Fields outside the table, other than UseEffects, are not touched.
void ReadSettings(const SettingsIni& ini, const std::string& builderFolder,
                  TSaverSetting& setting) {
  for (const auto& entry : kSettingKeys) {
    // get_if yields null when the field is not text, so this both tests the type and fetches the
    // member pointer. The continue below keeps text away from the integer path.
    if (const auto* text = std::get_if<std::string TSaverSetting::*>(&entry.field)) {
      std::string defaultText = std::get<const char*>(entry.defaultValue);
      // This default depends on where the authoring tool is, so the fixed table cannot hold it.
      // The folder must end with a slash: "/tool/" gives "/tool/background/", while "/tool" would
      // give "/toolbackground/".
      if (*text == &S::Back_Image_Path) defaultText = builderFolder + "background/";
      setting.** text = ini.ReadString(entry.section, entry.key, defaultText);
      continue;
    }
    // Brings the default to the one type that ReadInteger takes: true becomes 1, false becomes 0
    // and a number stays as it is.
    const int32_t defaultNumber = std::visit(
        [](auto value) -> int32_t {
          if constexpr (std::is_same_v<decltype(value), const char*>) {
            return 0;
          } else {
            return static_cast<int32_t>(value);
          }
        },
        entry.defaultValue);
    // Bools are read as integers too, so a number other than 0 or 1 in the file is accepted for
    // them and reduced by StoreInteger.
    StoreInteger(setting, entry.field, ini.ReadInteger(entry.section, entry.key, defaultNumber));
  }
  // Only 1 to 5 are kept, and anything else becomes 0, so 6 gives 0. The second read catches
  // numbers that a one-byte field cannot hold: 258 would be stored as 258 - 256 = 2 and pass the
  // range test, but the ini still says 258, which is not 2, so the result is 0. This must come
  // after the loop, which stores the value being checked.
  if (setting.CaptionPosition < 1 || setting.CaptionPosition > 5 ||
      ini.ReadInteger("Caption", "Position", 0) != setting.CaptionPosition) {
    setting.CaptionPosition = 0;
  }
  // Read apart from the table because the text has to be parsed into a set. The default goes
  // through the same parser, so an absent key and one that spells out the default give the same
  // result.
  setting.UseEffects = ParseEffectSet(ini.ReadString("set", "useeffects", kDefaultUseEffects));
}

// Writes each listed key, even when its value equals the default, so that a later change of a
// default does not alter settings already written. UseEffects is not among them, and its key in
// the ini stays as it was. A caption position that reading reduced to 0 is written as 0, which
// replaces the original number.
void WriteSettings(const TSaverSetting& setting, SettingsIni& ini) {
  for (const SettingKey* key : WriteOrder()) {
    const SettingKey& entry = *key;
    if (const auto* text = std::get_if<std::string TSaverSetting::*>(&entry.field)) {
      ini.WriteString(entry.section, entry.key, setting.**text);
    } else if (std::holds_alternative<bool TSaverSetting::*>(entry.field)) {
      // Bools get their own call, but ReadSettings reads them back with ReadInteger. The form
      // written here must therefore be one that ReadInteger understands, with zero for false.
      ini.WriteBool(entry.section, entry.key, IntegerOf(setting, entry.field) != 0);
    } else {
      // Takes the remaining types, bytes and 32-bit integers, both widened to int32_t by
      // IntegerOf.
      ini.WriteInteger(entry.section, entry.key, IntegerOf(setting, entry.field));
    }
  }
}

}  // namespace tovrin
