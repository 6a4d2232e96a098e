// Reading the jobs from JSON.
#include "tools/jobfile/JobJson.h"
#include "tools/jobfile/JobJsonForm.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

using namespace jobjson;

TJsonError::TJsonError(int line, const std::string &what)
    : std::runtime_error("line " + std::to_string(line) + ": " + what), Line(line)
{
}

namespace {

// Input bytes as they may appear in a message: printable ASCII as it is, every other byte as \xHH,
// so that no terminal escape or NUL passes through.
std::string Printable(const std::string &bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        }
    }
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The parser's input: the text, with the furthest byte taken noted where the reader can see it.
class TTrackedInput {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char *;
    using reference = const char &;

    TTrackedInput(const char *at, const char **reached) : At(at), Reached(reached) {}
    reference operator*() const { return *At; }
    TTrackedInput &operator++()
    {
        *Reached = ++At;
        return *this;
    }
    TTrackedInput operator++(int)
    {
        TTrackedInput before = *this;
        ++*this;
        return before;
    }
    bool operator==(const TTrackedInput &other) const { return At == other.At; }
    bool operator!=(const TTrackedInput &other) const { return At != other.At; }

  private:
    const char *At;
    const char **Reached;
};

// One value that is neither an object nor a list.
struct TScalar {
    enum EKind { Null, Flag, Integer, Fraction, Text };
    TScalar(EKind kind = Null, bool value = false, int64_t number = 0, bool huge = false, std::string bytes = {})
        : Kind(kind), Value(value), Number(number), Huge(huge), Bytes(std::move(bytes))
    {
    }

    EKind Kind;
    bool Value;
    int64_t Number;
    bool Huge; // a whole number beyond 64 bits
    std::string Bytes;

    bool Fits(TWants wants) const
    {
        return (wants == TWants::Integer && Kind == Integer) || (wants == TWants::Text && Kind == Text) ||
               (wants == TWants::Flag && Kind == Flag);
    }
};

// Builds jobs from the parser's events, one object at a time, checking each value where it stands;
// nothing but the job being read is held, and a value the form has no place for ends reading at
// once (so that neither depth nor length of unwanted input costs memory).
class TJobReader : public nlohmann::json_sax<nlohmann::json> {
  public:
    TJobReader(const std::string &text, const std::function<void(TJobHandle)> &take) : Text(text), Take(take) {}

    void Read()
    {
        // The parser would take a NUL byte for the end of the text; in JSON it is never valid.
        if (size_t nul = Text.find('\0'); nul != std::string::npos)
            throw TJsonError(LineBefore(nul), "a NUL byte, which JSON does not allow");
        const char *begin = Text.data(), *end = begin + Text.size();
        Reached = begin;
        nlohmann::json::sax_parse(TTrackedInput(begin, &Reached), TTrackedInput(end, &Reached), this);
    }

    bool null() override { return Scalar({}); }
    bool boolean(bool value) override { return Scalar({TScalar::Flag, value}); }
    bool number_integer(number_integer_t value) override { return Scalar({TScalar::Integer, false, value}); }
    bool number_unsigned(number_unsigned_t value) override
    {
        return Scalar(
            {TScalar::Integer, false, static_cast<int64_t>(std::min<uint64_t>(value, INT64_MAX)), value > INT64_MAX});
    }
    bool number_float(number_float_t, const string_t &text) override
    {
        // The parser takes a whole number too long for 64 bits as a fraction.
        if (text.find_first_of(".eE") == std::string::npos)
            return Scalar({TScalar::Integer, false, 0, true});
        return Scalar({TScalar::Fraction});
    }
    bool string(string_t &value) override { return Scalar({TScalar::Text, false, 0, false, EightBit(value)}); }
    bool binary(binary_t &) override { return Scalar({}); }

