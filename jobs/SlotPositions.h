// Positions in a row of slots of which some have been emptied: which slot holds the item at a
// position, in logarithmic time, while emptying a slot costs no shifting of the others. A Fenwick
// tree of the full slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

class TSlotPositions {
public:
    size_t Slots() const { return Tree.size(); }
    void Reserve(size_t slots) { Tree.reserve(slots); }
    // Adds a full slot at the end.
    void Push()
    {
        const size_t i = Tree.size() + 1; // 1-based, as the tree counts
        uint32_t full = 1;
        for (size_t j = i - 1; j > i - LowBit(i); j -= LowBit(j))
            full += Tree[j - 1];
        Tree.push_back(full);
    }
    // Takes the last slot away, full or empty: no other entry counts it.
    void Pop() { Tree.pop_back(); }
    // Empties a full slot.
    void Empty(size_t slot)
    {
        for (size_t i = slot + 1; i <= Tree.size(); i += LowBit(i))
            --Tree[i - 1];
    }
    // The slot of the item at `position` (0-based, counting full slots only); `position` must be
    // below the number of full slots.
    size_t SlotAt(size_t position) const
    {
        size_t slot = 0, rest = position + 1;
        for (size_t step = HighBit(Tree.size()); step; step >>= 1)
            if (slot + step <= Tree.size() && Tree[slot + step - 1] < rest) {
                slot += step;
                rest -= Tree[slot - 1];
            }
        return slot;
    }
    // The number of full slots before `slot`.
    size_t FullBefore(size_t slot) const
    {
        size_t full = 0;
        for (size_t i = slot; i > 0; i -= LowBit(i))
            full += Tree[i - 1];
        return full;
    }
    // `slots` full slots and nothing else.
    void Reset(size_t slots)
    {
        Tree.resize(slots);
        for (size_t i = 1; i <= slots; ++i)
            Tree[i - 1] = static_cast<uint32_t>(LowBit(i));
    }

private:
    static size_t LowBit(size_t i) { return i & (~i + 1); }
    static size_t HighBit(size_t n)
    {
        size_t bit = 1;
        while (bit <= n / 2)
            bit <<= 1;
        return n ? bit : 0;
    }

    std::vector<uint32_t> Tree; // Tree[i - 1] counts the full slots among (i - LowBit(i), i], 1-based
};

} // namespace platform
