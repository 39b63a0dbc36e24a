/*
 * Works on an unsigned copy with shifts and masks: a stored 0x00FF8000 gives red 0, green 128,
 * blue 255, and back.
 */
#include "platform/qt/setting_color.h"

namespace tovrin {

QColor ColorFromSetting(int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  return QColor(static_cast<int>(bits & 0xFF), static_cast<int>((bits >> 8) & 0xFF),
                static_cast<int>((bits >> 16) & 0xFF));
}

int32_t SettingFromColor(const QColor& color) {
  return color.red() | (color.green() << 8) | (color.blue() << 16);
}

}  // namespace tovrin
