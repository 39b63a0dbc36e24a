/*
 * Reads and writes a saver's per-user settings through tables that pair each stored value's name
 * with a field of the settings record. Reading walks the exit table and then the table for the
 * saver's kind, copying integers into the record until one cannot be read. Writing uses one fixed
 * table for every kind and hands the values over in a single call. Both directions take the store
 * from StoreOf and the key from OverrideKey, so they meet at the same place.
 */
#include "content/registry_overrides.h"

#include <array>
#include <span>
#include <vector>

#include "platform/user_store.h"

namespace tovrin {
namespace {

using S = TSaverSetting;

// One table row serves both directions: the field goes to StoreInteger when reading and to
// IntegerOf when writing.
struct OverrideValue {
  const char* name;
  SettingField field;
};

constexpr OverrideValue kMouseMoveExit{"MouseMoveExit", &S::MouseMove};
constexpr OverrideValue kMousePressExit{"MousePressExit", &S::MousePress};
constexpr OverrideValue kKeyboardPressExit{"KeyboardPressExit", &S::KeyboardPress};
constexpr OverrideValue kShowCursor{"ShowCursor", &S::ShowCursor};
constexpr OverrideValue kOnlyEscKeyExit{"OnlyEscKeyExit", &S::OnlyEscKeyExit};
constexpr OverrideValue kBackgroundColor{"BackgroundColor", &S::BackgroundColor};
constexpr OverrideValue kImageInterval{"ImageInterval", &S::ImageInterval};
constexpr OverrideValue kImageSize{"ImageSize", &S::ImageSize};
constexpr OverrideValue kImageSequence{"ImageSequence", &S::ImageSequence};
constexpr OverrideValue kEffectSpeed2{"EffectSpeed2", &S::EffectSpeed2};
constexpr OverrideValue kPlayMusic{"PlayMusic", &S::PlayMusic};
// Stored with the setting's sense: 1 hides captions.
constexpr OverrideValue kCaptionForceHide{"CaptionForceHide", &S::CaptionForceHide};

// Order matters in these tables, because a read stops at the first gap. Without KeyboardPressExit,
// for example, ShowCursor and everything after it keep their earlier values.
const std::array kExitGroup = {kMouseMoveExit, kMousePressExit, kKeyboardPressExit, kShowCursor,
                               kOnlyEscKeyExit};
// Together with the exit group this gives the same names in the same order as kWrittenGroup, so an
// image saver reads back all that was written.
const std::array kImageGroup = {kBackgroundColor, kImageInterval, kImageSize,       kImageSequence,
                                kEffectSpeed2,    kPlayMusic,     kCaptionForceHide};
const std::array kFlashGroup = {
    OverrideValue{"FlashSequence", &S::FlashSequence},
    OverrideValue{"FlashSize", &S::FlashSize},
    OverrideValue{"FlashQuality", &S::FlashQuality},
    OverrideValue{"FlashColor", &S::FlashColor},
    OverrideValue{"FlashDownloadTime", &S::FlashDownloadTime},
    OverrideValue{"FlashMute", &S::FlashMute},
};
const std::array kVideoGroup = {
    OverrideValue{"VideoSequence", &S::VideoSequence},
    OverrideValue{"VideoSize", &S::VideoSize},
    OverrideValue{"VideoMute", &S::VideoMute},
    OverrideValue{"VideoDownloadTime", &S::VideoDownloadTime},
    OverrideValue{"VideoShowStatus", &S::VideoShowStatus},
};
// PlayMusic shares its stored value with the image group. It comes last here, so it is reached
// only when the eight Web values before it were readable.
const std::array kWebGroup = {
    OverrideValue{"WebSequence", &S::WebSequence},
    OverrideValue{"WebInterval", &S::WebInterval},
    OverrideValue{"WebOffline", &S::WebOffline},
    OverrideValue{"WebHideScrollBar", &S::WebHideScrollBar},
    OverrideValue{"WebFlatBorder", &S::WebFlatBorder},
    OverrideValue{"WebStopPopup", &S::WebStopPopup},
    OverrideValue{"WebShowStatus", &S::WebShowStatus},
    OverrideValue{"WebLastPage", &S::WebLastPage},
    kPlayMusic,
};
// What the settings dialog writes, whatever the kind.
const std::array kWrittenGroup = {kMouseMoveExit, kMousePressExit, kKeyboardPressExit,
                                  kShowCursor,    kOnlyEscKeyExit, kBackgroundColor,
                                  kImageInterval, kImageSize,      kImageSequence,
                                  kEffectSpeed2,  kPlayMusic,      kCaptionForceHide};

// The spans point into the constant arrays above and stay valid for the whole run. An unknown kind
// gives an empty span, so only the exit values are read.
std::span<const OverrideValue> GroupOf(uint8_t saverKind) {
  switch (saverKind) {
    case kKindImage:
      return kImageGroup;
    case kKindFlash:
      return kFlashGroup;
    case kKindVideo:
      return kVideoGroup;
    case kKindWeb:
      return kWebGroup;
    default:
      return {};
  }
}

UserStore StoreOf(const SaverContent& content) {
  return UserStore(content.UserStorePath.empty() ? UserStore::DefaultPath()
                                                 : content.UserStorePath);
}

}  // namespace

// "/savers/Sea.scr" gives the leaf "Sea.scr"; a path without a slash is used whole.
std::string OverrideKey(const SaverContent& content) {
  const size_t slash = content.ProgramPath.rfind('/');
  return "Software\\Quorvant\\" +
         (slash == std::string::npos ? content.ProgramPath : content.ProgramPath.substr(slash + 1));
}

void ReadRegistryOverrides(SaverContent& content, uint8_t saverKind) {
  const auto key = StoreOf(content).OpenKey(OverrideKey(content));
  if (!key) return;
  std::vector<OverrideValue> order(kExitGroup.begin(), kExitGroup.end());
  const auto group = GroupOf(saverKind);
  order.insert(order.end(), group.begin(), group.end());
  for (const auto& value : order) {
    const auto number = key->ReadInteger(value.name);
    // Values already stored are not rolled back, so the record may end up part overridden, part
    // from the settings file.
    if (!number) return;
    StoreInteger(content.SaverSetting, value.field, *number);
  }
}

bool WriteRegistryOverrides(const SaverContent& content) {
  std::vector<UserValue> values;
  for (const auto& value : kWrittenGroup) {
    values.push_back({value.name, IntegerOf(content.SaverSetting, value.field)});
  }
  return StoreOf(content).WriteValues(OverrideKey(content), values);
}

}  // namespace tovrin
