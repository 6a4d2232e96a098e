/*
 * Runs the plug-ins of a folder from opening to unloading and keeps the log and the add-on entries
 * they register. LoadPlugins opens each DLL, drops those without a readable identity and starts
 * the rest in id order; UnloadPlugins goes the other way. Log is where the lines come together,
 * including what the two watches report about faults and debug output. Add-on entries point at
 * their owning module, so they must go before or together with it.
 */
#include "host/HostApp.h"

#include "host/PluginIds.h"
#include "platform/WideText.h"

#include <algorithm>

// Both watches remember the constructing thread and ignore others, so the host has to be built on
// the thread that will call the plug-ins.
THostApp::THostApp(TLog log)
    : Print_(std::move(log)),
      FaultWatch_([this](HMODULE module, const platform::TForeignFault &fault) { ReportFault(module, fault); }),
      DebugWatch_([this](const std::string &module, const std::string &line) { Log(module + ": " + line); })
{
}

// Unloading in the body, before any member is destroyed, keeps the watches and the log working
// while plug-ins shut down.
THostApp::~THostApp() { UnloadPlugins(); }

namespace {

// Gives bare file names in whatever order the system lists them; a missing folder and one without
// DLLs both give an empty list.
std::vector<std::wstring> PluginFiles(const std::wstring &folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*.dll").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// Gives text such as: 0 "Name" (kind 1), 1 "Other" (kind 2, hidden).
std::string FunctionList(const TPluginModule &module)
{
    std::string list;
    for (const TFunctionInfo &function : module.Functions)
        list += (list.empty() ? "" : ", ") + std::to_string(function.Index) + " \"" +
                platform::Utf8FromAnsi(function.Name) + "\" (kind " + std::to_string(function.Kind) +
                (function.Hidden ? ", hidden)" : ")");
    return list.empty() ? "none" : list;
}

} // namespace

void THostApp::LoadPlugins(const std::wstring &folder)
{
    OpenPlugins(folder);
    // A plug-in whose identity cannot be read has been named by its fault already.
    std::erase_if(Plugins_, [](const auto &module) { return !module->ReadIdentity(); });
    StartPlugins();
}

void THostApp::Log(const std::string &line)
{
    Lines_.push_back(line);
    Print_(line);
    if (LineAdded)
        LineAdded(line);
}

void THostApp::OpenPlugins(const std::wstring &folder)
{
    std::vector<std::wstring> files = PluginFiles(folder);
    // Sorting without regard to case makes the order in which ids are asked for independent of the
    // file system.
    std::sort(files.begin(), files.end(), [](auto &a, auto &b) { return lstrcmpiW(a.c_str(), b.c_str()) < 0; });
    if (files.empty())
        Log("no plug-in DLLs in " + platform::Utf8Text(folder));
    TPluginIds ids(folder + L"\\plugin-ids.txt");
    for (const std::wstring &name : files) {
        std::string problem;
        std::unique_ptr<TPluginModule> module =
            TPluginModule::Open(folder + L"\\" + name, problem, [this](const std::string &line) { Warn(line); });
        if (!module) {
            Log("skipped " + platform::Utf8Text(name) + ": " + problem);
            continue;
        }
        // Each module has a host object of its own, which lets the unload tell which plug-in still
        // holds references.
        module->Host = std::make_unique<THostObject>(*this, *module);
        module->Id = ids.IdOf(name);
        Plugins_.push_back(std::move(module));
    }
    ids.Save();
    // Starting follows the ids from here on, and unloading reverses them.
    std::sort(Plugins_.begin(), Plugins_.end(), [](auto &a, auto &b) { return a->Id < b->Id; });
}

void THostApp::StartPlugins()
{
    for (auto it = Plugins_.begin(); it != Plugins_.end();) {
        TPluginModule &module = **it;
        const TPluginModule::TStart start = module.Load();
        module.Active = start == TPluginModule::TStart::Started;
        if (module.Active) {
            Log("loaded plug-in " + std::to_string(module.Id) + " \"" + platform::Utf8FromAnsi(module.ShortName) +
                "\" (" + platform::Utf8FromAnsi(module.Description) + "), kind " + std::to_string(module.Kind) +
                ", from " + module.FileName + "; functions: " + FunctionList(module));
            ++it;
            continue;
        }
        // Only a refusal is logged here; any other failed start adds no line at this point.
        if (start == TPluginModule::TStart::Refused)
            Log("skipped " + module.FileName + ": its LoadPlugin returned false");
        // A plug-in may have added entries during its Load before failing. They hold a pointer to
        // the module, which the erase below destroys.
        std::erase_if(Addons_, [&](const TAddonEntry &entry) { return entry.Owner == &module; });
        it = Plugins_.erase(it);
    }
}

// Works in two passes: every active plug-in is told to unload while all the libraries are still
// mapped, and only then are the libraries freed. Code that one plug-in calls in another is thus
// still there during the first pass. The lists end up empty, so the destructor's call after an
// earlier one does nothing.
void THostApp::UnloadPlugins()
{
    for (auto it = Plugins_.rbegin(); it != Plugins_.rend(); ++it) {
        if (!(*it)->Active)
            continue;
        (*it)->Unload();
        (*it)->Active = false;
        Log("unloaded plug-in " + std::to_string((*it)->Id) + " \"" + platform::Utf8FromAnsi((*it)->ShortName) + "\"");
    }
    // What a plug-in still holds once its library is gone, it can never give back.
    for (auto it = Plugins_.rbegin(); it != Plugins_.rend(); ++it) {
        (*it)->FreeLibrary();
        if (const long held = (*it)->Host->References)
            Warn((*it)->FileName + " still holds " + std::to_string(held) + " reference" + (held == 1 ? "" : "s") +
                 " to the host after its unload: " + (*it)->Host->HeldText());
    }
    Plugins_.clear();
    Addons_.clear();
}

// Called by the fault watch while the exception is still being dispatched. A fault in a module
// that belongs to no plug-in is passed over, as is one in the plug-in that InHostCall returns.
void THostApp::ReportFault(HMODULE module, const platform::TForeignFault &fault)
{
    for (const auto &plugin : Plugins_)
        if (plugin->Holds(module) && plugin.get() != TPluginModule::InHostCall())
            Warn(plugin->FileName + " faulted: " + fault.what());
}

// Also finds plug-ins that are opened but not yet started. The list keeps ownership, so the
// pointer lasts only until the module is dropped or unloaded; an unknown id gives null.
TPluginModule *THostApp::PluginById(uint16_t id) const
{
    for (const auto &module : Plugins_)
        if (module->Id == id)
            return module.get();
    return nullptr;
}

void THostApp::InvokeAddon(int32_t handle)
{
    for (const TAddonEntry &entry : Addons_)
        if (entry.Handle == handle && entry.Owner && entry.Owner->Active) {
            entry.Owner->InvokeAddon();
            // The plug-in may add or remove entries during its call, which can invalidate the
            // loop's position, so nothing of the list is touched afterwards.
            return;
        }
}

void THostApp::SetPaused(bool paused)
{
    Paused_ = paused;
    Log(paused ? "host paused" : "host resumed");
}

int32_t THostApp::AddAddonEntry(char *title, TPluginModule &owner)
{
    // The counter never steps back on removal, so the handle of a removed entry is not handed to
    // the next one.
    const int32_t handle = NextHandle_++;
    Addons_.push_back({handle, TakeText(title), &owner});
    Log("add-on entry " + std::to_string(handle) + " \"" + platform::Utf8FromAnsi(Addons_.back().Title) + "\" from " +
        owner.FileName);
    // Told only after the entry is in the list, so a listener that reads the list finds it.
    if (AddonsChanged)
        AddonsChanged();
    return handle;
}

void THostApp::RemoveAddonEntry(int32_t handle)
{
    // An unknown handle, or one removed before, leads to a warning and leaves the list and its
    // listener alone.
    auto entry = std::find_if(Addons_.begin(), Addons_.end(), [handle](auto &e) { return e.Handle == handle; });
    if (entry == Addons_.end()) {
        Warn("RemoveAddonEntry for unknown handle " + std::to_string(handle));
        return;
    }
    // Logged before the erase, which destroys the title.
    Log("add-on entry " + std::to_string(handle) + " \"" + platform::Utf8FromAnsi(entry->Title) + "\" removed");
    Addons_.erase(entry);
    if (AddonsChanged)
        AddonsChanged();
}

// Only writes a log line: "Name" with 2 and 5 becomes "Name(2, 5)".
void THostApp::Announce(const char *what, int32_t pluginKind, int32_t version)
{
    Log(std::string(what) + "(" + std::to_string(pluginKind) + ", " + std::to_string(version) + ")");
}
