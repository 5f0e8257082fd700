// The windowed program's command line: the display driver chosen, the clock installed, and
// an optional tour that photographs the three pages and the clock-setting dialog.
#include "app/entry.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app/startup.h"
#include "platform/dos/dos.h"
#include "platform/dos/timesource.h"
#include "platform/drivers/headless/headless.h"
#include "platform/pm/driver.h"
#include "resources/ids.h"
#include "platform/drivers/qt/qtmodule.h"
#if VELMORA_HAVE_TERMINAL
#include "platform/drivers/terminal/terminaldriver.h"
#endif

namespace app {

namespace {

constexpr char Usage[] =
    "usage: velmora [--display qt|terminal|headless] [--at YYYY-MM-DDTHH:MM[:SS]] "
    "[--screenshots DIR] [--config-home]\n";

enum class Display { Automatic, Qt, Terminal, Headless };

struct Options {
  Display display = Display::Automatic;
  std::optional<platform::WallTime> at;
  std::string screenshots;
  bool configHome = false;  // run in the settings folder of the XDG base directories
};

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (std::strcmp(word, "--config-home") == 0) {
      options.configHome = true;
      continue;
    }
    if (std::strcmp(word, "--display") == 0 && value) {
      if (std::strcmp(value, "qt") == 0)
        options.display = Display::Qt;
      else if (std::strcmp(value, "terminal") == 0)
        options.display = Display::Terminal;
      else if (std::strcmp(value, "headless") == 0)
        options.display = Display::Headless;
      else
        return false;
    } else if (std::strcmp(word, "--at") == 0 && value) {
      platform::WallTime start;
      if (!platform::ParseWallTime(value, &start)) return false;
      options.at = start;
    } else if (std::strcmp(word, "--screenshots") == 0 && value && *value) {
      options.screenshots = value;
    } else {
      return false;
    }
    ++i;
  }
  return true;
}

// The settings file is named without a folder, so it lives in the current one; started from
// a desktop menu, that is the home folder. There, Velmora runs in
// ${XDG_CONFIG_HOME:-$HOME/.config}/velmora instead, made as the XDG base directories ask
// (mode 0700, its parents too); an empty or relative XDG_CONFIG_HOME counts as unset.
// False, with the reason on stderr, when it cannot go there.
bool EnterConfigHome() {
  std::string folder;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (config != nullptr && config[0] == '/')
    folder = config;
  else if (home != nullptr && home[0] == '/')
    folder = std::string(home) + "/.config";
  else {
    std::fputs("velmora: --config-home: neither XDG_CONFIG_HOME nor HOME names a folder\n",
               stderr);
    return false;
  }
  folder += "/velmora";
  // Every level is tried: an existing one may still refuse (read-only), and a later one
  // can be made all the same. What the last refusal says is the likelier reason.
  int refused = 0;
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string level = folder.substr(0, slash);
    refused = mkdir(level.c_str(), 0700) != 0 && errno != EEXIST ? errno : 0;
    if (slash == std::string::npos) break;
  }
  if (chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "velmora: cannot use the settings folder %s: %s\n", folder.c_str(),
                 std::strerror(refused != 0 ? refused : errno));
    return false;
  }
  return true;
}

// The Qt driver lives in a module beside the executable, so that the other displays and
// the subcommands start without loading Qt at all.
struct QtModule {
  qtdriver::Factory factory = nullptr;
  std::string path;
  std::string problem;  // why there is no factory
};

std::string ProgramDirectory() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string whole(path, static_cast<std::size_t>(length));
  return whole.substr(0, whole.rfind('/'));
}

// Opened at most once and never closed: Qt's own state lives in it until the process ends.
const QtModule& LoadQtModule() {
  static const QtModule loaded = [] {
    QtModule module;
    const std::string directory = ProgramDirectory();
    if (directory.empty()) {
      module.problem = "the program's own directory is unknown";
      return module;
    }
    module.path = directory + "/" + qtdriver::ModuleFile;
    if (access(module.path.c_str(), F_OK) != 0) {
      module.problem = "it is not installed";
      return module;
    }
    // Lazily, as at exec: binding all of Qt at once would delay the first frame.
    void* handle = dlopen(module.path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* error = dlerror();
      module.problem = error ? error : "it could not be loaded";
      return module;
    }
    module.factory = reinterpret_cast<qtdriver::Factory>(dlsym(handle, qtdriver::FactoryName));
    if (module.factory == nullptr) module.problem = "it has no Qt driver in it";
    return module;
  }();
  return loaded;
}

