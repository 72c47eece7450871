// The application object for GoogleTest programs of the window layer: created
// before the first test (offscreen, 96 dpi, the classic look) and kept until
// the program ends. A test that ends the message loop (a whole Setup run, a
// closed main form) leaves it terminated for good, as a real program is; the
// next test gets a new one, so that tests do not depend on their order.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "vcl/application.h"

namespace kovo_test {

class VclEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { Create(); }
  void TearDown() override { app_.reset(); }
  void RenewIfTerminated() {
    if (app_ && app_->Terminated()) {
      app_.reset();
      Create();
    }
  }

 private:
  void Create() {
    static int argc = 1;
    static char name[] = "vcl_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<vcl::TApplication>(argc, argv);
  }
  std::unique_ptr<vcl::TApplication> app_;
};

class VclRenewal : public ::testing::EmptyTestEventListener {
 public:
  explicit VclRenewal(VclEnvironment* env) : env_(env) {}
  void OnTestStart(const ::testing::TestInfo&) override { env_->RenewIfTerminated(); }

 private:
  VclEnvironment* env_;
};

// GoogleTest owns both and frees the listeners before the environments.
inline VclEnvironment* const kVclEnvironment = [] {
  auto* env = new VclEnvironment;
  ::testing::AddGlobalTestEnvironment(env);
  ::testing::UnitTest::GetInstance()->listeners().Append(new VclRenewal(env));
  return env;
}();

// The widget as it paints, at its own size.
inline QImage Grab(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The 0x00BBGGRR value of one pixel.
inline int PixelColor(const QImage& image, int x, int y) {
  const QRgb p = image.pixel(x, y);
  return qRed(p) | (qGreen(p) << 8) | (qBlue(p) << 16);
}

// Folder for the pictures people look at: <build>/snapshots.
inline std::filesystem::path SnapshotDir() {
  std::filesystem::path dir = std::filesystem::path(KOVO_TEST_TMP).parent_path() / "snapshots";
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace kovo_test
