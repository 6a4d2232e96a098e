// Writing the jobs as JSON and as a listing.
#include "tools/jobfile/JobJson.h"
#include "tools/jobfile/JobJsonForm.h"

#include <algorithm>
#include <cstdio>

using namespace jobjson;

namespace {

// ---- writing ---------------------------------------------------------------------------------

void AppendEscaped(std::string &out, const char *text, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        }
    }
}

void AppendText(std::string &out, const std::string &text)
{
    out += '"';
    AppendEscaped(out, text.data(), text.size());
    out += '"';
}

// How much of a text or a block is added between two looks at the size of what is pending.
constexpr size_t Stretch = 4096;

const char *Bool(bool value) { return value ? "true" : "false"; }

} // namespace

TJsonJobsWriter::TJsonJobsWriter(std::function<void(const std::string &)> put) : Put(std::move(put))
{
    Pending = "{\n  \"jobs\": [";
}

void TJsonJobsWriter::Spill()
{
    if (Pending.size() >= PieceSize) {
        Put(Pending);
        Pending.clear();
    }
}

// Large texts and blocks go in pieces: they are never held whole in their JSON form.
void TJsonJobsWriter::AppendText(const std::string &text)
{
    Pending += '"';
    for (size_t at = 0; at < text.size(); at += Stretch) {
        AppendEscaped(Pending, text.data() + at, std::min(Stretch, text.size() - at));
        Spill();
    }
    Pending += '"';
}

void TJsonJobsWriter::AppendHex(const void *block, int32_t size)
{
    static const char digits[] = "0123456789abcdef";
    auto *bytes = static_cast<const unsigned char *>(block);
    for (int32_t i = 0; block && i < size; ++i) {
        Pending += digits[bytes[i] >> 4];
        Pending += digits[bytes[i] & 15];
        if (static_cast<size_t>(i) % Stretch == Stretch - 1)
            Spill();
    }
}

void TJsonJobsWriter::AppendPart(const TPelmoraJobPart &part)
{
    Pending += "        {\"pluginId\": " + std::to_string(part.PluginId);
    Pending += ", \"functionIndex\": " + std::to_string(part.FunctionIndex);
    Pending += ", \"dataSize\": " + std::to_string(part.DataSize);
    Pending += ", \"data\": \"";
    AppendHex(part.DataBlock(), part.DataSize);
    Pending += "\", \"description\": ";
    AppendText(part.Description);
    Pending += ", \"mandatory\": ";
    Pending += Bool(part.Mandatory);
    Pending += "}";
    Spill();
}

void TJsonJobsWriter::AppendParts(const char *name, const TPartList &parts)
{
    Pending += std::string("      \"") + name + "\": [";
    for (int32_t i = 0; i < parts.Count(); ++i) {
        Pending += i ? ",\n" : "\n";
        AppendPart(*parts.At(i));
    }
    Pending += parts.Count() ? "\n      ]" : "]";
}

void TJsonJobsWriter::Add(const TPelmoraJob &job)
{
    Pending += Jobs++ ? ",\n" : "\n";
    Pending += "    {\n      \"id\": " + std::to_string(job.Id());
    Pending += ",\n      \"name\": ";
    AppendText(job.Name);
    Pending += std::string(",\n      \"enabled\": ") + Bool(job.Enabled);
    Pending += std::string(",\n      \"oneTime\": ") + Bool(job.OneTime);
    Pending += std::string(",\n      \"removeAfterSignal\": ") + Bool(job.RemoveAfterSignal);
    Pending += std::string(",\n      \"hidden\": ") + Bool(job.Hidden);
    Pending += ",\n      \"lastSignaled\": {";
    SYSTEMTIME time = job.LastSignaled;
    for (int i = 0; i < 8; ++i)
        Pending += std::string(i ? ", \"" : "\"") + TimeMembers[i].Name + "\": " + std::to_string(*TimeField(time, i));
    Pending += "},\n";
    AppendParts("conditions", job.Conditions);
    Pending += ",\n";
    AppendParts("actions", job.Actions);
    Pending += "\n    }";
    Spill();
}

void TJsonJobsWriter::Finish()
{
    Pending += Jobs ? "\n  ]\n}\n" : "]\n}\n";
    Put(Pending);
    Pending.clear();
}

namespace {

// ---- listing ---------------------------------------------------------------------------------

void ListParts(std::string &out, const char *kind, const TPartList &parts)
{
    for (int32_t i = 0; i < parts.Count(); ++i) {
        const TPelmoraJobPart &part = *parts.At(i);
        // Only the columns of bounded width go through this buffer. The description can have any
        // length, so it is appended to the string afterwards; snprintf would cut it off here.
        char line[128];
        std::snprintf(line, sizeof line, "    %-9s %5u:%-5u %s %6d bytes  ", kind, part.PluginId, part.FunctionIndex,
                      part.Mandatory ? "mandatory" : "optional ", static_cast<int>(part.DataSize));
        out += line;
        AppendText(out, part.Description);
        out += '\n';
    }
}

} // namespace

std::string JobsToJson(const TPelmoraJobList &list)
{
    std::string json;
    TJsonJobsWriter writer([&json](const std::string &piece) { json += piece; });
    for (int32_t i = 0; i < list.Count(); ++i)
        writer.Add(*list.At(i));
    writer.Finish();
    return json;
}

std::string JobCountLine(int32_t count) { return std::to_string(count) + (count == 1 ? " job\n" : " jobs\n"); }

std::string JobLines(int32_t position, const TPelmoraJob &job)
{
    const SYSTEMTIME &t = job.LastSignaled;
    char line[200];
    std::snprintf(line, sizeof line, "%4d  id %-11d %-8s%s%s%s last %04u-%02u-%02u %02u:%02u:%02u  ",
                  static_cast<int>(position), static_cast<int>(job.Id()), job.Enabled ? "enabled" : "disabled",
                  job.OneTime ? " one-time" : "", job.RemoveAfterSignal ? " remove" : "", job.Hidden ? " hidden" : "",
                  t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    std::string out = line;
    AppendText(out, job.Name);
    out += '\n';
    ListParts(out, "condition", job.Conditions);
    ListParts(out, "action", job.Actions);
    return out;
}
