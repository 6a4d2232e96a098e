// The run history beside the job file, for the user: one line an event (a job signaled and what ran,
// a job removed or kept, a routine that faulted, a part whose provider went away or came back, what
// happened to the job file), each with the local time and its offset from UTC. Every line also goes
// to the trace for authors.
//
// Nothing here may cost a job anything: lines gather in memory and are written by Flush, a line
// that cannot be written is dropped, and the same event of one job over and over (a job signaled
// every second) is one line when it first happens and one that counts the repeats when they end.
#pragma once

#include "jobs/JobFileSession.h"
#include "jobs/Jobs.h"
#include "platform/LogFile.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// Where the lines go and where the time comes from.
class IHistoryOutput {
  public:
    virtual ~IHistoryOutput() = default;
    virtual SYSTEMTIME LocalNow() = 0;
    virtual int32_t UtcOffsetMinutes() = 0;
    // False when the bytes could not be written; they are not offered again.
    virtual bool Append(const std::string &bytes) = 0;
    virtual uint64_t Size() = 0;
    // The file so far becomes the older one (replacing the one before); writing starts a new file.
    virtual void StartNewFile() = 0;
    // One line for authors, without the time.
    virtual void Trace(const std::string &line) = 0;
};

// Why a part's function cannot be called, step by step as the engine resolves it.
enum class TUnavailable { NoPlugin, NoStatus, Inactive, NoFunction, NoRoutine };

// Which call of a job's signal a fault ended.
enum class TFaultStage { ConditionLookup, Check, ActionLookup, Action, Watcher };

// A part as the engine met it: its place in the job (1-based), its function, and the routine
// called for it (null when none was).
struct TPartCall {
    int32_t Position = 0;
    uint16_t PluginId = 0;
    uint16_t FunctionIndex = 0;
    const void *Routine = nullptr;
};

class THistory {
  public:
    // How large the file grows before it becomes the older one: with one older file kept, a day of
    // an ordinary set of jobs fits in both many times over.
    static constexpr uint64_t DefaultCap = 1 << 20;
    // Repeats of an event are counted for at most this long; then their line is written.
    static constexpr int64_t FoldSeconds = 3600;

    explicit THistory(IHistoryOutput &output, uint64_t cap = DefaultCap) : Output(output), Cap(cap) {}
    THistory(const THistory &) = delete;
    THistory &operator=(const THistory &) = delete;

    // The job's conditions held and its actions were called: `actions` has one entry per action in
    // order, with a null routine for one that could not be called. The events a tick tells come
    // with the tick's time, which saves reading the clock for each job.
    void Signaled(const TPelmoraJob &job, const std::vector<TPartCall> &actions, const SYSTEMTIME &now);
    void RemovedAfterSignal(const TPelmoraJob &job);
    void RemovalRefused(const TPelmoraJob &job);
    // A structured exception ended a call made for the job; `what` says what and where.
    void Faulted(const TPelmoraJob &job, TFaultStage stage, const TPartCall &part, const std::string &what,
                 const SYSTEMTIME &now);
    // A condition that could be checked no longer can, or can again.
    void ConditionUnavailable(const TPelmoraJob &job, const TPelmoraJobPart &part, const TPartCall &call,
                              TUnavailable why);
    void ConditionAvailable(const TPelmoraJob &job, const TPelmoraJobPart &part, const TPartCall &call);
    // What happened to the session or its job file, as one sentence.
    void Note(const std::string &text);

    // Writes the lines gathered since the last call, and the counts of repeats an hour old. Meant
    // for once a second or less often: it looks at the count of every job.
    void Flush();
    // Writes the count of every event that has repeated, as the session ends.
    void EndRepeats();
    // The end of the session: the counts of repeats written, then everything flushed.
    void Close();

  private:
    struct TFold {
        std::vector<uint64_t> Key; // what makes a repeat the same event
        std::string Subject;       // `job 3 "Backup"`
        std::string Phrase;        // "signaled", as the count line says it
        SYSTEMTIME First{}, Last{};
        int64_t FirstSecond = 0;
        uint64_t Count = 0;
    };

    // True when the event repeats the job's last one, which then only counts it.
    bool Repeats(const TPelmoraJob &job, const SYSTEMTIME &now);
    // The second of a tick's time: every job of a tick asks it for the same time, which is converted
    // once.
    int64_t SecondOfTick(const SYSTEMTIME &now);
    // Starts counting repeats of the job's event, whose line has just been written.
    void StartFold(const TPelmoraJob &job, std::string phrase, const SYSTEMTIME &now);
    void EndFold(const TPelmoraJob &job);
    template <class F> void EndFoldsWhere(F ends);
    void WriteCount(const TFold &fold);
    void AddLine(const SYSTEMTIME &at, const std::string &text);
    std::string PartName(const char *kind, const TPelmoraJobPart *part, const TPartCall &call);
    std::string ModuleName(const void *routine);

    IHistoryOutput &Output;
    const uint64_t Cap;
    std::string Pending;
    // The last event of each job, by the job's append order: ids repeat in some files, and the
    // address of a job that went may be taken by another.
    std::unordered_map<uint64_t, TFold> Folds;
    std::vector<uint64_t> Key; // the event being told, reused
    bool TickConverted = false; // SecondOfTick has converted a time:
    SYSTEMTIME TickTime{};      // this one,
    int64_t TickSecond = 0;     // to this second
    int32_t Offset = 0;
    bool OffsetKnown = false;
    std::unordered_map<const void *, std::string> Modules; // by routine
};

// "1 job", "3 jobs".
std::string JobCount(int32_t count);

// What happens to the job file, as lines of the history; nothing while `History` is none (the job
// file is made before the history, which is placed beside it).
class TJobFileHistory : public TJobFileEvents {
  public:
    THistory *History = nullptr;

    void ReadIncompletely(const std::string &where) override;
    void LoadPending(const std::string &why) override;
    void JobsJoinedLate(int32_t count) override;
    void SideFileMerged(const std::string &sideFile, int32_t jobs) override;
    void SaveRefused(const std::string &why) override;
    void LastSaveRefused(const std::string &why) override;
    void JobsLeftInSideFile(const std::string &sideFile, int32_t jobs, const std::string &besideRefusal) override;
    void CopyKept(const std::string &copy, const std::string &why) override;
    void ConflictKept(int32_t id, const std::string &copy) override;
    void StaleFilesRemoved(int count) override;

  private:
    void Tell(const std::string &text);
};

// The history file beside the job file: "vintara.log", and "vintara.old.log" before it.
class THistoryFile : public IHistoryOutput {
  public:
    explicit THistoryFile(const std::string &jobFilePath);
    SYSTEMTIME LocalNow() override;
    int32_t UtcOffsetMinutes() override;
    bool Append(const std::string &bytes) override;
    uint64_t Size() override;
    void StartNewFile() override;
    void Trace(const std::string &line) override;

    static std::string PathFor(const std::string &jobFilePath);
    static std::string OlderPathFor(const std::string &jobFilePath);

  private:
    platform::TAppendFile File;
    std::string OlderPath;
};
