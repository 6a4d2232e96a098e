#include "JobJson.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

TJsonError::TJsonError(int line, const std::string &what)
    : std::runtime_error("line " + std::to_string(line) + ": " + what), Line(line)
{
}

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
    out += ", \"dataSize\": " + std::to_string(part.DataBlock() || part.DataSize <= 0 ? part.DataSize : 0);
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

const char *const TimeFields[8] = {"year", "month", "dayOfWeek", "day", "hour", "minute", "second", "milliseconds"};

uint16_t *TimeField(SYSTEMTIME &time, int index)
{
    uint16_t *fields[8] = {&time.wYear, &time.wMonth,  &time.wDayOfWeek, &time.wDay,
                           &time.wHour, &time.wMinute, &time.wSecond,    &time.wMilliseconds};
    return fields[index];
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
        out += std::string(i ? ", \"" : "\"") + TimeFields[i] + "\": " + std::to_string(*TimeField(time, i));
    out += "},\n";
    AppendParts(out, "conditions", job.Conditions);
    out += ",\n";
    AppendParts(out, "actions", job.Actions);
    out += "\n    }";
}

// ---- parsing ---------------------------------------------------------------------------------

struct TJson {
    enum EKind { Null, Boolean, Number, Text, Array, Object } Kind = Null;
    int Line = 0;
    bool Flag = false;
    int64_t Value = 0;
    std::string String;
    std::vector<TJson> Items;
    std::vector<std::pair<std::string, TJson>> Members;
};

class TParser {
  public:
    explicit TParser(const std::string &text) : Text(text) {}

    TJson Document()
    {
        TJson value = Parse(0);
        SkipSpace();
        if (At < Text.size())
            Fail("unexpected text after the document");
        return value;
    }

  private:
    [[noreturn]] void Fail(const std::string &what) const { throw TJsonError(Line, what); }

    void SkipSpace()
    {
        for (; At < Text.size(); ++At) {
            char c = Text[At];
            if (c == '\n')
                ++Line;
            else if (c != ' ' && c != '\t' && c != '\r')
                return;
        }
    }

    char Peek()
    {
        SkipSpace();
        if (At == Text.size())
            Fail("the document ends early");
        return Text[At];
    }

    void Expect(char c)
    {
        if (Peek() != c)
            Fail(std::string("expected '") + c + "'");
        ++At;
    }

    void Word(const char *word)
    {
        size_t length = std::strlen(word);
        if (Text.compare(At, length, word) != 0)
            Fail("unknown word");
        At += length;
    }

    TJson Parse(int depth)
    {
        if (depth > 64)
            Fail("nested too deeply");
        TJson value;
        char c = Peek();
        value.Line = Line;
        if (c == '{') {
            value.Kind = TJson::Object;
            ++At;
            if (Peek() == '}') {
                ++At;
                return value;
            }
            for (;;) {
                if (Peek() != '"')
                    Fail("expected a member name in quotes");
                std::string name = String();
                Expect(':');
                value.Members.emplace_back(std::move(name), Parse(depth + 1));
                if (Peek() == '}') {
                    ++At;
                    return value;
                }
                Expect(',');
            }
        }
        if (c == '[') {
            value.Kind = TJson::Array;
            ++At;
            if (Peek() == ']') {
                ++At;
                return value;
            }
            for (;;) {
                value.Items.push_back(Parse(depth + 1));
                if (Peek() == ']') {
                    ++At;
                    return value;
                }
                Expect(',');
            }
        }
        if (c == '"') {
            value.Kind = TJson::Text;
            value.String = String();
        } else if (c == 't' || c == 'f') {
            value.Kind = TJson::Boolean;
            value.Flag = c == 't';
            Word(value.Flag ? "true" : "false");
        } else if (c == 'n') {
            Word("null");
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            value.Kind = TJson::Number;
            value.Value = Number();
        } else {
            Fail(std::string("unexpected character '") + c + "'");
        }
        return value;
    }

