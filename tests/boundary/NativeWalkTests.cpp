// The boundary walk in-process: the job list, its job file and the tick as the entry points use
// them, under the sanitizers.
#include "Walk.h"

#include "Engine.h"
#include "ExePath.h"
#include "JobFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace {

class TNativeSession : public walk::TSession {
public:
    TNativeSession(IHostControl *control, IPluginDirectory *directory)
        : Control(control), Directory(directory), Folder(platform::ExecutableDirectory() + "boundary-walk/")
    {
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directories(Folder);
    }
    ~TNativeSession() override { Unload(walk::THostAtUnload::Normal); }

    // The host's failures live in the entry points, which only the target has.
    bool Can(walk::THostAtLoad host) const override { return host == walk::THostAtLoad::Normal; }
    bool Can(walk::THostAtUnload host) const override { return host == walk::THostAtUnload::Normal; }
    bool CanHoldFile() const override { return false; }
    bool Load(walk::THostAtLoad) override
    {
        List = std::make_unique<TPelmoraJobList>();
        File = std::make_unique<TJobFile>(FilePath());
        File->Load(*List);
        return true;
    }
    void Unload(walk::THostAtUnload) override
    {
        if (!List)
            return;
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
            SchedulerTick(*List, Control, Directory);
    }
    void HoldFile() override {}
    void ReleaseFile() override {}
    std::string FilePath() const override { return Folder + "vintara.job"; }
    int HostReferences() const override { return 0; }
    int DirectoryReferencesWhileLoaded() const override { return 0; }

private:
    IHostControl *Control;
    IPluginDirectory *Directory;
    std::string Folder;
    std::unique_ptr<TPelmoraJobList> List;
    std::unique_ptr<TJobFile> File;
};

std::unique_ptr<walk::TSession> MakeSession(IHostControl *control, IPluginDirectory *directory)
{
    return std::make_unique<TNativeSession>(control, directory);
}

double Seconds(double fallback)
{
    const char *text = std::getenv("BRISVEL_WALK_SECONDS");
    return text && *text ? std::strtod(text, nullptr) : fallback;
}

} // namespace

// Natively a fault is the C++ exception that the guard makes of it on the target.
void walk::Fault() { throw std::runtime_error("a provider faults"); }

TEST(BoundaryWalk, SchedulerAndModelAgreeOnEveryWalk)
{
    const long blocksBefore = platform::LiveBlockCount();
    walk::TStats stats;
    const std::string failure = walk::Explore(BOUNDARY_WALKS, Seconds(20), MakeSession,
                                              platform::ExecutableDirectory() + "boundary-walk-failure.walk", &stats);
    EXPECT_TRUE(failure.empty()) << failure;
    EXPECT_EQ(platform::LiveBlockCount(), blocksBefore) << "every block was given back";
    std::printf("%s\n", walk::Summary(stats).c_str());
}
