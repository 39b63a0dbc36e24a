// The personal saver's page of the settings dialog, driven through its real
// widgets with keys, offscreen.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <map>
#include <tuple>

#include "config/config_form.h"
#include "config/personal_page.h"
#include "content/file_util.h"
#include "content/saver_content.h"
#include "content/test_folder.h"
#include "tests/harness/form_fixtures.h"

namespace tovrin {
namespace {

// A personal saver whose settings folder lies in a scratch XDG_CONFIG_HOME;
// its settings file exists only once OK wrote it.
struct Personal {
  // Points XDG_CONFIG_HOME at the scratch folder before PersonalSettingsFile() is asked for the
  // path, so the path belongs to this instance. The variable is process-wide, so the Personal made
  // last decides it.
  explicit Personal(const std::string& text) {
    setenv("XDG_CONFIG_HOME", (folder.Path() + "cfg").c_str(), 1);
    settingsPath = PersonalSettingsFile();
    content.ProgramPath = folder.Path() + "tovrin";
    content.SettingsFile = settingsPath;
    content.Personal.Active = true;
    // The text is parsed from memory and only carries the path of the file, so a test can tell by
    // the file's absence that nothing has been saved yet.
    content.Ini = std::make_unique<SettingsIni>(SettingsIni::FromText(text, settingsPath));
    ReadSettings(content);
    ReadPersonalSettings(*content.Ini, content.Personal);
  }
  // Opens the settings file anew instead of asking content.Ini, so the result shows what reached
  // the disk. Keys come out as the file spells them, in the order ReadSectionKeys gives, as in
  // "/a=1;/c=7;"; a section without keys gives "".
  std::string Section(const char* name) const {
    const SettingsIni ini(settingsPath);
    std::string lines;
    for (const std::string& key : ini.ReadSectionKeys(name)) {
      lines += key + "=" + ini.ReadString(name, key, "") + ";";
    }
    return lines;
  }
  TestFolder folder;
  std::string settingsPath;
  SaverContent content;
};

// Finds the first "&" that has another character after it and returns that character in lower
// case, so "&A" and "&a" count as the same key. "M&y Pictures" matches at index 1 and gives 'y'; a
// text without a match gives a null QChar, which callers test for.
QChar MnemonicOf(const QString& text) {
  const qsizetype at = text.indexOf(QRegularExpression("&[^&]"));
  return at < 0 ? QChar() : text.at(at + 1).toLower();
}

// /a is read with its subfolders (1) and /b without (0). The empty music section leaves the music
// folder unset, and ImageInterval is a value this page does not show, there to prove that OK keeps
// it.
const char* kTwoFolders = "[Set]\nImageInterval=5\n[PictureFolders]\n/a=1\n/b=0\n[MusicFolders]\n";

// Qt Test runs each private slot as a test of its own. Each builds its own Personal and form, and
// a slot that presses a folder button first installs a chooser that answers at once, since a real
// dialog would wait for a user.
class PersonalPageTest : public QObject {
  Q_OBJECT

 private slots:
  // Builds the dialog once for a saver whose Personal.Active was not set and once for a personal
  // one: three tabs against four, with the page as the last tab. The row for /b must show its 0 as
  // an unchecked box.
  void OnlyThePersonalSaverHasThePage() {
    TestFolder folder;
    SaverContent other;
    other.Ini = std::make_unique<SettingsIni>(SettingsIni::FromText("[Set]\n"));
    ReadSettings(other);
    TDistributeConfigForm plain(other);
    QCOMPARE(Child<QTabWidget>(plain, "PageControl1")->count(), 3);
    QVERIFY(!plain.findChild<TPersonalPage*>());

    Personal personal(kTwoFolders);
    TDistributeConfigForm form(personal.content);
    Open(form);
    auto* tabs = Child<QTabWidget>(form, "PageControl1");
    QCOMPARE(tabs->count(), 4);
    QCOMPARE(tabs->tabText(3), QString("M&y Pictures"));
    auto* list = Child<QTreeWidget>(form, "FolderList");
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(1)->text(0), QString("/b"));
    QCOMPARE(list->topLevelItem(1)->checkState(1), Qt::Unchecked);
  }

