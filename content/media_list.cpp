#include "content/media_list.h"

#include "base/random.h"
#include "content/file_util.h"
#include "content/text_util.h"

namespace tovrin {
namespace {

constexpr std::string_view kUrlTag = "(URL) ";
constexpr std::string_view kFavoritesTag = "(Favorites) ";
constexpr std::string_view kFileTag = "(File) ";
constexpr std::string_view kResourceTag = "(Resource) ";
constexpr std::string_view kExternalTag = "(External) ";

bool IsSupportEntry(std::string_view entry) {
  return entry.starts_with(kResourceTag) || entry.starts_with(kExternalTag);
}

// A path that names its own root: a drive letter on the platform the entry
// was written on, a leading "/" here.
bool IsRooted(std::string_view entry) {
  return entry.find(':') != std::string_view::npos || entry.starts_with("/");
}

bool EndsInFolderSeparator(std::string_view entry) {
  return !entry.empty() && (entry.back() == '\\' || entry.back() == '/');
}

// The member's file in the working folder: the one this run extracted when
// it is still there unchanged, else extracted now. A file this run did not
// extract (left by another run, or planted) is never taken for the member.
bool FromWorkFolder(SaverContent& content, std::string& entry, std::string_view key) {
  const std::string name(FileNamePart(entry));
  if (content.WorkFolder.empty() || !IsPlainFileName(name)) return false;
  entry = content.WorkFolder + name;
  if (content.Members.Use(entry)) {
    ClearAttributes(entry);
    return true;
  }
  if (content.MemberBudget == 0) content.MemberBudget = WorkFolderBudget(content.WorkFolder);
  const std::string member(key);
  const int64_t start = content.Ini ? content.Ini->ReadInteger("zippos", member + "_1", 0) : 0;
  const int64_t end = content.Ini ? content.Ini->ReadInteger("zippos", member + "_2", 0) : 0;
  content.Members.MakeRoom(end > start ? static_cast<uint64_t>(end - start) : 0,
                           content.MemberBudget);
  if (!ExtractMember(content, key, entry, "")) return false;
  ClearAttributes(entry);
  return content.Members.Add(entry, content.MemberBudget);
}

}  // namespace

bool StripPrefix(std::string& entry, std::string_view prefix, bool update, std::string& rest) {
  if (!entry.starts_with(prefix)) {
    rest = entry;
    return false;
  }
  rest = entry.substr(prefix.size());
  if (update) entry = rest;
  return true;
}

void ReadMediaList(SaverContent& content, std::string_view section,
                   std::vector<std::string>& list) {
  list.clear();
  if (!content.Ini) return;
  for (const auto& key : content.Ini->ReadSectionKeys(section)) {
    if (!content.Ini->ReadBool(section, key, true)) continue;
    if (IsSupportEntry(key)) {
      ExtractSupportEntry(content, key);
    } else {
      list.push_back(key);
    }
  }
}

void ExtractSupportEntry(SaverContent& content, std::string_view entry) {
  if (!content.HasPayload) return;
  std::string key(entry);
  std::string name = ReplaceAll(entry, "**", "=");
  std::string rest;
  if (StripPrefix(name, kResourceTag, true, rest)) StripPrefix(key, kResourceTag, true, rest);
  if (StripPrefix(name, kExternalTag, true, rest)) StripPrefix(key, kExternalTag, true, rest);
  // A name with folder parts would need folders under the working folder;
  // such entries are skipped rather than let a name reach outside it.
  if (FileNamePart(name) != name || !IsPlainFileName(name) || content.WorkFolder.empty()) return;
  ExtractMember(content, key, content.WorkFolder + name, "");
}

bool ResolveEntry(SaverContent& content, std::string& entry) {
  // The member name is taken before "**" turns into "=": the index keeps it.
  const std::string key(FileNamePart(entry));
  entry = ReplaceAll(entry, "**", "=");
  if (entry.empty()) return false;
  std::string rest;

  if (entry.find("://") != std::string::npos) {
    StripPrefix(entry, kUrlTag, true, rest);
    return true;
  }
  if (EndsInFolderSeparator(entry)) {
    if (FolderExists(entry)) return true;
    StripPrefix(entry, kFavoritesTag, true, rest);
    return FolderExists(entry);
  }
  if (StripPrefix(entry, kUrlTag, true, rest)) return FileExists(entry);
  if (StripPrefix(entry, kFileTag, true, rest)) {
    return content.HasPayload ? FromWorkFolder(content, entry, key) : FileExists(entry);
  }
  if (IsSupportEntry(entry)) return FileExists(entry.substr(entry.find(' ') + 1));
  if (content.HasPayload) return FromWorkFolder(content, entry, key);

  // A saver under test: the program's sample folder, then the authoring
  // tool's folders, then beside the program.
  if (!IsRooted(entry)) entry = content.AppFolder + "sample/" + entry;
  if (FileExists(entry)) return true;
  const std::string name(FileNamePart(entry));
  for (const std::string& candidate :
       {content.BuilderFolder + name, content.BuilderFolder + "sample/" + name,
        content.AppFolder + name}) {
    if (!name.empty() && FileExists(candidate)) {
      entry = candidate;
      return true;
    }
  }
  return false;
}

std::string EffectsKey(std::string_view entry) {
  return RemoveChars(FileNamePart(entry), "[]");
}

void ShuffleList(std::vector<std::string>& list) {
  RandomizeFromClock();
  std::vector<std::string> shuffled;
  shuffled.reserve(list.size());
  while (!list.empty()) {
    const auto pick = static_cast<size_t>(Random(static_cast<int32_t>(list.size())));
    shuffled.push_back(std::move(list[pick]));
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(pick));
  }
  list = std::move(shuffled);
}

void ShuffleListsAtStart(SaverContent& content) {
  TSaverSetting& setting = content.SaverSetting;
  const std::pair<uint8_t, std::vector<std::string>*> lists[] = {
      {setting.ImageSequence, &setting.Pictures},
      {setting.FlashSequence, &setting.Flash},
      {setting.VideoSequence, &setting.Video},
      {setting.WebSequence, &setting.Web},
  };
  for (const auto& [order, list] : lists) {
    if (order == kSequenceIntelligentRandom) ShuffleList(*list);
  }
}

}  // namespace tovrin
