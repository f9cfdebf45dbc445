// For a test that stops a process of its own (SIGSTOP) for a while.
#pragma once

#include <unistd.h>

namespace prueba {

// Makes the test's process the leader of a process group of its own, before it starts the
// processes it will stop. The kernel sends SIGHUP and SIGCONT to every member of a group with a
// stopped member when that group becomes orphaned (as when the job that started the test runner
// ends while the tests go on): a stopped child would die of it. A group whose only link outside
// is the test itself becomes orphaned only when the test ends. (Nothing to do for a session
// leader, already a group's leader.)
inline void grupo_propio() { ::setpgid(0, 0); }

}  // namespace prueba
