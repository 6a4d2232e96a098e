/* What opening the Jobs window costs as the jobs grow. */
#include "tests/dll/UiCases.h"
#include "tests/dll/UiFixture.h"

/* What one timing of the window waits for and measures, on the test's own thread: a timer of the
 * thread fires only once nothing is left to paint. */
static struct Timing {
    LARGE_INTEGER Start;
    int Lines;    /* the list is ready once it shows this many */
    int Deleting; /* jobs another plug-in deletes, last first, once the window is ready */
    double Ms;    /* from Start until the list is ready; negative when it did not get ready */
} Timed;

static double MsSince(LARGE_INTEGER start)
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (double)(now.QuadPart - start.QuadPart) * 1000.0 / (double)frequency.QuadPart;
}

static void CALLBACK WhenReady(HWND unused, UINT message, UINT_PTR timer, DWORD time)
{
    HWND window = FindWindowA("BrisvelForm", "Quorvane Sheduler");
    HWND list = window ? FindWindowExA(window, NULL, "SysListView32", NULL) : NULL;
    (void)unused;
    (void)message;
    (void)time;
    if (MsSince(Timed.Start) > 60000) {
        printf("the Jobs window did not show its %d lines within 60 s\n", Timed.Lines);
        Timed.Ms = -1;
    } else if (!list || LineCount(list) != Timed.Lines || GetUpdateRect(list, NULL, FALSE)) {
        return; /* the timer fires again */
    } else if (Timed.Deleting > 0) {
        QueryPerformanceCounter(&Timed.Start);
        for (; Timed.Deleting > 0; --Timed.Deleting, --Timed.Lines) {
            IJob *last = NULL;
            Jobs->lpVtbl->GetJob(&last, Jobs, Jobs->lpVtbl->GetCount(Jobs) - 1);
            Jobs->lpVtbl->DeleteJob(Jobs, last);
        }
        return;
    } else {
        Timed.Ms = MsSince(Timed.Start);
    }
    KillTimer(NULL, timer);
    if (window)
        PostMessageA(window, WM_CLOSE, 0, 0);
}

/* Opens the Jobs window; the milliseconds until it shows every line, or with `deleting`, until
 * that many of its jobs are deleted and it has painted again. */
static double TimeJobsWindow(int deleting)
{
    Timed.Lines = Jobs->lpVtbl->GetCount(Jobs);
    Timed.Deleting = deleting;
    QueryPerformanceCounter(&Timed.Start);
    SetTimer(NULL, 0, 1, WhenReady);
    Dll.InvokeAddon();
    return Timed.Ms;
}

static void AddVisibleJobs(int count)
{
    while (count-- > 0)
        VisibleJob("A job among many");
}

/* Many, but not so many that the list control's own deletions dominate: each looks the line up
 * among all of them (Wine's does), so deleting a share of the lines grows with their square. */
#define Deleted 1000

typedef struct WindowCosts {
    double Open, Delete;
} WindowCosts;

/* The best of a few openings over `jobs` jobs, and of as many deletions of the last Deleted of
 * them while it is open; negative when the window did not get ready. */
static WindowCosts TimeWindowOver(int jobs, int rounds)
{
    WindowCosts best = {1e9, 1e9};
    AddVisibleJobs(jobs - Jobs->lpVtbl->GetCount(Jobs));
    while (rounds-- > 0) {
        double open = TimeJobsWindow(0), deleted = TimeJobsWindow(Deleted);
        AddVisibleJobs(Deleted);
        if (open < 0 || deleted < 0) {
            best.Open = best.Delete = -1;
            return best;
        }
        best.Open = open < best.Open ? open : best.Open;
        best.Delete = deleted < best.Delete ? deleted : best.Delete;
    }
    return best;
}

/* Ten times the jobs cost at most twelve times as much to list, and to lose many of while listed. */
void JobsWindowCostGrowsWithTheJobsNoFaster(void)
{
    WindowCosts few, many;
    Start();
    few = TimeWindowOver(10000, 3);
    many = TimeWindowOver(100000, 2);
    printf("opening over 10,000 jobs %.0f ms, over 100,000 %.0f ms; deleting 1,000 of them %.0f ms and %.0f ms\n",
           few.Open, many.Open, few.Delete, many.Delete);
    CHECK(few.Open > 0 && many.Open > 0);
    CHECK(many.Open <= 12 * few.Open);
    CHECK(many.Delete <= 12 * few.Delete);
    Stop();
}
