#include "host/DebugWatch.h"

#include "platform/WideText.h"

namespace {

// The exceptions OutputDebugStringA and, on newer systems, OutputDebugStringW raise: the text's
// length with its terminator, then its address. Wine raises only the 8-bit one, in the ANSI code
// page, for either call.
constexpr DWORD AnsiPrint = 0x40010006;
constexpr DWORD WidePrint = 0x4001000A;

TDebugWatch *Watch = nullptr; // one per process: the host's

HMODULE ModuleAt(const void *address)
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(address), &module);
    return module;
}

std::wstring PathOf(HMODULE module)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    return std::wstring(path, length < MAX_PATH ? length : 0);
}

// The system's own modules (kernel32, its C runtime and the rest) live in the Windows folder.
bool SystemModule(const std::wstring &path)
{
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH &&
           CompareStringOrdinal(path.c_str(), int(length), folder, int(length), TRUE) == CSTR_EQUAL;
}

bool Executable(const void *address)
{
    MEMORY_BASIC_INFORMATION region = {};
    return VirtualQuery(address, &region, sizeof region) == sizeof region && region.State == MEM_COMMIT &&
           (region.Protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY));
}

// Whether the bytes before `address` are a call instruction (direct, or indirect through a register
// or memory), as they are before a return address; a stale code pointer left in a frame is seldom so.
bool FollowsCall(const void *address)
{
    const auto *code = static_cast<const unsigned char *>(address);
    if (!Executable(code - 6))
        return false;
    const auto modrm = [&](int back) { return code[-back + 1] & 0x38; };
    return code[-5] == 0xE8 ||                                                // call rel32
           (code[-2] == 0xFF && modrm(2) == 0x10 && (code[-1] & 0xC0) == 0xC0) || // call reg
           (code[-3] == 0xFF && modrm(3) == 0x10 && (code[-2] & 0xC0) == 0x40) || // call [reg+disp8]
           (code[-6] == 0xFF && modrm(6) == 0x10 &&
            ((code[-5] & 0xC0) == 0x80 || (code[-5] & 0xC7) == 0x05));           // call [reg+disp32], [abs]
}

// The module that called OutputDebugString. The raise happens inside the system's modules, and
// 32-bit code keeps no reliable frame chain, so the stack is read upwards from the raise for the
// first word that is a return address into the code of a module of the program's own: the writer.
// The host's own code is passed over, since its frames below a plug-in's call stay on the stack and
// the host writes its lines directly; it is named only when nothing else is found.
std::string WriterOf(const CONTEXT &context)
{
    const NT_TIB *tib;
    asm("movl %%fs:0x18, %0" : "=r"(tib)); // the thread's own block, which gives its stack's top
    const auto *word = reinterpret_cast<void *const *>(context.Esp);
    const auto *top = static_cast<void *const *>(tib->StackBase);
    const HMODULE host = GetModuleHandleW(nullptr);
    bool hostSeen = false;
    for (int read = 0; read < 1024 && word < top; ++read, ++word) {
        const HMODULE module = ModuleAt(*word);
        if (!module || !Executable(*word) || !FollowsCall(*word))
            continue;
        const std::wstring path = PathOf(module);
        if (SystemModule(path))
            continue;
        if (module == host) {
            hostSeen = true;
            continue;
        }
        return platform::Utf8Text(path.substr(path.find_last_of(L"\\/") + 1));
    }
    if (hostSeen) {
        const std::wstring path = PathOf(host);
        return platform::Utf8Text(path.substr(path.find_last_of(L"\\/") + 1));
    }
    return "unknown module";
}

} // namespace

TDebugWatch::TDebugWatch(TLine line)
    : Line_(std::move(line)), Thread_(GetCurrentThreadId()), Registration_(AddVectoredExceptionHandler(1, Handler))
{
    Watch = this;
}

TDebugWatch::~TDebugWatch()
{
    if (Registration_)
        RemoveVectoredExceptionHandler(Registration_);
    Watch = nullptr;
}

// Each line of the text on its own, without its line ends.
void TDebugWatch::Take(const std::string &module, const std::string &text)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            Line_(module, text.substr(start, end - start));
        start = end + 1;
    }
}

// Lines of other threads go on to a debugger as usual: the host's lines are its thread's alone.
LONG CALLBACK TDebugWatch::Handler(EXCEPTION_POINTERS *exception)
{
    const EXCEPTION_RECORD &record = *exception->ExceptionRecord;
    TDebugWatch *watch = Watch;
    const bool print = record.ExceptionCode == AnsiPrint || record.ExceptionCode == WidePrint;
    if (!print || !watch || watch->Taking_ || GetCurrentThreadId() != watch->Thread_ || record.NumberParameters < 2 ||
        !record.ExceptionInformation[1])
        return EXCEPTION_CONTINUE_SEARCH;
    watch->Taking_ = true;
    try {
        const size_t length = record.ExceptionInformation[0];
        std::string text;
        if (record.ExceptionCode == WidePrint) {
            const auto *wide = reinterpret_cast<const wchar_t *>(record.ExceptionInformation[1]);
            text = platform::Utf8Text(std::wstring(wide, length > 0 ? length - 1 : 0));
        } else {
            const auto *ansi = reinterpret_cast<const char *>(record.ExceptionInformation[1]);
            text = platform::Utf8FromAnsi(std::string(ansi, length > 0 ? length - 1 : 0));
        }
        watch->Take(WriterOf(*exception->ContextRecord), text);
    } catch (...) {
    }
    watch->Taking_ = false;
    // As a debugger that took the text: OutputDebugString returns, and the wide call raises no
    // 8-bit copy of it.
    return EXCEPTION_CONTINUE_EXECUTION;
}
