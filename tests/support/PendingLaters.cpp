/*
 * Keeps one lazily made QObject, shared until dropped.
 */
#include "tests/support/PendingLaters.h"

namespace qav::test {

namespace {
QObject* owner = nullptr;
}

QObject* pendingLaters()
{
    if (!owner)
        owner = new QObject;
    return owner;
}

void dropPendingLaters()
{
    delete owner;
    // Otherwise the next pendingLaters() would return the deleted object.
    owner = nullptr;
}

} // namespace qav::test
