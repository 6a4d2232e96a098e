// Files for the buffered streams: one opened for reading that others may read but not write while
// it is open, and a new file that replaces an old one only once it is complete.
#pragma once

#include "Stream.h"

#include <string>

namespace platform {

// Why a file could not be opened, read or written, in the terms a user acts on.
enum class TFileFault { Other, Missing, Exists, InUse, AccessDenied, ReadOnly, DiskFull };

class TFileError : public TStreamError {
  public:
    TFileError(TFileFault fault, const std::string &what, uint64_t offset) : TStreamError(what, offset), Fault(fault) {}
    TFileFault Fault;
};

// The fault as the end of a sentence ("the disk is full"); empty for Other.
std::string FaultText(TFileFault fault);

// Throws TFileError when the file cannot be opened. A file that another program holds without
// sharing (a backup, a virus scanner) is tried again for up to two seconds first.
class TInputFile : public TByteSource {
  public:
    explicit TInputFile(const std::string &path);
    TInputFile(const TInputFile &) = delete;
    TInputFile &operator=(const TInputFile &) = delete;
    ~TInputFile() override;
    size_t ReadSome(void *target, size_t size) override;
    uint64_t Size() const override { return Length; }

  private:
    intptr_t Handle;
    uint64_t Length = 0;
};

// Written into a temporary file of its own beside `path`, made anew (never an existing file, never
// through a link); Commit puts it in the place of `path` in one step, durably. Until then, and
// whenever anything fails, the file at `path` stays as it was and the temporary file is removed.
// A read-only file at `path` is not replaced: the constructor refuses it.
class TReplacementFile : public TByteSink {
  public:
    explicit TReplacementFile(const std::string &path);
    TReplacementFile(const TReplacementFile &) = delete;
    TReplacementFile &operator=(const TReplacementFile &) = delete;
    ~TReplacementFile() override;
    void WriteAll(const void *bytes, size_t size) override;
    void Commit();

  private:
    void Discard();

    std::string Target;
    std::string Temporary;
    intptr_t Handle;
    uint64_t Written = 0;
};

// Copies `from` into a new file `to`, made as the temporary files are, and flushed to disk. False
// when something already has the name `to`; throws TFileError for every other failure, and then
// leaves no file at `to`.
bool CopyToNewFile(const std::string &from, const std::string &to);

} // namespace platform
