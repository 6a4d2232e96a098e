// Times opening the Jobs window over many visible jobs against opening a form whose list control
// is filled with as many plain lines, in the same run, and prints their ratio.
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

ui::TForm *Shown = nullptr;

// Fires once the queue is empty of everything but timers, so after the first paint.
void CALLBACK CloseShown(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    if (Shown)
        Shown->Close(ui::TModalResult::Ok);
}

void ShowOnce(ui::TForm &form)
{
    Shown = &form;
    SetTimer(nullptr, 0, 1, CloseShown);
    form.ShowModal();
    Shown = nullptr;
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

} // namespace

int main()
{
    ui::TWin32Backend screen(GetModuleHandleA(nullptr));
    ui::SetBackend(&screen);
    TPelmoraJobList jobs;
    for (int i = 0; i < Lines; ++i)
        jobs.NewJob(false)->Name = "Job " + std::to_string(i);

    std::vector<double> plain, window;
    OpenPlainList(); // warm up both paths
    OpenJobsWindow(jobs);
    for (int round = 0; round < Rounds; ++round) {
        plain.push_back(Milliseconds(OpenPlainList));
        window.push_back(Milliseconds([&] { OpenJobsWindow(jobs); }));
    }
    ui::SetBackend(nullptr);
    const double plainMs = Median(plain), windowMs = Median(window);
    std::printf("plain list control, %d lines: %.1f ms (median of %d)\n", Lines, plainMs, Rounds);
    std::printf("Jobs window over %d visible jobs: %.1f ms (median of %d)\n", Lines, windowMs, Rounds);
    std::printf("ratio Jobs window / plain list: %.2f (goal: 1.5 at most)\n", windowMs / plainMs);
    return 0;
}
