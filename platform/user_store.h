// The per-user typed store: a small registry of keys holding named values,
// each a 32-bit integer or a string, kept in one text file.
//
// File layout (one key per block, values typed so that a value of the wrong
// type reads as missing):
//
//   [Software\Quorvant\Sea.scr]
//   @="/opt/tovrin/Screensaver Pro"      <- the key's default (unnamed) value
//   "ImageInterval"=dword:00000007
//   "Title"="a \"quoted\" text\nover two lines"
//
// Key and value names compare without regard to ASCII letter case. Lines the
// reader does not understand are kept as they are and written back unchanged.
//
// Writing is atomic and safe between processes: an exclusive flock on
// "<file>.lock", the file read again under the lock, the key changed, a new
// file written beside the old one, flushed to disk and renamed over it.
// Readers take no lock: a rename never shows them a half-written file.
// A store file that is a symlink is written through it: the new file
// replaces the file at the end of the link chain, and the link stays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tovrin {

struct UserValue {
  std::string name;  // "" names the default value
  std::variant<int32_t, std::string> data;
};

// A snapshot of one key's values, taken when the key was opened.
class UserKey {
 public:
  // The value when it exists and is an integer.
  std::optional<int32_t> ReadInteger(std::string_view name) const;
  // The value when it exists and is a string.
  std::optional<std::string> ReadString(std::string_view name) const;
  // Every value's name, in the file's order.
  std::vector<std::string> ValueNames() const;

 private:
  friend class UserStore;
  std::vector<UserValue> values_;
};

class UserStore {
 public:
  // A store kept in `filePath`; the file and its folder are created on the
  // first write.
  explicit UserStore(std::string filePath) : path_(std::move(filePath)) {}

  // UserConfigFolder() + "registry.reg".
  static std::string DefaultPath();

  const std::string& Path() const { return path_; }

  // The key's values, or nullopt when the key does not exist (or the file
  // cannot be read). Never creates anything.
  std::optional<UserKey> OpenKey(std::string_view key) const;

  // Creates the key when missing and sets each value, replacing one of the
  // same name (its type may change). False when the store could not be
  // written, or the key holds a line break; the file is then as it was.
  bool WriteValues(std::string_view key, const std::vector<UserValue>& values) const;

 private:
  std::string path_;
};

}  // namespace tovrin
