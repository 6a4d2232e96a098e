// A scripted IJobWatcher for tests: counts references and calls, answers CanDeleteJob as told,
// and can run a step of the test from inside either notification.
#pragma once

#include "sdk/brisvel.h"

#include <functional>
#include <vector>

// Sets up a static function table in the IJobWatcher base, so calls through the interface land in
// static functions that cast the pointer back to this object and work on its public fields. A
// notification records its job first and then runs its hook, if one is set, so the hook already
// finds the current call in Asked or Told.
struct TTestWatcher : IJobWatcher {
    int Refs = 0;
    bool Allow = true;
    std::vector<IJob *> Asked;
    std::vector<IJob *> Told;
    std::function<void(IJob *)> OnAsked;
    std::function<void(IJob *)> OnTold;

    TTestWatcher() : IJobWatcher{&Vtbl} {}

private:
    static TTestWatcher &Self(IJobWatcher *w) { return *static_cast<TTestWatcher *>(w); }
    static HRESULT BV_CALL QueryInterfaceImpl(IJobWatcher *self, const GUID *iid, void **result)
    {
        if (BvSameGuid(iid, &IID_IJobWatcher) || BvSameGuid(iid, &IID_BvUnknown)) {
            ++Self(self).Refs;
            *result = self;
            return BV_S_OK;
        }
        *result = nullptr;
        return BV_E_NOINTERFACE;
    }
    static uint32_t BV_CALL AddRefImpl(IJobWatcher *self) { return static_cast<uint32_t>(++Self(self).Refs); }
    // Only counts: nothing is deleted at zero, so Refs can still be read afterwards.
    static uint32_t BV_CALL ReleaseImpl(IJobWatcher *self) { return static_cast<uint32_t>(--Self(self).Refs); }
    static BvBool BV_CALL CanDeleteJobImpl(IJobWatcher *self, IJob *job)
    {
        TTestWatcher &w = Self(self);
        w.Asked.push_back(job);
        if (w.OnAsked)
            w.OnAsked(job);
        // Read after the hook, so OnAsked can still change the answer to its own question.
        return w.Allow ? 1 : 0;
    }
    static void BV_CALL JobDeletedImpl(IJobWatcher *self, IJob *job)
    {
        TTestWatcher &w = Self(self);
        w.Told.push_back(job);
        if (w.OnTold)
            w.OnTold(job);
    }
    static constexpr IJobWatcherVtbl Vtbl = {QueryInterfaceImpl, AddRefImpl, ReleaseImpl, CanDeleteJobImpl,
                                             JobDeletedImpl};
};
