#include "PluginModule.h"

#include <cstring>

namespace {

void BV_CALL CheckNothing(uint32_t, SYSTEMTIME *, BvBool *, void *, int32_t) {}
void BV_CALL PerformNothing(uint32_t, BvBool *, void *, int32_t) {}
BvBool BV_CALL ConfigureNothing(uint32_t, void **, int32_t *, char **) { return 0; }

} // namespace

std::string TakeText(char *buffer)
{
    if (!buffer)
        return {};
    std::string text = buffer;
    GlobalFree(buffer);
    return text;
}

char *NewText(const std::string &text)
{
    char *block = static_cast<char *>(GlobalAlloc(GMEM_FIXED, text.size() + 1));
    if (block)
        std::memcpy(block, text.c_str(), text.size() + 1);
    return block;
}

std::unique_ptr<TPluginModule> TPluginModule::Open(const std::string &path, std::string &problem)
{
    std::unique_ptr<TPluginModule> module(new TPluginModule);
    module->Library_ = LoadLibraryA(path.c_str());
    if (!module->Library_) {
        problem = "cannot be loaded (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    TPluginModule &m = *module;
    m.GetPluginData_ = m.Export<BvGetPluginDataProc>("GetPluginData");
    m.LoadPlugin_ = m.Export<BvLoadPluginProc>("LoadPlugin");
    m.UnloadPlugin_ = m.Export<BvUnloadPluginProc>("UnloadPlugin");
    if (!m.GetPluginData_ || !m.LoadPlugin_ || !m.UnloadPlugin_) {
        problem = "is no plug-in (it lacks GetPluginData, LoadPlugin or UnloadPlugin)";
        return nullptr;
    }
    m.About_ = m.Export<BvAboutProc>("About");
    m.Configure_ = m.Export<BvConfigureProc>("Configure");
    m.InvokeAddon_ = m.Export<BvInvokeAddonProc>("InvokeAddon");
    m.GetFunctionsCount_ = m.Export<BvGetFunctionsCountProc>("GetFunctionsCount");
    m.GetFunctionData_ = m.Export<BvGetFunctionDataProc>("GetFunctionData");
    m.Check_ = m.Export<BvCheckConditionRoutine>("CheckConditionFunction");
    m.Perform_ = m.Export<BvPerformActionRoutine>("PerformActionFunction");
    m.ConfigureFunction_ = m.Export<BvConfigureRoutine>("ConfigureFunction");
    return module;
}

TPluginModule::~TPluginModule() { FreeLibrary(); }

void TPluginModule::FreeLibrary()
{
    Active = false;
    if (Library_)
        ::FreeLibrary(Library_);
    Library_ = nullptr;
    About_ = nullptr;
    Configure_ = nullptr;
    InvokeAddon_ = nullptr;
    Check_ = nullptr;
    Perform_ = nullptr;
    ConfigureFunction_ = nullptr;
}

void TPluginModule::ReadIdentity(IPluginHost *host)
{
    char *shortName = nullptr, *description = nullptr;
    int32_t first = 0, second = 0;
    HICON icon = nullptr;
    GetPluginData_(host, &Kind, &shortName, &description, &first, &second, &icon);
    ShortName = TakeText(shortName);
    Description = TakeText(description);
    const int32_t count = GetFunctionsCount_ && GetFunctionData_ ? GetFunctionsCount_() : 0;
    for (int32_t i = 0; i < count && i <= 0xFFFF; ++i) {
        int32_t kind = 0, value = 0;
        char *name = nullptr;
        BvBool hidden = 0;
        GetFunctionData_(i, &kind, &value, &name, &hidden);
        Functions.push_back({static_cast<uint16_t>(i), kind, TakeText(name), hidden != 0});
    }
}

void TPluginModule::InvokeAddon()
{
    if (InvokeAddon_)
        InvokeAddon_();
}

BvCheckConditionRoutine TPluginModule::CheckRoutine() const { return Check_ ? Check_ : CheckNothing; }
BvPerformActionRoutine TPluginModule::PerformRoutine() const { return Perform_ ? Perform_ : PerformNothing; }
BvConfigureRoutine TPluginModule::ConfigureRoutine() const
{
    return ConfigureFunction_ ? ConfigureFunction_ : ConfigureNothing;
}

const TFunctionInfo *TPluginModule::FunctionByIndex(uint16_t index) const
{
    for (const TFunctionInfo &function : Functions)
        if (function.Index == index)
            return &function;
    return nullptr;
}
