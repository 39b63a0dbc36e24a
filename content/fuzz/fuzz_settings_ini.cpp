// Any text as a settings file: loading, every read, the settings record and
// writing it back must neither crash nor drift. Saving is a fixed point, and
// what WriteSettings writes reads back as the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "content/saver_setting.h"
#include "content/settings_ini.h"

using namespace tovrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  SettingsIni ini = SettingsIni::FromText(text);

  const std::string saved = ini.ToText();
  if (SettingsIni::FromText(saved).ToText() != saved) std::abort();

  for (const auto& section : ini.ReadSections()) {
    for (const auto& key : ini.ReadSectionKeys(section)) {
      if (!ini.Find(section, key)) std::abort();  // every listed key is found
      (void)ini.ReadInteger(section, key, 0);
      (void)ini.ReadBool(section, key, true);
    }
  }

  TSaverSetting setting;
  ReadSettings(ini, "/tool/", setting);
  if (setting.CaptionPosition > 5) std::abort();
  WriteSettings(setting, ini);
  TSaverSetting again;
  ReadSettings(SettingsIni::FromText(ini.ToText()), "/tool/", again);
  SettingsIni first, second;
  WriteSettings(setting, first);
  WriteSettings(again, second);
  if (first.ToText() != second.ToText()) std::abort();
  return 0;
}
