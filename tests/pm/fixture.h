// A window system on the headless driver and a manual clock, with a recorder of the message
// traffic that tests compare against tables of expected messages.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <source_location>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos/timesource.h"
#include "platform/drivers/headless/headless.h"
#include "platform/pm/driver.h"
#include "platform/pm/pm.h"

namespace pmtest {

// Runs a message queue on a manual clock and checks the traffic to chosen windows against a table.
// SetUp installs the clock, the queue and an observer; Record drops what the watch and ignore
// lists exclude and logs the rest; ExpectSequence compares the log and empties it, so a check
// covers the traffic since the last one. The filters act as a message is seen, so Watch and Ignore
// belong before the action under test.
enum Way { sent, posted };

struct Message {
  Message(Way w, HWND h, ULONG m, std::optional<ULONG> p1 = {}, std::optional<ULONG> p2 = {})
      : way(w), hwnd(h), msg(m), mp1(p1), mp2(p2) {}
  Way way = sent;
  HWND hwnd = 0;
  ULONG msg = 0;
  std::optional<ULONG> mp1;  // unchecked when empty
  std::optional<ULONG> mp2;
};

inline std::string Describe(const Message& m) {
  std::ostringstream out;
  out << (m.way == sent ? "sent" : "posted") << " hwnd=" << m.hwnd << " msg=0x" << std::hex << m.msg;
  if (m.mp1) out << " mp1=0x" << *m.mp1;
  if (m.mp2) out << " mp2=0x" << *m.mp2;
  return out.str();
}

class WindowSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    // The source in place before is kept, so that TearDown can put it back for the next test.
    previousClock_ = platform::InstallTimeSource(
        std::make_unique<platform::ManualClock>(platform::WallTime{2024, 3, 1, 12, 0, 0, 0}));
    hab_ = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(hab_, 0);
    pm::SetMessageObserver(&WindowSystem::Record, this);
  }

  void TearDown() override {
    // Unhooked first: Record writes into this fixture, and nothing the teardown below sends should
    // reach it.
    pm::SetMessageObserver(nullptr, nullptr);
    WinDestroyMsgQueue(hmq_);
    WinTerminate(hab_);
    platform::InstallTimeSource(std::move(previousClock_));
  }

  // Only traffic to these windows is recorded; nothing before the first Watch.
  void Watch(HWND hwnd) { watched_.push_back(hwnd); }
  void Ignore(ULONG msg) { ignored_.push_back(msg); }
  void ClearLog() { log_.clear(); }

  // Dispatches what is queued and due, without waiting.
  int Pump() {
    QMSG q;
    int n = 0;
    while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE)) {
      // The quit has already been taken off the queue; it is neither dispatched nor counted.
      if (q.msg == WM_QUIT) break;
      WinDispatchMsg(hab_, &q);
      ++n;
    }
    return n;
  }

  void ExpectSequence(const std::vector<Message>& expected,
                      std::source_location where = std::source_location::current()) {
    std::ostringstream diff;
    bool same = expected.size() == log_.size();
    // Runs to the longer of the two lists, so a missing and a surplus message both show up against
    // "(nothing)".
    for (std::size_t i = 0; i < std::max(expected.size(), log_.size()); ++i) {
      std::string want = i < expected.size() ? Describe(expected[i]) : "(nothing)";
      std::string got = "(nothing)";
      if (i < log_.size()) {
        Message seen = log_[i];
        if (i < expected.size()) {
          // The comparison is by text: blanking a parameter the table leaves open removes it from
          // both descriptions.
          if (!expected[i].mp1) seen.mp1.reset();
          if (!expected[i].mp2) seen.mp2.reset();
        }
        got = Describe(seen);
        if (i < expected.size() && got != want) same = false;
      }
      diff << "  #" << i << " expected " << want << "\n       got " << got << "\n";
    }
    EXPECT_TRUE(same) << "message sequence differs, checked at line " << where.line() << ":\n"
                      << diff.str();
    log_.clear();
  }

  headless::HeadlessDriver screen_;
  HAB hab_ = 0;
  HMQ hmq_ = 0;

 private:
  static void Record(const pm::MessageEvent& e, void* context) {
    auto* self = static_cast<WindowSystem*>(context);
    if (std::find(self->watched_.begin(), self->watched_.end(), e.hwnd) == self->watched_.end()) return;
    if (std::find(self->ignored_.begin(), self->ignored_.end(), e.msg) != self->ignored_.end()) return;
    self->log_.push_back({e.posted ? posted : sent, e.hwnd, e.msg, LONGFROMMP(e.mp1), LONGFROMMP(e.mp2)});
  }

  std::unique_ptr<platform::TimeSource> previousClock_;
  std::vector<HWND> watched_;
  std::vector<ULONG> ignored_;
  std::vector<Message> log_;
};

// Pack(5, 7) is 0x00070005: the first value in the low 16 bits, the second in the high.
inline ULONG Pack(USHORT low, USHORT high) { return LONGFROMMP(MPFROM2SHORT(low, high)); }

}  // namespace pmtest
