// The built program's own pictures of its windows on screens it has not been laid out for:
// at twice the density (QT_SCALE_FACTOR=2) every window is twice as large and shows what it
// shows at the normal density, with nothing cut; under a headless Wayland compositor it
// starts natively, paints its first frame and closes cleanly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/run.h"
#include "tests/common/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* Pictures[] = {"clock-page.png", "zone-page.png", "about-page.png",
                                    "clock-setting-dialog.png", "font-dropped.png"};

// The tour that photographs the windows and closes the program, on the virtual clock, so
// that two runs show the same texts.
testsupport::ProgramRun Photograph(const fs::path& into,
                                   std::vector<std::pair<std::string, std::optional<std::string>>> env,
                                   const fs::path& directory) {
  fs::create_directories(into);
  env.emplace_back("TZ", "CET-1CEST,3,-1,0,7200,10,-1,0,10800,3600");
  testsupport::RunOptions options{.directory = directory, .environment = std::move(env)};
  return testsupport::RunVelmora(
      {"--display", "qt", "--at", "2026-03-29T01:59:30", "--screenshots", into.string()}, options);
}

// How much darker than white a square of `size` pixels at (x, y) is, 0 to 255.
int Ink(const QImage& grey, int x, int y, int size) {
  int sum = 0;
  for (int row = y; row < y + size; ++row) {
    const uchar* line = grey.constScanLine(row);
    for (int column = x; column < x + size; ++column) sum += 255 - line[column];
  }
  return sum / (size * size);
}

// The largest difference of ink between the picture and the dense one brought down to its
// size, over squares of 8 pixels overlapping by half: text cut, moved or missing at the
// higher density shows as a square of its own.
int WorstSquare(const QImage& normal, const QImage& dense) {
  const QImage one = normal.convertToFormat(QImage::Format_Grayscale8);
  const QImage two = dense.scaled(normal.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_Grayscale8);
  constexpr int Square = 8;
  int worst = 0;
  for (int y = 0; y + Square <= one.height(); y += Square / 2)
    for (int x = 0; x + Square <= one.width(); x += Square / 2)
      worst = std::max(worst, std::abs(Ink(one, x, y, Square) - Ink(two, x, y, Square)));
  return worst;
}

TEST(QtScreens, TwiceTheDensityShowsEverythingTwiceAsLarge) {
  const testsupport::TempDir temp("velmora-screens");
  ASSERT_FALSE(temp.Path().empty());
  fs::create_directories(temp.Path() / "run1");
  fs::create_directories(temp.Path() / "run2");
  const auto normal = Photograph(temp.Path() / "normal", {{"QT_QPA_PLATFORM", "offscreen"}}, temp.Path() / "run1");
  ASSERT_EQ(normal.status, 0) << normal.err;
  const auto dense = Photograph(temp.Path() / "dense",
                                {{"QT_QPA_PLATFORM", "offscreen"}, {"QT_SCALE_FACTOR", "2"}}, temp.Path() / "run2");
  ASSERT_EQ(dense.status, 0) << dense.err;
  for (const char* name : Pictures) {
    SCOPED_TRACE(name);
    const QImage one((temp.Path() / "normal" / name).c_str());
    const QImage two((temp.Path() / "dense" / name).c_str());
    ASSERT_FALSE(one.isNull());
    ASSERT_FALSE(two.isNull());
    EXPECT_EQ(two.size(), one.size() * 2);
    // Letters drawn at twice the size differ from small ones only at their edges (about 16
    // here); a word cut in half or moved by a line differs by several times that.
    EXPECT_LE(WorstSquare(one, two), 32);
  }
}

// A compositor of our own on a socket in `runtime`; killed at the end.
class Compositor {
 public:
  explicit Compositor(const fs::path& runtime) : socket_(runtime / "velmora-test") {
    pid_ = fork();
    if (pid_ == 0) {
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      unsetenv("WAYLAND_DISPLAY");
      unsetenv("DISPLAY");
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0), dup2(null, 1), dup2(null, 2);
      execlp("weston", "weston", "--backend=headless-backend.so", "--socket=velmora-test",
             "--no-config", "--idle-time=0", static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pid_ > 0 && !fs::exists(socket_) && std::chrono::steady_clock::now() < until) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~Compositor() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Running() const { return pid_ > 0 && fs::exists(socket_); }

 private:
  fs::path socket_;
  pid_t pid_ = -1;
};

TEST(QtScreens, RunsNativelyOnAHeadlessWaylandCompositor) {
  const testsupport::TempDir temp("velmora-wayland");
  ASSERT_FALSE(temp.Path().empty());
  const fs::path runtime = temp.Path() / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  const Compositor weston(runtime);
  if (!weston.Running()) GTEST_SKIP() << "weston with its headless backend could not start";

  int frame[2];
  ASSERT_EQ(pipe(frame), 0);
  fs::create_directories(temp.Path() / "run");
  // The Wayland client library keeps a few blocks to the end of the process on purpose; the
  // leak checker would count them against the program.
  const auto run = Photograph(temp.Path() / "pictures",
                              {{"QT_QPA_PLATFORM", "wayland"},
                               {"WAYLAND_DISPLAY", "velmora-test"},
                               {"XDG_RUNTIME_DIR", runtime.string()},
                               {"DISPLAY", std::nullopt},
                               {"VELMORA_FIRST_FRAME_FD", std::to_string(frame[1])},
                               {"ASAN_OPTIONS", "detect_leaks=0"}},
                              temp.Path() / "run");
  close(frame[1]);
  const std::string reported = testsupport::ReadToEnd(frame[0]);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(reported.rfind("frame ", 0), 0u) << "no first frame: " << reported;
  for (const char* name : Pictures) EXPECT_FALSE(QImage((temp.Path() / "pictures" / name).c_str()).isNull()) << name;
  EXPECT_EQ(run.err.find("platform plugin"), std::string::npos) << run.err;
}

}  // namespace
