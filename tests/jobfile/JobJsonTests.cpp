#include "tests/jobfile/JobFileSupport.h"
#include "tools/jobfile/JobJson.h"

#include <algorithm>

namespace {

// The message a document is refused with; empty when it is taken.
std::string Refusal(const std::string &json)
{
    TPelmoraJobList list;
    try {
        JobsFromJson(list, json);
    } catch (const TJsonError &error) {
        return error.what();
    }
    return "";
}

std::string Job(const std::string &members) { return "{\"jobs\": [{" + members + "}]}"; }

} // namespace

TEST(JobJson, ExportThenImportGivesTheSameBytes)
{
    TPelmoraJobList saved;
    FillThreeJobs(saved);
    TPelmoraJobList imported;
    JobsFromJson(imported, JobsToJson(saved));
    EXPECT_EQ(SaveToBytes(imported), SaveToBytes(saved));

    TPelmoraJobList empty, none;
    JobsFromJson(none, JobsToJson(empty));
    EXPECT_EQ(none.Count(), 0);
}

TEST(JobJson, HandWrittenJobsTakeDefaults)
{
    TPelmoraJobList list;
    JobsFromJson(list, R"({"jobs": [{"name": "Say hi", "enabled": true,
        "conditions": [{"pluginId": 7, "functionIndex": 1, "data": "0500", "description": "Every 5 s"}],
        "actions": [{"pluginId": 8, "functionIndex": 2, "description": "Show \u00e9 é"}]}]})");
    EXPECT_EQ(Describe(list), "job 0 \"Say hi\" enabled 0 0 0 0 0 0 0 0\n"
                              "  condition 7:1 size 2 block \"\\x5\\x0\" \"Every 5 s\" mandatory\n"
                              "  action 8:2 size 0 no block \"Show \\x233 \\x233\" optional\n");
}

TEST(JobJson, BadDocumentsNameTheirLine)
{
    struct TCase {
        const char *Json;
        int Line;
        const char *Says;
    };
    const TCase cases[] = {
        {"{\"jobs\": [\n{\"name\": \"a\",\n\"enabeld\": true}]}", 3, "unknown member \"enabeld\" in a job"},
        {"{\"jobs\": [\n{\"id\": 1.5}]}", 2, "\"id\" must be a whole number, not a fraction"},
        {"{\"jobs\": [\n{\"id\": 3000000000\n}]}", 2, "\"id\" must lie between -2147483648 and 2147483647"},
        {"{\"jobs\": [{\"id\": 123456789012345678901234567890}]}", 1, "must lie between"},
        {"{\"jobs\": [{\"name\": 5}]}", 1, "\"name\" must be a text"},
        {"{\"jobs\": [{\"lastSignaled\": {\"hour\": 70000}}]}", 1, "\"hour\" must lie between 0 and 65535"},
        {"{\"jobs\": [\n{}\n,]}", 3, "syntax error while parsing value - unexpected ']'"},
        {"{\"jobs\": [{\"actions\": [\n{\"data\": \"0g\"}]}]}", 2, "hex"},
        {"{\"jobs\": [{\"actions\": [\n{\"dataSize\": 3, \"data\": \"00\"}]}]}", 2,
         "\"dataSize\" is 3 but \"data\" holds 1"},
        {"{\"jobs\": [{\"actions\": [{\"dataSize\": -1, \"data\": \"00\"}]}]}", 1, "\"dataSize\" is -1"},
        {"{\"jobs\": [{\"name\": \"\\u0100\"}]}", 1, "U+0100, which has no 8-bit character"},
        {"{\"jobs\": [\n\n", 3, "unexpected end of input"},
        {"{}", 1, "no \"jobs\" list"},
        {"[]", 1, "the document must be an object"},
        {"{\"jobs\": [5]}", 1, "the items of \"jobs\" must be objects"},
        {"{\"jobs\": [{\"conditions\": [[]]}]}", 1, "the items of \"conditions\" must be objects"},
        {"{\"jobs\": []} x", 1, "expected end of input"},
    };
    for (const TCase &c : cases) {
        TPelmoraJobList list;
        try {
            JobsFromJson(list, c.Json);
            ADD_FAILURE() << "accepted: " << c.Json;
        } catch (const TJsonError &error) {
            EXPECT_EQ(error.Line, c.Line) << c.Json;
            EXPECT_NE(std::string(error.what()).find(c.Says), std::string::npos) << error.what();
        }
    }
}

