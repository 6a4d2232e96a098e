// Takes the lines that code on the host's thread writes with OutputDebugString (the scheduler's
// trace, a plug-in's own lines) and hands each on with the file name of the module that wrote it.
// OutputDebugString raises an exception for a debugger to take; a vectored handler sees it first,
// takes the text and lets the program go on as a debugger would.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

class TDebugWatch {
  public:
    // `line` gets the writer's module name ("Brisvel.dll") and one line of its text, in UTF-8.
    using TLine = std::function<void(const std::string &module, const std::string &line)>;
    explicit TDebugWatch(TLine line);
    ~TDebugWatch();
    TDebugWatch(const TDebugWatch &) = delete;
    TDebugWatch &operator=(const TDebugWatch &) = delete;

  private:
    static LONG CALLBACK Handler(EXCEPTION_POINTERS *exception);
    void Take(const std::string &module, const std::string &text);

    TLine Line_;
    DWORD Thread_;
    void *Registration_;
    bool Taking_ = false;
};
