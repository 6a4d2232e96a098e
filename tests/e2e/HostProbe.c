/* A plug-in that checks the host's interfaces from the inside, through the SDK's C declarations,
 * when it is started, and prints one line per check ("probe: ok ..." or "probe: FAILED ...").
 * Staged as the last plug-in beside the scheduler and the four sample providers. */
#include "brisvel.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Set by GetPluginData, which must therefore run before LoadPlugin; the reference is held until
   UnloadPlugin. */
static IPluginHost *Host;

/* A failed check only prints its line and the run goes on, so callers must still test a pointer
   before using it. */
static void Expect(int ok, const char *what)
{
    printf("probe: %s %s\n", ok ? "ok" : "FAILED", what);
    /* Flushed per line so that results already printed survive if a later check brings the process
       down. */
    fflush(stdout);
}

static IPluginEntry *EntryById(IPluginDirectory *directory, uint16_t id)
{
    /* Must start as NULL, because the host releases whatever reference the slot holds before it
       stores the answer. The caller owns the entry returned. */
    IPluginEntry *entry = NULL;
    directory->lpVtbl->GetPluginById(&entry, directory, id);
    return entry;
}

/* An export of the clock's DLL, as a client finds a provider's routine. */
static void (*Export(const char *name))(void)
{
    /* Takes no reference on the DLL and does not load it; if the clock is absent, the result is
       NULL and the comparisons with it fail. */
    HMODULE clock = GetModuleHandleA("SampleClock.dll");
    return clock ? (void (*)(void))GetProcAddress(clock, name) : NULL;
}

/* A plug-in without routine exports of its own still gets routines that can be called. */
static void CheckRoutinesOfAPluginWithout(IPluginDirectory *directory)
{
    /* Id 6 is this probe itself, staged last after the scheduler and four providers. */
    IPluginEntry *self = EntryById(directory, 6);
    if (!self)
        return;
    Expect(self->lpVtbl->GetCheckConditionRoutine(self) != NULL && self->lpVtbl->GetPerformActionRoutine(self) != NULL,
           "routines are never null");
    self->lpVtbl->Release(self);
}

static void CheckEntry(IPluginDirectory *directory)
{
    /* Id 4 has to be SampleClock.dll, since Export looks there for the addresses compared below;
       another staging order breaks these checks. */
    IPluginEntry *clock = EntryById(directory, 4);
    Expect(clock && clock->lpVtbl->GetId(clock) == 4, "GetPluginById finds plug-in 4");
    if (!clock)
        return;
    IPluginStatus *status = NULL;
    Expect(clock->lpVtbl->QueryInterface(clock, &IID_IPluginStatus, (void **)&status) == BV_S_OK && status,
           "an entry answers IPluginStatus");
    if (status) {
        Expect(status->lpVtbl->IsActive(status) != 0, "a started plug-in is active");
        status->lpVtbl->Release(status);
    }
    Expect(clock->lpVtbl->GetFunctionCount(clock) == 2, "the clock offers two functions");
    /* Comparing addresses shows that the host hands out the exported routines themselves and not
       wrappers around them. */
    Expect(clock->lpVtbl->GetCheckConditionRoutine(clock) ==
                   (BvCheckConditionRoutine)Export("CheckConditionFunction") &&
               clock->lpVtbl->GetPerformActionRoutine(clock) == (BvPerformActionRoutine)Export("PerformActionFunction"),
           "the routines are the plug-in's own exports");

    IPluginFunction *daily = NULL, *none = NULL;
    clock->lpVtbl->GetFunctionByIndex(&daily, clock, 1);
    Expect(daily != NULL, "GetFunctionByIndex finds index 1");
    if (daily) {
        /* Both copies are held at once, so differing addresses prove two allocations; freeing the
           first early could let the second reuse its address. The caller frees each with
           GlobalFree. */
        char *name = daily->lpVtbl->GetName(daily), *again = daily->lpVtbl->GetName(daily);
        Expect(name && again && name != again && strcmp(name, "Daily at HH:MM") == 0 && strcmp(again, name) == 0,
               "GetName hands out a fresh copy each time");
        GlobalFree(name);
        GlobalFree(again);
        Expect(daily->lpVtbl->GetIndex(daily) == 1 && daily->lpVtbl->GetKind(daily) == BV_KIND_CONDITION &&
                   daily->lpVtbl->IsHidden(daily) == 0 &&
                   daily->lpVtbl->GetConfigureRoutine(daily) == (BvConfigureRoutine)Export("ConfigureFunction"),
               "a function's index, kind, hidden flag and configure routine (its plug-in's own export)");
    }
    /* A slot that holds a reference is released before the answer is stored. */
    clock->lpVtbl->GetFunctionByIndex(&daily, clock, 2);
    /* The slot still held the function with index 1, and the host gave that reference back, so a
       Release here would be one too many. */
    Expect(daily == NULL, "no function with index 2, and the slot is emptied");
    clock->lpVtbl->GetFunction(&none, clock, 1);
    Expect(none && none->lpVtbl->GetIndex(none) == 1, "GetFunction by position");
    /* With two functions the valid positions are 0 and 1, so 2 is the first one past the end. The
       reference from the call before is released through the slot. */
    clock->lpVtbl->GetFunction(&none, clock, 2);
    Expect(none == NULL, "GetFunction past the end answers null");
    clock->lpVtbl->Release(clock);
}

