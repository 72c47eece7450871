# cmake -P check_programs.cmake FILE...: fails naming every FILE that is missing.
set(missing)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 3 ${last})
  if(NOT EXISTS "${CMAKE_ARGV${i}}")
    list(APPEND missing "${CMAKE_ARGV${i}}")
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "the tests run these programs, which are not built:\n  ${text}\n"
    "Build them first: cmake --build <build folder> (or --target kovo_programs).")
endif()
