# Shared CMake helpers.

# swf_glob_library(NAME <target> TYPE STATIC|SHARED DIRS <dir>... [RECURSE])
# Builds a library from every .cpp/.c below the given folders, so that adding a
# module never means editing a shared build file. A folder set with no sources
# yet gives an INTERFACE target, so dependants link from the first day.
function(swf_glob_library)
  cmake_parse_arguments(A "RECURSE" "NAME;TYPE" "DIRS;INCLUDES" ${ARGN})
  set(srcs "")
  foreach(d ${A_DIRS})
    if(A_RECURSE)
      file(GLOB_RECURSE s CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    else()
      file(GLOB s CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    endif()
    list(APPEND srcs ${s})
  endforeach()
  if(srcs)
    add_library(${A_NAME} ${A_TYPE} ${srcs})
    target_include_directories(${A_NAME} PUBLIC ${A_DIRS} ${A_INCLUDES})
  else()
    add_library(${A_NAME} INTERFACE)
    target_include_directories(${A_NAME} INTERFACE ${A_DIRS} ${A_INCLUDES})
  endif()
endfunction()

# swf_add_gtest(<target> LABEL <label> SOURCES ... LIBS ...)
# One GoogleTest executable; its tests are discovered before the run and carry
# the label that decides which CI flavour runs them:
#   unit, e2e         - sanitizer flavour
#   realheap, conformance - normal flavour
#   heavy, bench, tsan    - by hand only (built by the target <label>_checks)
# Tests find the folders through SWF_SOURCE_DIR (environment) or the compiled-in
# SWF_SOURCE_DIR_DEFAULT / SWF_BUILD_DIR_DEFAULT.
function(swf_add_gtest target)
  cmake_parse_arguments(A "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT A_SOURCES)
    return()
  endif()
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  find_package(GTest REQUIRED)
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main)
  if(SWF_SANITIZE)
    # The code under test keeps both sanitizers; the test code itself (gtest-heavy, slow to
    # compile instrumented) keeps AddressSanitizer only, which keeps CI within its time.
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
  # The folders are also compiled in, for tests run outside CTest.
  target_compile_definitions(${target} PRIVATE
    SWF_SOURCE_DIR_DEFAULT="${PROJECT_SOURCE_DIR}" SWF_BUILD_DIR_DEFAULT="${PROJECT_BINARY_DIR}")
  include(GoogleTest)
  swf_by_hand(${A_LABEL} ${target})
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS ${A_LABEL}
               ENVIRONMENT "SWF_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# swf_add_test_folder(<prefix> <folder> LIBS ...)
# Makes one test executable per label from the files of a folder, by file-name suffix:
#   *_test.cpp -> unit, *_e2e_test.cpp -> e2e, *_realheap_test.cpp -> realheap,
#   *_conformance_test.cpp -> conformance, *_heavy_test.cpp -> heavy.
# Adding a test file never means editing a shared build file.
function(swf_add_test_folder prefix folder)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  foreach(label e2e realheap conformance heavy)
    set(mine "")
    foreach(f ${all})
      if(f MATCHES "_${label}_test\\.cpp$")
        list(APPEND mine ${f})
        list(REMOVE_ITEM all ${f})
      endif()
    endforeach()
    swf_add_gtest(${prefix}_${label}_tests LABEL ${label} SOURCES ${mine} LIBS ${A_LIBS})
  endforeach()
  swf_add_gtest(${prefix}_tests LABEL unit SOURCES ${all} LIBS ${A_LIBS})
endfunction()

# swf_by_hand(<label> <target>...)
# For a label run by hand (heavy, bench, perf, tsan): the targets its tests run become part of
# <label>_checks. A test program is listed only once it is built, so `ctest -L <label>` in a folder
# where it is not finds nothing; other labels are left alone.
function(swf_by_hand label)
  if(TARGET ${label}_checks)
    add_dependencies(${label}_checks ${ARGN})
  endif()
endfunction()
