// Plug-in ids that stay with their DLL file: a job names its functions by plug-in id, so an id
// must not move to another plug-in when a DLL is added or removed. Kept as "id file-name" lines.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class TPluginIds {
  public:
    explicit TPluginIds(std::string path);
    // The file's id; a new file gets the next free one (1, 2, ...).
    uint16_t IdOf(const std::string &fileName);
    // Writes the table back when it gained ids; failures leave the ids of this run as they are.
    void Save() const;

  private:
    std::string Path_;
    std::map<std::string, uint16_t> Ids_; // by upper-cased file name
    bool Changed_ = false;
};
