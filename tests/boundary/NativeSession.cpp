/*
 * Puts the scheduler's own classes behind the walk's session interface, in the test's process. A
 * load builds a job list and a job file and reads the file into the list, a tick hands the list to
 * SchedulerTick, and an unload saves the list and destroys both objects. The list pointer doubles
 * as the sign that a session is loaded: without it a tick does nothing, and the gate and a clone
 * are nil.
 */
#include "tests/boundary/NativeSession.h"

#include "jobs/Engine.h"
#include "jobs/JobFileSession.h"
#include "platform/ExePath.h"

#include <filesystem>
#include <stdexcept>

namespace walk {

namespace {

class TNativeSession : public TSession {
  public:
    TNativeSession(IHostControl *control, IPluginDirectory *directory)
        : Control(control), Directory(directory), Folder(platform::ExecutableDirectory() + "boundary-walk/")
    {
        // Emptied first, so that the first load finds no job file or kept copy of an earlier walk.
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directories(Folder);
    }
    ~TNativeSession() override { Unload(THostAtUnload::Normal); }

    // The host's failures live in the entry points, which only the target has; a host without a
    // directory is a tick without one.
    bool Can(THostAtLoad host) const override
    {
        return host == THostAtLoad::Normal || host == THostAtLoad::NoDirectory;
    }
    bool Can(THostAtUnload host) const override { return host == THostAtUnload::Normal; }
    bool CanHoldFile() const override { return false; }
    bool Load(THostAtLoad host) override
    {
        // Chosen at the load and used by each tick until the next load.
        SessionDirectory = host == THostAtLoad::NoDirectory ? nullptr : Directory;
        List = std::make_unique<TPelmoraJobList>();
        File = std::make_unique<TJobFile>(FilePath());
        File->Load(*List);
        return true;
    }
    void Unload(THostAtUnload) override
    {
        // The destructor unloads too; after an ordinary unload it ends here.
        if (!List)
            return;
        // A save that throws must not keep the list and file from going. The destructor comes
        // through here as well, where an escaping exception would end the program.
        try {
            File->Save(*List);
        } catch (...) {
        }
        List.reset();
        File.reset();
    }
    IJobList *Gate() override { return List ? List->Intf() : nullptr; }
    void Tick() override
    {
        if (List)
            SchedulerTick(*List, Control, SessionDirectory);
    }
    IJob *Clone(IJob *source) override
    {
        TPelmoraJob *original = List ? List->JobOfIntf(source) : nullptr;
        if (!original)
            return nullptr;
        TPelmoraJob *copy = List->NewJob(false);
        CloneJob(*copy, *original);
        return copy->Intf();
    }
    void HoldFile() override {}
    void ReleaseFile() override {}
    std::string FilePath() const override { return Folder + "vintara.job"; }
    int HostReferences() const override { return 0; }
    int DirectoryReferencesWhileLoaded() const override { return 0; }

  private:
    IHostControl *Control;
    IPluginDirectory *Directory;
    IPluginDirectory *SessionDirectory = nullptr;
    std::string Folder;
    std::unique_ptr<TPelmoraJobList> List;
    std::unique_ptr<TJobFile> File;
};

} // namespace

std::unique_ptr<TSession> MakeNativeSession(IHostControl *control, IPluginDirectory *directory)
{
    return std::make_unique<TNativeSession>(control, directory);
}

// Natively a fault is the C++ exception that the guard makes of it on the target.
void Fault() { throw std::runtime_error("a provider faults"); }

} // namespace walk