    bool start_object(std::size_t) override
    {
        const TShape shape = Enter(TWants::Object);
        Frames.push_back({shape, false});
        if (shape == TShape::Job)
            Job = TPelmoraJob::Make(false);
        if (shape == TShape::Part) {
            const bool condition = Frames[Frames.size() - 2].Shape == TShape::Conditions;
            Part = (condition ? Job->Conditions : Job->Actions).Append(std::make_unique<TPelmoraJobPart>());
            Part->Mandatory = condition;
            Data.clear();
            HasSize = false;
        }
        return true;
    }
    bool key(string_t &name) override
    {
        TFrame &frame = Frames.back();
        const auto [members, count] = MembersOf(frame.Shape);
        for (size_t i = 0; i < count; ++i) {
            if (name != members[i].Name)
                continue;
            if (frame.Seen & (1u << i))
                Fail("\"" + name + "\" appears twice in " + What(frame));
            frame.Seen |= 1u << i;
            frame.Member = &members[i];
            return true;
        }
        Fail("unknown member \"" + Printable(name) + "\" in " + What(frame));
    }
    bool end_object() override
    {
        const TFrame frame = Frames.back();
        if (frame.Shape == TShape::Part)
            FinishPart();
        if (frame.Shape == TShape::Document && !(frame.Seen & 1u))
            Fail("the document has no \"jobs\" list");
        Frames.pop_back();
        if (frame.Shape == TShape::Job)
            Take(std::move(Job));
        return true;
    }
    bool start_array(std::size_t) override
    {
        Frames.push_back({Enter(TWants::List), true});
        return true;
    }
    bool end_array() override
    {
        Frames.pop_back();
        return true;
    }

    bool parse_error(std::size_t position, const std::string &token, const nlohmann::json::exception &error) override
    {
        // The parser's own text, from its account of the fault on, with the end of the token (which
        // may have gathered much white space) quoted safely.
        std::string what = error.what();
        what.erase(0, std::min(what.find("syntax error"), what.size()));
        const std::string read = "; last read: '";
        const size_t shown = std::min<size_t>(token.size(), 40);
        if (size_t at = what.find(read); at != std::string::npos && what.size() >= at + read.size() + token.size())
            what.replace(at + read.size(), token.size(),
                         (shown < token.size() ? "..." : "") + Printable(token.substr(token.size() - shown)));
        throw TJsonError(LineBefore(std::min(position, Text.size() + 1) - 1), what);
    }

  private:
    struct TFrame {
        TShape Shape;
        bool List;
        uint32_t Seen = 0;               // for an object: its members met, one bit each
        const TMember *Member = nullptr; // for an object: the member whose value comes next
    };

    [[noreturn]] void Fail(const std::string &what) const
    {
        // The line of the last byte the value took (the parser reads a number one byte ahead).
        size_t end = static_cast<size_t>(Reached - Text.data());
        while (end > 0 && std::strchr(" \t\r\n", Text[end - 1]))
            --end;
        throw TJsonError(LineBefore(end > 0 ? end - 1 : 0), what);
    }

