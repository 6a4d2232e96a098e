// The walk's language, its random walks, and the runs that replay, explore and shrink them.
#include "tests/boundary/Walk.h"
#include "tests/boundary/WalkFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace walk {

namespace {

const char *const KindNames[] = {"Load",        "Unload",     "NewJob",        "DeleteJob",  "SetName",
                                 "SetHidden",   "AddPart",    "ChangePart",    "RemovePart", "HoldPart",
                                 "ReleasePart", "AddWatcher", "RemoveWatcher", "SetWatcher", "Tick",
                                 "Pause",       "WriteFile",  "DamageFile",    "HoldFile",   "CloneJob"};
static_assert(sizeof KindNames / sizeof *KindNames == static_cast<size_t>(TOpKind::Count));

} // namespace

// ---- Text ----------------------------------------------------------------------------------------

std::string Text(const TOp &op)
{
    return std::string(KindNames[static_cast<size_t>(op.Kind)]) + " " + std::to_string(op.A) + " " +
           std::to_string(op.B) + " " + std::to_string(op.C);
}

std::optional<TOp> Parse(const std::string &line)
{
    std::istringstream in(line);
    std::string name;
    TOp op;
    if (!(in >> name))
        return std::nullopt;
    auto found = std::find(std::begin(KindNames), std::end(KindNames), name);
    if (found == std::end(KindNames))
        return std::nullopt;
    op.Kind = static_cast<TOpKind>(found - std::begin(KindNames));
    in >> op.A >> op.B >> op.C;
    return op;
}

std::string Text(const std::vector<TOp> &walk)
{
    std::string out;
    for (const TOp &op : walk)
        out += Text(op) + "\n";
    return out;
}

std::vector<TOp> ParseWalk(const std::string &text)
{
    std::vector<TOp> walk;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.empty() || line[0] != '#')
            if (std::optional<TOp> op = Parse(line))
                walk.push_back(*op);
    return walk;
}

std::vector<TOp> FromBytes(const uint8_t *bytes, size_t size)
{
    std::vector<TOp> walk;
    for (size_t at = 0; at + 7 <= size; at += 7) {
        TOp op;
        op.Kind = static_cast<TOpKind>(bytes[at] % static_cast<uint8_t>(TOpKind::Count));
        op.A = static_cast<uint32_t>(bytes[at + 1] | bytes[at + 2] << 8);
        op.B = static_cast<uint32_t>(bytes[at + 3] | bytes[at + 4] << 8);
        op.C = static_cast<uint32_t>(bytes[at + 5] | bytes[at + 6] << 8);
        walk.push_back(op);
    }
    return walk;
}

namespace {

THostControl &ControlOf(IHostControl *self) { return *static_cast<THostControl *>(self); }
HRESULT BV_CALL ControlQueryInterface(IHostControl *self, const GUID *iid, void **result)
{
    if (BvSameGuid(iid, &IID_IHostControl) || BvSameGuid(iid, &IID_BvUnknown)) {
        ++ControlOf(self).Refs;
        *result = self;
        return BV_S_OK;
    }
    *result = nullptr;
    return BV_E_NOINTERFACE;
}
uint32_t BV_CALL ControlAddRef(IHostControl *self) { return static_cast<uint32_t>(++ControlOf(self).Refs); }
uint32_t BV_CALL ControlRelease(IHostControl *self) { return static_cast<uint32_t>(--ControlOf(self).Refs); }
BvBool BV_CALL ControlIsPaused(IHostControl *self) { return ControlOf(self).Paused ? 1 : 0; }
const IHostControlVtbl ControlVtbl = {ControlQueryInterface, ControlAddRef, ControlRelease, nullptr, ControlIsPaused};

} // namespace

THostControl::THostControl() : IHostControl{&ControlVtbl} {}

// ---- Walks ---------------------------------------------------------------------------------------

