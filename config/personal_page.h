// TPersonalPage: the settings dialog's page for the personal saver, where the
// user picks the folders the show takes its pictures and music from, and
// where a picture's caption comes from.
//
//   FolderList       the picture folders, one row each, with a check box
//                    column "Include subfolders" and a column "Monitor"
//                    (All, 1, 2, ...: the monitor whose show it feeds)
//   AddFolderButton  a folder chooser; the chosen folder joins the list
//                    (with subfolders) unless it is there already; a name
//                    the settings file cannot hold is refused in FolderNote
//   RemoveFolderButton, SubfoldersCheck, MonitorBox   act on the selected
//                    row (MonitorBox only with a show per monitor)
//   MusicFolderEdit, MusicFolderButton    the music folder ("" for none)
//   CaptionSourceBox none, file name, folder name, date taken, description
//   PerMonitorCheck  a show of its own on each monitor
//   PanZoomCheck     the picture slowly pans and zooms between transitions
//   SmoothCheck      transitions move at the display's refresh rate
//   BlurCheck        bars beside a picture show it blurred
//   PairsCheck       two pictures of the other orientation share the screen
//
// The page holds its values only while the dialog is open: Load fills it,
// Store hands its values back; the dialog decides when (OK) they are saved.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <string>

#include "content/personal_saver.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tovrin {

class TPersonalPage : public QWidget {
  Q_OBJECT

 public:
  // Asks the user for a folder, starting at `start`; "" when cancelled.
  using FolderChooser =
      std::function<QString(QWidget* parent, const QString& title, const QString& start)>;

  explicit TPersonalPage(QWidget* parent = nullptr);

  // Replaces the folder chooser (a non-native QFileDialog), for tests.
  void SetFolderChooser(FolderChooser chooser) { chooser_ = std::move(chooser); }

  void Load(const PersonalSettings& personal);
  // Writes the page's folders, caption source and both check boxes into
  // `personal`; music
  // folders after the first one (which the page does not show) are kept.
  void Store(PersonalSettings& personal) const;

  // The music folder shown ("" for none).
  QString MusicFolder() const;

 signals:
  // The music folder field became empty or not.
  void MusicFolderChanged(bool hasFolder);

 private:
  void AddFolder();
  void RemoveFolder();
  void SelectionChanged();
  void SubfoldersToggled(bool checked);
  void MonitorChosen(int index);
  void SetRowMonitor(QTreeWidgetItem* item, int32_t monitor);
  void ChooseMusicFolder();
  QTreeWidgetItem* AddRow(const QString& path, bool subfolders, const std::string& bytes,
                          int32_t monitor = 0);

  FolderChooser chooser_;
  QTreeWidget* FolderList = nullptr;
  QPushButton* AddFolderButton = nullptr;
  QPushButton* RemoveFolderButton = nullptr;
  QCheckBox* SubfoldersCheck = nullptr;
  QComboBox* MonitorBox = nullptr;
  QLabel* FolderNote = nullptr;
  QLineEdit* MusicFolderEdit = nullptr;
  // The music folder as the file holds it, and as the edit box showed it
  // then: a name that is not UTF-8 is stored byte for byte while unchanged.
  std::string loadedMusicBytes_;
  QString loadedMusicShown_;
  QPushButton* MusicFolderButton = nullptr;
  QComboBox* CaptionSourceBox = nullptr;
  QCheckBox* PerMonitorCheck = nullptr;
  QCheckBox* PanZoomCheck = nullptr;
  QCheckBox* SmoothCheck = nullptr;
  QCheckBox* BlurCheck = nullptr;
  QCheckBox* PairsCheck = nullptr;
};

}  // namespace tovrin
