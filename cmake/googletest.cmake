# GoogleTest for the tests: Debian's when it is installed; otherwise built
# from source, offline from the Debian source package when that is present.
# A GoogleTest built from source links no winhook_warnings, so it is
# compiled with its own.
find_package(GTest QUIET)
if(NOT TARGET GTest::gtest_main)
  include(FetchContent)
  if(NOT FETCHCONTENT_SOURCE_DIR_GOOGLETEST AND EXISTS /usr/src/googletest/CMakeLists.txt)
    set(FETCHCONTENT_SOURCE_DIR_GOOGLETEST /usr/src/googletest)
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  FetchContent_Declare(googletest
    URL https://github.com/google/googletest/archive/refs/tags/release-1.12.1.tar.gz)
  FetchContent_MakeAvailable(googletest)
endif()
include(GoogleTest)

# The options every gtest program of ours is listed with: when CTest runs,
# not at build time, so building needs no Wine; a hung child fails its own
# test, not the whole run.
set(WINHOOK_GTEST_ENV "")
if(CMAKE_CROSSCOMPILING)
  set(WINHOOK_GTEST_ENV ENVIRONMENT "WINEDEBUG=-all")
endif()

# A unit-test program: natively one CTest entry per test. Under Wine each
# entry is a Wine start of its own, which costs more than most unit tests
# take, and listing the tests is one more start that no retry covers: there
# the program is one entry that runs every test in one start. Its output
# still names each test that fails, and the windows test preset's second
# try runs the program whole again, so a test that fails twice still fails
# the run. A whole program takes under ten seconds there: the one test's
# TIMEOUT still leaves it ten times that.
function(winhook_add_unit_tests target)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES LABELS unit TIMEOUT 120 ${WINHOOK_GTEST_ENV})
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES LABELS unit TIMEOUT 120 ${WINHOOK_GTEST_ENV})
  endif()
endfunction()
