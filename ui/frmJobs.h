// The Jobs window: lists the visible jobs and edits them; it watches every job it lists so that a
// line goes when its job is destroyed.
#pragma once

#include "jobs/JobFileSession.h"
#include "jobs/Jobs.h"
#include "ui/Controls.h"

#include <memory_resource>
#include <unordered_map>

namespace ui {

class TJobsForm : public TForm {
public:
    // "Save now" writes `jobs` to `file`.
    TJobsForm(TPelmoraJobList &jobs, IPluginDirectory *directory, TJobFile &file);
    ~TJobsForm() override;

    // Lists every job that is not hidden and watches it; runs once, before the window is shown.
    void FillJobBox();
    // Lists the visible jobs that have joined the list since it was filled (a job file read late).
    void ListJoinedJobs();
    // The watcher the window registers with the jobs it lists.
    IJobWatcher *Watcher() { return &WatcherIntf; }
    int32_t WatcherRefs() const { return RefCount; }

    TListView JobBox;
    TPanel Panel1; // holds the buttons
    TButton OkBtn, AddBtn, DelBtn, ModifyBtn, RunNowBtn, CloneBtn, SaveBtn;

private:
    friend struct TJobsFormWatcher;
    // Appends a line for a job the window now watches.
    TListLine *ListJob(TPelmoraJob &job);
    TListLine *LineOf(const TPelmoraJob *job) const;
    TPelmoraJob *FocusedJob() const;
    void StopWatching();

    void JobBoxItemFocused();
    void AddBtnClick();
    void ModifyBtnClick();
    void DelBtnClick();
    void RunNowBtnClick();
    void CloneBtnClick();
    void SaveBtnClick();
    void FormClose();
    void JobDeleted(IJob *job);

    TPelmoraJobList &Jobs;
    IPluginDirectory *Directory;
    TJobFile &File;
    TIntfOf<IJobWatcher, TJobsForm> WatcherIntf;
    int32_t RefCount = 0;
    bool Watching = false;
    // The map's nodes come from a pool of the window's own: making and freeing one for each line
    // listed and deleted is cheaper than a heap allocation.
    std::pmr::unsynchronized_pool_resource LineNodes;
    std::pmr::unordered_map<const TPelmoraJob *, TListLine *> LineOfJob{&LineNodes}; // every line of JobBox, by its job
};

} // namespace ui
