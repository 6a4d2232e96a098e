#include "tests/jobfile/JobFileSupport.h"

#include <functional>
#include <vector>

namespace {

// The bytes of a file, spelled out field by field.
struct TBytes {
    std::string Data;
    // Each writer returns the object itself, so a chain can start from a temporary. Data then has
    // to be copied or used within the same expression, as the temporary dies at its end.
    TBytes &I32(int32_t v) { return Raw(&v, 4); }
    TBytes &U16(uint16_t v) { return Raw(&v, 2); }
    TBytes &U8(uint8_t v) { return Raw(&v, 1); }
    // A text is its byte count followed by the bytes, with no terminator: "Job" becomes 3 as four
    // bytes, then J, o, b.
    TBytes &Text(const std::string &s) { return I32(static_cast<int32_t>(s.size())).Raw(s.data(), s.size()); }
    // Writes as many fields as it is given. A record needs all eight, which makes 16 bytes.
    TBytes &Time(std::initializer_list<uint16_t> fields)
    {
        for (uint16_t f : fields)
            U16(f);
        return *this;
    }
    TBytes &Raw(const void *p, size_t n)
    {
        Data.append(static_cast<const char *>(p), n); // the test machines are little-endian
        return *this;
    }
};

// The native stand-in counts live blocks; the system allocator of the target does not, so there
// the leak checks hold trivially and AddressSanitizer's run is the one that counts.
long LiveBlocks()
{
#ifdef _WIN32
    return 0;
#else
    return platform::LiveBlockCount();
#endif
}

} // namespace

// A list is saved, loaded and saved again. The text comparison shows which field differs, and the
// byte comparison also catches a stored value that Describe does not print.
TEST(JobFile, RoundTripKeepsEveryFieldAndTheOrder)
{
    TPelmoraJobList saved;
    FillThreeJobs(saved);
    std::string bytes = SaveToBytes(saved);

    TPelmoraJobList loaded;
    ASSERT_TRUE(LoadFromBytes(loaded, bytes));
    EXPECT_EQ(Describe(loaded), Describe(saved));
    EXPECT_EQ(SaveToBytes(loaded), bytes);
    EXPECT_EQ(loaded.FindJobById(-5), loaded.At(1)); // ids are indexed as they are read
    // The first and third jobs both have id 17, and the lookup must return the earlier one.
    EXPECT_EQ(loaded.FindJobById(17), loaded.At(0));
}

TEST(JobFile, WritesTheDocumentedLayout)
{
    TPelmoraJobList list;
    TPelmoraJob *job = list.NewJob(true);
    // Four different bytes, so that a wrong byte order would show: the file holds 04 03 02 01.
    job->SetId(0x01020304);
    job->Name = "Job";
    job->OneTime = true;
    job->LastSignaled = SYSTEMTIME{2026, 1, 2, 3, 4, 5, 6, 7};
    TPelmoraJobPart *condition = job->AddCondition();
    condition->PluginId = 7;
    condition->FunctionIndex = 2;
    GiveBlock(*condition, "ab");
    condition->Description = "d";
    TPelmoraJobPart *action = job->AddAction();
    action->PluginId = 9;
    action->FunctionIndex = 1;

    TBytes expected;
    // In order: job count, version, id, enabled, name, one-time, remove after signal, hidden,
    // time. The time values differ from each other so that two swapped fields cannot go unnoticed.
    expected.I32(1).I32(1).I32(0x01020304).U8(0).Text("Job").U8(1).U8(0).U8(1).Time({2026, 1, 2, 3, 4, 5, 6, 7});
    // Condition count, plug-in, function, data size, data, description, mandatory. The last byte
    // is 1 although the test never sets it, since AddCondition does.
    expected.I32(1).U16(7).U16(2).I32(2).Raw("ab", 2).Text("d").U8(1);
    // The action has no block, so its size is 0 and the description's length follows at once.
    // AddAction leaves the mandatory byte 0.
    expected.I32(1).U16(9).U16(1).I32(0).Text("").U8(0);
    EXPECT_EQ(SaveToBytes(list), expected.Data);

    TPelmoraJobList empty;
    // A list without jobs is still four bytes long, a job count of zero.
    EXPECT_EQ(SaveToBytes(empty), std::string(4, '\0'));
}

