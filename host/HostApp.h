// The host's state: the loaded plug-ins with their ids, the add-on entries and the pause switch.
#pragma once

#include "host/DebugWatch.h"
#include "host/FaultWatch.h"
#include "host/HostObjects.h"
#include "host/PluginModule.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TAddonEntry {
    int32_t Handle;
    std::string Title;
    TPluginModule *Owner;
};

class THostApp {
  public:
    using TLog = std::function<void(const std::string &)>;
    // Every line goes to `log`; the window adds itself through LineAdded.
    explicit THostApp(TLog log);
    ~THostApp();

    // Loads every plug-in DLL of the folder, in the order of their ids; bad ones are skipped.
    void LoadPlugins(const std::wstring &folder);
    // UnloadPlugin for each, last loaded first, then the libraries are freed in the same order.
    void UnloadPlugins();

    const std::vector<std::unique_ptr<TPluginModule>> &Plugins() const { return Plugins_; }
    TPluginModule *PluginById(uint16_t id) const;
    const std::vector<TAddonEntry> &AddonEntries() const { return Addons_; }
    void InvokeAddon(int32_t handle);

    bool Paused() const { return Paused_; }
    void SetPaused(bool paused);

    // Called by the host objects on behalf of the plug-ins.
    int32_t AddAddonEntry(char *title, TPluginModule &owner);
    void RemoveAddonEntry(int32_t handle);
    void Announce(const char *what, int32_t pluginKind, int32_t version);

    // One line of what happened; a warning names a mistake of a plug-in.
    void Log(const std::string &line);
    void Warn(const std::string &line) { Log("warning: " + line); }
    // Every line so far, for a window that opens after the first ones.
    const std::vector<std::string> &Lines() const { return Lines_; }

    std::function<void()> AddonsChanged;
    std::function<void(const std::string &)> LineAdded;

  private:
    // Loads the libraries that are plug-ins and gives each its id.
    void OpenPlugins(const std::wstring &folder);
    // LoadPlugin for each, in id order; one that refuses is dropped with its add-on entries.
    void StartPlugins();
    // Names a plug-in whose own code faulted, unless the host's call into it will.
    void ReportFault(HMODULE module, const platform::TForeignFault &fault);

    const TLog Print_;
    std::vector<std::string> Lines_;
    std::vector<std::unique_ptr<TPluginModule>> Plugins_;
    std::vector<TAddonEntry> Addons_;
    int32_t NextHandle_ = 1;
    bool Paused_ = false;
    TFaultWatch FaultWatch_;
    TDebugWatch DebugWatch_; // the plug-ins' OutputDebugString lines, as lines of the host
};
