// Files for the buffered streams: one opened for reading that others may read but not write while
// it is open, and a new file that replaces an old one only once it is complete.
#pragma once

#include "Stream.h"

#include <string>

namespace platform {

// Throws TStreamError when the file cannot be opened.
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

// Written into a temporary file beside `path`; Commit puts it in the place of `path` in one step,
// durably. Until then, and whenever anything fails, the file at `path` stays as it was and the
// temporary file is removed.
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

} // namespace platform
