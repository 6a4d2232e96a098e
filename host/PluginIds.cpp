#include "host/PluginIds.h"

#include "platform/WideText.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>

namespace {

std::wstring Upper(std::wstring name)
{
    CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
    return name;
}

struct TFileClose {
    void operator()(FILE *file) const { std::fclose(file); }
};
using TFile = std::unique_ptr<FILE, TFileClose>;

} // namespace

TPluginIds::TPluginIds(std::wstring path) : Path_(std::move(path))
{
    TFile file(_wfopen(Path_.c_str(), L"rb"));
    if (!file)
        return;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, file.get())) {
        std::istringstream fields(buffer);
        unsigned id = 0;
        std::string name;
        if (!(fields >> id) || !std::getline(fields >> std::ws, name) || id < 1 || id > 0xFFFF)
            continue;
        while (!name.empty() && (name.back() == '\r' || name.back() == '\n'))
            name.pop_back();
        if (!name.empty() && !Taken(id))
            Ids_.emplace(Upper(platform::WideText(name)), static_cast<uint16_t>(id));
    }
}

uint16_t TPluginIds::IdOf(const std::wstring &fileName)
{
    const std::wstring key = Upper(fileName);
    auto known = Ids_.find(key);
    if (known != Ids_.end())
        return known->second;
    // With ids 3 and 9 known, a new name gets 10; the gap is not filled.
    unsigned highest = 0;
    for (const auto &entry : Ids_)
        highest = std::max<unsigned>(highest, entry.second);
    // Past 65535 (a hand-written file may take it), the lowest free id.
    unsigned next = highest < 0xFFFF ? highest + 1 : 1;
    while (Taken(next))
        ++next;
    Changed_ = true;
    return Ids_[key] = static_cast<uint16_t>(next);
}

bool TPluginIds::Taken(unsigned id) const
{
    return std::any_of(Ids_.begin(), Ids_.end(), [id](auto &entry) { return entry.second == id; });
}

void TPluginIds::Save() const
{
    if (!Changed_)
        return;
    TFile file(_wfopen(Path_.c_str(), L"wb"));
    if (!file)
        return;
    for (const auto &[name, id] : Ids_)
        std::fprintf(file.get(), "%u %s\r\n", unsigned(id), platform::Utf8Text(name).c_str());
}
