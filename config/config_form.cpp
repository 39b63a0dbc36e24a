// Layout note: the original form placed every control at fixed pixels in a
// 503 x 350 client area. Here the header strip keeps its fixed box (468 x 60
// at 18, 14) and places its labels by hand, as the right-alignment rule needs;
// everything below it sits in layouts, and the dialog is fixed at its layout's
// size but never smaller than 503 x 350. With the usual fonts that is exactly
// 503 x 350; with larger fonts the dialog grows instead of cutting text off.
#include "config/config_form.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "config/config_controls.h"
#include "config/personal_page.h"
#include "content/file_util.h"
#include "content/media_list.h"
#include "content/registry_overrides.h"
#include "content/saver_content.h"

namespace tovrin {

namespace {

constexpr int kClientWidth = 503;
constexpr int kClientHeight = 350;
constexpr QRect kStripRect(18, 14, 468, 60);
// Header labels end here (form coordinates).
constexpr int kLabelRight = 476;
// Tooltips show at most this much of a hint; the link itself keeps it whole.
constexpr int kHintShown = 300;

// The application's tooltips appear after 100 ms while the dialog runs.
class HintDelayStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    // Only the wake-up delay is changed; every other hint comes from the wrapped style.
    if (hint == SH_ToolTip_WakeUpDelay) return 100;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

QString FromSetting(const std::string& text) {
  return QString::fromStdString(text);
}

// A cut hint is 301 characters long: the first 300 and an ellipsis.
QString HintShown(const QString& hint) {
  return hint.size() > kHintShown ? hint.left(kHintShown) + QChar(0x2026) : hint;
}

// The plain text format keeps markup in a name or address from the settings from being
// interpreted; it is shown as it was written.
QLabel* MakeLinkLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  return label;
}

void StyleAsLink(QLabel* label) {
  QFont font = label->font();
  font.setUnderline(true);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, palette.color(QPalette::Link));
  label->setPalette(palette);
  label->setCursor(Qt::PointingHandCursor);
}

template <typename Button>
Button* MakeButton(QWidget* parent, const char* name, const QString& text) {
  auto* button = new Button(text, parent);
  button->setObjectName(name);
  return button;
}

// The size is in pixels, not points, because the title has to fit a strip of fixed pixel height.
// Where the preferred face is not installed, the system's general font takes its place.
QFont TitleFont(const QFont& base) {
  QFont font = base;
  const QString face = QStringLiteral("Comic Sans MS");
  font.setFamily(QFontDatabase::hasFamily(face)
                     ? face
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(19);
  return font;
}

}  // namespace

// Decides by scheme which addresses may leave the dialog: http and https need a host, mailto needs
// a path. Relative addresses and other schemes, file: among them, are refused. OpenLink asks this
// before every call of the opener.
bool IsOpenableLink(const QUrl& url) {
  if (!url.isValid() || url.isRelative()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    return !url.host().isEmpty();
  }
  // Only a plain address: parameters such as "attach=" would let a settings
  // file fill in a mail the user did not write.
  if (scheme == QLatin1String("mailto")) {
    return !url.path().isEmpty() && !url.hasQuery() && !url.hasFragment();
  }
  return false;
}

QString LinkAddressOf(const QString& text) {
  if (text.contains(QLatin1String("://")) ||
      text.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) {
    return text;
  }
  return QStringLiteral("http://") + text;
}

QString WebsiteDisplayText(const QString& website) {
  const QString shown =
      website.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ? website.mid(7) : website;
  // Only the shown text is cut; FormShow keeps the full address in websiteHint_ for the tooltip
  // and the click.
  return shown.left(100);
}

