// The windows that show the saver inside a window of another program:
//
//   TPreviewForm          the live preview: the slideshow runner in preview
//                         mode (padded pictures, no caption, no backdrop, no
//                         music, no input ends it)
//   TCommercePreviewForm  the static preview: one picture chosen by the
//                         saver's author, stretched into 152 x 112 at (4, 4)
//   TForeignHost          the host window (an X window of another client):
//                         what an id names, its size as it changes, its end
//
// With a host, a form is a child window of it, placed by the FormCreate rule
// (see PreviewClientRect) and resized with it; when the host is destroyed the
// application's event loop is ended, so the program runs its end steps (the
// work folder is cleared). Without a host (id 0) a form is an ordinary
// top-level window at its design size.
//
// The host is watched on an X connection of our own: the toolkit's
// connection never sees the host's events, and errors about a host that has
// just gone (BadWindow, BadDrawable) stay on ours, where they only mean "gone".
// Everything runs on the main thread.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QSocketNotifier;
class QTimer;
class QWindow;
struct _XDisplay;  // Xlib's Display

namespace tovrin {

class TRunPivrascreen;

// What a window id names on the X display of DISPLAY.
enum class HostKind {
  NoDisplay,  // no X display could be opened (or the id is 0)
  NoWindow,   // no window has this id (or it is not a number we can use)
  Root,       // the root window of one of the display's screens
  Window,     // an ordinary window; its size is reported
};
HostKind ProbeHostWindow(uint64_t id, QSize* size = nullptr);

// The client rectangle of a preview form in its host (host coordinates),
// for a host of `hostSize`. `overhang` 10 gives the FormCreate rule (the
// client area starts at the host's top-left corner and is 10 pixels wider and
// higher than the host; the host cuts off the rest); 0 gives the host's own
// size, as the xscreensaver settings program expects.
QRect PreviewClientRect(QSize hostSize, int overhang);

// A foreign host window, watched for size changes and for its end.
class TForeignHost {
 public:
  // Opens a connection of its own and watches window `id`. Valid() is false
  // when the display cannot be opened or no such window exists (then no
  // callback is ever called).
  explicit TForeignHost(uint64_t id);
  ~TForeignHost();
  TForeignHost(const TForeignHost&) = delete;
  TForeignHost& operator=(const TForeignHost&) = delete;

  bool Valid() const { return display_ != nullptr; }
  bool Gone() const { return gone_; }
  uint64_t Id() const { return id_; }
  QSize Size() const { return size_; }

  // Makes the native window of `child` (created if needed) a child window of
  // the host. False when the host is not valid.
  bool Embed(QWidget* child);

  // Called on the main thread when the host's size changes, and once when it
  // is gone (destroyed, or the connection broke).
  std::function<void(QSize)> OnResize;
  std::function<void()> OnGone;

 private:
  void ReadEvents();
  void Check();
  void MarkGone();

  uint64_t id_ = 0;
  ::_XDisplay* display_ = nullptr;
  QSize size_;
  bool gone_ = false;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::unique_ptr<QTimer> poll_;
  std::unique_ptr<QWindow> foreign_;  // the toolkit's stand-in for the host
};

// Ends the event loop (exit code 0) once `host` is gone; resizes `form` to
// PreviewClientRect(host size, overhang) when the host's size changes.
void FollowHost(TForeignHost& host, QWidget* form, int overhang);

// Makes `form` a child window of `host` at PreviewClientRect(host size,
// overhang), following the host with FollowHost.
void EmbedInHost(TForeignHost& host, QWidget* form, int overhang);

// The live preview.
class TPreviewForm : public QWidget {
 public:
  // `host` null: a top-level window "PreviewForm" of 517 x 392. Otherwise a
  // child of the host (which must outlive the form) with `overhang` as in
  // PreviewClientRect.
  TPreviewForm(TForeignHost* host, int overhang);
  ~TPreviewForm() override;

  void FormCreate();
  void FormShow();
  TRunPivrascreen* Runner() const { return runner_.get(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TForeignHost* host_;
  int overhang_;
  std::unique_ptr<TRunPivrascreen> runner_;
};

// The static preview's picture control: its picture scaled to fill the
// control (the aspect ratio is not kept).
class TStretchImage : public QWidget {
 public:
  explicit TStretchImage(QWidget* parent) : QWidget(parent) {}
  // False (and no picture) when the file cannot be read or decoded.
  bool LoadFromFile(const QString& fileName);
  const QImage& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
};

// The static preview.
class TCommercePreviewForm : public QWidget {
 public:
  // `picturePath`: the resolved static picture. `saverName`: shown on the
  // black window when the picture cannot be loaded.
  TCommercePreviewForm(TForeignHost* host, int overhang, QString picturePath, QString saverName);

  void FormCreate();
  void FormShow();
  TStretchImage* Image1() const { return image1_; }
  QLabel* Label1() const { return label1_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TForeignHost* host_;
  int overhang_;
  QString picturePath_;
  QString saverName_;
  bool shown_ = false;
  TStretchImage* image1_;
  QLabel* label1_;
};

}  // namespace tovrin
