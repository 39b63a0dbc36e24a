// The offscreen set-up the runner's tests share: a scratch folder, the
// saver's content the test fills in, and runners on a host window of their
// own.
#pragma once

#include <QImage>
#include <QSize>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "content/test_folder.h"
#include "slideshow/run_pivrascreen.h"

namespace tovrin {

class RunnerFixture {
 protected:
  TestFolder folder_;
  SaverContent content_;
  std::unique_ptr<QWidget> host_;

  // A runner on a fresh host with the settings the test set; its own timer
  // runs, as in a show.
  std::unique_ptr<TRunPivrascreen> NewRunner(bool preview, QSize size = {320, 240}) {
    host_ = std::make_unique<QWidget>();
    host_->resize(size);
    return std::make_unique<TRunPivrascreen>(host_.get(), preview, content_);
  }
  // The same with its timer stopped, so that only the test drives it.
  std::unique_ptr<TRunPivrascreen> MakeRunner(bool preview = false) {
    auto runner = NewRunner(preview);
    runner->Timer.stop();
    return runner;
  }
  // A 64x48 picture of one colour at `path`, its folders made on the way.
  static std::string WritePictureAt(const std::string& path, QColor color) {
    QImage image(64, 48, QImage::Format_RGB888);
    image.fill(color);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    image.save(QString::fromStdString(path));
    return path;
  }
};

}  // namespace tovrin
