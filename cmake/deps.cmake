# Third-party code, never kept in the repository:
#  - GoogleTest from Debian's googletest sources (/usr/src/googletest), built per preset;
#  - SQLite: Debian's libsqlite3-dev on the host; for Windows the amalgamation that
#    scripts/setup builds from Debian's sqlite3 source package into KZ8_DEPS_DIR;
#  - Google Benchmark from Debian's libbenchmark-dev (host only).

if(KZ8_TESTS)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
  endif()
  if(WIN32)
    target_compile_options(gtest PRIVATE -g0 -O1)
  endif()
endif()

if(WIN32)
  file(GLOB KZ8_SQLITE_DIRS LIST_DIRECTORIES true "${KZ8_DEPS_DIR}/sqlite-*")
  list(SORT KZ8_SQLITE_DIRS)
  list(POP_BACK KZ8_SQLITE_DIRS KZ8_SQLITE_DIR)
  if(KZ8_SQLITE_DIR AND EXISTS "${KZ8_SQLITE_DIR}/sqlite3.c")
    add_library(sqlite3 STATIC "${KZ8_SQLITE_DIR}/sqlite3.c")
    target_include_directories(sqlite3 SYSTEM PUBLIC "${KZ8_SQLITE_DIR}")
    target_compile_definitions(sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION SQLITE_DQS=0)
    target_compile_options(sqlite3 PRIVATE -w)
    add_library(SQLite::SQLite3 ALIAS sqlite3)
    message(STATUS "SQLite amalgamation: ${KZ8_SQLITE_DIR}")
  else()
    message(FATAL_ERROR "SQLite amalgamation not found under ${KZ8_DEPS_DIR}: run scripts/setup")
  endif()
else()
  find_package(SQLite3 REQUIRED)
  if(KZ8_BENCHMARKS)
    find_package(benchmark QUIET)
  endif()
endif()