// Records the writer never produces but the reader takes.
TEST(JobFile, ReadsOtherVersionsCountsAndBooleans)
{
    struct TCase {
        const char *Title;
        std::string Bytes;
        std::string Expected;
    };
    // Gives a record up to and including its time; each case appends the two part counts itself.
    // The flag bytes 2, 3 and 255 must all read as true.
    auto job = [](int32_t version) {
        TBytes b;
        b.I32(version);
        // The id is in the record only from version 1 on. Were it written for version 0 or -1, its
        // bytes would be taken for the enabled flag and the name's length.
        if (version > 0)
            b.I32(33);
        return b.U8(2).Text("n").U8(3).U8(0).U8(255).Time({1, 2, 3, 4, 5, 6, 7, 8});
    };
    const std::string v1 = "job 33 \"n\" enabled one-time hidden 1 2 3 4 5 6 7 8\n";
    const std::string v0 = "job 0 \"n\" enabled one-time hidden 1 2 3 4 5 6 7 8\n";
    // The leading I32 of each case is the job count. With a size of -7 the reader keeps the number
    // but takes no data bytes, so the description "x" begins right after it. A job count of -1
    // gives an empty list and still counts as read to the end, whatever follows.
    const TCase cases[] = {
        {"version 1", TBytes().I32(1).Data + job(1).I32(0).I32(0).Data, v1},
        {"version 2 reads as 1", TBytes().I32(1).Data + job(2).I32(0).I32(0).Data, v1},
        {"version 0 has no id", TBytes().I32(1).Data + job(0).I32(0).I32(0).Data, v0},
        {"negative version has no id", TBytes().I32(1).Data + job(-1).I32(0).I32(0).Data, v0},
        {"negative counts read as none", TBytes().I32(1).Data + job(1).I32(-4).I32(INT32_MIN).Data, v1},
        {"negative job count", TBytes().I32(-1).Data + job(1).I32(0).I32(0).Data, ""},
        {"bytes after the last job are ignored", TBytes().I32(1).Data + job(1).I32(0).I32(0).I32(99).Data, v1},
        {"negative size: no block, no data bytes",
         TBytes().I32(1).Data + job(1).I32(1).U16(4).U16(5).I32(-7).Text("x").U8(9).I32(0).Data,
         v1 + "  condition 4:5 size -7 no block \"x\" mandatory\n"},
        {"a condition's mandatory comes from the file",
         TBytes().I32(1).Data + job(1).I32(1).U16(4).U16(5).I32(0).Text("x").U8(0).I32(0).Data,
         v1 + "  condition 4:5 size 0 no block \"x\" optional\n"},
    };
    for (const TCase &c : cases) {
        TPelmoraJobList list;
        EXPECT_TRUE(LoadFromBytes(list, c.Bytes)) << c.Title;
        EXPECT_EQ(Describe(list), c.Expected) << c.Title;
    }
}

// The fields of a saved list in file order, each with how the loaded list comes to hold it, so
// that a cut anywhere can be predicted: fields before the cut are read, the rest keep their
// construction values; a part exists as soon as its record is begun, a job once its id is read.
struct TFieldWalk {
    // One field, or a length together with the bytes it announces. Size is what it takes in the
    // file, and Apply does to a list what reading it completely does. Partly stays empty for
    // fields that leave no trace when cut.
    struct TStep {
        size_t Size;
        std::function<void(TPelmoraJobList &)> Apply;
        // For a step the cut falls inside: what its first `available` bytes give, in a file of
        // `length` bytes.
        std::function<void(TPelmoraJobList &, size_t available, size_t length)> Partly;
    };
    std::vector<TStep> Steps;

