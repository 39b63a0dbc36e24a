// The mirror windows' copy, offscreen: a change reported for one area of
// the show's control reaches only the matching area of a mirror (scaled to
// the mirror's size), and a window showing a part of the frame takes only
// what falls in its part, at its own size.
#include <QTest>

#include "slideshow/multi_screen_form.h"
#include "transition/control/pivrascreen.h"

using namespace tovrin;

class MirrorCopyTest : public QObject {
  Q_OBJECT

 private:
  // A 600x400 show window whose control fills it with one colour.
  struct Show {
    QWidget form;
    TPivrascreen* control = new TPivrascreen(&form);
    explicit Show(QColor colour) {
      form.resize(600, 400);
      control->setGeometry(form.rect());
      Paint(colour);
      MirroredForm = &form;
    }
    void Paint(QColor colour) {
      control->SetColor(colour);
      control->ComposeScreenBuffer();
    }
  };
  static QColor At(const TMultiScreenForm& mirror, int x, int y) {
    return mirror.Copy().pixelColor(x, y);
  }

 private slots:
  void aChangedAreaReachesOnlyItsScaledPlace() {
    Show show(Qt::red);
    TMultiScreenForm mirror;
    mirror.resize(300, 200);
    mirror.CopyFrom(*show.control, show.control->rect());
    QCOMPARE(At(mirror, 0, 0), QColor(Qt::red));
    QCOMPARE(At(mirror, 299, 199), QColor(Qt::red));

    // The left half changes; only the mirror's left half follows.
    show.Paint(Qt::blue);
    mirror.CopyFrom(*show.control, QRect(0, 0, 300, 400));
    QCOMPARE(At(mirror, 0, 0), QColor(Qt::blue));
    QCOMPARE(At(mirror, 149, 199), QColor(Qt::blue));
    QCOMPARE(At(mirror, 150, 0), QColor(Qt::red));
    QCOMPARE(At(mirror, 299, 199), QColor(Qt::red));

    // An area reaching beyond the control is cut to it.
    show.Paint(Qt::green);
    mirror.CopyFrom(*show.control, QRect(500, 300, 400, 400));
    QCOMPARE(At(mirror, 299, 199), QColor(Qt::green));
    QCOMPARE(At(mirror, 200, 100), QColor(Qt::red));
    MirroredForm = nullptr;
  }

  void aPartTakesOnlyWhatFallsInIt() {
    Show show(Qt::red);
    TMultiScreenForm part;
    part.resize(300, 400);
    part.SetPart(QRect(300, 0, 300, 400));
    part.CopyFrom(*show.control, show.control->rect());
    QCOMPARE(At(part, 0, 0), QColor(Qt::red));

    show.Paint(Qt::blue);
    part.CopyFrom(*show.control, QRect(0, 0, 300, 400));  // beside the part
    QCOMPARE(At(part, 0, 0), QColor(Qt::red));
    part.CopyFrom(*show.control, QRect(250, 10, 100, 20));  // 50 columns into it
    QCOMPARE(At(part, 0, 10), QColor(Qt::blue));
    QCOMPARE(At(part, 49, 29), QColor(Qt::blue));
    QCOMPARE(At(part, 50, 10), QColor(Qt::red));
    QCOMPARE(At(part, 0, 30), QColor(Qt::red));
    MirroredForm = nullptr;
  }

  void aResizedMirrorStartsFromTheWholeFrame() {
    Show show(Qt::red);
    TMultiScreenForm mirror;
    mirror.resize(300, 200);
    mirror.CopyFrom(*show.control, show.control->rect());
    show.Paint(Qt::blue);
    mirror.resize(200, 100);
    // Whatever area is reported, a copy of a new size is made whole.
    mirror.CopyFrom(*show.control, QRect(0, 0, 10, 10));
    QCOMPARE(mirror.Copy().size(), QSize(200, 100));
    QCOMPARE(At(mirror, 199, 99), QColor(Qt::blue));
    MirroredForm = nullptr;
  }
};

QTEST_MAIN(MirrorCopyTest)
#include "mirror_copy_test.moc"
