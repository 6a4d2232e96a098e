// Times a tick of the real DLL under Wine, black-box: 10,000 enabled jobs read from a job file,
// each with three conditions of a provider in this program, the tick run by the DLL's own timer
// message. The baseline makes the same host calls and the same check calls, with the arguments the
// DLL's first tick gave the routine (the jobs' own records and blocks), straight, as a scheduler
// without any guard would. Two cases: three mandatory conditions of which the first does not hold
// (one check routine per job), and three optional ones that do not hold (three per job). Each runs
// over two directories: one that costs next to nothing (one entry, counted references, no
// allocation), so that what the scheduler adds is not hidden behind the host's own work, and the
// test host's, which allocates an entry per lookup as a host of real objects does. The two sides
// take turns, best of 25 runs each, and the ratios are of this run.
extern "C" {
#include "tests/dll/BrisvelDll.h"
}
#include "bench/target/Seconds.h"
#include "tests/dll/FakeHost.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int JobCount = 10000;
constexpr int Runs = 25;
constexpr uint16_t Provider = 7;
constexpr uint16_t Action = 9;
constexpr uint16_t Unmet = 1; // the function whose condition never holds; 2 and 3 always hold

// One call of a check routine, as the DLL made it: the bare calls make the same ones.
struct TCheckCall {
    uint32_t Index;
    SYSTEMTIME *LastSignaled;
    void *Data;
    int32_t Size;
};
std::vector<TCheckCall> *Recording; // while set, each call of Check is added to it

// Reads what a real condition reads: its block and the job's last signal.
void BV_CALL Check(uint32_t index, SYSTEMTIME *lastSignaled, BvBool *result, void *data, int32_t size)
{
    if (Recording)
        Recording->push_back({index, lastSignaled, data, size});
    if (index != Unmet && size >= 4 && *static_cast<const int32_t *>(data) != 0 && lastSignaled->wYear == 0)
        *result = 1;
}

void BV_CALL Act(uint32_t, BvBool *result, void *, int32_t) { *result = 1; }

// ---- the lean directory: one entry for every id, with its status and one function ----

long References; // taken through the lean directory and not yet given back

uint32_t BV_CALL Take(void *) { return static_cast<uint32_t>(++References); }
uint32_t BV_CALL GiveBack(void *) { return static_cast<uint32_t>(--References); }

template <class I> HRESULT BV_CALL NoInterface(I *, const GUID *, void **result)
{
    *result = nullptr;
    return BV_E_NOINTERFACE;
}

BvBool BV_CALL Active(IPluginStatus *) { return 1; }
const IPluginStatusVtbl StatusVtbl = {NoInterface<IPluginStatus>, reinterpret_cast<uint32_t(BV_CALL *)(IPluginStatus *)>(Take),
                                      reinterpret_cast<uint32_t(BV_CALL *)(IPluginStatus *)>(GiveBack), Active};
IPluginStatus Status = {&StatusVtbl};

IPluginFunctionVtbl FunctionVtbl;
IPluginFunction Function = {&FunctionVtbl};

HRESULT BV_CALL EntryQueryInterface(IPluginEntry *, const GUID *iid, void **result)
{
    if (!BvSameGuid(iid, &IID_IPluginStatus)) {
        *result = nullptr;
        return BV_E_NOINTERFACE;
    }
    ++References;
    *result = &Status;
    return BV_S_OK;
}
void BV_CALL EntryFunctionByIndex(IPluginFunction **result, IPluginEntry *, uint16_t)
{
    ++References;
    *result = &Function;
}
BvCheckConditionRoutine BV_CALL EntryCheck(IPluginEntry *) { return Check; }
BvPerformActionRoutine BV_CALL EntryAction(IPluginEntry *) { return Act; }
IPluginEntryVtbl EntryVtbl;
IPluginEntry Entry = {&EntryVtbl};

