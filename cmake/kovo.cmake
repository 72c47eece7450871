# Helpers shared by the module CMakeLists files.

# Precompiled headers: the standard headers most files include, Qt's for the
# window code and GoogleTest's for the tests, each compiled once per target
# instead of once per file. ccache does not cache what uses a precompiled
# header unless told to, so the default is off when a compiler launcher is set.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(pch_default OFF)
else()
  set(pch_default ON)
endif()
option(KOVO_PCH "Precompile the headers most files of a target include" ${pch_default})
# GCC 12 loses the system-header status of what a precompiled header holds
# and then reports the inlined copies of std::string's operator+ as out of
# bounds (the false warnings of GCC bug 105651's family) in files using it.
set(KOVO_PCH_OPTIONS)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(KOVO_PCH_OPTIONS -Wno-array-bounds -Wno-stringop-overflow)
endif()
set(KOVO_PCH_HEADERS <algorithm> <cstdint> <cstdio> <cstring> <filesystem> <fstream> <functional>
    <map> <memory> <mutex> <optional> <sstream> <string> <string_view> <vector>)
set(KOVO_QT_PCH_HEADERS <QApplication> <QCheckBox> <QComboBox> <QFontMetrics> <QImage>
    <QKeyEvent> <QLineEdit> <QMessageBox> <QMouseEvent> <QPainter> <QPointer> <QPushButton>
    <QRadioButton> <QTextEdit> <QTimer> <QTreeWidget> <QWidget>)
set(KOVO_TEST_PCH_HEADERS <gtest/gtest.h>)  # no test uses gmock

# True in `out` when a target is window code: marked QT (`qt`) or linking a
# target that is (whose headers then bring Qt's along).
function(kovo_uses_qt out qt)
  get_property(qt_targets GLOBAL PROPERTY KOVO_QT_TARGETS)
  set(result ${qt})
  foreach(lib ${ARGN})
    if(lib IN_LIST qt_targets OR lib MATCHES "^Qt6::")
      set(result ON)
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# kovo_pch(TARGET KIND): TARGET's precompiled header, one per KIND (lib,
# lib_qt, test, test_qt), whose targets are built with the same options and
# can share it. Its owner is a target of its own that compiles nothing else,
# so sharing it makes nobody wait for another's code. Clang wants every macro
# of the command line to match the header's, so it gets one per target.
function(kovo_pch target kind)
  if(NOT KOVO_PCH)
    return()
  endif()
  set(headers ${KOVO_PCH_HEADERS})
  set(libs)
  if(kind MATCHES "^test")
    list(PREPEND headers ${KOVO_TEST_PCH_HEADERS})
    list(APPEND libs kovo_testsupport)
  endif()
  if(kind MATCHES "qt$")
    list(APPEND headers ${KOVO_QT_PCH_HEADERS})
    list(APPEND libs Qt6::Widgets)
  endif()
  target_compile_options(${target} PRIVATE ${KOVO_PCH_OPTIONS})
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_precompile_headers(${target} PRIVATE ${headers})
    return()
  endif()
  set(owner kovo_pch_${kind})
  if(NOT TARGET ${owner})
    add_library(${owner} OBJECT ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
    target_include_directories(${owner} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${owner} PRIVATE ${libs})
    if(kind MATCHES "^test")
      target_compile_options(${owner} PRIVATE ${KOVO_TEST_COMPILE_OPTIONS})
    endif()
    target_compile_options(${owner} PRIVATE ${KOVO_PCH_OPTIONS})
    target_precompile_headers(${owner} PRIVATE ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

# kovo_module(NAME DIR [QT] [DEPS ...]): a static library of every .cpp under DIR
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
  kovo_uses_qt(qt "${ARG_QT}" ${ARG_DEPS})
  if(qt)
    set_property(GLOBAL APPEND PROPERTY KOVO_QT_TARGETS ${name})
  endif()
  if(qt)
    kovo_pch(${name} lib_qt)
  else()
    kovo_pch(${name} lib)
  endif()
endfunction()

# Compile options of the test programs, after the build type's. The tests do
# little work of their own (the libraries they call are built as the build
# type says), so -O0 halves their compile time and leaves the suite as fast.
set(KOVO_TEST_COMPILE_OPTIONS -O0 CACHE STRING "Extra compile options of the test programs")

# kovo_tests(DIR [QT] LIBS... [SHARDS STEM COUNT...]): one test program
# <folder>_tests of every DIR/*_test.cpp (files added later join at the next
# build). CTest runs the tests of each file as a test of its own,
# <folder>_<file stem>, each in its own process and in parallel;
# --test_file=NAME of the test main selects them. A long file named in SHARDS
# runs as COUNT tests, <folder>_<file stem>_<i>of<COUNT>, that share its tests
# out between them by GoogleTest's sharding, so they go side by side; they
# start first, since a run without CTest's timings of an earlier one would
# otherwise start them last and wait for them.
# Every test needs the shipped programs (the kovo_programs fixture checks they
# are built); compiling a test waits for nothing but its own libraries' headers.
function(kovo_tests dir)
  cmake_parse_arguments(ARG "QT" "" "LIBS;SHARDS" ${ARGN})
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
  kovo_uses_qt(qt "${ARG_QT}" ${ARG_LIBS})
  if(qt)
    kovo_pch(${target} test_qt)
  else()
    kovo_pch(${target} test)
  endif()
  if(ARG_QT)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()
  set(env "QT_QPA_PLATFORM=offscreen;QT_ENABLE_HIGHDPI_SCALING=0;QT_SCALE_FACTOR=1;KOVO_MSGBOX=default;QTEST_FUNCTION_TIMEOUT=60000")
  foreach(src ${sources})
    get_filename_component(stem ${src} NAME_WE)
    get_filename_component(name ${src} NAME)
    list(FIND ARG_SHARDS ${stem} at)
    set(count 1)
    if(at GREATER -1)
      math(EXPR at "${at} + 1")
      list(GET ARG_SHARDS ${at} count)
    endif()
    foreach(i RANGE 1 ${count})
      if(count EQUAL 1)
        set(test ${group}_${stem})
        set(test_env ${env})
      else()
        set(test ${group}_${stem}_${i}of${count})
        math(EXPR index "${i} - 1")
        set(test_env "${env};GTEST_TOTAL_SHARDS=${count};GTEST_SHARD_INDEX=${index}")
      endif()
      add_test(NAME ${test} COMMAND ${target} --test_file=${name})
      set_tests_properties(${test} PROPERTIES TIMEOUT 300 LABELS ${group}
        FIXTURES_REQUIRED kovo_programs ENVIRONMENT "${test_env}")
      if(count GREATER 1)
        set_tests_properties(${test} PROPERTIES COST 100)
      endif()
    endforeach()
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
