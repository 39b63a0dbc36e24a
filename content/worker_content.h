// What workers need of the saver's content to resolve list entries and
// extract payload members while the main thread goes on with its own copy:
// the folders and the payload's index. The copy reads the payload through a
// descriptor of its own and keeps its own record of the members it
// extracted, so neither thread's seeks or evictions move under the other.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "content/saver_content.h"

namespace tovrin {

struct WorkerContent {
  WorkerContent() = default;
  WorkerContent(const WorkerContent&) = delete;
  WorkerContent& operator=(const WorkerContent&) = delete;
  ~WorkerContent();

  std::mutex Mutex;    // one resolution at a time
  SaverContent Saver;  // under Mutex once shared

  // Worker, under Mutex: gives Saver a descriptor of its own on the program
  // file (the main thread's is read with seeks that would move under ours).
  void OpenProgramFile();

 private:
  friend std::shared_ptr<WorkerContent> CopyForWorkers(const SaverContent& saver);
  int programFd_ = -1;  // the main thread's descriptor duplicated, until opened
};

// Main thread; touches no disk. The copy keeps how many members the main
// content's cache never evicts (one picture on screen and one being
// prepared per show), not its records.
std::shared_ptr<WorkerContent> CopyForWorkers(const SaverContent& saver);

// Worker: `entry` resolved as ResolveEntry does, against `content` under its
// lock. False when it names nothing usable.
bool ResolveOnWorker(WorkerContent& content, std::string& entry);

}  // namespace tovrin