    // The steps keep references to the jobs and parts of `source`, so that list must outlive the
    // walk and stay unchanged.
    explicit TFieldWalk(const TPelmoraJobList &source)
    {
        auto nothing = [](TPelmoraJobList &) {};
        Step(4, nothing);
        for (int32_t j = 0; j < source.Count(); ++j) {
            const TPelmoraJob &s = *source.At(j);
            // Looks up the last job when a step runs, not when it is made, because the list being
            // built is still unknown here. The step that reads the id must have run before, or the
            // list is empty.
            auto last = [](TPelmoraJobList &l) -> TPelmoraJob & { return *l.At(l.Count() - 1); };
            Step(4, nothing);
            // The job appears here, after its version and id. It starts as not hidden, and the
            // step for the hidden flag sets the real value later.
            Step(4, [&s](TPelmoraJobList &l) { l.Append(TPelmoraJob::Make(false))->SetId(s.Id()); });
            Step(1, [&s, last](TPelmoraJobList &l) { last(l).Enabled = s.Enabled; });
            // Length and text form one step, so a cut in either leaves the name empty instead of
            // shortened.
            Step(4 + s.Name.size(), [&s, last](TPelmoraJobList &l) { last(l).Name = s.Name; });
            Step(1, [&s, last](TPelmoraJobList &l) { last(l).OneTime = s.OneTime; });
            Step(1, [&s, last](TPelmoraJobList &l) { last(l).RemoveAfterSignal = s.RemoveAfterSignal; });
            Step(1, [&s, last](TPelmoraJobList &l) { last(l).Hidden = s.Hidden; });
            Step(16, [&s, last](TPelmoraJobList &l) { last(l).LastSignaled = s.LastSignaled; });
            // Passes a way to find the part list rather than the list itself, as each loaded list
            // has its own.
            Parts(s.Conditions, [last](TPelmoraJobList &l) -> TPartList & { return last(l).Conditions; });
            Parts(s.Actions, [last](TPelmoraJobList &l) -> TPartList & { return last(l).Actions; });
        }
    }

    void Step(size_t size, std::function<void(TPelmoraJobList &)> apply) { Steps.push_back({size, std::move(apply), {}}); }

    void Parts(const TPartList &source, std::function<TPartList &(TPelmoraJobList &)> parts)
    {
        Step(4, [](TPelmoraJobList &) {});
        for (int32_t i = 0; i < source.Count(); ++i) {
            const TPelmoraJobPart &s = *source.At(i);
            // `parts` is captured by value because the parameter is gone when the stored steps
            // run.
            auto last = [parts](TPelmoraJobList &l) -> TPelmoraJobPart & {
                TPartList &list = parts(l);
                return *list.At(list.Count() - 1);
            };
            // A step of size 0 is applied even when the cut lies exactly at its offset, so a file
            // ending right after the part count already has one empty part. Made directly and not
            // through AddCondition, that part starts as optional.
            Step(0, [parts](TPelmoraJobList &l) { parts(l).Append(std::make_unique<TPelmoraJobPart>()); });
            Step(2, [&s, last](TPelmoraJobList &l) { last(l).PluginId = s.PluginId; });
            Step(2, [&s, last](TPelmoraJobList &l) { last(l).FunctionIndex = s.FunctionIndex; });
            // A size of zero or below has no data bytes, so the step is then just the four bytes
            // of the size.
            Step(4 + (s.DataSize > 0 ? static_cast<size_t>(s.DataSize) : 0), [&s, last](TPelmoraJobList &l) {
                // Copies the whole part, block included, and then resets the description and
                // mandatory flag, which come later in the file and may lie beyond the cut.
                AssignPart(last(l), s);
                last(l).DataSize = s.DataSize;
                last(l).Description.clear();
                last(l).Mandatory = false;
            });
            // A block cut short keeps its size, filled as far as the file went and zero beyond;
            // one larger than the whole file gets no block.
            Steps.back().Partly = [&s, last](TPelmoraJobList &l, size_t available, size_t length) {
                // With fewer than four bytes not even the size was read, and the part stays
                // without one.
                if (available < 4 || s.DataSize <= 0 || static_cast<size_t>(s.DataSize) > length)
                    return;
                TPelmoraJobPart &part = last(l);
                ASSERT_TRUE(AllocatePartData(part, s.DataSize));
                // In the first job the data size begins at byte 60 and its block of four at 64. A
                // cut at 66 leaves 6 bytes available, so 2 are data and the block 00 01 FF 7F is
                // expected as 00 01 00 00.
                const size_t size = static_cast<size_t>(s.DataSize), got = available - 4;
                std::memset(part.DataBlock(), 0, size);
                std::memcpy(part.DataBlock(), s.DataBlock(), got);
            };
            Step(4 + s.Description.size(), [&s, last](TPelmoraJobList &l) { last(l).Description = s.Description; });
            Step(1, [&s, last](TPelmoraJobList &l) { last(l).Mandatory = s.Mandatory; });
        }
    }

