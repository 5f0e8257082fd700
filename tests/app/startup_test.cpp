// The window-system connection and the one message box: what the user sees and hears, and
// the order in which the exit routine lets go of the queue and the anchor block.
#include "app/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/frame.h"
#include "platform/drivers/headless/headless.h"
#include "platform/pm/driver.h"
#include "resources/ids.h"

namespace {

// Alarms and boxes in one list, so their order shows.
class AlarmAndBoxLog final : public pm::Driver {
 public:
  AlarmAndBoxLog() : previous_(pm::SetDriver(this)) {}
  ~AlarmAndBoxLog() override { pm::SetDriver(previous_); }
  pm::FontMetrics SystemFont() override { return {8, 16}; }
  void WaitForInput(std::optional<platform::Milliseconds>) override {}
  void Alarm(ULONG type) override { log.push_back("alarm " + std::to_string(type)); }
  ULONG MessageBox(const pm::MessageBoxRequest& r) override {
    log.push_back("box owner=" + std::to_string(r.owner) + " parent=" + std::to_string(r.parent) +
                  " text=" + r.text + " caption=" + (r.caption ? r.caption : "<none>") +
                  " id=" + std::to_string(r.id) + " style=" + std::to_string(r.style));
    return MBID_OK;
  }
  std::vector<std::string> log;

 private:
  pm::Driver* previous_;
};

TEST(ShowErrorBox, SoundsTheAlarmFirstAndShowsTheTextAloneWithoutTitle) {
  struct Row {
    const char* name;
    bool beep;
    std::vector<std::string> log;
  };
  const Row rows[] = {
      {"with beep",
       true,
       {"alarm 2", "box owner=1 parent=1 text=Cannot load exit list caption=<none> id=0 style=64"}},
      {"silent",
       false,
       {"box owner=1 parent=1 text=Cannot load exit list caption=<none> id=0 style=64"}},
  };
  for (const Row& row : rows) {
    AlarmAndBoxLog screen;
    ShowErrorBox(HWND_DESKTOP, "Cannot load exit list", MB_OK | MB_ICONHAND, row.beep);
    EXPECT_EQ(screen.log, row.log) << row.name;
  }
}

bool queueOpenAtDestroy = true;
HWND sentinel = 0;

MRESULT SentinelProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_DESTROY && hwnd == sentinel)
    queueOpenAtDestroy = WinPostMsg(0, WM_NULL, nullptr, nullptr);
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

TEST(InitPM, OpensOnceAndTheExitRoutineReleasesTheQueueBeforeTheAnchor) {
  headless::HeadlessDriver screen;
  InitPM();
  const HAB anchor = PMAnchor();
  ASSERT_NE(anchor, 0u);
  ASSERT_TRUE(WinPostMsg(0, WM_NULL, nullptr, nullptr)) << "the first call opens a queue";
  InitPM();
  EXPECT_EQ(PMAnchor(), anchor) << "a second call changes nothing";
  QMSG taken;
  EXPECT_TRUE(WinPeekMsg(anchor, &taken, 0, 0, 0, PM_REMOVE)) << "nor does it replace the queue";

  // The anchor block's end destroys every window; by then the queue must be gone.
  sentinel = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, SentinelProc, NULLHANDLE, resources::AboutPage,
                        nullptr);
  ASSERT_NE(sentinel, 0u);
  PMExitRoutine();
  EXPECT_FALSE(queueOpenAtDestroy);
  EXPECT_FALSE(WinIsWindow(anchor, sentinel));
  EXPECT_TRUE(screen.MessageBoxes().empty());
}

}  // namespace
