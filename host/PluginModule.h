// One plug-in DLL as the host sees it: the library, its entry points and what it said about itself.
#pragma once

#include "brisvel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct THostObject;

struct TFunctionInfo {
    uint16_t Index = 0;
    int32_t Kind = 0;
    std::string Name;
    bool Hidden = false;
};

class TPluginModule {
  public:
    using TWarn = std::function<void(const std::string &)>;

    // Loads the library; nullptr (and the reason in `problem`) when it is no plug-in. Mistakes that
    // leave it usable go to `warn`, one line each, as do calls into it that take over a second or
    // end in a fault.
    static std::unique_ptr<TPluginModule> Open(const std::wstring &path, std::string &problem, TWarn warn);
    ~TPluginModule();
    TPluginModule(const TPluginModule &) = delete;
    TPluginModule &operator=(const TPluginModule &) = delete;

    // Asks the plug-in for its identity and its functions, handing it its host object; then warns
    // about functions that lack the routine exports they need. False when a fault ended a call.
    bool ReadIdentity();
    enum class TStart { Started, Refused, Faulted };
    TStart Load();
    void Unload();
    // Unmaps the library; its routines are not called afterwards.
    void FreeLibrary();

    bool HasAbout() const { return About_ != nullptr; }
    bool HasConfigure() const { return Configure_ != nullptr; }
    void About();
    void Configure();
    void InvokeAddon();

    // The plug-in's own exports, so that a caller may compare them with GetProcAddress and a fault
    // in one is raised in the plug-in's module. Never null: a plug-in without the export gets a
    // routine that does nothing.
    BvCheckConditionRoutine CheckRoutine() const;
    BvPerformActionRoutine PerformRoutine() const;
    BvConfigureRoutine ConfigureRoutine() const;

    // The plug-in whose entry point the host is calling right now (the innermost such call), or
    // null. A fault in that plug-in's own code is reported by that call.
    static const TPluginModule *InHostCall();
    bool Holds(HMODULE module) const { return module && module == Library_; }

    const TFunctionInfo *FunctionByIndex(uint16_t index) const;

    std::string FileName; // UTF-8
    uint16_t Id = 0;
    uint16_t Kind = 0;
    std::string ShortName, Description;
    std::vector<TFunctionInfo> Functions;
    bool Active = false;
    // This plug-in's own host object, so that what it holds of the host is counted apart.
    std::unique_ptr<THostObject> Host;

  private:
    TPluginModule() = default;
    template <class Proc> Proc Export(const char *name) const
    {
        return reinterpret_cast<Proc>(reinterpret_cast<void *>(GetProcAddress(Library_, name)));
    }
    void WarnMissingRoutines();
    // Runs one call into the plug-in and reports what went wrong: a fault that ended it, and, when
    // `timed`, a time over a second. Answers the fault's code, if one ended the call.
    template <class F> std::optional<uint32_t> Call(const char *entryPoint, int64_t functionIndex, bool timed, F call);
    // How the host's lines name a call: "LoadPlugin", `CheckConditionFunction for function 0 "Name"`.
    std::string CallName(const char *entryPoint, int64_t functionIndex) const;

    HMODULE Library_ = nullptr;
    TWarn Warn_;
    std::vector<std::string> Decorated_; // entry points found only under a decorated name
    BvGetPluginDataProc GetPluginData_ = nullptr;
    BvLoadPluginProc LoadPlugin_ = nullptr;
    BvUnloadPluginProc UnloadPlugin_ = nullptr;
    BvAboutProc About_ = nullptr;
    BvConfigureProc Configure_ = nullptr;
    BvInvokeAddonProc InvokeAddon_ = nullptr;
    BvGetFunctionsCountProc GetFunctionsCount_ = nullptr;
    BvGetFunctionDataProc GetFunctionData_ = nullptr;
    BvCheckConditionRoutine Check_ = nullptr;
    BvPerformActionRoutine Perform_ = nullptr;
    BvConfigureRoutine ConfigureFunction_ = nullptr;
};

// Text of a buffer received from a plug-in, which is then freed; null reads as empty.
std::string TakeText(char *buffer);
// A new text buffer for a plug-in, which frees it.
char *NewText(const std::string &text);
