#include "host/PluginModule.h"

#include "host/Exports.h"
#include "host/HostObjects.h"
#include "platform/ForeignCall.h"
#include "platform/WideText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Fallbacks for absent exports. They leave the output arguments alone, so the caller's initial
// values stand; a condition whose result starts at 0 does not hold.
void BV_CALL CheckNothing(uint32_t, SYSTEMTIME *, BvBool *, void *, int32_t) {}
void BV_CALL PerformNothing(uint32_t, BvBool *, void *, int32_t) {}
BvBool BV_CALL ConfigureNothing(uint32_t, void **, int32_t *, char **) { return 0; }

// The plug-in whose entry point the host is calling now (the innermost such call); null between calls.
const TPluginModule *Calling = nullptr;

std::string Joined(const std::vector<std::string> &items, const char *separator)
{
    std::string text;
    for (const std::string &item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

// Why the library cannot serve as a plug-in for want of a required entry point; empty when it can.
std::string RequiredExportsProblem(HMODULE library, const std::vector<std::string> &exports)
{
    std::vector<std::string> mistakes, missing;
    for (const TEntryPoint &entry : RequiredEntryPoints)
        if (!GetProcAddress(library, entry.Name)) {
            const std::string mistake = DecorationProblem(exports, entry);
            (mistake.empty() ? missing : mistakes).push_back(mistake.empty() ? entry.Name : mistake);
        }
    if (mistakes.empty() && missing.size() == std::size(RequiredEntryPoints))
        return "it is no plug-in (it exports none of GetPluginData, LoadPlugin and UnloadPlugin)";
    if (!missing.empty())
        mistakes.push_back("it lacks " + Joined(missing, " and "));
    return Joined(mistakes, "; ");
}

} // namespace

// Takes ownership of the block, which must come from GlobalAlloc; the text is copied before the
// block is freed.
std::string TakeText(char *buffer)
{
    if (!buffer)
        return {};
    std::string text = buffer;
    GlobalFree(buffer);
    return text;
}

// GMEM_FIXED makes the returned handle the pointer itself, so it can be written to directly and
// later passed to GlobalFree. The extra byte holds the terminator. Returns null when the
// allocation fails.
char *NewText(const std::string &text)
{
    char *block = static_cast<char *>(GlobalAlloc(GMEM_FIXED, text.size() + 1));
    if (block)
        std::memcpy(block, text.c_str(), text.size() + 1);
    return block;
}

std::string TPluginModule::CallName(const char *entryPoint, int64_t functionIndex) const
{
    std::string name = entryPoint;
    if (functionIndex >= 0) {
        const TFunctionInfo *function = FunctionByIndex(static_cast<uint16_t>(functionIndex));
        name += " for function " + std::to_string(functionIndex) +
                (function ? " \"" + platform::Utf8FromAnsi(function->Name) + "\"" : "");
    }
    return name;
}

// Calls that wait for the user (About, Configure, InvokeAddon) are not timed.
template <class F>
std::optional<uint32_t> TPluginModule::Call(const char *entryPoint, int64_t functionIndex, bool timed, F call)
{
    const ULONGLONG start = GetTickCount64();
    std::optional<uint32_t> fault;
    // Must be constructed before Calling is overwritten, as it saves the outer value. Its
    // destructor restores that value on each way out, so when a call into one plug-in leads to a
    // call into another, the first is current again afterwards.
    struct TCalling {
        const TPluginModule *Outer = Calling;
        ~TCalling() { Calling = Outer; }
    } calling;
    Calling = this;
    // Foreign faults become a warning and a returned code; other exceptions pass through to the
    // caller.
    try {
        platform::CallForeign(call);
    } catch (const platform::TForeignFault &caught) {
        Warn_(FileName + ": " + CallName(entryPoint, functionIndex) + " faulted: " + caught.what());
        fault = caught.Code;
    }
    const ULONGLONG elapsed = GetTickCount64() - start;
    // Also checked after a fault, so a slow call that faults gives two lines. An elapsed time of
    // 1500 ms reads as "1.5 s", and exactly 1000 ms is not reported.
    if (timed && elapsed > 1000) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", elapsed / 1000.0);
        Warn_(FileName + ": " + CallName(entryPoint, functionIndex) + " took " + seconds + " s");
    }
    return fault;
}

