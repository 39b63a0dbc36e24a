// TRunPivrascreen: drives one display control through the saver's picture
// list.
//
//   created ── 100 ms ──> TimerTick: timer off, interval := ImageInterval s
//                           the next picture ready? ShowPicture:
//                             style from the picture's "effects" set or
//                             UseEffects, StartTransition
//                           not yet: wait for it (the timer polls)
//   OnComplete ─────────> timer on: the next tick comes ImageInterval s
//                         after the picture is fully shown; meanwhile the
//                         next picture is prepared on a worker thread
//
// With PanZoom on, each completion also gives the picture a pan-and-zoom
// plan spanning the interval until the next tick, drawn from the runner's
// own generator (seeded once per show, not from the process-wide one), so
// that pictures and styles come in the same order with it on or off. The
// preview window moves its pictures too: it shows the show in small, and
// its frames are small.
//
// Choosing a picture (NextPicture: splash first, then the list in order,
// shuffled or pre-shuffled; resolved; captioned) and every random draw stay
// on the main thread in the order of loading in place: the index at the
// pick, the random spot when the worker has fitted the picture (a blocking
// call back to the main thread), the style at the tick. So the pictures,
// captions and styles are those of loading in place (PrepareAhead off).
//
// With PortraitPairs on, each pick also names the pictures that may share
// the screen with it (run_pairs.cpp): the next ones in an ordered list, a
// few random ones, those of the same folder first, in a random order. The
// worker finds whether a pair is made; the partner it used counts as
// shown (an ordered list passes over it once, "Intelligent Random" takes
// it out of the round), and a partner of the library that could not be
// decoded is refused like any picture.
//
// A picture that does not resolve or cannot be prepared is skipped and the
// next one tried at once, up to one round of the list; when a whole round
// shows nothing, the show stays as it is (the background at first) and
// tries again after the interval. Errors inside a tick are swallowed, and a
// tick that starts no transition re-arms the timer itself.
//
// The control belongs to the host widget (it goes with the host); the runner
// owns its timer. Destroying the runner does not stop the control: the host
// disables Timer and calls StopTransition first. A preparation still running
// is abandoned without waiting. Main thread only.
#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "content/effect_set.h"
#include "content/picture_library.h"
#include "content/saver_content.h"
#include "platform/qt/setting_color.h"
#include "transition/control/picture_loading.h"
#include "transition/control/pivrascreen.h"
#include "transition/engine/pan_zoom.h"

namespace tovrin {

class TPrepareThread;
class TTaskThread;

// (Step, Delay) for an EffectSpeed2 value; nullopt leaves the control's own.
struct SpeedSetting {
  uint16_t step;
  uint16_t delay;
};
std::optional<SpeedSetting> SpeedForSetting(int32_t effectSpeed2);

// The caption text for a picture without an entry in section "captions":
// its file name up to the first occurrence of its extension text.
std::string FileNameNoExt(std::string_view path);

// The index an ordered list ("In Order", or pre-shuffled) shows after
// `current` (-1 before the first) in a list of `count` > 0 entries: `first`
// at the start, then `stride` entries on, wrapping round; a stride of at
// least the count moves one entry on instead, so the runner still changes
// its picture. With first 0 and stride 1: the next entry, 0 after the last.
int32_t OrderedNext(int32_t current, int32_t count, int32_t first, int32_t stride);

class TRunPivrascreen {
 public:
  // Builds the runner on `host`; `preview` for the preview window (no
  // caption, no backdrop picture, pictures padded to the control).
  // `content` is the program's Saver() except in tests.
  TRunPivrascreen(QWidget* host, bool preview, SaverContent& content = Saver());
  ~TRunPivrascreen();
  TRunPivrascreen(const TRunPivrascreen&) = delete;
  TRunPivrascreen& operator=(const TRunPivrascreen&) = delete;

  TPivrascreen* Display;  // owned by the host
  QTimer Timer;
  std::string FileName;
  int32_t ImageIndex = -1;
  // The pick before ImageIndex: with pictures prepared ahead, the one on
  // screen while ImageIndex is prepared.
  int32_t PreviousIndex = -1;
  bool PreviewMode = false;
  bool FirstShow = true;
  // Prepare the next picture on a worker thread (captions included: Qt 6
  // draws text into images on any thread); off, each tick loads in place.
  bool PrepareAhead = true;
  // Entries picked so far, shown or skipped.
  int64_t PicturesTried = 0;
  // Runners that share the picture list (one per monitor): the first entry
  // an ordered list shows here, and how many entries on each pick moves
  // when the list holds more than that many (see OrderedNext).
  int32_t FirstIndex = 0;
  int32_t IndexStride = 1;
  // Asked before a transition starts; false waits (polling) for a turn, so
  // that the runners of one process never run two transitions at once.
  std::function<bool()> MayStartTransition;
  // Tells this runner's files in the work folder from its siblings'.
  std::string WorkFileTag;
  // The entries the other monitors' runners show or prepare, which the
  // random orders avoid while others are free; null: no other runner.
  TakenElsewhere TakenByOthers;
  // The personal saver's "Intelligent Random" round, when runners share
  // one (each picture once a round over every monitor); null: its own.
  std::shared_ptr<LibraryCursor> SharedLibraryCursor;
  // The personal saver's pictures for this runner's monitor when it has
  // folders of its own (a show per monitor); null: the saver's Library.
  std::shared_ptr<PictureLibrary> OwnLibrary;

