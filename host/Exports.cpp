/*
 * Lists the names a loaded module exports and words the complaint when an entry point turns up
 * only in a decorated form. DecorationProblem takes such a list and passes each name through
 * DecoratedBytes, whose number picks the wording. No state is kept between calls.
 */
#include "host/Exports.h"

#include <cstdlib>

std::vector<std::string> ExportedNames(HMODULE module)
{
    const auto *base = reinterpret_cast<const BYTE *>(module);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::vector<std::string> names;
    // A module that exports nothing has an empty entry here; going on would read the image's own
    // header as an export table.
    if (directory.VirtualAddress == 0 || directory.Size == 0)
        return names;
    const auto *exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + directory.VirtualAddress);
    const auto *offsets = reinterpret_cast<const DWORD *>(base + exports->AddressOfNames);
    // The offsets count from the image base. Functions exported by ordinal alone have no name, so
    // they do not appear.
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.emplace_back(reinterpret_cast<const char *>(base + offsets[i]));
    return names;
}

namespace {

// The argument bytes of a decorated form of `name`: 28 for "GetPluginData@28" or
// "_GetPluginData@28", -1 for "_GetPluginData" (no size given); -2 when it is no such form.
int DecoratedBytes(const std::string &exported, const std::string &name)
{
    const size_t start = exported.compare(0, name.size(), name) == 0 ? 0 : exported[0] == '_' ? 1 : std::string::npos;
    if (start == std::string::npos || exported.compare(start, name.size(), name) != 0)
        return -2;
    // "_GetPluginData@28" leaves "@28"; "AboutBox", tried against "About", leaves "Box" and is
    // refused below. Nothing left at start 0 means the plain name, which is no decorated form.
    const std::string rest = exported.substr(start + name.size());
    if (rest.empty())
        return start == 1 ? -1 : -2;
    if (rest[0] != '@' || rest.size() < 2 || rest.find_first_not_of("0123456789", 1) != std::string::npos)
        return -2;
    return std::atoi(rest.c_str() + 1);
}

} // namespace

std::string DecorationProblem(const std::vector<std::string> &exports, const TEntryPoint &entry)
{
    // The first decorated form found decides. Where 28 bytes are expected, "GetPluginData@24" adds
    // "takes 28 bytes of arguments, not 24", while "@28" gets no addition.
    for (const std::string &exported : exports) {
        const int bytes = DecoratedBytes(exported, entry.Name);
        if (bytes == -2)
            continue;
        std::string problem = "found `" + exported + "`: export undecorated names";
        if (bytes == -1)
            problem += ", and declare " + std::string(entry.Name) + " __stdcall";
        else if (bytes != entry.ArgumentBytes)
            problem += ", and " + std::string(entry.Name) + " takes " + std::to_string(entry.ArgumentBytes) +
                       " bytes of arguments, not " + std::to_string(bytes);
        return problem;
    }
    return {};
}
