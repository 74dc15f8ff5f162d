// Tests only: a job held midway at a FIFO the test controls, so that a test
// of what happens during a job (the progress bar, a signal) holds on any
// machine, however fast.
#pragma once

// With TESSGRID_TEST_HOLD naming a FIFO, the job's first report of progress
// past zero waits there, once: it opens the FIFO for reading, which blocks
// until the test opens the other end (so the test knows the job is held),
// and reads until the test closes it. Without the variable it does nothing.
// Safe from any thread; a signal does not end the wait.
void wait_if_held_for_test(double fraction);
