// Actions: "Show message", "Run program" and "Append line to file".
#include "samples/providers/common/Provider.h"
#include "samples/providers/common/SampleSupport.h"

#include <cstdio>

using namespace samples;

namespace {

// Carries out a configured action and builds the settings it runs from. Each action keeps its
// settings in one tagged byte block: the Configure function reads the old block into form fields,
// its accept lambda turns the edited fields into a description and a new block, and the run
// function later reads that block back. Reader and writer must agree on the tag and on the order
// of the values. A run function whose block cannot be read returns without a word; past that point
// the outcome goes to Say.
constexpr uint32_t MessageTag = Tag("SMSG"), RunTag = Tag("RUNP"), AppendTag = Tag("APND");

std::string ErrorText(DWORD error) { return "error " + std::to_string(error); }

// Does not refuse an empty text, unlike ReadRun and ReadAppend, which need a program or a path to
// work with.
bool ReadMessage(const void *data, int32_t size, std::string &text)
{
    TBlockReader block(data, size, MessageTag);
    return block.TakeText(text);
}

// In the host's headless mode the message goes to the console only: nobody could close a box.
// The box belongs to the window the user is in, which waits for it and cannot cover it; with none
// active, every window of the thread waits.
void ShowMessage(const void *data, int32_t size)
{
    std::string text;
    if (!ReadMessage(data, size, text))
        return;
    // Comes before the box because MessageBoxA returns only once the user has closed it.
    Say("[message] " + text);
    if (!HostIsHeadless())
        MessageBoxA(GetActiveWindow(), text.c_str(), "Scheduled message",
                    MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND | MB_TASKMODAL);
}

bool ConfigureMessage(void **data, int32_t *size, char **description)
{
    std::string text = "Hello";
    // The result is ignored on purpose: the form opens whether or not there is a readable block to
    // start from.
    ReadMessage(*data, *size, text);
    auto accept = [](const std::vector<TField> &fields, std::string &description, std::string &) {
        description = "show \"" + fields[0].Value + "\"";
        TBlockWriter block(MessageTag);
        block.Text(fields[0].Value);
        return block;
    };
    return ConfigureWith("Show message", {{"Message:", text}}, accept, data, size, description);
}

struct TRun {
    std::string Program, Arguments;
};

bool ReadRun(const void *data, int32_t size, TRun &run)
{
    TBlockReader block(data, size, RunTag);
    // Takes the values in the order ConfigureRun writes them. Empty arguments are fine, an empty
    // program is not.
    return block.TakeText(run.Program) && block.TakeText(run.Arguments) && !run.Program.empty();
}

// Starts exactly the configured program, no shell in between, and does not wait for it.
void RunProgram(const void *data, int32_t size)
{
    TRun run;
    if (!ReadRun(data, size, run))
        return;
    const std::wstring program = HostRelative(run.Program);
    // The quotes keep a path with spaces together as the first argument: program C:\my tools\a.exe
    // with arguments -x gives "C:\my tools\a.exe" -x. The string is not const because
    // CreateProcessW may write to its command line buffer.
    std::wstring commandLine = L"\"" + program + L"\"" + (run.Arguments.empty() ? L"" : L" " + FromAnsi(run.Arguments));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // Naming the program in the first parameter as well means that no search path is used and the
    // command line is not parsed to find it. The new process inherits no handles and starts in the
    // host's current directory.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        Say("[run] could not start " + Utf8(program) + " (" + ErrorText(GetLastError()) + ")");
        return;
    }
    Say("[run] started " + Utf8(program) + " (process " + std::to_string(process.dwProcessId) + ")");
    // Closing the handles does not end the process; keeping them would leak two for each run.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

bool ConfigureRun(void **data, int32_t *size, char **description)
{
    TRun run;
    ReadRun(*data, *size, run);
    auto accept = [](const std::vector<TField> &fields, std::string &description, std::string &problem) {
        // Refuses what ReadRun would refuse later. The description and block are still built, as
        // the lambda has to return one.
        if (fields[0].Value.empty())
            problem = "Enter the program to run.";
        description = "run " + fields[0].Value + (fields[1].Value.empty() ? "" : " " + fields[1].Value);
        TBlockWriter block(RunTag);
        block.Text(fields[0].Value).Text(fields[1].Value);
        return block;
    };
    return ConfigureWith("Run program", {{"Program:", run.Program}, {"Arguments:", run.Arguments}}, accept, data, size,
                         description);
}

struct TAppend {
    std::string Path, Line;
};

bool ReadAppend(const void *data, int32_t size, TAppend &append)
{
    TBlockReader block(data, size, AppendTag);
    return block.TakeText(append.Path) && block.TakeText(append.Line) && !append.Path.empty();
}

std::string TimeStamp()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[32];
    // For example 2025-03-07 09:05:03, zero-padded so that lines sort by time as plain text.
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    return text;
}

// Appends the local time and the configured text as one line.
void AppendLine(const void *data, int32_t size)
{
    TAppend append;
    if (!ReadAppend(data, size, append))
        return;
    const std::wstring path = HostRelative(append.Path);
    // Append access without general write access puts the data at the end of the file, whatever it
    // held before. A missing file is created; while the handle is open, others may read but not
    // write.
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Say("[append] could not open " + Utf8(path) + " (" + ErrorText(GetLastError()) + ")");
        return;
    }
    const std::string line = TimeStamp() + " " + append.Line + "\r\n";
    DWORD written = 0;
    // A write counts as done only if the whole line went out, not just part of it.
    const bool ok =
        WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) && written == line.size();
    CloseHandle(file);
    Say((ok ? "[append] wrote a line to " : "[append] could not write to ") + Utf8(path));
}

bool ConfigureAppend(void **data, int32_t *size, char **description)
{
    TAppend append;
    ReadAppend(*data, *size, append);
    auto accept = [](const std::vector<TField> &fields, std::string &description, std::string &problem) {
        if (fields[0].Value.empty())
            problem = "Enter the file to append to.";
        description = "append \"" + fields[1].Value + "\" to " + fields[0].Value;
        TBlockWriter block(AppendTag);
        // Path first, then line, as ReadAppend takes them.
        block.Text(fields[0].Value).Text(fields[1].Value);
        return block;
    };
    return ConfigureWith("Append line to file", {{"File:", append.Path}, {"Line:", append.Line}}, accept, data, size,
                         description);
}

const TProviderFunction Functions[] = {
    {"Show message", BV_KIND_ACTION, nullptr, ShowMessage, ConfigureMessage},
    {"Run program", BV_KIND_ACTION, nullptr, RunProgram, ConfigureRun},
    {"Append line to file", BV_KIND_ACTION, nullptr, AppendLine, ConfigureAppend},
};

} // namespace

// The count is written by hand and must follow the rows of Functions.
const TProvider samples::Provider = {"Actions", "Sample actions", Functions, 3};
