# Runs at scale what the examples run small, and compares every file written
# with the bytes recorded from an earlier build: a change that only makes the
# work cheaper must leave each of them as it was.
#   route_crowd: 16 route cars, each on its own S-bend at its own speed scale
#     and offset; one route's end moves and its kind of spline changes while
#     they drive (route_crowd.txt): the table and the scene saved at the end.
#   long_bake: the demo scene driven 30 s and baked over 900 frames, then
#     loaded and saved again: the demo's scene, the baked and the saved file.
# Variables: SIMHOST, PLUGINS, SCENES (the examples folder), HERE (this
# folder), NAME, OUT, DIGESTS (optional), EMULATOR (optional).
set(dir ${OUT}/${NAME})
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})

function(run)
  execute_process(COMMAND ${EMULATOR} ${SIMHOST} --plugins ${PLUGINS} ${ARGN} WORKING_DIRECTORY ${dir}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err TIMEOUT 900)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "simhost ${ARGN} failed (${rc}): ${err}")
  endif()
endfunction()

if(NAME STREQUAL "route_crowd")
  file(COPY ${HERE}/route_crowd.txt ${SCENES}/route.json DESTINATION ${dir})
  run(run route_crowd.txt)
  set(outputs route_crowd.csv route_crowd_end.json)
elseif(NAME STREQUAL "long_bake")
  run(demo --out . --seconds 30)
  run(bake demo_scene.json --out baked.json --from 1 --to 900)
  run(save baked.json resaved.json)
  set(outputs demo_scene.json baked.json resaved.json)
else()
  message(FATAL_ERROR "no such run: ${NAME}")
endif()

foreach(file IN LISTS outputs)
  if(NOT EXISTS ${dir}/${file})
    message(FATAL_ERROR "${NAME} wrote no ${file}")
  endif()
  if(DIGESTS)
    file(SHA256 ${dir}/${file} digest)
    file(STRINGS ${DIGESTS} lines REGEX "  ${file}$")
    string(REGEX MATCH "^[0-9a-f]+" recorded "${lines}")
    if(NOT digest STREQUAL recorded)
      message(FATAL_ERROR "${dir}/${file} is not the recorded output (SHA-256 ${digest}, recorded ${recorded})")
    endif()
  endif()
endforeach()
