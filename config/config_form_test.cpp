// The settings dialog driven through its real widgets with key and mouse
// events, offscreen, on settings files written by each test.
#include <unistd.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "config/config_controls.h"
#include "config/config_form.h"
#include "content/file_util.h"
#include "content/media_list.h"
#include "content/registry_overrides.h"
#include "content/saver_content.h"
#include "content/test_folder.h"
#include "platform/user_store.h"
#include "tests/harness/form_fixtures.h"

namespace tovrin {
namespace {

// A saver under test (or, with `payload`, one that counts as packaged) whose
// settings file holds `ini`, loaded the way the program loads it.
struct Saver {
  // The paths, the payload flag and Ini are filled in before ReadSettings and ReadMediaList run,
  // because both are handed the same content. Only the Music list is loaded, which is what decides
  // whether the music box can be used. Giving `payload` as true makes the saver count as packaged,
  // so OK also writes the per-user store.
  explicit Saver(const QString& ini, bool payload = false) {
    settingsPath = folder.Write("Sea.002", ini.toStdString());
    builder = folder.MakeFolder("builder");
    // Only the path is set; no program file is created here. The parts are joined without a
    // separator, so Path() has to end in one.
    content.ProgramPath = folder.Path() + "Sea.scr";
    content.SettingsFile = settingsPath;
    content.BuilderFolder = builder;
    content.UserStorePath = folder.Path() + "registry.reg";
    content.HasPayload = payload;
    content.Ini = std::make_unique<SettingsIni>(settingsPath);
    ReadSettings(content);
    ReadMediaList(content, "Music", content.SaverSetting.Music);
  }

  // The value of "Section/Key" in the settings file as it is on disk now.
  QString Stored(const QString& sectionKey) const {
    // The file is parsed afresh on each call, so the answer is what OK really saved and not what
    // content.Ini holds in memory. `sectionKey` needs its slash, since parts[1] is read unchecked.
    // An absent key comes back as "<missing>", which keeps it apart from a key with an empty
    // value.
    const QStringList parts = sectionKey.split('/');
    const SettingsIni ini(settingsPath);
    return QString::fromStdString(
        ini.ReadString(parts[0].toStdString(), parts[1].toStdString(), "<missing>"));
  }

  // Declared first, so it is built before the constructor body writes into it and destroyed last,
  // after content and the Ini object that content owns.
  TestFolder folder;
  std::string settingsPath;
  std::string builder;
  SaverContent content;
};

// Goes through the button instead of calling accept(), so the form's own OK handling (store, save,
// then accept or stay open) is what the tests see.
void ClickOk(TDistributeConfigForm& form) {
  QTest::mouseClick(Child<QPushButton>(form, "_BtnOK"), Qt::LeftButton);
}

// "enabled,checked" / "disabled,unchecked" / for spin edits the value / for
// the colour box the entry text.
QString StateOf(const TDistributeConfigForm& form, const QString& name) {
  // A name that is not found gives a text rather than a null pointer, so a misspelt or removed
  // control shows up as a readable mismatch in the caller's QCOMPARE.
  QWidget* widget = form.findChild<QWidget*>(name);
  if (!widget) return "<missing>";
  if (auto* spin = qobject_cast<QSpinBox*>(widget)) return QString::number(spin->value());
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText();
  // Check boxes and radio buttons share this branch, because both derive from QAbstractButton.
  // Enabled and checked are reported separately, since a disabled box may keep its mark.
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    return QString(button->isEnabled() ? "enabled," : "disabled,") +
           (button->isChecked() ? "checked" : "unchecked");
  }
  return "<other>";
}

// Qt Test calls the private slots in the order declared, and a slot named with "_data" supplies
// the rows for the slot of the same name, which then runs once per row. The class has no fields:
// each test builds its own Saver and form, so no test depends on what an earlier one stored.
class ConfigFormTest : public QObject {
  Q_OBJECT

