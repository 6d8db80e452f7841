# Project-wide flags and the helpers every area uses to declare its library and tests.
#
#   kz8_library(name [PORTABLE] SOURCES ... [DEPS ...] [WIN_SOURCES ...] [HOST_SOURCES ...]
#               [SEPARATE_SOURCES ...] [WIN_SEPARATE_SOURCES ...] [UNITY_FLAGS ...] [WIN_DEPS ...]
#               [HOST_DEPS ...])
#     A static library of one area. PORTABLE libraries include no Windows header and are built
#     by the host preset too; the others only by the Windows presets. WIN_SOURCES and
#     HOST_SOURCES are the small OS-specific halves of a portable library. SEPARATE_SOURCES
#     (any preset) and WIN_SEPARATE_SOURCES (the Windows presets) stay objects of their own in the
#     units' builds; UNITY_FLAGS are added there.
#     WIN_DEPS and HOST_DEPS are linked by the Windows and the host builds only.
#   kz8_test(name SOURCES ... [DEPS ...] [PORTABLE] [DESKTOP] [LABELS ...])
#     One GoogleTest program registered with CTest (under Wine for win64). DESKTOP: it shows
#     windows and checks their activation and focus, so it never runs beside another such program.
#   kz8_benchmark(name SOURCES ... [DEPS ...])   host only, Google Benchmark.

set(KZ8_WINDOWS ${WIN32})
set(KZ8_HOST NOT ${WIN32})
include(${CMAKE_CURRENT_LIST_DIR}/test_times.cmake)

# Libraries are thin archives (their objects stay where they were compiled, named by path): every
# build folder would otherwise hold each object twice.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()

set(KZ8_WARNINGS -Wall -Wextra)
if(KZ8_WERROR)
  list(APPEND KZ8_WARNINGS -Werror)
endif()

# The 64-bit Windows build is the one the tests run in, under Wine; the shipped 32-bit build keeps
# its optimisation and debug information. Compiled at -O1 without debug information it builds in
# about 0.8 of the time, with the same SSE arithmetic and so the same results. The build of the
# benchmarks run under Wine (KZ8_SHIPPED_OPTIMISATION, preset win64-bench) compiles at the shipped
# build's -O2, without debug information, which changes no code.
if(WIN32 AND KZ8_TESTS)
  if(KZ8_SHIPPED_OPTIMISATION)
    set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -DNDEBUG")
    set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -DNDEBUG")
  else()
    set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -DNDEBUG")
    set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -DNDEBUG")
  endif()
endif()

# The native builds link with LLVM's linker: their larger sanitized test programs link in about
# half the CPU time GNU ld takes. (For the MinGW builds it gains nothing measurable.)
if(NOT WIN32)
  add_link_options(-fuse-ld=lld)
endif()

if(KZ8_COVERAGE)
  # Each program writes its counts beside its objects when it ends (the Windows programs, which
  # end without running exit handlers, write them in process_end: KZ8_COVERAGE). Plain counters,
  # though threads share them: a count two threads raise at once may lose one, but a line that ran
  # never reads zero, and atomic counters made the instrumented game draw a few frames a second.
  # No early inlining: it runs before the counters are added, so a small function (an accessor, a
  # lambda) it inlined into every caller would have no count of its own in the Windows build (-O1).
  add_compile_options(--coverage -fprofile-update=single -fno-early-inlining)
  add_compile_definitions(KZ8_COVERAGE)
  add_link_options(--coverage)
endif()

if(WIN32)
  # Same SSE arithmetic in the 32-bit and 64-bit builds, so results match bit for bit.
  add_compile_options(-msse2 -mfpmath=sse -ffp-contract=off)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
  add_link_options(-static -static-libgcc -static-libstdc++)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
    add_link_options(-Wl,--large-address-aware)
  endif()
