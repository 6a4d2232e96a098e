// Writing the jobs as JSON and as a listing.
#include "tools/jobfile/JobJson.h"
#include "tools/jobfile/JobJsonForm.h"

#include <cstdio>

using namespace jobjson;

namespace {

// ---- writing ---------------------------------------------------------------------------------

void AppendText(std::string &out, const std::string &text)
{
    out += '"';
    for (unsigned char c : text) {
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
    out += '"';
}

std::string Hex(const void *block, int32_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * static_cast<size_t>(size > 0 ? size : 0));
    auto *bytes = static_cast<const unsigned char *>(block);
    for (int32_t i = 0; block && i < size; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

const char *Bool(bool value) { return value ? "true" : "false"; }

void AppendPart(std::string &out, const TPelmoraJobPart &part)
{
    out += "        {\"pluginId\": " + std::to_string(part.PluginId);
    out += ", \"functionIndex\": " + std::to_string(part.FunctionIndex);
    out += ", \"dataSize\": " + std::to_string(part.DataSize);
    out += ", \"data\": \"" + Hex(part.DataBlock(), part.DataSize) + "\"";
    out += ", \"description\": ";
    AppendText(out, part.Description);
    out += ", \"mandatory\": ";
    out += Bool(part.Mandatory);
    out += "}";
}

void AppendParts(std::string &out, const char *name, const TPartList &parts)
{
    out += std::string("      \"") + name + "\": [";
    for (int32_t i = 0; i < parts.Count(); ++i) {
        out += i ? ",\n" : "\n";
        AppendPart(out, *parts.At(i));
    }
    out += parts.Count() ? "\n      ]" : "]";
}

void AppendJob(std::string &out, const TPelmoraJob &job)
{
    out += "    {\n      \"id\": " + std::to_string(job.Id());
    out += ",\n      \"name\": ";
    AppendText(out, job.Name);
    out += std::string(",\n      \"enabled\": ") + Bool(job.Enabled);
    out += std::string(",\n      \"oneTime\": ") + Bool(job.OneTime);
    out += std::string(",\n      \"removeAfterSignal\": ") + Bool(job.RemoveAfterSignal);
    out += std::string(",\n      \"hidden\": ") + Bool(job.Hidden);
    out += ",\n      \"lastSignaled\": {";
    SYSTEMTIME time = job.LastSignaled;
    for (int i = 0; i < 8; ++i)
        out += std::string(i ? ", \"" : "\"") + TimeMembers[i].Name + "\": " + std::to_string(*TimeField(time, i));
    out += "},\n";
    AppendParts(out, "conditions", job.Conditions);
    out += ",\n";
    AppendParts(out, "actions", job.Actions);
    out += "\n    }";
}

// ---- listing ---------------------------------------------------------------------------------

void ListParts(std::string &out, const char *kind, const TPartList &parts)
{
    for (int32_t i = 0; i < parts.Count(); ++i) {
        const TPelmoraJobPart &part = *parts.At(i);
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
    std::string out = "{\n  \"jobs\": [";
    for (int32_t i = 0; i < list.Count(); ++i) {
        out += i ? ",\n" : "\n";
        AppendJob(out, *list.At(i));
    }
    out += list.Count() ? "\n  ]\n}\n" : "]\n}\n";
    return out;
}

std::string JobsListing(const TPelmoraJobList &list)
{
    std::string out = std::to_string(list.Count()) + (list.Count() == 1 ? " job\n" : " jobs\n");
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TPelmoraJob &job = *list.At(i);
        const SYSTEMTIME &t = job.LastSignaled;
        char line[200];
        std::snprintf(line, sizeof line, "%4d  id %-11d %-8s%s%s%s last %04u-%02u-%02u %02u:%02u:%02u  ",
                      static_cast<int>(i + 1), static_cast<int>(job.Id()), job.Enabled ? "enabled" : "disabled",
                      job.OneTime ? " one-time" : "", job.RemoveAfterSignal ? " remove" : "",
                      job.Hidden ? " hidden" : "", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
        out += line;
        AppendText(out, job.Name);
        out += '\n';
        ListParts(out, "condition", job.Conditions);
        ListParts(out, "action", job.Actions);
    }
    return out;
}
