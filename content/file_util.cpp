/*
 * Reads, lists, replaces and deletes files through POSIX calls. Both writers, WriteFileReplacing
 * and CopyRangeToFile, only supply the bytes: ReplaceFileWith creates the temporary file, lets
 * them fill it, closes it and renames it over the target. A failure at any of these steps removes
 * the temporary file and leaves the target alone. Clearing a folder builds on ListFiles and
 * ClearAttributes, which look at links themselves and not at what they point to.
 */
#include "content/file_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace tovrin {
namespace {

// Owns one descriptor and closes it once, which is why copying is disabled. A negative value, as
// from a failed open, is allowed and means there is nothing to close.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so that a failing close (a full disk on some file systems)
  // is seen.
  bool Close() {
    const int fd = fd_;
    // Forgotten before closing, so the destructor cannot close the same number again after it may
    // have been given to another file.
    fd_ = -1;
    return fd < 0 || close(fd) == 0;
  }

 private:
  int fd_;
};

// A fresh file beside `path`, opened for writing, with the mode the finished
// file should have.
struct TempFile {
  std::string path;
  int fd = -1;
};

TempFile CreateTempBeside(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  struct stat old {};
  const bool hadOld = stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  for (int attempt = 0; attempt < 100; ++attempt) {
    TempFile temp;
    // Process id and a counter shared by all threads keep names apart: process 42 writing a.ini
    // tries a.ini.~42.0, then a.ini.~42.1 if that is taken.
    temp.path = path + ".~" + std::to_string(getpid()) + "." + std::to_string(counter++);
    // O_EXCL refuses a name that exists, even as a dangling link. That gives EEXIST and another
    // try; other errors end the loop.
    temp.fd = open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (temp.fd >= 0) {
      // Set separately because the umask cuts the mode passed to open().
      if (hadOld) fchmod(temp.fd, old.st_mode & 07777);
      return temp;
    }
    if (errno != EEXIST) break;
  }
  return {};
}

}  // namespace

// write() may take only part of the data or be interrupted by a signal, so this goes on from where
// it stopped until nothing is left.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReplaceFileWith(const std::string& path, bool durable, const std::function<bool(int)>& fill) {
  TempFile temp = CreateTempBeside(path);
  if (temp.fd < 0) return false;
  Fd fd(temp.fd);
  bool ok = fill(fd.get());
  if (ok && durable) ok = fsync(fd.get()) == 0;
  // Close() stands first so that it runs even when `ok` is already false. It comes before the
  // rename because a late write error may show only here, while the old file is still in place.
  ok = fd.Close() && ok;
  if (ok) ok = rename(temp.path.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temp.path.c_str());
    return false;
  }
  // The rename itself is recorded in the folder, so that is synced too. An error here is ignored,
  // since the new file has already taken its place.
  if (durable) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) fsync(dir.get());
  }
  return true;
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<std::string> ReadFileBytes(const std::string& path, uint64_t maxBytes) {
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (static_cast<uint64_t>(info.st_size) > maxBytes) return std::nullopt;
  std::string bytes(static_cast<size_t>(info.st_size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;  // shrank while we read: keep what is there
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

bool WriteFileReplacing(const std::string& path, std::string_view bytes, bool durable) {
  return ReplaceFileWith(path, durable,
                         [&](int fd) { return WriteAll(fd, bytes.data(), bytes.size()); });
}

bool CopyRangeToFile(int source, uint64_t offset, uint64_t length, const std::string& path) {
  return ReplaceFileWith(path, false, [&](int fd) {
    char buffer[1 << 16];
    while (length > 0) {
      const size_t want = length < sizeof buffer ? static_cast<size_t>(length) : sizeof buffer;
      // pread leaves the descriptor's own position alone. For 5 bytes at offset 8 of a 10-byte
      // file it yields 2, then 0, and the copy fails.
      const ssize_t n = pread(source, buffer, want, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;  // the range runs past the end of the file
      if (!WriteAll(fd, buffer, static_cast<size_t>(n))) return false;
      offset += static_cast<uint64_t>(n);
      length -= static_cast<uint64_t>(n);
    }
    return true;
  });
}

bool CopyFileReplacing(const std::string& from, const std::string& to) {
  Fd source(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (source.get() < 0 || fstat(source.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return CopyRangeToFile(source.get(), 0, static_cast<uint64_t>(info.st_size), to);
}

void ClearAttributes(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    // Only adds the owner's two bits: 0400 becomes 0600.
    chmod(path.c_str(), (info.st_mode & 0777) | S_IRUSR | S_IWUSR);
  }
}

std::vector<std::string> ListFiles(const std::string& folder, std::string_view mask,
                                   bool withExtension) {
  std::vector<std::string> names;
  std::string base = folder;
  if (base.empty() || base.back() != '/') base += '/';
  DIR* dir = opendir(base.c_str());
  if (dir == nullptr) return names;
  const bool matchAll = mask.empty() || mask == "*" || mask == "*.*";
  const std::string pattern(mask);
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    // lstat describes a link itself, so a link to a folder is listed like a file.
    if (lstat((base + name).c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    if (!matchAll && fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
    const size_t dot = name.rfind('.');
    // Cuts at the last dot only: x.tar.gz becomes x.tar.
    names.push_back(withExtension || dot == std::string::npos ? name : name.substr(0, dot));
  }
  closedir(dir);
  return names;
}

void ClearFolderFiles(const std::string& folder) {
  if (!FolderExists(folder)) return;
  std::string base = folder;
  if (base.back() != '/') base += '/';
  // The names are collected before the first deletion, so the folder is not changed while it is
  // being read.
  for (const auto& name : ListFiles(base, "*.*", true)) {
    ClearAttributes(base + name);
    unlink((base + name).c_str());
  }
}

}  // namespace tovrin
