/*
 * Spells out model jobs as the bytes of a job file, and reads, writes and names such files on
 * disk. Encode writes a count and then the records through the Put helpers, which append to one
 * string, so the order of the calls is the file layout. TFileModel::Stop also compares jobs by
 * these bytes, so a field left out here does not count as a change there.
 */
#include "tests/boundary/WalkFile.h"

#include <fstream>
#include <sstream>

namespace walk {

namespace {

// Low byte first, whatever the byte order of the host: 258 becomes 02 01 00 00.
void PutI32(std::string &out, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}
void PutU16(std::string &out, uint16_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void PutText(std::string &out, const std::string &text)
{
    PutI32(out, static_cast<int32_t>(text.size()));
    out += text;
}
void PutPart(std::string &out, const TMPart &part)
{
    PutU16(out, part.Plugin);
    PutU16(out, part.Function);
    PutI32(out, static_cast<int32_t>(part.Data.size()));
    out += part.Data;
    PutText(out, part.Description);
    out += static_cast<char>(part.Mandatory);
}

} // namespace

std::string Encode(const std::vector<TMJob> &jobs, std::vector<size_t> *starts)
{
    std::string out;
    PutI32(out, static_cast<int32_t>(jobs.size()));
    for (const TMJob &job : jobs) {
        // Offsets are added to whatever `starts` already holds; the first is 4, just past the
        // count.
        if (starts)
            starts->push_back(out.size());
        PutI32(out, 1);
        PutI32(out, job.Id);
        out += static_cast<char>(job.Enabled);
        PutText(out, job.Name);
        out += static_cast<char>(job.OneTime);
        out += static_cast<char>(job.RemoveAfterSignal);
        out += static_cast<char>(job.Hidden);
        for (uint16_t field : {job.Stamp.wYear, job.Stamp.wMonth, job.Stamp.wDayOfWeek, job.Stamp.wDay, job.Stamp.wHour,
                               job.Stamp.wMinute, job.Stamp.wSecond, job.Stamp.wMilliseconds})
            PutU16(out, field);
        for (const std::vector<TMPart> *parts : {&job.Conditions, &job.Actions}) {
            PutI32(out, static_cast<int32_t>(parts->size()));
            for (const TMPart &part : *parts)
                PutPart(out, part);
        }
    }
    return out;
}

std::optional<std::string> ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // No file to open gives nullopt, while an empty file gives an empty string.
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string KeptName(const std::string &path, size_t number)
{
    // Number 1 gives ".unread", 2 gives ".unread-2".
    return path + ".unread" + (number > 1 ? "-" + std::to_string(number) : std::string());
}

} // namespace walk
