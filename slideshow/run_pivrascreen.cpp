#include "slideshow/run_pivrascreen.h"

#include <algorithm>
#include <chrono>
#include <random>

#include "base/random.h"
#include "content/media_list.h"
#include "content/text_util.h"
#include "content/worker_content.h"
#include "slideshow/protected_picture.h"
#include "slideshow/show_trace.h"
#include "transition/control/picture_backdrop.h"
#include "transition/control/picture_pair.h"
#include "transition/control/picture_preparer.h"

namespace tovrin {
namespace {

// While a tick waits for its picture, the timer polls at this pace, so that
// a host that stops the timer also stops the picture from being shown.
constexpr int kWaitPollMs = 1000;
constexpr int kBackdropPollMs = 20;
// A round that showed nothing is tried again after the interval, but never
// sooner than this (an interval of 0 would otherwise retry at once).
constexpr int kRetryMinMs = 1000;
// While a library is still being listed and nothing is shown yet, a round
// that showed nothing comes back this soon, at most this many times.
constexpr int kLibraryRetryMs = 20;
constexpr int32_t kLibraryQuickRetries = 50;
// Rounds that show nothing in a row wait longer each time, doubling from the
// interval up to this (or the interval, when that is longer): a library of
// files that all fail, or a folder that is gone, costs next to nothing.
constexpr int kLongestRetryMs = 60000;
// A round of a library tries at most this many pictures: a library can hold
// millions, and a round of failures must stay short.
constexpr int kLibraryPicksPerRound = 500;
// After this many rounds in a row that showed nothing, a round tries only
// this many: a library of broken files is gone through slowly and cheaply.
constexpr int32_t kRestingAfterEmptyRounds = 3;
constexpr int kLibraryPicksPerRestingRound = 50;
// A library is listed anew this often, and after a round that showed
// nothing at most this often, so that pictures added or deleted, and a
// folder that comes back, are found without a restart.
constexpr auto kRelistEvery = std::chrono::minutes(10);
constexpr auto kRelistAfterNothingShown = std::chrono::minutes(1);
// A picture ready while another runner's transition runs waits this long
// between two looks.
constexpr int kTurnPollMs = 50;

// A seed of its own for each show's pan and zoom: the process-wide
// generator is never drawn from for it.
uint64_t PanZoomSeed() {
  uint64_t seed =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  try {
    std::random_device device;
    seed ^= (uint64_t{device()} << 32) | device();
  } catch (...) {
    // No entropy source: the clock alone will do for a motion.
  }
  return seed;
}

QPoint DrawSpot(const PrepareParams& params, QSize picture) {
  const int32_t x = Random(params.cw - picture.width());  // x is drawn first
  const int32_t y = Random(params.ch - picture.height());
  return {x, y};
}

}  // namespace

std::optional<SpeedSetting> SpeedForSetting(int32_t effectSpeed2) {
  static constexpr SpeedSetting kSpeeds[] = {{10, 1}, {6, 20}, {4, 30}, {2, 30}, {1, 30}};
  if (effectSpeed2 < 1 || effectSpeed2 > 5) return std::nullopt;
  return kSpeeds[effectSpeed2 - 1];
}

std::string FileNameNoExt(std::string_view path) {
  const std::string_view name = FileNamePart(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::string(name);
  const std::string_view ext = name.substr(dot);
  return std::string(name.substr(0, name.find(ext)));
}

int32_t OrderedNext(int32_t current, int32_t count, int32_t first, int32_t stride) {
  if (count <= 0) return -1;
  if (current < 0 || current >= count) return std::max(first, 0) % count;
  const int64_t step = stride > 1 && stride < count ? stride : 1;
  return static_cast<int32_t>((current + step) % count);
}

TRunPivrascreen::TRunPivrascreen(QWidget* host, bool preview, SaverContent& content)
    : Display(new TPivrascreen(host)), content_(content), panZoomRandom_(PanZoomSeed()) {
  Display->SetColor(Qt::black);
  Display->SetAlign(alClient);
  Display->SetAutoSize(false);
  Display->SetBgMode(bmNone);
  Display->SetCenter(true);
  Display->SetStretch(false);
  Display->SetStretchFine(false);
  // Every key and pointer event is the show window's to judge.
  Display->setMouseTracking(true);
  PreviewMode = preview;
  ApplySettings();
  if (PreviewMode) Display->PadToClient = true;
  Display->OnComplete = [this](TCustomPivrascreen*) { TransitionComplete(); };
  if (ShowTraceEnabled()) {
    Display->OnPanZoomFramePainted = [](TCustomPivrascreen*, int64_t micros) {
      ShowTraceRecord("panzoom-frame", micros, 0);  // a moment, not a duration
    };
  }
  FileName.clear();
  ImageIndex = -1;
  PreviousIndex = -1;
  Timer.setInterval(100);
  QObject::connect(&Timer, &QTimer::timeout, [this] { TimerTick(); });
  Timer.start();
  FirstShow = true;
  Display->show();
}

TRunPivrascreen::~TRunPivrascreen() {
  TPrepareThread::Abandon(std::move(job_));
  TTaskThread::Abandon(std::move(backdropJob_));
}

void TRunPivrascreen::ApplySettings() {
  TSaverSetting& s = content_.SaverSetting;
  Display->SizeMode = s.ImageSize;
  Display->SetColor(ColorFromSetting(s.BackgroundColor));
  if (const auto speed = SpeedForSetting(s.EffectSpeed2)) {
    Display->SetStep(speed->step);
    Display->SetDelay(speed->delay);
  }
  Display->PreparePanZoom = s.PanZoom;
  Display->SetSmoothMotion(s.SmoothMotion);
  Display->CaptionPosition = s.CaptionPosition;
  Display->CaptionX = s.CaptionX;
  Display->CaptionY = s.CaptionY;
  QFont font(QString::fromStdString(s.CaptionFontName));
  if (s.CaptionFontSize > 0) font.setPointSize(s.CaptionFontSize);
  font.setBold(s.CaptionFontBold);
  font.setItalic(s.CaptionFontItalic);
  font.setUnderline(s.CaptionFontUnderline);
  font.setStrikeOut(s.CaptionFontStrikeout);
  Display->CaptionFont.font = font;
  Display->CaptionFont.color = ColorFromSetting(s.CaptionFontColor);

  Display->BackdropMode = 0;
  if (!PreviewMode && !s.Back_Mode_UseColor && !s.Back_Image_Filename.empty()) {
    StartLoadingBackdrop();
  }
  // The picture's own blurred backdrop is the user's choice of frame; it
  // takes the place of a backdrop picture.
  if (s.BlurBackdrop) Display->BackdropMode = kBackdropBlurred;
  Display->SetTransparent(s.TransparentMode);
  Display->SetTransparentColor(ColorFromSetting(s.TransparentModeColor));
}

void TRunPivrascreen::StartLoadingBackdrop() {
  auto loaded = std::make_shared<TPicture>();  // the worker's until it has ended
  PictureSource source = EntrySource(content_.SaverSetting.Back_Image_Filename, 0);
  const QColor color = Display->Color();
  try {
    backdropJob_ = std::make_unique<TTaskThread>(
        [loaded, source = std::move(source), color] {
          try {
            LoadPictureSource(color, *loaded, source);
          } catch (...) {
            *loaded = TPicture();
          }
        },
        [this, loaded] {
          platform::WorkerThread::ReleaseWhenEnded(std::move(backdropJob_));
          // A blurred backdrop of each picture, chosen meanwhile, wins.
          if (!loaded->HasGraphic() || Display->BackdropMode != 0) return;
          Display->Backdrop = std::move(*loaded);
          Display->BackdropMode = content_.SaverSetting.Back_Image_UseTiled ? 1 : 2;
        });
  } catch (...) {
    backdropJob_.reset();
  }
}

int TRunPivrascreen::IntervalMs() const {
  const int64_t ms = int64_t{content_.SaverSetting.ImageInterval} * 1000;
  return static_cast<int>(std::clamp<int64_t>(ms, 0, INT32_MAX));
}

void TRunPivrascreen::TimerTick() {
  if (backdropJob_) {
    // Pictures are prepared against the backdrop: none before it is there.
    Timer.start(kBackdropPollMs);
    return;
  }
  Timer.stop();
  Timer.setInterval(IntervalMs());
  if (!PrepareAhead) {
    if (TurnToStart()) TickInPlace();
    return;
  }
  if (prepared_) {
    if (!TurnToStart()) return;
    const PreparedPicture picture = std::move(*prepared_);
    prepared_.reset();
    return ShowPicture(picture);
  }
  tickOwed_ = true;
  if (!job_) StartRound();
  if (tickOwed_ && job_) {
    Timer.setInterval(kWaitPollMs);
    Timer.start();
  }
}

void TRunPivrascreen::TransitionComplete() {
  Timer.start();
  StartPanZoom();
  if (PrepareAhead && !job_ && !prepared_) StartRound();
}

bool TRunPivrascreen::TurnToStart() {
  if (!MayStartTransition || MayStartTransition()) return true;
  tickOwed_ = false;
  Timer.setInterval(kTurnPollMs);
  Timer.start();
  return false;
}

void TRunPivrascreen::StartPanZoom() {
  // The picture the transition brought in, once per completion; the motion
  // lasts until the tick that follows.
  const Rect area = Display->PanZoomArea();
  if (!content_.SaverSetting.PanZoom || area.IsEmpty() || Timer.interval() <= 0) return;
  Display->StartPanZoom(PanZoomPlan::Choose(area, Timer.interval(), panZoomRandom_));
}

void TRunPivrascreen::ArmIfNothingStarted() {
  // No transition runs, so no OnComplete will re-arm the timer.
  if (!Display->Running() && !Timer.isActive()) TransitionComplete();
}

void TRunPivrascreen::RoundShowedNothing() {
  // Whatever is on screen stays; a folder that has come back, or pictures
  // added since, are found by listing the library anew.
  if (content_.Library && Library()->Done() && !Library()->ChangesWatched()) {
    Library()->RelistIfOlder(
        std::chrono::duration_cast<std::chrono::milliseconds>(kRelistAfterNothingShown));
  }
  // Prepared at a completion, the tick is still to come and starts a new
  // round; a tick that waited for this round tries again later.
  if (PrepareAhead && !tickOwed_) return;
  tickOwed_ = false;
  int retryMs;
  // A library still being listed when nothing is on screen yet: the first
  // picture comes as soon as one is listed, not an interval later. The
  // quick rounds are bounded, for a library of broken files.
  if (content_.Library && !Library()->Done() && !Display->Picture().HasGraphic() &&
      quickRetries_ < kLibraryQuickRetries) {
    ++quickRetries_;
    retryMs = kLibraryRetryMs;
  } else {
    const int base = std::max(IntervalMs(), kRetryMinMs);
    int64_t retry = base;
    for (int32_t i = 0; i < emptyRounds_ && retry < kLongestRetryMs; ++i) retry *= 2;
    retryMs = static_cast<int>(std::min<int64_t>(retry, std::max(base, kLongestRetryMs)));
    if (emptyRounds_ < 30) ++emptyRounds_;
  }
  Timer.setInterval(retryMs);
  Timer.start();
}

bool TRunPivrascreen::ListEmpty() const {
  return content_.Library ? Library()->Count() == 0 : content_.SaverSetting.Pictures.empty();
}

int TRunPivrascreen::PicksPerRound() {
  if (content_.Library) {
    const int cap = emptyRounds_ >= kRestingAfterEmptyRounds ? kLibraryPicksPerRestingRound
                                                             : kLibraryPicksPerRound;
    return static_cast<int>(std::min<size_t>(Library()->Count(), static_cast<size_t>(cap)));
  }
  const size_t count = content_.SaverSetting.Pictures.size();
  if (count == 0) return 0;
  return static_cast<int>(std::min<size_t>(count, INT32_MAX - 1)) + (SplashPending() ? 1 : 0);
}

void TRunPivrascreen::TickInPlace() {
  roundOver_ = false;
  for (int picks = PicksPerRound(); picks > 0 && !roundOver_; --picks) {
    if (LoadNextPicture()) {
      PlayTransition();
      ArmIfNothingStarted();
      return;
    }
  }
  RoundShowedNothing();
}

bool TRunPivrascreen::LoadNextPicture() {
  const std::optional<PictureSource> source = NextPicture();
  if (!source) return false;
  std::optional<PreparedPicture> picture;
  try {
    ShowTraceScope trace("load-in-place");
    PrepareParams params = Display->PreparationParams();
    params.captionFromPicture = captionFromPicture_;
    params.partners = partners_;
    picture = PreparePictureOrPair(*source, params, Display->PreviousPictureSize(),
                                   [&params](QSize size) { return DrawSpot(params, size); });
  } catch (...) {
  }
  if (!picture) {
    if (jobIsSplash_) splashFailed_ = true;
    if (content_.Library) RefuseLibraryPicture(ImageIndex);
    return false;
  }
  emptyRounds_ = 0;
  PartnersUsed(*picture);
  Display->ShowPrepared(*picture);
  return true;
}

void TRunPivrascreen::StartRound() {
  if (content_.Library) Library()->RelistIfOlder(kRelistEvery);
  picksLeft_ = PicksPerRound();
  roundOver_ = false;
  PrepareNextInRound();
}

void TRunPivrascreen::PrepareNextInRound() {
  while (picksLeft_ > 0 && !roundOver_) {
    --picksLeft_;
    if (const std::optional<PictureSource> source = NextPicture()) {
      StartPreparing(*source);
      jobIndex_ = content_.Library ? ImageIndex : -1;
      if (job_) return;
    }
  }
  RoundShowedNothing();
}

void TRunPivrascreen::StartPreparing(const PictureSource& source) {
  ShowTraceScope trace("handoff");
  jobSource_ = source;
  PrepareParams params = Display->PreparationParams();
  params.captionFromPicture = captionFromPicture_;
  params.partners = partners_;
  try {
    job_ = std::make_unique<TPrepareThread>(
        source, params, Display->PreviousPictureSize(),
        [params](QSize size) {
          ShowTraceScope spot("spot");
          return DrawSpot(params, size);
        },
        [this](std::optional<PreparedPicture> result) { PreparationDone(std::move(result)); });
  } catch (...) {
    job_.reset();
  }
}

void TRunPivrascreen::PreparationDone(std::optional<PreparedPicture> result) {
  bool showNow = false;
  {
    ShowTraceScope trace("done");
    if (ShowTraceEnabled() && job_)
      ShowTraceRecord("worker", job_->WorkMicros(), job_->WorkCpuMicros());
    // Called as the worker ends; the thread object goes once it has.
    platform::WorkerThread::ReleaseWhenEnded(std::move(job_));
    // Every preparation runs while the timer does (the interval after a
    // completion, or the poll of a waiting tick); a stopped timer means the
    // host has stopped the show.
    const bool showRuns = Timer.isActive();
    if (!result) {
      if (jobIsSplash_) splashFailed_ = true;
      if (content_.Library) RefuseLibraryPicture(jobIndex_);
      if (!showRuns) return;
    } else {
      PartnersUsed(*result);
      prepared_ = std::move(result);
      preparedSource_ = jobSource_;
      preparedIsSplash_ = jobIsSplash_;
      showNow = tickOwed_ && showRuns;
    }
  }
  if (!prepared_) return PrepareNextInRound();
  if (showNow && TurnToStart()) {
    const PreparedPicture picture = std::move(*prepared_);
    prepared_.reset();
    ShowPicture(picture);
  }
}

void TRunPivrascreen::ShowPicture(const PreparedPicture& picture) {
  tickOwed_ = false;
  Timer.stop();
  Timer.setInterval(IntervalMs());
  if (picture.cw != Display->width() || picture.ch != Display->height()) {
    // The control changed its size since: the same picture again, fitted
    // to the new size.
    tickOwed_ = true;
    jobIsSplash_ = preparedIsSplash_;
    StartPreparing(preparedSource_);
    jobIndex_ = -1;
    if (job_) {
      Timer.setInterval(kWaitPollMs);
      Timer.start();
    } else {
      RoundShowedNothing();
    }
    return;
  }
  emptyRounds_ = 0;
  {
    ShowTraceScope trace("install");
    QImage replaced = Display->Picture().Graphic();
    Display->ShowPrepared(picture);
    ReleaseElsewhere(std::move(replaced));
  }
  PlayTransition();
  ArmIfNothingStarted();
}

bool TRunPivrascreen::SplashPending() const {
  const TSaverSetting& s = content_.SaverSetting;
  // The user's own saver has no splash picture of an author's. Whether the
  // entry resolves is found by the worker: one that does not fails its
  // preparation, and the show goes on with the list.
  return !content_.Library && FirstShow && !splashFailed_ && s.ShowSplash && !s.SplashImage.empty();
}

PictureSource TRunPivrascreen::EntrySource(const std::string& entry, uint8_t xorMask) {
  if (!content_.PictureWorkers) content_.PictureWorkers = CopyForWorkers(content_);
  PictureSource source{QString::fromStdString(entry), xorMask};
  source.resolve = [workers = content_.PictureWorkers, entry](QString& fileName) {
    std::string path = entry;
    if (!ResolveOnWorker(*workers, path)) return false;
    fileName = QString::fromStdString(path);
    return true;
  };
  return source;
}

// The one place the picture list is read.
std::optional<PictureSource> TRunPivrascreen::NextPicture() {
  ShowTraceScope trace("pick");
  jobIsSplash_ = false;
  captionFromPicture_ = nullptr;
  partners_.clear();
  try {
    if (content_.Library) return NextLibraryPicture();
    TSaverSetting& s = content_.SaverSetting;
    if (SplashPending()) {
      ++PicturesTried;
      jobIsSplash_ = true;
      return EntrySource(s.SplashImage, 0);
    }
    if (s.Pictures.empty()) return std::nullopt;
    const auto count = static_cast<int32_t>(std::min<size_t>(s.Pictures.size(), INT32_MAX));
    PreviousIndex = ImageIndex;
    const auto ordered = [&](int32_t current) {
      return OrderedNext(current, count, FirstIndex, IndexStride);
    };
    ImageIndex = s.ImageSequence == kSequenceShuffle
                     ? RandomOtherIndex(count, ImageIndex, TakenByOthers)
                     : SkipShownPartners(ordered(ImageIndex), ordered);
    const std::string& entry = s.Pictures[static_cast<size_t>(ImageIndex)];
    ++PicturesTried;
    if (entry.empty()) return std::nullopt;
    // The entry's file name is all the caption and the effects need; the
    // file itself is found (and extracted) by the worker.
    FileName = ReplaceAll(entry, "**", "=");
    UpdateCaption();
    const bool masked = s.ImageEncrypt && !content_.HasPayload;
    if (s.PortraitPairs) partners_ = PartnersForPick();
    return EntrySource(entry, masked ? kProtectedPictureMask : uint8_t{0});
  } catch (...) {
    return std::nullopt;
  }
}

void TRunPivrascreen::UpdateCaption() {
  // The caption goes into the picture when it is prepared; the control
  // itself shows nothing new, so nothing is repainted here.
  Display->CaptionText = EntryCaption(FileName);
}

QString TRunPivrascreen::EntryCaption(const std::string& fileName) const {
  const TSaverSetting& s = content_.SaverSetting;
  if (s.CaptionForceHide || s.CaptionPosition == 0 || PreviewMode) return {};
  const std::string name(FileNamePart(fileName));
  std::optional<std::string> caption;
  if (content_.Ini) caption = content_.Ini->Find("captions", name);
  return QString::fromStdString(caption ? *caption : FileNameNoExt(fileName));
}

TShowStyle TRunPivrascreen::ChooseStyle() {
  const TSaverSetting& s = content_.SaverSetting;
  EffectSet set = s.UseEffects;
  if (content_.Ini) {
    if (const auto own = content_.Ini->Find("effects", EffectsKey(FileName))) {
      set = ParseEffectSet(*own);
    }
  }
  set.reset(0);
  set.reset(151);
  if (set.none()) return 0;
  for (;;) {
    const int style = Random(150) + 1;
    if (set.test(static_cast<size_t>(style))) return static_cast<TShowStyle>(style);
  }
}

void TRunPivrascreen::PlayTransition() {
  const TSaverSetting& s = content_.SaverSetting;
  if (ListEmpty()) return;
  ShowTraceScope trace("transition-start");
  try {
    if (Display->Running()) Display->StopTransition();
    if (SplashPending()) {
      Display->ClearScreen();
      Display->repaint();
      Display->SetStyle(0);
      Display->SetReverse(false);
    } else {
      const TShowStyle style = ChooseStyle();
      Display->RandomPlacement = s.RandomPosition;
      Display->SetStyle(style);
      if (s.ClearOldImage) {
        Display->ClearScreen();
        Display->repaint();
      }
    }
    Display->StartTransition();
  } catch (...) {
  }
  FirstShow = false;
}

}  // namespace tovrin
