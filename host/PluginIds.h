// Plug-in ids that stay with their DLL file: a job names its functions by plug-in id, so an id
// must not move to another plug-in when a DLL is added or removed. Kept as "id file-name" lines
// (UTF-8), which a user may write by hand to choose the ids, and with them the load order.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class TPluginIds {
  public:
    // Reads the lines with an id from 1 to 65535 and a name; of two lines for one name or one id,
    // the first counts.
    explicit TPluginIds(std::wstring path);
    // The file's id, its name compared without regard to case as Windows compares file names; a
    // new file gets the next id after the highest one known (past 65535, the lowest free one).
    uint16_t IdOf(const std::wstring &fileName);
    // Writes the table back when it gained ids; failures leave the ids of this run as they are.
    void Save() const;

  private:
    bool Taken(unsigned id) const;

    std::wstring Path_;
    std::map<std::wstring, uint16_t> Ids_; // by upper-cased file name
    bool Changed_ = false;
};
