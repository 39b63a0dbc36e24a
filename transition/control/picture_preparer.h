// TPrepareThread: prepares one picture (decode, fit, place, caption, pad) on
// its own thread while the main thread goes on.
//
//   main thread                          worker
//   -----------                          ------
//   Start(source, params, previous) ---> DecodeAndFit
//                                        spot needed? -- blocking call -->
//   DrawSpot(size) runs here  <----------'  (the generator is the main
//                                           thread's, so its draws stay
//                                           in the main thread's order)
//                                        FinishPreparation
//   OnDone(result) runs here <---------- end of the worker
//
// The worker touches only its own copies (the source, the parameters, the
// shared backdrop image, which nobody changes meanwhile). Abandon() forgets
// the callbacks and lets the worker run out on its own: it stops at the
// next step, and the object is freed once it has ended, at the latest when
// the application ends. Nothing waits for a decode in progress.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/qt/main_thread_calls.h"
#include "transition/control/picture_loading.h"

namespace tovrin {

// A worker whose end is reported once on the main thread, unless the main
// thread has abandoned it meanwhile.
class TReportingThread : public platform::WorkerThread {
 public:
  // Main thread: forgets the report and lets the worker run out on its own
  // (it stops at its next step); the object is freed once it has ended.
  static void Abandon(std::unique_ptr<TReportingThread> thread);

 protected:
  // Set before StartWorker: runs on the main thread after Execute, never
  // after Abandon.
  void ReportOnEnd(std::function<void()> report);
  bool Abandoned() const { return abandoned_; }  // main thread only

 private:
  std::function<void()> report_;
  bool abandoned_ = false;
};

class TPrepareThread final : public TReportingThread {
 public:
  // Main thread. Called on the main thread: `drawSpot` (only when the
  // placement is random) and `onDone` (once, with nullopt when the picture
  // could not be prepared), never after Abandon.
  using DrawSpot = std::function<QPoint(QSize)>;
  using Done = std::function<void(std::optional<PreparedPicture>)>;
  TPrepareThread(PictureSource source, PrepareParams params, std::optional<QSize> previous,
                 DrawSpot drawSpot, Done onDone);

  // Worker time spent preparing, in microseconds (valid in onDone).
  int64_t WorkMicros() const { return workMicros_; }
  // The worker's processor time for it, likewise.
  int64_t WorkCpuMicros() const { return workCpuMicros_; }

 protected:
  void Execute() override;

 private:
  const PictureSource source_;
  const PrepareParams params_;
  const std::optional<QSize> previous_;
  DrawSpot drawSpot_;
  Done onDone_;
  // Written by the worker, read on the main thread after it has ended.
  std::optional<PreparedPicture> result_;
  int64_t workMicros_ = 0;
  int64_t workCpuMicros_ = 0;
};

// A one-off job that may wait for a disk (loading a picture that is not
// prepared for the screen, such as a backdrop): `work` runs on the worker,
// `done` on the main thread after it, never after Abandon.
class TTaskThread final : public TReportingThread {
 public:
  TTaskThread(std::function<void()> work, std::function<void()> done);

 protected:
  void Execute() override { work_(); }

 private:
  std::function<void()> work_;
};

// Drops `image` on a short-lived thread of its own when it is large: the
// picture a show has just replaced is a frame's worth of memory, and giving
// it back to the system takes milliseconds the main thread should not
// spend. Where no thread can be started it is dropped here.
void ReleaseElsewhere(QImage image);

}  // namespace tovrin
