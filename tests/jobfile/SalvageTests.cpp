/*
 * Checks how jobs are recovered from damaged job files. One fixture saves five jobs as separate
 * byte records, and the tests join those into files, then flip, cut or insert bytes at computed
 * offsets. SalvageInto runs the salvage, writes out the jobs handed over and loads them again, so
 * that they can be compared as text with a file of just the records expected to survive. The byte
 * ranges skipped and the reason for stopping are compared as well. The offsets rest on the exact
 * names, blocks and descriptions in the fixture: changing one of them moves the damage to another
 * field.
 */
#include "tests/jobfile/JobFileSupport.h"
#include "tools/jobfile/Salvage.h"

#include <functional>
#include <vector>

namespace {

// Five jobs, each saved as a record of its own. The second holds a block that looks like an empty
// job record (version 1, then zeros), the trap for a search that trusts the first match.
struct TFiveJobs {
    std::vector<std::string> Records;

    TFiveJobs()
    {
        TPelmoraJobList list;
        TPelmoraJob *backup = list.NewJob(false);
        backup->SetId(101);
        backup->Name = "Morning backup";
        backup->Enabled = true;
        // SYSTEMTIME puts the day of the week third, before the day of the month, and the
        // milliseconds last.
        backup->LastSignaled = SYSTEMTIME{2026, 12, 4, 24, 7, 30, 0, 15};
        TPelmoraJobPart *daily = backup->AddCondition();
        daily->PluginId = 4;
        daily->FunctionIndex = 1;
        // The length is given because the block holds zero bytes, at which a plain C string would
        // end.
        GiveBlock(*daily, std::string("\x07\x1e\x00\x00", 4));
        daily->Description = "daily at 07:30";
        TPelmoraJobPart *run = backup->AddAction();
        run->PluginId = 2;
        run->FunctionIndex = 1;
        GiveBlock(*run, "C:\\backup.exe");
        run->Description = "run C:\\backup.exe";

        TPelmoraJob *zeros = list.NewJob(false);
        zeros->SetId(102);
        zeros->Name = "Zero block";
        TPelmoraJobPart *blob = zeros->AddCondition();
        blob->PluginId = 5;
        // The block is 4 + 60 = 64 bytes. An empty job record needs only 40 of them (version 4, id
        // 4, enabled 1, name length 4, flags 3, time 16, two part counts 8), so a whole false
        // record fits inside.
        GiveBlock(*blob, std::string("\x01\x00\x00\x00", 4) + std::string(60, '\0'));
        blob->Description = "blob";

        TPelmoraJob *plain = list.NewJob(false);
        plain->SetId(103);
        plain->Name = "Plain";
        plain->OneTime = true;

        TPelmoraJob *hidden = list.NewJob(true);
        hidden->SetId(104);
        hidden->Name = "hidden \xe9";
        TPelmoraJobPart *negative = hidden->AddAction();
        negative->PluginId = 9;
        // A negative size without a block still belongs to an intact record: the cases below
        // expect job 4 back.
        negative->DataSize = -3;
        negative->Description = "negative size";

        TPelmoraJob *last = list.NewJob(false);
        last->SetId(105);
        last->Name = "Last";
        last->Enabled = true;
        TPelmoraJobPart *every = last->AddCondition();
        every->PluginId = 4;
        GiveBlock(*every, std::string("\x02\x00\x00\x00", 4));
        every->Description = "every 2 s";

        // Each job gets a stream of its own, so that a record holds one job's bytes and no job
        // count. The flush must come before the copy, or bytes still held by the stream would be
        // left out.
        for (int32_t i = 0; i < list.Count(); ++i) {
            std::string record;
            platform::TStringSink sink(record);
            platform::TWriteStream stream(sink, 64);
            WriteJob(*list.At(i), stream);
            stream.Flush();
            Records.push_back(record);
        }
    }

    // The bytes are copied as they lie in memory, lowest first on a little-endian machine. The
    // flips rely on that order: the byte at offset 1 of a number counts in steps of 256.
    static std::string Count(int32_t count) { return std::string(reinterpret_cast<const char *>(&count), 4); }

