# The output itself, to the last digit: what the examples give is recorded in
# DIGESTS (given only where it was recorded: native x86-64 Linux; elsewhere
# library maths may round differently). After a change meant to move the
# results, record them again with sha256sum over the new CSVs.
function(check_recorded_digest name csv digests)
  file(SHA256 ${csv} digest)
  file(STRINGS ${digests} lines REGEX " ${name}\\.csv$")
  if(NOT lines)
    message(FATAL_ERROR "${digests} has no digest of ${name}.csv")
  endif()
  string(REGEX MATCH "^[0-9a-f]+" recorded "${lines}")
  if(NOT digest STREQUAL recorded)
    message(FATAL_ERROR "${name}.csv is not the recorded output (SHA-256 ${digest}, recorded ${recorded}): "
                        "a change moved the simulation's results")
  endif()
endfunction()