// RFC 8259 as it is, with the cases of a public conformance suite that a lenient reader gets wrong:
// each is refused wherever it stands.
TEST(JobJson, OnlyStrictJsonIsTaken)
{
    const std::string refused[] = {
        Job("\"id\": 012"), // leading zeros
        Job("\"id\": -01"),
        Job("\"id\": +1"),
        Job("\"id\": 0x1"),
        Job("\"id\": .5"),
        Job("\"id\": 1."),
        Job("\"id\": NaN"),
        Job("\"id\": Infinity"),
        Job("\"name\": \"a\x01z\""), // raw control characters in a text
        Job("\"name\": \"a\tz\""),
        Job("\"name\": \"a\nz\""),
        Job("\"name\": \"\\x41\""), // escapes JSON does not have
        Job("\"name\": \"\\u00e\""),
        Job("\"name\": 'single'"),
        Job("\"name\": \"\xff\""),     // not UTF-8
        Job("\"name\": \"\xc0\xaf\""), // overlong
        Job("\"name\": \"\\ud800\""),  // a lone surrogate
        Job("\"name\": \"a\","),       // trailing commas
        "{\"jobs\": [{},]}",
        Job("/* a comment */"),
        Job("\"enabled\": True"),
        Job("\"enabled\" true"),
        "{\"jobs\": []}\f", // not JSON's white space
        "{\"jobs\": []}\xc2\xa0",
        std::string("{\"jobs\": []}\0", 13), // a NUL after the document
        std::string("{\"jobs\": [{\"name\": \"a\0b\"}]}", 27),
        "{\"jobs\": [] \"jobs\": []}",
        "{\"jobs\": []",
    };
    for (const std::string &json : refused)
        EXPECT_NE(Refusal(json), "") << "accepted: " << json;

    // Taken as the standard has them.
    const std::string taken[] = {
        "\xef\xbb\xbf{\"jobs\": []}", // a byte order mark may be ignored
        " \t\r\n{\"jobs\"\n:\t[ ]\r} \n",
        Job("\"id\": -0, \"name\": \"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0041\""),
    };
    for (const std::string &json : taken)
        EXPECT_EQ(Refusal(json), "") << json;
}

TEST(JobJson, EachMemberAtMostOnce)
{
    struct TCase {
        std::string Json;
        const char *Says;
    };
    const TCase cases[] = {
        {"{\"jobs\": [], \"jobs\": []}", "\"jobs\" appears twice in the document"},
        {Job("\"conditions\": [], \"conditions\": []"), "\"conditions\" appears twice in a job"},
        {Job("\"id\": 1, \"name\": \"\", \"id\": 2"), "\"id\" appears twice in a job"},
        {Job("\"lastSignaled\": {\"day\": 1, \"day\": 2}"), "\"day\" appears twice in \"lastSignaled\""},
        {Job("\"actions\": [{\"data\": \"\", \"data\": \"00\"}]"), "\"data\" appears twice in an action"},
    };
    for (const TCase &c : cases)
        EXPECT_NE(Refusal(c.Json).find(c.Says), std::string::npos) << Refusal(c.Json);
}

// Input bytes reach a message only escaped: no terminal control sequence, no NUL that cuts it.
TEST(JobJson, MessagesQuoteTheInputSafely)
{
    const std::string nasty[] = {
        Job("\"\\u001b[31mred\\u0000cut\": 1"),
        Job("\"\xc2\x9b"
            "31m\": 1"),
        "{\"jobs\": [{\"id\": 1\x1b[2J}]}",
        "{\"jobs\": \x9b"
        "2J}",
        "{\"jobs\": [{\"name\": \"\x1b[2J",
    };
    for (const std::string &json : nasty) {
        const std::string message = Refusal(json);
        ASSERT_NE(message, "") << json;
        for (unsigned char c : message)
            ASSERT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int(c) << " in: " << message;
    }
    EXPECT_NE(Refusal(nasty[0]).find("unknown member \"\\x1b[31mred\\x00cut\""), std::string::npos)
        << Refusal(nasty[0]);
}

// Jobs are handed over one by one as they are read, so that a long document never has all its
// jobs in memory at once; a fault stops reading with the jobs before it handed over.
TEST(JobJson, JobsAreHandedOverAsTheyAreRead)
{
    std::string json = "{\"jobs\": [";
    for (int i = 0; i < 50; ++i)
        json +=
            std::string(i ? "," : "") + "{\"id\": " + std::to_string(i) + ", \"actions\": [{\"data\": \"00112233\"}]}";
    std::vector<int32_t> ids;
    ReadJsonJobs(json + "]}", [&](TJobHandle job) {
        ids.push_back(job->Id());
#ifndef _WIN32 // the native stand-in counts blocks: only the job handed over holds one
        EXPECT_EQ(platform::LiveBlockCount(), 1) << "more than one job was held at a time";
#endif
    });
    EXPECT_EQ(ids.size(), 50u);
    EXPECT_EQ(ids.back(), 49);

    ids.clear();
    EXPECT_THROW(ReadJsonJobs(json + ", {\"id\": 50, \"bad\": 0}]}", [&](TJobHandle job) { ids.push_back(job->Id()); }),
                 TJsonError);
    EXPECT_EQ(ids.size(), 50u);
}

// The document goes out in pieces of a bounded size as it is written, also for a block and a text
// far larger than a piece, and the pieces make the whole document.
TEST(JobJson, TheWriterHandsOverBoundedPieces)
{
    TPelmoraJobList list;
    TPelmoraJob *job = list.NewJob(false);
    job->Name = std::string(100000, '\x01'); // six characters each in JSON
    GiveBlock(*job->AddAction(), std::string(300000, '\x7f'));
    list.NewJob(true)->Name = "after";
    std::string json;
    size_t largest = 0;
    TJsonJobsWriter writer([&](const std::string &piece) {
        largest = std::max(largest, piece.size());
        json += piece;
    });
    writer.Add(*list.At(0));
    writer.Add(*list.At(1));
    writer.Finish();
    EXPECT_LT(largest, 100000u);
    EXPECT_EQ(json, JobsToJson(list));
    TPelmoraJobList imported;
    JobsFromJson(imported, json);
    EXPECT_EQ(SaveToBytes(imported), SaveToBytes(list));
}
