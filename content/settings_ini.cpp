/*
 * Holds a settings file as an ordered list of sections, each a name with its lines, and looks for
 * the "=" in a stored line when a key or value is asked for. Load builds the list from text and
 * ToText turns it back into text. Single values are read through Find, with the typed readers
 * adding parsing and the caller's default on top. Writers change only the lines in memory, so
 * nothing reaches the disk until Save is called. Lookups scan the sections, then the lines, from
 * the start.
 */
#include "content/settings_ini.h"

#include "content/file_util.h"
#include "content/int_text.h"
#include "content/text_util.h"

namespace tovrin {
namespace {

// Whether the line's key (the text before its first "=") is `key`, without
// scanning the whole line: most lines fail on their length or their first
// letters.
bool LineHasKey(std::string_view line, std::string_view key) {
  // An empty key matches a line that starts with "=" and also one with no "=" at all, in step with
  // KeyOf.
  if (key.empty()) {
    const size_t equals = line.find('=');
    return equals == 0 || equals == std::string_view::npos;
  }
  // The length test comes first so that the index is within the line. For key "X", "X=10" passes
  // and "FontSize=9" fails on its second letter.
  if (line.size() <= key.size() || line[key.size()] != '=') return false;
  // A key that itself contains "=" can match nothing: for "a=b" the line "a=b=c" gets this far,
  // yet its key is "a".
  return EqualNoCase(line.substr(0, key.size()), key) && key.find('=') == std::string_view::npos;
}

}  // namespace

SettingsIni::SettingsIni(std::string fileName) : fileName_(std::move(fileName)) {
  // Tests the member because the parameter has been moved from.
  if (fileName_.empty()) return;
  if (const auto text = ReadFileBytes(fileName_, kMaxFileBytes)) Load(*text);
}

SettingsIni SettingsIni::FromText(std::string_view text, std::string fileName) {
  SettingsIni ini;
  ini.fileName_ = std::move(fileName);
  ini.Load(text);
  return ini;
}

SettingsIni SettingsIni::FromHandEditedText(std::string_view text, std::string fileName,
                                            std::vector<size_t>& unread) {
  SettingsIni ini;
  ini.fileName_ = std::move(fileName);
  // Load only appends to the list, so numbers from an earlier call have to go first.
  unread.clear();
  ini.Load(text, &unread);
  return ini;
}

namespace {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// A non-null `unread` selects the rules for hand-edited text; otherwise lines are stored exactly
// as they are.
void SettingsIni::Load(std::string_view text, std::vector<size_t>* unread) {
  Section* current = nullptr;
  size_t number = 0;
  while (!text.empty()) {
    // Counted before any line is skipped, so the reported numbers include empty lines and
    // comments.
    ++number;
    const size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos) {
      text = {};
    } else {
      // CRLF is consumed as one break; taken as two, it would add an empty line and shift the
      // numbers. `line` stays valid because only the view moves, not the characters.
      text.remove_prefix(end + (text.substr(end, 2) == "\r\n" ? 2 : 1));
    }
    if (unread != nullptr) {
      // By hand: blanks around the line and around its "=" say nothing.
      const std::string_view bare = TrimBlanks(line);
      if (bare.empty() || bare.front() == ';') continue;
      if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') {
        // A header goes on to the shared code below without its outer blanks. Blanks inside the
        // brackets remain part of the name.
        line = bare;
      } else {
        const size_t equals = bare.find('=');
        // A line that starts with "=" is reported too, as it has no key. Within a section it is
        // still stored, blanks included, so saving does not lose it.
        if (current == nullptr || equals == std::string_view::npos || equals == 0) {
          unread->push_back(number);
          if (current != nullptr) current->lines.emplace_back(line);
          continue;
        }
        // "  a = b = c " is stored as "a=b = c": only the first "=" separates, and later ones
        // belong to the value.
        current->lines.push_back(std::string(TrimBlanks(bare.substr(0, equals))) + "=" +
                                 std::string(TrimBlanks(bare.substr(equals + 1))));
        continue;
      }
    }
    if (line.empty() || line.front() == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      const std::string_view name = line.substr(1, line.size() - 2);
      current = FindSection(name);
      // Growing the vector can move every section, so `current` is taken anew from the added
      // element.
      if (current == nullptr) current = &sections_.emplace_back(Section{std::string(name), {}});
    } else if (current != nullptr) {
      current->lines.emplace_back(line);
    }
  }
}

const SettingsIni::Section* SettingsIni::FindSection(std::string_view name) const {
  for (const auto& section : sections_) {
    if (EqualNoCase(section.name, name)) return &section;
  }
  return nullptr;
}

