// The boundary walk through the real DLL: each session loads the library afresh, starts it with a
// host of the walk's own and stops and frees it; ticks come from the DLL's own timer window.
#include "tests/boundary/Walk.h"

#include "platform/ExePath.h"

extern "C" {
#include "tests/dll/BrisvelDll.h"
#include "tests/dll/JobBytes.h"
}

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The host object: it hands out the walk's control and directory, and fails or faults as told.
struct TWalkHost : IPluginHost {
    IHostControl *Control = nullptr;
    IPluginDirectory *Directory = nullptr;
    int Refs = 0;
    walk::THostAtLoad AtLoad = walk::THostAtLoad::Normal;
    walk::THostAtUnload AtUnload = walk::THostAtUnload::Normal;
    int32_t NextHandle = 1;

    TWalkHost() : IPluginHost{&Vtbl()} {}

    static TWalkHost &Of(IPluginHost *self) { return *static_cast<TWalkHost *>(self); }
    static HRESULT BV_CALL QueryInterface(IPluginHost *self, const GUID *iid, void **result)
    {
        TWalkHost &host = Of(self);
        *result = nullptr;
        if (BvSameGuid(iid, &IID_IHostControl) && host.AtLoad != walk::THostAtLoad::RefusesControl) {
            host.Control->AddRef();
            *result = host.Control;
        } else if (BvSameGuid(iid, &IID_BvUnknown)) {
            ++host.Refs;
            *result = self;
        }
        return *result ? BV_S_OK : BV_E_NOINTERFACE;
    }
    static uint32_t BV_CALL AddRef(IPluginHost *self) { return static_cast<uint32_t>(++Of(self).Refs); }
    static uint32_t BV_CALL Release(IPluginHost *self) { return static_cast<uint32_t>(--Of(self).Refs); }
    static void BV_CALL GetPluginDirectory(IPluginDirectory **result, IPluginHost *self)
    {
        if (IPluginDirectory *old = *result) {
            *result = nullptr;
            old->Release();
        }
        if (Of(self).AtLoad == walk::THostAtLoad::NoDirectory)
            return;
        Of(self).Directory->AddRef();
        *result = Of(self).Directory;
    }
    static void BV_CALL AnnounceLoad(IPluginHost *, int32_t, int32_t) {}
    static void BV_CALL AnnounceUnload(IPluginHost *self, int32_t, int32_t)
    {
        if (Of(self).AtUnload == walk::THostAtUnload::AnnounceFaults)
            walk::Fault();
    }
    static int32_t BV_CALL AddAddonEntry(IPluginHost *self, int32_t, char *title, int32_t, int32_t, int32_t, int32_t)
    {
        GlobalFree(title); // the host takes the title over
        if (Of(self).AtLoad == walk::THostAtLoad::AddonEntryFaults)
            walk::Fault();
        return Of(self).NextHandle++;
    }
    static void BV_CALL RemoveAddonEntry(IPluginHost *self, int32_t)
    {
        if (Of(self).AtUnload == walk::THostAtUnload::RemoveAddonFaults)
            walk::Fault();
    }
    static const IPluginHostVtbl &Vtbl()
    {
        static const IPluginHostVtbl vtbl = [] {
            IPluginHostVtbl table{};
            table.QueryInterface = QueryInterface;
            table.AddRef = AddRef;
            table.Release = Release;
            table.GetPluginDirectory = GetPluginDirectory;
            table.AnnounceLoad = AnnounceLoad;
            table.AnnounceUnload = AnnounceUnload;
            table.AddAddonEntry = AddAddonEntry;
            table.RemoveAddonEntry = RemoveAddonEntry;
            return table;
        }();
        return vtbl;
    }
};

