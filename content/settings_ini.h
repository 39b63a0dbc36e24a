// SettingsIni: a settings (INI) file held whole in memory.
//
// The rules are those of the files the authoring tool writes, and they are
// exact on purpose (a saver's behaviour depends on them):
// - A line whose first character is "[" and last is "]" opens a section named
//   by the text between, as it is. A section that appears again continues
//   the first one (its lines are added there).
// - Empty lines, lines starting with ";" and lines before the first section
//   are dropped when loading.
// - Every other line belongs to the current section whole: its key is the text
//   before the first "=" (the empty text when there is none), its value the
//   text after it. Nothing is trimmed. Lines may end in LF, CRLF or CR.
// - Section names and keys compare without regard to ASCII case; a key that
//   occurs twice answers with its first line.
// - Integers are read by ParseInt32 (decimal, "0x"/"0X"/"$" hexadecimal);
//   anything else, and a missing key, gives the caller's default. Booleans are
//   integers, non-zero meaning true.
// - Writing replaces a key's first line by key=value or appends key=value to
//   its section; a missing section is appended to the file. Integers are
//   written in decimal, booleans as 1 or 0.
// - The saved text is, for each section, "[name]", its lines, then an empty
//   line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovrin {

class SettingsIni {
 public:
  // Far beyond any real settings file; keeps a hostile one from taking the
  // machine's memory.
  static constexpr uint64_t kMaxFileBytes = 64ull << 20;

  // An empty object with no file name (Save fails).
  SettingsIni() = default;

  // Loads `fileName`. A missing or unreadable file gives an empty object that
  // still saves to `fileName`.
  explicit SettingsIni(std::string fileName);

  // An object read from `text`, saving to `fileName`.
  static SettingsIni FromText(std::string_view text, std::string fileName = {});

  // A file that people edit by hand (the user's own settings, not a
  // saver's): spaces and tabs around a line's key and its "=" are dropped,
  // and the numbers (from 1) of the lines that say nothing readable (text
  // before the first section, a line in a section without "=") are put in
  // `unread`. Those lines are kept as they are, as in any file.
  static SettingsIni FromHandEditedText(std::string_view text, std::string fileName,
                                        std::vector<size_t>& unread);

  const std::string& FileName() const { return fileName_; }

  bool SectionExists(std::string_view section) const;
  // Section names in file order.
  std::vector<std::string> ReadSections() const;
  // The key of every line of the section, in order (duplicates included).
  std::vector<std::string> ReadSectionKeys(std::string_view section) const;

  // Every line of the section as its key and value, in order, the keys as
  // written (no two compare equal by letter case here). A line without "="
  // gives the empty key and the empty value.
  std::vector<std::pair<std::string, std::string>> ReadSectionLines(std::string_view section) const;

  // The value of the key's first line, or nullopt when absent.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  // Adds key=value at the end of the section (created when missing) even when
  // the section has a line with that key already.
  void AppendLine(std::string_view section, std::string_view key, std::string_view value);
  // Empties the section, creating it when missing; an empty section is kept
  // (saved as its header line alone).
  void ClearSection(std::string_view section);

  // The file's text as Save writes it.
  std::string ToText() const;

  // Writes ToText() to FileName(): to a new file beside it, flushed to disk,
  // then renamed over the old one, so a failure never loses the old file.
  bool Save() const;

 private:
  struct Section {
    std::string name;
    std::vector<std::string> lines;
  };

  void Load(std::string_view text, std::vector<size_t>* unread = nullptr);
  const Section* FindSection(std::string_view name) const;
  Section* FindSection(std::string_view name);
  static std::string_view KeyOf(std::string_view line);

  std::string fileName_;
  std::vector<Section> sections_;
};

}  // namespace tovrin
