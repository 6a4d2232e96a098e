// The ordered list of the job model: each element is an owning handle, and an item that leaves the
// list (one at a time or all at once) is destroyed by its handle after it has left, so code run by
// that destruction already sees the list without it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace platform {

template <class Handle> class TOwnedList {
public:
    using Item = decltype(std::declval<const Handle &>().get());

    TOwnedList() = default;
    TOwnedList(const TOwnedList &) = delete;
    TOwnedList &operator=(const TOwnedList &) = delete;
    ~TOwnedList() { Clear(); }

    int32_t Count() const { return static_cast<int32_t>(Items.size()); }
    // The item at a 0-based position, or nullptr outside 0 .. Count() - 1.
    Item At(int32_t position) const
    {
        return position >= 0 && position < Count() ? Items[static_cast<size_t>(position)].get() : nullptr;
    }
    Item Append(Handle handle)
    {
        Items.push_back(std::move(handle));
        return Items.back().get();
    }
    void Reserve(size_t count) { Items.reserve(count); }
    int32_t IndexOf(Item item) const
    {
        auto found = std::find_if(Items.begin(), Items.end(), [item](const Handle &h) { return h.get() == item; });
        return found == Items.end() ? -1 : static_cast<int32_t>(found - Items.begin());
    }
    bool Contains(Item item) const { return IndexOf(item) >= 0; }
    // Takes out the first occurrence of `item` and destroys it; false when the list lacks it.
    bool Remove(Item item)
    {
        int32_t position = IndexOf(item);
        if (position < 0)
            return false;
        RemoveAt(position);
        return true;
    }
    // Takes out the item at a valid position and destroys it.
    void RemoveAt(int32_t position)
    {
        Handle leaving = std::move(Items[static_cast<size_t>(position)]);
        Items.erase(Items.begin() + position);
    } // `leaving` is destroyed here, after the list is whole again
    // Takes every item out at once without destroying any: the caller now holds them.
    std::vector<Handle> TakeAll() { return std::exchange(Items, {}); }
    // Destroys every item, last first, each after it has left the list.
    void Clear()
    {
        while (!Items.empty()) {
            Handle leaving = std::move(Items.back());
            Items.pop_back();
        }
    }

private:
    std::vector<Handle> Items;
};

} // namespace platform
