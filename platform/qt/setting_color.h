// Colours as the settings file stores them: 0x00BBGGRR integers (blue in the
// high byte), as the authoring tool writes them.
#pragma once

#include <QColor>
#include <cstdint>

namespace tovrin {

// The colour of a stored value; the top byte is ignored.
QColor ColorFromSetting(int32_t value);
// The stored value of a colour (alpha dropped).
int32_t SettingFromColor(const QColor& color);

}  // namespace tovrin