 private slots:
  void LoadsAndStores_data();
  void LoadsAndStores();
  void EnablingRuleFollowsClicks();
  void Links_data();
  void Links();
  void BannerUrl_data();
  void BannerUrl();
  void NoUserSettingHidesTabs_data();
  void NoUserSettingHidesTabs();
  void OkWritesPerUserStoreOnlyWithPayload_data();
  void OkWritesPerUserStoreOnlyWithPayload();
  void CancelEscapeAndCloseStoreNothing_data();
  void CancelEscapeAndCloseStoreNothing();
  void KeyboardUse();
  void SpinEditsClampWhenLeft_data();
  void SpinEditsClampWhenLeft();
  void CustomColourFromTheColourDialog();
  void ReadmeIsCappedAndMadeSafe_data();
  void ReadmeIsCappedAndMadeSafe();
  void BadInputStillOpens();
  void FailedSaveKeepsTheDialogOpen();
  void NothingCutOff();
  void FooterNamesTheInstalledManualOrNothing();
};

// Each row gives a settings file, the states the controls must show after loading, and the values
// the file must hold after OK is clicked with nothing changed. Together they show both how odd
// values are brought into range and that good values survive the round trip.
void ConfigFormTest::LoadsAndStores_data() {
  QTest::addColumn<QString>("ini");
  QTest::addColumn<QStringList>("shown");   // "Control=state"
  QTest::addColumn<QStringList>("stored");  // "Section/Key=value" after OK

  // PlayMusic=1 with no entry under [Music] leaves nothing to play, so the box is disabled and
  // unchecked, and OK turns the stored 1 into 0.
  QTest::newRow("empty music list")
      << "[Set]\nPlayMusic=1\n"
      << QStringList{"PlayMusicCheck=disabled,unchecked"} << QStringList{"Set/PlayMusic=0"};
  QTest::newRow("music present") << "[Set]\nPlayMusic=1\n[Music]\nsong.mp3=1\n"
                                 << QStringList{"PlayMusicCheck=enabled,checked"}
                                 << QStringList{"Set/PlayMusic=1"};
  // With position 0 and no caption texts the box is unavailable. OK stores the unchecked box as
  // ForceHide=1 and leaves Position at 0.
  QTest::newRow("captions off, no caption keys")
      << "[Caption]\nPosition=0\nForceHide=0\n"
      << QStringList{"CaptionCheck=disabled,unchecked"}
      << QStringList{"Caption/ForceHide=1", "Caption/Position=0"};
  // A single entry under [captions] is enough to enable the box, and ForceHide=0 checks it.
  // Position 0 together with a checked box is stored as 4, while the row above, unchecked, keeps
  // its 0.
  QTest::newRow("captions of single pictures enable the box")
      << "[Caption]\nPosition=0\nForceHide=0\n[captions]\na.jpg=Harbour\n"
      << QStringList{"CaptionCheck=enabled,checked"}
      << QStringList{"Caption/ForceHide=0", "Caption/Position=4"};
  // Hiding captions must not lose their place: ForceHide alone carries the unchecked box, and
  // Position stays 2.
  QTest::newRow("caption position set, hidden")
      << "[Caption]\nPosition=2\nForceHide=1\n"
      << QStringList{"CaptionCheck=enabled,unchecked"}
      << QStringList{"Caption/ForceHide=1", "Caption/Position=2"};
  // A "$" marks a hexadecimal number, and the colour keeps blue in its highest byte: $FF0000 is
  // shown as Blue and written back in decimal as 255 * 65536 = 16711680.
  QTest::newRow("values in range")
      << "[Set]\nImageSize=1\nImageSequence=0\nImageInterval=250\nEffectSpeed2=4\n"
         "BackgroundColor=$FF0000\n"
      << QStringList{"OriginalRadio=enabled,checked", "NormalizeRadio=enabled,checked",
                     "IntervalEdit=250", "SpeedEdit=4", "BackcolorCb=Blue"}
      << QStringList{"Set/ImageSize=1", "Set/ImageSequence=0", "Set/ImageInterval=250",
                     "Set/EffectSpeed2=4", "Set/BackgroundColor=16711680"};
  // The numbers in spin edits are cut to their upper bounds (5000 to 1000, 99 to 5). The choices
  // fall back to their last button: ImageSize 7 and ImageSequence 9 both become 2. $7FFFFFFF ends
  // as the 24-bit 16777215, which is White.
  QTest::newRow("out of range high")
      << "[Set]\nImageSize=7\nImageSequence=9\nImageInterval=5000\nEffectSpeed2=99\n"
         "BackgroundColor=$7FFFFFFF\n"
      << QStringList{"StretchRadio=enabled,checked", "IntelliRadio=enabled,checked",
                     "IntervalEdit=1000", "SpeedEdit=5", "BackcolorCb=White"}
      << QStringList{"Set/ImageSize=2", "Set/ImageSequence=2", "Set/ImageInterval=1000",
                     "Set/EffectSpeed2=5", "Set/BackgroundColor=16777215"};
  // ImageSize -1 becomes 2, not 0, so a choice outside its range gets the same fallback on either
  // side. Spin edits do clamp to the near end, so -4 and 0 both become 1. Colour text that is no
  // number counts as 0, Black.
  QTest::newRow("out of range low and not numbers")
      << "[Set]\nImageSize=-1\nImageInterval=-4\nEffectSpeed2=0\nBackgroundColor=blue-ish\n"
      << QStringList{"StretchRadio=enabled,checked", "IntervalEdit=1", "SpeedEdit=1",
                     "BackcolorCb=Black"}
      << QStringList{"Set/ImageSize=2", "Set/ImageInterval=1", "Set/EffectSpeed2=1",
                     "Set/BackgroundColor=0"};
  // 1193046 is 0x123456, which matches no named entry. The box shows its custom entry and must
  // still hand back the exact number on OK, not the nearest named colour.
  QTest::newRow("colour that has no name")
      << "[Set]\nBackgroundColor=1193046\n"
      << QStringList{"BackcolorCb=Custom..."} << QStringList{"Set/BackgroundColor=1193046"};
  // ShowCursor=1 disables the three exit boxes, but their marks stay and are stored as they were.
  // Clearing them would lose the user's choice once the cursor option is turned off again.
  QTest::newRow("exit boxes disabled keep their marks")
      << "[Set]\nMouseMove=1\nMousePress=0\nKeyboardPress=1\nShowCursor=1\nOnlyEscKeyExit=0\n"
      << QStringList{"MouseMoveCheck=disabled,checked", "MousePressCheck=disabled,unchecked",
                     "KeyboardCheck=disabled,checked", "ShowCursorCheck=enabled,checked"}
      << QStringList{"Set/MouseMove=1", "Set/MousePress=0", "Set/KeyboardPress=1",
                     "Set/ShowCursor=1", "Set/OnlyEscKeyExit=0"};
}

void ConfigFormTest::LoadsAndStores() {
  QFETCH(QString, ini);
  QFETCH(QStringList, shown);
  QFETCH(QStringList, stored);
  Saver saver(ini);
  TDistributeConfigForm form(saver.content);
  Open(form);
  // The controls are compared before OK is clicked, so the loading step is tested alone.
  // section('=', 0, 0) takes the part before the first "=", and the name is put in front of the
  // actual state so that a failure says which control was wrong.
  for (const QString& expected : shown) {
    const QString name = expected.section('=', 0, 0);
    QCOMPARE(name + "=" + StateOf(form, name), expected);
  }
  ClickOk(form);
  QCOMPARE(form.result(), int(QDialog::Accepted));
  QVERIFY(!form.isVisible());
  for (const QString& expected : stored) {
    const QString key = expected.section('=', 0, 0);
    QCOMPARE(key + "=" + saver.Stored(key), expected);
  }
}

// The exit boxes are enabled only while neither ShowCursorCheck nor EscKeyCheck is checked. The
// steps pass through all four combinations: neither, cursor, both, Escape alone, and then neither
// again.
void ConfigFormTest::EnablingRuleFollowsClicks() {
  Saver saver("[Set]\nMouseMove=1\nMousePress=1\nKeyboardPress=0\n");
  TDistributeConfigForm form(saver.content);
  Open(form);
  auto* tabs = Child<QTabWidget>(form, "PageControl1");
  QTabBar* bar = tabs->tabBar();
  // The exit page has to be the current one first, because its boxes are hidden until then and the
  // following clicks and mnemonics are meant for visible controls.
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
  QCOMPARE(tabs->currentIndex(), 1);
  const QStringList groupEnabled = {"MouseMoveCheck=enabled,checked",
                                    "MousePressCheck=enabled,checked",
                                    "KeyboardCheck=enabled,unchecked"};
  const QStringList groupDisabled = {"MouseMoveCheck=disabled,checked",
                                     "MousePressCheck=disabled,checked",
                                     "KeyboardCheck=disabled,unchecked"};
  // Gives the three states in the same "name=state" form and order as the two lists above, so one
  // comparison covers the whole group.
  auto group = [&] {
    QStringList states;
    for (const char* name : {"MouseMoveCheck", "MousePressCheck", "KeyboardCheck"}) {
      states << QString(name) + "=" + StateOf(form, name);
    }
    return states;
  };
  QCOMPARE(group(), groupEnabled);
  auto* showCursor = Child<QCheckBox>(form, "ShowCursorCheck");
  auto* esc = Child<QCheckBox>(form, "EscKeyCheck");
  QTest::mouseClick(showCursor, Qt::LeftButton);
  QCOMPARE(group(), groupDisabled);
  Mnemonic(form, Qt::Key_E);  // "&Exit only when press ESC key "
  QVERIFY(esc->isChecked());
  QTest::mouseClick(showCursor, Qt::LeftButton);
  QCOMPARE(group(), groupDisabled);  // Escape-only still checked
  Mnemonic(form, Qt::Key_E);
  QCOMPARE(group(), groupEnabled);
  // Checked once more so that OK runs while the group is disabled: the marks 1, 1 and 0 from the
  // file must still be stored, next to ShowCursor=1 and OnlyEscKeyExit=0.
  QTest::mouseClick(showCursor, Qt::LeftButton);
  ClickOk(form);
  QCOMPARE(saver.Stored("Set/MouseMove"), "1");
  QCOMPARE(saver.Stored("Set/MousePress"), "1");
  QCOMPARE(saver.Stored("Set/KeyboardPress"), "0");
  QCOMPARE(saver.Stored("Set/ShowCursor"), "1");
  QCOMPARE(saver.Stored("Set/OnlyEscKeyExit"), "0");
}

void ConfigFormTest::Links_data() {
  QTest::addColumn<QString>("ini");
  QTest::addColumn<QString>("clicked");  // the label clicked
  QTest::addColumn<QString>("shown");    // WebsiteLabel's text
  QTest::addColumn<QString>("opened");   // "" = nothing opened

  QTest::newRow("http prefix hidden, full address opened")
      << "[Set]\nWebsite=http://example.org/Sea\n"
      << "WebsiteLabel"
      << "example.org/Sea"
      << "http://example.org/Sea";
  // The prefix is dropped from the label whatever its letter case. The address that reaches the
  // opener has a lower-case scheme because QUrl normalises it.
  QTest::newRow("prefix in capitals") << "[Set]\nWebsite=HTTP://example.org\n"
                                      << "WebsiteLabel"
                                      << "example.org"
                                      << "http://example.org";
  QTest::newRow("https kept") << "[Set]\nWebsite=https://example.org/a\n"
                              << "WebsiteLabel"
                              << "https://example.org/a"
                              << "https://example.org/a";
  // Without a website the label falls back to the mail address, and its click opens that address
  // with "mailto:" in front.
  QTest::newRow("mail address only") << "[Set]\nScrEmail=ann@example.org\n"
                                     << "WebsiteLabel"
                                     << "ann@example.org"
                                     << "mailto:ann@example.org";
  // With both addresses present the two labels part ways: the website label shows the site, and
  // the author's name opens the mail address.
  QTest::newRow("author mails when both are set")
      << "[Set]\nAuthor=Ann\nWebsite=http://example.org\nScrEmail=ann@example.org\n"
      << "AuthorLabel"
      << "example.org"
      << "mailto:ann@example.org";
  // The text after "?" would become mailto parameters, here one that names a file to attach, and
  // IsOpenableLink takes no parameters. The label still shows the text in full.
  QTest::newRow("mail parameters refused") << "[Set]\nScrEmail=ann@example.org?attach=/etc/passwd\n"
                                           << "WebsiteLabel"
                                           << "ann@example.org?attach=/etc/passwd"
                                           << "";
  // The mail address has moved to the website label here, so the author's name is plain text and a
  // click on it must open nothing.
  QTest::newRow("author is no link without a website")
      << "[Set]\nAuthor=Ann\nScrEmail=ann@example.org\n"
      << "AuthorLabel"
      << "ann@example.org"
      << "";
  QTest::newRow("no scheme: web address") << "[Set]\nWebsite=www.example.org\n"
                                          << "WebsiteLabel"
                                          << "www.example.org"
                                          << "http://www.example.org";
  QTest::newRow("file address refused") << "[Set]\nWebsite=file:///etc/passwd\n"
                                        << "WebsiteLabel"
                                        << "file:///etc/passwd"
                                        << "";
  QTest::newRow("other scheme refused") << "[Set]\nWebsite=smb://host/share\n"
                                        << "WebsiteLabel"
                                        << "smb://host/share"
                                        << "";
  QTest::newRow("script text refused") << "[Set]\nWebsite=javascript:alert(1)\n"
                                       << "WebsiteLabel"
                                       << "javascript:alert(1)"
                                       << "";
  // An http address with a host can still be refused: the backquotes and spaces in its path keep
  // it from being opened, though the label shows it.
  QTest::newRow("shell text refused") << "[Set]\nWebsite=http://x.org/`touch y`; rm -rf ~\n"
                                      << "WebsiteLabel"
                                      << "x.org/`touch y`; rm -rf ~"
                                      << "";
}

void ConfigFormTest::Links() {
  QFETCH(QString, ini);
  QFETCH(QString, clicked);
  QFETCH(QString, shown);
  QFETCH(QString, opened);
  Saver saver(ini);
  TDistributeConfigForm form(saver.content);
  QStringList urls;
  // The opener is replaced before the form is shown, so no click can start a real browser or mail
  // program. Returning true tells the form that the address was opened.
  form.SetLinkOpener([&](const QUrl& url) {
    urls << url.toString();
    return true;
  });
  Open(form);
  QCOMPARE(Child<QLabel>(form, "WebsiteLabel")->text(), shown);
  // The temporary byte array behind constData() lives until the end of this statement, which is
  // long enough for the lookup by name. The click goes to a real label, so the form's own mapping
  // from label to address is used.
  QTest::mouseClick(Child<QLabel>(form, clicked.toLatin1().constData()), Qt::LeftButton);
  QCOMPARE(urls, opened.isEmpty() ? QStringList{} : QStringList{opened});
}

void ConfigFormTest::BannerUrl_data() {
  QTest::addColumn<QString>("url");
  QTest::addColumn<bool>("picture");  // the banner file is a real picture
  QTest::addColumn<bool>("visible");
  QTest::addColumn<QString>("opened");

  QTest::newRow("no scheme gets http") << "example.org/b" << true << true << "http://example.org/b";
  QTest::newRow("scheme kept") << "https://example.org/b" << true << true
                               << "https://example.org/b";
  QTest::newRow("other scheme refused") << "ftp://example.org/b" << true << true << "";
  QTest::newRow("empty opens nothing") << "" << true << true << "";
  // The address alone would be openable, as in the first row. What keeps it from opening is that a
  // file which cannot be read as a picture leaves the banner hidden, with nothing to click.
  QTest::newRow("not a picture: hidden") << "example.org/b" << false << false << "";
}

void ConfigFormTest::BannerUrl() {
  QFETCH(QString, url);
  QFETCH(bool, picture);
  QFETCH(bool, visible);
  QFETCH(QString, opened);
  // The banner gets a folder of its own because the settings text must already contain its path,
  // and the Saver with its folder is built from that text.
  TestFolder files;
  const std::string banner = files.Path() + "banner.png";
  if (picture) {
    QImage image(200, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QVERIFY(image.save(QString::fromStdString(banner)));
  } else {
    // The file exists and has a picture's name, but its bytes are no picture, so the form has to
    // judge it by loading it and not by its name or presence.
    files.Write("banner.png", std::string(5000, '\x7f'));
  }
  Saver saver("[Set]\nScrName=Sea\nBuild_UseBanner=1\nBuild_HideTitle=1\nBuild_BannerImage=" +
              QString::fromStdString(banner) + "\nBuild_BannerURL=" + url + "\n");
  TDistributeConfigForm form(saver.content);
  QStringList urls;
  form.SetLinkOpener([&](const QUrl& link) {
    urls << link.toString();
    return true;
  });
  Open(form);
  auto* image = Child<QLabel>(form, "BannerImage");
  QCOMPARE(image->isVisible(), visible);
  // A hidden banner cannot be clicked, so the address is not checked for that row.
  if (!visible) return;
  // With the title hidden the banner covers the header labels.
  QCOMPARE(image->parentWidget()->childAt(10, 30), image);
  QTest::mouseClick(image, Qt::LeftButton);
  QCOMPARE(urls, opened.isEmpty() ? QStringList{} : QStringList{opened});
}

// The list holds one entry per page in tab order: options, exit, readme. NoUserSetting=1 takes
// away the first two, and the readme's tab is shown only when there is a text.
void ConfigFormTest::NoUserSettingHidesTabs_data() {
  QTest::addColumn<QString>("readme");
  QTest::addColumn<QList<bool>>("tabsShown");
  QTest::newRow("empty readme") << "" << QList<bool>{false, false, false};
  QTest::newRow("with readme") << "Read me first." << QList<bool>{false, false, true};
}

void ConfigFormTest::NoUserSettingHidesTabs() {
  QFETCH(QString, readme);
  QFETCH(QList<bool>, tabsShown);
  Saver saver("[Set]\nNoUserSetting=1\n");
  // Written before the form is built, since the form finds the readme in the builder folder. With
  // an empty row no file is created at all, so that case also covers a missing readme.
  if (!readme.isEmpty()) saver.folder.Write("builder/readme.txt", readme.toStdString());
  TDistributeConfigForm form(saver.content);
  Open(form);
  auto* tabs = Child<QTabWidget>(form, "PageControl1");
  QList<bool> shown;
  for (int i = 0; i < tabs->count(); ++i) shown << tabs->isTabVisible(i);
  QCOMPARE(shown, tabsShown);
  // The readme page stays the current one even when its own tab is hidden; otherwise the settings
  // that were to be withheld could still be on view.
  QCOMPARE(tabs->currentIndex(), 2);
  QCOMPARE(tabs->currentWidget()->objectName(), "ReadmeSheet");
  QCOMPARE(Child<QPlainTextEdit>(form, "memo1")->toPlainText(), readme);
}

void ConfigFormTest::OkWritesPerUserStoreOnlyWithPayload_data() {
  QTest::addColumn<bool>("payload");
  QTest::newRow("saver under test") << false;
  QTest::newRow("packaged saver") << true;
}

void ConfigFormTest::OkWritesPerUserStoreOnlyWithPayload() {
  QFETCH(bool, payload);
  Saver saver("[Set]\nImageInterval=5\n", payload);
  TDistributeConfigForm form(saver.content);
  Open(form);
  auto* interval = Child<QSpinBox>(form, "IntervalEdit");
  interval->setFocus();
  // Selecting all first makes the typed digits replace the 5 from the file; otherwise they would
  // be added to it.
  QTest::keyClick(interval, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(interval, "42");
  Mnemonic(form, Qt::Key_O);
  QCOMPARE(form.result(), int(QDialog::Accepted));
  QCOMPARE(saver.Stored("Set/ImageInterval"), "42");
  // The store is opened anew from its path, so this reads what was written to disk. Without a
  // payload neither the key nor the file itself may exist.
  const UserStore store(saver.content.UserStorePath);
  const auto key = store.OpenKey(OverrideKey(saver.content));
  QCOMPARE(key.has_value(), payload);
  QCOMPARE(FileExists(saver.content.UserStorePath), payload);
  // `key` may be read here because a failed QCOMPARE above would already have left the function.
  // The -1 stands outside the control's range, so a missing value cannot pass for a stored one.
  if (payload) QCOMPARE(key->ReadInteger("ImageInterval").value_or(-1), 42);
}

void ConfigFormTest::CancelEscapeAndCloseStoreNothing_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("Cancel clicked") << "click";
  QTest::newRow("Alt+C") << "mnemonic";
  QTest::newRow("Escape") << "escape";
  QTest::newRow("close box") << "close";
}

void ConfigFormTest::CancelEscapeAndCloseStoreNothing() {
  QFETCH(QString, how);
  // OK would change this file even without the user's change, since Position=0 with a caption text
  // is stored as 4. Together with `payload` set to true, this makes a store on any of the four
  // ways out visible in the file or in the per-user store.
  const QString ini = "[Set]\nImageInterval=5\n[Caption]\nPosition=0\n[captions]\na.jpg=x\n";
  Saver saver(ini, true);
  TDistributeConfigForm form(saver.content);
  Open(form);
  Mnemonic(form, Qt::Key_H);  // S&huffle
  QVERIFY(Child<QRadioButton>(form, "RandomizeRadio")->isChecked());
  if (how == "click") QTest::mouseClick(Child<QPushButton>(form, "Button1"), Qt::LeftButton);
  if (how == "mnemonic") Mnemonic(form, Qt::Key_C);
  // Sent to the widget that has the focus, as a real key press would be, so the key has to find
  // its way up to the dialog.
  if (how == "escape") QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  if (how == "close") form.close();
  QCOMPARE(form.result(), int(QDialog::Rejected));
  QVERIFY(!form.isVisible());
  // Compares the whole text of the file and not single keys, so that a rewrite with the same
  // values but another layout or extra keys also fails.
  QCOMPARE(QString::fromStdString(ReadAll(saver.settingsPath)), ini);
  QVERIFY(!FileExists(saver.content.UserStorePath));
}

void ConfigFormTest::KeyboardUse() {
  // The song and the caption position keep PlayMusicCheck and CaptionCheck enabled, since Tab
  // would skip disabled boxes. ImageSize=0 and ImageSequence=1 decide at which button each radio
  // group is entered.
  Saver saver(
      "[Set]\nImageSize=0\nImageSequence=1\nPlayMusic=0\nKeyboardPress=0\n[Music]\nsong.mp3=1\n["
      "Caption]\nPosition="
      "1\n");
  TDistributeConfigForm form(saver.content);
  Open(form);
  QCOMPARE(QApplication::focusWidget(), Child<QWidget>(form, "Button1"));
  // Enter clicks the focused button, as everywhere; elsewhere OK is the
  // default.
  Child<QWidget>(form, "SpeedEdit")->setFocus();
  QVERIFY(Child<QPushButton>(form, "_BtnOK")->isDefault());
  Child<QWidget>(form, "Button1")->setFocus();

  // Tab walks the visible page in reading order, then the buttons and the
  // page tabs; each radio group is one stop, entered at its checked button
  // (arrows move inside it).
  QStringList order;
  // The round has ten stops, starting from Button1. Twelve steps go through all of them and two
  // further, which shows that the order wraps to the page tabs and the first group.
  for (int i = 0; i < 12; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    order << QApplication::focusWidget()->objectName();
  }
  QCOMPARE(order,
           (QStringList{"qt_tabwidget_tabbar", "OptimizationRadio", "RandomizeRadio", "BackcolorCb",
                        "IntervalEdit", "SpeedEdit", "PlayMusicCheck", "CaptionCheck", "_BtnOK",
                        "Button1", "qt_tabwidget_tabbar", "OptimizationRadio"}));

  // The arrows move inside a group.
  Child<QWidget>(form, "RandomizeRadio")->setFocus();
  // Moving with the arrow also checks the button reached, and this is the ImageSequence=2 found in
  // the file at the end.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  QCOMPARE(QApplication::focusWidget(), Child<QWidget>(form, "IntelliRadio"));
  QVERIFY(Child<QRadioButton>(form, "IntelliRadio")->isChecked());

  // Mnemonics reach every control of the page, and Enter is OK.
  Mnemonic(form, Qt::Key_G);
  QVERIFY(Child<QRadioButton>(form, "OriginalRadio")->isChecked());
  Mnemonic(form, Qt::Key_M);
  QVERIFY(Child<QCheckBox>(form, "PlayMusicCheck")->isChecked());
  Mnemonic(form, Qt::Key_T);
  QCOMPARE(QApplication::focusWidget(), Child<QWidget>(form, "SpeedEdit"));
  // One step up. The file has no EffectSpeed2, so the 4 stored at the end means that the edit
  // began at 3.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
  Mnemonic(form, Qt::Key_X);
  QCOMPARE(Child<QTabWidget>(form, "PageControl1")->currentIndex(), 1);
  // Works only after Alt+X has brought up the exit page, because the mnemonic of a hidden box does
  // nothing. It turns KeyboardPress from 0 to 1 and leaves the focus on a check box, so the Enter
  // that follows goes to the default button, OK.
  Mnemonic(form, Qt::Key_K);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QCOMPARE(form.result(), int(QDialog::Accepted));
  QCOMPARE(saver.Stored("Set/ImageSize"), "1");
  QCOMPARE(saver.Stored("Set/PlayMusic"), "1");
  QCOMPARE(saver.Stored("Set/EffectSpeed2"), "4");
  QCOMPARE(saver.Stored("Set/KeyboardPress"), "1");
  QCOMPARE(saver.Stored("Set/ImageSequence"), "2");
}

void ConfigFormTest::SpinEditsClampWhenLeft_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<int>("interval");
  QTest::newRow("in range") << "42" << 42;
  QTest::newRow("above") << "5000" << 1000;
  QTest::newRow("zero") << "0" << 1;
  QTest::newRow("negative") << "-3" << 1;
  QTest::newRow("not a number") << "abc" << 1;
  QTest::newRow("empty") << "" << 1;
  QTest::newRow("huge") << "99999999999999" << 1000;
}

void ConfigFormTest::SpinEditsClampWhenLeft() {
  QFETCH(QString, typed);
  QFETCH(int, interval);
  // 7 is none of the expected results, so a value left over from the file cannot pass for the
  // outcome of the typing.
  Saver saver("[Set]\nImageInterval=7\n");
  TDistributeConfigForm form(saver.content);
  Open(form);
  Mnemonic(form, Qt::Key_N);
  auto* edit = Child<QSpinBox>(form, "IntervalEdit");
  QCOMPARE(QApplication::focusWidget(), edit);
  // The field is emptied by hand first, so that the row with no text really leaves it empty
  // instead of keeping the 7.
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, typed);
  // Leaving the field is what brings the text into range: 5000 becomes 1000, and empty text or
  // letters become 1. The 14-digit row does not fit an int and must still end at the upper bound.
  // The text is checked as well as the value, so no stale digits stay on view.
  QTest::keyClick(edit, Qt::Key_Tab);
  QCOMPARE(edit->value(), interval);
  QCOMPARE(edit->text(), QString::number(interval));
  // The arrows stay inside the range.
  edit->setFocus();
  // Pushes towards the bound where the value stands: up from 1000, down from 1. The row with 42
  // merely steps down within the range.
  QTest::keyClick(edit, interval == 1000 ? Qt::Key_Up : Qt::Key_Down);
  QVERIFY(edit->value() >= 1 && edit->value() <= 1000);
}

