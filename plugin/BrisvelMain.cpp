// The library's entry points and the state it keeps between the host's calls.
#include "plugin/LinkedRuntime.h"
#include "plugin/PlugDef.h"

#include "jobs/Engine.h"
#include "jobs/History.h"
#include "jobs/JobFileSession.h"
#include "jobs/Jobs.h"
#include "platform/ComRef.h"
#include "platform/ExePath.h"
#include "platform/GlobalMem.h"
#include "platform/LibraryHold.h"
#include "platform/LogFile.h"
#include "platform/TickTimer.h"
#include "platform/Trace.h"
#include "platform/WideText.h"
#include "ui/BrisvelAbout.h"
#include "ui/frmJobs.h"
#include "ui/Win32Backend.h"

#include <memory>
#include <new>
#include <string>
#include <utility>

using platform::CallForeign;
using platform::TComRef;

namespace {

HMODULE Module = nullptr;

// What the library tells the host about itself. The host acts on none of these numbers; they are
// the ones hosts have always been sent.
constexpr uint16_t PluginKind = BV_PLUGIN_KIND_ADDON;
constexpr int32_t PluginVersion = 1; // beside the kind in every announcement and in the add-on entry
constexpr int32_t HostNumber = 110;  // both of GetPluginData's numbers for the host
constexpr int32_t TopMenu = 0;       // the add-on entry's parent: none
constexpr int32_t AddonEntryStyle = 1;
constexpr int32_t NoShortcut = 0;
constexpr int32_t FunctionCount = 1; // the scheduler's own single function
constexpr int32_t FunctionValue = 1; // its number for the host

// A text handed to the host, in a block of a fixed size (the short name's has one byte to spare).
struct TFixedText {
    const char *Text;
    size_t BlockSize;
};
constexpr TFixedText ShortName{"Sheduler", 10};
constexpr TFixedText Description{"Quorvane scheduler addon", 25};
constexpr TFixedText AddonTitle{"Quorvane scheduler", 19};
constexpr TFixedText FunctionName{"Quorvane Sheduler", 18};

char *NewTextBlock(const TFixedText &text) { return platform::NewTextBlock(text.Text, text.BlockSize); }

struct TPluginState {
    TComRef<IPluginHost> Host;
    TComRef<IHostControl> HostControl;
    int32_t AddonHandle = 0;
    TComRef<IPluginDirectory> PluginDirectory;
    std::unique_ptr<platform::TTickTimer> TickTimer;
    std::unique_ptr<TPelmoraJobList> JobList;
    std::unique_ptr<TJobFile> JobFile; // with JobList
    std::unique_ptr<THistoryFile> HistoryFile; // with JobFile, when it has a path
    std::unique_ptr<THistory> History;
    TJobFileHistory JobFileHistory; // tells History, while there is one
    ui::TJobsForm *JobsForm = nullptr; // while InvokeAddon shows it
    ui::TAboutBox *AboutBox = nullptr; // while About shows it
    int Running = 0;                   // frames of ours on the stack that run other binaries' code
    bool UnloadPending = false;        // asked for from inside one of them
    std::unique_ptr<ui::TWin32Backend> Screen;
};

// Made when the library is loaded and never destroyed by the runtime: at process exit the host's
// objects may be gone already, so only an explicit unload of the library gives it back.
TPluginState *PluginState = nullptr;

TPluginState &State() { return *PluginState; }

void ReleaseHostReferences()
{
    TPluginState &state = State();
    state.HostControl.Reset();
    state.Host.Reset();
    state.PluginDirectory.Reset();
}

// No C++ exception may cross into the host: an entry point that fails ends quietly.
template <class F, class R> R Guarded(F body, R onFailure)
{
    try {
        return body();
    } catch (...) {
        return onFailure;
    }
}
template <class F> void Guarded(F body)
{
    try {
        body();
    } catch (...) {
    }
}

// The history of the session beside the job file; none when the file has no place.
void StartHistory()
{
    TPluginState &state = State();
    if (state.JobFile->Path().empty())
        return;
    state.HistoryFile = std::make_unique<THistoryFile>(state.JobFile->Path());
    state.History = std::make_unique<THistory>(*state.HistoryFile);
    state.JobFileHistory.History = state.History.get();
}

void TraceFault(const platform::TForeignFault &fault) noexcept
{
    try {
        platform::Trace(std::string("a guarded call into another binary faulted: ") + fault.what());
    } catch (...) {
    }
}

void TellHistory(const std::string &text)
{
    if (THistory *history = State().History.get())
        history->Note(text);
}

// Another binary's mistake, named by the guard: into the history, which traces it too.
bool NoteMistake(const std::string &line) noexcept
{
    THistory *history = PluginState ? State().History.get() : nullptr;
    if (!history)
        return false;
    try {
        history->Note(line);
    } catch (...) {
    }
    return true;
}

void EndHistory()
{
    TPluginState &state = State();
    if (state.History)
        state.History->Close();
    state.JobFileHistory.History = nullptr;
    state.History.reset();
    state.HistoryFile.reset();
}

// The job file written, then the jobs destroyed: the last steps of an unload.
void SaveAndDestroyJobs()
{
    TPluginState &state = State();
    if (state.History)
        state.History->EndRepeats();
    if (state.JobList)
        try {
            state.JobFile->SaveAtEnd(*state.JobList);
            TellHistory("stopped with " + JobCount(state.JobList->Count()));
        } catch (const std::exception &error) {
            TellHistory(std::string("the session's jobs could not be saved, neither in the file nor beside it: ") +
                        error.what());
        } catch (...) {
        }
    // ControlGate answers nil before the first job goes: a watcher told JobDeleted learns from it
    // that the whole list is ending.
    std::unique_ptr<TPelmoraJobList> ending = std::move(state.JobList);
    ending.reset();
    EndHistory();
    state.JobFile.reset();
}

// A tick or a window of ours, which runs other binaries' code. An unload that such code asks for
// meanwhile finishes when the outermost of them ends, so that nothing running loses its objects;
// a FreeLibrary takes effect when the held entry point it runs in has returned.
class TRunning {
public:
    TRunning() { ++State().Running; }
    TRunning(const TRunning &) = delete;
    TRunning &operator=(const TRunning &) = delete;
    ~TRunning()
    {
        TPluginState &state = State();
        if (--state.Running > 0 || !state.UnloadPending)
            return;
        state.UnloadPending = false;
        Guarded([&] { state.TickTimer.reset(); });
        SaveAndDestroyJobs();
    }

private:
    platform::TLibraryHold Hold; // the last to go
};

// The windows' screen: real windows with the library's own common controls, made for the first one.
ui::TBackend &Screen()
{
    std::unique_ptr<ui::TWin32Backend> &screen = State().Screen;
    if (!screen)
        screen = std::make_unique<ui::TWin32Backend>(Module);
    return *screen;
}

// Keeps `slot` pointing at a shown window for as long as it is shown.
template <class Form> class TShownIn {
public:
    TShownIn(Form *&slot, Form &form) : Slot(slot) { Slot = &form; }
    TShownIn(const TShownIn &) = delete;
    TShownIn &operator=(const TShownIn &) = delete;
    ~TShownIn() { Slot = nullptr; }

private:
    Form *&Slot;
};

// A failure that ends the tick (the host's pause switch faulting) leaves the timer going.
void OnTick()
{
    Guarded([] {
        TPluginState &state = State();
        TRunning running;
        if (!state.JobList || state.UnloadPending)
            return;
        Guarded([&] {
            if (state.JobFile->JoinPendingLoad(*state.JobList) > 0 && state.JobsForm)
                state.JobsForm->ListJoinedJobs();
        });
        SchedulerTick(*state.JobList, state.HostControl.get(), state.PluginDirectory.get(), state.History.get());
        // Once a tick: the tick itself pays no file access.
        if (state.History)
            state.History->Flush();
    });
}

} // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        Module = instance;
        DisableThreadLibraryCalls(instance);
        platform::SetFaultHook(TraceFault);
        platform::SetMistakeHook(NoteMistake);
        PluginState = new (std::nothrow) TPluginState;
        return PluginState != nullptr;
    }
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        // FreeLibrary: the host is still there to take its references back. A timer left by a host
        // that never called UnloadPlugin goes too, or its next event would run unmapped code.
        State().TickTimer.reset();
        State().Screen.reset(); // its window class would outlive the code of its procedure
        ReleaseHostReferences();
        // Clients' stale interface pointers are harmless up to here; with the library's code gone
        // they could not be called anyway. A list the host never unloaded keeps its shells, and
        // the state that holds it.
        if (!State().JobList) {
            FreeShells();
            delete std::exchange(PluginState, nullptr);
        }
        ReleaseLinkedRuntime(Module);
    }
    return TRUE;
}

