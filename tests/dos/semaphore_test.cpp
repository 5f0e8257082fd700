// Mutex and event semaphores: ownership, nesting, the classic return codes, waits.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/dos/dos.h"
#include "tests/common/platform_hooks.h"

namespace {

// Checks the mutex and event semaphore calls mostly through their return codes, reading ownership
// and counts from which later calls are accepted. The mutex fixture creates an unowned mutex for a
// test and drains and closes it afterwards, so a test may stop halfway while still owning it.
// Ownership belongs to a thread, so OnAnotherThread supplies the second thread that must be
// refused, while the tests of a blocked waiter keep a future running and release or post from the
// main thread. InterruptNextWaits makes the next waits end early on demand.
constexpr APIRET ERROR_ALREADY_POSTED = 299;
constexpr APIRET ERROR_ALREADY_RESET = 300;

// Runs `call` on a thread of its own and gives its result.
template <typename Call>
APIRET OnAnotherThread(Call call) {
  // The launch policy matters: a deferred call would run inside get() on the calling thread, which
  // may already own the mutex, and its request would nest instead of timing out.
  return std::async(std::launch::async, call).get();
}

class MutexTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(DosCreateMutexSem(nullptr, &mutex, 0, false), NO_ERROR); }
  void TearDown() override {
    // Goes back to zero pending interrupts, so a test that stopped early cannot pass its leftovers
    // on to the next one.
    platform::testing::InterruptNextWaits(0);
    // A successful release undoes one request, so the loop ends whatever nesting the test left
    // behind. Closing comes after it because an owned mutex is refused with ERROR_SEM_BUSY.
    while (DosReleaseMutexSem(mutex) == NO_ERROR) {
    }
    DosCloseMutexSem(mutex);
  }
  HMTX mutex = 0;
};

TEST_F(MutexTest, OwnersRequestsNestAndEachNeedsItsRelease) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(DosRequestMutexSem(mutex, SEM_INDEFINITE_WAIT), NO_ERROR);
  // The refused close must leave the mutex and its count of three intact, since the releases below
  // rely on them.
  EXPECT_EQ(DosCloseMutexSem(mutex), ERROR_SEM_BUSY);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(DosReleaseMutexSem(mutex), NO_ERROR);
  // Still owned after two of three releases: another thread cannot have it.
  EXPECT_EQ(OnAnotherThread([&] { return DosRequestMutexSem(mutex, SEM_IMMEDIATE_RETURN); }),
            ERROR_TIMEOUT);
  EXPECT_EQ(DosReleaseMutexSem(mutex), NO_ERROR);
  EXPECT_EQ(DosReleaseMutexSem(mutex), ERROR_NOT_OWNER);
}

TEST_F(MutexTest, TheOwnerNestsAtMost65535Requests) {
  for (int i = 0; i < 65535; ++i) ASSERT_EQ(DosRequestMutexSem(mutex, SEM_INDEFINITE_WAIT), NO_ERROR);
  EXPECT_EQ(DosRequestMutexSem(mutex, SEM_INDEFINITE_WAIT), ERROR_TOO_MANY_SEM_REQUESTS);
  // From 65535 the release leads to 65534, so one more request fits. Had the refused request been
  // counted, this release would leave 65535 and the next request would fail.
  EXPECT_EQ(DosReleaseMutexSem(mutex), NO_ERROR) << "the refused request took nothing";
  EXPECT_EQ(DosRequestMutexSem(mutex, SEM_INDEFINITE_WAIT), NO_ERROR);
}

TEST_F(MutexTest, ReleaseByAnotherThreadIsRefused) {
  ASSERT_EQ(DosRequestMutexSem(mutex, SEM_INDEFINITE_WAIT), NO_ERROR);
  EXPECT_EQ(OnAnotherThread([&] { return DosReleaseMutexSem(mutex); }), ERROR_NOT_OWNER);
  EXPECT_EQ(DosReleaseMutexSem(mutex), NO_ERROR);
}

