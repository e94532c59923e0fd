# The thread check fails on sources that start a thread, take a lock, use an
# atomic or wait in code, and on a build that switches OpenMP on; it names
# each of them, and lets through what comments and plain names say.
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
const char* kPage = "http://example.invalid/std::mutex"; const char kQuote = '"';
]=])
# Each of these hides its fault from a check that reads less: a C file, a
# .cxx and an .ipp; OpenMP; a parallel policy; a semaphore; a Windows wait;
# a name spelled with blanks; a line whose string holds "//".
file(WRITE ${tree}/b/c_source.c [=[
#include <semaphore.h>
void Wait(sem_t* s) { sem_wait(s); }
]=])
file(WRITE ${tree}/b/omp.cxx [=[
#include "omp.h"
void Sum(int* v, int n) {
#pragma omp parallel for
  for (int i = 0; i < n; ++i) v[i] = i;
}
]=])
file(WRITE ${tree}/b/policy.ipp [=[
#include <algorithm>
#include <execution>
inline void Sort(int* b, int* e) { std::sort(std :: execution :: par_unseq, b, e); }
]=])
file(WRITE ${tree}/b/win.cpp [=[
void Block(void* h) { WaitForSingleObject(h, 1000); }
const char* url = "a//b"; std :: thread spun;
]=])
file(WRITE ${tree}/b/CMakeLists.txt [=[
# find_package(OpenMP) in a comment says nothing.
find_package(OpenMP REQUIRED)
target_link_libraries(x PRIVATE OpenMP::OpenMP_CXX)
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
    "${tree}/b/c_source.c: #include <semaphore.h>"
    "${tree}/b/c_source.c: sem_wait"
    "${tree}/b/omp.cxx: #include \"omp.h\""
    "${tree}/b/omp.cxx: #pragma omp"
    "${tree}/b/policy.ipp: #include <execution>"
    "${tree}/b/policy.ipp: std :: execution :: par_unseq"
    "${tree}/b/win.cpp: WaitForSingleObject"
    "${tree}/b/win.cpp: std :: thread"
    "${tree}/b/CMakeLists.txt: find_package(OpenMP"
    "${tree}/b/CMakeLists.txt: OpenMP::OpenMP_CXX"
    "15 fault(s)")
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
file(REMOVE ${tree}/a/locked.cpp ${tree}/b/sub/started.h ${tree}/b/c_source.c ${tree}/b/omp.cxx ${tree}/b/policy.ipp
     ${tree}/b/win.cpp ${tree}/b/CMakeLists.txt)
run_check()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the check failed plain sources:\n${text}")
endif()