void __stdcall GetPluginData(IPluginHost *host, uint16_t *kind, char **shortName, char **description,
                             int32_t *first, int32_t *second, HICON *icon)
{
    Guarded([&] {
        State().Host = TComRef<IPluginHost>::Share(host);
        *kind = PluginKind;
        *shortName = NewTextBlock(ShortName);
        *description = NewTextBlock(Description);
        *first = HostNumber;
        *second = HostNumber;
        *icon = LoadIconA(Module, "MainIcon");
    });
}

BvBool __stdcall LoadPlugin(int32_t)
{
    return Guarded(
        [] {
            TPluginState &state = State();
            state.HostControl.Reset();
            void *control = nullptr;
            IPluginHost *host = state.Host.get();
            if (!host || CallForeign([&] { return host->QueryInterface(IID_IHostControl, &control); }) != BV_S_OK ||
                !control)
                return BvBool(0);
            state.HostControl = TComRef<IHostControl>::Adopt(static_cast<IHostControl *>(control));
            state.JobList = std::make_unique<TPelmoraJobList>();
            state.JobFile = std::make_unique<TJobFile>(JobFilePath(), &state.JobFileHistory);
            try {
                char *title = NewTextBlock(AddonTitle);
                state.AddonHandle = CallForeign([&] {
                    return host->AddAddonEntry(TopMenu, title, AddonEntryStyle, NoShortcut, PluginKind, PluginVersion);
                });
                CallForeign([&] { host->AnnounceLoad(PluginKind, PluginVersion); });
                state.PluginDirectory =
                    TComRef<IPluginDirectory>::Adopt(CallForeign([&] { return host->GetPluginDirectory(); }));
                Guarded([&] {
                    StartHistory();
                    state.JobFile->Load(*state.JobList);
                    TellHistory("started with " + JobCount(state.JobList->Count()));
                });
                state.TickTimer = std::make_unique<platform::TTickTimer>(OnTick);
            } catch (...) {
                // A start that failed has no job list, so the unload leaves the file alone.
                state.JobList.reset();
                EndHistory();
                state.JobFile.reset();
                state.HostControl.Reset();
                throw;
            }
            return BvBool(1);
        },
        BvBool(0));
}