// Reads at most `limit` bytes, decodes them as UTF-8 or failing that as Latin-1, and then evens
// out line ends and control characters. A file that cannot be opened or is not a regular file
// gives an empty text.
QString ReadReadmeText(const QString& path, qint64 limit) {
  // Opened without blocking and checked to be a regular file, so that a
  // readme that is a pipe or a device can neither hang nor flood the dialog.
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat info {};
  QByteArray bytes;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    bytes.resize(static_cast<qsizetype>(std::min<qint64>(info.st_size, limit)));
    qsizetype filled = 0;
    // read may deliver less than was asked for, so it is repeated until the buffer is full. At the
    // end of the file or on an error the bytes read so far are kept, and the resize below drops
    // the unfilled rest, as when the file shrank after fstat.
    while (filled < bytes.size()) {
      const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
      if (got <= 0) break;
      filled += got;
    }
    bytes.resize(filled);
  }
  ::close(fd);

  // A cut at the limit may split the last UTF-8 sequence.
  QString text;
  bool decoded = false;
  // A UTF-8 sequence has at most four bytes, so a cut leaves at most three stray ones. If E2 82 AC
  // is cut after 82, dropping none or one byte still fails and dropping two gives valid text.
  for (int chop = 0; chop <= 3 && chop <= bytes.size() && !decoded; ++chop) {
    const QByteArrayView view(bytes.constData(), bytes.size() - chop);
    if (view.isValidUtf8()) {
      text = QString::fromUtf8(view);
      decoded = true;
    }
  }
  // Latin-1 has a character for every byte, so this cannot fail, and it uses all the bytes,
  // including those chopped off in the attempts above.
  if (!decoded) text = QString::fromLatin1(bytes);
  // The pairs must go first: replacing single carriage returns first would turn each CR LF into
  // two line breaks.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QChar('\r'), QChar('\n'));
  for (QChar& c : text) {
    const char16_t code = c.unicode();
    // Control characters, NUL included, become the replacement character so that they stay visible
    // as one mark each; tab and newline keep their meaning.
    if ((code < 0x20 && code != '\t' && code != '\n') || code == 0x7F) c = QChar(0xFFFD);
  }
  return text;
}