void ConfigFormTest::CustomColourFromTheColourDialog() {
  Saver saver("[Set]\nBackgroundColor=$FF\n");
  TDistributeConfigForm form(saver.content);
  Open(form);
  auto* box = Child<TColorBox>(form, "BackcolorCb");
  QCOMPARE(box->currentText(), "Red");
  // Answer the real colour dialog once it runs: first cancel, then choose.
  auto answer = [](bool choose) {
    // The colour dialog runs its own event loop inside the key click below, so the answer has to
    // be queued beforehand. The zero timer then fires in that inner loop, and the key click
    // returns once the dialog is closed.
    QTimer::singleShot(0, [choose] {
      auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      // The new colour is set in both cases, so the cancelled run proves that a colour picked and
      // then rejected is not taken over.
      dialog->setCurrentColor(QColor(0x12, 0x34, 0x56));
      choose ? dialog->accept() : dialog->reject();
    });
  };
  box->setFocus();
  answer(false);
  QTest::keyClick(box, Qt::Key_End);  // "Custom..." is the last entry
  // After the cancel the box is back on its former entry and does not stay on "Custom...". That
  // also lets the second End key change the entry again and reopen the dialog.
  QCOMPARE(box->currentText(), "Red");
  answer(true);
  QTest::keyClick(box, Qt::Key_End);
  QCOMPARE(box->currentText(), "Custom...");
  ClickOk(form);
  // Red 0x12, green 0x34 and blue 0x56 are stored with blue highest, as 0x563412, which the file
  // holds in decimal as 5649426.
  QCOMPARE(saver.Stored("Set/BackgroundColor"), QString::number(0x563412));
}