void __stdcall UnloadPlugin(int32_t)
{
    // Each step on its own: a host call that fails must not cost the user the save.
    TPluginState &state = State();
    const bool fromInside = state.Running > 0;
    Guarded([&] {
        if (!fromInside)
            state.TickTimer.reset();
        else if (state.TickTimer)
            state.TickTimer->Stop();
    });
    if (!fromInside)
        Guarded([] { platform::ProcessPendingMessages(); });
    if (IPluginHost *host = state.Host.get()) {
        if (state.AddonHandle != 0) {
            const int32_t handle = std::exchange(state.AddonHandle, 0);
            Guarded([&] { CallForeign([&] { host->RemoveAddonEntry(handle); }); });
        }
        Guarded([&] { CallForeign([&] { host->AnnounceUnload(PluginKind, PluginVersion); }); });
    }
    if (fromInside) {
        // Asked from inside a routine: our windows close, and the rest waits until what runs ends.
        state.UnloadPending = true;
        ui::CloseShownForms();
        return;
    }
    SaveAndDestroyJobs();
}

BvBool __stdcall RegisterPlugin(int32_t) { return 1; }

void __stdcall UnregisterPlugin(int32_t) {}

void __stdcall ConfigureBody(int32_t)
{
    Guarded([] {
        TRunning running; // ticks run in the box's message loop
        MessageBoxW(nullptr, L"Quorvane Sheduler plugin is not configurable",
                    platform::WideText(platform::ExecutableTitle()).c_str(), MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
    });
}

void __stdcall AboutBody()
{
    Guarded([] {
        TRunning running;
        ui::TBackendScope screen(Screen());
        ui::TAboutBox box;
        TShownIn<ui::TAboutBox> shown(State().AboutBox, box);
        box.ShowModal();
    });
}

void __stdcall InvokeAddonBody()
{
    Guarded([] {
        TPluginState &state = State();
        if (!state.JobList || state.UnloadPending)
            return;
        TRunning running; // outlives the window
        ui::TBackendScope screen(Screen());
        ui::TJobsForm form(*state.JobList, state.PluginDirectory.get(), *state.JobFile);
        TShownIn<ui::TJobsForm> shown(state.JobsForm, form);
        form.FillJobBox();
        form.ShowModal();
    });
}

} // extern "C"

// The entry points that run message loops, where another plug-in's code may unload the library.
BV_HELD_STDCALL(Configure, ConfigureBody, 4);
BV_HELD_STDCALL(About, AboutBody, 0);
BV_HELD_STDCALL(InvokeAddon, InvokeAddonBody, 0);

extern "C" {

void __stdcall ControlGate(IJobList **gate)
{
    Guarded([gate] {
        if (!gate)
            return;
        if (IJobList *old = std::exchange(*gate, nullptr))
            platform::CallForeignQuietly([old] { old->Release(); }); // whatever the caller left there
        if (TPelmoraJobList *list = State().JobList.get())
            if (list->Intf()->QueryInterface(IID_IJobList, reinterpret_cast<void **>(gate)) != BV_S_OK)
                *gate = nullptr;
    });
}

int32_t __stdcall GetFunctionsCount() { return FunctionCount; }

void __stdcall GetFunctionData(int32_t, int32_t *kind, int32_t *value, char **name, BvBool *flag)
{
    Guarded([&] {
        *kind = BV_KIND_SCHEDULER;
        *value = FunctionValue;
        *name = NewTextBlock(FunctionName);
        *flag = 0;
    });
}

void __stdcall CheckConditionFunction(uint32_t, SYSTEMTIME *, BvBool *result, void *, int32_t) { *result = 0; }

void __stdcall PerformActionFunction(uint32_t, BvBool *result, void *, int32_t) { *result = 1; }

BvBool __stdcall ConfigureFunction(uint32_t, void **, int32_t *, char **) { return 1; }

int32_t __stdcall GetMonitorDetails(int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }

void __stdcall InvokeMonitorFunction(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}

void __stdcall GetStaticFunction(int32_t, int32_t, int32_t) {}

} // extern "C"
