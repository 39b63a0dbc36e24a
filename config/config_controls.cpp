/*
 * Implements an integer spin box that takes free typing and corrects it afterwards, and a colour
 * combo box whose item data hold the colour values. In the spin box both correction paths go
 * through ValueOfText, so the repaired text and the number read from it agree. In the colour box
 * lastIndex_ remembers the last settled entry, which gives the chooser its starting colour and is
 * the entry to return to on cancel.
 */
#include "config/config_controls.h"

#include <QColorDialog>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <array>
#include <cstdlib>

namespace tovrin {

namespace {

struct NamedColor {
  const char* name;
  int32_t value;  // 0x00BBGGRR
};

constexpr std::array<NamedColor, TColorBox::kStandardCount> kStandardColors = {{
    {"Black", 0x000000},
    {"Maroon", 0x000080},
    {"Green", 0x008000},
    {"Olive", 0x008080},
    {"Navy", 0x800000},
    {"Purple", 0x800080},
    {"Teal", 0x808000},
    {"Gray", 0x808080},
    {"Silver", 0xC0C0C0},
    {"Red", 0x0000FF},
    {"Lime", 0x00FF00},
    {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},
    {"Fuchsia", 0xFF00FF},
    {"Aqua", 0xFFFF00},
    {"White", 0xFFFFFF},
}};

constexpr int kCustomIndex = TColorBox::kStandardCount;

QIcon Swatch(const QColor& color) {
  QPixmap pixmap(16, 12);
  pixmap.fill(color);
  QPainter painter(&pixmap);
  painter.setPen(Qt::black);
  // A one-pixel pen covers one pixel more than the given size each way, hence the - 1.
  painter.drawRect(0, 0, pixmap.width() - 1, pixmap.height() - 1);
  return QIcon(pixmap);
}

}  // namespace

TIntSpinEdit::TIntSpinEdit(int minimum, int maximum, QWidget* parent) : QSpinBox(parent) {
  setRange(minimum, maximum);
  setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  // Long enough for any 32-bit number, short enough that pasted junk stays
  // small.
  lineEdit()->setMaxLength(16);
}

int TIntSpinEdit::ValueOfText(const QString& text) const {
  bool ok = false;
  // Parsed as 64 bits so that 99999999999 still clamps to the maximum; as an int it would fail to
  // parse and read as the minimum.
  const qlonglong number = text.trimmed().toLongLong(&ok);
  if (!ok) return minimum();
  return static_cast<int>(std::clamp<qlonglong>(number, minimum(), maximum()));
}

QValidator::State TIntSpinEdit::validate(QString& input, int&) const {
  bool ok = false;
  const qlonglong number = input.trimmed().toLongLong(&ok);
  if (ok && number >= minimum() && number <= maximum()) return QValidator::Acceptable;
  // Anything else may be typed; it is corrected when the field is left.
  return QValidator::Intermediate;
}

void TIntSpinEdit::fixup(QString& input) const {
  input = QString::number(ValueOfText(input));
}

int TIntSpinEdit::valueFromText(const QString& text) const {
  return ValueOfText(text);
}

TColorBox::TColorBox(QWidget* parent)
    : QComboBox(parent), chooser_([](const QColor& initial, QWidget* owner) {
        return QColorDialog::getColor(initial, owner);
      }) {
  for (const NamedColor& color : kStandardColors) {
    addItem(Swatch(ColorFromSetting(color.value)), QString::fromLatin1(color.name), color.value);
  }
  addItem(Swatch(Qt::white), tr("Custom..."), 0xFFFFFF);
  // activated comes only from the user's choices, so the setCurrentIndex calls below never open
  // the chooser.
  connect(this, &QComboBox::activated, this, &TColorBox::OnActivated);
}

void TColorBox::SetColorValue(int32_t value) {
  value = std::clamp<int32_t>(value, 0, 0xFFFFFF);
  for (int i = 0; i < kStandardCount; ++i) {
    if (kStandardColors[i].value == value) {
      setCurrentIndex(i);
      lastIndex_ = i;
      return;
    }
  }
  SetCustom(value);
  setCurrentIndex(kCustomIndex);
  lastIndex_ = kCustomIndex;
}

int32_t TColorBox::ColorValue() const {
  return currentData().toInt();
}

void TColorBox::SetCustom(int32_t value) {
  setItemData(kCustomIndex, value);
  setItemIcon(kCustomIndex, Swatch(ColorFromSetting(value)));
}

void TColorBox::OnActivated(int index) {
  if (index != kCustomIndex) {
    lastIndex_ = index;
    return;
  }
  // The box already stands on the custom entry here, so the old colour must come from lastIndex_.
  const QColor chosen = chooser_(ColorFromSetting(itemData(lastIndex_).toInt()), this);
  if (!chosen.isValid()) {
    // Cancelled: the colour stays what it was.
    setCurrentIndex(lastIndex_);
    return;
  }
  // A chosen colour that equals a standard one selects its name: pure red is 0x0000FF and lands on
  // "Red".
  SetColorValue(SettingFromColor(chosen));
}

}  // namespace tovrin
