// tovrin: the player every saver is built from. One program plays every
// screen-saver role, chosen by the command line (see command_line.h).
//
// Start-up, in this order: single-instance lock, working folders, command
// line, payload, settings and per-user overrides, media lists; then the
// mode's window and the event loop; at every end the working folder is
// emptied, while the lock is still held. An instance that finds the lock
// taken ends at once and touches nothing. A display mode of a daemon
// (--root, --window-id) takes no lock: the daemon decides how many run, one
// per monitor, each in a working folder of its own.
//
// Every way out that can be caught empties the working folder: the normal
// end, SIGTERM, SIGINT and SIGHUP (through the event loop, as closing the
// window does; in the password change, which has no loop, at once), a broken
// display connection, and any exit() (atexit).
#include <unistd.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/random.h"
#include "config/config_form.h"
#include "content/media_list.h"
#include "content/registry_overrides.h"
#include "content/saver_content.h"
#include "music/music_player.h"
#include "password/password.h"
#include "platform/instance_lock.h"
#include "platform/paths.h"
#include "platform/qt/desktop.h"
#include "platform/qt/main_thread_calls.h"
#include "platform/qt/window_placement.h"
#include "shell/command_line.h"
#include "shell/end_signals.h"
#include "shell/personal_start.h"
#include "slideshow/fullscreen_form.h"
#include "slideshow/multi_screen_form.h"
#include "slideshow/preview_form.h"

