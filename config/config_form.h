// TDistributeConfigForm: the settings dialog, the one window of the program
// when it is asked to be configured (no argument or "/c").
//
// The dialog keeps no data of its own. Every time it is shown it loads its
// controls from the content's settings record (FormShow); OK writes them back
// into the record, saves the settings file and, for a packaged saver, the
// per-user overrides, then accepts the dialog; Cancel, Escape and the close
// box reject it without storing anything.
//
// Controls carry the names of the original form as object names
// ("IntervalEdit", "_BtnOK", ...), so that tests and tools find them with
// findChild.
//
// Values read from a settings file anyone may have written are brought into
// the controls' ranges when shown, so OK always stores values the controls
// can hold. Links open only for "http:", "https:" and "mailto:" addresses,
// and always through the desktop's URL handler, never a shell.
#pragma once

#include <QColor>
#include <QDialog>
#include <QString>
#include <QUrl>
#include <functional>

class QCheckBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace tovrin {

struct SaverContent;
class TColorBox;
class TPersonalPage;
class TIntSpinEdit;

class TDistributeConfigForm : public QDialog {
  Q_OBJECT

 public:
  // Hands a vetted address to the desktop; false when nothing was opened.
  using LinkOpener = std::function<bool(const QUrl&)>;

  // Where the footer looks for the installed manual, from the folder of
  // the running program (its symbolic links resolved).
  static constexpr const char* kManualFromProgram = "../share/man/man1/tovrin.1.gz";
  // The footer's text when the manual is installed.
  static constexpr const char* kManualHint = "Manual: man tovrin";

  // The readme is loaded up to this many bytes; the rest is not shown.
  static constexpr qint64 kReadmeLimit = 1 << 20;

  // `content` must outlive the form; the form reads and writes its
  // SaverSetting, settings file and per-user store.
  explicit TDistributeConfigForm(SaverContent& content, QWidget* parent = nullptr);
  ~TDistributeConfigForm() override;

  // Replaces the desktop's URL handler (QDesktopServices::openUrl), for tests
  // and tools. Only addresses that pass IsOpenableLink ever reach it.
  void SetLinkOpener(LinkOpener opener);

  // True when the settings could be stored by the last OK (or no OK yet).
  bool LastStoreSucceeded() const { return lastStoreOk_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildHeader();
  QWidget* BuildOptionsPage();
  QWidget* BuildExitPage();
  QWidget* BuildReadmePage();
  void BuildBottomRow();

  // Handlers of the original form.
  void FormShow();
  void _BtnOKClick();
  void Button1Click();
  void ShowCursorCheckClick();
  void _TextWebsiteClick(QLabel* label);
  void BannerImageClick();

  void LoadReadme();
  void LoadBanner();
  void PlaceHeaderLabels();
  void OpenLink(const QString& address);
  bool eventFilter(QObject* watched, QEvent* event) override;

  SaverContent& content_;
  LinkOpener opener_;
  bool lastStoreOk_ = true;
  bool authorIsLink_ = false;

  QFrame* Shape1 = nullptr;
  QLabel* title_label = nullptr;
  QLabel* AuthorLabel = nullptr;
  QLabel* WebsiteLabel = nullptr;
  QLabel* BannerImage = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QRadioButton* OptimizationRadio = nullptr;
  QRadioButton* OriginalRadio = nullptr;
  QRadioButton* StretchRadio = nullptr;
  QRadioButton* NormalizeRadio = nullptr;
  QRadioButton* RandomizeRadio = nullptr;
  QRadioButton* IntelliRadio = nullptr;
  TColorBox* BackcolorCb = nullptr;
  TIntSpinEdit* IntervalEdit = nullptr;
  TIntSpinEdit* SpeedEdit = nullptr;
  QCheckBox* PlayMusicCheck = nullptr;
  QCheckBox* CaptionCheck = nullptr;
  QCheckBox* MouseMoveCheck = nullptr;
  QCheckBox* MousePressCheck = nullptr;
  QCheckBox* KeyboardCheck = nullptr;
  QCheckBox* ShowCursorCheck = nullptr;
  QCheckBox* EscKeyCheck = nullptr;
  QPlainTextEdit* memo1 = nullptr;
  QLabel* _Texttovrin = nullptr;
  QLabel* _TextWebsite = nullptr;
  QPushButton* _BtnOK = nullptr;
  QPushButton* Button1 = nullptr;
  TPersonalPage* PersonalSheet = nullptr;  // the personal saver's page only

  // The full texts of the header labels, elided when placed.
  QString authorText_;
  QString websiteText_;
  QString titleText_;
  QString websiteShown_;
  // What a click on each link label opens (the label's hint).
  QString websiteHint_;
  QString authorHint_;
  QString bannerUrl_;
};

// True for an address the dialog may hand to the desktop: a valid URL whose
// scheme is http or https (with a host) or mailto (with an address and no
// parameters).
bool IsOpenableLink(const QUrl& url);

// The address a link text stands for: the text as it is when it contains
// "://" or begins with "mailto:", else "http://" + the text.
QString LinkAddressOf(const QString& text);

// The label text of a website: without a leading "http://" (any letter
// case), at most 100 characters.
QString WebsiteDisplayText(const QString& website);

// The readme as shown: at most `limit` bytes of the file, read as UTF-8 when
// it is valid UTF-8 and as Latin-1 otherwise, with control characters other
// than tab and line ends replaced. Empty when the file cannot be read.
QString ReadReadmeText(const QString& path, qint64 limit);

}  // namespace tovrin