TEST_F(MutexTest, ReleaseOfAMutexNobodyOwnsIsRefused) {
  EXPECT_EQ(DosReleaseMutexSem(mutex), ERROR_NOT_OWNER);
}

TEST_F(MutexTest, InitiallyOwnedBelongsToTheCreator) {
  HMTX owned = 0;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &owned, 0, true), NO_ERROR);
  EXPECT_EQ(OnAnotherThread([&] { return DosReleaseMutexSem(owned); }), ERROR_NOT_OWNER);
  // Being created owned counts as one request: close is refused until the creator has released
  // once.
  EXPECT_EQ(DosCloseMutexSem(owned), ERROR_SEM_BUSY);
  EXPECT_EQ(DosReleaseMutexSem(owned), NO_ERROR);
  EXPECT_EQ(DosCloseMutexSem(owned), NO_ERROR);
}

TEST_F(MutexTest, ClosedAndUnknownHandlesAreInvalid) {
  HMTX closed = 0;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &closed, 0, false), NO_ERROR);
  ASSERT_EQ(DosCloseMutexSem(closed), NO_ERROR);
  HEV event = 0;
  ASSERT_EQ(DosCreateEventSem(nullptr, &event, 0, false), NO_ERROR);
  // Zero, a number no call here returned, a handle already closed, and a live handle of the wrong
  // kind. The last shows that the kind of semaphore is checked and not just the number.
  for (HMTX handle : {HMTX{0}, HMTX{12345}, closed, HMTX{event}}) {
    EXPECT_EQ(DosRequestMutexSem(handle, SEM_IMMEDIATE_RETURN), ERROR_INVALID_HANDLE) << handle;
    EXPECT_EQ(DosReleaseMutexSem(handle), ERROR_INVALID_HANDLE) << handle;
    EXPECT_EQ(DosCloseMutexSem(handle), ERROR_INVALID_HANDLE) << handle;
  }
  // Succeeds only if the mutex close in the loop left the event alone.
  EXPECT_EQ(DosCloseEventSem(event), NO_ERROR);
}

TEST_F(MutexTest, WaitEndsWithTimeoutWhileAnotherThreadOwnsIt) {
  ASSERT_EQ(DosRequestMutexSem(mutex, SEM_INDEFINITE_WAIT), NO_ERROR);
  EXPECT_EQ(OnAnotherThread([&] { return DosRequestMutexSem(mutex, SEM_IMMEDIATE_RETURN); }),
            ERROR_TIMEOUT);
  // The first request polls, this one really waits, for 20 milliseconds; both must report the same
  // code.
  EXPECT_EQ(OnAnotherThread([&] { return DosRequestMutexSem(mutex, 20); }), ERROR_TIMEOUT);
  EXPECT_EQ(DosReleaseMutexSem(mutex), NO_ERROR);
}

TEST_F(MutexTest, AWaitingThreadGetsItWhenReleased) {
  ASSERT_EQ(DosRequestMutexSem(mutex, SEM_INDEFINITE_WAIT), NO_ERROR);
  std::atomic<bool> waiting{false};
  auto waiter = std::async(std::launch::async, [&] {
    // Set before the request, so the main thread may release either before or after this thread
    // blocks. Both orders must give the same results.
    waiting = true;
    const APIRET requested = DosRequestMutexSem(mutex, SEM_INDEFINITE_WAIT);
    // Owned by this thread now: its release is accepted.
    return std::pair(requested, DosReleaseMutexSem(mutex));
  });
  while (!waiting) std::this_thread::yield();
  EXPECT_EQ(DosReleaseMutexSem(mutex), NO_ERROR);
  EXPECT_EQ(waiter.get(), std::pair(NO_ERROR, NO_ERROR));
}