  // Every control of the page has a mnemonic, and on every page no two
  // visible controls (tabs and buttons included) share one.
  void MnemonicsAreCompleteAndUnique() {
    // The first loop looks for clashes page by page, because controls on different pages may share
    // a key: they are not visible together. The loops after it check the opposite, that no control
    // on this page lacks a key.
    Personal personal(kTwoFolders);
    TDistributeConfigForm form(personal.content);
    Open(form);
    auto* tabs = Child<QTabWidget>(form, "PageControl1");
    for (int page = 0; page < tabs->count(); ++page) {
      tabs->setCurrentIndex(page);
      // Handles the events queued by the page switch before isVisible() is read below.
      QApplication::processEvents();
      std::map<QChar, QString> used;
      auto use = [&](const QString& text, const QString& who) {
        const QChar key = MnemonicOf(text);
        if (key.isNull()) return;
        // On failure QVERIFY2 returns from this lambda only, so the outer loops go on and further
        // clashes are reported too.
        QVERIFY2(!used.count(key),
                 qPrintable(QString("%1 and %2 share Alt+%3").arg(used[key], who, QString(key))));
        used[key] = who;
      };
      // The tab bar stays in view on each page, so the keys of all tabs count every time, not just
      // that of the current one.
      for (int t = 0; t < tabs->count(); ++t) use(tabs->tabText(t), "tab " + tabs->tabText(t));
      for (QAbstractButton* button : form.findChildren<QAbstractButton*>()) {
        if (button->isVisible()) use(button->text(), button->objectName());
      }
      for (QLabel* label : form.findChildren<QLabel*>()) {
        // QLabel treats "&" as a shortcut only when it has a buddy to pass the focus to, so other
        // labels take up no key.
        if (label->isVisible() && label->buddy()) use(label->text(), label->text());
      }
    }
    // On the page itself: each button, and each field through its label.
    tabs->setCurrentIndex(3);
    for (const char* name :
         {"AddFolderButton", "RemoveFolderButton", "SubfoldersCheck", "MusicFolderButton",
          "PerMonitorCheck", "PanZoomCheck", "BlurCheck", "PairsCheck"}) {
      QVERIFY2(!MnemonicOf(Child<QAbstractButton>(form, name)->text()).isNull(), name);
    }
    for (const char* name : {"FolderList", "MusicFolderEdit", "CaptionSourceBox", "MonitorBox"}) {
      QWidget* field = Child<QWidget>(form, name);
      const auto labels = form.findChildren<QLabel*>();
      // A list, edit or combo box has no caption of its own, so its key must come from a label
      // that names it as buddy.
      QVERIFY2(std::any_of(labels.begin(), labels.end(),
                           [&](QLabel* l) {
                             return l->buddy() == field && !MnemonicOf(l->text()).isNull();
                           }),
               name);
    }
  }