    int64_t Number()
    {
        bool negative = Text[At] == '-';
        if (negative)
            ++At;
        if (At == Text.size() || Text[At] < '0' || Text[At] > '9')
            Fail("a number needs digits");
        int64_t value = 0;
        for (; At < Text.size() && Text[At] >= '0' && Text[At] <= '9'; ++At) {
            if (value > (std::numeric_limits<int64_t>::max() - 9) / 10)
                Fail("number out of range");
            value = value * 10 + (Text[At] - '0');
        }
        if (At < Text.size() && (Text[At] == '.' || Text[At] == 'e' || Text[At] == 'E'))
            Fail("only whole numbers are allowed");
        return negative ? -value : value;
    }

    // A quoted text; \u escapes above 00FF have no 8-bit byte and are refused. Other bytes are
    // taken as they are.
    std::string String()
    {
        ++At;
        std::string out;
        for (;;) {
            if (At == Text.size())
                Fail("a text is not closed");
            char c = Text[At++];
            if (c == '"')
                return out;
            if (c == '\n' || c == '\r')
                Fail("a text runs past the end of its line");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (At == Text.size())
                Fail("a text is not closed");
            char escape = Text[At++];
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                out += escape;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                if (Text.size() - At < 4)
                    Fail("a \\u escape needs four hex digits");
                unsigned code = 0;
                for (int i = 0; i < 4; ++i) {
                    int digit = HexDigit(Text[At++]);
                    if (digit < 0)
                        Fail("a \\u escape needs four hex digits");
                    code = code * 16 + static_cast<unsigned>(digit);
                }
                if (code > 0xFF)
                    Fail("\\u escapes above \\u00ff have no 8-bit character");
                out += static_cast<char>(code);
                break;
            }
            default:
                Fail(std::string("unknown escape \\") + escape);
            }
        }
    }

  public:
    static int HexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

  private:
    const std::string &Text;
    size_t At = 0;
    int Line = 1;
};

// ---- JSON to jobs ----------------------------------------------------------------------------

[[noreturn]] void Fail(const TJson &at, const std::string &what) { throw TJsonError(at.Line, what); }

const TJson &Require(const TJson &value, TJson::EKind kind, const std::string &name)
{
    static const char *const kinds[] = {"null", "true or false", "a whole number", "a text", "a list", "an object"};
    if (value.Kind != kind)
        Fail(value, "\"" + name + "\" must be " + kinds[kind]);
    return value;
}

int64_t Integer(const TJson &value, const std::string &name, int64_t low, int64_t high)
{
    int64_t number = Require(value, TJson::Number, name).Value;
    if (number < low || number > high)
        Fail(value, "\"" + name + "\" must lie between " + std::to_string(low) + " and " + std::to_string(high));
    return number;
}

// Visits each member of an object; a member nobody handles is a mistake in the file.
void Members(const TJson &object, const std::string &name,
             const std::map<std::string, std::function<void(const TJson &)>> &handlers)
{
    Require(object, TJson::Object, name);
    for (const auto &[key, value] : object.Members) {
        auto handler = handlers.find(key);
        if (handler == handlers.end())
            Fail(value, "unknown member \"" + key + "\" in " + name);
        handler->second(value);
    }
}

std::string Unhex(const TJson &value)
{
    const std::string &hex = Require(value, TJson::Text, "data").String;
    if (hex.size() % 2)
        Fail(value, "\"data\" needs two hex digits per byte");
    std::string bytes(hex.size() / 2, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        int high = TParser::HexDigit(hex[2 * i]), low = TParser::HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            Fail(value, "\"data\" holds a character that is not a hex digit");
        bytes[i] = static_cast<char>(high * 16 + low);
    }
    return bytes;
}