void ConfigFormTest::ReadmeIsCappedAndMadeSafe_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("shown");  // "" = check the size cap only
  QTest::newRow("utf-8") << QByteArray("Mer \xc3\xa9t\xc3\xa9\r\nline 2")
                         << "Mer \u00e9t\u00e9\nline 2";
  // 0xE9 followed by a plain CR is not valid UTF-8, so the whole text is read as Latin-1. The lone
  // CR counts as a line end, just as CR LF does in the row above.
  QTest::newRow("latin-1") << QByteArray("caf\xe9\rend") << "caf\u00e9\nend";
  // The length is given because the bytes contain a zero, at which the plain constructor would
  // stop. Each of the four control bytes is replaced by U+FFFD, while the tab stays.
  QTest::newRow("binary") << QByteArray("PK\x03\x04\x00\x01\tx", 8)
                          << "PK\ufffd\ufffd\ufffd\ufffd\tx";
  QTest::newRow("huge") << QByteArray(3 << 20, 'a') << "";
  // With the limit at 1048576 bytes, 1048575 letters leave room for just the first byte of the
  // two-byte character that follows. The half character must not show up as a replacement mark.
  QByteArray cut(TDistributeConfigForm::kReadmeLimit - 1, 'b');
  cut += "\xc3\xa9\xc3\xa9";
  QTest::newRow("cut inside a character") << cut << "";
}

