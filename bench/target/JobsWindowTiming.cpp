// Times the Jobs window of the real DLL as the host opens it (InvokeAddon, until the list reports
// every line and the window has painted) over 10,000 visible jobs, against the least work that shows
// as many lines: a list view of the same styles filled with LVM_INSERTITEM and the texts inside
// WM_SETREDRAW false/true, shown and painted. Then another plug-in deleting the last 1,000 of those
// jobs through IJobList while the window is open, until it has painted again, against LVM_DELETEITEM
// of as many lines inside WM_SETREDRAW. The cases take turns, round by round; the ratios use the
// medians of this run.
extern "C" {
#include "tests/dll/BrisvelDll.h"
}
#include "tests/dll/FakeHost.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int Lines = 10000;
constexpr int Deleted = 1000; // of the Lines, last first
constexpr int Rounds = 7;

double Now()
{
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1e3 / frequency;
}

std::string Name(int i) { return "Job " + std::to_string(i); }

// ---- when the thread has nothing left to do ----

std::function<void()> Idle;

void CALLBACK RunIdle(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    std::function<void()> run = std::move(Idle);
    run();
}

// Runs `then` once the thread's queue holds nothing but timers: after every pending paint.
void WhenIdle(std::function<void()> then)
{
    Idle = std::move(then);
    SetTimer(nullptr, 0, 1, RunIdle);
}

bool Painted(HWND list, int lines)
{
    return SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) == lines && !GetUpdateRect(list, nullptr, FALSE);
}

// Runs `then` once `list` shows `lines` lines and has nothing left to paint.
void WhenPainted(HWND list, int lines, std::function<void()> then)
{
    WhenIdle([=] {
        if (Painted(list, lines))
            then();
        else
            WhenPainted(list, lines, then);
    });
}

[[noreturn]] void Fail(const char *what)
{
    std::printf("jobs_window_timing: %s\n", what);
    std::exit(1);
}

// ---- the baseline: a list view of the Jobs window's styles in a frame of our own ----

constexpr char PlainClass[] = "PlainListFrame";