    // A clean file of the records chosen (0-based).
    std::string File(const std::vector<int> &chosen) const
    {
        std::string bytes = Count(static_cast<int32_t>(chosen.size()));
        for (int i : chosen)
            bytes += Records[i];
        return bytes;
    }
    std::string All() const { return File({0, 1, 2, 3, 4}); }
    // Where record `i` begins in All().
    uint64_t Start(int i) const
    {
        // The first record follows the four-byte job count, so Start(0) is 4.
        uint64_t at = 4;
        for (int j = 0; j < i; ++j)
            at += Records[j].size();
        return at;
    }
};

// Shared by all the tests and const: they damage copies of the bytes, never the records
// themselves.
const TFiveJobs Jobs;

// The jobs a salvage hands over, gathered in `list` by writing their records and reading them back.
TSalvage SalvageInto(TPelmoraJobList &list, const std::string &bytes)
{
    std::string records;
    platform::TStringSink sink(records);
    platform::TWriteStream stream(sink, 64);
    // Each job is written inside the callback, because it is gone once the callback returns.
    const TSalvage salvage = SalvageJobs(bytes, [&stream](const TPelmoraJob &job) { WriteJob(job, stream); });
    stream.Flush();
    // The salvage's own job count becomes the header, which checks it too: a count above the jobs
    // handed over would make the load run out of bytes, and one below would leave jobs out of
    // `list`.
    EXPECT_TRUE(LoadFromBytes(list, TFiveJobs::Count(salvage.Jobs) + records));
    return salvage;
}

std::string DescribeFile(const std::string &bytes)
{
    TPelmoraJobList list;
    EXPECT_TRUE(LoadFromBytes(list, bytes));
    return Describe(list);
}

// A skipped range without its reason, so that a table can list it. `To` is the first byte after
// the range: {second, third} covers exactly job 2.
struct TSkipped {
    uint64_t From;
    uint64_t To;
};

std::vector<TSkipped> SkipsOf(const TSalvage &salvage)
{
    std::vector<TSkipped> skips;
    for (const TSalvage::TSkip &skip : salvage.Skipped)
        skips.push_back({skip.From, skip.To});
    return skips;
}

// These two operators let EXPECT_EQ compare vectors of ranges and print them as "from..to" on a
// mismatch.
bool operator==(const TSkipped &a, const TSkipped &b) { return a.From == b.From && a.To == b.To; }
std::ostream &operator<<(std::ostream &out, const TSkipped &s) { return out << s.From << ".." << s.To; }

// Works on its own copy of the bytes; `at` must lie inside them. The mask toggles bits, so the
// result depends on the old byte: 0x08 turns a length of 10 into 2, while 0xFF turns 17 into 238,
// which is 221 more.
std::string Flipped(std::string bytes, uint64_t at, unsigned char mask)
{
    bytes[at] = static_cast<char>(bytes[at] ^ mask);
    return bytes;
}

} // namespace