void ConfigFormTest::ReadmeIsCappedAndMadeSafe() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, shown);
  Saver saver("[Set]\n");
  saver.folder.Write("builder/readme.txt", bytes.toStdString());
  TDistributeConfigForm form(saver.content);
  Open(form);
  const QString text = Child<QPlainTextEdit>(form, "memo1")->toPlainText();
  if (!shown.isEmpty()) {
    QCOMPARE(text, shown);
  } else {
    // The lower bound is one less than the limit because a character cut in two may be dropped.
    // The upper bound holds for the file of three times the limit.
    QVERIFY(text.size() <= TDistributeConfigForm::kReadmeLimit);
    QVERIFY(text.size() >= TDistributeConfigForm::kReadmeLimit - 1);
    QVERIFY(!text.contains(QChar(0xFFFD)));
  }
}

void ConfigFormTest::BadInputStillOpens() {
  TestFolder files;
  // The bytes begin like a GIF under a PNG name, so neither the name nor the first bytes are
  // enough to make the banner visible.
  files.Write("fake.png", "GIF89a but not really");
  const QString website = "http://example.org/" + QString(10000, 'w');
  Saver saver("[Set]\nScrName=" + QString(500, 'T') + "\nAuthor=" + QString(3000, 'A') +
              "\nWebsite=" + website +
              "\nImageSize=7\nImageSequence=-2\nImageInterval=-60\n"
              "EffectSpeed2=0\nBackgroundColor=not a colour\nBuild_UseBanner=1\n"
              "Build_BannerImage=" +
              QString::fromStdString(files.Path()) +
              "fake.png\n"
              "[Caption]\nPosition=77\n");
  TDistributeConfigForm form(saver.content);
  QStringList urls;
  form.SetLinkOpener([&](const QUrl& url) {
    urls << url.toString();
    return true;
  });
  Open(form);
  QVERIFY(!Child<QLabel>(form, "BannerImage")->isVisible());
  auto* strip = Child<QWidget>(form, "Shape1");
  for (const char* name : {"title_label", "AuthorLabel", "WebsiteLabel"}) {
    // geometry() is relative to the label's parent, so the comparison with the strip's own
    // rectangle holds for labels placed directly in the strip.
    const QRect placed = Child<QLabel>(form, name)->geometry();
    QVERIFY2(strip->rect().contains(placed), name);
  }
  // Long texts share the strip: the title keeps room beside the author.
  auto* title = Child<QLabel>(form, "title_label");
  QVERIFY(title->width() > 100);
  QVERIFY(title->geometry().right() < Child<QLabel>(form, "AuthorLabel")->x());
  // The hint has to stay short enough to show on a screen, though the address behind it has 10019
  // characters. The click further down proves that the shortening touches only what is shown.
  QVERIFY(Child<QLabel>(form, "WebsiteLabel")->toolTip().size() < 400);
  QTest::mouseClick(Child<QLabel>(form, "WebsiteLabel"), Qt::LeftButton);
  QCOMPARE(urls.size(), 1);
  QCOMPARE(urls[0].size(), website.size());  // the whole address, not the shown part
  ClickOk(form);
  QCOMPARE(saver.Stored("Set/ImageSize"), "2");
  QCOMPARE(saver.Stored("Set/ImageSequence"), "2");
  QCOMPARE(saver.Stored("Set/ImageInterval"), "1");
  QCOMPARE(saver.Stored("Set/EffectSpeed2"), "1");
  QCOMPARE(saver.Stored("Set/BackgroundColor"), "0");
}

