/*
 * Edits a PersonalSettings value as a form: a list of picture folders, a music folder, a caption
 * choice and a row of check boxes. Load fills the widgets from a settings value and Store writes
 * them back into one, so between the two calls the widgets hold the state. Each folder row carries
 * its own data, and the controls below the list show and change the current row. SelectionChanged
 * copies from row to controls, while SubfoldersToggled and MonitorChosen copy the other way.
 * Folder names exist twice, as decoded text for display and as raw bytes for storage.
 */
#include "config/personal_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tovrin {
namespace {

// Column numbers of FolderList. They must match the order of the header labels and the column
// count set in the constructor. The path and monitor columns also keep their real value under
// Qt::UserRole, beside the text shown.
constexpr int kPathColumn = 0;
constexpr int kSubfoldersColumn = 1;
constexpr int kMonitorColumn = 2;
// Monitors offered at least, so that a folder can be given to a monitor
// that is not plugged in now.
constexpr int32_t kMonitorsOffered = 4;

// Zero stands for every monitor, so 0 gives "All" and 2 gives "2".
QString MonitorText(int32_t monitor) {
  return monitor > 0 ? QString::number(monitor) : QStringLiteral("All");
}

QCheckBox* NewCheck(QWidget* parent, const char* name, const QString& text,
                    const QString& toolTip) {
  auto* check = new QCheckBox(text, parent);
  check->setObjectName(name);
  check->setToolTip(toolTip);
  return check;
}

// Runs a modal folder dialog and returns the chosen path, or an empty string when it is cancelled.
// Callers take empty to mean "change nothing".
QString DefaultChooser(QWidget* parent, const QString& title, const QString& start) {
  QFileDialog dialog(parent, title, start);
  dialog.setObjectName("FolderChooser");
  dialog.setFileMode(QFileDialog::Directory);
  // The toolkit's own dialog: the same on every desktop, and no desktop
  // service to wait for.
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

// Folder names are kept as the bytes the file system uses; the page shows
// them decoded.
QString ShownPath(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

// Turns text from the page into the bytes to store. cleanPath works on the text alone, without
// looking at the disk: "/a/b/../c/" becomes "/a/c". One folder spelled in two such ways therefore
// gets one stored name.
std::string StoredPath(const QString& shown) {
  QString path = QDir::cleanPath(shown);
  return QFile::encodeName(path).toStdString();
}

// Tests the cleaned and encoded name, the same bytes that would be stored, rather than the text as
// typed.
bool StorablePath(const QString& path) {
  return StorableFolderName(StoredPath(path));
}

}  // namespace

// Builds the widgets, lays them out, then connects them. Widgets and layouts end up owned by the
// page through Qt's parent links, so nothing here is deleted by hand. chooser_ starts as
// DefaultChooser, and both folder buttons go through it.
TPersonalPage::TPersonalPage(QWidget* parent) : QWidget(parent), chooser_(DefaultChooser) {
  setObjectName("PersonalSheet");
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(8, 6, 8, 6);
  box->setSpacing(4);

  auto* listLabel = new QLabel(QStringLiteral("Picture &folders:"), this);
  FolderList = new QTreeWidget(this);
  FolderList->setObjectName("FolderList");
  FolderList->setColumnCount(3);
  FolderList->setHeaderLabels(
      {QStringLiteral("Folder"), QStringLiteral("Include subfolders"), QStringLiteral("Monitor")});
  FolderList->setRootIsDecorated(false);
  FolderList->setUniformRowHeights(true);
  FolderList->header()->setStretchLastSection(false);
  FolderList->header()->setSectionResizeMode(kPathColumn, QHeaderView::Stretch);
  FolderList->header()->setSectionResizeMode(kSubfoldersColumn, QHeaderView::ResizeToContents);
  FolderList->header()->setSectionResizeMode(kMonitorColumn, QHeaderView::ResizeToContents);
  listLabel->setBuddy(FolderList);

  AddFolderButton = new QPushButton(QStringLiteral("&Add Folder..."), this);
  AddFolderButton->setObjectName("AddFolderButton");
  RemoveFolderButton = new QPushButton(QStringLiteral("R&emove"), this);
  RemoveFolderButton->setObjectName("RemoveFolderButton");
  SubfoldersCheck = new QCheckBox(QStringLiteral("Include &subfolders"), this);
  SubfoldersCheck->setObjectName("SubfoldersCheck");
  auto* monitorLabel = new QLabel(QStringLiteral("Mo&nitor:"), this);
  MonitorBox = new QComboBox(this);
  MonitorBox->setObjectName("MonitorBox");
  const int32_t screens = static_cast<int32_t>(QGuiApplication::screens().size());
  // Item 0 is "All". With two screens the box offers All and 1 to 4, with six screens All and 1 to
  // 6. The number is kept as item data because SetRowMonitor may append a higher one later, after
  // which index and monitor number can differ.
  for (int32_t m = 0; m <= std::max(kMonitorsOffered, screens); ++m)
    MonitorBox->addItem(MonitorText(m), m);
  MonitorBox->setToolTip(
      QStringLiteral("With a different show on each monitor: the monitor that shows this "
                     "folder's pictures (monitors count in the desktop's order). A monitor "
                     "with no folder of its own shows every folder."));
  monitorLabel->setBuddy(MonitorBox);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(AddFolderButton);
  buttons->addWidget(RemoveFolderButton);
  buttons->addWidget(SubfoldersCheck);
  buttons->addWidget(monitorLabel);
  buttons->addWidget(MonitorBox);
  buttons->addStretch(1);
  FolderNote = new QLabel(this);
  FolderNote->setObjectName("FolderNote");
  FolderNote->setWordWrap(true);
  FolderNote->hide();

  auto* fields = new QGridLayout;
  fields->setHorizontalSpacing(6);
  auto* musicLabel = new QLabel(QStringLiteral("&Music folder:"), this);
  MusicFolderEdit = new QLineEdit(this);
  MusicFolderEdit->setObjectName("MusicFolderEdit");
  MusicFolderEdit->setPlaceholderText(QStringLiteral("none"));
  MusicFolderEdit->setClearButtonEnabled(true);
  musicLabel->setBuddy(MusicFolderEdit);
  MusicFolderButton = new QPushButton(QStringLiteral("&Browse..."), this);
  MusicFolderButton->setObjectName("MusicFolderButton");
  auto* captionLabel = new QLabel(QStringLiteral("Caption &text:"), this);
  CaptionSourceBox = new QComboBox(this);
  CaptionSourceBox->setObjectName("CaptionSourceBox");
  // In PictureCaption order.
  CaptionSourceBox->addItems({QStringLiteral("None"), QStringLiteral("File name"),
                              QStringLiteral("Folder name"), QStringLiteral("Date taken"),
                              QStringLiteral("Description in the picture")});
  captionLabel->setBuddy(CaptionSourceBox);
  fields->addWidget(musicLabel, 0, 0);
  fields->addWidget(MusicFolderEdit, 0, 1);
  fields->addWidget(MusicFolderButton, 0, 2);
  fields->addWidget(captionLabel, 1, 0);
  fields->addWidget(CaptionSourceBox, 1, 1, 1, 2, Qt::AlignLeft);
  fields->setColumnStretch(1, 1);

  // Side by side, so that the page (and the dialog) grows by one line only.
  PerMonitorCheck =
      NewCheck(this, "PerMonitorCheck", QStringLiteral("A &different show on each monitor"),
               QStringLiteral("Each monitor shows its own pictures with its own transitions. Under "
                              "xscreensaver every monitor has a show of its own already."));
  PanZoomCheck =
      NewCheck(this, "PanZoomCheck", QStringLiteral("Pan and &zoom"),
               QStringLiteral("Between transitions the picture slowly zooms in and moves."));
  SmoothCheck = NewCheck(
      this, "SmoothCheck", QStringLiteral("Smoot&h motion"),
      QStringLiteral("Transitions draw as many frames as the display shows; they keep their "
                     "speed."));
  BlurCheck = NewCheck(
      this, "BlurCheck", QStringLiteral("B&lurred backdrop"),
      QStringLiteral("Where a picture leaves bars beside it, they show the picture itself, "
                     "enlarged, blurred and darkened, instead of the background colour."));
  PairsCheck = NewCheck(
      this, "PairsCheck", QStringLiteral("Portra&it pairs"),
      QStringLiteral("A portrait picture on a landscape monitor is shown beside another portrait "
                     "picture, and a landscape one on a portrait monitor above another."));
  auto* motion = new QHBoxLayout;
  motion->addWidget(PerMonitorCheck);
  motion->addWidget(PanZoomCheck);
  motion->addWidget(SmoothCheck);
  motion->addWidget(BlurCheck);
  motion->addWidget(PairsCheck);
  motion->addStretch(1);

  box->addWidget(listLabel);
  box->addWidget(FolderList, 1);
  box->addLayout(buttons);
  box->addWidget(FolderNote);
  box->addLayout(fields);
  box->addLayout(motion);

  // Connected after the widgets are filled, so that building the page calls no handler. The
  // SelectionChanged call at the end then sets the first state of the controls.
  connect(AddFolderButton, &QPushButton::clicked, this, [this] { AddFolder(); });
  connect(RemoveFolderButton, &QPushButton::clicked, this, [this] { RemoveFolder(); });
  connect(SubfoldersCheck, &QCheckBox::toggled, this, [this](bool on) { SubfoldersToggled(on); });
  connect(FolderList, &QTreeWidget::currentItemChanged, this, [this] { SelectionChanged(); });
  // Catches a box ticked directly in the row, so that SubfoldersCheck follows it. It also fires
  // for every value the code itself changes in a row.
  connect(FolderList, &QTreeWidget::itemChanged, this, [this] { SelectionChanged(); });
  connect(MonitorBox, &QComboBox::currentIndexChanged, this,
          [this](int index) { MonitorChosen(index); });
  // MonitorBox is enabled or disabled by this check box, so a toggle has to refresh the controls.
  connect(PerMonitorCheck, &QCheckBox::toggled, this, [this] { SelectionChanged(); });
  connect(MusicFolderButton, &QPushButton::clicked, this, [this] { ChooseMusicFolder(); });
  // A field holding nothing but spaces counts as no music folder, as it does in MusicFolder.
  connect(MusicFolderEdit, &QLineEdit::textChanged, this,
          [this](const QString& text) { emit MusicFolderChanged(!text.trimmed().isEmpty()); });
  SelectionChanged();
}

// Appends a row and returns it; the list owns it. Pass the stored bytes when they are known. With
// empty bytes they are derived from the shown path, as for a folder just picked.
QTreeWidgetItem* TPersonalPage::AddRow(const QString& path, bool subfolders,
                                       const std::string& bytes, int32_t monitor) {
  auto* item = new QTreeWidgetItem(FolderList);
  // The name as the file system spells it, which a name that is not UTF-8
  // does not survive being shown.
  item->setData(kPathColumn, Qt::UserRole,
                QByteArray::fromStdString(bytes.empty() ? StoredPath(path) : bytes));
  item->setText(kPathColumn, path);
  item->setToolTip(kPathColumn, path);
  // Without the editable flag the path cannot be changed in place, so the text and the bytes kept
  // beside it stay in step.
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setCheckState(kSubfoldersColumn, subfolders ? Qt::Checked : Qt::Unchecked);
  SetRowMonitor(item, monitor);
  return item;
}

// Sets the number and its text together, treating a negative monitor as 0. A number the box lacks,
// such as 9 from a settings file, is added so that SelectionChanged can find and show it.
void TPersonalPage::SetRowMonitor(QTreeWidgetItem* item, int32_t monitor) {
  monitor = std::max(monitor, 0);
  item->setData(kMonitorColumn, Qt::UserRole, monitor);
  item->setText(kMonitorColumn, MonitorText(monitor));
  if (MonitorBox->findData(monitor) < 0) MonitorBox->addItem(MonitorText(monitor), monitor);
}

// Replaces what the page holds. Monitors are looked up by the folder's stored bytes, and a folder
// without an entry gets 0, "All".
void TPersonalPage::Load(const PersonalSettings& personal) {
  FolderList->clear();
  for (const LibraryFolder& folder : personal.PictureFolders) {
    const auto monitor = personal.FolderMonitors.find(folder.path);
    AddRow(ShownPath(folder.path), folder.subfolders, folder.path,
           monitor == personal.FolderMonitors.end() ? 0 : monitor->second);
  }
  if (FolderList->topLevelItemCount() > 0) FolderList->setCurrentItem(FolderList->topLevelItem(0));
  // The page edits the first music folder. Its original bytes and shown text are remembered so
  // that Store can tell whether the field was changed.
  loadedMusicBytes_ =
      personal.MusicFolders.empty() ? std::string() : personal.MusicFolders.front().path;
  loadedMusicShown_ = loadedMusicBytes_.empty() ? QString() : ShownPath(loadedMusicBytes_);
  MusicFolderEdit->setText(loadedMusicShown_);
  // A caption number beyond the list falls back to "None": with five entries, 4 is accepted and 5
  // becomes 0.
  CaptionSourceBox->setCurrentIndex(
      personal.CaptionSource < CaptionSourceBox->count() ? personal.CaptionSource : 0);
  PerMonitorCheck->setChecked(personal.OwnShowPerMonitor);
  PanZoomCheck->setChecked(personal.PanZoom);
  SmoothCheck->setChecked(personal.SmoothMotion);
  BlurCheck->setChecked(personal.BlurBackdrop);
  PairsCheck->setChecked(personal.PortraitPairs);
  FolderNote->hide();
  // Needed even after the calls above, since an empty list or an unchanged check box may send no
  // signal.
  SelectionChanged();
}

// Writes the page into the given settings. Pass the settings that were loaded, because the music
// folders after the first are taken from there.
void TPersonalPage::Store(PersonalSettings& personal) const {
  personal.PictureFolders.clear();
  personal.FolderMonitors.clear();
  for (int i = 0; i < FolderList->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = FolderList->topLevelItem(i);
    personal.PictureFolders.push_back(
        {item->data(kPathColumn, Qt::UserRole).toByteArray().toStdString(),
         item->checkState(kSubfoldersColumn) == Qt::Checked});
    // Monitor 0 is stored as no entry, which Load reads back as "All". The number is kept even
    // while PerMonitorCheck is off.
    const int32_t monitor = item->data(kMonitorColumn, Qt::UserRole).toInt();
    if (monitor > 0) personal.FolderMonitors[personal.PictureFolders.back().path] = monitor;
  }
  std::vector<LibraryFolder> music;
  const QString shown = MusicFolder();
  // An untouched field stores the original bytes, as encoding the shown text again could change a
  // name that did not decode cleanly. The remembered text is trimmed because MusicFolder trims
  // too.
  if (!loadedMusicBytes_.empty() && shown == loadedMusicShown_.trimmed())
    music.push_back({loadedMusicBytes_, true});
  else if (StorablePath(shown))
    music.push_back({StoredPath(shown), true});
  // Keeps the folders the page does not show: with A and B loaded and C typed, the result is C, B.
  // This must run before MusicFolders is overwritten.
  for (size_t i = 1; i < personal.MusicFolders.size(); ++i)
    music.push_back(personal.MusicFolders[i]);
  personal.MusicFolders = std::move(music);
  // currentIndex is -1 when nothing is selected, which would become 255 in a uint8_t.
  personal.CaptionSource = static_cast<uint8_t>(std::max(0, CaptionSourceBox->currentIndex()));
  personal.OwnShowPerMonitor = PerMonitorCheck->isChecked();
  personal.PanZoom = PanZoomCheck->isChecked();
  personal.SmoothMotion = SmoothCheck->isChecked();
  personal.BlurBackdrop = BlurCheck->isChecked();
  personal.PortraitPairs = PairsCheck->isChecked();
}

QString TPersonalPage::MusicFolder() const {
  return MusicFolderEdit->text().trimmed();
}

// Starts the chooser at the current row's folder, or at the home folder when there is none. A
// folder already listed is selected instead of being added twice; a new one starts with subfolders
// included.
void TPersonalPage::AddFolder() {
  const QTreeWidgetItem* current = FolderList->currentItem();
  const QString start = current ? current->text(kPathColumn) : QDir::homePath();
  const QString chosen = chooser_(this, QStringLiteral("Add Picture Folder"), start);
  if (chosen.isEmpty()) return;
  const QString path = QDir::cleanPath(chosen);
  // A name the settings file cannot hold as a key is refused, saying why.
  if (!StorablePath(path)) {
    FolderNote->setText(
        QStringLiteral("\"%1\" cannot be used: a folder name must not hold \"**\", a line "
                       "break or a control character, nor end in a space.")
            .arg(path));
    FolderNote->show();
    return;
  }
  FolderNote->hide();
  for (int i = 0; i < FolderList->topLevelItemCount(); ++i) {
    if (FolderList->topLevelItem(i)->text(kPathColumn) == path) {
      FolderList->setCurrentItem(FolderList->topLevelItem(i));
      return;
    }
  }
  FolderList->setCurrentItem(AddRow(path, true, {}));
}

void TPersonalPage::RemoveFolder() {
  // Deleting a tree item also takes it out of the list, and deleting null does nothing. The
  // controls are then refreshed for whichever row is now current, if any.
  delete FolderList->currentItem();
  SelectionChanged();
}

// Shows the current row in the controls, or disables and resets them when there is no row.
void TPersonalPage::SelectionChanged() {
  const QTreeWidgetItem* item = FolderList->currentItem();
  RemoveFolderButton->setEnabled(item != nullptr);
  SubfoldersCheck->setEnabled(item != nullptr);
  // Blocked so that showing a row's state does not run SubfoldersToggled and write to the row
  // again.
  const QSignalBlocker block(SubfoldersCheck);
  SubfoldersCheck->setChecked(item != nullptr &&
                              item->checkState(kSubfoldersColumn) == Qt::Checked);
  // The monitor of a folder counts only with a show per monitor.
  MonitorBox->setEnabled(item != nullptr && PerMonitorCheck->isChecked());
  // A monitor not yet in the box shows as index 0 here. Unblocked, that would reach MonitorChosen
  // and overwrite the row's number with 0.
  const QSignalBlocker blockMonitor(MonitorBox);
  MonitorBox->setCurrentIndex(std::max(
      0, MonitorBox->findData(item ? item->data(kMonitorColumn, Qt::UserRole).toInt() : 0)));
}

void TPersonalPage::MonitorChosen(int index) {
  if (QTreeWidgetItem* item = FolderList->currentItem()) {
    SetRowMonitor(item, MonitorBox->itemData(index).toInt());
  }
}

// Changing the row sends itemChanged, which runs SelectionChanged; its blocked signals end the
// round there.
void TPersonalPage::SubfoldersToggled(bool checked) {
  if (QTreeWidgetItem* item = FolderList->currentItem()) {
    item->setCheckState(kSubfoldersColumn, checked ? Qt::Checked : Qt::Unchecked);
  }
}

void TPersonalPage::ChooseMusicFolder() {
  const QString current = MusicFolder();
  const QString chosen = chooser_(this, QStringLiteral("Choose Music Folder"),
                                  current.isEmpty() ? QDir::homePath() : current);
  // A cancelled dialog or a name that cannot be stored leaves the field as it was.
  if (!chosen.isEmpty() && StorablePath(QDir::cleanPath(chosen))) {
    MusicFolderEdit->setText(QDir::cleanPath(chosen));
  }
}

}  // namespace tovrin
