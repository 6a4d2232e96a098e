// Times opening the Jobs window over many visible jobs against opening a form whose list control
// is filled with as many plain lines; and, per line, another plug-in deleting the last of those jobs
// through IJobList while the window is open against opening it. Prints the ratios of this run.
#include "Clock.h"
#include "Win32Backend.h"
#include "frmJobs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int Lines = 10000;
constexpr int Rounds = 5;
constexpr int Deleted = 1000; // of the Lines, last first: enough to time, few enough to wait for

ui::TForm *Shown = nullptr;
std::function<void()> WhileShown; // run from the form's message loop, before it closes

// Fires once the queue is empty of everything but timers, so after the first paint.
void CALLBACK CloseShown(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    if (WhileShown)
        WhileShown();
    if (Shown)
        Shown->Close(ui::TModalResult::Ok);
}

void ShowOnce(ui::TForm &form, std::function<void()> whileShown = nullptr)
{
    Shown = &form;
    WhileShown = std::move(whileShown);
    SetTimer(nullptr, 0, 1, CloseShown);
    form.ShowModal();
    Shown = nullptr;
    WhileShown = nullptr;
}

double Milliseconds(const std::function<void()> &run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The baseline: the Jobs window's list control on a form of its own, with plain lines.
void OpenPlainList()
{
    ui::TForm form("PlainList");
    form.Caption = "Plain list";
    form.Width = 298;
    form.Height = 231;
    form.OuterSize = true;
    form.Border = ui::TBorder::Sizeable;
    ui::TListView list(form, {0, 0, 208, 204});
    list.CompactFont = true;
    {
        ui::TListUpdate update(list);
        for (int i = 0; i < Lines; ++i)
            list.Append("Job " + std::to_string(i), nullptr);
    }
    ShowOnce(form);
}

void OpenJobsWindow(TPelmoraJobList &jobs)
{
    TJobFile file(JobFilePath());
    ui::TJobsForm form(jobs, nullptr, file);
    form.FillJobBox();
    ShowOnce(form);
}

void AddVisibleJobs(TPelmoraJobList &jobs, int count)
{
    for (int i = 0; i < count; ++i)
        jobs.NewJob(false)->Name = "Job " + std::to_string(i);
}

// Another plug-in deletes the last jobs one by one, as from one of its timers, while the window lists
// them all; answers the time that took.
double DeleteWhileOpen(TPelmoraJobList &jobs)
{
    double took = 0;
    TJobFile file(JobFilePath());
    ui::TJobsForm form(jobs, nullptr, file);
    form.FillJobBox();
    ShowOnce(form, [&] {
        IJobList *intf = jobs.Intf();
        took = Milliseconds([&] {
            for (int i = 0; i < Deleted; ++i)
                intf->DeleteJob(intf->GetJob(intf->GetCount() - 1));
        });
    });
    return took;
}

void Print(const char *title, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::printf("%-58s %8.1f ms (median of %zu, %.1f-%.1f)\n", title, Median(values), values.size(), values.front(),
                values.back());
}

} // namespace

int main()
{
    ui::TWin32Backend screen(GetModuleHandleA(nullptr));
    ui::SetBackend(&screen);
    TPelmoraJobList jobs;
    AddVisibleJobs(jobs, Lines);

    std::vector<double> plain, window, deleted;
    OpenPlainList(); // warm up both paths
    OpenJobsWindow(jobs);
    for (int round = 0; round < Rounds; ++round) {
        plain.push_back(Milliseconds(OpenPlainList));
        window.push_back(Milliseconds([&] { OpenJobsWindow(jobs); }));
        deleted.push_back(DeleteWhileOpen(jobs));
        AddVisibleJobs(jobs, Deleted);
    }
    ui::SetBackend(nullptr);
    const double plainMs = Median(plain), windowMs = Median(window), deletedMs = Median(deleted);
    Print("plain list control, 10,000 lines", plain);
    Print("Jobs window over 10,000 visible jobs", window);
    Print("the last 1,000 of them deleted while the window is open", deleted);
    std::printf("ratio Jobs window / plain list: %.2f (goal: 1.5 at most)\n", windowMs / plainMs);
    const double perLine = (deletedMs / Deleted) / (windowMs / Lines);
    std::printf("per line, deleting while open / opening the window: %.2f (goal: 1.5 at most)\n", perLine);
    return 0;
}
