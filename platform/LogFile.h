// A text file kept open for appending, and the trace a debugger or the host reads. Paths are UTF-8
// and reach the system through its wide calls. Nothing here throws: a log that cannot be written
// is skipped.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Opened at the first write and kept open; others may read, write, rename or remove it meanwhile.
class TAppendFile {
  public:
    explicit TAppendFile(std::string path) : Path(std::move(path)) {}
    TAppendFile(const TAppendFile &) = delete;
    TAppendFile &operator=(const TAppendFile &) = delete;
    ~TAppendFile() { Close(); }

    // Adds `bytes` at the end; false when the file cannot be opened or written.
    bool Append(const std::string &bytes);
    // The file's size as of the last write; 0 while it is not open.
    uint64_t Size() const { return Length; }
    // Closes the file and puts it at `older`, in place of what was there; the next write starts a
    // new file.
    void MoveTo(const std::string &older);
    void Close();

  private:
    bool Open();
    void Failed(const char *what);

    std::string Path;
    intptr_t Handle = -1; // INVALID_HANDLE_VALUE on the target
    uint64_t Length = 0;
    bool Failing = false; // the last write failed, and the trace has said so
};

// One line of the trace for authors: OutputDebugStringW on the target, nothing natively.
void Trace(const std::string &line);

// The local time's offset from UTC now, in minutes (east positive).
int32_t UtcOffsetMinutes();

// An 8-bit text of the ANSI code page (job names, descriptions, the guard's module names) as UTF-8;
// natively the text as it is. The target's is WideText's, defined with it.
std::string Utf8FromAnsi(const std::string &text);

// The file name of the module whose code holds `address`; empty natively or when none does.
std::string ModuleNameOf(const void *address);

} // namespace platform