  void KeysEditTheFoldersAndOkSavesThem() {
    Personal personal(kTwoFolders);
    TDistributeConfigForm form(personal.content);
    auto* page = form.findChild<TPersonalPage*>();
    QVERIFY(page);
    QStringList asked;
    // Tells the two choosers apart by their title and records each title, so the end of the test
    // can check how often and for what the user was asked. Both answers end in "/", which the page
    // must drop: the music field is expected to read "/home/u/Music".
    page->SetFolderChooser([&](QWidget*, const QString& title, const QString&) {
      asked << title;
      return QString(title.contains("Music") ? "/home/u/Music/" : "/c/d=e/");
    });
    Open(form);
    QVERIFY(!Child<QCheckBox>(form, "PlayMusicCheck")->isEnabled());
    Mnemonic(form, Qt::Key_Y);
    QCOMPARE(Child<QTabWidget>(form, "PageControl1")->currentIndex(), 3);
    Mnemonic(form, Qt::Key_F);
    QCOMPARE(QApplication::focusWidget(), Child<QWidget>(form, "FolderList"));
    Mnemonic(form, Qt::Key_E);  // removes /a, the selected row
    Mnemonic(form, Qt::Key_A);  // adds /c/d=e, selected, with subfolders
    Mnemonic(form, Qt::Key_A);  // the same folder again: not added twice
    auto* list = Child<QTreeWidget>(form, "FolderList");
    // Two rows at the start, less /a, plus /c/d=e once, makes two. /b has moved up to row 0, so
    // the new folder is row 1 below.
    QCOMPARE(list->topLevelItemCount(), 2);
    QVERIFY(Child<QCheckBox>(form, "SubfoldersCheck")->isChecked());
    Mnemonic(form, Qt::Key_S);  // no subfolders for /c/d=e
    QCOMPARE(list->topLevelItem(1)->checkState(1), Qt::Unchecked);
    Mnemonic(form, Qt::Key_B);  // the music folder
    QCOMPARE(Child<QLineEdit>(form, "MusicFolderEdit")->text(), QString("/home/u/Music"));
    QVERIFY(Child<QCheckBox>(form, "PlayMusicCheck")->isEnabled());
    // The file names no caption source, so the box starts at its first entry, none. Three steps
    // down pass file name and folder name and end at date taken.
    Mnemonic(form, Qt::Key_T);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(Child<QComboBox>(form, "CaptionSourceBox")->currentIndex(), int(kCaptionDateTaken));
    QVERIFY(!FileExists(personal.settingsPath));
    Mnemonic(form, Qt::Key_O);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(asked,
             (QStringList{"Add Picture Folder", "Add Picture Folder", "Choose Music Folder"}));
    // "=" separates key from value in the file, so a "=" inside a folder name is written as "**":
    // /c/d=e becomes the key /c/d**e. Its value is 0 because Alt+S switched the subfolders off.
    QCOMPARE(personal.Section("PictureFolders"), std::string("/b=0;/c/d**e=0;"));
    QCOMPARE(personal.Section("MusicFolders"), std::string("/home/u/Music=1;"));
    const SettingsIni saved(personal.settingsPath);
    QCOMPARE(saved.ReadInteger("Set", "CaptionSource", -1), int(kCaptionDateTaken));
    QCOMPARE(saved.ReadInteger("Set", "ImageInterval", -1), 5);
  }

  // The two boxes show the file's values (absent reads off), Alt+D and Alt+Z
  // toggle them, and OK writes both where the show reads its settings.
  void MonitorAndMotionBoxesLoadAndOkSavesThem() {
    // Each case gives the file's text and the state expected of the two boxes on opening. The
    // third spells section and keys in lower case, so it also proves that they are found without
    // regard to case.
    for (const auto& [text, perMonitor, panZoom] : {
             std::tuple{kTwoFolders, false, false},
             std::tuple{"[Set]\nPanZoom=1\n[PictureFolders]\n/a=1\n", false, true},
             std::tuple{"[set]\nownshowpermonitor=1\npanzoom=1\n", true, true},
         }) {
      Personal personal(text);
      TDistributeConfigForm form(personal.content);
      Open(form);
      auto* perMonitorCheck = Child<QCheckBox>(form, "PerMonitorCheck");
      auto* panZoomCheck = Child<QCheckBox>(form, "PanZoomCheck");
      QCOMPARE(perMonitorCheck->isChecked(), perMonitor);
      QCOMPARE(panZoomCheck->isChecked(), panZoom);
      Mnemonic(form, Qt::Key_Y);
      Mnemonic(form, Qt::Key_D);
      // Each key must flip its own box and leave the other alone, so both are checked after Alt+D.
      QCOMPARE(perMonitorCheck->isChecked(), !perMonitor);
      QCOMPARE(panZoomCheck->isChecked(), panZoom);
      Mnemonic(form, Qt::Key_Z);
      QCOMPARE(panZoomCheck->isChecked(), !panZoom);
      Mnemonic(form, Qt::Key_O);
      QCOMPARE(form.result(), int(QDialog::Accepted));
      const SettingsIni saved(personal.settingsPath);
      // The default "absent" sets a missing key apart from a stored "0", which matters when a box
      // that was on is switched off: the 0 has to be written.
      QCOMPARE(saved.ReadString("Set", "OwnShowPerMonitor", "absent"),
               std::string(perMonitor ? "0" : "1"));
      QCOMPARE(saved.ReadString("Set", "PanZoom", "absent"), std::string(panZoom ? "0" : "1"));
      // The saved file is also read the way the show reads it, and the content the dialog was
      // given must hold the new value too, without being loaded again.
      TSaverSetting shown;
      ReadSettings(saved, "/b/", shown);
      QCOMPARE(shown.OwnShowPerMonitor, !perMonitor);
      QCOMPARE(shown.PanZoom, !panZoom);
      QCOMPARE(personal.content.SaverSetting.PanZoom, !panZoom);
    }
  }

