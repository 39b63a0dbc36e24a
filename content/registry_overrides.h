// The user's own choices for a packaged saver, kept in the per-user store
// because the saver's settings file lives only as long as one run.
#pragma once

#include <cstdint>
#include <string>

#include "content/saver_content.h"

namespace tovrin {

// Saver kinds (from the program's path); each reads its own group of values.
enum SaverKindValue : uint8_t {
  kKindImage = 0,
  kKindFlash = 1,
  kKindVideo = 2,
  kKindWeb = 3,
};

// "Software\Quorvant\" + the file-name part of ProgramPath, extension
// included, as the program was started (no symlink resolved).
std::string OverrideKey(const SaverContent& content);

// Applies the values of OverrideKey to SaverSetting: the five exit values,
// then the group of `saverKind`. Reading stops silently at the first value
// that is missing or not an integer; what was read before it stays applied.
// A missing key changes nothing. Only for a saver with a payload (the caller
// tests HasPayload).
void ReadRegistryOverrides(SaverContent& content, uint8_t saverKind);

// Writes the twelve values of the picture group from SaverSetting into
// OverrideKey, creating it, whatever the saver's kind. False when the store
// could not be written (then nothing of it changed).
bool WriteRegistryOverrides(const SaverContent& content);

}  // namespace tovrin