else()
  add_compile_options(-ffp-contract=off)
  if(KZ8_SANITIZE)
    add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined,float-cast-overflow)
    # Each of the hundred sanitized programs carries every library it links: linked as a plain
    # executable it needs no run-time relocations for the sanitizers' data (a third of its size)
    # and its debug information is kept compressed; the sanitizers' reports still name files and
    # lines. The build folder so takes about 0.6 of the space.
    add_link_options(-no-pie -Wl,--compress-debug-sections=zlib)
    # The null and alignment checks share one record per memory access, which AddressSanitizer
    # then pads as it pads every global: half of each program's size, and the host build folder
    # outgrew a CI machine's disk. A null access still stops the program (AddressSanitizer
    # reports the fault with its stack); x86 reads unaligned data as it is. Each function and
    # datum in its own section lets the linker drop what a program never reaches. Together the
    # build folder takes under half the space.
    add_compile_options(-fno-sanitize=null,alignment -ffunction-sections -fdata-sections)
    add_link_options(-Wl,--gc-sections)
  endif()
  if(KZ8_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
  endif()
endif()

# Test programs' own files (the code under test keeps the project's flags): compiled often and
# run briefly, on Windows unoptimised and without debug information (-O0 compiles them in about
# 0.8 of the time -O1 takes), natively with line tables only (-g1: a sanitizer's report still
# names files and lines, in about 0.9 of the time full debug information takes).
# In a unity build every file is an included one, for which GCC warns about the test classes
# deriving from a fixture of the file's anonymous namespace; that is safe within one program.
set(KZ8_TEST_UNITY_BATCH 32)
set(KZ8_TEST_FLAGS -Wno-subobject-linkage)
if(WIN32)
  list(APPEND KZ8_TEST_FLAGS -g0 -O0)
else()
  list(APPEND KZ8_TEST_FLAGS -g1)
endif()

set(KZ8_LIBRARY_UNITY_BATCH 16)

function(kz8_library name)
  cmake_parse_arguments(A "PORTABLE" "" "SOURCES;DEPS;WIN_SOURCES;HOST_SOURCES;SEPARATE_SOURCES;WIN_SEPARATE_SOURCES;UNITY_FLAGS;WIN_DEPS;HOST_DEPS" ${ARGN})
  if(NOT A_PORTABLE AND NOT WIN32)
    return()
  endif()
  set(srcs ${A_SOURCES} ${A_SEPARATE_SOURCES})
  if(WIN32)
    list(APPEND srcs ${A_WIN_SOURCES} ${A_WIN_SEPARATE_SOURCES})
    list(APPEND A_SEPARATE_SOURCES ${A_WIN_SEPARATE_SOURCES})
  else()
    list(APPEND srcs ${A_HOST_SOURCES})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${KZ8_WARNINGS})
  # Every build compiles a library's files in units of up to 16, in about half the time; the
  # shipped build so links the same units the 64-bit tests run. File-scope names must not repeat
  # within a library. A program links a unit whole where it used to take one file's object: a
  # file that some program replaces with a double, or that calls into what only some programs
  # link, is listed in SEPARATE_SOURCES.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KZ8_LIBRARY_UNITY_BATCH})
  if(A_SEPARATE_SOURCES)
    set_source_files_properties(${A_SEPARATE_SOURCES} TARGET_DIRECTORY ${name} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  if(A_UNITY_FLAGS)
    target_compile_options(${name} PRIVATE ${A_UNITY_FLAGS})
  endif()
  if(WIN32)
    list(APPEND A_DEPS ${A_WIN_DEPS})
  else()
    list(APPEND A_DEPS ${A_HOST_DEPS})
  endif()
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY KZ8_LIBRARIES ${name})
endfunction()

# The one precompiled GoogleTest header of a build, compiled with exactly the test programs'
# flags (GCC refuses a header built with others, and -Werror makes that refusal an error).
function(kz8_test_precompiled_header)
  if(TARGET kz8_test_pch)
    return()
  endif()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/kz8_test_pch.cpp CONTENT "// Carries the test programs' precompiled header.\n")
  add_library(kz8_test_pch OBJECT ${CMAKE_BINARY_DIR}/kz8_test_pch.cpp)
  target_compile_options(kz8_test_pch PRIVATE ${KZ8_WARNINGS} ${KZ8_TEST_FLAGS})
  target_link_libraries(kz8_test_pch PRIVATE GTest::gtest)
  target_precompile_headers(kz8_test_pch PRIVATE <gtest/gtest.h>)