void ConfigFormTest::FailedSaveKeepsTheDialogOpen() {
  Saver saver("[Set]\nImageInterval=5\n");
  // A settings file in a folder that does not exist cannot be saved.
  saver.content.Ini = std::make_unique<SettingsIni>(saver.folder.Path() + "gone/Sea.002");
  TDistributeConfigForm form(saver.content);
  Open(form);
  ClickOk(form);
  QVERIFY(!form.LastStoreSucceeded());
  QVERIFY(form.isVisible());
  // The message box is waited for because the click on OK has already returned with the form still
  // open; the box need not exist at that moment.
  QVERIFY(QTest::qWaitFor([&] { return form.findChild<QMessageBox*>("SaveFailedMessage"); }));
  auto* message = form.findChild<QMessageBox*>("SaveFailedMessage");
  QVERIFY(message->text().contains("gone/Sea.002"));
  // Closed before Cancel is clicked, since a modal box would keep the click from the form. The
  // Cancel then shows that the dialog can still be used and left after a failed save.
  message->accept();
  QTest::mouseClick(Child<QPushButton>(form, "Button1"), Qt::LeftButton);
  QCOMPARE(form.result(), int(QDialog::Rejected));
}

// Run also with QT_SCALE_FACTOR=2 (a second CTest entry).
void ConfigFormTest::NothingCutOff() {
  // Title, author, website, a song and a readme are all given, so that as many labels, boxes and
  // tabs as possible have something to show when they are measured.
  Saver saver(
      "[Set]\nScrName=Sea and Sky\nAuthor=Ann\nWebsite=http://example.org\n"
      "[Music]\nsong.mp3=1\n");
  saver.folder.Write("builder/readme.txt", "Hello.\n");
  TDistributeConfigForm form(saver.content);
  Open(form);
  QVERIFY(form.width() >= 503 && form.height() >= 350);
  // Hints appear quickly while the dialog runs.
  QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 100);
  auto* tabs = Child<QTabWidget>(form, "PageControl1");
  for (int page = 0; page < tabs->count(); ++page) {
    tabs->setCurrentIndex(page);
    // Lets the layout of the page just chosen settle; without it the sizes read below could be
    // those from before the switch.
    QApplication::processEvents();
    for (QWidget* widget : form.findChildren<QWidget*>()) {
      // Controls of the other pages are hidden now and get their turn when their page is current.
      // The tab bar itself is left out of the measuring.
      if (!widget->isVisible() || widget->inherits("QTabBar")) continue;
      const QString name =
          widget->objectName().isEmpty() ? widget->metaObject()->className() : widget->objectName();
      // Only controls whose text could be cut are held to their minimum size hint. The banner is
      // excepted because it shows a picture, not text.
      if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
          qobject_cast<QSpinBox*>(widget) ||
          (qobject_cast<QLabel*>(widget) && widget->objectName() != "BannerImage")) {
        QVERIFY2(widget->width() >= widget->minimumSizeHint().width(), qPrintable(name));
        QVERIFY2(widget->height() >= widget->minimumSizeHint().height(), qPrintable(name));
      }
      const QRect inParent = widget->geometry();
      // The form is a window without a parent and is skipped here. Anything else visible must lie
      // wholly inside its parent, or its edge would be clipped.
      if (QWidget* parent = widget->parentWidget()) {
        QVERIFY2(parent->rect().contains(inParent), qPrintable(name));
      }
    }
  }
  // The title's face is the one asked for or the system's sans.
  const QFontInfo title(Child<QLabel>(form, "title_label")->font());
  QVERIFY2(title.family() == "Comic Sans MS" ||
               title.family() ==
                   QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family(),
           qPrintable(title.family()));
  QCOMPARE(title.pixelSize(), 19);
}

