// A map from 32-bit ids to small values in one array: open addressing with linear probing. Looking
// up an id reads one place in memory, where a node-based map reads a bucket, the node before and
// the node; the job list looks up every id that NewJob draws. Removal shifts the entries after the
// removed one back, so lookups never wade through markers of removed entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

template <class TValue> class TIdTable {
public:
    // The value of `id`, or nullptr. Valid until the next Add or Erase.
    TValue *Find(int32_t id)
    {
        if (Entries.empty())
            return nullptr;
        TEntry &entry = Entries[Probe(id)];
        return entry.Used ? &entry.Value : nullptr;
    }
    const TValue *Find(int32_t id) const { return const_cast<TIdTable *>(this)->Find(id); }

    // The value of `id`, made from `initial` if the id has none. Valid until the next Add or
    // Erase. Throws std::bad_alloc with the table as it was.
    TValue &Add(int32_t id, const TValue &initial)
    {
        if (TValue *found = Find(id))
            return *found;
        if (2 * (Count + 1) > Entries.size())
            Rebuild(Entries.empty() ? 16 : 2 * Entries.size());
        TEntry &entry = Entries[Probe(id)];
        entry = {id, true, initial};
        ++Count;
        return entry.Value;
    }

    void Erase(int32_t id)
    {
        if (Entries.empty())
            return;
        size_t hole = Probe(id);
        if (!Entries[hole].Used)
            return;
        // Each later entry of the run whose home is not between the hole and itself moves into
        // the hole, so that every entry stays reachable from its home.
        for (size_t at = Next(hole); Entries[at].Used; at = Next(at)) {
            const size_t home = Home(Entries[at].Id);
            const bool stays = hole < at ? (hole < home && home <= at) : (hole < home || home <= at);
            if (!stays) {
                Entries[hole] = Entries[at];
                hole = at;
            }
        }
        Entries[hole].Used = false;
        --Count;
    }

    // Room for `count` ids without growing.
    void Reserve(size_t count)
    {
        size_t size = Entries.empty() ? 16 : Entries.size();
        while (size < 2 * count)
            size *= 2;
        if (size > Entries.size())
            Rebuild(size);
    }

    size_t Size() const { return Count; }

private:
    struct TEntry {
        int32_t Id;
        bool Used;
        TValue Value;
    };

    // Ids read from a file are often consecutive: a multiplicative hash spreads them, so that
    // they do not form one long run that every lookup of an absent id would walk.
    size_t Home(int32_t id) const
    {
        return static_cast<size_t>((static_cast<uint32_t>(id) * 2654435769u) >> Shift);
    }
    size_t Next(size_t at) const { return (at + 1) & (Entries.size() - 1); }
    // Where `id` is, or the free place that ends its run, where it would go.
    size_t Probe(int32_t id) const
    {
        size_t at = Home(id);
        while (Entries[at].Used && Entries[at].Id != id)
            at = Next(at);
        return at;
    }

    void Rebuild(size_t size)
    {
        std::vector<TEntry> old(size, TEntry{0, false, TValue{}});
        old.swap(Entries);
        Shift = 32;
        for (size_t s = size; s > 1; s /= 2)
            --Shift;
        for (const TEntry &entry : old)
            if (entry.Used)
                Entries[Probe(entry.Id)] = entry;
    }

    std::vector<TEntry> Entries; // a power of two in size, at most half used
    size_t Count = 0;
    unsigned Shift = 32;
};

} // namespace platform
