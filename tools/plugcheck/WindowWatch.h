// Watches, from a thread of its own, for windows that the checked plug-in shows on the checker's
// thread: each one seen is noted and asked to close (as Esc or the close box would), so that a
// routine waiting for a user comes back. A call that has not come back by its deadline ends the
// check with a line that says so.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plugcheck {

class TWindowWatch {
  public:
    // `stuck` is printed, with the call's name, when a call outlives `deadlineMs`; then the
    // process ends with exit code 1.
    TWindowWatch(DWORD deadlineMs, std::string stuck);
    ~TWindowWatch();
    TWindowWatch(const TWindowWatch &) = delete;
    TWindowWatch &operator=(const TWindowWatch &) = delete;

    void CallStarts(const std::string &name);
    // The titles of the windows shown since CallStarts.
    std::vector<std::string> CallEnded();

  private:
    void Run();
    // Notes and asks to close the calling thread's windows, one at a time.
    void Look();
    static BOOL CALLBACK Close(HWND window, LPARAM watch);

    const DWORD Thread_ = GetCurrentThreadId();
    const DWORD DeadlineMs_;
    const std::string Stuck_;
    std::mutex Lock_;
    std::string Call_; // empty between calls
    ULONGLONG Started_ = 0;
    std::vector<HWND> Seen_;
    std::vector<std::string> Titles_;
    std::atomic<bool> Stop_{false};
    std::thread Watcher_;
};

} // namespace plugcheck
