# Runs one example script (examples/NAME.txt) through `simhost run` in a
# folder of its own, with the scenes it loads, and hands what it wrote to
# check_example: NAME.csv, or for a script that writes no table what it
# printed (NAME.out).
# Variables: SIMHOST, PLUGINS, CHECK, SCENES (the examples folder), NAME, OUT,
# DIGESTS (optional), EMULATOR (optional: runs the programs in a cross build).
set(dir ${OUT}/${NAME})
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
file(COPY ${SCENES}/${NAME}.txt DESTINATION ${dir})
file(STRINGS ${SCENES}/${NAME}.txt loads REGEX "^load ")
foreach(line IN LISTS loads)
  string(REGEX REPLACE "^load +([^ #]+).*" "\\1" scene "${line}")
  file(COPY ${SCENES}/${scene} DESTINATION ${dir})
endforeach()

execute_process(COMMAND ${EMULATOR} ${SIMHOST} --plugins ${PLUGINS} run ${NAME}.txt WORKING_DIRECTORY ${dir}
                RESULT_VARIABLE rc OUTPUT_FILE ${dir}/${NAME}.out ERROR_VARIABLE err TIMEOUT 600)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "simhost run ${NAME}.txt failed (${rc}): ${err}")
endif()
if(NOT err STREQUAL "")
  message(FATAL_ERROR "simhost run ${NAME}.txt reported: ${err}")
endif()
set(result ${dir}/${NAME}.csv)
if(NOT EXISTS ${result})
  set(result ${dir}/${NAME}.out)
endif()
execute_process(COMMAND ${EMULATOR} ${CHECK} ${NAME} ${result} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "the ${NAME} example does not show what it is for (see above; ${result})")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/check_digest.cmake)
if(DIGESTS AND result MATCHES "\\.csv$")
  check_recorded_digest(${NAME} ${result} ${DIGESTS})
endif()
