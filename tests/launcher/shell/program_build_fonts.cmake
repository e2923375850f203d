# A fresh configure of the source tree that builds the program's target alone (as run.sh does) must
# leave the launcher's fonts beside the program. Run with cmake -P; the outer build hands over its
# generator, compilers, compiler launchers and build options so that the scratch build compiles the
# same way (and hits the same compiler cache when there is one).
#   SOURCE_DIR, SCRATCH_DIR, GENERATOR, FONTS (names under assets/fonts), CACHE_ARGS (a list of -D
#   arguments, ';' written as '|').
foreach(variable SOURCE_DIR SCRATCH_DIR GENERATOR FONTS)
  if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
    message(FATAL_ERROR "program_build_fonts: ${variable} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" fonts "${FONTS}")
string(REPLACE "|" ";" cache_args "${CACHE_ARGS}")

file(REMOVE_RECURSE "${SCRATCH_DIR}")
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)

set(failure "")
execute_process(COMMAND "${CMAKE_COMMAND}" -G "${GENERATOR}" -S "${SOURCE_DIR}" -B "${SCRATCH_DIR}" ${cache_args}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT code EQUAL 0)
  set(failure "configure failed (${code}):\n${out}")
else()
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${SCRATCH_DIR}" --target thornwake -j ${cores}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT code EQUAL 0)
    string(LENGTH "${out}" length)
    if(length GREATER 20000)
      math(EXPR start "${length} - 20000")
      string(SUBSTRING "${out}" ${start} -1 out)
    endif()
    set(failure "building the thornwake target failed (${code}):\n${out}")
  endif()
endif()

if(failure STREQUAL "")
  if(NOT EXISTS "${SCRATCH_DIR}/thornwake")
    string(APPEND failure "no program at ${SCRATCH_DIR}/thornwake\n")
  endif()
  foreach(font IN LISTS fonts)
    set(path "${SCRATCH_DIR}/assets/fonts/${font}")
    set(size 0)
    if(EXISTS "${path}")
      file(SIZE "${path}" size)
    endif()
    if(size EQUAL 0)
      string(APPEND failure "the program's font ${font} is not beside it (${path})\n")
    endif()
  endforeach()
endif()

file(REMOVE_RECURSE "${SCRATCH_DIR}")
if(NOT failure STREQUAL "")
  message(FATAL_ERROR "${failure}")
endif()
list(LENGTH fonts count)
message(STATUS "thornwake alone: its ${count} fonts are beside it")
