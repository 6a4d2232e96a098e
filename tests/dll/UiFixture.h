/*
 * The fixture of the window tests: the real Brisvel.dll loaded into a fake host, its windows
 * opened through InvokeAddon and About and worked from a driver thread as a user would (find the
 * window, press its buttons, read its lists), and what the screen shows read back.
 */
#ifndef UI_FIXTURE_H
#define UI_FIXTURE_H

#include "tests/dll/BrisvelDll.h"
#include "tests/dll/Check.h"
#include "tests/dll/FakeHost.h"
#include "tests/dll/JobBytes.h"
#include "tests/dll/Pictures.h"
#include "tests/support/Waits.h"

#include <commctrl.h>
#include <stdio.h>
#include <string.h>

extern BrisvelDll Dll;
extern FakeHost Host;
extern IJobList *Jobs;
/* Set with "shots": each window waits at Shot for its picture. */
extern int Shots;
extern int Dpi;
/* The test's own thread, which runs the modal windows. */
extern DWORD GuiThread;

/* A test that cannot go on. */
void Fail(const char *what);

/* ---- the fake host and its plug-ins ---- */

/* The condition of plug-in 7 holds once this is set. */
extern volatile LONG SignalNow;

/* The DLL loaded and an empty fake host; add plug-ins, then StartDll. LoadHost keeps the job file
 * of the session before, BeginHost starts without one. */
void LoadHost(void);
void BeginHost(void);
void StartDll(void);
/* A host with two timer conditions (plug-in 7, functions 2 and 3) and a message action (9, 1). */
void Start(void);
/* Unloads the DLL, which writes its job file; Stop also removes that file. */
void Unload(void);
void Stop(void);
void RemoveJobFile(void);
IJob *VisibleJob(const char *name);
void AddPart(IJob *job, int condition, uint16_t plugin, uint16_t index, BvBool mandatory);

/* A driver for the modal call that follows, and its end. */
TestDriver *Drive(LPTHREAD_START_ROUTINE driver);
void Finish(TestDriver *driver);
/* Opens the Jobs window and works it with `driver` until it closes. */
void WorkJobsWindow(LPTHREAD_START_ROUTINE driver);

/* ---- the driver's tools ---- */

/* Pixels at 96 dpi, as the windows scale them to the screen's dpi. */
int Scaled(int pixels);
void GiveUp(const char *format, const char *what);
HWND WaitClassWindow(const char *windowClass, const char *caption);
HWND WaitWindow(const char *caption);
void WaitGone(HWND window);
/* The n-th child (from 0, in tab order) of a window class. */
HWND NthChild(HWND form, const char *windowClass, int n);
HWND Button(HWND form, const char *caption);
/* Posted, so that a click that opens a modal window does not hold the driver. */
void Press(HWND button);
/* A click that opens nothing: done when it returns. */
void Click(HWND button);
/* The control that has the keyboard focus on the GUI thread. */
HWND Focused(void);
void Key(HWND target, WPARAM key);
/* Gives the focus to a control of the form, as the dialog manager does for Tab. */
void FocusOn(HWND form, HWND control);
/* Enter on the Jobs window's list: presses the window's default button, OK, which closes it. */
void CloseWithEnter(HWND window);
/* Lets the GUI thread work through what was posted. */
void Settle(HWND form);
/* In the Job properties dialog: AddBtn1, then OK in the chooser, which takes its first line. */
void AddFirstCondition(HWND dialog);
int LineCount(HWND list);
const char *LineText(HWND list, int position);
void SelectLine(HWND list, int position);
/* With "shots": leaves NAME.rect for the screenshot script and waits until it is taken. */
void Shot(HWND window, const char *name);

/* ---- what the controls themselves show, and real input ---- */

/* A line's check box as the list shows it: 0 none, 1 clear, 2 checked. */
int Mark(HWND list, int line);
int NextLine(HWND list, UINT flags);
/* Keys and clicks as the keyboard and the mouse give them, to the window in front. */
void Type(WORD key);
void ClickAt(HWND window, POINT at);
/* Where the list shows a line's check box, in its client area. */
POINT BoxOf(HWND list, int line);

/* ---- where the controls stand ---- */

typedef struct Place {
    const char *Class;
    int Nth; /* among the form's children of the class, in tab order */
    int Left, Top, Width, Height; /* in the form's client area; a size of 0 is not checked */
} Place;

/* Lays each control against its place and checks that its text fits. */
void CheckPlaces(HWND form, const Place *places, size_t count);
void CheckClientSize(HWND form, int width, int height);
/* The control's characters are as tall as `at96` pixels grown with the dpi, to a pixel. */
void CheckTextScaled(HWND control, int at96);

/* The control's caption is bold: in a bold font, which the screen shows with a fifth more ink
 * than the same font in the regular weight. */
void CheckCaptionBold(HWND control);

/* Whether the screen shows a focus rectangle's dotted line `inset` pixels inside `rect`. */
int DottedAt(HWND window, RECT rect, int inset);

/* ---- message boxes and tips ---- */

/* The message boxes shown over `Owner`, and the last of them. */
typedef struct Boxes {
    HWND Owner, Last;
    int Count;
} Boxes;

BOOL CALLBACK CountBox(HWND window, LPARAM context);
int BoxShown(void *boxes);

/* Whether the tip the GUI thread shows reads `text` ("": none shows). */
int TipShows(void *text);
/* The text of the tip last looked at by TipShows. */
const char *ShownTipText(void);
/* Rests the pointer at a point of the control until the tip shows `expected`; answers the tip
 * last seen. */
const char *TipAt(HWND control, POINT at, const char *expected);
const char *TipOf(HWND control, const char *expected);
const char *TipOfLine(HWND list, int line, const char *expected);

#endif