TEST_F(MutexTest, InterruptedWaitTakesNothingAndTheNextRequestWorks) {
  // The mutex is free, so without the hook both requests would succeed at once. The refused
  // release after them shows that an interrupted request leaves no ownership.
  platform::testing::InterruptNextWaits(2);
  EXPECT_EQ(DosRequestMutexSem(mutex, SEM_INDEFINITE_WAIT), ERROR_INTERRUPT);
  EXPECT_EQ(DosRequestMutexSem(mutex, SEM_INDEFINITE_WAIT), ERROR_INTERRUPT);
  EXPECT_EQ(DosReleaseMutexSem(mutex), ERROR_NOT_OWNER);
  EXPECT_EQ(DosRequestMutexSem(mutex, SEM_INDEFINITE_WAIT), NO_ERROR);
  EXPECT_EQ(DosReleaseMutexSem(mutex), NO_ERROR);
}

TEST(Semaphores, OnlyUnnamedPrivateOnesAreCreated) {
  HMTX mutex = 0;
  EXPECT_EQ(DosCreateMutexSem("\\SEM32\\VELMORA", &mutex, 0, false), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosCreateMutexSem(nullptr, nullptr, 0, false), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosCreateMutexSem(nullptr, &mutex, 0x80, false), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(DosCreateMutexSem("", &mutex, DC_SEM_SHARED, false), NO_ERROR);
  EXPECT_EQ(DosCloseMutexSem(mutex), NO_ERROR);
}

TEST(EventSemaphore, PostsCountUntilReset) {
  HEV event = 0;
  ASSERT_EQ(DosCreateEventSem(nullptr, &event, 0, false), NO_ERROR);
  // Starts at 99 so that the zero below must have been written by the reset, which gives the count
  // even when it reports ERROR_ALREADY_RESET.
  ULONG posts = 99;
  EXPECT_EQ(DosResetEventSem(event, &posts), ERROR_ALREADY_RESET);
  EXPECT_EQ(posts, 0u);
  EXPECT_EQ(DosWaitEventSem(event, SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);
  EXPECT_EQ(DosPostEventSem(event), NO_ERROR);
  // Reported as already posted but still counted, which is why the reset below gives 2. The wait
  // in between does not use up a post.
  EXPECT_EQ(DosPostEventSem(event), ERROR_ALREADY_POSTED);
  EXPECT_EQ(DosWaitEventSem(event, SEM_INDEFINITE_WAIT), NO_ERROR);
  EXPECT_EQ(DosResetEventSem(event, &posts), NO_ERROR);
  EXPECT_EQ(posts, 2u);
  EXPECT_EQ(DosWaitEventSem(event, 10), ERROR_TIMEOUT);
  EXPECT_EQ(DosPostEventSem(event), NO_ERROR);
  EXPECT_EQ(DosResetEventSem(event, &posts), NO_ERROR);
  EXPECT_EQ(posts, 1u) << "a reset starts the count again";
  EXPECT_EQ(DosCloseEventSem(event), NO_ERROR);
  EXPECT_EQ(DosPostEventSem(event), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosWaitEventSem(event, SEM_IMMEDIATE_RETURN), ERROR_INVALID_HANDLE);
}

TEST(EventSemaphore, PostWakesAWaiterAndInterruptsAreReported) {
  HEV event = 0;
  ASSERT_EQ(DosCreateEventSem(nullptr, &event, 0, false), NO_ERROR);
  std::atomic<bool> waiting{false};
  auto waiter = std::async(std::launch::async, [&] {
    waiting = true;
    return DosWaitEventSem(event, SEM_INDEFINITE_WAIT);
  });
  while (!waiting) std::this_thread::yield();
  EXPECT_EQ(DosPostEventSem(event), NO_ERROR);
  EXPECT_EQ(waiter.get(), NO_ERROR);
  // The event is still posted, so the wait would normally return at once; the interrupt comes
  // first. The next wait succeeds, so the post was not lost.
  platform::testing::InterruptNextWaits(1);
  EXPECT_EQ(DosWaitEventSem(event, SEM_INDEFINITE_WAIT), ERROR_INTERRUPT);
  EXPECT_EQ(DosWaitEventSem(event, SEM_INDEFINITE_WAIT), NO_ERROR);
  EXPECT_EQ(DosCloseEventSem(event), NO_ERROR);
}

}  // namespace
