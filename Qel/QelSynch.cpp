/*
 * An atomic exchange with acquire-release ordering, which ModuleMainPtr uses for its spin lock.
 */
#include "Qel/QelSynch.h"

extern "C" std::intptr_t QelSynch_AtomicSet(volatile std::intptr_t* word, std::intptr_t value)
{
    return __atomic_exchange_n(word, value, __ATOMIC_ACQ_REL);
}
