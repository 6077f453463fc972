#pragma once

#include "Qel/QelBase.h"
#include "Qel/QelExport.h"

#include <cstdint>

#include <sched.h>

// Atomically stores value in *word and returns what was there before.
extern "C" QEL_API std::intptr_t QelSynch_AtomicSet(volatile std::intptr_t* word, std::intptr_t value);

/// \file
/// Reference counting for your own handlers, sources and destinations, or
/// none for those you own yourself.

/// Reference counting.
namespace QelSynch {

/// The counting half of every library object: mix it into your own handlers,
/// sources and destinations, as in
/// `class Printer : public Olvex::UTF8EventHandler, public QelSynch::ReferenceCountedImpl<unsigned int>`.
/// Create such objects with new and hand them to a QelBase::SmartPtrI at
/// once; they delete themselves when the last reference goes. Counts are
/// plain, not atomic: an object and everything that references it are used by
/// one thread at a time.
/// \tparam CountType The counter's type, usually unsigned int.
template <class CountType> class ReferenceCountedImpl : public virtual QelBase::ReferenceCounted {
public:
    /// A count of 0: the first SmartPtrI to take the object makes it 1.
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

    /// Called once when the last reference is about to go; a reference taken
    /// here keeps the object alive. Does nothing unless overridden.
    virtual void ReferenceCountIsAboutToReachZero() const { }

    /// The number of references held.
    /// \return The count.
    CountType GetReferenceCount() const { return count; }

private:
    mutable CountType count;
};

/// The counting half of a handler, source or destination that its caller
/// owns, as an object on the stack or a member of another, rather than one
/// created with new: AddRef and Release do nothing, so the library never
/// deletes it. Mix it in instead of ReferenceCountedImpl, as in
/// `class Printer : public Olvex::UTF8EventHandler, public QelSynch::NotReferenceCounted`,
/// and pass its address: `Printer printer; reader->SetEventHandler(&printer);`.
/// The object must outlive whatever holds it: a handler outlives its reader
/// (declare it before the reader, or make it a member of something the reader
/// holds), since a reader may touch a handler it was given until the reader
/// itself is gone; a source outlives its parse, a destination its writer.
class QEL_API NotReferenceCounted : public virtual QelBase::ReferenceCounted {
public:
    void AddRef() const override { }
    void Release() const override { }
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