class TPlainList {
  public:
    TPlainList()
    {
        const int width = 298, height = 231;
        RECT work{};
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        Frame = CreateWindowExA(WS_EX_CONTROLPARENT, PlainClass, "Plain list", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                work.left + (work.right - width) / 2, work.top + (work.bottom - height) / 2, width,
                                height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        List = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
                               WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL |
                                   LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS,
                               0, 0, 208, 204, Frame, nullptr, GetModuleHandleA(nullptr), nullptr);
        Font = CreateFontA(11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
        SendMessageA(List, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
        const DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER;
        SendMessageA(List, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
        Spacer = ImageList_Create(1, 19, ILC_COLOR, 1, 0); // the line height of the Jobs window
        SendMessageA(List, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(Spacer));
        LVCOLUMNA column{};
        column.mask = LVCF_WIDTH;
        column.cx = 208 - 2 * GetSystemMetrics(SM_CXEDGE);
        SendMessageA(List, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
    }
    TPlainList(const TPlainList &) = delete;
    TPlainList &operator=(const TPlainList &) = delete;
    ~TPlainList()
    {
        DestroyWindow(Frame);
        ImageList_Destroy(Spacer);
        DeleteObject(Font);
    }

    void Fill(const std::vector<std::string> &texts)
    {
        SendMessageA(List, WM_SETREDRAW, FALSE, 0);
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        for (const std::string &text : texts) {
            item.pszText = const_cast<char *>(text.c_str());
            SendMessageA(List, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
            ++item.iItem;
        }
        SendMessageA(List, WM_SETREDRAW, TRUE, 0);
    }
    void DeleteLast(int count)
    {
        SendMessageA(List, WM_SETREDRAW, FALSE, 0);
        for (int i = 0; i < count; ++i)
            SendMessageA(List, LVM_DELETEITEM, SendMessageA(List, LVM_GETITEMCOUNT, 0, 0) - 1, 0);
        SendMessageA(List, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(List, nullptr, TRUE);
    }
    void Show() { ShowWindow(Frame, SW_SHOW); }
    HWND Handle() const { return List; }

  private:
    HWND Frame, List;
    HFONT Font;
    HIMAGELIST Spacer;
};

void RegisterPlainClass()
{
    WNDCLASSA frame{};
    frame.lpfnWndProc = DefWindowProcA;
    frame.hInstance = GetModuleHandleA(nullptr);
    frame.hCursor = LoadCursor(nullptr, IDC_ARROW);
    frame.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    frame.lpszClassName = PlainClass;
    RegisterClassA(&frame);
}

// Runs the thread's messages until `done`.
void Loop(const bool &done)
{
    MSG message;
    while (!done && GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Until painted; `filling` gets the part of it that filled the list.
double OpenPlainList(const std::vector<std::string> &texts, double &filling)
{
    double took = 0;
    bool done = false;
    const double start = Now();
    TPlainList plain;
    const double made = Now();
    plain.Fill(texts);
    filling = Now() - made;
    plain.Show();
    WhenPainted(plain.Handle(), Lines, [&] {
        took = Now() - start;
        done = true;
    });
    Loop(done);
    return took;
}

double DeleteFromPlainList(const std::vector<std::string> &texts)
{
    double took = 0, start = 0;
    bool done = false;
    TPlainList plain;
    plain.Fill(texts);
    plain.Show();
    WhenPainted(plain.Handle(), Lines, [&] {
        start = Now();
        plain.DeleteLast(Deleted);
        WhenPainted(plain.Handle(), Lines - Deleted, [&] {
            took = Now() - start;
            done = true;
        });
    });
    Loop(done);
    return took;
}

// ---- the Jobs window of the real DLL ----

char *Text(const std::string &text)
{
    char *block = static_cast<char *>(GlobalAlloc(GMEM_FIXED, text.size() + 1));
    std::memcpy(block, text.c_str(), text.size() + 1);
    return block;
}

class TScheduler {
  public:
    TScheduler() : Dll(BrisvelLoad())
    {
        FakeHostInit(&Host);
        if (!BrisvelStart(&Dll, &Host.Host))
            Fail("LoadPlugin failed");
        Dll.ControlGate(&List);
    }
    ~TScheduler()
    {
        Dll.UnloadPlugin(0);
        BrisvelFree(&Dll);
        FakeHostDone(&Host);
    }
    void AddVisibleJobs(int from, int count)
    {
        for (int i = from; i < from + count; ++i) {
            IJobSetup *setup = nullptr;
            List->NewJob()->QueryInterface(IID_IJobSetup, reinterpret_cast<void **>(&setup));
            setup->SetName(Text(Name(i)));
            setup->SetHidden(false);
            setup->Release();
        }
    }
    IJobList *Jobs() const { return List; }
    // Shows the Jobs window; `whileOpen` runs once it has painted every line, with its list.
    void ShowJobsWindow(std::function<void(HWND)> whileOpen)
    {
        const int lines = List->GetCount();
        WhenIdle([=] {
            HWND window = FindWindowA("BrisvelForm", "Quorvane Sheduler");
            HWND list = window ? FindWindowExA(window, nullptr, WC_LISTVIEWA, nullptr) : nullptr;
            if (!list)
                Fail("the Jobs window did not open");
            WhenPainted(list, lines, [=] { whileOpen(list); });
        });
        Dll.InvokeAddon();
    }

  private:
    FakeHost Host;
    BrisvelDll Dll;
    IJobList *List = nullptr;
};

void Close(HWND list) { PostMessageA(GetParent(list), WM_CLOSE, 0, 0); }

double OpenJobsWindow(TScheduler &scheduler)
{
    double took = 0;
    const double start = Now();
    scheduler.ShowJobsWindow([&](HWND list) {
        took = Now() - start;
        Close(list);
    });
    return took;
}

double DeleteWhileOpen(TScheduler &scheduler)
{
    double took = 0;
    IJobList *jobs = scheduler.Jobs();
    scheduler.ShowJobsWindow([&](HWND list) {
        const double start = Now();
        for (int i = 0; i < Deleted; ++i)
            jobs->DeleteJob(jobs->GetJob(jobs->GetCount() - 1));
        WhenPainted(list, Lines - Deleted, [&, start, list] {
            took = Now() - start;
            Close(list);
        });
    });
    scheduler.AddVisibleJobs(Lines - Deleted, Deleted);
    return took;
}

struct TSpread {
    double Median, Low, High;
};

TSpread SpreadOf(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}

void Report(const char *title, const TSpread &measured, const TSpread &baseline, double goal)
{
    const double ratio = measured.Median / baseline.Median;
    std::printf("  %-44s %8.1f ms [%.1f-%.1f] against %6.1f ms [%.1f-%.1f]: %5.2f (goal <= %.2f: %s)\n", title,
                measured.Median, measured.Low, measured.High, baseline.Median, baseline.Low, baseline.High, ratio,
                goal, ratio <= goal ? "met" : "NOT met");
}

} // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    RegisterPlainClass();
    DeleteFileA("vintara.job");
    std::vector<std::string> texts;
    for (int i = 0; i < Lines; ++i)
        texts.push_back(Name(i));

    std::vector<double> plain, filling, window, plainDeleted, windowDeleted;
    {
        TScheduler scheduler;
        scheduler.AddVisibleJobs(0, Lines);
        double filled = 0;
        OpenPlainList(texts, filled); // warms up both paths
        OpenJobsWindow(scheduler);
        for (int round = 0; round < Rounds; ++round) {
            plain.push_back(OpenPlainList(texts, filled));
            filling.push_back(filled);
            window.push_back(OpenJobsWindow(scheduler));
            plainDeleted.push_back(DeleteFromPlainList(texts));
            windowDeleted.push_back(DeleteWhileOpen(scheduler));
        }
    }
    DeleteFileA("vintara.job");

    std::printf("Jobs window of Brisvel.dll, median of %d rounds [lowest-highest]:\n", Rounds);
    Report("opening over 10,000 jobs vs a plain list", SpreadOf(window), SpreadOf(plain), 1.5);
    Report("1,000 jobs deleted while open vs LVM_DELETEITEM", SpreadOf(windowDeleted), SpreadOf(plainDeleted), 1.5);
    // What filling a list view costs under Wine where the window's slowness was first measured.
    const TSpread fill = SpreadOf(filling);
    std::printf("  of the plain list, filling its 10,000 lines: %.1f ms [%.1f-%.1f] (30-60 ms expected: %s)\n",
                fill.Median, fill.Low, fill.High, fill.Median <= 60 ? "met" : "NOT met");
    return 0;
}