// Every intact record after the damage comes back, and nothing that the damage made up does.
TEST(Salvage, DamagedFilesGiveBackEveryIntactRecord)
{
    const std::string all = Jobs.All();
    const uint64_t first = Jobs.Start(0), second = Jobs.Start(1), third = Jobs.Start(2), fourth = Jobs.Start(3);
    // Job 1's action: its data size, 13 bytes of data, then the description's length.
    const uint64_t firstDescription = second - 1 - 17 - 4;
    // The longer description takes its own 17 bytes, job 1's mandatory flag and all of job 2 but
    // its last byte. That last byte is then read as the flag, so the record ends exactly where job
    // 3 begins.
    const std::string takesIn = all.substr(0, firstDescription) +
                                TFiveJobs::Count(17 + static_cast<int32_t>(Jobs.Records[1].size())) +
                                all.substr(firstDescription + 4);
    const std::string garbage = "garbage\x01\x00\x00\x00\x01 between records";
    // Job 2 cut inside its block: the record ends 30 bytes early.
    const uint64_t cut = 30;
    std::string cutSecond = all.substr(0, third - cut) + all.substr(third);

    struct TCase {
        const char *What;
        std::string Bytes;
        std::vector<int> Kept;
        std::vector<TSkipped> Skips;
    };
    // A name length starts 9 bytes into a record, after version (4), id (4) and enabled (1).
    // Flipping 0x01 at offset 10 thus makes job 2's length 10 + 256 = 266, and 0x40 at offset 9
    // makes job 4's length 8 + 64 = 72. Job 4's last flag is at 4 + 4 + 1 + 4 + 8 + 2 = 23.
    const TCase cases[] = {
        {"a name length 256 too large", Flipped(all, second + 10, 0x01), {0, 2, 3, 4}, {{second, third}}},
        {"a name length 8 too small", Flipped(all, second + 9, 0x08), {0, 2, 3, 4}, {{second, third}}},
        // Job 2's data size: version, id, enabled, name, three flags, time, count, plug-in, function.
        {"a data size 256 too large",
         Flipped(all, second + 4 + 4 + 1 + 14 + 3 + 16 + 4 + 2 + 2 + 1, 0x01),
         {0, 2, 3, 4},
         {{second, third}}},
        {"a negative version before a block that looks like a record",
         Flipped(all, second + 3, 0x80),
         {0, 2, 3, 4},
         {{second, third}}},
        {"a record cut inside its block", cutSecond, {0, 2, 3, 4}, {{second, third - cut}}},
        {"garbage between records",
         all.substr(0, third) + garbage + all.substr(third),
         {0, 1, 2, 3, 4},
         {{third, third + garbage.size()}}},
        {"two damaged records",
         Flipped(Flipped(all, second + 10, 0x01), fourth + 9, 0x40),
         {0, 2, 4},
         {{second, third}, {fourth, Jobs.Start(4)}}},
        {"a flag byte of 3 after the damage",
         Flipped(Flipped(all, second + 10, 0x01), fourth + 23, 0x02),
         {0, 2, 3, 4},
         {{second, third}}},
        {"a job count too small", TFiveJobs::Count(2) + all.substr(4), {0, 1, 2, 3, 4}, {}},
        // Single-byte flips that leave job 1 the shape of a record, a longer one that ends inside
        // a later record: the records from job 2 on show where job 1 should have ended.
        {"a condition's description length 256 too large",
         Flipped(all, first + 4 + 4 + 1 + 18 + 3 + 16 + 4 + 2 + 2 + 4 + 4 + 1, 0x01),
         {1, 2, 3, 4},
         {{first, second}}},
        {"an action's description length 221 too large",
         Flipped(all, firstDescription, 0xFF),
         {1, 2, 3, 4},
         {{first, second}}},
        {"an action's description length 256 too large",
         Flipped(all, firstDescription + 1, 0x01),
         {1, 2, 3, 4},
         {{first, second}}},
        {"an action's data size 229 too large",
         Flipped(all, firstDescription - 13 - 4, 0xFF),
         {1, 2, 3, 4},
         {{first, second}}},
        // Job 1 ends where job 3 begins: job 2 is whole in its description.
        {"a description length that takes in the next record", takesIn, {1, 2, 3, 4}, {{first, second}}},
        {"a flag byte of 2 and a description length that takes in the next record",
         Flipped(takesIn, first + 8, 0x02),
         {1, 2, 3, 4},
         {{first, second}}},
    };
    for (const TCase &c : cases) {
        TPelmoraJobList list;
        const TSalvage salvage = SalvageInto(list, c.Bytes);
        EXPECT_EQ(Describe(list), DescribeFile(Jobs.File(c.Kept))) << c.What;
        EXPECT_EQ(SkipsOf(salvage), c.Skips) << c.What;
        // Holds even where nothing was skipped: with a job count of 2, the three further records
        // come back, but the file does not count as clean.
        EXPECT_FALSE(salvage.Clean()) << c.What;
        EXPECT_FALSE(salvage.Stopped) << c.What;
    }
}

