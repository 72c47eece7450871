# Helpers shared by the module CMakeLists files.

# kovo_module(NAME DIR [DEPS ...]): a static library of every .cpp under DIR
# (recursively), except files named main.cpp, which belong to programs.
function(kovo_module name dir)
  cmake_parse_arguments(ARG "QT" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    # A module that has no code yet still exists as a target, so others can link it.
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# Compile options of the test programs, after the build type's. The tests do
# little work of their own (the libraries they call are built as the build
# type says), so -O0 halves their compile time and leaves the suite as fast.
set(KOVO_TEST_COMPILE_OPTIONS -O0 CACHE STRING "Extra compile options of the test programs")

# Headers nearly every test includes, compiled once per test program. ccache
# does not cache what uses a precompiled header unless told to, so the default
# is off when a compiler launcher is set.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(pch_default OFF)
else()
  set(pch_default ON)
endif()
option(KOVO_TEST_PCH "Precompile the headers every test includes" ${pch_default})
set(KOVO_TEST_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h> <filesystem> <fstream> <functional>
    <map> <sstream> <string> <vector>)

# kovo_tests(DIR [QT] LIBS...): one test program <folder>_tests of every
# DIR/*_test.cpp (files added later join at the next build). CTest runs the
# tests of each file as a test of its own, <folder>_<file stem>, each in its
# own process and in parallel; --test_file=NAME of the test main selects them.
# Every test needs the shipped programs (the kovo_programs fixture checks they
# are built); compiling a test waits for nothing but its own libraries' headers.
function(kovo_tests dir)
  cmake_parse_arguments(ARG "QT" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  get_filename_component(group ${dir} NAME)
  set(target ${group}_tests)
  add_executable(${target} ${sources})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_options(${target} PRIVATE ${KOVO_TEST_COMPILE_OPTIONS})
  target_link_libraries(${target} PRIVATE kovo_testsupport ${ARG_LIBS})
  if(KOVO_TEST_PCH)
    target_precompile_headers(${target} PRIVATE ${KOVO_TEST_PCH_HEADERS})
  endif()
  if(ARG_QT)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()
  foreach(src ${sources})
    get_filename_component(stem ${src} NAME_WE)
    get_filename_component(name ${src} NAME)
    add_test(NAME ${group}_${stem} COMMAND ${target} --test_file=${name})
    set_tests_properties(${group}_${stem} PROPERTIES TIMEOUT 300 LABELS ${group}
      FIXTURES_REQUIRED kovo_programs
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_ENABLE_HIGHDPI_SCALING=0;QT_SCALE_FACTOR=1;KOVO_MSGBOX=default;QTEST_FUNCTION_TIMEOUT=60000")
  endforeach()
endfunction()

# The test kovo_programs, which every other test requires (a CTest fixture):
# the tests run the shipped programs but building a test does not build them,
# so a run without them stops here with a clear word. Reads the programs from
# the kovo_programs target; called once every program has been added.
function(kovo_programs_fixture)
  get_target_property(programs kovo_programs MANUALLY_ADDED_DEPENDENCIES)
  set(files)
  foreach(p ${programs})
    list(APPEND files $<TARGET_FILE:${p}>)
  endforeach()
  add_test(NAME kovo_programs
    COMMAND ${CMAKE_COMMAND} -P ${PROJECT_SOURCE_DIR}/cmake/check_programs.cmake ${files})
  set_tests_properties(kovo_programs PROPERTIES FIXTURES_SETUP kovo_programs)
endfunction()
