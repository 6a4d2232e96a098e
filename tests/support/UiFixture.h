// Shared pieces of the window tests: a headless backend in place for each test, a fake plug-in
// directory, job parts with blocks, and the count of live global blocks where the build has one.
#pragma once

#include "jobs/Jobs.h"
#include "tests/support/FakeDirectory.h"
#include "ui/Headless.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// A block holding `text` without terminator, as a configure routine hands it out.
inline void *TextBlock(const std::string &text)
{
    void *block = platform::AllocBlock(text.size());
    std::memcpy(block, text.data(), text.size());
    return block;
}

inline std::string BlockText(const TPelmoraJobPart &part)
{
    if (!part.DataBlock() || part.DataSize <= 0)
        return {};
    return std::string(static_cast<const char *>(part.DataBlock()), static_cast<size_t>(part.DataSize));
}

inline TPelmoraJobPart &AddPart(TPelmoraJobPart *part, uint16_t plugin, uint16_t index, const std::string &data,
                                const std::string &description, bool mandatory)
{
    part->PluginId = plugin;
    part->FunctionIndex = index;
    part->Description = description;
    part->Mandatory = mandatory;
    if (!data.empty())
        part->SetData(static_cast<int32_t>(data.size()), TextBlock(data));
    return *part;
}

class TUiTest : public ::testing::Test {
protected:
    void SetUp() override { BlocksBefore = LiveBlocks(); }
    void TearDown() override
    {
        EXPECT_EQ(Screen.Pending(), 0u) << "a window the test scripted never opened";
        EXPECT_FALSE(Directory.OverReleased());
    }

    // Global blocks alive now; only the native stand-in allocator counts them (0 elsewhere).
    static long LiveBlocks()
    {
#ifdef _WIN32
        return 0;
#else
        return platform::LiveBlockCount();
#endif
    }

    ui::THeadlessBackend Screen;
    ui::TBackendScope UseScreen{Screen};
    TFakeDirectory Directory;
    long BlocksBefore = 0;
};