TEST(Salvage, DamageThatNoRecordFollowsIsReadAsTheSchedulerReadsIt)
{
    const std::string all = Jobs.All();
    struct TCase {
        const char *What;
        std::string Bytes;
        int32_t Jobs;
        bool CutShort;
        const char *Field;
    };
    // The 7 bytes cut are the last job's action count (4), its condition's mandatory flag (1) and
    // 2 of the 9 bytes of "every 2 s". That job is still handed over, with what was read of it,
    // hence five jobs and CutShort. With a count of 6 the five jobs are whole and reading stops
    // before a sixth begins, so CutShort is false.
    const TCase cases[] = {
        {"the last record cut", all.substr(0, all.size() - 7), 5, true, "job 5, condition 1, description"},
        {"a job count too large", TFiveJobs::Count(6) + all.substr(4), 5, false, "job 6, version"},
        {"the job count cut", all.substr(0, 3), 0, false, "job count"},
    };
    for (const TCase &c : cases) {
        TPelmoraJobList list, scheduler;
        const TSalvage salvage = SalvageInto(list, c.Bytes);
        // The load fails, yet leaves in `scheduler` the jobs read up to that point, and the
        // salvage must give the same ones.
        EXPECT_FALSE(LoadFromBytes(scheduler, c.Bytes));
        EXPECT_EQ(Describe(list), Describe(scheduler)) << c.What;
        EXPECT_EQ(list.Count(), c.Jobs) << c.What;
        // An assertion that ends the test, since the next line dereferences Stopped.
        ASSERT_TRUE(salvage.Stopped) << c.What;
        EXPECT_EQ(salvage.Stopped->Field, c.Field) << c.What;
        EXPECT_EQ(salvage.CutShort, c.CutShort) << c.What;
        EXPECT_TRUE(salvage.Skipped.empty()) << c.What;
    }
}

TEST(Salvage, CleanFilesAreReadAsTheSchedulerReadsThem)
{
    const std::string all = Jobs.All();
    struct TCase {
        const char *What;
        std::string Bytes;
        uint64_t Ignored;
    };
    // Extra bytes and odd flag values are not damage by themselves. The four bytes of "tail" are
    // only counted in Ignored, and a flag byte of 2 is accepted by the scheduler's own load as
    // well.
    const TCase cases[] = {
        {"a clean file", all, 0},
        {"bytes after the last job", all + "tail", 4},
        {"flag bytes of 2 in a row", Flipped(Flipped(all, Jobs.Start(1) + 8, 0x02), Jobs.Start(2) + 8, 0x02), 0},
        {"no jobs", TFiveJobs::Count(0), 0},
    };
    for (const TCase &c : cases) {
        TPelmoraJobList list, scheduler;
        const TSalvage salvage = SalvageInto(list, c.Bytes);
        EXPECT_TRUE(LoadFromBytes(scheduler, c.Bytes));
        EXPECT_EQ(Describe(list), Describe(scheduler)) << c.What;
        EXPECT_TRUE(salvage.Clean()) << c.What;
        EXPECT_EQ(salvage.Ignored, c.Ignored) << c.What;
    }
}

// A large file damaged in its first record, with bytes after its last.
TEST(Salvage, ManyRecordsAfterTheDamageComeBack)
{
    std::string bytes = TFiveJobs::Count(5000);
    for (int i = 0; i < 1000; ++i)
        bytes += Jobs.Records[0] + Jobs.Records[1] + Jobs.Records[2] + Jobs.Records[3] + Jobs.Records[4];
    // Offset 4 + 3 is the top byte of the first record's version; setting its high bit makes the
    // version negative.
    bytes = Flipped(bytes, 4 + 3, 0x80) + "trailing bytes";
    TPelmoraJobList list;
    const TSalvage salvage = SalvageInto(list, bytes);
    EXPECT_EQ(list.Count(), 4999);

    // 14 is the length of "trailing bytes". After damage such bytes are listed as a skipped range
    // of their own, unlike the tail of an undamaged file.
    const uint64_t end = bytes.size() - 14;
    EXPECT_EQ(SkipsOf(salvage), (std::vector<TSkipped>{{4, 4 + Jobs.Records[0].size()}, {end, bytes.size()}}));
    EXPECT_FALSE(salvage.Stopped);
}