    // The list that reading the first `length` bytes gives.
    void Expect(TPelmoraJobList &list, size_t length) const
    {
        size_t offset = 0;
        for (const TStep &step : Steps) {
            // A field that ends exactly at the cut was read completely, hence > and not >=. The
            // first field that does not fit ends the walk.
            if (offset + step.Size > length) {
                if (step.Partly)
                    step.Partly(list, length - offset, length);
                return;
            }
            step.Apply(list);
            offset += step.Size;
        }
    }
};

TEST(JobFile, EveryCutOfAThreeJobFileKeepsWhatWasRead)
{
    TPelmoraJobList source;
    FillThreeJobs(source);
    const std::string bytes = SaveToBytes(source);
    const TFieldWalk walk(source);
    // Taken after the source list was filled, since its own blocks stay alive through the loop.
    const long blocksBefore = LiveBlocks();
    // Stops one short of the full length, where loading would succeed.
    for (size_t length = 0; length < bytes.size(); ++length) {
        {
            // Both lists live in an inner scope so that their blocks are released before the count
            // below is compared.
            TPelmoraJobList loaded, expected;
            EXPECT_FALSE(LoadFromBytes(loaded, bytes.substr(0, length))) << "cut at " << length;
            walk.Expect(expected, length);
            // ASSERT ends the test at the first wrong cut; one mistake in a field would otherwise
            // be reported for many lengths.
            ASSERT_EQ(Describe(loaded), Describe(expected)) << "cut at " << length;
        }
        ASSERT_EQ(LiveBlocks(), blocksBefore) << "cut at " << length;
    }
}

TEST(JobFile, OversizedSizeFieldsStopReadingWithoutAllocating)
{
    // Ends just before the name, so each block below chooses the name's length itself: job count
    // 1, version 1, id 8, enabled.
    const std::string head = TBytes().I32(1).I32(1).I32(8).U8(1).Data;
    const std::string flags = TBytes().U8(0).U8(0).U8(0).Time({0, 0, 0, 0, 0, 0, 0, 0}).Data;
    const long blocksBefore = LiveBlocks();
    {
        TPelmoraJobList list;
        // The name claims far more than the 100 bytes that follow. The job remains, because its id
        // was already read, but its name stays empty.
        EXPECT_FALSE(LoadFromBytes(list, head + TBytes().I32(0x7FFFFFF0).Data + std::string(100, 'x')));
        EXPECT_EQ(Describe(list), "job 8 \"\" enabled 0 0 0 0 0 0 0 0\n");
    }
    {
        TPelmoraJobList list;
        // The data size is refused before it is stored, so the part shows size 0 and not the
        // claimed number.
        std::string part = TBytes().I32(1).U16(4).U16(5).I32(0x7FFFFFF0).Data + std::string(100, 'x');
        EXPECT_FALSE(LoadFromBytes(list, head + TBytes().Text("n").Data + flags + part));
        EXPECT_EQ(Describe(list),
                  "job 8 \"n\" enabled 0 0 0 0 0 0 0 0\n  condition 4:5 size 0 no block \"\" optional\n");
    }
    {
        // Past its block, a part whose description is too long keeps the block it read.
        TPelmoraJobList list;
        std::string part = TBytes().I32(1).U16(4).U16(5).I32(4).Data + "abcd" + TBytes().I32(0x7FFFFFF0).Data;
        EXPECT_FALSE(LoadFromBytes(list, head + TBytes().Text("n").Data + flags + part + std::string(100, 'x')));
        EXPECT_EQ(Describe(list),
                  "job 8 \"n\" enabled 0 0 0 0 0 0 0 0\n  condition 4:5 size 4 block \"abcd\" \"\" optional\n");
    }
    {
        TPelmoraJobList list;
        // A negative length stops reading for a text, whereas negative counts and data sizes are
        // accepted.
        EXPECT_FALSE(LoadFromBytes(list, head + TBytes().I32(-1).Data + std::string(100, 'x')));
        EXPECT_EQ(Describe(list), "job 8 \"\" enabled 0 0 0 0 0 0 0 0\n");
    }
    EXPECT_EQ(LiveBlocks(), blocksBefore);
}

