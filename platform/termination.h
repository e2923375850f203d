// Waiting on something that cannot watch for a termination request itself (a system message box
// runs its own event loop): the wait ends when the work is done or when SIGTERM or SIGINT arrive.
#pragma once

// Runs `task(argument)` on a thread of its own and waits until it returns (0) or until SIGTERM or
// SIGINT arrive (the signal's number). A signal that the process ignores stays ignored. After a
// signal the task's thread is left to itself (detached; `argument` must stay valid while the
// process lives) and the signal goes on to the handler that was in place before the wait, so it
// does what it would have done without one: SDL records a quit request, the default ends the
// process. Only one wait at a time (a nested call runs the task directly and returns 0).
// A process that the task forks (a system box drawn from a child of its own) goes with the wait:
// a signal that ends the wait ends the newest one at once (and any the task forks afterwards),
// it takes SIGTERM and SIGINT as their defaults do (an ignored one stays ignored), and it dies
// when this process ends. Forks from other threads, and posix_spawn, are left as they are.
int platform_run_until_termination_request(void (*task)(void* argument), void* argument);

// A wait that looks for its own end (a dialog answered on another thread) and has something to
// do before a termination request takes effect: between begin and end, SIGTERM and SIGINT are only
// noted (an ignored one stays ignored); end puts the earlier handlers back and passes a noted
// request on to them, so the program then does what it would have done without the watch (SDL
// records a quit request, the default ends the process). One watch at a time: begin returns false
// while another runs; that caller watches nothing and does not call end.
bool platform_termination_watch_begin(void);
// The signal noted since begin; 0 when none came.
int platform_termination_watch_signal(void);
void platform_termination_watch_end(void);