TEST(Salvage, ARecordThatRunsIntoTheNextOneSaysWhere)
{
    const uint64_t second = Jobs.Start(1);
    TPelmoraJobList list;
    // This is the second byte of the last description's length, so 17 becomes 273 and the record's
    // end moves from `second` to `second + 256`.
    const TSalvage salvage = SalvageInto(list, Flipped(Jobs.All(), second - 1 - 17 - 4 + 1, 0x01));
    ASSERT_EQ(salvage.Skipped.size(), 1u);
    EXPECT_EQ(salvage.Skipped[0].Why.Field, "job 1, a length");
    // The offset reported is where the skipped record begins, not where the wrong length lies.
    EXPECT_EQ(salvage.Skipped[0].Why.Offset, Jobs.Start(0));
    EXPECT_EQ(std::string(salvage.Skipped[0].Why.what()), "the record would end at byte " +
                                                              std::to_string(second + 256) +
                                                              ", inside the record at byte " + std::to_string(second));
}

#ifndef _WIN32 // the native stand-in counts blocks
// Each job is gone once it has been handed over, in a clean file and in a damaged one alike.
TEST(Salvage, HoldsOneJobAtATime)
{
    std::string records;
    for (int i = 0; i < 20; ++i)
        records += Jobs.Records[0]; // two blocks each
    const std::string clean = TFiveJobs::Count(20) + records;
    const std::pair<std::string, int32_t> files[] = {{clean, 20}, {Flipped(clean, 4 + 3, 0x80), 19}};
    for (const auto &[bytes, jobs] : files) {
        // Taken anew for each file. Inside the callback just the two blocks of the current job may
        // be added to it, and after the salvage none.
        const long before = platform::LiveBlockCount();
        int32_t handed = 0;
        SalvageJobs(bytes, [&](const TPelmoraJob &) {
            ++handed;
            EXPECT_EQ(platform::LiveBlockCount(), before + 2) << "more than one job was held at a time";
        });
        EXPECT_EQ(handed, jobs);
        EXPECT_EQ(platform::LiveBlockCount(), before);
    }
}
#endif

// Job 1's description length takes it to bytes in job 2's block that look like the start of a
// damaged record (version 1, a flag byte of 0, a negative name length): job 2 still comes back.
TEST(Salvage, ARecordEndingWhereADamagedOneSeemsToBeginIsPassedOver)
{
    TPelmoraJobList list;
    TPelmoraJob *first = list.NewJob(false);
    first->SetId(1);
    first->AddAction()->Description = "run";
    TPelmoraJob *second = list.NewJob(false);
    second->SetId(2);
    second->Name = "second";
    // 13 bytes: version (4), id (4), enabled flag (1) and a name length of -1 (4).
    const std::string lookalike("\x01\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff\xff\xff", 13);
    GiveBlock(*second->AddCondition(), lookalike);
    list.NewJob(false)->SetId(3);
    const std::string bytes = SaveToBytes(list);
    // Steps back from the name's text over its length (4), the enabled flag (1), the id (4) and
    // the version (4) to the record's start.
    const size_t secondAt = bytes.find("second") - 4 - 1 - 4 - 4;
    const size_t descriptionLength = bytes.find("run") - 4;
    // Job 1 then ends with the byte before the block as its mandatory flag.
    const int32_t reaching = static_cast<int32_t>(bytes.find(lookalike) - descriptionLength - 4 - 1);
    const std::string damaged =
        bytes.substr(0, descriptionLength) + TFiveJobs::Count(reaching) + bytes.substr(descriptionLength + 4);

    TPelmoraJobList salvaged;
    const TSalvage salvage = SalvageInto(salvaged, damaged);
    EXPECT_EQ(Describe(salvaged), DescribeFile(TFiveJobs::Count(2) + bytes.substr(secondAt)));
    // The skip ends at job 2's true start, not at the lookalike inside its block where job 1
    // seemed to end.
    EXPECT_EQ(SkipsOf(salvage), (std::vector<TSkipped>{{4, secondAt}}));
}
