#include "tools/jobfile/Salvage.h"

#include <unordered_map>

using platform::TMemorySource;
using platform::TReadStream;

namespace {

constexpr size_t RecordBuffer = 4096;
constexpr size_t RunMark = 64;
// Plug-in id, function index, data size, an empty description and the mandatory flag.
constexpr uint64_t SmallestPart = 2 + 2 + 4 + 4 + 1;

int32_t Int32At(const std::string &bytes, uint64_t at)
{
    uint32_t value = 0;
    for (uint64_t i = 4; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return static_cast<int32_t>(value);
}

// Walks one job record in the shape the scheduler writes it: version 1, flag bytes of 0 or 1, a
// time that the clock gives (or none), and texts, counts and blocks that fit in the rest of the
// file. Throws TJobFileDamage where the bytes differ.
class TRecordShape {
  public:
    TRecordShape(const std::string &bytes, uint64_t at) : Bytes(bytes), Next(at) {}

    uint64_t End()
    {
        const int32_t version = Int32("version");
        if (version != 1)
            Odd("version", "the version is " + std::to_string(version) + ", not 1", Next - 4);
        Take(4, "id");
        Flag("enabled");
        Text("name");
        Flag("one-time");
        Flag("remove after signal");
        Flag("hidden");
        Time();
        Parts("condition");
        Parts("action");
        return Next;
    }

  private:
    [[noreturn]] static void Odd(const std::string &field, const std::string &why, uint64_t at)
    {
        throw TJobFileDamage(field, why, at);
    }

    uint64_t Rest() const { return Bytes.size() - Next; }

    const unsigned char *Take(uint64_t size, const std::string &field)
    {
        if (size > Rest())
            Odd(field, "the file ends early", Next);
        const auto *bytes = reinterpret_cast<const unsigned char *>(Bytes.data() + Next);
        Next += size;
        return bytes;
    }

    int32_t Int32(const std::string &field)
    {
        Take(4, field);
        return Int32At(Bytes, Next - 4);
    }

    void Flag(const std::string &field)
    {
        const unsigned value = *Take(1, field);
        if (value > 1)
            Odd(field, "the flag byte " + std::to_string(value) + " is neither 0 nor 1", Next - 1);
    }

    // A length or a count of items of at least `each` bytes, which the rest of the file holds.
    int32_t Fitting(const std::string &field, uint64_t each, const char *what)
    {
        const int32_t value = Int32(field);
        if (value < 0 || static_cast<uint64_t>(value) * each > Rest())
            Odd(field, std::string(what) + " " + std::to_string(value) + " does not fit in the rest of the file",
                Next - 4);
        return value;
    }

    void Text(const std::string &field) { Take(static_cast<uint64_t>(Fitting(field, 1, "the text length")), field); }

    void Time()
    {
        const unsigned char *bytes = Take(16, "last signaled");
        unsigned f[8];
        bool never = true;
        for (int i = 0; i < 8; ++i) {
            f[i] = bytes[2 * i] | bytes[2 * i + 1] << 8;
            never = never && f[i] == 0;
        }
        const bool clock = f[1] >= 1 && f[1] <= 12 && f[2] <= 6 && f[3] >= 1 && f[3] <= 31 && f[4] < 24 && f[5] < 60 &&
                           f[6] < 60 && f[7] < 1000;
        if (!never && !clock)
            Odd("last signaled", "not a date and time", Next - 16);
    }

    void Parts(const std::string &kind)
    {
        const int32_t count = Fitting(kind + " count", SmallestPart, "the count");
        for (int32_t i = 1; i <= count; ++i) {
            const std::string part = kind + " " + std::to_string(i) + ", ";
            Take(2, part + "plug-in id");
            Take(2, part + "function index");
            const int32_t size = Int32(part + "data size");
            if (size > 0)
                Take(static_cast<uint64_t>(size), part + "data");
            Text(part + "description");
            Flag(part + "mandatory");
        }
    }

    const std::string &Bytes;
    uint64_t Next;
};

// Finds job records among a file's bytes.
class TRecordFinder {
  public:
    explicit TRecordFinder(const std::string &bytes) : Bytes(bytes) {}

    // The end of the record at `at` when it has the scheduler's shape; otherwise nothing, and
    // `difference` (when given) says where and why.
    std::optional<uint64_t> RecordEnd(uint64_t at, std::optional<TJobFileDamage> *difference = nullptr) const
    {
        if (!difference && (Bytes.size() - at < 4 || Int32At(Bytes, at) != 1))
            return std::nullopt; // most places a search tries, without an exception
        try {
            return TRecordShape(Bytes, at).End();
        } catch (const TJobFileDamage &odd) {
            if (difference)
                difference->emplace(odd);
            return std::nullopt;
        }
    }

    // The first record after `from` that starts a run of records reaching the end of the file or
    // another record's start (a damaged one: version 1 and a flag byte). A record that the bytes of
    // a block happen to form is followed by the rest of its real record instead, so it is passed
    // over. When no record qualifies, the first one.
    std::optional<uint64_t> NextRecord(uint64_t from)
    {
        std::optional<uint64_t> first;
        for (uint64_t at = from + 1; at + 4 <= Bytes.size(); ++at) {
            if (!RecordEnd(at))
                continue;
            if (!first)
                first = at;
            if (Confirmed(at))
                return at;
        }
        return first;
    }

    // Where the next record begins when the record at `at`, which has the shape of one and ends at
    // `end`, runs into it: a damaged length made the record longer. A record that the records
    // after it confirm begins before `end`, and either no record begins at `end` (nor the end of the
    // file: what looks like the start of a damaged one may be the middle of a record) or the
    // records from that one lead to `end` (the record at `at` swallowed them).
    std::optional<uint64_t> RecordRunInto(uint64_t at, uint64_t end)
    {
        const bool endBegins = end == Bytes.size() || RecordEnd(end);
        for (uint64_t next = at + 1; next < end; ++next)
            if (RecordEnd(next) && Confirmed(next) && (!endBegins || Leads(next, end)))
                return next;
        return std::nullopt;
    }

  private:
    // Whether the run of records from `at` reaches the end of the file or another record's start.
    bool Confirmed(uint64_t at)
    {
        const uint64_t end = RunEnd(at);
        return end == Bytes.size() || BeginsRecord(end);
    }

    // Whether one of the records in the run from `at` begins at `to`.
    bool Leads(uint64_t at, uint64_t to) const
    {
        while (at < to) {
            const std::optional<uint64_t> end = RecordEnd(at);
            if (!end)
                return false;
            at = *end;
        }
        return at == to;
    }

    // Where the run of records from `at` ends. Every record of a run ends the same run; each
    // RunMark-th record of a walk is remembered with that end, so a search over a long run walks it
    // once, and a walk that joins a run goes at most RunMark records along it.
    uint64_t RunEnd(uint64_t at)
    {
        std::vector<uint64_t> marks;
        uint64_t end = at;
        for (size_t walked = 0;; ++walked) {
            auto known = RunEnds.find(end);
            if (known != RunEnds.end()) {
                end = known->second;
                break;
            }
            std::optional<uint64_t> next = RecordEnd(end);
            if (!next)
                break;
            if (walked % RunMark == 0)
                marks.push_back(end);
            end = *next;
        }
        for (uint64_t mark : marks)
            RunEnds[mark] = end;
        return end;
    }

    bool BeginsRecord(uint64_t at) const
    {
        return Bytes.size() - at >= 9 && Int32At(Bytes, at) == 1 && static_cast<unsigned char>(Bytes[at + 8]) <= 1;
    }

    const std::string &Bytes;
    std::unordered_map<uint64_t, uint64_t> RunEnds;
};

// Hands the jobs read over one at a time: a record is read into a list of its own, and its job
// leaves that list once it has been handed over.
class THandover {
  public:
    THandover(const std::string &bytes, const std::function<void(const TPelmoraJob &)> &take, TSalvage &salvage)
        : Bytes(bytes), Take(take), Salvage(salvage)
    {
    }

    // Reads the record at `at` as the scheduler reads it and hands over its job, also one that
    // damage cut short; gives the record's end, or throws TJobFileDamage naming the job.
    uint64_t ReadRecord(uint64_t at)
    {
        TMemorySource source(Bytes.data(), Bytes.size(), at);
        TReadStream stream(source, RecordBuffer, at);
        const int32_t number = Salvage.Jobs + 1;
        try {
            ReadListedJob(Read, stream);
        } catch (TJobFileDamage &damage) {
            HandOverRead();
            damage.Within("job", number);
            throw;
        }
        HandOverRead();
        return stream.Position();
    }

    void HandOver(const TPelmoraJob &job)
    {
        Take(job);
        ++Salvage.Jobs;
    }

  private:
    // A record that ends before its id adds no job.
    void HandOverRead()
    {
        if (TPelmoraJob *job = Read.At(0)) {
            HandOver(*job);
            Read.Remove(job);
        }
    }

    const std::string &Bytes;
    const std::function<void(const TPelmoraJob &)> &Take;
    TSalvage &Salvage;
    TPelmoraJobList Read;
};

// A record the scheduler reads though it lacks the shape it writes (another writer's flag byte of
// 2, a version 0 record): taken when the end of the file or a record follows where it ends, and it
// has not run into the records after it.
std::optional<uint64_t> ReadConfirmed(THandover &handover, const std::string &bytes, uint64_t at, TRecordFinder &finder)
{
    TMemorySource source(bytes.data(), bytes.size(), at);
    TReadStream stream(source, RecordBuffer, at);
    TJobHandle job = TPelmoraJob::Make(false);
    try {
        ReadJob(*job, stream);
    } catch (const TJobFileDamage &) {
        return std::nullopt;
    }
    const uint64_t end = stream.Position();
    if ((end != bytes.size() && !finder.RecordEnd(end)) || finder.RecordRunInto(at, end))
        return std::nullopt;
    handover.HandOver(*job);
    return end;
}

TJobFileDamage InJob(TJobFileDamage damage, int32_t number)
{
    damage.Within("job", number);
    return damage;
}

// Takes the records from `at` on, passing over what lies between a damaged record and the next.
void SalvageFrom(THandover &handover, const std::string &bytes, uint64_t at, TSalvage &salvage)
{
    TRecordFinder finder(bytes);
    int32_t before = 0; // jobs before the record being read
    auto take = [&](uint64_t from) {
        before = salvage.Jobs;
        return handover.ReadRecord(from);
    };
    try {
        while (at < bytes.size()) {
            std::optional<TJobFileDamage> difference;
            if (std::optional<uint64_t> end = finder.RecordEnd(at, &difference)) {
                if (std::optional<uint64_t> next = finder.RecordRunInto(at, *end)) {
                    const std::string why = "the record would end at byte " + std::to_string(*end) +
                                            ", inside the record at byte " + std::to_string(*next);
                    salvage.Skipped.push_back(
                        {at, *next, InJob(TJobFileDamage("a length", why, at), salvage.Jobs + 1)});
                    at = *next;
                    continue;
                }
                at = take(at);
                continue;
            }
            const bool counted = salvage.Jobs < salvage.Count;
            if (counted) {
                if (std::optional<uint64_t> end = ReadConfirmed(handover, bytes, at, finder)) {
                    at = *end;
                    continue;
                }
            }
            const int32_t number = salvage.Jobs + 1;
            if (std::optional<uint64_t> next = finder.NextRecord(at)) {
                salvage.Skipped.push_back({at, *next, InJob(*difference, number)});
                at = *next;
                continue;
            }
            if (counted && salvage.Skipped.empty()) {
                at = take(at); // as the scheduler reads it, up to the damage
                continue;
            }
            // No record in the rest. In a file read whole the format ignores it; once damage has
            // been passed over, only whole records are taken.
            if (salvage.Clean())
                salvage.Ignored = bytes.size() - at;
            else
                salvage.Skipped.push_back({at, bytes.size(), InJob(*difference, number)});
            return;
        }
        // A count beyond the records ends early, unless damage was passed over: then the count
        // names the jobs lost there too.
        if (salvage.Jobs < salvage.Count && salvage.Skipped.empty())
            take(at);
    } catch (const TJobFileDamage &damage) {
        salvage.Stopped = damage;
        salvage.CutShort = salvage.Jobs > before;
    }
}

// Whether the scheduler reads the `count` jobs of the file without damage, up to its last byte.
// Every record is read into the same job, so that the look makes no job of its own for each.
bool ReadToItsEnd(const std::string &bytes, int32_t count)
{
    TMemorySource source(bytes.data(), bytes.size(), 4);
    TReadStream stream(source, RecordBuffer, 4);
    TJobHandle job = TPelmoraJob::Make(false);
    try {
        for (int32_t i = 0; i < count; ++i) {
            job->ClearConditions();
            job->ClearActions();
            ReadJob(*job, stream);
        }
    } catch (const TJobFileDamage &) {
        return false;
    }
    return stream.Remaining() == 0;
}

} // namespace

TSalvage SalvageJobs(const std::string &bytes, const std::function<void(const TPelmoraJob &)> &take)
{
    TSalvage salvage;
    if (bytes.size() < 4) {
        salvage.Stopped = TJobFileDamage("job count", "the file ends early", 0);
        return salvage;
    }
    salvage.Count = Int32At(bytes, 0);
    THandover handover(bytes, take, salvage);
    // Read to its last byte, the file is as the scheduler reads it. Otherwise a record may have
    // been misread, and every record is looked at again.
    if (ReadToItsEnd(bytes, salvage.Count)) {
        uint64_t at = 4;
        while (salvage.Jobs < salvage.Count)
            at = handover.ReadRecord(at);
        return salvage;
    }
    SalvageFrom(handover, bytes, 4, salvage);
    return salvage;
}
