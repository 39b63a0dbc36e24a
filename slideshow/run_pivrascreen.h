// TRunPivrascreen: drives one display control through the saver's picture
// list.
//
//   created ── 100 ms ──> TimerTick: timer off, interval := ImageInterval s
//                           NextPicture: splash (first time) or the next
//                             entry (in order / shuffled / pre-shuffled),
//                             resolved, captioned, loaded
//                           PlayTransition: style from the picture's
//                             "effects" set or UseEffects, StartTransition
//   OnComplete ─────────> timer on: the next tick comes ImageInterval s
//                         after the picture is fully shown
//
// A picture that does not resolve or load leaves the previous one in the
// control; when nothing was ever loaded no transition completes and the
// show stays on the background colour. Errors inside a tick are swallowed.
//
// The control belongs to the host widget (it goes with the host); the runner
// owns its timer. Destroying the runner does not stop the control: the host
// disables Timer and calls StopTransition first. Main thread only.
#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <string>

#include "content/effect_set.h"
#include "content/picture_library.h"
#include "content/saver_content.h"
#include "platform/qt/setting_color.h"
#include "transition/control/pivrascreen.h"

namespace tovrin {

// (Step, Delay) for an EffectSpeed2 value; nullopt leaves the control's own.
struct SpeedSetting {
  uint16_t step;
  uint16_t delay;
};
std::optional<SpeedSetting> SpeedForSetting(int32_t effectSpeed2);

// The caption text for a picture without an entry in section "captions":
// its file name up to the first occurrence of its extension text.
std::string FileNameNoExt(std::string_view path);

class TRunPivrascreen {
 public:
  // Builds the runner on `host`; `preview` for the preview window (no
  // caption, no backdrop picture, pictures padded to the control).
  // `content` is the program's Saver() except in tests.
  TRunPivrascreen(QWidget* host, bool preview, SaverContent& content = Saver());
  TRunPivrascreen(const TRunPivrascreen&) = delete;
  TRunPivrascreen& operator=(const TRunPivrascreen&) = delete;

  TPivrascreen* Display;  // owned by the host
  QTimer Timer;
  std::string FileName;
  int32_t ImageIndex = -1;
  bool PreviewMode = false;
  bool FirstShow = true;

  void TimerTick();
  void TransitionComplete();

  // The steps of a tick, public so that tests can take them one by one.
  void NextPicture();
  void PlayTransition();
  void UpdateCaption();
  bool SplashPending();
  // The style for the current picture (0 for an empty set), drawn from the
  // process-wide generator.
  TShowStyle ChooseStyle();
  // Where a protected picture's unmasked copy is written: the private
  // working folder, never beside the program (whose folder may be shared or
  // read-only).
  std::string ProtectedCopyPath(const std::string& path) const;

 private:
  void ApplySettings();
  void LoadProtectedPicture(const std::string& path);
  // The personal saver's steps (run_library.cpp): the next picture of the
  // growing library, captioned from the picture itself; and whether a
  // transition can start now (false re-arms the timer to try again soon
  // while the library is still being listed).
  void NextLibraryPicture();
  bool LibraryReadyToPlay();

  LibraryCursor libraryCursor_;
  int32_t emptyTries_ = 0;

  SaverContent& content_;
};

}  // namespace tovrin
