// A plug-in that calls the faulty provider's check routine, as the host hands it out, under the
// scheduler's own guard, and prints the fault that guard recorded ("fault probe: ..."). Staged
// beside ZFaulty.dll, after it.
#include "brisvel.h"
#include "platform/ForeignCall.h"

#include <cstdio>
#include <cstring>

namespace {

IPluginHost *Host;

void Say(const char *text)
{
    std::printf("fault probe: %s\n", text);
    std::fflush(stdout);
}

// The check routine of the plug-in that offers a function of this name, or null.
BvCheckConditionRoutine CheckRoutineOf(const char *functionName)
{
    IPluginDirectory *directory = nullptr;
    BvCheckConditionRoutine routine = nullptr;
    Host->lpVtbl->GetPluginDirectory(&directory, Host);
    for (int32_t plugin = 0; directory && plugin < directory->lpVtbl->GetPluginCount(directory) && !routine; ++plugin) {
        IPluginEntry *entry = nullptr;
        IPluginFunction *function = nullptr;
        directory->lpVtbl->GetPlugin(&entry, directory, plugin);
        for (int32_t position = 0; entry && position < entry->lpVtbl->GetFunctionCount(entry) && !routine; ++position) {
            entry->lpVtbl->GetFunction(&function, entry, position);
            char *name = function ? function->lpVtbl->GetName(function) : nullptr;
            if (name && std::strcmp(name, functionName) == 0)
                routine = entry->lpVtbl->GetCheckConditionRoutine(entry);
            GlobalFree(name);
        }
        if (function)
            function->lpVtbl->Release(function);
        if (entry)
            entry->lpVtbl->Release(entry);
    }
    if (directory)
        directory->lpVtbl->Release(directory);
    return routine;
}

} // namespace

extern "C" {

void BV_CALL GetPluginData(IPluginHost *host, uint16_t *kind, char **shortName, char **description, int32_t *first,
                           int32_t *second, HICON *icon)
{
    Host = host;
    host->lpVtbl->AddRef(host);
    *kind = BV_PLUGIN_KIND_PLAIN;
    *shortName = nullptr;
    *description = nullptr;
    *first = *second = 0;
    *icon = nullptr;
}

BvBool BV_CALL LoadPlugin(int32_t)
{
    BvCheckConditionRoutine check = CheckRoutineOf("Faulty condition");
    if (!check) {
        Say("no faulty condition");
        return 1;
    }
    SYSTEMTIME never = {};
    BvBool result = 0;
    try {
        platform::CallForeign([&] { check(0, &never, &result, nullptr, 0); });
        Say("the routine returned");
    } catch (const platform::TForeignFault &fault) {
        Say(fault.what());
    }
    return 1;
}

void BV_CALL UnloadPlugin(int32_t) { Host->lpVtbl->Release(Host); }
}