void BV_CALL LeanPluginById(IPluginEntry **result, IPluginDirectory *, uint16_t)
{
    ++References;
    *result = &Entry;
}
IPluginDirectoryVtbl LeanDirectoryVtbl;

void MakeLeanTables()
{
    FunctionVtbl.QueryInterface = NoInterface<IPluginFunction>;
    FunctionVtbl.AddRef = reinterpret_cast<uint32_t(BV_CALL *)(IPluginFunction *)>(Take);
    FunctionVtbl.Release = reinterpret_cast<uint32_t(BV_CALL *)(IPluginFunction *)>(GiveBack);
    EntryVtbl.QueryInterface = EntryQueryInterface;
    EntryVtbl.AddRef = reinterpret_cast<uint32_t(BV_CALL *)(IPluginEntry *)>(Take);
    EntryVtbl.Release = reinterpret_cast<uint32_t(BV_CALL *)(IPluginEntry *)>(GiveBack);
    EntryVtbl.GetFunctionByIndex = EntryFunctionByIndex;
    EntryVtbl.GetCheckConditionRoutine = EntryCheck;
    EntryVtbl.GetPerformActionRoutine = EntryAction;
    LeanDirectoryVtbl.GetPluginById = LeanPluginById;
}

template <class T> void Put(std::vector<char> &bytes, T value)
{
    const char *p = reinterpret_cast<const char *>(&value);
    bytes.insert(bytes.end(), p, p + sizeof value);
}