void RefuseQt(const QtModule& module) {
  std::fprintf(stderr, "velmora: no Qt display: the Qt module %s cannot be used: %s\n",
               module.path.empty() ? qtdriver::ModuleFile : module.path.c_str(),
               module.problem.c_str());
}

bool QtDisplayAsked() {
  return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM");
}

// Without the Qt module a desktop session still has the terminal, when there is one.
Display Choose(Display asked) {
  if (asked != Display::Automatic) return asked;
  if (QtDisplayAsked() && LoadQtModule().factory) return Display::Qt;
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) return Display::Terminal;
  return Display::Automatic;
}

// Forwards everything to the real driver; while it waits for input, the tour takes one
// step at a time: show a page, let it paint, save it, and at the end close the program.
class ScreenshotTour final : public pm::Driver {
 public:
  ScreenshotTour(pm::Driver& inner, std::string directory)
      : inner_(inner), directory_(std::move(directory)) {}

  pm::FontMetrics SystemFont() override { return inner_.SystemFont(); }
  pm::Size DesktopSize() override { return inner_.DesktopSize(); }
  void WindowCreated(HWND hwnd) override { inner_.WindowCreated(hwnd); }
  void WindowChanged(HWND hwnd, ULONG what) override { inner_.WindowChanged(hwnd, what); }
  void WindowDestroyed(HWND hwnd) override { inner_.WindowDestroyed(hwnd); }
  void Wake() override { inner_.Wake(); }
  void Alarm(ULONG type) override { inner_.Alarm(type); }
  ULONG MessageBox(const pm::MessageBoxRequest& request) override {
    return inner_.MessageBox(request);
  }
  bool Screenshot(HWND hwnd, const char* path) override { return inner_.Screenshot(hwnd, path); }
  void DisplayTextsChanged() override { inner_.DisplayTextsChanged(); }

  void WaitForInput(std::optional<platform::Milliseconds> deadline) override {
    const HWND frame = pm::FindWindowById(resources::BigFrame);
    if (frame && pm::QueryWindowInfo(frame)->showing && !Step(frame)) failed_ = true;
    // Short waits while touring, so each step has been painted before the next one.
    const auto soon = platform::CurrentTimeSource().Monotonic() + platform::Milliseconds{400};
    inner_.WaitForInput(step_ < Steps && (!deadline || soon < *deadline) ? soon : deadline);
  }

  bool Failed() const { return failed_; }

 private:
  static constexpr int Steps = 12;
  // What the user would drop from the font palette on the Clock page for the last picture:
  // a face the setup installs, unlike the pages' own sans.
  static constexpr char DroppedFont[] = "10.DejaVu Serif.Italic";

  bool Save(HWND window, const char* name) {
    const std::string path = directory_ + "/" + name;
    if (pm::SaveScreenshot(window, path.c_str())) {
      std::fprintf(stderr, "velmora: wrote %s\n", path.c_str());
      return true;
    }
    std::fprintf(stderr, "velmora: could not write %s\n", path.c_str());
    return false;
  }

  bool Turn(HWND frame, std::size_t index) {
    const HWND notebook = pm::FindWindowById(resources::notebook, frame);
    const auto book = pm::QueryNotebook(notebook);
    return book && index < book->pages.size() &&
           pm::InputPageSelected(notebook, book->pages[index].id);
  }

