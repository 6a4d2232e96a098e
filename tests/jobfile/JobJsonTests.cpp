#include "JobFileSupport.h"
#include "JobJson.h"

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
        "actions": [{"pluginId": 8, "functionIndex": 2, "description": "Show \u00e9"}]}]})");
    EXPECT_EQ(Describe(list), "job 0 \"Say hi\" enabled 0 0 0 0 0 0 0 0\n"
                              "  condition 7:1 size 2 block \"\\x5\\x0\" \"Every 5 s\" mandatory\n"
                              "  action 8:2 size 0 no block \"Show \\x233\" optional\n");
}

TEST(JobJson, BadDocumentsNameTheirLine)
{
    struct TCase {
        const char *Json;
        int Line;
        const char *Says;
    };
    const TCase cases[] = {
        {"{\"jobs\": [\n{\"name\": \"a\",\n\"enabeld\": true}]}", 3, "unknown member \"enabeld\""},
        {"{\"jobs\": [\n{\"id\": 1.5}]}", 2, "whole numbers"},
        {"{\"jobs\": [\n{\"id\": 3000000000}]}", 2, "between"},
        {"{\"jobs\": [{\"name\": 5}]}", 1, "\"name\" must be a text"},
        {"{\"jobs\": [\n{}\n,]}", 3, "unexpected character"},
        {"{\"jobs\": [{\"actions\": [\n{\"data\": \"0g\"}]}]}", 2, "hex"},
        {"{\"jobs\": [{\"actions\": [\n{\"dataSize\": 3, \"data\": \"00\"}]}]}", 2, "\"dataSize\" is 3"},
        {"{\"jobs\": [{\"name\": \"\\u0100\"}]}", 1, "8-bit"},
        {"{\"jobs\": [\n\n", 3, "ends early"},
        {"{}", 1, "no \"jobs\""},
        {"{\"jobs\": []} x", 1, "after the document"},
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