void PutText(std::vector<char> &bytes, const std::string &text)
{
    Put<int32_t>(bytes, static_cast<int32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// A part with a 4-byte block, as a provider's configure routine makes one.
void PutPart(std::vector<char> &bytes, uint16_t plugin, uint16_t function, bool mandatory)
{
    Put<uint16_t>(bytes, plugin);
    Put<uint16_t>(bytes, function);
    Put<int32_t>(bytes, 4);
    Put<int32_t>(bytes, 0x01020304);
    PutText(bytes, "a condition");
    Put<uint8_t>(bytes, mandatory);
}

// Mandatory: the first condition does not hold. Optional: none does.
std::vector<char> JobFile(bool mandatory)
{
    std::vector<char> bytes;
    Put<int32_t>(bytes, JobCount);
    for (int i = 0; i < JobCount; ++i) {
        Put<int32_t>(bytes, 1);
        Put<int32_t>(bytes, i);
        Put<uint8_t>(bytes, 1);
        PutText(bytes, "Job " + std::to_string(i));
        bytes.insert(bytes.end(), 3 + 16, '\0'); // flags and LastSignaled
        Put<int32_t>(bytes, 3);
        for (uint16_t function = 1; function <= 3; ++function)
            PutPart(bytes, Provider, mandatory ? function : Unmet, mandatory);
        Put<int32_t>(bytes, 1);
        PutPart(bytes, Action, 1, false);
    }
    return bytes;
}

std::string Folder()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

void WriteJobFile(const std::vector<char> &bytes)
{
    const std::string path = Folder() + "vintara.job";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD put = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    CloseHandle(file);
}

// One call of the tick made straight: the same host calls, then the routine with the arguments
// the DLL gave it.
void BareCall(IPluginDirectory *directory, const TCheckCall &call)
{
    IPluginEntry *entry = directory->GetPluginById(Provider);
    void *status = nullptr;
    entry->QueryInterface(IID_IPluginStatus, &status);
    static_cast<IPluginStatus *>(status)->IsActive();
    static_cast<IPluginStatus *>(status)->Release();
    IPluginFunction *found = entry->GetFunctionByIndex(static_cast<uint16_t>(call.Index));
    BvBool met = 0;
    entry->GetCheckConditionRoutine()(call.Index, call.LastSignaled, &met, call.Data, call.Size);
    found->Release();
    entry->Release();
}

void BareTick(IPluginDirectory *directory, const std::vector<TCheckCall> &calls)
{
    for (const TCheckCall &call : calls)
        BareCall(directory, call);
}

class TScheduler {
public:
    explicit TScheduler(bool lean) : Dll(BrisvelLoad())
    {
        FakeHostInit(&Host);
        FakePlugin *provider = FakeHostAddPlugin(&Host, Provider);
        provider->Check = Check;
        for (uint16_t function = 1; function <= 3; ++function)
            FakePluginAddFunction(provider, function, BV_KIND_CONDITION, "condition");
        FakePlugin *action = FakeHostAddPlugin(&Host, Action);
        action->Action = Act;
        FakePluginAddFunction(action, 1, BV_KIND_ACTION, "action");
        BrisvelStart(&Dll, &Host.Host);
        Timer = FindWindowExA(HWND_MESSAGE, nullptr, "BrisvelTickTimer", nullptr);
        if (!lean)
            return;
        // The DLL keeps the directory it was given; from now on its lookups are the lean ones.
        MakeLeanTables();
        LeanDirectoryVtbl.QueryInterface = Host.Directory.lpVtbl->QueryInterface;
        LeanDirectoryVtbl.AddRef = Host.Directory.lpVtbl->AddRef;
        LeanDirectoryVtbl.Release = Host.Directory.lpVtbl->Release;
        LeanDirectoryVtbl.GetPluginCount = Host.Directory.lpVtbl->GetPluginCount;
        LeanDirectoryVtbl.GetPlugin = Host.Directory.lpVtbl->GetPlugin;
        Host.Directory.lpVtbl = &LeanDirectoryVtbl;
    }
    ~TScheduler()
    {
        Dll.UnloadPlugin(0);
        BrisvelFree(&Dll);
        FakeHostDone(&Host);
    }
    bool Ready() const { return Timer != nullptr; }
    // The tick as the timer runs it.
    void Tick() const { SendMessageA(Timer, WM_TIMER, 1, 0); }
    IPluginDirectory *Directory() { return &Host.Directory; }

private:
    FakeHost Host;
    BrisvelDll Dll;
    HWND Timer = nullptr;
};

// False when the DLL's timer window is not there to be ticked.
bool Time(const char *what, bool mandatory, bool lean)
{
    WriteJobFile(JobFile(mandatory));
    TScheduler scheduler(lean);
    if (!scheduler.Ready()) {
        std::printf("%s: the scheduler's timer window was not found\n", what);
        return false;
    }
    std::vector<TCheckCall> calls;
    Recording = &calls;
    scheduler.Tick();
    Recording = nullptr;
    const size_t expected = static_cast<size_t>(JobCount) * (mandatory ? 1 : 3);
    if (calls.size() != expected) {
        std::printf("%s: the tick made %zu check calls, not %zu\n", what, calls.size(), expected);
        return false;
    }
    double tick = 1e9, direct = 1e9;
    for (int run = 0; run < Runs; ++run) {
        double start = Now();
        scheduler.Tick();
        tick = std::min(tick, Now() - start);
        start = Now();
        BareTick(scheduler.Directory(), calls);
        direct = std::min(direct, Now() - start);
    }
    std::printf("%-50s %-11s tick %7.2f ms, bare calls %7.2f ms, ratio %.2f (goal at most 1.3)\n", what,
                lean ? "lean host:" : "test host:", tick * 1e3, direct * 1e3, tick / direct);
    if (References != 0) {
        std::printf("%s: %ld references to the lean directory's objects were not given back\n", what, References);
        return false;
    }
    return true;
}

} // namespace

int main()
{
    bool done = true;
    for (const bool lean : {true, false})
        done = done && Time("10,000 jobs, 3 mandatory conditions, first unmet:", true, lean) &&
               Time("10,000 jobs, 3 optional conditions, none met:", false, lean);
    DeleteFileA((Folder() + "vintara.job").c_str());
    return done ? 0 : 1;
}
