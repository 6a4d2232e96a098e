#include "PluginIds.h"

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

std::string Upper(std::string name)
{
    CharUpperBuffA(name.data(), static_cast<DWORD>(name.size()));
    return name;
}

} // namespace

TPluginIds::TPluginIds(std::string path) : Path_(std::move(path))
{
    std::ifstream file(Path_);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        unsigned id = 0;
        std::string name;
        if (fields >> id && std::getline(fields >> std::ws, name) && id >= 1 && id <= 0xFFFF) {
            if (!name.empty() && name.back() == '\r')
                name.pop_back();
            Ids_[Upper(name)] = static_cast<uint16_t>(id);
        }
    }
}

uint16_t TPluginIds::IdOf(const std::string &fileName)
{
    const std::string key = Upper(fileName);
    auto known = Ids_.find(key);
    if (known != Ids_.end())
        return known->second;
    uint16_t next = 1;
    for (const auto &entry : Ids_)
        next = std::max<uint16_t>(next, entry.second + 1);
    Changed_ = true;
    return Ids_[key] = next;
}

void TPluginIds::Save() const
{
    if (!Changed_)
        return;
    std::ofstream file(Path_, std::ios::trunc);
    for (const auto &[name, id] : Ids_)
        file << id << ' ' << name << '\n';
}
