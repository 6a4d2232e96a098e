// Job files read whole: for a look, and for an edit that no other program may write across.
#pragma once

#include "platform/FileStream.h"

#include <optional>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

// Every byte the source held when it was opened. Throws platform::TStreamError.
std::string ReadWhole(platform::TByteSource &source);

// A file read whole and held until the edited file takes its place. On Windows the file is held
// open in a share mode that denies writers, so opening fails while another program writes it. On
// Linux, where files have no share modes, it is locked (flock) against other edits, and a file
// that changes while it is held is not replaced.
class THeldFile {
  public:
    // Throws platform::TFileError; its fault is InUse when another program holds the file.
    explicit THeldFile(const std::string &path);
    THeldFile(const THeldFile &) = delete;
    THeldFile &operator=(const THeldFile &) = delete;
    ~THeldFile();

    const std::string &Bytes() const { return Content; }
    // Throws platform::TFileError, InUse, when the file has changed since it was read: for a file
    // about to be rewritten in place, which Replace can no longer tell from its own writes.
    void RequireUnchanged() const;
    // Puts `replacement` in the place of the file. Throws platform::TFileError, InUse when the
    // file has changed since it was read; the file then stays as it is. A file rewritten in place
    // is not looked at again here: RequireUnchanged does it before the first write.
    void Replace(platform::TReplacementFile &replacement);

  private:
    std::string Path;
    std::string Content;
#ifdef _WIN32
    std::optional<platform::TInputFile> File;
#else
    bool Unchanged() const;

    int Lock = -1;
    struct stat AsRead; // the file as it was read
#endif
};