// "dataSize" may be left out: it is then the size of "data". A size of 0 or less carries no data.
void ReadPartJson(TPelmoraJobPart &part, const TJson &object, bool condition)
{
    part.Mandatory = condition;
    std::string data;
    const TJson *sizeField = nullptr;
    Members(
        object, condition ? "a condition" : "an action",
        {{"pluginId", [&](const TJson &v) { part.PluginId = static_cast<uint16_t>(Integer(v, "pluginId", 0, 65535)); }},
         {"functionIndex",
          [&](const TJson &v) { part.FunctionIndex = static_cast<uint16_t>(Integer(v, "functionIndex", 0, 65535)); }},
         {"dataSize", [&](const TJson &v) { sizeField = &v; }},
         {"data", [&](const TJson &v) { data = Unhex(v); }},
         {"description", [&](const TJson &v) { part.Description = Require(v, TJson::Text, "description").String; }},
         {"mandatory", [&](const TJson &v) { part.Mandatory = Require(v, TJson::Boolean, "mandatory").Flag; }}});
    if (data.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        Fail(object, "the block is too large");
    auto size = sizeField ? static_cast<int32_t>(Integer(*sizeField, "dataSize", INT32_MIN, INT32_MAX))
                          : static_cast<int32_t>(data.size());
    if (size > 0 ? static_cast<size_t>(size) != data.size() : !data.empty())
        Fail(sizeField ? *sizeField : object, "\"dataSize\" is " + std::to_string(size) + " but \"data\" holds " +
                                                  std::to_string(data.size()) + " bytes");
    if (size <= 0) {
        part.DataSize = size;
        return;
    }
    if (!AllocatePartData(part, size))
        Fail(object, "no memory for the block");
    std::memcpy(part.DataBlock(), data.data(), data.size());
}

void ReadPartsJson(TPartList &parts, const TJson &list, bool condition)
{
    Require(list, TJson::Array, condition ? "conditions" : "actions");
    for (const TJson &item : list.Items)
        ReadPartJson(*parts.Append(std::make_unique<TPelmoraJobPart>()), item, condition);
}

void ReadTimeJson(SYSTEMTIME &time, const TJson &object)
{
    std::map<std::string, std::function<void(const TJson &)>> handlers;
    for (int i = 0; i < 8; ++i)
        handlers[TimeFields[i]] = [&time, i](const TJson &v) {
            *TimeField(time, i) = static_cast<uint16_t>(Integer(v, TimeFields[i], 0, 65535));
        };
    Members(object, "lastSignaled", handlers);
}

void ReadJobJson(TPelmoraJob &job, const TJson &object)
{
    auto flag = [](bool &field, const char *name) {
        return [&field, name](const TJson &v) { field = Require(v, TJson::Boolean, name).Flag; };
    };
    Members(object, "a job",
            {{"id", [&](const TJson &v) { job.SetId(static_cast<int32_t>(Integer(v, "id", INT32_MIN, INT32_MAX))); }},
             {"name", [&](const TJson &v) { job.Name = Require(v, TJson::Text, "name").String; }},
             {"enabled", flag(job.Enabled, "enabled")},
             {"oneTime", flag(job.OneTime, "oneTime")},
             {"removeAfterSignal", flag(job.RemoveAfterSignal, "removeAfterSignal")},
             {"hidden", flag(job.Hidden, "hidden")},
             {"lastSignaled", [&](const TJson &v) { ReadTimeJson(job.LastSignaled, v); }},
             {"conditions", [&](const TJson &v) { ReadPartsJson(job.Conditions, v, true); }},
             {"actions", [&](const TJson &v) { ReadPartsJson(job.Actions, v, false); }}});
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

void JobsFromJson(TPelmoraJobList &list, const std::string &json)
{
    TJson document = TParser(json).Document();
    const TJson *jobs = nullptr;
    Members(document, "the document", {{"jobs", [&](const TJson &v) { jobs = &Require(v, TJson::Array, "jobs"); }}});
    if (!jobs)
        Fail(document, "the document has no \"jobs\" list");
    for (const TJson &item : jobs->Items)
        ReadJobJson(*list.Append(TPelmoraJob::Make(false)), item);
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
