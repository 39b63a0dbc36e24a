// The full-screen window's exit rules as a table, offscreen: which input
// is an exit attempt under which settings, and the mouse-move tolerance.
#include <QTest>

#include "slideshow/fullscreen_form.h"

using namespace tovrin;
using Kind = TFullscreenForm::InputKind;

class ExitRulesTest : public QObject {
  Q_OBJECT

 private:
  // Settings as a string of the letters of those that are on:
  // m MouseMove, p MousePress, k KeyboardPress, c ShowCursor, e OnlyEscKeyExit.
  static void Apply(TSaverSetting& s, const QString& on) {
    s.MouseMove = on.contains('m');
    s.MousePress = on.contains('p');
    s.KeyboardPress = on.contains('k');
    s.ShowCursor = on.contains('c');
    s.OnlyEscKeyExit = on.contains('e');
  }

 private slots:
  void inputAgainstSettings_data() {
    QTest::addColumn<QString>("settings");
    // Whether each input is an exit attempt: key, Escape, left/right button.
    QTest::addColumn<bool>("key");
    QTest::addColumn<bool>("escape");
    QTest::addColumn<bool>("button");
    QTest::newRow("default: key and click") << "pk" << true << true << true;
    QTest::newRow("only Escape, whatever else is on") << "mpkce" << false << true << false;
    QTest::newRow("cursor shown: any key, never the mouse") << "mpc" << true << true << false;
    QTest::newRow("keyboard off, mouse press on") << "p" << false << false << true;
    QTest::newRow("no exit event set: any key still ends") << "" << true << true << false;
    QTest::newRow("only mouse move set: keys are ignored") << "m" << false << false << false;
  }
  void inputAgainstSettings() {
    QFETCH(QString, settings);
    QFETCH(bool, key);
    QFETCH(bool, escape);
    QFETCH(bool, button);
    SaverContent content;
    Apply(content.SaverSetting, settings);
    TFullscreenForm form(3, 0, content);
    QCOMPARE(form.IsExitEvent(Kind::kKeyDown, false), key);
    QCOMPARE(form.IsExitEvent(Kind::kKeyDown, true), escape);
    QCOMPARE(form.IsExitEvent(Kind::kLeftOrRightButton, false), button);
    QCOMPARE(form.IsExitEvent(Kind::kOther, false), false);
  }

  void twentyMovesAreToleratedPerPeriod() {
    SaverContent content;
    Apply(content.SaverSetting, "m");
    TFullscreenForm form(3, 0, content);
    QCOMPARE(content.MouseMoveCount, 20);
    for (int i = 0; i < 20; ++i) QVERIFY(!form.IsExitEvent(Kind::kMouseMove, false));
    QVERIFY(form.IsExitEvent(Kind::kMouseMove, false));  // the 21st
    // A new period starts with the timer's tick.
    QMetaObject::invokeMethod(&form.MouseTimer, "timeout");
    for (int i = 0; i < 20; ++i) QVERIFY(!form.IsExitEvent(Kind::kMouseMove, false));
    QVERIFY(form.IsExitEvent(Kind::kMouseMove, false));
    // With the cursor shown or only Escape, moves never count.
    for (const char* on : {"mc", "me", ""}) {
      Apply(content.SaverSetting, on);
      QMetaObject::invokeMethod(&form.MouseTimer, "timeout");
      for (int i = 0; i < 30; ++i) QVERIFY(!form.IsExitEvent(Kind::kMouseMove, false));
      QCOMPARE(content.MouseMoveCount, 20);
    }
  }
};

QTEST_MAIN(ExitRulesTest)
#include "exit_rules_test.moc"
