// Files for the buffered streams: one opened for reading that others may read but not write while
// it is open, and a new file that replaces an old one only once it is complete. Paths are UTF-8
// and reach the system through its wide calls.
#pragma once

#include "platform/Stream.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Why a file could not be opened, read or written, in the terms a user acts on.
enum class TFileFault { Other, Missing, Exists, InUse, AccessDenied, ReadOnly, DiskFull, Folder };

class TFileError : public TStreamError {
  public:
    TFileError(TFileFault fault, const std::string &what, uint64_t offset) : TStreamError(what, offset), Fault(fault) {}
    TFileFault Fault;
};

// The fault as the end of a sentence ("the disk is full"); empty for Other.
std::string FaultText(TFileFault fault);

// How long opening a file that another program holds without sharing (a backup, a virus scanner)
// is tried again before it counts as in use.
constexpr unsigned ShareWaitMilliseconds = 2000;

// Calls `attempt` until it does not throw a TFileError for a file in use by another program, or
// until `waitMs` have passed; the last failure is thrown.
void RetryWhileHeld(unsigned waitMs, unsigned pauseMs, const std::function<void()> &attempt);

// What tells one state of a file from another without reading it: which file it is on its volume,
// its size, its last write and its last change. The time of the last write can be set back (copy
// and sync tools do); the change time cannot, as every write and every setting of times moves it.
struct TFileStamp {
    uint64_t Volume = 0, Identity = 0, Size = 0, Written = 0, Changed = 0;
    bool operator==(const TFileStamp &other) const
    {
        return Volume == other.Volume && Identity == other.Identity && Size == other.Size &&
               Written == other.Written && Changed == other.Changed;
    }
};
// The stamp of the file at `path` now; nothing when there is none or it cannot be told.
std::optional<TFileStamp> StampOf(const std::string &path);

// Throws TFileError when the file cannot be opened.
class TInputFile : public TByteSource {
  public:
    explicit TInputFile(const std::string &path, unsigned shareWaitMs = ShareWaitMilliseconds);
    TInputFile(const TInputFile &) = delete;
    TInputFile &operator=(const TInputFile &) = delete;
    ~TInputFile() override;
    size_t ReadSome(void *target, size_t size) override;
    uint64_t Size() const override { return Length; }
    TFileStamp Stamp() const;

  private:
    intptr_t Handle;
    uint64_t Length = 0;
};

// The file as large as it was when opened; throws TFileError as TInputFile does.
std::string ReadFileBytes(const std::string &path, unsigned shareWaitMs = ShareWaitMilliseconds);

// Written into a temporary file of its own beside `path`, made anew (never an existing file, never
// through a link); Commit puts it in the place of `path` in one step, durably. Until then, and
// whenever anything fails, the file at `path` stays as it was and the temporary file is removed.
// A link at `path` stays a link: its target is what is replaced. A read-only file at `path` is not
// replaced: the constructor refuses it. Where the folder lets no new file be made but `path` can be
// written, the file is rewritten in place instead, and a failure part way leaves it damaged.
class TReplacementFile : public TByteSink {
  public:
    explicit TReplacementFile(const std::string &path);
    TReplacementFile(const TReplacementFile &) = delete;
    TReplacementFile &operator=(const TReplacementFile &) = delete;
    ~TReplacementFile() override;
    void WriteAll(const void *bytes, size_t size) override;
    // Whether the file is rewritten in place instead of replaced.
    bool InPlace() const { return Temporary.empty(); }
    // Makes the file `size` bytes long before an in-place rewrite: throws TFileError, the file as
    // it was, when the disk has no room for it.
    void Reserve(uint64_t size);
    void Commit();

  private:
    void Discard();

    std::string Target;
    std::string Temporary; // empty when writing in place
    intptr_t Handle;
    uint64_t Written = 0;
};

// Writes the file at `path` whole through `write` and puts it in place, as TReplacementFile does.
// Where the file must be rewritten in place, its new size is reserved first, so that a full disk
// refuses the save before the old bytes are touched; `write` then runs twice, and must write the
// same bytes both times. `commit` puts the finished file in place; an editor that must first see
// that nobody else wrote the file meanwhile passes its own, which calls Commit.
void WriteFileWhole(const std::string &path, const std::function<void(TWriteStream &)> &write,
                    const std::function<void(TReplacementFile &)> &commit = &TReplacementFile::Commit);

// Puts `bytes` in a new file at `path`, complete or not at all, made as the temporary files are;
// false when something has the name already.
bool WriteNewFile(const std::string &path, const std::string &bytes);

// Removes the temporary files that replacements of `path` left behind in processes that have
// ended (a save cut short by a kill); a file that any process still has open stays. The number
// of files removed.
int RemoveStaleTemporaries(const std::string &path);

// The files in the folder of `path` whose names begin with the name of `path`, as paths.
std::vector<std::string> FilesNamedAfter(const std::string &path);
void RemoveFile(const std::string &path);
// Makes the folder at `path` and the folders above it that are missing; false when it is not there
// afterwards.
bool MakeFolders(const std::string &path);

} // namespace platform