static void CheckDirectory(void)
{
    IPluginDirectory *directory = NULL;
    /* The slot comes first and the object second, as in the other getters that fill a slot;
       QueryInterface takes the object first. */
    Host->lpVtbl->GetPluginDirectory(&directory, Host);
    Expect(directory != NULL, "GetPluginDirectory");
    if (!directory)
        return;
    const int32_t count = directory->lpVtbl->GetPluginCount(directory);
    Expect(count == 6, "six plug-ins in the directory");
    int ordered = 1;
    for (int32_t i = 0; i < count; ++i) {
        IPluginEntry *entry = NULL;
        directory->lpVtbl->GetPlugin(&entry, directory, i);
        /* Position 0 must give id 1 and position 5 id 6. One null or misplaced entry clears the
           flag for good, while the loop still releases the remaining entries. */
        ordered = ordered && entry && entry->lpVtbl->GetId(entry) == i + 1;
        if (entry)
            entry->lpVtbl->Release(entry);
    }
    Expect(ordered, "GetPlugin by position in id order");
    IPluginEntry *missing = EntryById(directory, 99);
    Expect(missing == NULL, "GetPluginById of an unknown id answers null");
    CheckEntry(directory);
    CheckRoutinesOfAPluginWithout(directory);
    directory->lpVtbl->Release(directory);
}

void BV_CALL GetPluginData(IPluginHost *host, uint16_t *kind, char **shortName, char **description, int32_t *first,
                           int32_t *second, HICON *icon)
{
    Host = host;
    /* Keeps the host object alive for LoadPlugin, which uses it after this call has returned. */
    host->lpVtbl->AddRef(host);
    *kind = 1;
    *shortName = NULL;
    *description = NULL;
    *first = *second = 0;
    *icon = NULL;
}

BvBool BV_CALL LoadPlugin(int32_t unused)
{
    (void)unused;
    IHostControl *control = NULL;
    Expect(Host->lpVtbl->QueryInterface(Host, &IID_IHostControl, (void **)&control) == BV_S_OK && control,
           "the host object answers IHostControl");
    if (control) {
        /* Passes only when the host was started with --paused. */
        Expect(control->lpVtbl->IsPaused(control) != 0, "IsPaused reports the --paused switch");
        control->lpVtbl->Release(control);
    }
    /* Starts as a non-null marker so that the check proves the host clears the slot.
       QueryInterface treats it as output only; the directory's getters would try to release such a
       value. */
    void *other = (void *)1;
    Expect(Host->lpVtbl->QueryInterface(Host, &IID_IJobList, &other) == BV_E_NOINTERFACE && other == NULL,
           "an unknown interface is refused with null");
    CheckDirectory();
    {
        char value[4] = "";
        /* getenv reads the C runtime's copy of the environment and GetEnvironmentVariableA the
           process's own, and a change to one need not reach the other. The second returns the
           length without the terminator, so "1" gives 1. */
        const char *seen = getenv("BRISVEL_HOST_HEADLESS");
        Expect(seen && strcmp(seen, "1") == 0 &&
                   GetEnvironmentVariableA("BRISVEL_HOST_HEADLESS", value, sizeof value) == 1 && value[0] == '1',
               "getenv and GetEnvironmentVariable both see BRISVEL_HOST_HEADLESS=1");
    }
    /* Loading succeeds even after failed checks; the printed lines alone carry the outcome. */
    return 1;
}

void BV_CALL UnloadPlugin(int32_t unused)
{
    (void)unused;
    /* Balances the AddRef in GetPluginData; Host must not be used after this. */
    Host->lpVtbl->Release(Host);
}
