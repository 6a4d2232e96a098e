// A small file system of its own, for writes that find the disk full (native builds; mounting needs
// root or the capability, and a test skips without it).
#pragma once

#ifndef _WIN32

#include "platform/ExePath.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

class TSmallDisk {
  public:
    // A tmpfs of `bytes` at a new folder `name` beside the test program.
    TSmallDisk(const std::string &name, size_t bytes) : Path(platform::ExecutableDirectory() + name)
    {
        mkdir(Path.c_str(), 0755);
        const std::string options = "size=" + std::to_string(bytes);
        IsMounted = mount("tmpfs", Path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    TSmallDisk(const TSmallDisk &) = delete;
    TSmallDisk &operator=(const TSmallDisk &) = delete;
    ~TSmallDisk()
    {
        if (IsMounted)
            umount2(Path.c_str(), MNT_DETACH);
        rmdir(Path.c_str());
    }

    bool Mounted() const { return IsMounted; }
    // The folder, with its trailing separator.
    std::string Folder() const { return Path + "/"; }
    // Takes up what room is left.
    void Fill() const
    {
        FILE *filler = std::fopen((Folder() + "filler").c_str(), "wb");
        if (!filler)
            return;
        static const char chunk[512] = {};
        while (std::fwrite(chunk, 1, sizeof chunk, filler) == sizeof chunk && std::fflush(filler) == 0) {
        }
        std::fclose(filler);
    }

  private:
    std::string Path;
    bool IsMounted = false;
};

#endif
