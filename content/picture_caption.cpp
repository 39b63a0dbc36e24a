/*
 * Builds a picture's caption text, either by cutting it out of the path or by opening the file and
 * parsing its metadata. File and memory input meet in ReadAnyMetadata, each wrapped in its own
 * source type. No state is kept between calls.
 */
#include "content/picture_caption.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <optional>

namespace tovrin {
namespace {

std::string FormatDate(const std::tm& tm) {
  char buffer[128];
  // strftime returns 0 when the result does not fit and leaves the buffer unspecified, so the
  // length comes from n.
  const size_t n = std::strftime(buffer, sizeof buffer, "%x", &tm);
  return std::string(buffer, n);
}

// The metadata of a regular file and its modification time; nullopt when
// it is not one or cannot be opened (opened without blocking: a FIFO
// named like a picture never waits for a writer).
std::optional<PictureMetadata> ReadFileMetadata(const std::string& path, time_t& mtime) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<PictureMetadata> meta;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    // Set before parsing, so the caller has a fallback date even when the metadata holds none.
    mtime = info.st_mtime;
    const FileSource source(fd, static_cast<uint64_t>(info.st_size));
    meta = ReadAnyMetadata(source, kCaptionReadLimit);
  }
  close(fd);
  return meta;
}

}  // namespace

PictureMetadata ReadPictureMetadata(std::string_view head) {
  const MemorySource source(head);
  return ReadAnyMetadata(source, head.size());
}

std::string PictureCaptionText(const std::string& path, uint8_t source) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  switch (source) {
    case kCaptionFileName: {
      // "a.b.jpg" gives "a.b"; ".jpg" stays whole, as cutting at 0 would leave nothing.
      const size_t dot = name.rfind('.');
      return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    }
    case kCaptionFolderName: {
      // With slash at 0, slash - 1 would wrap around.
      if (slash == std::string::npos || slash == 0) return {};
      // For "/pics/sea/a.jpg", slash is 9 and before is 5, giving "sea".
      const size_t before = path.rfind('/', slash - 1);
      return path.substr(before == std::string::npos ? 0 : before + 1,
                         slash - (before == std::string::npos ? 0 : before + 1));
    }
    case kCaptionDateTaken:
    case kCaptionDescription: {
      time_t mtime = 0;
      const std::optional<PictureMetadata> meta = ReadFileMetadata(path, mtime);
      if (!meta) return {};
      if (source == kCaptionDescription) return meta->Description();
      if (meta->dateTaken) return FormatDate(*meta->dateTaken);
      std::tm local{};
      if (localtime_r(&mtime, &local) == nullptr) return {};
      return FormatDate(local);
    }
    default:
      return {};
  }
}

}  // namespace tovrin
