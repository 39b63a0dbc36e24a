#include "content/worker_content.h"

#include <fcntl.h>
#include <unistd.h>

#include "content/media_list.h"
#include "content/settings_ini.h"

namespace tovrin {

WorkerContent::~WorkerContent() {
  if (programFd_ >= 0) close(programFd_);
}

void WorkerContent::OpenProgramFile() {
  if (programFd_ < 0) return;
  // A new open of the same file (even one replaced or deleted since): a
  // file position of its own.
  const int fd =
      open(("/proc/self/fd/" + std::to_string(programFd_)).c_str(), O_RDONLY | O_CLOEXEC);
  close(programFd_);
  programFd_ = -1;
  if (fd >= 0) Saver.ProgramStream = ProgramFile(fd);
}

std::shared_ptr<WorkerContent> CopyForWorkers(const SaverContent& saver) {
  auto copy = std::make_shared<WorkerContent>();
  SaverContent& c = copy->Saver;
  c.ProgramPath = saver.ProgramPath;
  c.ProgramImage = saver.ProgramImage;
  c.ProgramBytes = saver.ProgramBytes;
  c.WorkFolder = saver.WorkFolder;
  c.SystemFolder = saver.SystemFolder;
  c.AppFolder = saver.AppFolder;
  c.BuilderFolder = saver.BuilderFolder;
  c.SaverName = saver.SaverName;
  c.SettingsFile = saver.SettingsFile;
  c.HasPayload = saver.HasPayload;
  c.PayloadEnd = saver.PayloadEnd;
  c.Members = saver.Members;
  c.Members.Forget();
  c.MemberBudget = saver.MemberBudget;
  if (saver.HasPayload) {
    if (saver.Ini) c.Ini = std::make_unique<SettingsIni>(*saver.Ini);
    // Duplicating a descriptor touches no disk; opening the file anew is
    // left to the worker.
    if (saver.ProgramStream.IsOpen())
      copy->programFd_ = fcntl(saver.ProgramStream.Fd(), F_DUPFD_CLOEXEC, 0);
  }
  return copy;
}

bool ResolveOnWorker(WorkerContent& content, std::string& entry) {
  std::lock_guard lock(content.Mutex);
  content.OpenProgramFile();
  return ResolveEntry(content.Saver, entry);
}

}  // namespace tovrin
