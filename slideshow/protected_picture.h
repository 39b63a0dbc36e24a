// Pictures stored in the protected form: every byte of the file combined by
// exclusive-or with one fixed mask byte. Whatever writes protected pictures
// must use kProtectedPictureMask from here. Plain C++, no toolkit.
#pragma once

#include <cstdint>
#include <string>

namespace tovrin {

inline constexpr uint8_t kProtectedPictureMask = 0xA7;

// Reads `from` whole, applies the mask to every byte and writes the result
// to `to` (replacing it). False when either step fails; nothing
// is left at `to` then. Files larger than `maxBytes` are refused.
bool UnmaskFileCopy(const std::string& from, const std::string& to,
                    uint64_t maxBytes = uint64_t{512} << 20);

}  // namespace tovrin
