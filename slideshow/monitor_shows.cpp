#include "slideshow/monitor_shows.h"

#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/qt/desktop.h"
#include "platform/qt/window_placement.h"
#include "slideshow/fullscreen_form.h"

namespace tovrin {

namespace {
// The runner's own first tick comes this long after its creation.
constexpr int kFirstTickMs = 100;
}  // namespace

bool OwnShowsOn(const TSaverSetting& setting, size_t monitors) {
  return setting.OwnShowPerMonitor && monitors > 1;
}

MonitorShowStart StartForMonitor(int k, int n, int intervalMs) {
  n = std::max(n, 1);
  k = std::clamp(k, 0, n - 1);
  const int64_t offset = int64_t{std::max(intervalMs, 0)} * k / n;
  return {k, n, static_cast<int>(std::min<int64_t>(kFirstTickMs + offset, INT32_MAX))};
}

TMonitorShowForm::TMonitorShowForm(SaverContent& content) : content_(content) {
  setObjectName("MonitorShowForm");
  SetUpShowWindow(*this);
}

TMonitorShowForm::~TMonitorShowForm() {
  StopRunner();
  Runner.reset();
}

void TMonitorShowForm::StartRunner() {
  if (Runner) return;
  Runner = std::make_unique<TRunPivrascreen>(this, false, content_);
  Runner->Display->setGeometry(rect());
}

void TMonitorShowForm::StopRunner() {
  if (!Runner) return;
  Runner->Timer.stop();
  Runner->Display->StopTransition();
}

TMonitorShows::TMonitorShows(SaverContent& content) : content_(content) {}

TMonitorShows::~TMonitorShows() {
  Stop();
  windows_.clear();
}

void TMonitorShows::Open(TRunPivrascreen& first, const std::vector<QRect>& monitors,
                         const std::vector<QScreen*>& screens) {
  if (!runners_.empty() || monitors.empty()) return;
  const int n = static_cast<int>(monitors.size());
  // Members extracted for every runner's shown and coming picture stay.
  content_.Members.SetShows(monitors.size());
  first.OwnLibrary = OwnLibraryFor(0, n);
  Join(first, 0, n);
  for (int k = 1; k < n; ++k) {
    auto window = std::make_unique<TMonitorShowForm>(content_);
    const auto i = static_cast<size_t>(k);
    if (platform::WindowsPlaceThemselves()) {
      window->setGeometry(monitors[i]);
      window->show();
      window->setGeometry(monitors[i]);
      platform::SetWindowTopMost(window.get(), true);
    } else {
      platform::ShowFullScreenOn(window.get(), i < screens.size() ? screens[i] : nullptr);
    }
    window->StartRunner();
    window->Runner->OwnLibrary = OwnLibraryFor(k, n);
    Join(*window->Runner, k, n);
    windows_.push_back(std::move(window));
  }
}

std::shared_ptr<PictureLibrary> TMonitorShows::OwnLibraryFor(int k, int n) {
  if (!content_.Personal.Active || !content_.Library || !PictureLibraryMaker()) return nullptr;
  if (!folderMonitorsChecked_) {
    folderMonitorsChecked_ = true;
    std::vector<std::string> unknown;
    monitorFolders_ =
        FoldersPerMonitor(content_.Personal, static_cast<size_t>(std::max(n, 0)), &unknown);
    if (!unknown.empty()) {
      std::string names;
      for (const std::string& path : unknown) names += (names.empty() ? "" : ", ") + path;
      std::fprintf(stderr,
                   "tovrin: only %d monitors here; the pictures of folders set for another "
                   "monitor are shown on every monitor: %s\n",
                   n, names.c_str());
    }
  }
  if (k < 0 || static_cast<size_t>(k) >= monitorFolders_.size()) return nullptr;
  const std::vector<LibraryFolder>& folders = monitorFolders_[static_cast<size_t>(k)];
  if (folders.empty()) return nullptr;
  std::vector<std::string> key;
  for (const LibraryFolder& folder : folders)
    key.push_back(folder.path + (folder.subfolders ? "/1" : "/0"));
  std::shared_ptr<PictureLibrary>& library = ownLibraries_[key];
  if (!library) library = PictureLibraryMaker()(folders);
  return library;
}

void TMonitorShows::Join(TRunPivrascreen& runner, int k, int n) {
  const int64_t intervalMs = int64_t{content_.SaverSetting.ImageInterval} * 1000;
  const int clampedMs = static_cast<int>(std::clamp<int64_t>(intervalMs, 0, INT32_MAX));
  // The runners walking the same library share it out between them; the
  // first ticks are spread over every monitor.
  int group = 0, groupSize = 1;
  for (const TRunPivrascreen* r : runners_) {
    if (r->OwnLibrary == runner.OwnLibrary) ++group;
  }
  groupSize = group + 1;
  for (int later = k + 1; later < n; ++later) {
    // Monitors still to join whose library is the same: counted by asking
    // for it (made once, so asking again is free).
    if (runner.OwnLibrary == OwnLibraryFor(later, n)) ++groupSize;
  }
  const MonitorShowStart order = StartForMonitor(group, groupSize, clampedMs);
  const MonitorShowStart start = StartForMonitor(k, n, clampedMs);
  runner.FirstIndex = order.firstIndex;
  runner.IndexStride = order.stride;
  // The first runner keeps the file names a single show uses.
  runner.WorkFileTag = k == 0 ? std::string() : "-" + std::to_string(k);
  std::shared_ptr<LibraryCursor>& cursor = libraryCursors_[runner.OwnLibrary.get()];
  if (!cursor) cursor = std::make_shared<LibraryCursor>();
  runner.SharedLibraryCursor = cursor;
  runner.MayStartTransition = [this, self = &runner] { return TakeTurn(self); };
  // A random order would otherwise now and then show one picture on two
  // monitors at once: each runner's last two picks are the picture on its
  // screen and the one it prepares. Indices of another library say nothing.
  runner.TakenByOthers = [this, self = &runner](int32_t index) {
    return std::any_of(runners_.begin(), runners_.end(), [&](const TRunPivrascreen* r) {
      return r != self && r->OwnLibrary == self->OwnLibrary &&
             (r->ImageIndex == index || r->PreviousIndex == index);
    });
  };
  if (runner.Timer.isActive()) runner.Timer.start(start.firstTickMs);
  runners_.push_back(&runner);
}

bool TMonitorShows::TakeTurn(const TRunPivrascreen* self) {
  const bool otherRuns = std::any_of(runners_.begin(), runners_.end(), [self](const auto* r) {
    return r != self && r->Display->Running();
  });
  if (!otherRuns && (waiting_.empty() || waiting_.front() == self)) {
    if (!waiting_.empty()) waiting_.pop_front();
    return true;
  }
  if (std::find(waiting_.begin(), waiting_.end(), self) == waiting_.end()) waiting_.push_back(self);
  return false;
}

void TMonitorShows::Raise() {
  for (const auto& window : windows_) {
    if (window->isVisible()) window->raise();
  }
}

void TMonitorShows::Stop() {
  for (const auto& window : windows_) {
    window->StopRunner();
    window->hide();
  }
  // The show window's runner may outlive this object: it no longer asks it.
  for (TRunPivrascreen* runner : runners_) {
    runner->MayStartTransition = nullptr;
    runner->TakenByOthers = nullptr;
  }
  runners_.clear();
  waiting_.clear();
  // Nothing waits for a listing: one stuck in a file system ends with us.
  for (const auto& [folders, library] : ownLibraries_) library->Stop(std::chrono::milliseconds(0));
}

}  // namespace tovrin
