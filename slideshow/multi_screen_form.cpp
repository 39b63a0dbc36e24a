/*
 * Keeps black, frameless windows filled from one control's screen buffer. Each reported change
 * goes through CopyToEveryMirror to every window's CopyFrom, which draws into the window's own
 * image and schedules a repaint; paintEvent then only blits that image. A window with an empty
 * part shows the whole form scaled, one with a part shows that cut-out unscaled.
 * CreateMonitorForms and CreateOutputParts both fill the same list and do nothing while it has
 * entries, so the two kinds never mix until ClearMonitorForms empties it.
 */
#include "slideshow/multi_screen_form.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <mutex>

#include "platform/qt/desktop.h"
#include "platform/qt/window_placement.h"
#include "transition/control/pivrascreen.h"

namespace tovrin {

// A QPointer turns null when the widget is destroyed; CopyFrom then falls back to the control's
// own top-level window.
QPointer<QWidget> MirroredForm;

namespace {
// Owns the windows. Entry 0 belongs to monitor 1, as monitor 0 gets none.
std::vector<std::unique_ptr<TMultiScreenForm>> monitorForms;
QPointer<TCustomPivrascreen> mirroredDisplay;

// Parts of the frame (CreateOutputParts) are composed off screen; a change
// shown on the show window itself marks them for composing too, so that a
// picture put up at once reaches every output.
bool partsStale = false;

void CopyToEveryMirror(const TCustomPivrascreen& source, const QRect& area) {
  bool inPart = false;
  for (const auto& form : monitorForms) {
    form->CopyFrom(source, area);
    if (!form->Part().isEmpty() && form->Part().intersects(area)) inPart = true;
  }
  // Looking at the first form is enough, since either all forms have a part or none has. A change
  // that touches no part sets the flag for the timer in CreateOutputParts; the areas that timer
  // renders do lie in a part, so they don't set it again.
  if (!inPart && !monitorForms.empty() && !monitorForms.front()->Part().isEmpty()) {
    partsStale = true;
  }
}
}  // namespace

TMultiScreenForm::TMultiScreenForm() {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  // Qt no longer erases the background, so paintEvent has to cover the whole exposed area itself,
  // as both its branches do.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setObjectName("MultiScreenForm");
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  resize(164, 106);
  setMouseTracking(true);
}

void TMultiScreenForm::CopyFrom(const TCustomPivrascreen& source, QRect area) {
  if (width() <= 0 || height() <= 0) return;
  // A new image starts black, so the area grows to the whole control; copying only the reported
  // piece would leave the rest black.
  if (copy_.size() != size()) {
    copy_ = QImage(size(), QImage::Format_RGB32);
    copy_.fill(Qt::black);
    area = source.rect();
  }
  const Bitmap& buffer = source.ScreenBuffer();
  area &= QRect(0, 0, buffer.Width(), buffer.Height());
  if (!part_.isEmpty()) area &= part_;
  if (area.isEmpty()) return;
  if (!part_.isEmpty()) {
    // A part of the frame, at its own size.
    const QRect target = area.translated(-part_.topLeft()).intersected(copy_.rect());
    if (target.isEmpty()) return;
    QPainter painter(&copy_);
    // The QImage below wraps the buffer's memory without copying it, so the lock must last until
    // the drawing is done.
    std::lock_guard lock(buffer.CanvasLock());
    const QImage view(buffer.Row(0), buffer.Width(), buffer.Height(),
                      static_cast<qsizetype>(buffer.Stride()), QImage::Format_RGB888);
    // With a part at (1920, 0), a change at (2000, 50) lands at (80, 50) here and is read back
    // from (2000, 50).
    painter.drawImage(target.topLeft(), view, target.translated(part_.topLeft()));
    painter.end();
    update(target);
    return;
  }
  // The copy shows the whole mirrored form, scaled in x and y independently;
  // the control may sit anywhere in it.
  const QWidget* form = MirroredForm != nullptr ? MirroredForm.data() : source.window();
  const QPoint offset = form->isAncestorOf(&source) ? source.mapTo(form, QPoint()) : QPoint();
  const QSize formSize = form->size().isEmpty() ? source.size() : form->size();
  const double sx = static_cast<double>(width()) / formSize.width();
  const double sy = static_cast<double>(height()) / formSize.height();
  const QRectF whole(offset.x() * sx, offset.y() * sy, buffer.Width() * sx, buffer.Height() * sy);
  // Rounded outwards so that no partly covered pixel is missed: at a scale of 2/3, left 10 and
  // width 10 span 6.67 to 13.33 and become pixels 6 to 13.
  const QRect target = QRectF((offset.x() + area.left()) * sx, (offset.y() + area.top()) * sy,
                              area.width() * sx, area.height() * sy)
                           .toAlignedRect()
                           .intersected(copy_.rect());
  if (target.isEmpty()) return;
  QPainter painter(&copy_);
  painter.setClipRect(target);
  // Same size: a plain copy. Scaled: filtered, so that a smaller monitor
  // does not show the picture's fine detail as noise.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, formSize != size());
  {
    std::lock_guard lock(buffer.CanvasLock());
    const QImage view(buffer.Row(0), buffer.Width(), buffer.Height(),
                      static_cast<qsizetype>(buffer.Stride()), QImage::Format_RGB888);
    // Draws the whole buffer under the clip instead of the area alone, so each pixel is scaled
    // from the same position whatever the size of the change.
    painter.drawImage(whole, view);
  }
  painter.end();
  update(target);
}

void TMultiScreenForm::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (copy_.size() != size()) {
    painter.fillRect(event->rect(), Qt::black);
    return;
  }
  painter.drawImage(event->rect(), copy_, event->rect());
}

void TMultiScreenForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // By now the copy has the old size, so CopyFrom rebuilds it in full.
  if (mirroredDisplay != nullptr) CopyFrom(*mirroredDisplay, mirroredDisplay->rect());
}

void CreateMonitorForms() {
  const std::vector<QRect> monitors = platform::MonitorRects();
  if (monitors.empty() || !monitorForms.empty()) return;
  const std::vector<QScreen*> screens = platform::MonitorScreens();
  for (size_t i = 1; i < monitors.size(); ++i) {
    auto form = std::make_unique<TMultiScreenForm>();
    if (platform::WindowsPlaceThemselves()) {
      form->setGeometry(monitors[i]);
      form->show();
      form->setGeometry(monitors[i]);
      platform::SetWindowTopMost(form.get(), true);
    } else {
      platform::ShowFullScreenOn(form.get(), i < screens.size() ? screens[i] : nullptr);
    }
    monitorForms.push_back(std::move(form));
  }
  // Covers a control set before the windows existed; one set later is copied by MirrorDisplay
  // itself.
  if (mirroredDisplay != nullptr) CopyToEveryMirror(*mirroredDisplay, mirroredDisplay->rect());
}

void CreateOutputParts(TCustomPivrascreen* display, const QRect& frame) {
  if (display == nullptr || !monitorForms.empty()) return;
  const std::vector<QRect> monitors = platform::MonitorRects();
  const std::vector<QScreen*> screens = platform::MonitorScreens();
  if (monitors.size() < 2) return;
  display->SetAlign(alNone);
  display->setGeometry(frame);
  // The frame's origin is the top-left corner of the layout's bounds.
  const QPoint layoutOrigin = platform::AllMonitorsBounds().topLeft();
  for (size_t i = 1; i < monitors.size(); ++i) {
    auto form = std::make_unique<TMultiScreenForm>();
    // With a second monitor at x = -1280 the origin is -1280 too, so its part starts at 0 in the
    // frame.
    form->SetPart(monitors[i].translated(-layoutOrigin));
    platform::ShowFullScreenOn(form.get(), i < screens.size() ? screens[i] : nullptr);
    monitorForms.push_back(std::move(form));
  }
  MirrorDisplay(display);
  // While a transition runs or the picture pans and zooms (and once
  // after), the parts are composed by rendering them off screen; the
  // control reports each as changed.
  auto* partTimer = new QTimer(display);  // goes with the control
  partTimer->setInterval(30);
  QObject::connect(partTimer, &QTimer::timeout, [wasRunning = false]() mutable {
    if (mirroredDisplay == nullptr) return;
    const bool running = mirroredDisplay->Running() || mirroredDisplay->PanZoomRunning();
    // wasRunning allows one more pass after movement stops, which picks up the final frame.
    if (!running && !wasRunning && !partsStale) return;
    wasRunning = running;
    partsStale = false;
    for (const auto& form : monitorForms) {
      QImage scratch(form->Part().size(), QImage::Format_RGB32);
      // The scratch image is thrown away; what counts is that rendering makes the control compose
      // this region and report it, which leads to CopyFrom.
      mirroredDisplay->render(&scratch, QPoint(), QRegion(form->Part()));
    }
  });
  partTimer->start();
}

void MirrorDisplay(TCustomPivrascreen* display) {
  // The former control must stop reporting, or both would draw into the same windows.
  if (mirroredDisplay != nullptr && mirroredDisplay != display) {
    mirroredDisplay->OnScreenBufferChanged = nullptr;
  }
  mirroredDisplay = display;
  if (display == nullptr) return;
  display->OnScreenBufferChanged = [](TCustomPivrascreen* sender, const QRect& area) {
    CopyToEveryMirror(*sender, area);
  };
  if (!display->ScreenBuffer().IsEmpty()) CopyToEveryMirror(*display, display->rect());
}

const std::vector<std::unique_ptr<TMultiScreenForm>>& MonitorForms() {
  return monitorForms;
}

void ClearMonitorForms() {
  // Detaches the control first, so no later report or timer tick works on the windows being freed.
  MirrorDisplay(nullptr);
  monitorForms.clear();
}

}  // namespace tovrin