std::vector<TOp> RandomWalk(uint32_t seed, size_t steps)
{
    // Sessions one after another: the file perhaps replaced or damaged, a start, calls, a stop.
    // How often each call of a session comes, by kind (those between sessions never do).
    const int weights[] = {0, 0, 8, 4, 3, 2, 8, 10, 3, 3, 3, 6, 2, 2, 12, 1, 0, 0, 0, 3};
    static_assert(sizeof weights / sizeof *weights == static_cast<size_t>(TOpKind::Count));
    std::mt19937 random(seed);
    std::discrete_distribution<int> kind(std::begin(weights), std::end(weights));
    auto op = [&](TOpKind k) {
        return TOp{k, static_cast<uint32_t>(random()), static_cast<uint32_t>(random()),
                   static_cast<uint32_t>(random())};
    };
    // Most starts and stops are ordinary ones.
    auto host = [&](TOpKind k) {
        TOp made = op(k);
        const uint32_t others = k == TOpKind::Load ? static_cast<uint32_t>(THostAtLoad::Count) - 1
                                                   : static_cast<uint32_t>(THostAtUnload::Count) - 1;
        made.A = made.A % 5 < 3 ? 0 : 1 + made.A % others;
        return made;
    };
    std::vector<TOp> walk;
    for (uint32_t w = 0; w < 4; ++w) { // each watcher of the pool with a way of its own
        walk.push_back(op(TOpKind::SetWatcher));
        walk.back().A = w;
    }
    while (walk.size() < steps) {
        if (random() % 2)
            walk.push_back(op(TOpKind::WriteFile));
        if (random() % 4 == 0)
            walk.push_back(op(TOpKind::DamageFile));
        if (random() % 100 == 0) // rare: a start waits two seconds for a held file
            walk.push_back(op(TOpKind::HoldFile));
        walk.push_back(host(TOpKind::Load));
        for (uint32_t n = random() % 4; n > 0; --n) // watchers of the jobs read, before the first tick
            walk.push_back(op(TOpKind::AddWatcher));
        for (uint32_t n = 5 + random() % 30; n > 0; --n)
            walk.push_back(op(static_cast<TOpKind>(kind(random))));
        walk.push_back(host(TOpKind::Unload));
    }
    return walk;
}

std::vector<TOp> Shrink(std::vector<TOp> walk, TSessionMaker make)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto within = [&] { return std::chrono::steady_clock::now() < deadline; };
    for (size_t chunk = walk.size() / 2; chunk >= 1; chunk /= 2) {
        for (size_t at = 0; at + chunk <= walk.size() && within();) {
            std::vector<TOp> shorter = walk;
            shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(at),
                          shorter.begin() + static_cast<std::ptrdiff_t>(at + chunk));
            if (!Run(shorter, make).empty())
                walk = shorter;
            else
                at += chunk;
        }
    }
    return walk;
}

std::string Explore(const std::string &folder, double seconds, TSessionMaker make, const std::string &failureFile,
                    TStats *stats)
{
    // What the walk showed first is told even when the shrunk walk no longer shows it: a failure
    // that the calls alone do not decide is worth as much to know.
    auto fail = [&](std::vector<TOp> walk, const std::string &origin, const std::string &first) {
        walk = Shrink(walk, make);
        WriteFile(failureFile, "# " + origin + "\n" + Text(walk));
        const std::string again = Run(walk, make);
        return origin + " fails " + first + "shrunk to " + std::to_string(walk.size()) + " calls, kept in " +
               failureFile + "\n" + (again.empty() ? "which did not fail again\n" : again);
    };
    std::error_code error;
    std::vector<std::filesystem::path> kept;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".walk")
            kept.push_back(entry.path());
    std::sort(kept.begin(), kept.end());
    for (const std::filesystem::path &file : kept) {
        const std::vector<TOp> walk = ParseWalk(ReadFile(file.string()).value_or(""));
        ++(*stats)["walks"];
        if (const std::string first = Run(walk, make, stats); !first.empty())
            return fail(walk, "the kept walk " + file.filename().string(), first);
    }
    if (const char *file = std::getenv("BRISVEL_WALK_FILE")) {
        const std::vector<TOp> walk = ParseWalk(ReadFile(file).value_or(""));
        ++(*stats)["walks"];
        return Run(walk, make, stats);
    }
    const char *fixed = std::getenv("BRISVEL_WALK_SEED");
    const auto start = std::chrono::steady_clock::now();
    uint32_t seed = fixed ? static_cast<uint32_t>(std::strtoul(fixed, nullptr, 10))
                          : static_cast<uint32_t>(start.time_since_epoch().count());
    do {
        const std::vector<TOp> walk = RandomWalk(seed, 150);
        ++(*stats)["walks"];
        // Kept while it runs: a walk that a sanitizer stops is there to replay.
        WriteFile(failureFile, "# the walk of seed " + std::to_string(seed) + "\n" + Text(walk));
        if (const std::string first = Run(walk, make, stats); !first.empty())
            return fail(walk, "the walk of seed " + std::to_string(seed), first);
        std::remove(failureFile.c_str());
        ++seed;
    } while (!fixed && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds);
    return "";
}

std::string Summary(const TStats &stats)
{
    std::string out;
    for (const auto &[kind, count] : stats)
        out += (out.empty() ? "" : ", ") + kind + " " + std::to_string(count);
    return out;
}

} // namespace walk
