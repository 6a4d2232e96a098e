// A plug-in's export table, read to name the mistakes that make an entry point impossible to find.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// An entry point the host calls, with the bytes of arguments its stdcall form takes.
struct TEntryPoint {
    const char *Name;
    int ArgumentBytes;
};

// The entry points a plug-in must export, and those it may.
inline constexpr TEntryPoint RequiredEntryPoints[] = {{"GetPluginData", 28}, {"LoadPlugin", 4}, {"UnloadPlugin", 4}};
inline constexpr TEntryPoint OptionalEntryPoints[] = {
    {"About", 0},
    {"Configure", 4},
    {"InvokeAddon", 0},
    {"GetFunctionsCount", 0},
    {"GetFunctionData", 20},
    {"CheckConditionFunction", 20},
    {"PerformActionFunction", 16},
    {"ConfigureFunction", 16},
};

// Every name in the module's export table.
std::vector<std::string> ExportedNames(HMODULE module);

// "found `GetPluginData@28`: export undecorated names" when the exports hold only a decorated form
// of the entry point (stdcall Name@N, or with a leading underscore); empty otherwise.
std::string DecorationProblem(const std::vector<std::string> &exports, const TEntryPoint &entry);
