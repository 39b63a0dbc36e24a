#include "slideshow/run_pivrascreen.h"

#include <unistd.h>

#include "base/random.h"
#include "content/media_list.h"
#include "content/text_util.h"
#include "slideshow/protected_picture.h"

namespace tovrin {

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

TRunPivrascreen::TRunPivrascreen(QWidget* host, bool preview, SaverContent& content)
    : Display(new TPivrascreen(host)), content_(content) {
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
  FileName.clear();
  ImageIndex = -1;
  Timer.setInterval(100);
  QObject::connect(&Timer, &QTimer::timeout, [this] { TimerTick(); });
  Timer.start();
  FirstShow = true;
  Display->show();
}

void TRunPivrascreen::ApplySettings() {
  TSaverSetting& s = content_.SaverSetting;
  Display->SizeMode = s.ImageSize;
  Display->SetColor(ColorFromSetting(s.BackgroundColor));
  if (const auto speed = SpeedForSetting(s.EffectSpeed2)) {
    Display->SetStep(speed->step);
    Display->SetDelay(speed->delay);
  }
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
  if (!PreviewMode && !s.Back_Mode_UseColor && ResolveEntry(content_, s.Back_Image_Filename)) {
    try {
      LoadPictureFile(Display, Display->Backdrop, QString::fromStdString(s.Back_Image_Filename));
      Display->BackdropMode = Display->Backdrop.HasGraphic() ? (s.Back_Image_UseTiled ? 1 : 2) : 0;
    } catch (...) {
      Display->BackdropMode = 0;
    }
  }
  Display->SetTransparent(s.TransparentMode);
  Display->SetTransparentColor(ColorFromSetting(s.TransparentModeColor));
}

void TRunPivrascreen::TimerTick() {
  Timer.stop();
  const int64_t ms = int64_t{content_.SaverSetting.ImageInterval} * 1000;
  Timer.setInterval(static_cast<int>(std::clamp<int64_t>(ms, 0, INT32_MAX)));
  NextPicture();
  PlayTransition();
}

void TRunPivrascreen::TransitionComplete() {
  Timer.start();
}

bool TRunPivrascreen::SplashPending() {
  TSaverSetting& s = content_.SaverSetting;
  return FirstShow && s.ShowSplash && ResolveEntry(content_, s.SplashImage);
}

void TRunPivrascreen::NextPicture() {
  try {
    if (content_.Library) {
      NextLibraryPicture();
      return;
    }
    TSaverSetting& s = content_.SaverSetting;
    if (SplashPending()) {
      Display->LoadPicture(QString::fromStdString(s.SplashImage));
    } else if (!s.Pictures.empty()) {
      const auto count = static_cast<int32_t>(s.Pictures.size());
      if (s.ImageSequence == kSequenceShuffle) {
        int32_t draw = Random(count);
        for (int redraws = 0; draw == ImageIndex && count > 1 && redraws < 300; ++redraws) {
          draw = Random(count);
        }
        ImageIndex = draw;
      } else {
        ImageIndex = ImageIndex >= count - 1 ? 0 : ImageIndex + 1;
      }
      FileName = s.Pictures[static_cast<size_t>(ImageIndex)];
    }
    if (FileName.empty() || !ResolveEntry(content_, FileName)) return;
    UpdateCaption();
    if (s.ImageEncrypt && !content_.HasPayload) {
      LoadProtectedPicture(FileName);
    } else {
      Display->LoadPicture(QString::fromStdString(FileName));
    }
  } catch (...) {
  }
}

void TRunPivrascreen::UpdateCaption() {
  const TSaverSetting& s = content_.SaverSetting;
  Display->CaptionText.clear();
  if (!s.CaptionForceHide && s.CaptionPosition != 0 && !PreviewMode) {
    const std::string name(FileNamePart(FileName));
    std::optional<std::string> caption;
    if (content_.Ini) caption = content_.Ini->Find("captions", name);
    Display->CaptionText = QString::fromStdString(caption ? *caption : FileNameNoExt(FileName));
  }
  if (!Display->CaptionText.isEmpty()) Display->repaint();
}

std::string TRunPivrascreen::ProtectedCopyPath(const std::string& path) const {
  if (content_.WorkFolder.empty()) return "";
  const std::string_view name = FileNamePart(path);
  const size_t dot = name.rfind('.');
  return content_.WorkFolder + "tempimagefile" +
         std::string(dot == std::string_view::npos ? std::string_view() : name.substr(dot));
}

void TRunPivrascreen::LoadProtectedPicture(const std::string& path) {
  const std::string temp = ProtectedCopyPath(path);
  if (temp.empty()) return;
  UnmaskFileCopy(path, temp);
  Display->LoadPicture(QString::fromStdString(temp));
  unlink(temp.c_str());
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
  if (content_.Library ? !LibraryReadyToPlay() : s.Pictures.empty()) return;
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
