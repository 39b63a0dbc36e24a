// The mirror windows' copy, offscreen: a change reported for one area of
// the show's control reaches only the matching area of a mirror (scaled to
// the mirror's size), and a window showing a part of the frame takes only
// what falls in its part, at its own size.
#include <QTest>
#include <memory>

#include "slideshow/multi_screen_form.h"
#include "transition/control/pivrascreen.h"

using namespace tovrin;

class MirrorCopyTest : public QObject {
  Q_OBJECT

 private:
  // A 600x400 show window whose control fills it with one colour; the
  // mirrored form while it lives, also when a check ends a test early.
  struct Show {
    QWidget form;
    TPivrascreen* control = new TPivrascreen(&form);
    explicit Show(QColor colour) {
      form.resize(600, 400);
      control->setGeometry(form.rect());
      Paint(colour);
      MirroredForm = &form;
    }
    ~Show() { MirroredForm = nullptr; }
    void Paint(QColor colour) {
      control->SetColor(colour);
      control->ComposeScreenBuffer();
    }
    // A mirror of `size` (showing only `part` of the frame, when given)
    // that has copied the whole frame once.
    std::unique_ptr<TMultiScreenForm> Mirror(QSize size, QRect part = QRect()) {
      auto mirror = std::make_unique<TMultiScreenForm>();
      mirror->resize(size);
      if (part.isValid()) mirror->SetPart(part);
      mirror->CopyFrom(*control, control->rect());
      return mirror;
    }
  };
  // The mirror's copy at `points`, by colour name, to be compared at once
  // with Names of what is expected there.
  static QStringList At(const TMultiScreenForm& mirror, std::initializer_list<QPoint> points) {
    QStringList names;
    for (QPoint p : points) names << mirror.Copy().pixelColor(p).name();
    return names;
  }
  static QStringList Names(std::initializer_list<QColor> colours) {
    QStringList names;
    for (const QColor& c : colours) names << c.name();
    return names;
  }

 private slots:
  void aChangedAreaReachesOnlyItsScaledPlace() {
    Show show(Qt::red);
    auto mirror = show.Mirror({300, 200});
    QCOMPARE(At(*mirror, {{0, 0}, {299, 199}}), Names({Qt::red, Qt::red}));

    // The left half changes; only the mirror's left half follows.
    show.Paint(Qt::blue);
    mirror->CopyFrom(*show.control, QRect(0, 0, 300, 400));
    QCOMPARE(At(*mirror, {{0, 0}, {149, 199}, {150, 0}, {299, 199}}),
             Names({Qt::blue, Qt::blue, Qt::red, Qt::red}));

    // An area reaching beyond the control is cut to it.
    show.Paint(Qt::green);
    mirror->CopyFrom(*show.control, QRect(500, 300, 400, 400));
    QCOMPARE(At(*mirror, {{299, 199}, {200, 100}}), Names({Qt::green, Qt::red}));
  }

  void aPartTakesOnlyWhatFallsInIt() {
    Show show(Qt::red);
    auto part = show.Mirror({300, 400}, QRect(300, 0, 300, 400));
    QCOMPARE(At(*part, {{0, 0}}), Names({Qt::red}));

    show.Paint(Qt::blue);
    part->CopyFrom(*show.control, QRect(0, 0, 300, 400));  // beside the part
    QCOMPARE(At(*part, {{0, 0}}), Names({Qt::red}));
    part->CopyFrom(*show.control, QRect(250, 10, 100, 20));  // 50 columns into it
    QCOMPARE(At(*part, {{0, 10}, {49, 29}, {50, 10}, {0, 30}}),
             Names({Qt::blue, Qt::blue, Qt::red, Qt::red}));
  }

  void aResizedMirrorStartsFromTheWholeFrame() {
    Show show(Qt::red);
    auto mirror = show.Mirror({300, 200});
    show.Paint(Qt::blue);
    mirror->resize(200, 100);
    // Whatever area is reported, a copy of a new size is made whole.
    mirror->CopyFrom(*show.control, QRect(0, 0, 10, 10));
    QCOMPARE(mirror->Copy().size(), QSize(200, 100));
    QCOMPARE(At(*mirror, {{199, 99}}), Names({Qt::blue}));
  }
};

QTEST_MAIN(MirrorCopyTest)
#include "mirror_copy_test.moc"
