#include "transition/control/picture_preparer.h"

#include "transition/control/picture_pair.h"

#include <chrono>
#include <ctime>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tovrin {

TPrepareThread::TPrepareThread(PictureSource source, PrepareParams params,
                               std::optional<QSize> previous, DrawSpot drawSpot, Done onDone)
    : source_(std::move(source)),
      params_(std::move(params)),
      previous_(previous),
      drawSpot_(std::move(drawSpot)),
      onDone_(std::move(onDone)) {
  ReportOnEnd([this] {
    if (!onDone_) return;
    Done done = std::move(onDone_);
    done(std::move(result_));
  });
  // Below the animation's worker: a frame's pacing matters more than a
  // picture that is due only after the interval.
  StartWorker(2);
}

void TReportingThread::ReportOnEnd(std::function<void()> report) {
  report_ = std::move(report);
  OnTerminate = [this] {
    if (abandoned_ || !report_) return;
    // Moved out first: the report may abandon, release or replace this very
    // thread.
    std::function<void()> report = std::move(report_);
    report();
  };
}

void TReportingThread::Abandon(std::unique_ptr<TReportingThread> thread) {
  if (!thread) return;
  thread->abandoned_ = true;
  thread->Terminate();
  platform::WorkerThread::ReleaseWhenEnded(std::move(thread));
}

void TPrepareThread::Execute() {
  const auto t0 = std::chrono::steady_clock::now();
  struct Timing {
    const std::chrono::steady_clock::time_point t0;
    int64_t& micros;
    int64_t& cpuMicros;
    ~Timing() {
      micros = std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - t0)
                   .count();
      // The thread does nothing else, so its processor time is the work's.
      timespec t{};
      if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) == 0) {
        cpuMicros = int64_t{t.tv_sec} * 1000000 + t.tv_nsec / 1000;
      }
    }
  } timing{t0, workMicros_, workCpuMicros_};
  try {
    if (Terminated()) return;
    bool spotMissing = false;
    result_ = PreparePictureOrPair(
        source_, params_, previous_,
        [&](QSize size) {
          QPoint spot;
          bool drawn = false;
          Synchronize([&] {
            if (Abandoned() || !drawSpot_) return;
            spot = drawSpot_(size);
            drawn = true;
          });
          spotMissing = !drawn;
          return spot;
        },
        [&] { return spotMissing || Terminated(); });
  } catch (...) {
    // A picture that cannot be prepared is reported as none.
    result_.reset();
  }
#ifdef __GLIBC__
  // The decode's buffers were freed into this thread's malloc arena, which
  // keeps them (and the main thread's arena what the last picture left);
  // without this a show's resident memory grows by a few pictures' worth.
  malloc_trim(0);
#endif
}

TTaskThread::TTaskThread(std::function<void()> work, std::function<void()> done)
    : work_(std::move(work)) {
  ReportOnEnd(std::move(done));
  StartWorker(2);
}

void ReleaseElsewhere(QImage image) {
  constexpr qsizetype kLarge = qsizetype{1} << 20;
  if (image.sizeInBytes() < kLarge) return;
  try {
    std::thread([dropped = std::move(image)]() mutable {
      dropped = QImage();
#ifdef __GLIBC__
      malloc_trim(0);  // as after a preparation: back to the system, not kept
#endif
    }).detach();
  } catch (...) {
    // No thread could be started: the image has been dropped here.
  }
}

}  // namespace tovrin
