#include "ui/frmJobs.h"

#include "jobs/Engine.h"
#include "platform/FileStream.h"
#include "ui/frmJobProp.h"

namespace ui {

// ---- the window's IJobWatcher ----

struct TJobsFormWatcher {
    // The downcast holds because the window's watcher is the IJobWatcher base of a TIntfOf, whose
    // Self the constructor sets to the form.
    static TJobsForm &Form(IJobWatcher *self) { return *static_cast<TIntfOf<IJobWatcher, TJobsForm> *>(self)->Self; }

    static HRESULT BV_CALL QueryInterface(IJobWatcher *self, const GUID *iid, void **result)
    {
        if (BvSameGuid(iid, &IID_IJobWatcher) || BvSameGuid(iid, &IID_BvUnknown)) {
            // The caller receives a counted reference and owes a Release; for an unknown id the
            // result is set to null instead.
            self->AddRef();
            *result = self;
            return BV_S_OK;
        }
        *result = nullptr;
        return BV_E_NOINTERFACE;
    }
    // The count never ends the window's life, which belongs to whoever shows it.
    static uint32_t BV_CALL AddRef(IJobWatcher *self) { return static_cast<uint32_t>(++Form(self).RefCount); }
    static uint32_t BV_CALL Release(IJobWatcher *self) { return static_cast<uint32_t>(--Form(self).RefCount); }
    // The window never vetoes a deletion; it only needs to hear of it through JobDeleted.
    static BvBool BV_CALL CanDeleteJob(IJobWatcher *, IJob *) { return 1; }
    static void BV_CALL JobDeleted(IJobWatcher *self, IJob *job) { Form(self).JobDeleted(job); }
};

namespace {

// The entries are positional, so their order must match the members of IJobWatcherVtbl.
const IJobWatcherVtbl JobsFormWatcherVtbl = {TJobsFormWatcher::QueryInterface, TJobsFormWatcher::AddRef,
                                             TJobsFormWatcher::Release, TJobsFormWatcher::CanDeleteJob,
                                             TJobsFormWatcher::JobDeleted};

TPelmoraJob *JobOf(const TListLine &line) { return static_cast<TPelmoraJob *>(line.Data()); }

// Buttons are placed in the form's coordinates, not the panel's: the list is 208 wide, and 2 more
// leaves a margin.
constexpr int ButtonLeft = 208 + 2;

// What the user reads when Save now fails: why, and that nothing is lost (a failure's text, which
// the screen begins with a capital and ends with a full stop).
std::string SaveFailure(const std::string &path, const std::exception &error)
{
    std::string reason = error.what();
    // A file error of a known kind is worded by FaultText; kind Other and every other exception
    // keep their own what() text.
    if (auto *fault = dynamic_cast<const platform::TFileError *>(&error);
        fault && fault->Fault != platform::TFileFault::Other)
        reason = platform::FaultText(fault->Fault);
    return "the jobs could not be saved: " + reason + ".\n\n" + path + " is unchanged. The jobs are still in the list";
}

// What the user reads when Save now saved parts without their blocks: which, why, and what to do.
std::string LostBlocksText(const std::vector<std::string> &lost)
{
    std::string text = "the jobs were saved, but these parts were saved without their blocks, which another "
                       "plug-in freed or wrote past:";
    for (const std::string &part : lost)
        text += "\n" + part;
    return text + "\n\nModify each of them and configure it again";
}

} // namespace

TJobsForm::TJobsForm(TPelmoraJobList &jobs, IPluginDirectory *directory, TJobFile &file)
    : TForm("JobsForm"), JobBox(*this, {0, 0, 208, 204}), Panel1(*this, {208, 0, 82, 204}, TBevel::None),
      OkBtn(*this, {ButtonLeft, 2, 79, 25}, "OK", TGlyph::Check), AddBtn(*this, {ButtonLeft, 36, 79, 25}, "Add", TGlyph::Plus),
      DelBtn(*this, {ButtonLeft, 64, 79, 25}, "Remove", TGlyph::Minus),
      ModifyBtn(*this, {ButtonLeft, 92, 79, 25}, "Modify", TGlyph::Edit),
      RunNowBtn(*this, {ButtonLeft, 120, 79, 25}, "Run now", TGlyph::Run),
      CloneBtn(*this, {ButtonLeft, 148, 79, 25}, "Clone", TGlyph::Clone),
      SaveBtn(*this, {ButtonLeft + 1, 176, 79, 25}, "Save now", TGlyph::Save), Jobs(jobs), Directory(directory),
      File(file), WatcherIntf{{&JobsFormWatcherVtbl}, this}
{
    Caption = "Quorvane Sheduler";
    Width = 298;
    Height = 231;
    OuterSize = true;
    Border = TBorder::Sizeable;
    Placement = TPlacement::ScreenCenter;
    MainIcon = true;
    DefaultButton = &OkBtn;

    JobBox.Hint = "List of jobs";
    JobBox.CompactFont = true;
    JobBox.Anchors = {false, true, true};
    Panel1.Anchors = {true, false, true};
    const char *hints[] = {"Close the window", "Add job", "Remove job", "Modify job", "Run job now", "Clone the job",
                           "Save all jobs"};
    // Runs parallel to hints: entry i of one belongs to entry i of the other, so a new button
    // needs its hint at the same position.
    TButton *buttons[] = {&OkBtn, &AddBtn, &DelBtn, &ModifyBtn, &RunNowBtn, &CloneBtn, &SaveBtn};
    for (size_t i = 0; i < std::size(buttons); ++i) {
        buttons[i]->Hint = hints[i];
        buttons[i]->Anchors.Right = true;
    }
    OkBtn.Font.Bold = true;
    OkBtn.GlyphSize = {18, 18};
    SaveBtn.GlyphSize = {14, 16};
    OkBtn.Result = TModalResult::Ok;
    // These four act on the focused job, so they stay disabled until JobBoxItemFocused finds a
    // focused line.
    for (TButton *button : {&DelBtn, &ModifyBtn, &RunNowBtn, &CloneBtn})
        button->SetEnabled(false);

    JobBox.OnItemFocused = [this] { JobBoxItemFocused(); };
    AddBtn.OnClick = [this] { AddBtnClick(); };
    DelBtn.OnClick = [this] { DelBtnClick(); };
    ModifyBtn.OnClick = [this] { ModifyBtnClick(); };
    RunNowBtn.OnClick = [this] { RunNowBtnClick(); };
    CloneBtn.OnClick = [this] { CloneBtnClick(); };
    SaveBtn.OnClick = [this] { SaveBtnClick(); };
    OnClose = [this] { FormClose(); };
}

// Covers a window destroyed without being closed; after FormClose the call does nothing, because
// Watching is already false.
TJobsForm::~TJobsForm() { StopWatching(); }

// The job must not be listed yet: a second call would add another line, and the map would remember
// only the newer one. Its name must be final too, since the line takes its text here.
TListLine *TJobsForm::ListJob(TPelmoraJob &job)
{
    job.AddWatcher(Watcher());
    Watching = true;
    TListLine *line = JobBox.Append(job.Name, &job);
    LineOfJob[&job] = line;
    return line;
}

TListLine *TJobsForm::LineOf(const TPelmoraJob *job) const
{
    auto found = LineOfJob.find(job);
    return found == LineOfJob.end() ? nullptr : found->second;
}

TPelmoraJob *TJobsForm::FocusedJob() const
{
    const TListLine *line = JobBox.Focused();
    return line ? JobOf(*line) : nullptr;
}

void TJobsForm::FillJobBox()
{
    TListUpdate update(JobBox);
    JobBox.Clear();
    // The map points at the lines just cleared, so it has to be emptied with them.
    LineOfJob.clear();
    for (int32_t i = 0; i < Jobs.Count(); ++i)
        if (TPelmoraJob *job = Jobs.At(i); !job->Hidden)
            ListJob(*job);
}

void TJobsForm::ListJoinedJobs()
{
    TListUpdate update(JobBox);
    // Jobs already in the map are skipped: with A and B listed and C newly joined, only C is
    // appended and watched, after the existing lines.
    for (int32_t i = 0; i < Jobs.Count(); ++i)
        if (TPelmoraJob *job = Jobs.At(i); !job->Hidden && !LineOf(job))
            ListJob(*job);
}

void TJobsForm::JobBoxItemFocused()
{
    const bool focused = JobBox.Focused() != nullptr;
    for (TButton *button : {&DelBtn, &ModifyBtn, &RunNowBtn, &CloneBtn})
        button->SetEnabled(focused);
}

void TJobsForm::AddBtnClick()
{
    // The job exists before the dialog opens, because the dialog loads from a job. It gets its
    // line only after OK, so until then the list shows nothing of it.
    TPelmoraJob *job = Jobs.NewJob(false);
    job->Name = "New job";
    // Another plug-in may delete the job while the dialog is open: the pin keeps it readable, and
    // Alive tells whether it is still there to apply to.
    TJobPin pin(*job);
    TJobPropForm dialog(Directory);
    dialog.LoadFromJob(*job);
    const bool ok = dialog.ShowModal() == TModalResult::Ok;
    // If the job has gone meanwhile, there is nothing left to apply to or to remove.
    if (!job->Alive())
        return;
    if (ok) {
        dialog.ApplyToJob(*job);
        ListJob(*job);
    } else {
        Jobs.Remove(job);
    }
}

void TJobsForm::ModifyBtnClick()
{
    TPelmoraJob *job = FocusedJob();
    if (!job)
        return;
    // A tick or another plug-in may destroy the job meanwhile; its line then goes with JobDeleted.
    TJobPin pin(*job);
    TJobPropForm dialog(Directory);
    dialog.LoadFromJob(*job);
    if (dialog.ShowModal() != TModalResult::Ok || !job->Alive())
        return;
    dialog.ApplyToJob(*job);
    // The line is looked up afresh after the dialog, since a pointer taken before it could have
    // been deleted with the job.
    if (TListLine *line = LineOf(job))
        line->SetText(job->Name);
}

void TJobsForm::DelBtnClick()
{
    TPelmoraJob *job = FocusedJob();
    if (!job)
        return;
    TJobPin pin(*job); // a watcher asked may delete the job itself
    // The order matters: asking the watchers may itself delete the job, so Alive is tested after
    // the answer and before Remove.
    if (job->CanDeleteJob() && job->Alive())
        Jobs.Remove(job); // its JobDeleted takes the line away
}

void TJobsForm::RunNowBtnClick()
{
    TPelmoraJob *job = FocusedJob();
    if (!job)
        return;
    TJobPin pin(*job); // an action may delete its own job
    PerformActions(*job, Directory);
}

void TJobsForm::CloneBtnClick()
{
    TPelmoraJob *source = FocusedJob();
    if (!source)
        return;
    TPelmoraJob *clone = Jobs.NewJob(false);
    // Copying comes before ListJob, which reads the clone's name for the new line; the focus then
    // moves from the source to the clone.
    CloneJob(*clone, *source);
    JobBox.SetFocused(ListJob(*clone));
}

void TJobsForm::SaveBtnClick()
{
    const std::vector<std::string> lost = PartsWithLostBlocks(Jobs);
    try {
        File.Save(Jobs);
    } catch (const std::exception &error) {
        Backend().ShowFailure(*this, SaveFailure(File.Path(), error));
        return;
    }
    if (!lost.empty())
        Backend().ShowFailure(*this, LostBlocksText(lost));
}

void TJobsForm::StopWatching()
{
    if (!Watching)
        return;
    Watching = false;
    // Each line stands for a job ListJob gave the watcher to, so walking the lines reaches every
    // registration. The lines themselves stay.
    for (int i = 0; i < JobBox.Count(); ++i)
        JobOf(*JobBox.Line(i))->RemoveWatcher(Watcher());
}

void TJobsForm::FormClose() { StopWatching(); }

void TJobsForm::JobDeleted(IJob *job)
{
    auto found = LineOfJob.find(static_cast<TPelmoraJob *>(job->GetJobObject()));
    if (found == LineOfJob.end())
        return;
    // The line pointer is copied out first, because erasing invalidates the iterator. The map
    // entry goes before the line, so the map never holds a deleted line.
    TListLine *line = found->second;
    LineOfJob.erase(found);
    JobBox.Delete(line);
}

} // namespace ui
