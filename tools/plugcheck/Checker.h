// Loads one provider or client DLL as the reference host would and calls every entry point that
// needs no user, as the host and the scheduler call them, naming each mistake it finds in the
// words of the SDK's table of mistakes.
#pragma once

#include "brisvel.h"
#include "host/FaultWatch.h"
#include "tools/plugcheck/BalancedCall.h"
#include "tools/plugcheck/CheckHost.h"
#include "tools/plugcheck/FencedBytes.h"
#include "tools/plugcheck/WindowWatch.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace plugcheck {

class TChecker {
  public:
    using TSay = std::function<void(const std::string &)>;
    // `say` gets one line for each mistake, once, as it is found.
    TChecker(std::wstring path, TSay say);
    ~TChecker();
    TChecker(const TChecker &) = delete;
    TChecker &operator=(const TChecker &) = delete;

    // Runs every check; answers the number of mistakes found.
    int Run();

  private:
    // An entry point and the bytes of arguments its stdcall form takes.
    struct TExport {
        const char *Name;
        int Bytes;
        const void *Address = nullptr;
    };
    // Memory a call is given, and what to tell the author of a read or write past it (or of a
    // write into it, when `WrittenInto` is not empty).
    struct TFence {
        const TFencedBytes *Bytes;
        std::string What;
        std::string Advice;
        std::string WrittenInto = {};
    };

    // Says `line` unless a line of the same `key` was said (the line itself when none is given).
    void Mistake(const std::string &line, const std::string &key = {});
    void Warn(const std::string &text) { Mistake("warning: " + FileName_ + text); }
    // A problem of one call: named once for its entry point and function, with what the first call
    // that showed it was given.
    void Warn(const std::string &callName, const std::string &given, const std::string &problem)
    {
        Mistake("warning: " + FileName_ + ": " + callName + (given.empty() ? "" : " with " + given) + " " + problem,
                callName + " " + problem);
    }

    bool OpenLibrary();
    // GetPluginData, then ReadFunctions; false when a fault ended a call, as the host then skips
    // the plug-in.
    bool ReadIdentity();
    bool ReadFunctions();
    void WarnMissingRoutines();
    bool Start();
    void CheckRoutines();
    // Each configure routine as the host runs headless: for a new part, and for a part with a
    // foreign block.
    void CheckConfigure(const TFunction &function);
    struct TConfigured {
        bool Taken; // it answered nonzero
        void *Data;
        int32_t Size;
    };
    // One configure call with `data` and `size` in; what it answered and left, nothing when a fault
    // ended it. Its description is judged and freed.
    std::optional<TConfigured> Configure(const TFunction &function, const std::string &given, void *data, int32_t size);
    // Names what is wrong with the block that a configure routine answering nonzero hands back.
    void JudgeKept(const std::string &callText, const TConfigured &configured);
    void ConfigureNewPart(const TFunction &function);
    void ConfigureForeignPart(const TFunction &function);
    void Stop();

    // One call into the plug-in through `entry`: a fault, a read or write past the memory of
    // `fences`, the arguments the routine took off the stack, a window and, when `timed`, a time
    // over a second are named. Answers what the routine returned, nothing when a fault ended it.
    std::optional<uint32_t> Call(TExport &entry, const std::string &callName, const std::string &given,
                                 std::initializer_list<uint32_t> arguments, const std::vector<TFence> &fences,
                                 bool timed);
    // "CheckConditionFunction for function 0 "Name"".
    std::string CallName(const char *entryPoint, const TFunction &function) const;
    // Names the problems of a text buffer the plug-in handed over, then frees it.
    void TakeText(char *text, const std::string &what);

    std::wstring Path_;
    std::string FileName_; // UTF-8
    TSay Say_;
    std::set<std::string> Said_;
    HMODULE Library_ = nullptr;
    TPluginFacts Facts_;
    TCheckHost Host_;
    TWindowWatch Watch_;
    TFaultWatch FaultWatch_;
    std::vector<platform::TForeignFault> Raised_; // in the plug-in's code, during the current call
    std::vector<std::string> Decorated_;          // optional entry points found only under a decorated name
    TExport GetPluginData_{"GetPluginData", 28};
    TExport LoadPlugin_{"LoadPlugin", 4};
    TExport UnloadPlugin_{"UnloadPlugin", 4};
    TExport GetFunctionsCount_{"GetFunctionsCount", 0};
    TExport GetFunctionData_{"GetFunctionData", 20};
    TExport Check_{"CheckConditionFunction", 20};
    TExport Perform_{"PerformActionFunction", 16};
    TExport Configure_{"ConfigureFunction", 16};
};

} // namespace plugcheck
