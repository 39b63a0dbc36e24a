#include "slideshow/monitor_shows.h"

#include <QScreen>
#include <algorithm>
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
    Join(*window->Runner, k, n);
    windows_.push_back(std::move(window));
  }
}

void TMonitorShows::Join(TRunPivrascreen& runner, int k, int n) {
  const int64_t intervalMs = int64_t{content_.SaverSetting.ImageInterval} * 1000;
  const MonitorShowStart start =
      StartForMonitor(k, n, static_cast<int>(std::clamp<int64_t>(intervalMs, 0, INT32_MAX)));
  runner.FirstIndex = start.firstIndex;
  runner.IndexStride = start.stride;
  // The first runner keeps the file names a single show uses.
  runner.WorkFileTag = k == 0 ? std::string() : "-" + std::to_string(k);
  if (!libraryCursor_) libraryCursor_ = std::make_shared<LibraryCursor>();
  runner.SharedLibraryCursor = libraryCursor_;
  runner.MayStartTransition = [this, self = &runner] { return TakeTurn(self); };
  // A random order would otherwise now and then show one picture on two
  // monitors at once: each runner's last two picks are the picture on its
  // screen and the one it prepares.
  runner.TakenByOthers = [this, self = &runner](int32_t index) {
    return std::any_of(runners_.begin(), runners_.end(), [&](const TRunPivrascreen* r) {
      return r != self && (r->ImageIndex == index || r->PreviousIndex == index);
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
}

}  // namespace tovrin
