#pragma once
// What the timers a test asks for with test::later belong to. A test's timers still pending
// when it ends go with it: run in a later test they would act on that test's windows with
// references to the ended test's variables.
#include <QObject>

namespace qav::test {

// The owner of the current test's pending timers (made on first use).
QObject* pendingLaters();
// Drops the timers still pending (each test's end).
void dropPendingLaters();

} // namespace qav::test