  // Odd steps only let the previous action paint.
  bool Step(HWND frame) {
    const int step = step_++;
    switch (step) {
      case 1:
        return Save(frame, "clock-page.png");
      case 2:
        return Turn(frame, 1);
      case 3:
        return Save(frame, "zone-page.png");
      case 4:
        return Turn(frame, 2);
      case 5:
        return Save(frame, "about-page.png");
      case 6:
        return Turn(frame, 0) &&
               pm::InputButtonPressed(pm::FindWindowById(resources::setclock, frame));
      case 7: {
        const HWND dialog = pm::FindWindowById(resources::EditDlg);
        return dialog && Save(dialog, "clock-setting-dialog.png");
      }
      case 8: {
        const HWND dialog = pm::FindWindowById(resources::EditDlg);
        return dialog && pm::InputButtonPressed(pm::FindWindowById(resources::EditCancel, dialog));
      }
      case 9:
        if (const HWND dialog = pm::FindWindowById(resources::EditDlg))
          pm::InputCloseRequested(dialog);
        return pm::InputFontDropped(pm::FindWindowById(resources::ClockPage, frame), DroppedFont);
      case 10:
        return Save(frame, "font-dropped.png");
      case 11:
        // A dialog left open would block the main window's close.
        if (const HWND dialog = pm::FindWindowById(resources::EditDlg))
          pm::InputCloseRequested(dialog);
        return pm::InputCloseRequested(frame);
      default:
        return true;
    }
  }

  pm::Driver& inner_;
  std::string directory_;
  int step_ = 0;
  bool failed_ = false;
};

// Runs the program on `driver`, through the tour when one is asked for.
int RunOn(pm::Driver& driver, const Options& options) {
  std::unique_ptr<ScreenshotTour> tour;
  pm::Driver* shown = &driver;
  if (!options.screenshots.empty()) {
    tour = std::make_unique<ScreenshotTour>(driver, options.screenshots);
    shown = tour.get();
  }
  pm::Driver* previous = pm::SetDriver(shown);
  int status = VelmoraMain();
  if (tour && tour->Failed()) status = 1;
  // The exit routine runs after this function, when the driver is gone.
  pm::SetDriver(previous);
  return status;
}

}  // namespace

int RunProgram(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(Usage, stderr);
    return ExitUsage;
  }
  if (options.configHome && !EnterConfigHome()) return ExitNoConfigHome;
  // Qt is loaded before the clock starts, so that a given start time is what the first
  // page shows, however long the loading takes.
  const Display display = Choose(options.display);
  if (!options.screenshots.empty() && display != Display::Qt) {
    // Only the Qt display draws pictures; anywhere else the tour would save nothing.
    std::fputs("velmora: --screenshots needs the Qt display\n", stderr);
    std::fputs(Usage, stderr);
    return ExitUsage;
  }
  if (display == Display::Qt) LoadQtModule();
  if (options.at) platform::InstallTimeSource(platform::MakeVirtualClock(*options.at));

  switch (display) {
    case Display::Qt: {
      const QtModule& module = LoadQtModule();
      if (!module.factory) {
        RefuseQt(module);
        return ExitNoDisplay;
      }
      std::unique_ptr<pm::Driver> qt(module.factory(&argc, argv));
      if (qt) return RunOn(*qt, options);
      std::fputs("velmora: the Qt display could not be opened\n", stderr);
      return ExitNoDisplay;
    }
    case Display::Terminal: {
#if VELMORA_HAVE_TERMINAL
      std::unique_ptr<pm::Driver> terminal = terminaldriver::MakeTerminalDriver();
      if (terminal) return RunOn(*terminal, options);
      std::fputs("velmora: standard input and output are not a terminal\n", stderr);
#else
      std::fputs("velmora: the terminal display is not available yet\n", stderr);
#endif
      return ExitNoDisplay;
    }
    case Display::Headless: {
      // Nobody acts on a headless screen: the program starts, closes at its first wait and
      // goes through its whole shut-down, which is what a memory checker wants to see.
      headless::HeadlessDriver screen;
      screen.Then(headless::script::Close(resources::BigFrame));
      pm::SetDriver(nullptr);
      return RunOn(screen, options);
    }
    case Display::Automatic:
      break;
  }
  if (QtDisplayAsked())
    RefuseQt(LoadQtModule());
  else
    std::fputs(
        "velmora: no display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset) "
        "and no terminal\n",
        stderr);
  DosBeep(60, 100);
  return ExitNoDisplay;
}

}  // namespace app
