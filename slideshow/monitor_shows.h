// A show of its own on each monitor (setting OwnShowPerMonitor) in a
// full-screen run on several monitors.
//
// The show window covers the first monitor with its runner as usual; every
// further monitor gets a window of its own, full screen on it, with a runner
// of its own that fits the pictures to that monitor. No mirror window and
// no spanning window.
//
//   runner k of n:  first picture of an ordered list  k
//                   each pick moves on                n pictures (one when
//                                                     the list holds n or
//                                                     fewer)
//                   first tick                        100 ms + k * interval / n
//
// So the monitors walk the list together, one picture each in turn, and
// never show the same picture at once while the list holds more pictures
// than there are monitors. Styles, shuffles and random spots are each
// runner's own draws from the process-wide generator (main thread only).
// A runner whose picture is ready while another's transition runs waits for
// it: every frame is composed on the main thread, and two transitions at
// once would each run at half pace. Waiting runners take their turns in the
// order they came, so a short interval cannot keep one waiting for ever.
//
// The personal saver's folders may each belong to one monitor
// ([FolderMonitors]): a monitor with folders of its own walks a library of
// those and of the folders for every monitor (made by the program's
// PictureLibraryMaker; without one, every monitor walks it all); runners that walk the same library
// share its order and keep out of each other's pictures, as above.
//
// The show window keeps everything else once: the exit rules (its filter
// sees the input of every window of the program), the password check, the
// music, the grabs. It raises these windows with itself and closes them
// with itself. Main thread only.
#pragma once

#include <QRect>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "content/saver_content.h"
#include "slideshow/run_pivrascreen.h"

class QScreen;

namespace tovrin {

// Whether a full-screen run on `monitors` monitors gives each its own show.
bool OwnShowsOn(const TSaverSetting& setting, size_t monitors);

// Where runner `k` of `n` begins.
struct MonitorShowStart {
  int32_t firstIndex;  // first entry of an ordered list
  int32_t stride;      // entries each pick moves on (see OrderedNext)
  int firstTickMs;     // from the runner's creation to its first tick
};
MonitorShowStart StartForMonitor(int k, int n, int intervalMs);

// The window of one further monitor, with its own runner.
class TMonitorShowForm : public QWidget {
 public:
  explicit TMonitorShowForm(SaverContent& content);
  ~TMonitorShowForm() override;

  // Creates the runner on the window at its present size.
  void StartRunner();
  // Stops the timer and the transition (waiting for its worker).
  void StopRunner();

  std::unique_ptr<TRunPivrascreen> Runner;

 private:
  SaverContent& content_;
};

class TMonitorShows {
 public:
  explicit TMonitorShows(SaverContent& content);
  ~TMonitorShows();
  TMonitorShows(const TMonitorShows&) = delete;
  TMonitorShows& operator=(const TMonitorShows&) = delete;

  // `first` is the show window's runner, on monitors[0], not yet ticked.
  // Opens a window with a runner on every further monitor (placed at its
  // rectangle where windows place themselves, else full screen on its
  // screen) and sets every runner's start.
  void Open(TRunPivrascreen& first, const std::vector<QRect>& monitors,
            const std::vector<QScreen*>& screens);
  // Makes `runner` runner `k` of `n`: start, stride, first tick, turn to
  // start a transition, its own work files. Open calls it; public for the
  // tests, which build runners of their own. A runner's OwnLibrary is set
  // before it joins (see OwnLibraryFor).
  void Join(TRunPivrascreen& runner, int k, int n);
  // The library of monitor `k`'s own folders for a show on `n` monitors,
  // made once per folder set; null when the monitor shows every folder (or
  // the saver is not the personal one). The first call says on stderr
  // which folders name a monitor that is not there.
  std::shared_ptr<PictureLibrary> OwnLibraryFor(int k, int n);

  void Raise();
  // Timers and transitions stopped, windows hidden; the runners stay until
  // the object goes.
  void Stop();

  const std::vector<std::unique_ptr<TMonitorShowForm>>& Windows() const { return windows_; }

 private:
  // Whether `self` may start a transition now; a refused runner queues.
  bool TakeTurn(const TRunPivrascreen* self);

  SaverContent& content_;
  std::vector<TRunPivrascreen*> runners_;
  std::deque<const TRunPivrascreen*> waiting_;
  std::vector<std::unique_ptr<TMonitorShowForm>> windows_;
  // One order per library walked (null: the saver's).
  std::map<const PictureLibrary*, std::shared_ptr<LibraryCursor>> libraryCursors_;
  std::map<std::vector<std::string>, std::shared_ptr<PictureLibrary>> ownLibraries_;
  bool folderMonitorsChecked_ = false;
  std::vector<std::vector<LibraryFolder>> monitorFolders_;
};

}  // namespace tovrin
