// Building, saving, loading and describing job lists for the job file tests.
#pragma once

#include "jobs/JobFileSession.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Turns job lists into file bytes and back in memory, and renders a list as text so tests can
// compare two lists as strings. A test usually fills a list, saves it to a byte string, loads that
// into a second list and compares the descriptions. Loading reports an early stop by its result
// instead of an exception, so cut or damaged input can be checked with the same description.
// Nothing is shared between calls except the list passed in.
inline std::string SaveToBytes(const TPelmoraJobList &list)
{
    std::string bytes;
    platform::TStringSink sink(bytes);
    platform::TWriteStream stream(sink, 64);
    SaveJobs(list, stream);
    stream.Flush();
    return bytes;
}

// False when reading stopped early.
inline bool LoadFromBytes(TPelmoraJobList &list, const std::string &bytes)
{
    platform::TMemorySource source(bytes.data(), bytes.size());
    // A 16-byte buffer makes even short files cross refills.
    platform::TReadStream stream(source, 16);
    try {
        LoadJobs(list, stream);
        return true;
    } catch (const platform::TStreamError &) {
        // Jobs and fields read before the stop remain in the list, and the tests for cut files
        // compare them.
        return false;
    }
}

// Returns void because ASSERT_TRUE needs it; a failed allocation ends only this helper, and the
// caller runs on.
inline void GiveBlock(TPelmoraJobPart &part, const std::string &bytes)
{
    ASSERT_TRUE(AllocatePartData(part, static_cast<int32_t>(bytes.size())));
    std::memcpy(part.DataBlock(), bytes.data(), bytes.size());
}

// Every stored field of every job, one line each, so that a mismatch shows where it is.
inline std::string Describe(const TPelmoraJobList &list)
{
    auto text = [](const std::string &s) {
        std::string out;
        // Other bytes appear as their decimal value after \x: 0xE9 becomes \x233.
        for (unsigned char c : s)
            out += (c >= 0x20 && c < 0x7F) ? std::string(1, static_cast<char>(c)) : "\\x" + std::to_string(c);
        return "\"" + out + "\"";
    };
    auto parts = [&](const char *kind, const TPartList &list) {
        std::string out;
        for (int32_t i = 0; i < list.Count(); ++i) {
            const TPelmoraJobPart &p = *list.At(i);
            out += std::string("  ") + kind + " " + std::to_string(p.PluginId) + ":" + std::to_string(p.FunctionIndex) +
                   " size " + std::to_string(p.DataSize);
            // The block decides, not the size, so a size of -12 prints as "size -12 no block" and
            // is never used as a length.
            if (p.DataBlock())
                out += " block " +
                       text(std::string(static_cast<const char *>(p.DataBlock()), static_cast<size_t>(p.DataSize)));
            else
                out += " no block";
            out += " " + text(p.Description) + (p.Mandatory ? " mandatory" : " optional") + "\n";
        }
        return out;
    };
    std::string out;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TPelmoraJob &j = *list.At(i);
        const SYSTEMTIME &t = j.LastSignaled;
        out += "job " + std::to_string(j.Id()) + " " + text(j.Name) + (j.Enabled ? " enabled" : "") +
               (j.OneTime ? " one-time" : "") + (j.RemoveAfterSignal ? " remove" : "") + (j.Hidden ? " hidden" : "");
        for (uint16_t f : {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds})
            out += " " + std::to_string(f);
        out += "\n" + parts("condition", j.Conditions) + parts("action", j.Actions);
    }
    return out;
}

// Three jobs that use every field: flags in all settings, a hidden job, blocks, a negative size,
// texts with bytes outside ASCII and an empty one.
inline void FillThreeJobs(TPelmoraJobList &list)
{
    TPelmoraJob *first = list.NewJob(false);
    first->SetId(17);
    first->Name = "Start the backup";
    first->Enabled = true;
    first->OneTime = true;
    // SYSTEMTIME puts the day of the week before the day: 2 is Tuesday, 22 the date.
    first->LastSignaled = SYSTEMTIME{2026, 12, 2, 22, 17, 5, 59, 999};
    TPelmoraJobPart *daily = first->AddCondition();
    daily->PluginId = 7;
    daily->FunctionIndex = 2;
    // The explicit length 4 is needed, as the leading zero byte would otherwise end the string at
    // once.
    GiveBlock(*daily, std::string("\x00\x01\xff\x7f", 4));
    daily->Description = "Daily at 17:05";
    TPelmoraJobPart *optional = first->AddCondition();
    optional->PluginId = 65535;
    optional->FunctionIndex = 65535;
    optional->Mandatory = false;
    optional->Description = "";
    TPelmoraJobPart *run = first->AddAction();
    run->PluginId = 9;
    run->FunctionIndex = 1;
    GiveBlock(*run, "C:\\backup.exe");
    run->Description = "Run program";

    TPelmoraJob *hidden = list.NewJob(true);
    hidden->SetId(-5);
    hidden->Name = "caf\xe9 \x01 hidden";
    hidden->RemoveAfterSignal = true;
    TPelmoraJobPart *negative = hidden->AddAction();
    negative->PluginId = 3;
    // Set directly, without a block: the reader takes a negative size as having no data bytes.
    negative->DataSize = -12;
    negative->Description = "negative size";
    negative->Mandatory = true;

    TPelmoraJob *bare = list.NewJob(false);
    // Looking up 17 in the loaded list must still give the first job.
    bare->SetId(17); // ids need not be unique in the file
    bare->Enabled = true;
}
