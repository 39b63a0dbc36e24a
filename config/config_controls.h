// The two controls of the settings dialog that Qt does not have as they are
// needed: an integer field with the dialog's clamping rule and a colour box
// of the 16 standard colours plus a custom colour.
#pragma once

#include <QColor>
#include <QComboBox>
#include <QSpinBox>
#include <cstdint>
#include <functional>

#include "platform/qt/setting_color.h"

namespace tovrin {

// An integer spin edit. The arrows step by 1 within the range; any text may
// be typed, and when the field is left (or interpretText() is called) a
// number outside the range is brought to the nearer bound and text that is
// not a number reads as the lower bound.
class TIntSpinEdit : public QSpinBox {
  Q_OBJECT

 public:
  TIntSpinEdit(int minimum, int maximum, QWidget* parent = nullptr);

  // The value `text` stands for under the rule above.
  int ValueOfText(const QString& text) const;

 protected:
  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;
  int valueFromText(const QString& text) const override;
};

// A combo box of the 16 standard colours by name and a last entry,
// "Custom...", that opens a colour chooser and then stands for the chosen
// colour (its swatch shows it).
class TColorBox : public QComboBox {
  Q_OBJECT

 public:
  // Asks the user for a colour, starting from `initial`; an invalid colour
  // means the user cancelled.
  using Chooser = std::function<QColor(const QColor& initial, QWidget* parent)>;

  static constexpr int kStandardCount = 16;

  explicit TColorBox(QWidget* parent = nullptr);

  // Selects the named entry of `value` or, for any other value, the custom
  // entry holding it. Values outside 0..0xFFFFFF are clamped into it.
  void SetColorValue(int32_t value);
  // The selected colour as a settings value.
  int32_t ColorValue() const;

  void SetChooser(Chooser chooser) { chooser_ = std::move(chooser); }

 private:
  void OnActivated(int index);
  void SetCustom(int32_t value);

  Chooser chooser_;
  int lastIndex_ = 0;
};

}  // namespace tovrin
