# The thread check fails on sources that start a thread, take a lock or use
# an atomic in code, names each of them, and lets through what comments say.
set(tree ${OUT}/one_thread)
file(REMOVE_RECURSE ${tree})
file(WRITE ${tree}/a/locked.cpp [=[
#include <mutex>
// A comment may name std::thread and std::condition_variable.
/* So may a block: std::atomic<int> n;
   over lines. */
static std::mutex m;
int Count(int* n) { return __atomic_load_n(n, 0); }
]=])
file(WRITE ${tree}/b/sub/started.h [=[
#pragma once
#include <thread>
inline void Go() { std::thread([] {}).detach(); }
]=])
file(WRITE ${tree}/b/plain.cpp [=[
// Threads: none. A mutex: none.
int mutex_count = 0;
int Lock(int x) { return x; }
]=])
macro(run_check)
  execute_process(
    COMMAND ${CMAKE_COMMAND} "-DROOTS=${tree}/a;${tree}/b" -P ${CMAKE_CURRENT_LIST_DIR}/check_one_thread.cmake
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(text "${out}${err}")
endmacro()
run_check()
if(rc EQUAL 0)
  message(FATAL_ERROR "the check passed sources with threads and locks:\n${text}")
endif()
foreach(expected IN ITEMS
    "${tree}/a/locked.cpp: #include <mutex>"
    "${tree}/a/locked.cpp: std::mutex"
    "${tree}/a/locked.cpp: __atomic_load_n"
    "${tree}/b/sub/started.h: #include <thread>"
    "${tree}/b/sub/started.h: std::thread"
    "5 fault(s)")
  string(FIND "${text}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not report: ${expected}\n--- it said:\n${text}")
  endif()
endforeach()
foreach(unexpected IN ITEMS "condition_variable" "std::atomic" "plain.cpp")
  string(FIND "${text}" "${unexpected}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the check reported a comment or a plain name (${unexpected}):\n${text}")
  endif()
endforeach()
file(REMOVE ${tree}/a/locked.cpp ${tree}/b/sub/started.h)
run_check()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the check failed plain sources:\n${text}")
endif()
