#include "tools/plugcheck/WindowWatch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace plugcheck {

TWindowWatch::TWindowWatch(DWORD deadlineMs, std::string stuck)
    : DeadlineMs_(deadlineMs), Stuck_(std::move(stuck)), Watcher_([this] { Run(); })
{
}

TWindowWatch::~TWindowWatch()
{
    Stop_ = true;
    Watcher_.join();
}

void TWindowWatch::CallStarts(const std::string &name)
{
    std::lock_guard<std::mutex> hold(Lock_);
    Call_ = name;
    Started_ = GetTickCount64();
    Seen_.clear();
    Titles_.clear();
}

std::vector<std::string> TWindowWatch::CallEnded()
{
    std::lock_guard<std::mutex> hold(Lock_);
    Call_.clear();
    return std::move(Titles_);
}

void TWindowWatch::Run()
{
    while (!Stop_) {
        Sleep(50);
        Look();
    }
}

BOOL CALLBACK TWindowWatch::Close(HWND window, LPARAM watch)
{
    auto &self = *reinterpret_cast<TWindowWatch *>(watch);
    if (!IsWindowVisible(window))
        return TRUE;
    if (std::find(self.Seen_.begin(), self.Seen_.end(), window) == self.Seen_.end()) {
        char title[256] = {};
        GetWindowTextA(window, title, sizeof title);
        self.Seen_.push_back(window);
        self.Titles_.push_back(title);
    }
    PostMessageA(window, WM_CLOSE, 0, 0);
    return TRUE;
}

void TWindowWatch::Look()
{
    std::lock_guard<std::mutex> hold(Lock_);
    if (Call_.empty())
        return;
    EnumThreadWindows(Thread_, Close, reinterpret_cast<LPARAM>(this));
    if (GetTickCount64() - Started_ > DeadlineMs_) {
        std::printf("%s%s did not come back within %lu s\n", Stuck_.c_str(), Call_.c_str(),
                    static_cast<unsigned long>(DeadlineMs_ / 1000));
        std::fflush(stdout);
        std::_Exit(1);
    }
}

} // namespace plugcheck
