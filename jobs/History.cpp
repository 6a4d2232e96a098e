#include "jobs/History.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

enum class TEvent : uint64_t { Signaled = 1, Faulted };

// The history never fails its caller: an event that cannot be told (memory is short) is dropped.
template <class F> void Quietly(F tell) noexcept
{
    try {
        tell();
    } catch (...) {
    }
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysOf(int64_t year, unsigned month, unsigned day)
{
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

int64_t SecondOf(const SYSTEMTIME &time)
{
    return DaysOf(time.wYear, time.wMonth, time.wDay) * 86400 + time.wHour * 3600 + time.wMinute * 60 + time.wSecond;
}

bool SameDay(const SYSTEMTIME &a, const SYSTEMTIME &b)
{
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
}

std::string ClockText(const SYSTEMTIME &time)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", time.wHour, time.wMinute, time.wSecond);
    return text;
}

std::string DateText(const SYSTEMTIME &time)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", time.wYear, time.wMonth, time.wDay);
    return text;
}

// "3,600"
std::string CountText(uint64_t count)
{
    std::string digits = std::to_string(count);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ",");
    return digits;
}

// A text of the user's or a plug-in's (8-bit, in the ANSI code page), on one line and in quotes,
// escaped as the job file tool's listing escapes it.
std::string Quoted(const std::string &text)
{
    std::string quoted = "\"";
    for (char c : platform::Utf8FromAnsi(text)) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    return quoted + "\"";
}

std::string Subject(const TPelmoraJob &job) { return "job " + std::to_string(job.Id()) + " " + Quoted(job.Name); }

const char *StageText(TFaultStage stage)
{
    switch (stage) {
    case TFaultStage::ConditionLookup:
    case TFaultStage::ActionLookup:
        return "while the host looked up its function";
    case TFaultStage::Check:
        return "in its check routine";
    case TFaultStage::Action:
        return "in its action routine";
    case TFaultStage::Watcher:
        break;
    }
    return "in a watcher asked about its removal";
}

const char *UnavailableText(TUnavailable why)
{
    switch (why) {
    case TUnavailable::NoPlugin:
        return "no plug-in with that id is loaded";
    case TUnavailable::NoStatus:
        return "the plug-in reports no status";
    case TUnavailable::Inactive:
        return "the plug-in is not active";
    case TUnavailable::NoFunction:
        return "the plug-in has no function with that index";
    case TUnavailable::NoRoutine:
        break;
    }
    return "the plug-in hands out no check routine";
}

} // namespace

std::string THistory::ModuleName(const void *routine)
{
    auto found = Modules.find(routine);
    if (found == Modules.end())
        found = Modules.emplace(routine, platform::ModuleNameOf(routine)).first;
    return found->second;
}

// `condition 2 "every 5 s" (plug-in 7 function 2 in SampleClock.dll)`
std::string THistory::PartName(const char *kind, const TPelmoraJobPart *part, const TPartCall &call)
{
    std::string name = std::string(kind) + " " + std::to_string(call.Position);
    if (part && !part->Description.empty())
        name += " " + Quoted(part->Description);
    name += " (plug-in " + std::to_string(call.PluginId) + " function " + std::to_string(call.FunctionIndex);
    const std::string module = call.Routine ? ModuleName(call.Routine) : std::string();
    return name + (module.empty() ? ")" : " in " + module + ")");
}

void THistory::AddLine(const SYSTEMTIME &at, const std::string &text)
{
    if (!OffsetKnown) {
        Offset = Output.UtcOffsetMinutes();
        OffsetKnown = true;
    }
    const int32_t offset = Offset < 0 ? -Offset : Offset;
    char zone[32];
    std::snprintf(zone, sizeof zone, " %c%02d:%02d ", Offset < 0 ? '-' : '+', offset / 60, offset % 60);
    Pending += DateText(at) + " " + ClockText(at) + zone + text + "\n";
    Output.Trace(text);
}

bool THistory::Repeats(const TPelmoraJob &job, const SYSTEMTIME &now)
{
    const auto found = Folds.find(job.AppendOrder());
    if (found == Folds.end())
        return false;
    TFold &fold = found->second;
    if (fold.Key != Key || SecondOfTick(now) - fold.FirstSecond >= FoldSeconds) {
        EndFold(job);
        return false;
    }
    ++fold.Count;
    fold.Last = now;
    return true;
}

int64_t THistory::SecondOfTick(const SYSTEMTIME &now)
{
    if (!TickConverted || std::memcmp(&now, &TickTime, sizeof now) != 0) {
        TickConverted = true;
        TickTime = now;
        TickSecond = SecondOf(now);
    }
    return TickSecond;
}

