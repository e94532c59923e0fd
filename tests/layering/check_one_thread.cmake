# Fails when a source under the given folders starts a thread, takes a lock
# or waits on an atomic: the plug-ins run on the host's evaluation and
# interface threads alone, and the host gives out no other.
# Comments are left out, so a comment may name what the code must not use.
# Variables: ROOTS (folders, searched with their subfolders).
cmake_minimum_required(VERSION 3.20)

set(sources "")
foreach(root IN LISTS ROOTS)
  if(NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "not a folder: '${root}'")
  endif()
  file(GLOB_RECURSE found "${root}/*.h" "${root}/*.hpp" "${root}/*.cpp" "${root}/*.cc" "${root}/*.inl")
  list(APPEND sources ${found})
endforeach()
if(NOT sources)
  message(FATAL_ERROR "no sources under ${ROOTS}")
endif()

# An identifier's edges: what may stand before and after one.
set(edge "[^A-Za-z0-9_]")
set(patterns
  # Headers of threads, locks, atomics and waits.
  "#[ \t]*include[ \t]*<(thread|mutex|shared_mutex|condition_variable|atomic|stdatomic\\.h|future|semaphore|latch|barrier|stop_token|pthread\\.h|threads\\.h|process\\.h)>"
  # Their standard names.
  "std::(thread|jthread|this_thread|mutex|recursive_mutex|timed_mutex|recursive_timed_mutex|shared_mutex|shared_timed_mutex|condition_variable|condition_variable_any|atomic|atomic_ref|atomic_flag|atomic_[a-z_]+|async|future|shared_future|promise|packaged_task|lock_guard|unique_lock|scoped_lock|shared_lock|lock|try_lock|call_once|once_flag|counting_semaphore|binary_semaphore|latch|barrier)${edge}"
  # The systems' own and the compilers' built-ins.
  "${edge}(pthread_[a-z_]+|CreateThread|_beginthread|_beginthreadex|CreateMutex[AW]?|InitializeCriticalSection[A-Za-z]*|EnterCriticalSection|AcquireSRWLock[A-Za-z]+|WaitOnAddress|WakeByAddress[A-Za-z]+|Interlocked[A-Z][A-Za-z0-9]*|__atomic_[a-z_]+|__sync_[a-z_]+)${edge}")

set(faults "")
foreach(src IN LISTS sources)
  file(READ "${src}" text)
  # Block comments, then line comments; the newlines around the text let a
  # pattern match at its very start and end.
  string(REGEX REPLACE "/\\*[^*]*\\*+([^/*][^*]*\\*+)*/" " " text "${text}")
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  # A semicolon would split a hit in two.
  string(REPLACE ";" " " text "\n${text}\n")
  foreach(pattern IN LISTS patterns)
    string(REGEX MATCHALL "${pattern}" hits "${text}")
    foreach(hit IN LISTS hits)
      string(REGEX REPLACE "^[^A-Za-z0-9_#]" "" hit "${hit}")
      if(NOT hit MATCHES "^#")
        string(REGEX REPLACE "[^A-Za-z0-9_]$" "" hit "${hit}")
      endif()
      list(APPEND faults "${src}: ${hit}")
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(REMOVE_DUPLICATES faults)
  list(LENGTH faults n)
  list(JOIN faults "\n  " shown)
  message(FATAL_ERROR "a plug-in starts threads or takes locks:\n  ${shown}\n${n} fault(s)")
endif()
list(LENGTH sources n)
message(STATUS "one thread, no lock: ${n} files checked")
