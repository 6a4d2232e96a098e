// The form of the jobfile tool's JSON documents: which members each object has and what they hold.
#pragma once

#include "jobs/Jobs.h"

#include <cstddef>
#include <utility>

namespace jobjson {

// What a member's value must be.
enum class TWants { Integer, Text, Flag, Object, List };
// The objects and lists of the document; a list's items are objects of one shape.
enum class TShape { Document, Job, Time, Part, Jobs, Conditions, Actions };

struct TMember {
    const char *Name;
    TWants Wants;
    TShape Child = TShape::Document; // for an object or a list: its shape
};

inline const TMember DocumentMembers[] = {{"jobs", TWants::List, TShape::Jobs}};
inline const TMember JobMembers[] = {{"id", TWants::Integer},
                                     {"name", TWants::Text},
                                     {"enabled", TWants::Flag},
                                     {"oneTime", TWants::Flag},
                                     {"removeAfterSignal", TWants::Flag},
                                     {"hidden", TWants::Flag},
                                     {"lastSignaled", TWants::Object, TShape::Time},
                                     {"conditions", TWants::List, TShape::Conditions},
                                     {"actions", TWants::List, TShape::Actions}};
inline const TMember TimeMembers[] = {{"year", TWants::Integer},      {"month", TWants::Integer},
                                      {"dayOfWeek", TWants::Integer}, {"day", TWants::Integer},
                                      {"hour", TWants::Integer},      {"minute", TWants::Integer},
                                      {"second", TWants::Integer},    {"milliseconds", TWants::Integer}};
inline const TMember PartMembers[] = {{"pluginId", TWants::Integer}, {"functionIndex", TWants::Integer},
                                      {"dataSize", TWants::Integer}, {"data", TWants::Text},
                                      {"description", TWants::Text}, {"mandatory", TWants::Flag}};

template <size_t N> std::pair<const TMember *, size_t> Table(const TMember (&members)[N]) { return {members, N}; }

// The members an object of this shape may have.
inline std::pair<const TMember *, size_t> MembersOf(TShape shape)
{
    switch (shape) {
    case TShape::Document:
        return Table(DocumentMembers);
    case TShape::Job:
        return Table(JobMembers);
    case TShape::Time:
        return Table(TimeMembers);
    default:
        return Table(PartMembers);
    }
}

inline const char *Kind(TWants wants)
{
    static const char *const kinds[] = {"a whole number", "a text", "true or false", "an object", "a list"};
    return kinds[static_cast<int>(wants)];
}

// The field of `time` that TimeMembers[index] names.
inline uint16_t *TimeField(SYSTEMTIME &time, int index)
{
    uint16_t *fields[8] = {&time.wYear, &time.wMonth,  &time.wDayOfWeek, &time.wDay,
                           &time.wHour, &time.wMinute, &time.wSecond,    &time.wMilliseconds};
    return fields[index];
}

} // namespace jobjson
