# Fails when a source under the given folders starts a thread, takes a lock
# or waits: the plug-ins run on the host's evaluation and interface threads
# alone, and the host gives out no other. Threads come in many guises: the
# standard library's, the systems' own (POSIX, Windows, their semaphores and
# waits), OpenMP (its pragmas, its header, the CMake package that switches it
# on) and the parallel execution policies of the standard algorithms.
# Comments and the texts of strings are left out, so either may name what
# the code must not use.
# Variables: ROOTS (folders, searched with their subfolders: C and C++
# sources and headers, and the CMake files that build them).
cmake_minimum_required(VERSION 3.20)

set(sources "")
set(cmake_files "")
foreach(root IN LISTS ROOTS)
  if(NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "not a folder: '${root}'")
  endif()
  file(GLOB_RECURSE found
       "${root}/*.h" "${root}/*.hh" "${root}/*.hpp" "${root}/*.hxx" "${root}/*.h++"
       "${root}/*.c" "${root}/*.cc" "${root}/*.cpp" "${root}/*.cxx" "${root}/*.c++"
       "${root}/*.inl" "${root}/*.ipp" "${root}/*.tpp" "${root}/*.ixx")
  list(APPEND sources ${found})
  file(GLOB_RECURSE found "${root}/CMakeLists.txt" "${root}/*.cmake")
  list(APPEND cmake_files ${found})
endforeach()
if(NOT sources)
  message(FATAL_ERROR "no sources under ${ROOTS}")
endif()

# An identifier's edges: what may stand before and after one; the blanks a
# name may hold around its "::".
set(edge "[^A-Za-z0-9_]")
set(s "[ \t\r\n]*")
set(patterns
  # Headers of threads, locks, atomics, waits, semaphores, OpenMP and the
  # parallel algorithms.
  "#${s}include${s}[<\"](thread|mutex|shared_mutex|condition_variable|atomic|stdatomic\\.h|future|semaphore|semaphore\\.h|latch|barrier|stop_token|execution|pthread\\.h|threads\\.h|process\\.h|omp\\.h)[>\"]"
  # OpenMP's directives.
  "#${s}pragma[ \t]+omp${edge}"
  # The standard names, "std :: thread" too.
  "std${s}::${s}(thread|jthread|this_thread|mutex|recursive_mutex|timed_mutex|recursive_timed_mutex|shared_mutex|shared_timed_mutex|condition_variable|condition_variable_any|atomic|atomic_ref|atomic_flag|atomic_[a-z_]+|async|future|shared_future|promise|packaged_task|lock_guard|unique_lock|scoped_lock|shared_lock|lock|try_lock|call_once|once_flag|counting_semaphore|binary_semaphore|latch|barrier)${edge}"
  # Algorithms run in parallel.
  "std${s}::${s}execution${s}::${s}(par|par_unseq|parallel_policy|parallel_unsequenced_policy)${edge}"
  # The systems' own, OpenMP's functions and the compilers' built-ins.
  "${edge}(pthread_[a-z_]+|sem_(open|init|wait|timedwait|trywait|post|close|destroy|unlink)|thrd_[a-z_]+|mtx_[a-z_]+|cnd_[a-z_]+|omp_[a-z_]+|CreateThread|CreateRemoteThread[A-Za-z]*|_beginthread|_beginthreadex|CreateThreadpool[A-Za-z]*|SubmitThreadpoolWork|QueueUserWorkItem|CreateMutex[A-Za-z]*|OpenMutex[AW]?|CreateSemaphore[A-Za-z]*|OpenSemaphore[AW]?|ReleaseSemaphore|CreateEvent[A-Za-z]*|OpenEvent[AW]?|WaitForSingleObject(Ex)?|WaitForMultipleObjects(Ex)?|MsgWaitForMultipleObjects(Ex)?|SignalObjectAndWait|SleepConditionVariable[A-Za-z]*|InitializeConditionVariable|WakeConditionVariable|WakeAllConditionVariable|InitializeCriticalSection[A-Za-z]*|EnterCriticalSection|TryEnterCriticalSection|AcquireSRWLock[A-Za-z]+|TryAcquireSRWLock[A-Za-z]+|WaitOnAddress|WakeByAddress[A-Za-z]+|Interlocked[A-Z][A-Za-z0-9]*|__atomic_[a-z_]+|__sync_[a-z_]+)${edge}")