    int LineBefore(size_t at) const
    {
        return 1 + static_cast<int>(std::count(Text.begin(), Text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    }

    std::string What(const TFrame &frame) const
    {
        switch (frame.Shape) {
        case TShape::Document:
            return "the document";
        case TShape::Job:
            return "a job";
        case TShape::Time:
            return "\"lastSignaled\"";
        default:
            return Frames[Frames.size() - 2].Shape == TShape::Conditions ? "a condition" : "an action";
        }
    }

    // Where a new value goes: the document itself, an item of a list, or a member's value. Answers
    // the shape of an object or list that may stand there; refuses anything else.
    TShape Enter(TWants kind)
    {
        if (Frames.empty()) {
            if (kind != TWants::Object)
                Fail("the document must be an object");
            return TShape::Document;
        }
        TFrame &frame = Frames.back();
        if (frame.List) {
            if (kind != TWants::Object)
                Fail(std::string("the items of \"") + (frame.Shape == TShape::Jobs ? "jobs" : ListName(frame)) +
                     "\" must be objects");
            return frame.Shape == TShape::Jobs ? TShape::Job : TShape::Part;
        }
        const TMember &member = *frame.Member;
        if (member.Wants != kind)
            Fail("\"" + std::string(member.Name) + "\" must be " + Kind(member.Wants));
        return member.Child;
    }

    const char *ListName(const TFrame &frame) const
    {
        return frame.Shape == TShape::Conditions ? "conditions" : "actions";
    }

    bool Scalar(const TScalar &value)
    {
        if (Frames.empty())
            Fail("the document must be an object");
        const TFrame &frame = Frames.back();
        if (frame.List)
            Enter(TWants::Integer); // refused: lists hold objects only
        const TMember &member = *frame.Member;
        if (value.Kind == TScalar::Fraction && member.Wants == TWants::Integer)
            Fail("\"" + std::string(member.Name) + "\" must be a whole number, not a fraction");
        if (!value.Fits(member.Wants))
            Fail("\"" + std::string(member.Name) + "\" must be " + Kind(member.Wants));
        const size_t index = static_cast<size_t>(&member - MembersOf(frame.Shape).first);
        switch (frame.Shape) {
        case TShape::Job:
            JobField(index, value);
            break;
        case TShape::Time:
            *TimeField(Job->LastSignaled, static_cast<int>(index)) = static_cast<uint16_t>(Integer(value, 0, 65535));
            break;
        default:
            PartField(index, value);
        }
        return true;
    }

    int64_t Integer(const TScalar &value, int64_t low, int64_t high) const
    {
        if (value.Huge || value.Number < low || value.Number > high)
            Fail("\"" + std::string(Frames.back().Member->Name) + "\" must lie between " + std::to_string(low) +
                 " and " + std::to_string(high));
        return value.Number;
    }

    void JobField(size_t index, const TScalar &value)
    {
        bool *flags[] = {&Job->Enabled, &Job->OneTime, &Job->RemoveAfterSignal, &Job->Hidden};
        if (index == 0)
            Job->SetId(static_cast<int32_t>(Integer(value, INT32_MIN, INT32_MAX)));
        else if (index == 1)
            Job->Name = value.Bytes;
        else
            *flags[index - 2] = value.Value;
    }

    void PartField(size_t index, const TScalar &value)
    {
        switch (index) {
        case 0:
            Part->PluginId = static_cast<uint16_t>(Integer(value, 0, 65535));
            break;
        case 1:
            Part->FunctionIndex = static_cast<uint16_t>(Integer(value, 0, 65535));
            break;
        case 2:
            Part->DataSize = static_cast<int32_t>(Integer(value, INT32_MIN, INT32_MAX));
            HasSize = true;
            break;
        case 3:
            Data = Unhex(value.Bytes);
            break;
        case 4:
            Part->Description = value.Bytes;
            break;
        default:
            Part->Mandatory = value.Value;
        }
    }

    std::string Unhex(const std::string &hex) const
    {
        if (hex.size() % 2)
            Fail("\"data\" needs two hex digits per byte");
        std::string bytes(hex.size() / 2, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) {
            int high = HexDigit(hex[2 * i]), low = HexDigit(hex[2 * i + 1]);
            if (high < 0 || low < 0)
                Fail("\"data\" holds a character that is not a hex digit");
            bytes[i] = static_cast<char>(high * 16 + low);
        }
        return bytes;
    }

    // "dataSize" may be left out: it is then the size of "data". A size of 0 or less carries no data.
    void FinishPart()
    {
        if (Data.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            Fail("the block is too large");
        const int32_t size = HasSize ? Part->DataSize : static_cast<int32_t>(Data.size());
        if (size > 0 ? static_cast<size_t>(size) != Data.size() : !Data.empty())
            Fail("\"dataSize\" is " + std::to_string(size) + " but \"data\" holds " + std::to_string(Data.size()) +
                 " bytes");
        if (!AllocatePartData(*Part, size))
            Fail("no memory for the block");
        if (size > 0)
            std::memcpy(Part->DataBlock(), Data.data(), Data.size());
        else
            Part->DataSize = size;
    }

    // The parser hands texts over as UTF-8. Characters U+0000 to U+00FF are the bytes of the
    // 8-bit text (as export writes them, \u00XX); any other has no byte and is refused.
    std::string EightBit(const std::string &utf8) const
    {
        std::string bytes;
        bytes.reserve(utf8.size());
        for (size_t i = 0; i < utf8.size();) {
            const auto lead = static_cast<unsigned char>(utf8[i]);
            if (lead < 0x80) {
                bytes += static_cast<char>(lead);
                ++i;
                continue;
            }
            const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            uint32_t code = lead & (0x7F >> length);
            for (size_t k = 1; k < length; ++k)
                code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
            if (code > 0xFF) {
                char name[16];
                std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
                Fail(std::string("a text holds ") + name +
                     ", which has no 8-bit character; texts hold the characters \\u0000 to \\u00ff");
            }
            bytes += static_cast<char>(code);
            i += length;
        }
        return bytes;
    }

    const std::string &Text;
    const std::function<void(TJobHandle)> &Take;
    const char *Reached = nullptr;
    std::vector<TFrame> Frames;
    TJobHandle Job;
    TPelmoraJobPart *Part = nullptr;
    std::string Data;     // the current part's block
    bool HasSize = false; // the current part has a "dataSize"
};

} // namespace

void ReadJsonJobs(const std::string &json, const std::function<void(TJobHandle)> &take)
{
    TJobReader(json, take).Read();
}

void JobsFromJson(TPelmoraJobList &list, const std::string &json)
{
    ReadJsonJobs(json, [&list](TJobHandle job) { list.Append(std::move(job)); });
}