// Only builds the controls and fixes the window's size. The settings are loaded by FormShow when
// the dialog is shown, so the controls hold no stored values before that.
TDistributeConfigForm::TDistributeConfigForm(SaverContent& content, QWidget* parent)
    : QDialog(parent),
      content_(content),
      opener_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
  setObjectName("DistributeConfigForm");
  setWindowTitle(QStringLiteral("Image Saver Setting"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

  auto* layout = new QVBoxLayout(this);
  // QRect::right() is left + width - 1, here 485, so the right margin is 503 - 485 - 1 = 17. That
  // leaves 503 - 18 - 17 = 468 pixels, exactly the strip's width.
  layout->setContentsMargins(kStripRect.left(), kStripRect.top(),
                             kClientWidth - kStripRect.right() - 1, 7);
  layout->setSpacing(6);
  BuildHeader();
  layout->addWidget(Shape1, 0, Qt::AlignLeft);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  PageControl1->addTab(BuildOptionsPage(), QStringLiteral("O&ptions"));
  PageControl1->addTab(BuildExitPage(), QStringLiteral("E&xit Conditions"));
  PageControl1->addTab(BuildReadmePage(), QStringLiteral("&Readme"));
  // The page exists only for a personal show; the other methods test PersonalSheet before they use
  // it.
  if (content_.Personal.Active) {
    PersonalSheet = new TPersonalPage(this);
    PageControl1->addTab(PersonalSheet, QStringLiteral("M&y Pictures"));
    // The lambda needs PlayMusicCheck, which BuildOptionsPage has created above.
    connect(PersonalSheet, &TPersonalPage::MusicFolderChanged, this,
            [this](bool hasFolder) { PlayMusicCheck->setEnabled(hasFolder); });
  }
  layout->addWidget(PageControl1, 1);

  // The controls are created in reading order, which is their tab order.
  BuildBottomRow();

  // The size hint is complete only once the bottom row is in the layout, so the size is fixed
  // after all the building.
  const QSize size = sizeHint().expandedTo(QSize(kClientWidth, kClientHeight));
  setFixedSize(size);
  if (QScreen* shown = screen()) {
    const QRect area = shown->availableGeometry();
    move(area.center() - QPoint(size.width() / 2, size.height() / 2));
  }
  // Cancel, not OK, has the focus at first, although OK is marked as the default button.
  Button1->setFocus();
}

TDistributeConfigForm::~TDistributeConfigForm() = default;

// Replaces the desktop's own opener. The address check in OpenLink applies to either one.
void TDistributeConfigForm::SetLinkOpener(LinkOpener opener) {
  opener_ = std::move(opener);
}

// The banner and the labels are children of the frame without a layout, placed by LoadBanner and
// PlaceHeaderLabels. A QLabel has no clicked signal, so clicks on them arrive through eventFilter,
// which has to be installed on each.
void TDistributeConfigForm::BuildHeader() {
  Shape1 = new QFrame(this);
  Shape1->setObjectName("Shape1");
  Shape1->setFrameShape(QFrame::Box);
  Shape1->setFixedSize(kStripRect.size());

  BannerImage = new QLabel(Shape1);
  BannerImage->setObjectName("BannerImage");
  BannerImage->setGeometry(0, 0, kStripRect.width(), kStripRect.height());
  BannerImage->setScaledContents(true);
  // Stays hidden until LoadBanner has a picture that could be read.
  BannerImage->hide();
  BannerImage->installEventFilter(this);

  title_label = new QLabel(Shape1);
  title_label->setObjectName("title_label");
  title_label->setTextFormat(Qt::PlainText);
  title_label->setFont(TitleFont(font()));

  AuthorLabel = MakeLinkLabel(Shape1, "AuthorLabel");
  WebsiteLabel = MakeLinkLabel(Shape1, "WebsiteLabel");
  StyleAsLink(WebsiteLabel);
  AuthorLabel->installEventFilter(this);
  WebsiteLabel->installEventFilter(this);
}

QWidget* TDistributeConfigForm::BuildOptionsPage() {
  // Created without a parent; addTab in the constructor gives the page to the tab widget, which
  // then owns it.
  auto* page = new QWidget;
  page->setObjectName("OptionsSheet");
  auto* grid = new QGridLayout(page);
  grid->setContentsMargins(6, 4, 6, 4);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(1);

  // Radio buttons with the same parent exclude one another, so each set needs a group box of its
  // own; on a shared parent, choosing a size would clear the sequence.
  auto* sizeGroup = new QGroupBox(QStringLiteral("Image Size"), page);
  auto* sizeBox = new QVBoxLayout(sizeGroup);
  sizeBox->setSpacing(2);
  OptimizationRadio = MakeButton<QRadioButton>(sizeGroup, "OptimizationRadio", "Optimi&zation");
  OriginalRadio = MakeButton<QRadioButton>(sizeGroup, "OriginalRadio", "Ori&ginal Size");
  StretchRadio = MakeButton<QRadioButton>(sizeGroup, "StretchRadio", "&Stretch to Screen");
  for (auto* radio : {OptimizationRadio, OriginalRadio, StretchRadio}) sizeBox->addWidget(radio);

  auto* sequenceGroup = new QGroupBox(QStringLiteral("Image Sequence"), page);
  auto* sequenceBox = new QVBoxLayout(sequenceGroup);
  sequenceBox->setSpacing(2);
  NormalizeRadio = MakeButton<QRadioButton>(sequenceGroup, "NormalizeRadio", "&In Order");
  RandomizeRadio = MakeButton<QRadioButton>(sequenceGroup, "RandomizeRadio", "S&huffle");
  IntelliRadio = MakeButton<QRadioButton>(sequenceGroup, "IntelliRadio", "Intelligent Ran&dom");
  IntelliRadio->setToolTip(QStringLiteral("Show all images in random order"));
  for (auto* radio : {NormalizeRadio, RandomizeRadio, IntelliRadio}) sequenceBox->addWidget(radio);

  auto* transitionGroup = new QGroupBox(QStringLiteral("Transition Setting"), page);
  auto* fields = new QGridLayout(transitionGroup);
  fields->setContentsMargins(6, 4, 6, 4);
  fields->setVerticalSpacing(2);
  fields->setHorizontalSpacing(6);
  BackcolorCb = new TColorBox(transitionGroup);
  BackcolorCb->setObjectName("BackcolorCb");
  // The ranges here and for the speed below are the same as in FormShow's clamps; change them
  // together.
  IntervalEdit = new TIntSpinEdit(1, 1000, transitionGroup);
  IntervalEdit->setObjectName("IntervalEdit");
  SpeedEdit = new TIntSpinEdit(1, 5, transitionGroup);
  SpeedEdit->setObjectName("SpeedEdit");
  const std::pair<const char*, QWidget*> rows[] = {{"&Background Color: ", BackcolorCb},
                                                   {"Redraw i&nterval (sec):", IntervalEdit},
                                                   {"&Transition Speed:", SpeedEdit}};
  int line = 0;
  for (const auto& [caption, field] : rows) {
    auto* label = new QLabel(QString::fromLatin1(caption), transitionGroup);
    // The buddy makes the shortcut letter in the caption move the focus to the field.
    label->setBuddy(field);
    fields->addWidget(label, line, 0);
    fields->addWidget(field, line, 1);
    ++line;
  }
  fields->setColumnStretch(1, 1);

  PlayMusicCheck = MakeButton<QCheckBox>(page, "PlayMusicCheck", "Play background &music");
  CaptionCheck = MakeButton<QCheckBox>(page, "CaptionCheck", "Show Image C&aption");
  auto* checks = new QVBoxLayout;
  checks->setContentsMargins(4, 8, 0, 0);
  checks->addWidget(PlayMusicCheck);
  checks->addWidget(CaptionCheck);
  checks->addStretch(1);

  for (auto* group : {sizeGroup, sequenceGroup}) {
    group->layout()->setContentsMargins(6, 4, 6, 4);
    group->layout()->setSpacing(0);
  }
  grid->addWidget(sizeGroup, 0, 0);
  grid->addWidget(sequenceGroup, 0, 1);
  grid->addWidget(transitionGroup, 1, 0);
  grid->addLayout(checks, 1, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  // Row 2 is empty and takes the spare height, which keeps the groups together at the top.
  grid->setRowStretch(2, 1);
  return page;
}

namespace {

// A page of the dialog's tabs, named for the tests, that stacks its
// widgets within `margins`.
std::pair<QWidget*, QVBoxLayout*> NewStackedPage(const char* name, const QMargins& margins) {
  auto* page = new QWidget;
  page->setObjectName(name);
  auto* box = new QVBoxLayout(page);
  box->setContentsMargins(margins);
  return {page, box};
}

}  // namespace

QWidget* TDistributeConfigForm::BuildExitPage() {
  const auto [page, box] = NewStackedPage("ExitSheet", {8, 6, 8, 6});
  auto* group = new QGroupBox(QStringLiteral("Saver Exit Conditions"), page);
  auto* checks = new QVBoxLayout(group);
  MouseMoveCheck = MakeButton<QCheckBox>(group, "MouseMoveCheck", "Mouse Mo&ve Event");
  MousePressCheck = MakeButton<QCheckBox>(group, "MousePressCheck", "Mo&use Button Press");
  KeyboardCheck = MakeButton<QCheckBox>(group, "KeyboardCheck", "&Keyboard Button Press");
  for (auto* check : {MouseMoveCheck, MousePressCheck, KeyboardCheck}) checks->addWidget(check);
  box->addWidget(group);
  // The doubled && shows as one ampersand; a single one would mark a shortcut letter.
  ShowCursorCheck =
      MakeButton<QCheckBox>(page, "ShowCursorCheck", "Sho&w mouse cursor && Ignore mouse events");
  EscKeyCheck = MakeButton<QCheckBox>(page, "EscKeyCheck", "&Exit only when press ESC key ");
  box->addWidget(ShowCursorCheck);
  box->addWidget(EscKeyCheck);
  box->addStretch(1);
  // One slot serves all five boxes and works out the state afresh from the last two. clicked is
  // sent for the user's clicks but not for setChecked, so FormShow has to call the slot itself.
  for (auto* check :
       {MouseMoveCheck, MousePressCheck, KeyboardCheck, ShowCursorCheck, EscKeyCheck}) {
    connect(check, &QCheckBox::clicked, this, &TDistributeConfigForm::ShowCursorCheckClick);
  }
  return page;
}

QWidget* TDistributeConfigForm::BuildReadmePage() {
  const auto [page, box] = NewStackedPage("ReadmeSheet", {4, 4, 4, 4});
  memo1 = new QPlainTextEdit(page);
  memo1->setObjectName("memo1");
  memo1->setReadOnly(true);
  // Long lines are not wrapped, so a readme laid out with spaces keeps its columns and is scrolled
  // sideways.
  memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Read-only text still takes the keyboard focus, so it can be scrolled and
  // selected from the keyboard.
  memo1->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  box->addWidget(memo1);
  return page;
}

void TDistributeConfigForm::BuildBottomRow() {
  auto* row = new QHBoxLayout;
  row->setSpacing(4);
  // The footer points at the program's own manual where it is installed
  // beside the program, and says nothing otherwise: no address of anyone
  // else's is shown to every user.
  _Texttovrin = new QLabel(this);
  _Texttovrin->setObjectName("_Texttovrin");
  _TextWebsite = new QLabel(this);
  _TextWebsite->setObjectName("_TextWebsite");
  // The canonical path follows symbolic links, so the manual is looked for relative to the real
  // program and not to a link to it. It is empty when the file does not exist, and then no hint is
  // set.
  const QString program =
      QFileInfo(QString::fromStdString(content_.ProgramPath)).canonicalFilePath();
  if (!program.isEmpty() &&
      QFileInfo(QFileInfo(program).dir().filePath(QString::fromLatin1(kManualFromProgram)))
          .isFile()) {
    _Texttovrin->setText(QString::fromLatin1(kManualHint));
  }
  for (QLabel* grey : {_Texttovrin, _TextWebsite}) {
    QPalette palette = grey->palette();
    palette.setColor(QPalette::WindowText, Qt::gray);
    grey->setPalette(palette);
  }
  _BtnOK = MakeButton<QPushButton>(this, "_BtnOK", QStringLiteral("&OK"));
  _BtnOK->setDefault(true);
  Button1 = MakeButton<QPushButton>(this, "Button1", QStringLiteral("&Cancel"));
  connect(_BtnOK, &QPushButton::clicked, this, &TDistributeConfigForm::_BtnOKClick);
  connect(Button1, &QPushButton::clicked, this, &TDistributeConfigForm::Button1Click);
  row->addWidget(_Texttovrin);
  row->addWidget(_TextWebsite);
  row->addStretch(1);
  row->addWidget(_BtnOK);
  row->addSpacing(4);
  row->addWidget(Button1);
  // The cast relies on the constructor having installed a QVBoxLayout before this is called.
  static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

void TDistributeConfigForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous events come from the window system, for example when a minimised window is
  // restored. Loading again then would throw away what the user has changed but not yet stored.
  if (event->spontaneous()) return;
  FormShow();
  Button1->setFocus();
}

// Copies the settings into the controls, each time the dialog is shown by the program. The order
// matters: the readme is loaded before its tab may be hidden for being empty, the header texts are
// settled before PlaceHeaderLabels measures them, and the personal page comes last because it can
// still enable the music box.
void TDistributeConfigForm::FormShow() {
  TSaverSetting& setting = content_.SaverSetting;
  PageControl1->setCurrentIndex(0);
  // An earlier showing may have hidden tabs; all start visible and are hidden again below where
  // needed.
  for (int i = 0; i < PageControl1->count(); ++i) PageControl1->setTabVisible(i, true);

  authorText_ = FromSetting(setting.Author);
  websiteText_ = FromSetting(setting.Website);
  titleText_ = FromSetting(setting.ScrName);
  title_label->setText(titleText_);

  LoadReadme();

  // Values from the file are shown within the controls' ranges, so that OK
  // stores only values the controls can hold.
  QRadioButton* const sizes[] = {OptimizationRadio, OriginalRadio, StretchRadio};
  // The array order matches the numbers _BtnOKClick stores: 0, 1 and 2. A larger value, say 7,
  // selects the last button.
  sizes[std::min<int>(setting.ImageSize, 2)]->setChecked(true);
  QRadioButton* const orders[] = {NormalizeRadio, RandomizeRadio, IntelliRadio};
  orders[std::min<int>(setting.ImageSequence, 2)]->setChecked(true);
  // Tab enters each radio group at its checked button (the arrows move
  // inside the group), as Qt does once a button of the group had the focus.
  for (QRadioButton* radio : {sizes[0], sizes[1], sizes[2], orders[0], orders[1], orders[2]}) {
    radio->setFocusPolicy(radio->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
  }

  BackcolorCb->SetColorValue(setting.BackgroundColor);
  IntervalEdit->setValue(std::clamp(setting.ImageInterval, 1, 1000));
  SpeedEdit->setValue(std::clamp(setting.EffectSpeed2, 1, 5));

  // A box that stays disabled is never loaded and reads as unchecked.
  PlayMusicCheck->setChecked(false);
  CaptionCheck->setChecked(false);
  PlayMusicCheck->setEnabled(!setting.Music.empty());
  CaptionCheck->setEnabled(setting.CaptionPosition != 0);
  // Without a caption position the box is still offered when the settings file has a "captions"
  // section with at least one key. The keys are read only in this case, and a null Ini counts as
  // having none.
  if (!CaptionCheck->isEnabled()) {
    content_.CaptionKeys =
        content_.Ini ? content_.Ini->ReadSectionKeys("captions") : std::vector<std::string>{};
    if (!content_.CaptionKeys.empty()) CaptionCheck->setEnabled(true);
  }
  if (CaptionCheck->isEnabled()) {
    // This changes the settings record while loading, not on OK. A later showing then finds a
    // position other than 0 and enables the box by the first test.
    if (setting.CaptionPosition == 0) setting.CaptionPosition = 4;
    CaptionCheck->setChecked(!setting.CaptionForceHide);
  }
  if (PlayMusicCheck->isEnabled()) PlayMusicCheck->setChecked(setting.PlayMusic);

  MouseMoveCheck->setChecked(setting.MouseMove);
  MousePressCheck->setChecked(setting.MousePress);
  KeyboardCheck->setChecked(setting.KeyboardPress);
  ShowCursorCheck->setChecked(setting.ShowCursor);
  EscKeyCheck->setChecked(setting.OnlyEscKeyExit);
  // setChecked above sent no clicked signal, so the three exit boxes are brought into step here.
  ShowCursorCheckClick();

  // Credits and banner.
  _TextWebsite->setVisible(!setting.HideTovrinText && !_TextWebsite->text().isEmpty());
  _Texttovrin->setVisible(!setting.HideTovrinText && !_Texttovrin->text().isEmpty());
  // With user settings turned off, the options and exit pages go, and so does an empty readme. The
  // last tab is then My Pictures if that page exists and Readme otherwise.
  if (setting.NoUserSetting) {
    PageControl1->setTabVisible(0, false);
    PageControl1->setTabVisible(1, false);
    if (memo1->document()->isEmpty()) PageControl1->setTabVisible(2, false);
    PageControl1->setCurrentIndex(PageControl1->count() - 1);
  }
  // The test keeps a second showing from wrapping the style again. The proxy gets a newly created
  // base style of the same name, because setStyle may delete the style in use until now.
  if (!dynamic_cast<HintDelayStyle*>(QApplication::style())) {
    QApplication::setStyle(
        new HintDelayStyle(QStyleFactory::create(QApplication::style()->name())));
  }

  websiteHint_ = websiteText_;
  websiteShown_ = WebsiteDisplayText(websiteText_);
  // The author label goes back to plain text first, since an earlier showing may have made it a
  // link.
  authorHint_.clear();
  authorIsLink_ = false;
  AuthorLabel->setFont(font());
  AuthorLabel->setPalette(palette());
  AuthorLabel->unsetCursor();
  const QString email = FromSetting(setting.ScrEmail);
  // With both an e-mail address and a website, the author's name becomes the mail link. With only
  // an e-mail address, the website label shows it and links to it. With only a website, the author
  // stays plain text.
  if (!email.isEmpty() && !websiteText_.isEmpty()) {
    AuthorLabel->setFont(WebsiteLabel->font());
    AuthorLabel->setPalette(WebsiteLabel->palette());
    AuthorLabel->setCursor(Qt::PointingHandCursor);
    authorIsLink_ = true;
    authorHint_ = QStringLiteral("mailto:") + email;
  } else if (!email.isEmpty()) {
    websiteHint_ = QStringLiteral("mailto:") + email;
    websiteShown_ = email.left(100);
  }
  WebsiteLabel->setToolTip(HintShown(websiteHint_));
  AuthorLabel->setToolTip(HintShown(authorHint_));
  PlaceHeaderLabels();
  // With neither of the two the lower label is empty, so the author's name moves down into its
  // place.
  if (email.isEmpty() && websiteText_.isEmpty())
    AuthorLabel->move(AuthorLabel->x(), WebsiteLabel->y());

  LoadBanner();
  if (PersonalSheet) {
    PersonalSheet->Load(content_.Personal);
    // A folder of music chosen now can be played at once.
    if (!PersonalSheet->MusicFolder().isEmpty()) PlayMusicCheck->setEnabled(true);
    // If the box was disabled until just now, the earlier load left it unchecked, so the stored
    // choice is applied again.
    if (PlayMusicCheck->isEnabled()) PlayMusicCheck->setChecked(setting.PlayMusic);
  }
}

// With a payload the readme is looked up through ResolveEntry, otherwise in the builder's folder.
// That folder's name is joined without a separator and so must end in a slash. If nothing is found
// the memo stays empty, which FormShow reads as a reason to hide the tab.
void TDistributeConfigForm::LoadReadme() {
  memo1->clear();
  std::string path;
  if (content_.HasPayload) {
    std::string entry = "readme.txt";
    if (ResolveEntry(content_, entry)) path = entry;
  } else if (FileExists(content_.BuilderFolder + "readme.txt")) {
    path = content_.BuilderFolder + "readme.txt";
  }
  if (!path.empty())
    memo1->setPlainText(ReadReadmeText(QString::fromStdString(path), kReadmeLimit));
  memo1->setFont(font());
}

void TDistributeConfigForm::LoadBanner() {
  const TSaverSetting& setting = content_.SaverSetting;
  bannerUrl_ = FromSetting(setting.Build_BannerURL);
  // Everything from an earlier banner is cleared before the first return, so a missing, unreadable
  // or unused picture leaves no banner and no old tooltip behind.
  BannerImage->hide();
  BannerImage->unsetCursor();
  BannerImage->setToolTip({});
  BannerImage->lower();
  std::string entry = setting.Build_BannerImage;
  if (entry.empty() || !ResolveEntry(content_, entry) || !setting.Build_UseBanner) return;

  QImageReader reader(QString::fromStdString(entry));
  // Honours the orientation stored in the picture, as photos from cameras often carry one.
  reader.setAutoTransform(true);
  const QImage image = reader.read();
  if (image.isNull()) return;
  const qreal ratio = devicePixelRatioF();
  // Scaled to device pixels so that it is sharp on dense screens: at a ratio of 2 the picture is
  // 936 x 120 pixels and, with the ratio set on it, still fills 468 x 60. The proportions are not
  // kept; the picture is stretched to the strip.
  QPixmap banner =
      QPixmap::fromImage(image.scaled((QSizeF(kStripRect.size()) * ratio).toSize(),
                                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  banner.setDevicePixelRatio(ratio);
  BannerImage->setPixmap(banner);
  // Normally the banner lies beneath the labels. Raised, it covers the title and also the author
  // and website labels, and takes the clicks in their place.
  if (setting.Build_HideTitle) BannerImage->raise();
  BannerImage->setToolTip(HintShown(FromSetting(setting.Build_BannerTips)));
  BannerImage->show();
  if (!bannerUrl_.isEmpty()) BannerImage->setCursor(Qt::PointingHandCursor);
}

void TDistributeConfigForm::PlaceHeaderLabels() {
  // Right-aligned labels end at kLabelRight; long texts are elided so that
  // they stay inside the strip and clear of the title.
  const int right = kLabelRight - kStripRect.left();
  // The title keeps at least the left part of the strip.
  const int maxWidth = kStripRect.width() * 3 / 5;
  // In strip coordinates the right edge is 476 - 18 = 458 and the widest label 468 * 3 / 5 = 280.
  // An author label of that width starts at 178, which leaves the title 178 - 16 = 162 pixels.
  for (auto [label, text] :
       {std::pair{AuthorLabel, authorText_}, std::pair{WebsiteLabel, websiteShown_}}) {
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, maxWidth));
    label->adjustSize();
  }
  const int lineHeight = std::max(AuthorLabel->height(), WebsiteLabel->height());
  const int gap = std::max(0, (kStripRect.height() - 2 * lineHeight) / 3);
  AuthorLabel->move(right - AuthorLabel->width(), gap);
  WebsiteLabel->move(right - WebsiteLabel->width(), 2 * gap + lineHeight);

  // The two eights are the title's left inset and the space kept before the author label. This
  // needs the label's final position, so the title is fitted last.
  const int titleWidth = std::max(0, AuthorLabel->x() - 8 - 8);
  title_label->setText(
      title_label->fontMetrics().elidedText(titleText_, Qt::ElideRight, titleWidth));
  title_label->adjustSize();
  title_label->move(8, std::max(0, (kStripRect.height() - title_label->height()) / 2));
}

// Showing the cursor or leaving by ESC alone overrides the three single conditions, so their boxes
// are greyed out. They keep their check marks, and _BtnOKClick stores those even while the boxes
// are disabled.
void TDistributeConfigForm::ShowCursorCheckClick() {
  const bool enabled = !ShowCursorCheck->isChecked() && !EscKeyCheck->isChecked();
  MouseMoveCheck->setEnabled(enabled);
  MousePressCheck->setEnabled(enabled);
  KeyboardCheck->setEnabled(enabled);
}

// Moves the controls' values into the settings record, then the personal page's, and only then
// writes anything out. The dialog closes only when every checked write has succeeded.
void TDistributeConfigForm::_BtnOKClick() {
  // A value still being typed counts as if the field had been left.
  IntervalEdit->interpretText();
  SpeedEdit->interpretText();

  TSaverSetting& setting = content_.SaverSetting;
  setting.MouseMove = MouseMoveCheck->isChecked();
  setting.MousePress = MousePressCheck->isChecked();
  setting.KeyboardPress = KeyboardCheck->isChecked();
  setting.ShowCursor = ShowCursorCheck->isChecked();
  setting.OnlyEscKeyExit = EscKeyCheck->isChecked();
  setting.BackgroundColor = BackcolorCb->ColorValue();
  setting.ImageInterval = IntervalEdit->value();
  if (OptimizationRadio->isChecked()) setting.ImageSize = 0;
  if (OriginalRadio->isChecked()) setting.ImageSize = 1;
  if (StretchRadio->isChecked()) setting.ImageSize = 2;
  // The same numbering as the orders array in FormShow; 2 also covers the case that neither of the
  // first two is checked.
  setting.ImageSequence = NormalizeRadio->isChecked() ? 0 : RandomizeRadio->isChecked() ? 1 : 2;
  setting.EffectSpeed2 = SpeedEdit->value();
  setting.PlayMusic = PlayMusicCheck->isChecked();
  // The setting has the opposite sense to the box. A box left disabled is unchecked, so captions
  // are then stored as hidden.
  setting.CaptionForceHide = !CaptionCheck->isChecked();

  QString failure;
  if (PersonalSheet) {
    PersonalSheet->Store(content_.Personal);
    // The record the show runs from follows the page (WriteSettings leaves
    // these two keys alone; WritePersonalSettings writes them).
    setting.OwnShowPerMonitor = content_.Personal.OwnShowPerMonitor;
    setting.PanZoom = content_.Personal.PanZoom;
    setting.SmoothMotion = content_.Personal.SmoothMotion;
    setting.BlurBackdrop = content_.Personal.BlurBackdrop;
    setting.PortraitPairs = content_.Personal.PortraitPairs;
    // Ini may be null, which is why it is tested here and again where the failure message names
    // the file.
    if (content_.Ini) WritePersonalSettings(content_.Personal, *content_.Ini);
    // The user's own settings folder is made on the first OK.
    MakePersonalSettingsFolder();
  }
  // The overrides are tried only after the settings file was written and only with a payload, so
  // the message names the first step that failed.
  if (!WriteSettings(content_)) {
    const std::string file = content_.Ini ? content_.Ini->FileName() : std::string();
    failure = QStringLiteral("The settings could not be saved to \"%1\".")
                  .arg(QString::fromStdString(file));
  } else if (content_.HasPayload && !WriteRegistryOverrides(content_)) {
    failure = QStringLiteral("Your settings could not be saved in your personal settings store.");
  }
  lastStoreOk_ = failure.isEmpty();
  if (!lastStoreOk_) {
    // Closing now would lose the user's choices without a word: say so and
    // stay open, so that OK can be tried again or the dialog cancelled.
    auto* box =
        new QMessageBox(QMessageBox::Warning, windowTitle(), failure, QMessageBox::Ok, this);
    box->setObjectName("SaveFailedMessage");
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, unlike exec(), so this slot ends while the message is still up. The
    // box deletes itself when it is closed.
    box->open();
    return;
  }
  accept();
}

void TDistributeConfigForm::Button1Click() {
  reject();
}

// websiteHint_ may hold a website or, as set by FormShow, a mailto address, which LinkAddressOf
// leaves as it is. authorHint_ is already a complete address. A click on an author who is not a
// link does nothing.
void TDistributeConfigForm::_TextWebsiteClick(QLabel* label) {
  if (label == WebsiteLabel) {
    if (!websiteHint_.isEmpty()) OpenLink(LinkAddressOf(websiteHint_));
  } else if (label == AuthorLabel && authorIsLink_) {
    OpenLink(authorHint_);
  }
}

void TDistributeConfigForm::BannerImageClick() {
  if (bannerUrl_.isEmpty()) return;
  OpenLink(LinkAddressOf(bannerUrl_));
}

void TDistributeConfigForm::OpenLink(const QString& address) {
  // Strict parsing makes a malformed address invalid instead of repairing it, and IsOpenableLink
  // then refuses it. The test of opener_ matters because calling an empty std::function throws.
  const QUrl url(address, QUrl::StrictMode);
  if (IsOpenableLink(url) && opener_) opener_(url);
}

bool TDistributeConfigForm::eventFilter(QObject* watched, QEvent* event) {
  // The type is tested first, since only then is the cast to QMouseEvent valid. Links open on
  // release of the left button; other buttons go on to the base class.
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == BannerImage) {
      BannerImageClick();
      // Returning true ends the event here, so the label itself does not see the release.
      return true;
    }
    if (watched == AuthorLabel || watched == WebsiteLabel) {
      _TextWebsiteClick(static_cast<QLabel*>(watched));
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace tovrin