# What switches OpenMP or parallel code on in a build.
set(cmake_patterns
  "find_package${s}\\(${s}OpenMP${edge}"
  "OpenMP::[A-Za-z_]+"
  "[-/](f|q|Q)?openmp[A-Za-z:_-]*"
  "[-/]fopenacc"
  "[-/]Qpar${edge}")

# The code of a text: read from the left in pieces (a string or character
# literal, a comment, or a run of anything else), its comments dropped and
# its literals emptied, but for the name an #include gives in quotes. So a
# "//" inside a string hides nothing after it, and a text a string holds is
# no use of what it names. A semicolon would split a piece (or a hit) in two.
function(code_of text out)
  string(REPLACE ";" " " text "${text}")
  set(literal "\"([^\"\\\\\n]|\\\\.)*\"|'([^'\\\\\n]|\\\\.)*'")
  set(block "/\\*[^*]*\\*+([^/*][^*]*\\*+)*/")
  string(REGEX MATCHALL "${literal}|${block}|//[^\n]*|[^\"'/]+|." pieces "${text}")
  set(kept "")
  set(before "")
  foreach(piece IN LISTS pieces)
    if(piece MATCHES "^/[/*]")
      set(piece " ")
    elseif(piece MATCHES "^[\"']." AND NOT before MATCHES "#[ \t]*include[ \t]*$")
      set(piece "\"\"")
    endif()
    string(APPEND kept "${piece}")
    set(before "${piece}")
  endforeach()
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()

# Adds to `faults` what the patterns the variable `patterns_var` lists
# match in text, each hit trimmed by the expressions lead and trail, its
# blanks made one.
function(add_hits where text patterns_var lead trail)
  set(found "${faults}")
  foreach(pattern IN LISTS ${patterns_var})
    string(REGEX MATCHALL "${pattern}" hits "${text}")
    foreach(hit IN LISTS hits)
      string(REGEX REPLACE "${lead}" "" hit "${hit}")
      string(REGEX REPLACE "${trail}" "" hit "${hit}")
      string(REGEX REPLACE "[ \t\r\n]+" " " hit "${hit}")
      list(APPEND found "${where}: ${hit}")
    endforeach()
  endforeach()
  set(faults "${found}" PARENT_SCOPE)
endfunction()

set(faults "")
foreach(src IN LISTS sources)
  file(READ "${src}" text)
  code_of("${text}" text)
  # The newlines around the text let a pattern match at its very start and
  # end.
  add_hits("${src}" "\n${text}\n" patterns "^[^A-Za-z0-9_#]" "[^A-Za-z0-9_>\"]$")
endforeach()
foreach(file IN LISTS cmake_files)
  file(READ "${file}" text)
  string(REGEX REPLACE "#[^\n]*" " " text "${text}")
  string(REPLACE ";" " " text "\n${text}\n")
  add_hits("${file}" "${text}" cmake_patterns "^$" "[^A-Za-z0-9_:]$")
endforeach()

if(faults)
  list(REMOVE_DUPLICATES faults)
  list(LENGTH faults n)
  list(JOIN faults "\n  " shown)
  message(FATAL_ERROR "a plug-in starts threads or takes locks:\n  ${shown}\n${n} fault(s)")
endif()
list(LENGTH sources n)
list(LENGTH cmake_files m)
message(STATUS "one thread, no lock: ${n} sources and ${m} CMake files checked")