endfunction()

function(kz8_test name)
  cmake_parse_arguments(A "PORTABLE;DESKTOP" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT A_PORTABLE AND NOT WIN32)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${KZ8_WARNINGS} ${KZ8_TEST_FLAGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} kz8_test_support GTest::gtest)
  # Most of a test file's compile is GoogleTest's header and what every file instantiates
  # again: a program's files (up to 32) are compiled in one unit, so file-scope names must not
  # repeat within a test program. Every build reads the header from one precompiled copy for
  # all its test programs (the cross compilers run natively, so their headers load like the
  # host compiler's).
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KZ8_TEST_UNITY_BATCH})
  kz8_test_precompiled_header()
  target_precompile_headers(${name} REUSE_FROM kz8_test_pch)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  # A hang fails under the program's own name within a time that fits the program
  # (cmake/test_times.cmake), not after minutes: most programs take seconds.
  if(NOT A_TIMEOUT)
    kz8_test_timeout(${name} A_TIMEOUT)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS "${A_LABELS}")
  # The test display is one desktop: a window of one program that takes the activation takes
  # the keyboard focus from another's.
  if(A_DESKTOP AND WIN32)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK kz8_desktop)
  endif()
  # 64-bit tests load the test shader compiler from their own folder (tools/d3dcompiler).
  if(COMMAND kz8_place_test_d3dcompiler)
    kz8_place_test_d3dcompiler(${name})
  endif()
endfunction()

# One fuzz target's replay over its kept corpus, a host test; in the clang build that
# scripts/fuzz configures with KZ8_LIBFUZZER, also the same target with libFuzzer, named as the
# replay less "_replay":
#   kz8_fuzz_replay(name SOURCES ... DEPS ... CORPUS folder)
function(kz8_fuzz_replay name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  if(WIN32 OR NOT KZ8_TESTS)
    return()
  endif()
  string(REGEX REPLACE "_replay$" "" fuzzer ${name})
  string(REGEX REPLACE "^fuzz_" "" short ${fuzzer})
  set_property(GLOBAL APPEND PROPERTY KZ8_FUZZ_TARGETS "${short} ${A_CORPUS}")
  if(KZ8_LIBFUZZER)
    add_executable(${fuzzer} ${A_SOURCES})
    target_link_libraries(${fuzzer} PRIVATE ${A_DEPS})
    target_link_options(${fuzzer} PRIVATE -fsanitize=fuzzer)
  endif()
  # One driver object for every target (compiled once, not once a target).
  if(NOT TARGET kz8_fuzz_driver)
    add_library(kz8_fuzz_driver OBJECT ${PROJECT_SOURCE_DIR}/tests/launcher/fuzz/fuzz_driver.cpp)
    target_compile_options(kz8_fuzz_driver PRIVATE ${KZ8_WARNINGS} -g1)
  endif()
  add_executable(${name} ${A_SOURCES})
  # Line tables are all a sanitizer's report of a replayed input needs.
  target_compile_options(${name} PRIVATE ${KZ8_WARNINGS} -g1)
  target_link_libraries(${name} PRIVATE ${A_DEPS} kz8_fuzz_driver)
  add_test(NAME ${name} COMMAND ${name} ${A_CORPUS})
  set_tests_properties(${name} PROPERTIES TIMEOUT 60 LABELS fuzz)
endfunction()

function(kz8_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(WIN32 OR NOT KZ8_BENCHMARKS OR NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  # Line tables only, as the test programs: enough for a profile or a sanitizer's report.
  target_compile_options(${name} PRIVATE ${KZ8_WARNINGS} -g1)
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
  # support/bench_ratio.h: the ratio against the reference, printed after the runs.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endfunction()

# Adds every child folder that has a CMakeLists.txt, in name order, so that a new area needs
# no edit of its parent.
function(kz8_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
