#include "slideshow/preview_form.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <exception>

#include "picture/decode.h"
#include "slideshow/run_pivrascreen.h"

// Last: Xlib's macros (None, Bool, Status) break the toolkit's headers.
#include <X11/Xlib.h>

namespace tovrin {
namespace {

// Xlib reports protocol errors through one process-wide handler. Our calls
// on a foreign window are bracketed by a trap that records instead of
// printing; the toolkit talks to the server through its own XCB connection,
// whose errors never reach this handler.
bool g_trappedError = false;
int TrapXError(Display*, XErrorEvent*) {
  g_trappedError = true;
  return 0;
}
template <class Fn>
bool WithoutXErrors(Display* display, Fn fn) {
  XSync(display, False);
  g_trappedError = false;
  XErrorHandler previous = XSetErrorHandler(TrapXError);
  fn();
  XSync(display, False);
  XSetErrorHandler(previous);
  return !g_trappedError;
}

// X resource ids fit in 29 bits; anything larger names nothing.
constexpr uint64_t kMaxXId = 0x1FFFFFFF;

bool IsRootWindow(Display* display, uint64_t id) {
  for (int i = 0; i < ScreenCount(display); ++i)
    if (RootWindow(display, i) == id) return true;
  return false;
}

// The size of an InputOutput window, or false (no such window, or one that
// cannot hold a drawing child).
bool DrawableWindowSize(Display* display, uint64_t id, QSize* size) {
  XWindowAttributes attributes{};
  bool found = false;
  bool clean = WithoutXErrors(
      display, [&] { found = XGetWindowAttributes(display, Window(id), &attributes) != 0; });
  if (!clean || !found || attributes.c_class != InputOutput) return false;
  if (size) *size = QSize(attributes.width, attributes.height);
  return true;
}

constexpr QSize kPreviewDesignSize(517, 392);
constexpr QSize kCommerceDesignSize(696, 480);
constexpr QRect kImage1Rect(4, 4, 152, 112);

void MakeBlack(QWidget* form) {
  QPalette palette = form->palette();
  palette.setColor(QPalette::Window, Qt::black);
  form->setPalette(palette);
  form->setAutoFillBackground(true);
}

// Common construction of both preview forms: black, and with a host a
// frameless child window of it; without one a top-level window of the design
// size.
void PrepareForm(QWidget* form, TForeignHost* host, const char* caption, QSize designSize) {
  form->setWindowTitle(QString::fromLatin1(caption));
  MakeBlack(form);
  if (host) {
    form->setWindowFlag(Qt::FramelessWindowHint);
    host->Embed(form);
  } else {
    form->resize(designSize);
  }
}

}  // namespace

HostKind ProbeHostWindow(uint64_t id, QSize* size) {
  if (id == 0 || id > kMaxXId) return HostKind::NoWindow;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return HostKind::NoDisplay;
  HostKind kind = HostKind::NoWindow;
  if (IsRootWindow(display, id)) {
    kind = HostKind::Root;
    if (size) {
      for (int i = 0; i < ScreenCount(display); ++i)
        if (RootWindow(display, i) == id)
          *size = QSize(DisplayWidth(display, i), DisplayHeight(display, i));
    }
  } else if (DrawableWindowSize(display, id, size)) {
    kind = HostKind::Window;
  }
  XCloseDisplay(display);
  return kind;
}

QRect PreviewClientRect(QSize hostSize, int overhang) {
  // The form's frame would start up and left of the host by its whole border
  // and caption; a child window has neither, so its client area starts at
  // the host's corner and is `overhang` larger than the host.
  return QRect(0, 0, std::max(1, hostSize.width() + overhang),
               std::max(1, hostSize.height() + overhang));
}

TForeignHost::TForeignHost(uint64_t id) : id_(id) {
  if (id == 0 || id > kMaxXId) return;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  QSize size;
  bool watching = DrawableWindowSize(display, id, &size) && WithoutXErrors(display, [&] {
                    XSelectInput(display, Window(id), StructureNotifyMask);
                  });
  // The host may go between the two calls: ask once more now that its
  // destruction would be reported to us.
  if (!watching || !DrawableWindowSize(display, id, &size)) {
    XCloseDisplay(display);
    return;
  }
  display_ = display;
  size_ = size;
  notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { ReadEvents(); });
  // Events are the fast path; a slow poll also notices a host whose events we
  // missed (a reply read them into the queue without waking the notifier).
  poll_ = std::make_unique<QTimer>();
  poll_->setInterval(500);
  QObject::connect(poll_.get(), &QTimer::timeout, [this] { Check(); });
  poll_->start();
}

TForeignHost::~TForeignHost() {
  notifier_.reset();
  poll_.reset();
  foreign_.reset();
  if (display_) XCloseDisplay(display_);
}

bool TForeignHost::Embed(QWidget* child) {
  if (!display_ || gone_) return false;
  child->setAttribute(Qt::WA_NativeWindow);
  child->winId();
  if (!foreign_) foreign_.reset(QWindow::fromWinId(WId(id_)));
  child->windowHandle()->setParent(foreign_.get());
  return true;
}