  // The Monitor column shows each folder's monitor; with a show per monitor
  // Alt+N picks it for the selected folder, Alt+L turns the blurred
  // backdrop on, and OK writes both where the show reads them. Without a
  // show per monitor the box is off.
  void MonitorColumnAndBlurBoxLoadAndOkSavesThem() {
    {
      // The inner scope ends this form and its scratch folder before the next Personal points
      // XDG_CONFIG_HOME elsewhere.
      Personal personal(kTwoFolders);
      TDistributeConfigForm form(personal.content);
      Open(form);
      QVERIFY(!Child<QComboBox>(form, "MonitorBox")->isEnabled());
    }
    // /a has no entry under FolderMonitors and so shows All, /b shows 2 and /c shows 7.
    Personal personal(
        "[Set]\nOwnShowPerMonitor=1\n[PictureFolders]\n/a=1\n/b=0\n/c=1\n"
        "[FolderMonitors]\n/b=2\n/c=7\n");
    TDistributeConfigForm form(personal.content);
    Open(form);
    auto* list = Child<QTreeWidget>(form, "FolderList");
    QCOMPARE(list->headerItem()->text(2), QString("Monitor"));
    QCOMPARE(list->topLevelItem(0)->text(2), QString("All"));
    QCOMPARE(list->topLevelItem(1)->text(2), QString("2"));
    QCOMPARE(list->topLevelItem(2)->text(2), QString("7"));  // not plugged in: kept
    auto* blur = Child<QCheckBox>(form, "BlurCheck");
    QVERIFY(!blur->isChecked());
    Mnemonic(form, Qt::Key_Y);
    Mnemonic(form, Qt::Key_F);  // /a selected
    Mnemonic(form, Qt::Key_N);
    QCOMPARE(QApplication::focusWidget(), Child<QWidget>(form, "MonitorBox"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(list->topLevelItem(0)->text(2), QString("1"));
    // Selecting another row must bring that row's monitor into the box, here /b's 2, without
    // changing the row. Home then picks the first entry, All.
    list->setCurrentItem(list->topLevelItem(1));
    QCOMPARE(Child<QComboBox>(form, "MonitorBox")->currentText(), QString("2"));
    QTest::keyClick(Child<QComboBox>(form, "MonitorBox"), Qt::Key_Home);
    QCOMPARE(list->topLevelItem(1)->text(2), QString("All"));
    Mnemonic(form, Qt::Key_L);
    QVERIFY(blur->isChecked());
    auto* pairs = Child<QCheckBox>(form, "PairsCheck");
    QVERIFY(!pairs->isChecked());
    Mnemonic(form, Qt::Key_I);
    QVERIFY(pairs->isChecked());
    Mnemonic(form, Qt::Key_O);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    // All is stored by leaving the folder out, so /b, set back to All, has no key. /a gained its
    // 1, and /c keeps the 7 though it was never selected.
    QCOMPARE(personal.Section("FolderMonitors"), std::string("/a=1;/c=7;"));
    const SettingsIni saved(personal.settingsPath);
    QCOMPARE(saved.ReadString("Set", "BlurBackdrop", "absent"), std::string("1"));
    QVERIFY(personal.content.SaverSetting.BlurBackdrop);
    QCOMPARE(saved.ReadString("Set", "PortraitPairs", "absent"), std::string("1"));
    QVERIFY(personal.content.SaverSetting.PortraitPairs);
  }

  // A folder whose name the settings file cannot carry back is refused,
  // saying so, and not listed.
  void UnstorableFolderIsRefusedWithANote() {
    Personal personal(kTwoFolders);
    TDistributeConfigForm form(personal.content);
    // "**" is how the file spells "=", so this name would be read back as /p/a=b, a different
    // folder.
    QString chosen = "/p/a**b";
    // The lambda holds `chosen` by reference, so assigning to it further down changes what the
    // next Alt+A returns.
    form.findChild<TPersonalPage*>()->SetFolderChooser(
        [&](QWidget*, const QString&, const QString&) { return chosen; });
    Open(form);
    Mnemonic(form, Qt::Key_Y);
    Mnemonic(form, Qt::Key_A);
    auto* note = Child<QLabel>(form, "FolderNote");
    QVERIFY(note->isVisible() && note->text().contains("/p/a**b"));
    QCOMPARE(Child<QTreeWidget>(form, "FolderList")->topLevelItemCount(), 2);
    chosen = "/p/fine";
    Mnemonic(form, Qt::Key_A);
    // An accepted folder must also clear the note left by the refused one.
    QVERIFY(!note->isVisible());
    QCOMPARE(Child<QTreeWidget>(form, "FolderList")->topLevelItemCount(), 3);
  }

  // Folder names are Linux paths, stored as the file held them: two that
  // differ only in letter case stay two, and a music folder whose name is
  // not UTF-8 keeps its bytes.
  void OkKeepsFolderNamesByteForByte() {
    // The byte E9 starts a three-byte sequence in UTF-8, but a "t" or "=" follows it, so the name
    // cannot pass through QString and back unchanged.
    Personal personal(
        "[PictureFolders]\n/a/Photos=1\n/a/photos=0\n[MusicFolders]\n/m/\xe9t\xe9=1\n");
    TDistributeConfigForm form(personal.content);
    Open(form);
    QCOMPARE(Child<QTreeWidget>(form, "FolderList")->topLevelItemCount(), 2);
    Mnemonic(form, Qt::Key_O);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    // Compares raw bytes, as going through SettingsIni or QString could hide a change. A file that
    // cannot be read becomes "" and fails both searches.
    const std::string saved = ReadFileBytes(personal.settingsPath, 1 << 20).value_or("");
    QVERIFY2(saved.find("[PictureFolders]\n/a/Photos=1\n/a/photos=0\n") != std::string::npos,
             saved.c_str());
    QVERIFY2(saved.find("[MusicFolders]\n/m/\xe9t\xe9=1\n") != std::string::npos, saved.c_str());
  }

  void CancelAndEscapeWriteNothing() {
    // Escape is no mnemonic, so it is sent to the form itself, while Cancel is reached by Alt+C.
    // The keys before that add a folder and switch two boxes, so there are changes to throw away,
    // in the content in memory as well as on disk.
    for (const Qt::Key key : {Qt::Key_C, Qt::Key_Escape}) {
      Personal personal(kTwoFolders);
      TDistributeConfigForm form(personal.content);
      form.findChild<TPersonalPage*>()->SetFolderChooser(
          [](QWidget*, const QString&, const QString&) { return QString("/x"); });
      Open(form);
      Mnemonic(form, Qt::Key_Y);
      Mnemonic(form, Qt::Key_A);
      Mnemonic(form, Qt::Key_Z);
      Mnemonic(form, Qt::Key_D);
      if (key == Qt::Key_C) {
        Mnemonic(form, key);
      } else {
        QTest::keyClick(&form, key);
      }
      QCOMPARE(form.result(), int(QDialog::Rejected));
      QVERIFY(!FileExists(personal.settingsPath));
      QVERIFY(!personal.content.Personal.PanZoom && !personal.content.Personal.OwnShowPerMonitor);
    }
  }
};

}  // namespace
}  // namespace tovrin

// Supplies a main() that creates the QApplication the widgets need. The Q_OBJECT class is defined
// in a .cpp file, so its moc code has to be included here as well.
QTEST_MAIN(tovrin::PersonalPageTest)
#include "personal_page_test.moc"
