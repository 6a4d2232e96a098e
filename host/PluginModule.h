// One plug-in DLL as the host sees it: the library, its entry points and what it said about itself.
#pragma once

#include "brisvel.h"

#include <functional>
#include <memory>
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
    // leave it usable go to `warn`, one line each, as do calls into it that take over a second.
    static std::unique_ptr<TPluginModule> Open(const std::string &path, std::string &problem, TWarn warn);
    ~TPluginModule();
    TPluginModule(const TPluginModule &) = delete;
    TPluginModule &operator=(const TPluginModule &) = delete;

    // Asks the plug-in for its identity and its functions, handing it its host object; then warns
    // about functions that lack the routine exports they need.
    void ReadIdentity();
    bool Load();
    void Unload();
    // Unmaps the library; its routines are not called afterwards.
    void FreeLibrary();

    bool HasAbout() const { return About_ != nullptr; }
    bool HasConfigure() const { return Configure_ != nullptr; }
    void About() { About_(); }
    void Configure() { Configure_(0); }
    void InvokeAddon();

    // Never null: a plug-in without the export gets a routine that does nothing. The check and
    // action routines reach the exports through the host, which times each call.
    BvCheckConditionRoutine CheckRoutine() const;
    BvPerformActionRoutine PerformRoutine() const;
    BvConfigureRoutine ConfigureRoutine() const;
    void CallCheck(uint32_t index, SYSTEMTIME *lastSignaled, BvBool *result, void *data, int32_t size);
    void CallPerform(uint32_t index, BvBool *result, void *data, int32_t size);

    const TFunctionInfo *FunctionByIndex(uint16_t index) const;

    std::string FileName;
    uint16_t Id = 0;
    uint16_t Kind = 0;
    std::string ShortName, Description;
    std::vector<TFunctionInfo> Functions;
    bool Active = false;
    // This plug-in's own host object, so that what it holds of the host is counted apart.
    std::unique_ptr<THostObject> Host;

  private:
    friend class TCallTimer;
    TPluginModule() = default;
    template <class Proc> Proc Export(const char *name) const
    {
        return reinterpret_cast<Proc>(reinterpret_cast<void *>(GetProcAddress(Library_, name)));
    }
    void WarnMissingRoutines();

    HMODULE Library_ = nullptr;
    TWarn Warn_;
    int Slot_ = -1; // the routine thunks that lead to this plug-in; -1: none free, not timed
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