void TForeignHost::ReadEvents() {
  if (!display_ || gone_) return;
  QSize size = size_;
  bool destroyed = false;
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.xany.window != Window(id_)) continue;
    if (event.type == DestroyNotify && event.xdestroywindow.window == Window(id_)) destroyed = true;
    if (event.type == ConfigureNotify && event.xconfigure.window == Window(id_))
      size = QSize(event.xconfigure.width, event.xconfigure.height);
  }
  if (destroyed) return MarkGone();
  if (size != size_) {
    size_ = size;
    if (OnResize) OnResize(size_);
  }
}

void TForeignHost::Check() {
  if (!display_ || gone_) return;
  QSize size;
  if (!DrawableWindowSize(display_, id_, &size)) return MarkGone();
  ReadEvents();
  if (!gone_ && size != size_) {
    size_ = size;
    if (OnResize) OnResize(size_);
  }
}

void TForeignHost::MarkGone() {
  if (gone_) return;
  gone_ = true;
  if (poll_) poll_->stop();
  if (notifier_) notifier_->setEnabled(false);
  if (OnGone) OnGone();
}

void FollowHost(TForeignHost& host, QWidget* form, int overhang) {
  host.OnResize = [form, overhang](QSize size) {
    form->setGeometry(PreviewClientRect(size, overhang));
  };
  // quit() does not end the loop once the host (and with it our window) is
  // gone; exit() does.
  host.OnGone = [] { QCoreApplication::exit(0); };
}

void EmbedInHost(TForeignHost& host, QWidget* form, int overhang) {
  form->setWindowFlag(Qt::FramelessWindowHint);
  host.Embed(form);
  form->setGeometry(PreviewClientRect(host.Size(), overhang));
  FollowHost(host, form, overhang);
}

// ---- TPreviewForm

TPreviewForm::TPreviewForm(TForeignHost* host, int overhang) : host_(host), overhang_(overhang) {
  setObjectName("PreviewForm");
  PrepareForm(this, host, "PreviewForm", kPreviewDesignSize);
  FormCreate();
}

TPreviewForm::~TPreviewForm() {
  // The runner does not stop its own timer or control: do it before both go.
  if (runner_) {
    runner_->Timer.stop();
    runner_->Display->StopTransition();
  }
}

void TPreviewForm::FormCreate() {
  if (!host_) return;
  setGeometry(PreviewClientRect(host_->Size(), overhang_));
  FollowHost(*host_, this, overhang_);
}

void TPreviewForm::FormShow() {
  if (!runner_) runner_ = std::make_unique<TRunPivrascreen>(this, true);
}

void TPreviewForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormShow();
}

// ---- TCommercePreviewForm

bool TStretchImage::LoadFromFile(const QString& fileName) {
  picture_ = QImage();
  try {
    DecodeOptions options;
    options.background = Qt::black;
    // Shown at a fixed small size: a reduced JPEG decode is enough.
    const QSize box = size().isEmpty() ? kImage1Rect.size() : size();
    options.neededSize = [box](QSize) { return box; };
    picture_ = DecodePictureFile(fileName, options).image;
  } catch (const std::exception&) {
    picture_ = QImage();
  }
  update();
  return !picture_.isNull();
}

void TStretchImage::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(rect(), picture_);
}

TCommercePreviewForm::TCommercePreviewForm(TForeignHost* host, int overhang, QString picturePath,
                                           QString saverName)
    : host_(host),
      overhang_(overhang),
      picturePath_(std::move(picturePath)),
      saverName_(std::move(saverName)) {
  setObjectName("CommercePreviewForm");
  image1_ = new TStretchImage(this);
  image1_->setObjectName("Image1");
  image1_->setGeometry(kImage1Rect);
  label1_ = new QLabel("Label1", this);
  label1_->setObjectName("Label1");
  label1_->setGeometry(8, 8, 48, 16);
  QFont font("MS Sans Serif");
  font.setPixelSize(13);
  font.setBold(true);
  label1_->setFont(font);
  QPalette labelPalette = label1_->palette();
  labelPalette.setColor(QPalette::WindowText, Qt::white);
  label1_->setPalette(labelPalette);
  label1_->setVisible(false);
  PrepareForm(this, host, "CommercePreviewForm", kCommerceDesignSize);
  FormCreate();
}

void TCommercePreviewForm::FormCreate() {
  if (!host_) return;
  setGeometry(PreviewClientRect(host_->Size(), overhang_));
  FollowHost(*host_, this, overhang_);
}

void TCommercePreviewForm::FormShow() {
  if (image1_->LoadFromFile(picturePath_)) return;
  // No picture: the saver's name in the label, so that the black box says
  // which saver it stands for.
  label1_->setText(saverName_);
  label1_->adjustSize();
  label1_->setVisible(true);
}

void TCommercePreviewForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  FormShow();
}

}  // namespace tovrin
