#include "tools/plugcheck/Checker.h"

#include "host/Exports.h"
#include "platform/ForeignCall.h"

#include <cstdio>
#include <cstring>

namespace plugcheck {

namespace {

// A routine that waits for a user comes back once its window is closed; one that still has not
// after this long waits for something else.
constexpr DWORD CallDeadlineMs = 20000;

std::string Utf8(const std::wstring &text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

std::string Joined(const std::vector<std::string> &items, const char *separator)
{
    std::string text;
    for (const std::string &item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

// Why `text` is no text buffer (zero-terminated text in a fixed block of the global allocator);
// empty when it is one, or NULL. A fixed block's address is its handle, from the process heap.
std::string TextProblem(const char *text)
{
    if (!text)
        return {};
    if (!HeapValidate(GetProcessHeap(), 0, text))
        return "is not a block of GlobalAlloc(GMEM_FIXED, n): the receiver frees it with GlobalFree";
    const SIZE_T size = GlobalSize(const_cast<char *>(text));
    if (!std::memchr(text, 0, size))
        return "is not zero-terminated within its " + std::to_string(size) + "-byte block";
    return {};
}

// Bytes a plug-in's own earlier version might have stored: no tag of this one, any content.
std::vector<uint8_t> ForeignBytes(size_t size)
{
    std::vector<uint8_t> bytes(size);
    uint32_t state = 0x9E3779B9u ^ static_cast<uint32_t>(size);
    for (uint8_t &byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

// The blocks a check or action routine is called with besides none at all: empty, short and
// foreign, each ending where a no-access page begins.
struct TBlockCase {
    size_t Size;
    bool Foreign;
};
constexpr TBlockCase BlockCases[] = {{0, false}, {1, false}, {3, false}, {7, false},
                                     {4, true},  {16, true}, {64, true}, {256, true}};

std::string BlockName(const TBlockCase &block)
{
    return std::string(block.Foreign ? "a foreign "
                       : block.Size  ? "a short "
                                     : "an empty ") +
           std::to_string(block.Size) + "-byte block";
}

const char *AccessVerb(platform::TForeignFault::TAccess access)
{
    return access == platform::TForeignFault::TAccess::Write ? "wrote" : "read";
}

} // namespace

TChecker::TChecker(std::wstring path, TSay say)
    : Path_(std::move(path)), FileName_(Utf8(Path_.substr(Path_.find_last_of(L"\\/") + 1))), Say_(std::move(say)),
      Host_(Facts_), Watch_(CallDeadlineMs, "warning: " + FileName_ + ": "),
      FaultWatch_([this](HMODULE module, const platform::TForeignFault &fault) {
          if (module && module == Library_)
              Raised_.push_back(fault);
      })
{
}

TChecker::~TChecker()
{
    if (Library_)
        FreeLibrary(Library_);
}

void TChecker::Mistake(const std::string &line, const std::string &key)
{
    if (Said_.insert(key.empty() ? line : key).second)
        Say_(line);
}

int TChecker::Run()
{
    if (OpenLibrary() && ReadIdentity() && Start()) {
        CheckRoutines();
        for (const TFunction &function : Facts_.Functions)
            CheckConfigure(function);
        Stop();
    }
    // What a plug-in still holds once its library is gone, it can never give back.
    if (Library_)
        FreeLibrary(Library_);
    Library_ = nullptr;
    if (const long held = Host_.References())
        Warn(" still holds " + std::to_string(held) + " reference" + (held == 1 ? "" : "s") +
             " to the host after its unload: " + Host_.HeldText());
    for (const std::string &problem : Host_.AddonProblems())
        Warn(": " + problem);
    return static_cast<int>(Said_.size());
}

bool TChecker::OpenLibrary()
{
    Library_ = LoadLibraryW(Path_.c_str());
    if (!Library_) {
        Mistake("skipped " + FileName_ + ": it cannot be loaded (error " + std::to_string(GetLastError()) + ")");
        return false;
    }
    const std::vector<std::string> exports = ExportedNames(Library_);
    std::vector<std::string> mistakes, missing;
    for (const TEntryPoint &entry : RequiredEntryPoints)
        if (!GetProcAddress(Library_, entry.Name)) {
            const std::string mistake = DecorationProblem(exports, entry);
            (mistake.empty() ? missing : mistakes).push_back(mistake.empty() ? entry.Name : mistake);
        }
    if (mistakes.empty() && missing.size() == std::size(RequiredEntryPoints)) {
        Mistake("skipped " + FileName_ +
                ": it is no plug-in (it exports none of GetPluginData, LoadPlugin and UnloadPlugin)");
        return false;
    }
    if (!missing.empty())
        mistakes.push_back("it lacks " + Joined(missing, " and "));
    if (!mistakes.empty()) {
        Mistake("skipped " + FileName_ + ": " + Joined(mistakes, "; "));
        return false;
    }
    for (const TEntryPoint &entry : OptionalEntryPoints)
        if (!GetProcAddress(Library_, entry.Name)) {
            const std::string mistake = DecorationProblem(exports, entry);
            if (!mistake.empty()) {
                Decorated_.push_back(entry.Name);
                Warn(": " + mistake);
            }
        }
    for (TExport *entry : {&GetPluginData_, &LoadPlugin_, &UnloadPlugin_, &GetFunctionsCount_, &GetFunctionData_,
                           &Check_, &Perform_, &Configure_})
        entry->Address = reinterpret_cast<const void *>(GetProcAddress(Library_, entry->Name));
    Facts_.Check = reinterpret_cast<BvCheckConditionRoutine>(const_cast<void *>(Check_.Address));
    Facts_.Perform = reinterpret_cast<BvPerformActionRoutine>(const_cast<void *>(Perform_.Address));
    Facts_.Configure = reinterpret_cast<BvConfigureRoutine>(const_cast<void *>(Configure_.Address));
    return true;
}

std::optional<uint32_t> TChecker::Call(TExport &entry, const std::string &callName, const std::string &given,
                                       std::initializer_list<uint32_t> arguments, const std::vector<TFence> &fences,
                                       bool timed)
{
    TBalancedResult result{0, entry.Bytes};
    std::optional<platform::TForeignFault> fault;
    Watch_.CallStarts(callName);
    Raised_.clear();
    const ULONGLONG start = GetTickCount64();
    try {
        platform::CallForeign([&] { result = CallBalanced(entry.Address, arguments); });
    } catch (const platform::TForeignFault &caught) {
        fault = caught;
    }
    const ULONGLONG elapsed = GetTickCount64() - start;
    const std::vector<std::string> windows = Watch_.CallEnded();
    for (const std::string &title : windows)
        Warn(callName, given,
             "showed a window (\"" + title +
                 "\") while the host is headless (BRISVEL_HOST_HEADLESS=1): show none then");
    if (timed && windows.empty() && elapsed > 1000) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", elapsed / 1000.0);
        Warn(callName, given, std::string("took ") + seconds + " s");
    }
    // A fault the plug-in's own handler dealt with is still named, as the host names it; a C++
    // exception that its own code catches is only how that code reports.
    for (const platform::TForeignFault &raised : Raised_)
        if (raised.Code != 0xE06D7363 && !(fault && fault->Address == raised.Address && fault->Code == raised.Code))
            Warn(callName, given, std::string("faulted, and its own handler went on: ") + raised.what());
    if (!fault) {
        if (result.BytesTaken != entry.Bytes)
            Warn(": " + std::string(entry.Name) + " took " + std::to_string(result.BytesTaken) +
                 " bytes of arguments off the stack, not " + std::to_string(entry.Bytes) +
                 ": declare it BV_CALL (__stdcall) with the arguments of brisvel.h");
        return result.Value;
    }
    using TAccess = platform::TForeignFault::TAccess;
    if (fault->Access == TAccess::Read || fault->Access == TAccess::Write)
        for (const TFence &fence : fences) {
            if (fence.Bytes->Past(fault->AccessAddress)) {
                Warn(callName, given,
                     std::string(AccessVerb(fault->Access)) + " past " + fence.What + ": " + fence.Advice);
                return std::nullopt;
            }
            if (fault->Access == TAccess::Write && !fence.WrittenInto.empty() &&
                fence.Bytes->Within(fault->AccessAddress)) {
                Warn(callName, given, "wrote to " + fence.What + ": " + fence.WrittenInto);
                return std::nullopt;
            }
        }
    Warn(callName, given, std::string("faulted: ") + fault->what());
    return std::nullopt;
}

std::string TChecker::CallName(const char *entryPoint, const TFunction &function) const
{
    return std::string(entryPoint) + " for function " + std::to_string(function.Index) + " \"" + function.Name + "\"";
}

void TChecker::TakeText(char *text, const std::string &what)
{
    const std::string problem = TextProblem(text);
    if (!problem.empty())
        Warn(": " + what + " " + problem);
    else if (text)
        GlobalFree(text);
}

bool TChecker::ReadIdentity()
{
    TFencedBytes kind(sizeof(uint16_t)), shortName(sizeof(char *)), description(sizeof(char *)), first(sizeof(int32_t)),
        second(sizeof(int32_t)), icon(sizeof(HICON));
    const std::vector<TFence> fences = {
        {&kind, "its 2-byte kind", "it is a uint16_t *"},
        {&shortName, "its short name's 4-byte slot", "write one char * there"},
        {&description, "its description's 4-byte slot", "write one char * there"},
        {&first, "its first number", "it is an int32_t *"},
        {&second, "its second number", "it is an int32_t *"},
        {&icon, "its icon's 4-byte slot", "write one HICON there"},
    };
    if (!Call(GetPluginData_, "GetPluginData", "",
              {Slot(Host_.Host()), Slot(kind.Data()), Slot(shortName.Data()), Slot(description.Data()),
               Slot(first.Data()), Slot(second.Data()), Slot(icon.Data())},
              fences, true))
        return false;
    uint16_t pluginKind;
    std::memcpy(&pluginKind, kind.Data(), sizeof pluginKind);
    if (pluginKind != BV_PLUGIN_KIND_PLAIN && pluginKind != BV_PLUGIN_KIND_ADDON)
        Warn(": GetPluginData wrote plug-in kind " + std::to_string(pluginKind) +
             ": a provider or a client writes BV_PLUGIN_KIND_PLAIN (1)");
    char *text;
    std::memcpy(&text, shortName.Data(), sizeof text);
    TakeText(text, "GetPluginData's short name");
    std::memcpy(&text, description.Data(), sizeof text);
    TakeText(text, "GetPluginData's description");
    HICON handle;
    std::memcpy(&handle, icon.Data(), sizeof handle);
    ICONINFO info;
    if (handle && !GetIconInfo(handle, &info))
        Warn(": GetPluginData's icon is no icon handle: write an icon of yours or NULL");
    else if (handle) {
        DeleteObject(info.hbmMask);
        DeleteObject(info.hbmColor);
    }
    return ReadFunctions();
}

bool TChecker::ReadFunctions()
{
    if (!GetFunctionsCount_.Address || !GetFunctionData_.Address) {
        WarnMissingRoutines();
        return true;
    }
    const std::optional<uint32_t> answered = Call(GetFunctionsCount_, "GetFunctionsCount", "", {}, {}, true);
    if (!answered)
        return false;
    const auto count = static_cast<int32_t>(*answered);
    if (count < 0 || count > 0xFFFF)
        Warn(": GetFunctionsCount answered " + std::to_string(count) + ": a function count is 0 to 65535");
    for (int32_t i = 0; i < count && i <= 0xFFFF; ++i) {
        TFencedBytes functionKind(sizeof(int32_t)), value(sizeof(int32_t)), name(sizeof(char *)), hidden(1);
        const std::vector<TFence> outs = {
            {&functionKind, "its kind", "it is an int32_t *"},
            {&value, "its value", "it is an int32_t *"},
            {&name, "its name's 4-byte slot", "write one char * there"},
            {&hidden, "its one-byte hidden flag", "write exactly one byte through a BvBool *, not a BOOL *"},
        };
        const std::string call = "GetFunctionData for function " + std::to_string(i);
        char *text;
        if (!Call(GetFunctionData_, call, "",
                  {static_cast<uint32_t>(i), Slot(functionKind.Data()), Slot(value.Data()), Slot(name.Data()),
                   Slot(hidden.Data())},
                  outs, true))
            return false;
        TFunction function{static_cast<uint16_t>(i), 0, {}, hidden.Data()[0] != 0};
        std::memcpy(&function.Kind, functionKind.Data(), sizeof function.Kind);
        std::memcpy(&text, name.Data(), sizeof text);
        if (TextProblem(text).empty() && text)
            function.Name = text;
        TakeText(text, call + "'s name");
        if (function.Kind != BV_KIND_CONDITION && function.Kind != BV_KIND_ACTION && function.Kind != BV_KIND_SCHEDULER)
            Warn(": " + call + " wrote kind " + std::to_string(function.Kind) +
                 ": write BV_KIND_CONDITION (2) or BV_KIND_ACTION (3)");
        Facts_.Functions.push_back(function);
    }
    WarnMissingRoutines();
    return true;
}

void TChecker::WarnMissingRoutines()
{
    // An entry point found under a decorated name has had its line already.
    auto warnIfMissing = [this](const TExport &entry, const char *consequence) {
        if (!entry.Address && std::find(Decorated_.begin(), Decorated_.end(), entry.Name) == Decorated_.end())
            Mistake("warning: " + FileName_ + " exports no " + entry.Name + ": " + consequence);
    };
    if (GetFunctionsCount_.Address || GetFunctionData_.Address) {
        warnIfMissing(GetFunctionsCount_, "its functions are not read");
        warnIfMissing(GetFunctionData_, "its functions are not read");
    }
    bool conditions = false, actions = false;
    for (const TFunction &function : Facts_.Functions) {
        conditions = conditions || function.Kind == BV_KIND_CONDITION;
        actions = actions || function.Kind == BV_KIND_ACTION;
    }
    if (conditions)
        warnIfMissing(Check_, "its conditions never hold");
    if (actions)
        warnIfMissing(Perform_, "its actions do nothing");
    if (conditions || actions)
        warnIfMissing(Configure_, "its functions cannot be added to a job");
}

bool TChecker::Start()
{
    const std::optional<uint32_t> started = Call(LoadPlugin_, "LoadPlugin", "", {0}, {}, true);
    if (!started)
        return false;
    if ((*started & 0xFF) == 0) {
        Mistake("skipped " + FileName_ + ": its LoadPlugin returned false");
        return false;
    }
    Facts_.Active = true;
    return true;
}

void TChecker::Stop()
{
    Call(UnloadPlugin_, "UnloadPlugin", "", {0}, {}, true);
    Facts_.Active = false;
}

void TChecker::CheckRoutines()
{
    for (const TFunction &function : Facts_.Functions) {
        const bool condition = function.Kind == BV_KIND_CONDITION;
        TExport &entry = condition ? Check_ : Perform_;
        if (!entry.Address || (!condition && function.Kind != BV_KIND_ACTION))
            continue;
        const std::string call = CallName(entry.Name, function);
        auto callWith = [&](const std::string &given, uint8_t *data, int32_t size, const std::vector<TFence> &blocks) {
            TFencedBytes lastSignaled(sizeof(SYSTEMTIME)), result(1);
            lastSignaled.ReadOnly(true); // a job that never signaled: all zeros
            std::vector<TFence> fences = {
                {&result, "its one-byte result", "write exactly one byte through a BvBool *, not a BOOL *"},
                {&lastSignaled, "lastSignaled", "it is one 16-byte SYSTEMTIME", "read it, never write it"},
            };
            fences.insert(fences.end(), blocks.begin(), blocks.end());
            if (condition)
                Call(entry, call, given,
                     {function.Index, Slot(lastSignaled.Data()), Slot(result.Data()), Slot(data),
                      static_cast<uint32_t>(size)},
                     fences, false);
            else
                Call(entry, call, given, {function.Index, Slot(result.Data()), Slot(data), static_cast<uint32_t>(size)},
                     fences, false);
        };
        callWith("no block", nullptr, 0, {});
        callWith("no block and dataSize -1", nullptr, -1, {});
        for (const TBlockCase &block : BlockCases) {
            TFencedBytes bytes(block.Size);
            if (block.Foreign) {
                const std::vector<uint8_t> content = ForeignBytes(block.Size);
                std::memcpy(bytes.Data(), content.data(), content.size());
            }
            const std::string name = BlockName(block);
            callWith(name, bytes.Data(), static_cast<int32_t>(block.Size),
                     {{&bytes, "the end of its block", "never read or write past dataSize"}});
        }
    }
}

void TChecker::CheckConfigure(const TFunction &function)
{
    if (!Configure_.Address || (function.Kind != BV_KIND_CONDITION && function.Kind != BV_KIND_ACTION))
        return;
    ConfigureNewPart(function);
    ConfigureForeignPart(function);
}

std::optional<TChecker::TConfigured> TChecker::Configure(const TFunction &function, const std::string &given,
                                                         void *data, int32_t size)
{
    TFencedBytes dataSlot(sizeof(void *)), sizeSlot(sizeof(int32_t)), descriptionSlot(sizeof(char *));
    std::memcpy(dataSlot.Data(), &data, sizeof data);
    std::memcpy(sizeSlot.Data(), &size, sizeof size);
    const std::optional<uint32_t> answer =
        Call(Configure_, CallName(Configure_.Name, function), given,
             {function.Index, Slot(dataSlot.Data()), Slot(sizeSlot.Data()), Slot(descriptionSlot.Data())},
             {{&dataSlot, "its data's 4-byte slot", "it is a void **"},
              {&sizeSlot, "its dataSize", "it is an int32_t *"},
              {&descriptionSlot, "its description's 4-byte slot", "it is a char **"}},
             false);
    if (!answer)
        return std::nullopt;
    TConfigured configured{(*answer & 0xFF) != 0, nullptr, 0};
    char *description;
    std::memcpy(&configured.Data, dataSlot.Data(), sizeof configured.Data);
    std::memcpy(&configured.Size, sizeSlot.Data(), sizeof configured.Size);
    std::memcpy(&description, descriptionSlot.Data(), sizeof description);
    TakeText(description, CallName(Configure_.Name, function) + " with " + given + ": its description");
    return configured;
}

void TChecker::JudgeKept(const std::string &callText, const TConfigured &configured)
{
    const void *data = configured.Data;
    const int32_t size = configured.Size;
    if (size < 0 || (data == nullptr) != (size == 0))
        Warn(": " + callText + " answered nonzero with dataSize " + std::to_string(size) + " for " +
             (data ? "a block" : "no block") + ": hand back a block and its bytes, or NULL and 0");
    else if (data && !HeapValidate(GetProcessHeap(), 0, data))
        Warn(": " + callText +
             " answered nonzero with a block that is not from GlobalAlloc(GMEM_FIXED, n): the part frees it with "
             "GlobalFree");
    else if (data && GlobalSize(const_cast<void *>(data)) < static_cast<SIZE_T>(size))
        Warn(": " + callText + " answered nonzero with dataSize " + std::to_string(size) + " for a " +
             std::to_string(GlobalSize(const_cast<void *>(data))) + "-byte block: answer the bytes it holds");
}

void TChecker::ConfigureNewPart(const TFunction &function)
{
    const std::optional<TConfigured> configured = Configure(function, "a new part", nullptr, 0);
    if (!configured)
        return;
    if (configured->Taken)
        JudgeKept(CallName(Configure_.Name, function) + " with a new part", *configured);
    // Taken or not, a new part's block is the caller's to free.
    if (configured->Data && HeapValidate(GetProcessHeap(), 0, configured->Data))
        GlobalFree(configured->Data);
}

void TChecker::ConfigureForeignPart(const TFunction &function)
{
    // The part's block is followed by bytes that must stay as they are.
    constexpr size_t size = 16, guard = 16;
    const std::vector<uint8_t> content = ForeignBytes(size + guard);
    auto *block = static_cast<uint8_t *>(GlobalAlloc(GMEM_FIXED, size + guard));
    if (!block)
        return;
    std::memcpy(block, content.data(), content.size());
    const std::string given = "a part's foreign 16-byte block";
    const std::optional<TConfigured> configured = Configure(function, given, block, size);
    if (!configured)
        return; // the block may be freed or not: it is left
    const std::string callText = CallName(Configure_.Name, function) + " with " + given;
    const bool kept = configured->Data == block; // otherwise the routine has freed the block it was given
    if (kept && std::memcmp(block + size, content.data() + size, guard) != 0)
        Warn(": " + callText + " wrote past the end of its block: never write past dataSize");
    if (configured->Taken)
        JudgeKept(callText, *configured);
    else if (!kept || configured->Size != int32_t(size) || std::memcmp(block, content.data(), size) != 0)
        Warn(": " + callText + " answered 0 after changing or freeing the block: leave it as it came");
    if (configured->Data && HeapValidate(GetProcessHeap(), 0, configured->Data))
        GlobalFree(configured->Data);
}

} // namespace plugcheck
