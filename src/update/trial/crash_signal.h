#pragma once

// Telling a program that crashed from one that was ended from outside, by the
// signal that ended it.

#include <csignal>

namespace zv::update {

// The signals a program gets from its own fault: a bad memory access, a bad
// instruction, an arithmetic fault, an abort, a forbidden system call, a
// trap. Every other signal (SIGKILL, SIGTERM, SIGHUP, SIGINT and the rest)
// came from outside: the user, the session ending, the machine running out
// of memory.
inline bool is_crash_signal(int signal) {
  switch (signal) {
  case SIGSEGV:
  case SIGBUS:
  case SIGILL:
  case SIGFPE:
  case SIGABRT:
  case SIGSYS:
  case SIGTRAP:
    return true;
  default:
    return false;
  }
}

} // namespace zv::update