// Room for the jobs is made before they are read; a count far beyond the file must not be trusted,
// and adds no job for the records that are not there.
TEST(JobFile, OversizedJobCountLoadsTheJobsThatAreThere)
{
    const std::string job =
        TBytes().I32(1).I32(8).U8(1).Text("n").U8(0).U8(0).U8(0).Time({0, 0, 0, 0, 0, 0, 0, 0}).I32(0).I32(0).Data;
    const std::string read = "job 8 \"n\" enabled 0 0 0 0 0 0 0 0\n";
    // Both counts exceed the two records present: 3 by one, the other by about two billion.
    // Loading must fail at the missing third record and keep the same two jobs either way.
    for (int32_t count : {3, 0x7FFFFFF0}) {
        TPelmoraJobList list;
        EXPECT_FALSE(LoadFromBytes(list, TBytes().I32(count).Data + job + job));
        EXPECT_EQ(Describe(list), read + read) << count;
    }
}

// Where reading stops is told by the field's own start and its place in the records.
TEST(JobFile, DamageNamesTheFieldAndWhereItBegins)
{
    const std::string head = TBytes().I32(2).I32(1).I32(8).U8(1).Text("n").U8(0).U8(0).U8(0).Data;
    const std::string time = TBytes().Time({0, 0, 0, 0, 0, 0, 0, 0}).Data;
    // The 45 bytes are 21 up to the hidden flag, 16 for the time and 8 for the two empty part
    // counts. Offsets in the cases count on from there.
    const std::string first = head + time + TBytes().I32(0).I32(0).Data; // 45 bytes
    const std::string part = TBytes().U16(1).U16(2).Data;
    struct TCase {
        std::string Bytes;
        std::string Field;
        uint64_t Offset;
        const char *Says;
    };
    // Offsets name the start of the field, not the byte where data ran out. In the second job the
    // name begins at 45 + 4 + 4 + 1 = 54. The record of version 0 has no id, so its time begins at
    // 45 + 4 + 1 + 5 + 3 = 58. `head.substr(4)` repeats the first record without the job count,
    // which puts the end of the second job's time at 45 + 17 + 16 = 78.
    const TCase cases[] = {
        {std::string("\x01\x00", 2), "job count", 0, "ends early"},
        {first, "job 2, version", 45, "ends early"},
        {first + TBytes().I32(1).I32(9).U8(0).I32(-3).Data, "job 2, name", 54, "negative"},
        {first + TBytes().I32(1).I32(9).U8(0).I32(0x7FFFFFFF).Data + "xy", "job 2, name", 54, "rest of the file"},
        {first + TBytes().I32(0).U8(0).Text("m").U8(0).U8(0).U8(0).Data + time.substr(3), "job 2, last signaled", 58,
         "ends early"},
        {first + head.substr(4) + time + TBytes().I32(1).Data + part + TBytes().I32(-1).Text("x").Data,
         "job 2, condition 1, mandatory", 95, "ends early"},
        {first + head.substr(4) + time + TBytes().I32(0).I32(2).Data + part + TBytes().I32(0).Text("").U8(0).Data +
             part + TBytes().I32(500).Data,
         "job 2, action 2, data size", 103, "larger than the whole file"},
        {first + head.substr(4) + time + TBytes().I32(0).I32(1).Data + part + TBytes().I32(6).Data + "abc",
         "job 2, action 1, data", 94, "ends early"},
    };
    for (const TCase &c : cases) {
        TPelmoraJobList list;
        platform::TMemorySource source(c.Bytes.data(), c.Bytes.size());
        // The stream is built here because LoadFromBytes would swallow the exception whose fields
        // are checked.
        platform::TReadStream stream(source, 16);
        try {
            LoadJobs(list, stream);
            ADD_FAILURE() << "read to the end: " << c.Field;
        } catch (const TJobFileDamage &damage) {
            EXPECT_EQ(damage.Field, c.Field);
            EXPECT_EQ(damage.Offset, c.Offset) << c.Field;
            EXPECT_NE(std::string(damage.what()).find(c.Says), std::string::npos) << c.Field << ": " << damage.what();
        }
    }
}