namespace tovrin {
namespace {

// The end steps of every run, however it ends; safe to run more than once,
// from any thread.
std::mutex& EndMutex() {
  static auto* mutex = new std::mutex;  // never destroyed: see ArmExitDeadline
  return *mutex;
}
std::atomic<bool> endStepsDone{false};

void EndOfRun() {
  std::lock_guard lock(EndMutex());
  RemoveWorkFolders(Saver());
  endStepsDone = true;
}

// Once the event loop has ended, the process has this long to be gone. A
// thread stuck in the kernel (a read from a share that stopped answering)
// cannot be joined or cut short, and a process that stays keeps the
// single-instance lock, so the next start would show nothing. The normal
// way out (below in main) leaves such threads behind by itself; this is the
// last resort for a wait nobody foresaw. Sanitizer builds end slowly even
// when healthy, and their leak check must get to run.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto kExitDeadline = std::chrono::seconds(3);
#else
constexpr auto kExitDeadline = std::chrono::milliseconds(400);
#endif

void ArmExitDeadline(int status) {
  static std::atomic<bool> armed{false};
  if (armed.exchange(true)) return;
  try {
    std::thread([status] {
      std::this_thread::sleep_for(kExitDeadline);
      if (!endStepsDone) EndOfRun();
      _exit(status);
    }).detach();
  } catch (...) {
    // No thread to spare: the normal way out has to do.
  }
}

// After the clean-up: true when a thread of the run may still be inside a
// file system or a decoder, in which case the process ends at once, without
// the destructors of statics that such a thread may still be using.
bool ThreadsLeftBehind() {
  // Every library counts, the monitors' own ones and the music's too.
  return platform::WorkerThread::LeftRunningAtExit() > 0 || PictureLibrary::ListingsRunning() > 0 ||
         MusicWorkersRunning() > 0;
}

void LoadSequence(SaverContent& content, const TRunValues& run) {
  RandomizeFromClock();
  PrepareSettingsFile(content);
  if (const auto& unread = content.Personal.UnreadLines; !unread.empty()) {
    std::string lines;
    for (const size_t line : unread) lines += (lines.empty() ? "" : ", ") + std::to_string(line);
    std::fprintf(stderr, "tovrin: %s: %s %s not read (a setting is key=value in a [section])\n",
                 content.SettingsFile.c_str(), unread.size() == 1 ? "line" : "lines",
                 (lines + (unread.size() == 1 ? " is" : " are")).c_str());
  }
  ReadSettings(content);
  if (content.HasPayload) ReadRegistryOverrides(content, run.SaverKind);
  TSaverSetting& s = content.SaverSetting;
  ReadMediaList(content, "Pictures", s.Pictures);
  ReadMediaList(content, "Music", s.Music);
  ReadMediaList(content, "Flash", s.Flash);
  ReadMediaList(content, "Video", s.Video);
  ReadMediaList(content, "Web", s.Web);
  LoadPersonalLists(content, run.RunMode == ModeFullScreen || run.RunMode == ModePreview,
                    run.RunMode == ModeFullScreen);
  ShuffleListsAtStart(content);
}

// ---- Settings dialog (run modes 1 and 2) ----------------------------------
// The settings dialog is the main window of the run: OK stores the settings
// (file, and per-user values for a packaged saver), Cancel nothing; either
// closes it, and the program ends.
int RunSettingsDialog(SaverContent& content, const TRunValues& /*run*/, char* argv0) {
  if (!platform::DisplayAvailable()) {
    std::fputs("tovrin: no display to show the settings dialog on\n", stderr);
    return 1;
  }
  int qtArgc = 1;
  char* qtArgv[] = {argv0, nullptr};
  QApplication app(qtArgc, qtArgv);
  platform::EndRunOnDisplayLoss(EndOfRun);
  TDistributeConfigForm form(content);
  WatchEndSignals(&app, [&form] { form.reject(); });
  if (!EndRequested()) {
    form.show();
    app.exec();
  }
  ArmExitDeadline(0);
  return 0;
}
// ---------------------------------------------------------------------------

// ---- Preview (run mode 4) --------------------------------------------------
// A host id that is not a number, names no window or names the root window
// ends the run at once, with no window: a preview has nothing to draw in.
// Host 0 shows the form as an ordinary top-level window.
int RunPreview(SaverContent& content, const TRunValues& run, char* argv0) {
  if (run.BadWindowId) return 0;
  if (!platform::DisplayAvailable()) {
    std::fputs("tovrin: no display to show the preview on\n", stderr);
    return 1;
  }
  if (run.HostWindow != 0 && !platform::ForeignWindowsReachable()) {
    std::fputs("tovrin: this window system has no other program's window to preview in\n", stderr);
    return 0;
  }
  if (run.HostWindow != 0 && ProbeHostWindow(run.HostWindow) != HostKind::Window) return 0;
  int qtArgc = 1;
  char* qtArgv[] = {argv0, nullptr};
  QApplication app(qtArgc, qtArgv);
  platform::EndRunOnDisplayLoss(EndOfRun);
  std::unique_ptr<TForeignHost> host;
  if (run.HostWindow != 0) {
    host = std::make_unique<TForeignHost>(run.HostWindow);
    if (!host->Valid()) return 0;
  }
  const int overhang = run.PreviewAtHostSize ? 0 : 10;
  std::unique_ptr<QWidget> form;
  if (UsesStaticPreview(content)) {
    form = std::make_unique<TCommercePreviewForm>(
        host.get(), overhang, QString::fromStdString(content.SaverSetting.Build_StaticImage),
        QString::fromStdString(content.SaverName));
  } else {
    form = std::make_unique<TPreviewForm>(host.get(), overhang);
  }
  WatchEndSignals(&app, [] { QCoreApplication::exit(0); });
  if (!EndRequested()) {
    form->show();
    app.exec();
  }
  ArmExitDeadline(0);
  form.reset();
  return 0;
}
// ---------------------------------------------------------------------------

int RunFullScreen(SaverContent& content, const TRunValues& run, char* argv0) {
  // As a display mode (--root), a window variable that names no window
  // leaves nothing to draw in.
  if (run.BadWindowId) return 0;
  if (!platform::DisplayAvailable()) {
    std::fputs("tovrin: no display to show the saver on\n", stderr);
    return 1;
  }
  if (run.DaemonMode && !platform::ForeignWindowsReachable()) {
    std::fputs("tovrin: this window system has no screen-saver daemon's window to draw in\n",
               stderr);
    return 0;
  }
  platform::SkipWindowDecorations();
  // Every pointer move counts for the exit rules; none may be merged.
  QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
  // Qt sees only the program name: the saver's own switches are not Qt's.
  int qtArgc = 1;
  char* qtArgv[] = {argv0, nullptr};
  QApplication app(qtArgc, qtArgv);
  platform::EndRunOnDisplayLoss(EndOfRun);
  app.setQuitOnLastWindowClosed(false);
  platform::InstallBlankCursorHook();
  std::unique_ptr<TForeignHost> daemonHost;
  if (run.DaemonMode) {
    const HostKind kind = ProbeHostWindow(run.DaemonWindow);
    if (kind != HostKind::Window && kind != HostKind::Root) return 0;
    if (kind == HostKind::Window) {
      daemonHost = std::make_unique<TForeignHost>(run.DaemonWindow);
      if (!daemonHost->Valid()) return 0;
    }
  }
  {
    TFullscreenForm form(run.RunMode, run.HostWindow, content);
    form.InDaemon = run.DaemonMode;
    form.DaemonHost = daemonHost.get();
    form.StartMusic = [&content, &form] { StartMusicWhenListed(content, &form, StartMusic); };
    form.StopMusic = [] { StopMusic(true); };
    QObject::connect(&form, &TFullscreenForm::Closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    WatchEndSignals(&app, [&form] { form.close(); });
    if (!EndRequested()) {
      form.FormShow();
      app.exec();
    }
    ArmExitDeadline(0);
    form.close();
    ClearMonitorForms();
  }
  platform::RestoreForegroundWindow(run.PreviousForegroundWindow);
  return 0;
}

int Run(int argc, char** argv, SaverContent& content) {
  std::vector<std::string> args(argv, argv + argc);
  args[0] = content.ProgramPath;
  TRunValues& run = RunValues();
  DecodeCommandLine(args, run, platform::ReadForegroundWindow);
  LocatePayload(content);
  LoadSequence(content, run);
  switch (run.RunMode) {
    case ModeChangePassword:
      if (run.HostWindow != 0 && !EndRequested()) {
        // The module may never return: a signal ends the run from aside.
        EndSignalThread watch([] {
          EndOfRun();
          _exit(0);
        });
        ChangePassword(content, run.HostWindow);
      }
      return 0;
    case ModeFullScreen:
      return RunFullScreen(content, run, argv[0]);
    case ModePreview:
      return RunPreview(content, run, argv[0]);
    default:
      return RunSettingsDialog(content, run, argv[0]);
  }
}

// A display mode of a daemon (xscreensaver's --root or --window-id).
bool IsDisplayModeRun(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  TRunValues scratch;
  return DecodeDaemonOptions(args, std::getenv("XSCREENSAVER_WINDOW"), scratch, nullptr);
}

}  // namespace
}  // namespace tovrin

int main(int argc, char** argv) {
  using namespace tovrin;
  // "--help" and "--version" answer before anything else: no display, no
  // work folder, no lock. A failed write (a full disk) is an error.
  if (const TInfoRequest info = FindInfoRequest(std::vector<std::string>(argv, argv + argc));
      info != TInfoRequest::None) {
    std::fputs(InfoText(info).c_str(), stdout);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
  }
  if (argc < 1) return 0;
  InstallEndSignalHandlers();
  SaverContent& content = Saver();
  content.ProgramPath = AbsoluteProgramPath(argv[0]);
  content.PersonalAllowed = true;
  InstanceLock lock;
  if (!IsDisplayModeRun(argc, argv) &&
      lock.Acquire(UserTempFolder()) == InstanceLock::Result::kHeldByOther) {
    return 0;  // another saver runs: its files are not ours to touch
  }
  PrepareWorkFolders(content);
  std::atexit(EndOfRun);
  int status = 0;
  try {
    status = Run(argc, argv, content);
  } catch (...) {
    status = 1;
  }
  // Nothing waits for a listing: one stuck in a file system ends with us.
  if (content.Library) content.Library->Stop(std::chrono::milliseconds(0));
  if (content.MusicListing) content.MusicListing->Stop(std::chrono::milliseconds(0));
  EndOfRun();  // while the lock is held, so that no new instance starts meanwhile
  if (ThreadsLeftBehind()) {
    std::fflush(nullptr);
    _exit(status);
  }
  return status;
}
