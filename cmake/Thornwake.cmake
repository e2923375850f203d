# Shared helpers for the component CMakeLists files.

# The public conformance data beside the clone; tests skip when it is absent.
get_filename_component(TW_TESTDATA_DIR "${CMAKE_SOURCE_DIR}/../shared/testdata" ABSOLUTE)

# tw_add_test(<name> LABEL <label> SOURCES <files...> [LIBS <targets...>] [WHOLE])
# One GoogleTest executable; every test in it is registered with CTest under the label. CTest runs
# each test in a process of its own; WHOLE also registers <name>_whole, the executable run once as
# one process, so what one test leaves behind in the process meets the tests after it.
function(tw_add_test name)
  cmake_parse_arguments(ARG "WHOLE" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tw_test_support GTest::gtest GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT ${ARG_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
  if(ARG_WHOLE)
    add_test(NAME ${name}_whole COMMAND ${name})
    set_tests_properties(${name}_whole PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT ${ARG_TIMEOUT})
  endif()
endfunction()

# tw_add_fixture(<name> SOURCE <file.s> [CONFIG <file.cfg>] [HEADER <file offset of the header>])
# Assembles a cartridge into ${TW_FIXTURE_DIR}/<name>.sfc with its header checksum fixed.
# The default is a 32 KiB LoROM image with its header at file offset $7FC0.
function(tw_add_fixture name)
  cmake_parse_arguments(ARG "" "SOURCE;CONFIG;HEADER" "DEPENDS" ${ARGN})
  if(NOT ARG_HEADER)
    set(ARG_HEADER 0x7FC0)
  endif()
  if(NOT ARG_CONFIG)
    set(ARG_CONFIG "${TW_FIXTURE_SRC_DIR}/lorom32k.cfg")
  endif()
  set(src "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SOURCE}")
  set(obj "${TW_FIXTURE_DIR}/${name}.o")
  set(out "${TW_FIXTURE_DIR}/${name}.sfc")
  add_custom_command(OUTPUT "${out}"
    COMMAND "${CA65}" --cpu 65816 -I "${TW_FIXTURE_SRC_DIR}" -o "${obj}" "${src}"
    COMMAND "${LD65}" -C "${ARG_CONFIG}" -o "${out}" "${obj}"
    COMMAND tw_fix_checksum "${out}" ${ARG_HEADER}
    DEPENDS "${src}" "${ARG_CONFIG}" tw_fix_checksum ${ARG_DEPENDS}
    COMMENT "Assembling fixture ${name}.sfc"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY TW_FIXTURE_OUTPUTS "${out}")
  add_custom_target(fixture_${name} DEPENDS "${out}")
  add_dependencies(tw_fixtures fixture_${name})
endfunction()

# tw_add_fuzzer(<name> SOURCES <files...> [LIBS <targets...>] [SECONDS <n>] [SEEDS <dir>] [DICT <file>])
# A libFuzzer target (only in a TW_FUZZ build, which uses clang). It is also a CTest test with the
# label "fuzz" that runs the fuzzer for a few seconds from its seed corpus (SEEDS, read only; new
# inputs go to the build tree) with its dictionary. Each fuzzer lives in a folder of its own,
# ${CMAKE_BINARY_DIR}/fuzz/<name>, which is also its working folder; run.args there lists the
# seed corpus and dictionary arguments for longer runs (scripts/fuzz-long.sh).
function(tw_add_fuzzer name)
  if(NOT TW_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SECONDS;SEEDS;DICT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 20)
  endif()
  set(home "${CMAKE_BINARY_DIR}/fuzz/${name}")
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${home}")
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set(corpus "${home}/corpus")
  file(MAKE_DIRECTORY "${corpus}")
  set(extra "")
  if(ARG_DICT)
    list(APPEND extra "-dict=${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DICT}")
  endif()
  set(seeds "")
  if(ARG_SEEDS)
    set(seeds "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SEEDS}")
  endif()
  string(REPLACE ";" "\n" extra_lines "${extra}")
  file(WRITE "${home}/run.args" "${extra_lines}\n${seeds}\n")
  add_test(NAME fuzz_${name}
    COMMAND ${name} -max_total_time=${ARG_SECONDS} -rss_limit_mb=2048 -print_final_stats=1 ${extra} corpus ${seeds}
    WORKING_DIRECTORY "${home}")
  set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()