void THistory::StartFold(const TPelmoraJob &job, std::string phrase, const SYSTEMTIME &now)
{
    TFold &fold = Folds[job.AppendOrder()];
    fold.Key = Key;
    fold.Subject = Subject(job);
    fold.Phrase = std::move(phrase);
    fold.First = fold.Last = now;
    fold.FirstSecond = SecondOfTick(now);
    fold.Count = 1;
}

void THistory::WriteCount(const TFold &fold)
{
    if (fold.Count < 2)
        return;
    const SYSTEMTIME now = Output.LocalNow();
    auto when = [&](const SYSTEMTIME &time) {
        return SameDay(time, now) ? ClockText(time) : DateText(time) + " " + ClockText(time);
    };
    AddLine(now, fold.Subject + ": " + fold.Phrase + " " + CountText(fold.Count) + " times since " + when(fold.First) +
                     ", the last at " + when(fold.Last));
}

// Their counts are written in the order the folds began, so that the file reads in order.
template <class F> void THistory::EndFoldsWhere(F ends)
{
    std::vector<std::pair<uint64_t, const TFold *>> ending;
    for (const auto &[order, fold] : Folds)
        if (ends(fold))
            ending.emplace_back(order, &fold);
    std::sort(ending.begin(), ending.end(), [](const auto &a, const auto &b) {
        return a.second->FirstSecond != b.second->FirstSecond ? a.second->FirstSecond < b.second->FirstSecond
                                                              : a.first < b.first;
    });
    for (const auto &[order, fold] : ending)
        WriteCount(*fold);
    for (const auto &[order, fold] : ending)
        Folds.erase(order);
}

void THistory::EndFold(const TPelmoraJob &job)
{
    const auto found = Folds.find(job.AppendOrder());
    if (found == Folds.end())
        return;
    WriteCount(found->second);
    Folds.erase(found);
}

void THistory::Signaled(const TPelmoraJob &job, const std::vector<TPartCall> &actions, const SYSTEMTIME &now)
{
    Quietly([&] {
        Key.assign(1, static_cast<uint64_t>(TEvent::Signaled));
        for (const TPartCall &call : actions)
            Key.push_back(uint64_t(call.PluginId) << 48 | uint64_t(call.FunctionIndex) << 32 | (call.Routine ? 1 : 0));
        if (Repeats(job, now))
            return;
        std::string ran, skipped;
        for (const TPartCall &call : actions) {
            const TPelmoraJobPart *part = job.Actions.At(call.Position - 1);
            std::string &list = call.Routine ? ran : skipped;
            list += (list.empty() ? "" : ", ") + PartName("action", part, call);
        }
        std::string text = Subject(job) + ": signaled; ";
        text += ran.empty() ? "no action ran" : "ran " + ran;
        if (!skipped.empty())
            text += "; skipped, its plug-in or function missing: " + skipped;
        AddLine(now, text);
        StartFold(job, "signaled", now);
    });
}

void THistory::RemovedAfterSignal(const TPelmoraJob &job)
{
    Quietly([&] {
        EndFold(job);
        AddLine(Output.LocalNow(), Subject(job) + ": removed after its signal, as it was set to be");
    });
}

void THistory::RemovalRefused(const TPelmoraJob &job)
{
    Quietly([&] {
        EndFold(job);
        AddLine(Output.LocalNow(), Subject(job) + ": kept, disabled, after its signal: a watcher refused its removal");
    });
}

void THistory::Faulted(const TPelmoraJob &job, TFaultStage stage, const TPartCall &part, const std::string &what,
                       const SYSTEMTIME &now)
{
    Quietly([&] {
        Key = {static_cast<uint64_t>(TEvent::Faulted), static_cast<uint64_t>(stage),
               static_cast<uint64_t>(part.Position), uint64_t(part.PluginId) << 16 | part.FunctionIndex,
               std::hash<std::string>()(what)}; // a fault of another kind, or elsewhere, is told anew
        if (Repeats(job, now))
            return;
        std::string name;
        if (stage == TFaultStage::Watcher)
            name = "its removal";
        else {
            const bool action = stage == TFaultStage::ActionLookup || stage == TFaultStage::Action;
            name = PartName(action ? "action" : "condition",
                            (action ? job.Actions : job.Conditions).At(part.Position - 1), part);
        }
        AddLine(now, Subject(job) + ": " + name + " faulted " + StageText(stage) + ": " + platform::Utf8FromAnsi(what) +
                         "; the job's signal ends there for this tick");
        StartFold(job, name + " faulted", now);
    });
}

