#include "slideshow/multi_screen_form.h"

#include <QPainter>

#include "platform/qt/desktop.h"

namespace tovrin {

QPointer<QWidget> MirroredForm;

namespace {
std::vector<std::unique_ptr<TMultiScreenForm>> monitorForms;
}

TMultiScreenForm::TMultiScreenForm() {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setObjectName("MultiScreenForm");
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  resize(164, 106);
  setMouseTracking(true);
  Timer1.setInterval(25);
  QObject::connect(&Timer1, &QTimer::timeout, [this] { Timer1Timer(); });
  Timer1.start();
}

void TMultiScreenForm::Timer1Timer() {
  if (MirroredForm == nullptr || !MirroredForm->isVisible() || !isVisible()) return;
  copy_ = MirroredForm->grab();
  update();
}

void TMultiScreenForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (copy_.isNull()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  // A plain copy, scaled in x and y independently.
  painter.drawPixmap(rect(), copy_);
}

void CreateMonitorForms() {
  const std::vector<QRect> monitors = platform::MonitorRects();
  if (monitors.empty() || !monitorForms.empty()) return;
  for (size_t i = 1; i < monitors.size(); ++i) {
    auto form = std::make_unique<TMultiScreenForm>();
    form->setGeometry(monitors[i]);
    form->show();
    form->setGeometry(monitors[i]);
    platform::SetWindowTopMost(form.get(), true);
    monitorForms.push_back(std::move(form));
  }
}

const std::vector<std::unique_ptr<TMultiScreenForm>>& MonitorForms() {
  return monitorForms;
}

void ClearMonitorForms() {
  monitorForms.clear();
}

}  // namespace tovrin
