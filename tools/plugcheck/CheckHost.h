// The host objects the checked plug-in is given: a host with a directory that holds the plug-in
// alone, as plug-in 1. Every reference the plug-in takes is counted by the interface it was taken
// through, so that what it keeps after its unload can be named as the reference host names it.
#pragma once

#include "brisvel.h"

#include <array>
#include <string>
#include <vector>

namespace plugcheck {

struct TFunction {
    uint16_t Index;
    int32_t Kind;
    std::string Name;
    bool Hidden;
};

// What the directory tells of the plug-in; filled in as the checker learns it.
struct TPluginFacts {
    std::vector<TFunction> Functions;
    BvCheckConditionRoutine Check = nullptr;
    BvPerformActionRoutine Perform = nullptr;
    BvConfigureRoutine Configure = nullptr;
    bool Active = false;
};

enum THeldKind { HeldHost, HeldControl, HeldDirectory, HeldEntry, HeldStatus, HeldFunction, HeldKinds };

// One at a time: the operations find it as the one that exists.
class TCheckHost {
  public:
    explicit TCheckHost(TPluginFacts &facts);
    ~TCheckHost();
    TCheckHost(const TCheckHost &) = delete;
    TCheckHost &operator=(const TCheckHost &) = delete;
    IPluginHost *Host() { return &Host_; }

    long References() const { return References_; }
    // What is held, by interface: "IPluginHost 1, IPluginEntry 2".
    std::string HeldText() const;
    // Lines about the add-on entries: a title that is no text buffer, a removal of a handle never
    // given, an entry left at unload.
    std::vector<std::string> AddonProblems() const;

    // For the operation tables.
    long Hold(THeldKind kind);
    long Let(THeldKind kind);
    int32_t AddAddonEntry(char *title);
    void RemoveAddonEntry(int32_t handle);
    TPluginFacts &Facts() { return Facts_; }
    IHostControl *Control() { return &Control_; }
    IPluginDirectory *Directory() { return &Directory_; }

  private:
    IPluginHost Host_;
    IHostControl Control_;
    IPluginDirectory Directory_;
    TPluginFacts &Facts_;
    long References_ = 0;
    std::array<long, HeldKinds> Held_{};
    std::vector<int32_t> Addons_;
    std::vector<int32_t> UnknownRemoved_;
    int32_t NextHandle_ = 1;
    bool TitleNoBuffer_ = false;
};

} // namespace plugcheck