  void TimerTick();
  void TransitionComplete();

  // The steps of a tick, public so that tests can take them one by one.
  // Picks the next entry (splash first) and sets the caption: what to load
  // (the worker resolves it), or nullopt when there is none.
  std::optional<PictureSource> NextPicture();
  // NextPicture, loaded and prepared in place into the control; false when
  // nothing was loaded.
  bool LoadNextPicture();
  void PlayTransition();
  void UpdateCaption();
  bool SplashPending() const;
  // The source of a list entry, resolved by the worker that prepares it.
  PictureSource EntrySource(const std::string& entry, uint8_t xorMask);
  // The style for the current picture (0 for an empty set), drawn from the
  // process-wide generator.
  TShowStyle ChooseStyle();
  // A preparation is running on the worker.
  bool Preparing() const { return job_ != nullptr; }
  // A prepared picture waits for its tick.
  bool PictureReady() const { return prepared_.has_value(); }

 private:
  void ApplySettings();
  int IntervalMs() const;
  // How many picks one round of the list takes.
  int PicksPerRound();
  void TickInPlace();
  void StartRound();
  void PrepareNextInRound();
  void StartPreparing(const PictureSource& source);
  void PreparationDone(std::optional<PreparedPicture> result);
  void ShowPicture(const PreparedPicture& picture);
  void RoundShowedNothing();
  void ArmIfNothingStarted();
  // False (and the timer polls) while MayStartTransition refuses.
  bool TurnToStart();
  void StartPanZoom();
  // The pictures that may share the screen with the last pick, and what
  // the preparation did with them (run_pairs.cpp).
  std::vector<PairPartner> PartnersForPick();
  void PartnersUsed(const PreparedPicture& picture);
  // Passes over an ordered pick that was shown as a partner already.
  int32_t SkipShownPartners(int32_t index, const std::function<int32_t(int32_t)>& next);
  QString EntryCaption(const std::string& fileName) const;
  // The caption of a library picture: its text, or the reader that takes
  // it from the picture on the worker.
  void LibraryCaption(const std::string& path, QString& text,
                      std::function<QString()>& fromPicture) const;
  // The personal saver's pick (run_library.cpp): the next picture of the
  // library a worker thread is still listing, captioned from the picture.
  std::optional<PictureSource> NextLibraryPicture();
  void RefuseLibraryPicture(int32_t index);
  // Whether the list has anything to pick from.
  bool ListEmpty() const;
  // The library this runner walks (personal saver only).
  PictureLibrary* Library() const { return OwnLibrary ? OwnLibrary.get() : content_.Library.get(); }

  SaverContent& content_;
  std::unique_ptr<TPrepareThread> job_;
  // Loads the author's backdrop picture; null once it is in the control.
  std::unique_ptr<TTaskThread> backdropJob_;
  void StartLoadingBackdrop();
  PictureSource jobSource_;
  bool jobIsSplash_ = false;  // the last pick was the splash picture
  bool preparedIsSplash_ = false;
  bool splashFailed_ = false;
  std::optional<PreparedPicture> prepared_;
  PictureSource preparedSource_;
  int picksLeft_ = 0;      // picks left in the current round
  bool tickOwed_ = false;  // the tick came before its picture
  LibraryCursor libraryCursor_;
  int32_t quickRetries_ = 0;        // soon-again rounds while a library is listed
  int32_t emptyRounds_ = 0;         // rounds in a row that showed nothing
  uint64_t libraryGeneration_ = 0;  // of the library listing ImageIndex is in
  // Library entries that could not be shown: skipped at once until the
  // library is listed anew (a file changed since is listed anew with it),
  // so that a library of broken files costs nothing once tried.
  std::vector<bool> refused_;
  int32_t jobIndex_ = -1;   // the library entry the worker prepares, or -1
  bool roundOver_ = false;  // every entry left in the library was refused
  // Reads the caption of the last pick from its file, on the thread that
  // prepares it; null when the caption is known already.
  std::function<QString()> captionFromPicture_;
  PanZoomRandom panZoomRandom_;
  std::vector<PairPartner> partners_;  // of the last pick
  uint64_t partnersGeneration_ = 0;    // the library listing they are of
  std::set<int32_t> shownAsPartner_;   // ordered entries passed over once
};

}  // namespace tovrin
