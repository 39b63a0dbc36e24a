/*
 * Unmasks a picture file through one in-memory buffer, changed in place between the read and the
 * write.
 */
#include "slideshow/protected_picture.h"

#include <unistd.h>

#include <optional>

#include "content/file_util.h"

namespace tovrin {

bool UnmaskFileCopy(const std::string& from, const std::string& to, uint64_t maxBytes) {
  std::optional<std::string> bytes = ReadFileBytes(from, maxBytes);
  if (!bytes) return false;
  // Exclusive-or is its own inverse: 0x58 becomes 0xFF, and a second pass would restore 0x58.
  for (char& c : *bytes) c = static_cast<char>(static_cast<uint8_t>(c) ^ kProtectedPictureMask);
  if (WriteFileReplacing(to, *bytes)) return true;
  unlink(to.c_str());
  return false;
}

}  // namespace tovrin
