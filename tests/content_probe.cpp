// Runs the content start-up on its own program file and reports what it
// found, for the end-to-end test: packed by tovrin-pack, this program is a
// real saver whose payload it reads from /proc/self/exe.
//
// Output, one fact per line:
//   payload 0|1
//   setting <name> <value>
//   list <section> <count>
//   entry <section> <raw entry> -> <0|1> <path> <size or -1>
//   folder <path>          (the working folder of this run)
//   work <file>            (files in the working folder before the end)
//   left <count>           (files left after ClearWorkFolders)
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/random.h"
#include "content/file_util.h"
#include "content/media_list.h"
#include "content/registry_overrides.h"
#include "content/saver_content.h"
#include "platform/paths.h"

int main(int, char** argv) {
  using namespace tovrin;
  SaverContent& content = Saver();
  content.ProgramPath = AbsoluteProgramPath(argv[0]);
  PrepareWorkFolders(content);
  std::printf("folder %s\n", content.WorkFolder.c_str());
  LocatePayload(content);
  RandomizeFromClock();
  PrepareSettingsFile(content);
  ReadSettings(content);
  if (content.HasPayload) ReadRegistryOverrides(content, kKindImage);
  TSaverSetting& s = content.SaverSetting;
  const std::pair<const char*, std::vector<std::string>*> lists[] = {{"Pictures", &s.Pictures},
                                                                     {"Music", &s.Music},
                                                                     {"Flash", &s.Flash},
                                                                     {"Video", &s.Video},
                                                                     {"Web", &s.Web}};
  for (const auto& [section, list] : lists) ReadMediaList(content, section, *list);
  ShuffleListsAtStart(content);

  std::printf("payload %d\n", content.HasPayload ? 1 : 0);
  std::printf("setting ScrName %s\n", s.ScrName.c_str());
  std::printf("setting ImageInterval %d\n", s.ImageInterval);
  std::printf("setting ImageSequence %d\n", s.ImageSequence);
  for (const auto& [section, list] : lists) {
    std::printf("list %s %zu\n", section, list->size());
    for (const auto& raw : *list) {
      std::string entry = raw;
      const bool ok = ResolveEntry(content, entry);
      struct stat info {};
      const long long size = ok && stat(entry.c_str(), &info) == 0 ? info.st_size : -1;
      std::printf("entry %s %s -> %d %s %lld\n", section, raw.c_str(), ok ? 1 : 0, entry.c_str(),
                  size);
    }
  }
  for (const auto& name : ListFiles(content.WorkFolder, "*", true)) {
    std::printf("work %s\n", name.c_str());
  }
  ClearWorkFolders(content);
  std::printf("left %zu\n", ListFiles(content.WorkFolder, "*", true).size() +
                                ListFiles(content.WorkFolder + "tmp/", "*", true).size());
  return 0;
}
