# Small helpers so that every directory declares its targets the same way.
#
#   q_library(NAME <target> [SHARED|STATIC|OBJECT] SOURCES ... [INCLUDE <dir>]
#             [LINKS ...] [PRIVATE_LINKS ...])
#     A deliverable library. Shared unless told otherwise. INCLUDE is the
#     directory that holds include/<name>/ (defaults to ./include).
#
#   q_program(NAME <target> SOURCES ... [LINKS ...] [DESCRIPTION <text>])
#     A program, with its version information beside it (<file>.version: the project's
#     version, and the description, the program's name by default), which the programs'
#     About boxes read.
#
#   q_test(NAME <target> LABELS s01 [peer] [slow] SOURCES ... [LINKS ...]
#          [ENVIRONMENT VAR=value ...] [TIMEOUT seconds] [WHOLE] [DEPENDS <target> ...])
#     A GoogleTest program. Each case becomes its own ctest entry (so cases run
#     in parallel and each process reads its settings afresh) unless WHOLE is
#     given, in which case the program is one ctest entry. DEPENDS names the
#     programs and modules the test starts or loads, built before it. Its main
#     records skipped cases, which fail the program under CI (CI=true).
#
#   q_bench(NAME bench_<name> SOURCES ... [LINKS ...])
#     A Google Benchmark program (ending in QBENCH_MAIN, bench/support), built by the
#     test build (with QUENDAL_TEST_BENCHES=OFF only when a test DEPENDS on it) and by
#     `make bench`, which runs every bench_* program.

# The environment of the tests that read the stack size a thread really has: the C library
# would otherwise hand a new thread an ended one's cached stack of up to four times the
# size asked for (qtest/thread_stack.h).
set(QUENDAL_EXACT_THREAD_STACKS GLIBC_TUNABLES=glibc.pthread.stack_cache_size=0)