void THistory::ConditionUnavailable(const TPelmoraJob &job, const TPelmoraJobPart &part, const TPartCall &call,
                                    TUnavailable why)
{
    Quietly([&] {
        EndFold(job);
        AddLine(Output.LocalNow(), Subject(job) + ": " + PartName("condition", &part, call) +
                                       " cannot be checked: " + UnavailableText(why) +
                                       (part.Mandatory ? "; the job is not signaled until it is back"
                                                       : "; the job's conditions do not hold while it is missing"));
    });
}

void THistory::ConditionAvailable(const TPelmoraJob &job, const TPelmoraJobPart &part, const TPartCall &call)
{
    Quietly([&] {
        EndFold(job);
        AddLine(Output.LocalNow(), Subject(job) + ": " + PartName("condition", &part, call) + " can be checked again");
    });
}

void THistory::Note(const std::string &text)
{
    Quietly([&] { AddLine(Output.LocalNow(), text); });
}

void THistory::Flush()
{
    Quietly([&] {
        const int64_t second = SecondOf(Output.LocalNow());
        EndFoldsWhere([&](const TFold &fold) { return second - fold.FirstSecond >= FoldSeconds; });
        OffsetKnown = false; // the offset changes with daylight saving time
        Modules.clear();     // a module that went may leave its addresses to another
        if (Pending.empty())
            return;
        if (Output.Size() > 0 && Output.Size() + Pending.size() > Cap)
            Output.StartNewFile();
        Output.Append(Pending); // a history that cannot be written is skipped
        Pending.clear();
    });
}

void THistory::EndRepeats()
{
    Quietly([&] { EndFoldsWhere([](const TFold &) { return true; }); });
}

void THistory::Close()
{
    EndRepeats();
    Flush();
}

std::string THistoryFile::PathFor(const std::string &jobFilePath)
{
    const size_t dot = jobFilePath.find_last_of('.');
    return jobFilePath.substr(0, dot) + ".log";
}

std::string THistoryFile::OlderPathFor(const std::string &jobFilePath)
{
    const size_t dot = jobFilePath.find_last_of('.');
    return jobFilePath.substr(0, dot) + ".old.log";
}

THistoryFile::THistoryFile(const std::string &jobFilePath)
    : File(PathFor(jobFilePath)), OlderPath(OlderPathFor(jobFilePath))
{
}

SYSTEMTIME THistoryFile::LocalNow() { return platform::LocalNow(); }

int32_t THistoryFile::UtcOffsetMinutes() { return platform::UtcOffsetMinutes(); }

bool THistoryFile::Append(const std::string &bytes) { return File.Append(bytes); }

uint64_t THistoryFile::Size() { return File.Size(); }

void THistoryFile::StartNewFile() { File.MoveTo(OlderPath); }

void THistoryFile::Trace(const std::string &line) { platform::Trace(line); }

std::string JobCount(int32_t count) { return std::to_string(count) + (count == 1 ? " job" : " jobs"); }

void TJobFileHistory::Tell(const std::string &text)
{
    if (History)
        History->Note(text);
}

void TJobFileHistory::ReadIncompletely(const std::string &where)
{
    Tell("the job file could not be read to its end (" + where + "); the jobs before that were loaded");
}

void TJobFileHistory::LoadPending(const std::string &)
{
    Tell("the job file is held by another program; its jobs join the list once it is free");
}

void TJobFileHistory::JobsJoinedLate(int32_t count)
{
    Tell("the job file is free again: its " + JobCount(count) + " joined the list");
}

void TJobFileHistory::SideFileMerged(const std::string &sideFile, int32_t jobs)
{
    Tell(JobCount(jobs) + " that an earlier session left in " + sideFile + " came back");
}

void TJobFileHistory::SaveRefused(const std::string &why) { Tell("the jobs were not saved: " + why); }

void TJobFileHistory::LastSaveRefused(const std::string &why)
{
    Tell("the jobs could not be saved in the job file: " + why);
}

void TJobFileHistory::JobsLeftInSideFile(const std::string &sideFile, int32_t jobs, const std::string &besideRefusal)
{
    Tell("the session's " + JobCount(jobs) + " went to " + sideFile + " for the next start" +
         (besideRefusal.empty() ? "" : " (the job file's folder refused them: " + besideRefusal + ")"));
}

void TJobFileHistory::CopyKept(const std::string &copy, const std::string &why)
{
    Tell(why + "; a copy is kept as " + copy);
}

void TJobFileHistory::ConflictKept(int32_t id, const std::string &copy)
{
    Tell("job " + std::to_string(id) + " was changed here and by another writer: this session's version is saved, "
         "the other writer's is kept in " + copy);
}

void TJobFileHistory::StaleFilesRemoved(int count)
{
    Tell(std::to_string(count) + (count == 1 ? " temporary file" : " temporary files") +
         " that ended saves left beside the job file removed");
}
