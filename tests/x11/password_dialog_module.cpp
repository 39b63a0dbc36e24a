// A password module for the X11 tests that brings its own dialog, in the
// saver's process and on its toolkit, as a module with a real password
// prompt does: VerifyScreenSavePwd asks for a word in a modal dialog titled
// "tovrin test password" and accepts "pw". Each dialog it opens appends a
// line "open" to the file named by TOVRIN_TEST_DIALOG_LOG, and a line
// "right" or "wrong" when it is answered.
#include <QInputDialog>
#include <QLineEdit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
void Log(const char* line) {
  const char* path = std::getenv("TOVRIN_TEST_DIALOG_LOG");
  if (path == nullptr) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line);
    std::fclose(f);
  }
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int VerifyScreenSavePwd(uint32_t /*window*/) {
  Log("open");
  QInputDialog dialog;
  dialog.setWindowTitle("tovrin test password");
  dialog.setLabelText("Password:");
  dialog.setTextEchoMode(QLineEdit::Password);
  const bool right = dialog.exec() == QDialog::Accepted && dialog.textValue() == "pw";
  Log(right ? "right" : "wrong");
  return right ? 1 : 0;
}
