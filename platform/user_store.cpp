/*
 * Reads and rewrites a small registry text file as a whole; UserStore keeps no parsed state
 * between calls. Parse turns the text into blocks of lines and Format turns them back into text,
 * so a change to one has to be matched in the other. OpenKey copies the parsed values of one block
 * into a UserKey, which then no longer depends on the file. WriteValues holds the lock from the
 * read through the edit to WriteReplacing, so that another writer's changes are not lost.
 */
#include "platform/user_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/paths.h"

namespace tovrin {
namespace {

// Folds A to Z alone, independent of locale; other bytes, UTF-8 sequences included, must match
// exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// One line inside a key block: a value the reader understood, or a line kept
// verbatim.
struct Line {
  std::optional<UserValue> value;
  std::string raw;
};

struct Block {
  std::string key;
  std::vector<Line> lines;
};

struct Document {
  std::vector<std::string> preamble;  // lines before the first key, kept as they are
  std::vector<Block> blocks;
};

// Escaping line breaks keeps a value on one line, which Parse needs because it splits the text at
// newlines before looking at quotes.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out + '"';
}

// Reads a quoted string starting at text[pos] == '"'; advances pos past the
// closing quote. nullopt when it is not closed or holds an unknown escape.
std::optional<std::string> Unquote(std::string_view text, size_t& pos) {
  if (pos >= text.size() || text[pos] != '"') return std::nullopt;
  std::string out;
  for (++pos; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '"') {
      ++pos;
      return out;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    // Steps onto the escaped character; a backslash that ends the text has none, so the string
    // counts as unclosed.
    if (++pos >= text.size()) return std::nullopt;
    switch (text[pos]) {
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<UserValue> ParseValueLine(std::string_view line) {
  UserValue value;
  size_t pos = 0;
  if (line.starts_with("@")) {
    pos = 1;
  } else {
    auto name = Unquote(line, pos);
    if (!name) return std::nullopt;
    value.name = std::move(*name);
  }
  if (pos >= line.size() || line[pos] != '=') return std::nullopt;
  ++pos;
  const std::string_view rest = line.substr(pos);
  if (rest.starts_with("dword:")) {
    const std::string_view digits = rest.substr(6);
    // Eight hex digits exactly fill 32 bits, so the sum below cannot overflow; ffffffff becomes
    // -1.
    if (digits.size() != 8) return std::nullopt;
    uint32_t number = 0;
    for (const char c : digits) {
      int digit;
      if (c >= '0' && c <= '9')
        digit = c - '0';
      else if (c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
      else
        return std::nullopt;
      number = number * 16 + static_cast<uint32_t>(digit);
    }
    value.data = static_cast<int32_t>(number);
    return value;
  }
  // Parses from line, not rest, so that pos stays an index into line and the next test can refuse
  // text after the closing quote.
  auto text = Unquote(line, pos);
  if (!text || pos != line.size()) return std::nullopt;
  value.data = std::move(*text);
  return value;
}

std::string FormatValue(const UserValue& value) {
  std::string line = value.name.empty() ? "@" : Quote(value.name);
  line += '=';
  if (const auto* number = std::get_if<int32_t>(&value.data)) {
    char digits[16];
    // The unsigned cast prints -1 as dword:ffffffff; prefix, eight digits and terminator take 15
    // of the 16 bytes.
    std::snprintf(digits, sizeof digits, "dword:%08x", static_cast<uint32_t>(*number));
    line += digits;
  } else {
    line += Quote(std::get<std::string>(value.data));
  }
  return line;
}

Document Parse(const std::string& text) {
  Document doc;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      doc.blocks.push_back({line.substr(1, line.size() - 2), {}});
    } else if (doc.blocks.empty()) {
      doc.preamble.push_back(line);
    } else if (!line.empty()) {
      // Blank lines inside a block are dropped; Format puts one after each block, so repeated
      // rewrites do not pile them up.
      doc.blocks.back().lines.push_back({ParseValueLine(line), line});
    }
  }
  return doc;
}

std::string Format(const Document& doc) {
  std::string out;
  for (const auto& line : doc.preamble) out += line + "\n";
  for (const auto& block : doc.blocks) {
    out += "[" + block.key + "]\n";
    for (const auto& line : block.lines) {
      // Understood lines are written in one spelling: dword:0000000A comes back as dword:0000000a.
      out += (line.value ? FormatValue(*line.value) : line.raw) + "\n";
    }
    out += "\n";
  }
  return out;
}

// The whole file; "" for a missing file. nullopt when it exists but cannot
// be read.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (access(path.c_str(), F_OK) != 0) return std::string();
    // Kept apart from a missing file: taken as empty, it would let WriteValues replace the
    // contents with the new key alone.
    return std::nullopt;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return buffer.str();
}

std::string FolderOf(const std::string& path);

bool WriteReplacing(const std::string& givenPath, const std::string& bytes) {
  const std::string path = LinkWriteTarget(givenPath);
  if (path.empty()) return false;
  // The temporary file sits beside the final target because rename cannot cross file systems.
  const std::string temp = path + ".new." + std::to_string(getpid());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool ok = done == bytes.size() && fsync(fd) == 0;
  // Order matters: the short-circuit reaches rename once the data is fully written, synced and
  // closed. Until then the target is untouched, and a failure removes just the temporary file.
  if (close(fd) != 0 || !ok || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

// The first match decides, even with the wrong type; later duplicates are not consulted.
// WriteValues replaces that same first match, so a written value is the one read back.
std::optional<int32_t> UserKey::ReadInteger(std::string_view name) const {
  for (const auto& value : values_) {
    if (!EqualNoCase(value.name, name)) continue;
    if (const auto* number = std::get_if<int32_t>(&value.data)) return *number;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> UserKey::ReadString(std::string_view name) const {
  for (const auto& value : values_) {
    if (!EqualNoCase(value.name, name)) continue;
    if (const auto* text = std::get_if<std::string>(&value.data)) return *text;
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<std::string> UserKey::ValueNames() const {
  std::vector<std::string> names;
  for (const auto& value : values_) names.push_back(value.name);
  return names;
}

std::string UserStore::DefaultPath() {
  return UserConfigFolder() + "registry.reg";
}

// A missing file parses to no blocks and gives nullopt, while a key without values gives an empty
// UserKey.
std::optional<UserKey> UserStore::OpenKey(std::string_view key) const {
  const auto text = ReadWholeFile(path_);
  if (!text) return std::nullopt;
  const Document doc = Parse(*text);
  for (const auto& block : doc.blocks) {
    if (!EqualNoCase(block.key, key)) continue;
    UserKey result;
    for (const auto& line : block.lines) {
      if (line.value) result.values_.push_back(*line.value);
    }
    return result;
  }
  return std::nullopt;
}

bool UserStore::WriteValues(std::string_view key, const std::vector<UserValue>& values) const {
  // A key is one header line; a program file name with a line break cannot
  // be one.
  if (key.find_first_of("\r\n") != std::string_view::npos) return false;
  if (!MakeFolderTree(FolderOf(path_), 0700)) return false;
  const std::string lockPath = path_ + ".lock";
  const int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lockFd < 0) return false;
  bool ok = false;
  // Each call opens its own descriptor, so flock also makes threads of one process take turns;
  // they would share a temporary name, which differs by process id alone.
  if (flock(lockFd, LOCK_EX) == 0) {
    if (const auto text = ReadWholeFile(path_)) {
      Document doc = Parse(*text);
      Block* block = nullptr;
      for (auto& candidate : doc.blocks) {
        if (EqualNoCase(candidate.key, key)) {
          block = &candidate;
          break;
        }
      }
      if (block == nullptr) block = &doc.blocks.emplace_back(Block{std::string(key), {}});
      for (const auto& value : values) {
        bool replaced = false;
        for (auto& line : block->lines) {
          if (line.value && EqualNoCase(line.value->name, value.name)) {
            line.value = value;
            replaced = true;
            break;
          }
        }
        // Appended with the value set, so a later entry of the same name in values replaces this
        // one.
        if (!replaced) block->lines.push_back({value, {}});
      }
      ok = WriteReplacing(path_, Format(doc));
    }
  }
  // The lock file stays on disk: if it were deleted, a waiter could lock the old file while a
  // newcomer locks a fresh one.
  close(lockFd);  // also releases the lock
  return ok;
}

}  // namespace tovrin