// The footer shows no address of anyone's: the manual's name where it is
// installed beside the program (found through a link to it), else nothing;
// HideTovrinText hides it as before, and clicking it opens nothing.
void ConfigFormTest::FooterNamesTheInstalledManualOrNothing() {
  // All four combinations are run, each with a fresh Saver and so a folder in which the link's
  // name is still free.
  for (const bool installed : {false, true}) {
    for (const bool hidden : {false, true}) {
      Saver saver(hidden ? "[Set]\nHideTovrinText=1\n" : "[Set]\n");
      saver.folder.Write("prefix/bin/tovrin", "");
      if (installed) saver.folder.Write("prefix/share/man/man1/tovrin.1.gz", "");
      // The link lies outside prefix/bin. Taken from the link's own folder, "../share/man/man1"
      // would lead elsewhere; only after the link is resolved does it lead to
      // prefix/share/man/man1, where the manual was written.
      const std::string link = saver.folder.Path() + "Sea";
      QCOMPARE(symlink((saver.folder.Path() + "prefix/bin/tovrin").c_str(), link.c_str()), 0);
      saver.content.ProgramPath = link;
      TDistributeConfigForm form(saver.content);
      QStringList urls;
      form.SetLinkOpener([&](const QUrl& url) {
        urls << url.toString();
        return true;
      });
      Open(form);
      auto* text = Child<QLabel>(form, "_Texttovrin");
      auto* website = Child<QLabel>(form, "_TextWebsite");
      // HideTovrinText affects only whether the label is visible. Its text depends on the manual
      // alone, so a hidden label still carries it.
      QCOMPARE(text->text(), installed ? QString("Manual: man tovrin") : QString());
      QCOMPARE(text->isVisible(), installed && !hidden);
      QVERIFY(website->text().isEmpty() && !website->isVisible());
      QTest::mouseClick(text, Qt::LeftButton);
      QTest::mouseClick(website, Qt::LeftButton);
      QVERIFY(urls.isEmpty());
    }
  }
}

}  // namespace
}  // namespace tovrin

// Expands to main(), which has to stand outside any namespace; it creates the QApplication that
// the widgets need and runs the slots. The moc file is included after it because the Q_OBJECT
// class is declared in this source file and not in a header.
QTEST_MAIN(tovrin::ConfigFormTest)
#include "config_form_test.moc"
