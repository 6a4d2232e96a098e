// One plug-in DLL as the host sees it: the library, its entry points and what it said about itself.
#pragma once

#include "brisvel.h"

#include <memory>
#include <string>
#include <vector>

struct TFunctionInfo {
    uint16_t Index = 0;
    int32_t Kind = 0;
    std::string Name;
    bool Hidden = false;
};

class TPluginModule {
  public:
    // Loads the library; nullptr (and the reason in `problem`) when it is no plug-in.
    static std::unique_ptr<TPluginModule> Open(const std::string &path, std::string &problem);
    ~TPluginModule();
    TPluginModule(const TPluginModule &) = delete;
    TPluginModule &operator=(const TPluginModule &) = delete;

    // Asks the plug-in for its identity and its functions, handing it the host object.
    void ReadIdentity(IPluginHost *host);
    bool Load() { return LoadPlugin_(0) != 0; }
    void Unload() { UnloadPlugin_(0); }
    // Unmaps the library; its routines are not called afterwards.
    void FreeLibrary();

    bool HasAbout() const { return About_ != nullptr; }
    bool HasConfigure() const { return Configure_ != nullptr; }
    void About() { About_(); }
    void Configure() { Configure_(0); }
    void InvokeAddon();

    // Never null: a plug-in without the export gets a routine that does nothing.
    BvCheckConditionRoutine CheckRoutine() const;
    BvPerformActionRoutine PerformRoutine() const;
    BvConfigureRoutine ConfigureRoutine() const;

    const TFunctionInfo *FunctionByIndex(uint16_t index) const;

    std::string FileName;
    uint16_t Id = 0;
    uint16_t Kind = 0;
    std::string ShortName, Description;
    std::vector<TFunctionInfo> Functions;
    bool Active = false;

  private:
    TPluginModule() = default;
    template <class Proc> Proc Export(const char *name) const
    {
        return reinterpret_cast<Proc>(reinterpret_cast<void *>(GetProcAddress(Library_, name)));
    }

    HMODULE Library_ = nullptr;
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