function(q_library)
  cmake_parse_arguments(Q "SHARED;STATIC;OBJECT" "NAME;INCLUDE" "SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
  set(kind SHARED)
  if(Q_STATIC)
    set(kind STATIC)
  elseif(Q_OBJECT)
    set(kind OBJECT)
  endif()
  add_library(${Q_NAME} ${kind} ${Q_SOURCES})
  if(NOT Q_INCLUDE)
    set(Q_INCLUDE ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  if(EXISTS ${Q_INCLUDE})
    target_include_directories(${Q_NAME} PUBLIC ${Q_INCLUDE})
  endif()
  target_include_directories(${Q_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  if(Q_LINKS)
    target_link_libraries(${Q_NAME} PUBLIC ${Q_LINKS})
  endif()
  if(Q_PRIVATE_LINKS)
    target_link_libraries(${Q_NAME} PRIVATE ${Q_PRIVATE_LINKS})
  endif()
endfunction()

function(q_program)
  cmake_parse_arguments(Q "" "NAME;DESCRIPTION" "SOURCES;LINKS" ${ARGN})
  add_executable(${Q_NAME} ${Q_SOURCES})
  target_include_directories(${Q_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  if(Q_LINKS)
    target_link_libraries(${Q_NAME} PRIVATE ${Q_LINKS})
  endif()
  if(NOT Q_DESCRIPTION)
    set(Q_DESCRIPTION ${Q_NAME})
  endif()
  file(GENERATE OUTPUT $<TARGET_FILE:${Q_NAME}>.version
       CONTENT "FileVersion=${PROJECT_VERSION}\nProductVersion=${PROJECT_VERSION}\nTranslation=0409 04e4\nProductName=Quendal\nFileDescription=${Q_DESCRIPTION}\n")
endfunction()

function(q_test)
  cmake_parse_arguments(Q "WHOLE;SERIAL" "NAME;TIMEOUT" "LABELS;SOURCES;LINKS;ENVIRONMENT;DEPENDS" ${ARGN})
  # With tests off the program is still declared (so a directory may set its
  # properties) but neither built by default nor registered with ctest.
  if(NOT QUENDAL_TESTS)
    add_executable(${Q_NAME} EXCLUDE_FROM_ALL ${Q_SOURCES})
    target_link_libraries(${Q_NAME} PRIVATE ${Q_LINKS} GTest::gtest qtest_main GTest::gmock)
    return()
  endif()
  add_executable(${Q_NAME} ${Q_SOURCES})
  target_include_directories(${Q_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${Q_NAME} PRIVATE ${Q_LINKS} GTest::gtest qtest_main GTest::gmock)
  if(Q_DEPENDS)
    add_dependencies(${Q_NAME} ${Q_DEPENDS})
  endif()
  if(NOT Q_TIMEOUT)
    set(Q_TIMEOUT 120)
  endif()
  # SERIAL: the cases run alone, for those that compare figures of the whole machine,
  # which tests running beside them would move.
  set(serial FALSE)
  if(Q_SERIAL)
    set(serial TRUE)
  endif()
  # Every test process gets a private home for files it writes; skipped cases are
  # recorded in one file of the build (tests/support/qtest_main.cpp).
  set(env "QUENDAL_TEST_ROOT=${CMAKE_BINARY_DIR}/testroot/${Q_NAME}"
          "QUENDAL_SKIP_LOG=${CMAKE_BINARY_DIR}/Testing/skipped.txt"
          "QUENDAL_BUILD_LIB=${CMAKE_BINARY_DIR}/lib"
          "QUENDAL_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
          ${Q_ENVIRONMENT})
  if(Q_WHOLE)
    add_test(NAME ${Q_NAME} COMMAND ${Q_NAME})
    set_tests_properties(${Q_NAME} PROPERTIES LABELS "${Q_LABELS}" TIMEOUT ${Q_TIMEOUT}
                         ENVIRONMENT "${env}" RUN_SERIAL ${serial})
  else()
    # gtest_discover_tests cannot pass a list-valued ENVIRONMENT through to the
    # discovered cases, so the environment travels as a launcher instead.
    set_property(TARGET ${Q_NAME} PROPERTY CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${env})
    gtest_discover_tests(${Q_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT ${Q_TIMEOUT} RUN_SERIAL ${serial})
    # Likewise only the first label would survive: set them all once the cases
    # are known, from a file ctest reads after the discovered list.
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${Q_NAME}_labels.cmake)
    file(WRITE ${labels_file}
         "foreach(t IN LISTS ${Q_NAME}_TESTS)\n"
         "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${Q_LABELS}\")\n"
         "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  endif()
endfunction()

function(q_bench)
  # The test build compiles every benchmark too, so that none can rot unnoticed; only
  # `make bench` (QUENDAL_BENCH) runs them.
  if(NOT QUENDAL_BENCH AND NOT QUENDAL_TESTS)
    return()
  endif()
  cmake_parse_arguments(Q "" "NAME" "SOURCES;LINKS" ${ARGN})
  if(NOT Q_NAME MATCHES "^bench_")
    message(FATAL_ERROR "benchmark ${Q_NAME}: benchmark programs are named bench_*")
  endif()
  # A second test tree (the optimised one) leaves out the benchmarks no test starts: the
  # sanitizer tree already keeps every one of them compiling.
  set(exclude "")
  if(NOT QUENDAL_BENCH AND NOT QUENDAL_TEST_BENCHES)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  add_executable(${Q_NAME} ${exclude} ${Q_SOURCES})
  target_include_directories(${Q_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${Q_NAME} PRIVATE ${Q_LINKS} qbench_support benchmark::benchmark)
endfunction()

#   q_fuzz(NAME <name> LABELS sNN SOURCES <entry.cpp> ... [LINKS ...] [INCLUDES <dir> ...])
#     The fuzz entry (LLVMFuzzerTestOneInput) of fuzz/<name>/ twice over: as the libFuzzer
#     program fuzz_<name> in the fuzz build (make fuzz, clang), and in the test build as
#     <name>_fuzz_replay_test, which runs every saved input of the archive
#     fuzz/<name>/corpus.tar.gz through the same entry under the sanitizers. An empty,
#     missing or unreadable archive fails the replay; a loose fuzz/<name>/corpus/ folder
#     stops the configure step until scripts/fuzz-corpus.sh has packed it.
function(q_fuzz)
  cmake_parse_arguments(Q "" "NAME" "LABELS;SOURCES;LINKS;INCLUDES" ${ARGN})
  set(corpus ${PROJECT_SOURCE_DIR}/fuzz/${Q_NAME}/corpus.tar.gz)
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/fuzz/${Q_NAME}/corpus)
    message(FATAL_ERROR "fuzz/${Q_NAME}/corpus/ is a loose corpus: the saved inputs of a fuzz "
                        "target live in fuzz/${Q_NAME}/corpus.tar.gz. Run "
                        "scripts/fuzz-corpus.sh pack ${Q_NAME} to fold it into the archive.")
  endif()
  if(QUENDAL_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(fuzz_${Q_NAME} ${Q_SOURCES})
    target_include_directories(fuzz_${Q_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${Q_INCLUDES}
                               ${PROJECT_SOURCE_DIR}/fuzz/support/include)
    target_link_options(fuzz_${Q_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${Q_NAME} PRIVATE ${Q_LINKS})
  endif()
  if(QUENDAL_TESTS)
    q_test(NAME ${Q_NAME}_fuzz_replay_test LABELS ${Q_LABELS} WHOLE
      SOURCES ${PROJECT_SOURCE_DIR}/tests/support/fuzz_replay.cpp ${Q_SOURCES}
      LINKS ${Q_LINKS} qtest_tar
      ENVIRONMENT QUENDAL_FUZZ_CORPUS=${corpus})
    target_include_directories(${Q_NAME}_fuzz_replay_test PRIVATE ${Q_INCLUDES}
                               ${PROJECT_SOURCE_DIR}/fuzz/support/include)
  endif()
endfunction()