SettingsIni::Section* SettingsIni::FindSection(std::string_view name) {
  for (auto& section : sections_) {
    if (EqualNoCase(section.name, name)) return &section;
  }
  return nullptr;
}

// The result is a view into `line` and must not outlive it.
std::string_view SettingsIni::KeyOf(std::string_view line) {
  const size_t equals = line.find('=');
  return equals == std::string_view::npos ? std::string_view() : line.substr(0, equals);
}

bool SettingsIni::SectionExists(std::string_view section) const {
  return FindSection(section) != nullptr;
}

std::vector<std::string> SettingsIni::ReadSections() const {
  std::vector<std::string> names;
  for (const auto& section : sections_) names.push_back(section.name);
  return names;
}

std::vector<std::string> SettingsIni::ReadSectionKeys(std::string_view section) const {
  std::vector<std::string> keys;
  if (const Section* found = FindSection(section)) {
    for (const auto& line : found->lines) keys.emplace_back(KeyOf(line));
  }
  return keys;
}

std::vector<std::pair<std::string, std::string>> SettingsIni::ReadSectionLines(
    std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> lines;
  if (const Section* found = FindSection(section)) {
    for (const auto& line : found->lines) {
      const size_t equals = line.find('=');
      if (equals == std::string::npos)
        lines.emplace_back();
      else
        lines.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
  }
  return lines;
}

std::optional<std::string> SettingsIni::Find(std::string_view section, std::string_view key) const {
  const Section* found = FindSection(section);
  if (found == nullptr) return std::nullopt;
  for (const auto& line : found->lines) {
    if (!LineHasKey(line, key)) continue;
    const size_t equals = line.find('=');
    // A line without "=" gets here only for the empty key, and answers with an empty value instead
    // of nullopt.
    return equals == std::string::npos ? std::string() : line.substr(equals + 1);
  }
  return std::nullopt;
}

std::string SettingsIni::ReadString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue) const {
  auto value = Find(section, key);
  // The default stands in for a missing key only; "FontName=" gives an empty string.
  return value ? std::move(*value) : std::string(defaultValue);
}

int32_t SettingsIni::ReadInteger(std::string_view section, std::string_view key,
                                 int32_t defaultValue) const {
  const auto value = Find(section, key);
  if (!value) return defaultValue;
  return ParseInt32(*value).value_or(defaultValue);
}

bool SettingsIni::ReadBool(std::string_view section, std::string_view key,
                           bool defaultValue) const {
  // The default passes through as 1 or 0, so text that is no number, such as "yes", also gives the
  // default.
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void SettingsIni::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
  // A line break would split the line when the file is read again and could
  // smuggle in keys or sections: one line holds one value.
  const std::string cleanSection = RemoveChars(section, "\r\n");
  const std::string cleanKey = RemoveChars(key, "\r\n");
  std::string line = cleanKey + "=" + RemoveChars(value, "\r\n");
  Section* found = FindSection(cleanSection);
  if (found == nullptr) found = &sections_.emplace_back(Section{cleanSection, {}});
  // Replacing in place keeps the order of the lines. Only the first match changes, which is the
  // one Find answers with; later duplicates stay.
  for (auto& existing : found->lines) {
    if (LineHasKey(existing, cleanKey)) {
      existing = std::move(line);
      return;
    }
  }
  found->lines.push_back(std::move(line));
}

void SettingsIni::AppendLine(std::string_view section, std::string_view key,
                             std::string_view value) {
  const std::string cleanSection = RemoveChars(section, "\r\n");
  Section* found = FindSection(cleanSection);
  if (found == nullptr) found = &sections_.emplace_back(Section{cleanSection, {}});
  found->lines.push_back(RemoveChars(key, "\r\n") + "=" + RemoveChars(value, "\r\n"));
}

void SettingsIni::ClearSection(std::string_view section) {
  const std::string cleanSection = RemoveChars(section, "\r\n");
  Section* found = FindSection(cleanSection);
  if (found == nullptr) found = &sections_.emplace_back(Section{cleanSection, {}});
  // The section keeps its name and its place among the others, so lines added afterwards are saved
  // at the same spot.
  found->lines.clear();
}

void SettingsIni::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void SettingsIni::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

std::string SettingsIni::ToText() const {
  std::string text;
  for (const auto& section : sections_) {
    text += "[" + section.name + "]\n";
    for (const auto& line : section.lines) text += line + "\n";
    // Load skips this empty line, so loading and saving again does not pile up more of them.
    text += "\n";
  }
  return text;
}

bool SettingsIni::Save() const {
  return !fileName_.empty() && WriteFileReplacing(fileName_, ToText(), /*durable=*/true);
}

}  // namespace tovrin
