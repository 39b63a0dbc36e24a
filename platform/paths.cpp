/*
 * Derives per-user folder names from the environment, creates or checks folders, follows symlink
 * chains and finds the program's own path. The folder getters share one pattern: an absolute
 * variable wins, otherwise a default is built, and WithSlash joins the parts without doubling a
 * slash. Only the temporary folder is tested on disk before it is returned; the data and
 * configuration folders are just computed strings.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tovrin {
namespace {

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// An absolute path from the environment, or "" when unset, empty or relative
// (the XDG rules say a relative value is to be ignored).
std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

std::string HomeFolder() {
  std::string home = AbsoluteEnv("HOME");
  if (!home.empty()) return home;
  // The account database is asked about the effective user, the same id the ownership tests in
  // this code compare with.
  if (const passwd* entry = getpwuid(geteuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "/";
}

// A folder that only its owner, the effective user, can change or enter.
bool IsPrivateFolder(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();  // lstat the link itself
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

bool EnsurePrivateFolder(const std::string& givenPath) {
  // A trailing "/" would make lstat follow a symlink in the last place.
  std::string path = givenPath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) return false;
  // EEXIST says only that something has this name; the lstat below decides whether it is a folder
  // of the user's.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return false;
  // The umask can only remove bits from 0700, so a folder just created skips the chmod.
  if ((info.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

bool MakeFolderTree(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  std::string partial;
  size_t pos = 0;
  while (pos < path.size()) {
    // Searching from pos + 1 steps over the slash that ended the previous prefix: "/a/b" gives
    // "/a", then "/a/b".
    const size_t slash = path.find('/', pos + 1);
    partial = path.substr(0, slash == std::string::npos ? path.size() : slash);
    pos = slash == std::string::npos ? path.size() : slash;
    if (partial.empty() || partial == "/") continue;
    if (mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  struct stat info {};
  // mkdir also reports EEXIST for a plain file, so the end result is tested here. stat follows
  // links, so a symlink to a folder counts.
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string UserTempFolder() {
  const std::string runtime = AbsoluteEnv("XDG_RUNTIME_DIR");
  // The runtime folder is taken as it is or passed over; unlike the fallback below, its mode is
  // not changed.
  if (!runtime.empty() && IsPrivateFolder(runtime)) return WithSlash(runtime);
  std::string base = AbsoluteEnv("TMPDIR");
  if (base.empty()) base = "/tmp";
  const std::string folder = WithSlash(base) + "tovrin-" + std::to_string(geteuid());
  if (!EnsurePrivateFolder(folder)) return {};
  return folder + "/";
}

std::string UserSystemFolder() {
  std::string data = AbsoluteEnv("XDG_DATA_HOME");
  if (data.empty()) data = WithSlash(HomeFolder()) + ".local/share";
  return WithSlash(data) + "quorvant/system/";
}

std::string UserConfigFolder() {
  std::string config = AbsoluteEnv("XDG_CONFIG_HOME");
  if (config.empty()) config = WithSlash(HomeFolder()) + ".config";
  return WithSlash(config) + "quorvant/";
}

std::string LinkWriteTarget(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat info {};
    // A path that does not exist ends the chain too, so a dangling link yields the name it points
    // to.
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string link(4096, '\0');
    const ssize_t n = readlink(path.c_str(), link.data(), link.size());
    // readlink cuts a long target silently, so a result that fills the buffer may be incomplete
    // and is refused.
    if (n <= 0 || static_cast<size_t>(n) >= link.size()) return {};
    link.resize(static_cast<size_t>(n));
    if (link.front() != '/') {
      const size_t slash = path.rfind('/');
      // A relative target counts from the link's own folder: "/c/app" linking to "real" becomes
      // "/c/real".
      link = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" + link;
    }
    path = std::move(link);
  }
  return {};
}

std::string AbsoluteProgramPath(std::string_view argv0) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (argv0.find('/') != std::string_view::npos) {
    const fs::path absolute = fs::absolute(fs::path(argv0), error);
    if (!error) return absolute.string();
  } else if (!argv0.empty()) {
    const char* pathVar = std::getenv("PATH");
    std::string_view dirs = pathVar != nullptr ? pathVar : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
      const size_t colon = dirs.find(':');
      // Without a further colon the count is npos, which takes the rest of the list. An empty
      // entry means the current folder.
      std::string dir(dirs.substr(0, colon));
      if (dir.empty()) dir = ".";
      const std::string candidate = WithSlash(dir) + std::string(argv0);
      if (access(candidate.c_str(), X_OK) == 0) {
        const fs::path absolute = fs::absolute(fs::path(candidate), error);
        if (!error) return absolute.string();
      }
      if (colon == std::string_view::npos) break;
      dirs.remove_prefix(colon + 1);
    }
  }
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string(argv0) : self.string();
}

}  // namespace tovrin