// The DLL's timer window in this program; the tests that run beside it have timer windows of their
// own. The message-only windows of every process are searched one after another, and one that goes
// meanwhile (a test beside this one unloading its library) ends the search early: it is made again.
HWND OwnTimerWindow()
{
    HWND timer = nullptr;
    for (int restarts = 0; restarts < 100;) {
        HWND next = FindWindowExA(HWND_MESSAGE, timer, "BrisvelTickTimer", nullptr);
        if (!next) {
            if (!timer || IsWindow(timer))
                return nullptr;
            timer = nullptr;
            ++restarts;
            continue;
        }
        DWORD process = 0;
        GetWindowThreadProcessId(next, &process);
        if (process == GetCurrentProcessId())
            return next;
        timer = next;
    }
    return nullptr;
}

class TDllSession : public walk::TSession {
  public:
    TDllSession(IHostControl *control, IPluginDirectory *directory)
    {
        Host.Control = control;
        Host.Directory = directory;
        std::remove(FilePath().c_str());
        for (int n = 1; n <= 9; ++n)
            std::remove((FilePath() + ".unread" + (n > 1 ? "-" + std::to_string(n) : std::string())).c_str());
    }
    ~TDllSession() override
    {
        if (Dll.Module)
            Unload(walk::THostAtUnload::Normal);
    }

    bool Can(walk::THostAtLoad) const override { return true; }
    bool Can(walk::THostAtUnload) const override { return true; }
    bool CanHoldFile() const override { return true; }
    bool Load(walk::THostAtLoad host) override
    {
        Host.AtLoad = host;
        Dll = BrisvelLoad();
        const bool started = BrisvelStart(&Dll, &Host) != 0;
        Host.AtLoad = walk::THostAtLoad::Normal;
        return started;
    }
    void Unload(walk::THostAtUnload host) override
    {
        Host.AtUnload = host;
        Dll.UnloadPlugin(0);
        BrisvelFree(&Dll);
        Host.AtUnload = walk::THostAtUnload::Normal;
    }
    IJobList *Gate() override
    {
        IJobList *list = nullptr;
        if (Dll.Module)
            Dll.ControlGate(&list);
        return list;
    }
    // The timer's event at once: the DLL's timer window is told that its timer has come.
    void Tick() override
    {
        if (HWND timer = OwnTimerWindow())
            SendMessageA(timer, WM_TIMER, 1, 0);
    }
    IJob *Clone(IJob *) override { return nullptr; } // the Jobs window's code is not reached here
    void HoldFile() override
    {
        Held = CreateFileA(FilePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    void ReleaseFile() override
    {
        if (Held != INVALID_HANDLE_VALUE)
            CloseHandle(Held);
        Held = INVALID_HANDLE_VALUE;
    }
    std::string FilePath() const override { return JobFileBesideTest(); }
    int HostReferences() const override { return Host.Refs; }
    int DirectoryReferencesWhileLoaded() const override { return 1; }

  private:
    TWalkHost Host;
    BrisvelDll Dll{};
    HANDLE Held = INVALID_HANDLE_VALUE;
};

std::unique_ptr<walk::TSession> MakeSession(IHostControl *control, IPluginDirectory *directory)
{
    return std::make_unique<TDllSession>(control, directory);
}

double Seconds(double fallback)
{
    const char *text = std::getenv("BRISVEL_WALK_SECONDS");
    return text && *text ? std::strtod(text, nullptr) : fallback;
}

volatile int *volatile NilPointer = nullptr;

} // namespace

// A structured exception, as a broken provider or host raises it.
void walk::Fault()
{
    *NilPointer = 1;
    std::abort(); // not reached: the guard of the call resumes elsewhere
}

TEST(BoundaryWalkDll, SchedulerAndModelAgreeOnEveryWalk)
{
    walk::TStats stats;
    const std::string failure = walk::Explore(BOUNDARY_WALKS, Seconds(15), MakeSession,
                                              platform::ExecutableDirectory() + "boundary-walk-failure.walk", &stats);
    EXPECT_TRUE(failure.empty()) << failure;
    std::printf("%s\n", walk::Summary(stats).c_str());
}
