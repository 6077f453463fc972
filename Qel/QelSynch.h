#pragma once

#include "Qel/QelBase.h"
#include "Qel/QelExport.h"

#include <cstdint>

#include <sched.h>

// Atomically stores value in *word and returns what was there before.
extern "C" QEL_API std::intptr_t QelSynch_AtomicSet(volatile std::intptr_t* word, std::intptr_t value);

namespace QelSynch {

// The counting half of every library object. Counts are plain, not atomic: an
// object and everything that references it are used by one thread at a time.
template <class CountType> class ReferenceCountedImpl : public virtual QelBase::ReferenceCounted {
public:
    ReferenceCountedImpl() : count(0) { }
    ReferenceCountedImpl(const ReferenceCountedImpl&) = delete;
    ReferenceCountedImpl& operator=(const ReferenceCountedImpl&) = delete;
    ~ReferenceCountedImpl() override { }

    void AddRef() const override { ++count; }

    void Release() const override
    {
        if (count == 1)
            ReferenceCountIsAboutToReachZero();
        // Read again: the hook may have taken a new reference.
        if (--count == 0)
            delete this;
    }

    // Called once when the last reference is about to go; a reference taken
    // here keeps the object alive.
    virtual void ReferenceCountIsAboutToReachZero() const { }

    CountType GetReferenceCount() const { return count; }

private:
    mutable CountType count;
};

} // namespace QelSynch

namespace QelBase {

// A module's start-up record. It is meant to live in zero-filled static
// storage (no constructor runs at load time): the first Initialize creates the
// module object, the Finalize that balances the last Initialize destroys it.
// A spin lock taken by atomic exchange guards the count and the instance.
template <class InstanceType, class ConstructedType> struct ModuleMainPtr {
    std::intptr_t lock;
    std::uint32_t initCount;
    InstanceType* instance;

    void Initialize()
    {
        Lock();
        const std::uint32_t old = initCount;
        initCount = old + 1;
        if (old == 0) {
            try {
                instance = new ConstructedType();
            } catch (...) {
                initCount = old;
                Unlock();
                throw;
            }
        }
        Unlock();
    }

    void Finalize()
    {
        Lock();
        if (--initCount == 0) {
            InstanceType* old = instance;
            instance = nullptr;
            delete old;
        }
        Unlock();
    }

private:
    static constexpr std::intptr_t Held = 0x12345678;

    void Lock()
    {
        while (QelSynch_AtomicSet(&lock, Held) == Held)
            sched_yield();
    }
    void Unlock() { QelSynch_AtomicSet(&lock, 0); }
};

} // namespace QelBase
