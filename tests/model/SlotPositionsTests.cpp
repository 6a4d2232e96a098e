#include "jobs/SlotPositions.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

// Random pushes, pops, emptied slots and resets, each step checked against a plain row of flags:
// every position must name the slot that a scan of the row finds, and every slot must know how
// many full ones lie before it.
TEST(SlotPositions, AgreeWithAScanOfTheSlots)
{
    std::mt19937 random(7);
    auto below = [&random](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    platform::TSlotPositions positions;
    std::vector<bool> full;
    for (int step = 0; step < 20000; ++step) {
        const size_t choice = below(20);
        if (choice < 7 || full.empty()) {
            positions.Push();
            full.push_back(true);
        } else if (choice < 9) {
            positions.Pop();
            full.pop_back();
        } else if (choice < 19) {
            const size_t slot = below(full.size());
            if (full[slot]) {
                positions.Empty(slot);
                full[slot] = false;
            }
        } else {
            const size_t count = below(300);
            positions.Reset(count);
            full.assign(count, true);
        }
        ASSERT_EQ(positions.Slots(), full.size());
        for (size_t slot = 0, position = 0; slot < full.size(); ++slot) {
            ASSERT_EQ(positions.FullBefore(slot), position) << "step " << step;
            if (full[slot]) {
                ASSERT_EQ(positions.SlotAt(position++), slot) << "step " << step;
            }
        }
    }
}