// What another plug-in may hand to SetData: a size without a block, or one beyond its block. The
// file holds the block's own bytes and nothing from beyond it.
TEST(JobFile, ClaimedSizesAreSavedAsTheBlocksHoldThem)
{
    TPelmoraJobList list;
    TPelmoraJob *job = list.NewJob(false);
    TPelmoraJobPart *none = job->AddAction();
    // A size with no block behind it must be saved as 0; 1000 in the file would make the reader
    // take the following records for data.
    none->SetData(1000, nullptr);
    none->Description = "no block";
    void *small = platform::AllocBlock(16);
    std::memset(small, 'b', 16);
    TPelmoraJobPart *oversized = job->AddAction();
    // The claim is 4096 bytes but the block has 16, and 16 is what the file must say and hold.
    oversized->SetData(4096, small);
    oversized->Description = "sixteen";
    // A job behind the two parts shows that the reader is still in step after them.
    list.NewJob(false)->Name = "after";

    TPelmoraJobList loaded;
    ASSERT_TRUE(LoadFromBytes(loaded, SaveToBytes(list)));
    ASSERT_EQ(loaded.Count(), 2);
    // The ids come from NewJob, so the expected text asks the jobs for them.
    EXPECT_EQ(Describe(loaded), "job " + std::to_string(job->Id()) + " \"\" 0 0 0 0 0 0 0 0\n" +
                                    "  action 0:0 size 0 no block \"no block\" optional\n"
                                    "  action 0:0 size 16 block \"bbbbbbbbbbbbbbbb\" \"sixteen\" optional\n" +
                                    "job " + std::to_string(list.At(1)->Id()) + " \"after\" 0 0 0 0 0 0 0 0\n");
}

// The bytes behind a stream's position are handed out only while its buffer holds every one of
// them: not across a refill, and not after a read too large for the buffer went around it.
TEST(JobFile, StreamsShowTheBytesBehindThemOnlyFromTheirBuffer)
{
    const std::string bytes = "0123456789abcdefghijklmnopqrstuvwxyz";
    platform::TMemorySource source(bytes.data(), bytes.size());
    platform::TReadStream reader(source, 8);
    char got[20];
    reader.Read(got, 3);
    ASSERT_NE(reader.Behind(0), nullptr);
    EXPECT_EQ(std::string(reader.Behind(0), 3), "012");
    reader.Read(got, 7); // refills at byte 8
    EXPECT_EQ(reader.Behind(0), nullptr);
    EXPECT_EQ(std::string(reader.Behind(8), 2), "89");
    reader.Read(got, 16); // past the buffer, straight into `got`
    EXPECT_EQ(reader.Behind(25), nullptr);

    std::string written;
    platform::TStringSink sink(written);
    platform::TWriteStream writer(sink, 8);
    writer.Write("abc", 3);
    EXPECT_EQ(std::string(writer.Behind(0), 3), "abc");
    writer.Write("defgh", 5); // fills the buffer exactly
    EXPECT_EQ(std::string(writer.Behind(0), 8), "abcdefgh");
    writer.Write("i", 1);
    EXPECT_EQ(writer.Behind(0), nullptr);
    EXPECT_EQ(std::string(writer.Behind(8), 1), "i");
    writer.Write("0123456789", 10); // flushed past the buffer
    EXPECT_EQ(writer.Behind(18), nullptr);
    EXPECT_EQ(writer.Position(), 19u);
}