std::unique_ptr<TPluginModule> TPluginModule::Open(const std::wstring &path, std::string &problem, TWarn warn)
{
    std::unique_ptr<TPluginModule> module(new TPluginModule);
    TPluginModule &m = *module;
    m.FileName = platform::Utf8Text(path.substr(path.find_last_of(L"\\/") + 1));
    m.Warn_ = std::move(warn);
    m.Library_ = LoadLibraryW(path.c_str());
    if (!m.Library_) {
        problem = "it cannot be loaded (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    const std::vector<std::string> exports = ExportedNames(m.Library_);
    problem = RequiredExportsProblem(m.Library_, exports);
    if (!problem.empty())
        return nullptr;
    for (const TEntryPoint &entry : OptionalEntryPoints)
        if (!GetProcAddress(m.Library_, entry.Name)) {
            const std::string mistake = DecorationProblem(exports, entry);
            if (!mistake.empty()) {
                m.Decorated_.push_back(entry.Name);
                m.Warn_(m.FileName + ": " + mistake);
            }
        }
    m.GetPluginData_ = m.Export<BvGetPluginDataProc>("GetPluginData");
    m.LoadPlugin_ = m.Export<BvLoadPluginProc>("LoadPlugin");
    m.UnloadPlugin_ = m.Export<BvUnloadPluginProc>("UnloadPlugin");
    m.About_ = m.Export<BvAboutProc>("About");
    m.Configure_ = m.Export<BvConfigureProc>("Configure");
    m.InvokeAddon_ = m.Export<BvInvokeAddonProc>("InvokeAddon");
    m.GetFunctionsCount_ = m.Export<BvGetFunctionsCountProc>("GetFunctionsCount");
    m.GetFunctionData_ = m.Export<BvGetFunctionDataProc>("GetFunctionData");
    m.Check_ = m.Export<BvCheckConditionRoutine>("CheckConditionFunction");
    m.Perform_ = m.Export<BvPerformActionRoutine>("PerformActionFunction");
    m.ConfigureFunction_ = m.Export<BvConfigureRoutine>("ConfigureFunction");
    return module;
}

TPluginModule::~TPluginModule() { FreeLibrary(); }

// May run twice, as the destructor calls it too; the null handle makes the second run harmless.
// Clearing the pointers turns HasAbout and HasConfigure false and makes the routine getters return
// the fallbacks. ReadIdentity, Load and Unload must not be called after this.
void TPluginModule::FreeLibrary()
{
    Active = false;
    if (Library_)
        ::FreeLibrary(Library_);
    Library_ = nullptr;
    About_ = nullptr;
    Configure_ = nullptr;
    InvokeAddon_ = nullptr;
    Check_ = nullptr;
    Perform_ = nullptr;
    ConfigureFunction_ = nullptr;
}

bool TPluginModule::ReadIdentity()
{
    char *shortName = nullptr, *description = nullptr;
    int32_t first = 0, second = 0;
    HICON icon = nullptr;
    // Call returns an optional that is set when a fault ended the call, so a true result means
    // failure, whatever the code's value.
    if (Call("GetPluginData", -1, true,
             [&] { GetPluginData_(&Host->Host, &Kind, &shortName, &description, &first, &second, &icon); }))
        return false;
    ShortName = TakeText(shortName);
    Description = TakeText(description);
    int32_t count = 0;
    // Both exports are needed to read functions. Without either, count stays 0 and the loop below
    // does not run.
    if (GetFunctionsCount_ && GetFunctionData_ &&
        Call("GetFunctionsCount", -1, true, [&] { count = GetFunctionsCount_(); }))
        return false;
    // The upper bound keeps the index within the 16 bits of TFunctionInfo::Index, however large a
    // count the plug-in reports.
    for (int32_t i = 0; i < count && i <= 0xFFFF; ++i) {
        int32_t kind = 0, value = 0;
        char *name = nullptr;
        BvBool hidden = 0;
        if (Call("GetFunctionData", i, true, [&] { GetFunctionData_(i, &kind, &value, &name, &hidden); }))
            return false;
        Functions.push_back({static_cast<uint16_t>(i), kind, TakeText(name), hidden != 0});
    }
    // Has to follow the loop, since the kinds of the functions read decide which routines are
    // expected.
    WarnMissingRoutines();
    return true;
}

void TPluginModule::WarnMissingRoutines()
{
    // An entry point found under a decorated name has had its line already.
    auto warnIfMissing = [this](bool present, const char *entryPoint, const char *consequence) {
        if (!present && std::find(Decorated_.begin(), Decorated_.end(), entryPoint) == Decorated_.end())
            Warn_(FileName + " exports no " + entryPoint + ": " + consequence);
    };
    // A plug-in with neither export simply offers no functions and gets no line; having one
    // without the other is reported.
    if (GetFunctionsCount_ || GetFunctionData_) {
        warnIfMissing(GetFunctionsCount_, "GetFunctionsCount", "its functions are not read");
        warnIfMissing(GetFunctionData_, "GetFunctionData", "its functions are not read");
    }
    bool conditions = false, actions = false;
    for (const TFunctionInfo &function : Functions) {
        conditions = conditions || function.Kind == BV_KIND_CONDITION;
        actions = actions || function.Kind == BV_KIND_ACTION;
    }
    if (conditions)
        warnIfMissing(Check_, "CheckConditionFunction", "its conditions never hold");
    if (actions)
        warnIfMissing(Perform_, "PerformActionFunction", "its actions do nothing");
    if (conditions || actions)
        warnIfMissing(ConfigureFunction_, "ConfigureFunction", "its functions cannot be added to a job");
}

TPluginModule::TStart TPluginModule::Load()
{
    // Starts at 0, so a plug-in that returns 0 counts as refusing, while a fault is answered
    // separately.
    BvBool started = 0;
    if (Call("LoadPlugin", -1, true, [&] { started = LoadPlugin_(0); }))
        return TStart::Faulted;
    return started ? TStart::Started : TStart::Refused;
}

void TPluginModule::Unload()
{
    Call("UnloadPlugin", -1, true, [&] { UnloadPlugin_(0); });
}

// The caller must check HasAbout first, and HasConfigure for Configure; InvokeAddon tests its own
// pointer.
void TPluginModule::About()
{
    Call("About", -1, false, [&] { About_(); });
}

void TPluginModule::Configure()
{
    Call("Configure", -1, false, [&] { Configure_(0); });
}

void TPluginModule::InvokeAddon()
{
    if (InvokeAddon_)
        Call("InvokeAddon", -1, false, [&] { InvokeAddon_(); });
}

BvCheckConditionRoutine TPluginModule::CheckRoutine() const { return Check_ ? Check_ : CheckNothing; }
BvPerformActionRoutine TPluginModule::PerformRoutine() const { return Perform_ ? Perform_ : PerformNothing; }
BvConfigureRoutine TPluginModule::ConfigureRoutine() const
{
    return ConfigureFunction_ ? ConfigureFunction_ : ConfigureNothing;
}

const TPluginModule *TPluginModule::InHostCall() { return Calling; }

// The result points into Functions, so it holds until that vector changes or the module is
// destroyed; an unknown index gives null.
const TFunctionInfo *TPluginModule::FunctionByIndex(uint16_t index) const
{
    for (const TFunctionInfo &function : Functions)
        if (function.Index == index)
            return &function;
    return nullptr;
}
