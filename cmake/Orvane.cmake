# Shared build settings and helpers for every folder.

set(ORV_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

add_compile_options(-Wall -Wextra)
# CI builds with ORV_WERROR=ON (scripts/setup passes the environment's ORV_WERROR): a new warning fails them.
option(ORV_WERROR "Treat every compiler warning as an error" OFF)
if(ORV_WERROR)
  add_compile_options(-Werror)
endif()
# Debug information is line tables by default (level 1): file and line for a backtrace, a sanitizer's
# report and a debugger's place, at two thirds of the compile time of full debug information (level 2, a
# debugger's view of variables: -DORV_DEBUG_LEVEL=2). Its sections are stored compressed: a full build with
# its tests stays small enough for a machine with little free disk.
set(ORV_DEBUG_LEVEL 1 CACHE STRING "Debug information: 1 line tables, 2 full (gcc -gN)")
add_compile_options(-g${ORV_DEBUG_LEVEL} -gz)
add_link_options(-gz)

set(ORV_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, 'address;undefined' or 'thread'")
if(ORV_SANITIZE)
  list(JOIN ORV_SANITIZE "," _orv_san)
  add_compile_options(-fsanitize=${_orv_san} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # GCC's maybe-uninitialized analysis gives false alarms inside the standard library once the
  # sanitizers instrument it; the plain build keeps the warning (clang has no such warning).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
  add_link_options(-fsanitize=${_orv_san})
endif()

# orv_plain_under_tsan(FOLDER... [SOURCES TARGET:FILE...]): in a ThreadSanitizer build, the libraries and
# tests below these folders, and the single source FILEs of TARGET (relative to the target's folder),
# are compiled without its instrumentation; they are still linked with its runtime, which sees every
# lock, event, thread and allocation. For code that starts no thread and keeps no state that threads
# share: the rule program, its runtime and the synthesizer, a recognizer's signal processing and scoring
# on its engine task's own buffers, a game's rasteriser on its own frame. Instrumenting such code finds
# nothing and makes the threaded tests that run it tens of times slower. Called once every folder has
# been added.
function(orv_plain_under_tsan)
  if(NOT "thread" IN_LIST ORV_SANITIZE)
    return()
  endif()
  cmake_parse_arguments(P "" "" "SOURCES" ${ARGN})
  foreach(entry IN LISTS P_SOURCES)
    string(REPLACE ":" ";" parts ${entry})
    list(GET parts 0 target)
    list(GET parts 1 file)
    get_target_property(dir ${target} SOURCE_DIR)
    set_source_files_properties(${dir}/${file} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS
                                -fno-sanitize=thread)
  endforeach()
  foreach(folder IN LISTS P_UNPARSED_ARGUMENTS)
    set(dirs ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
    while(dirs)
      list(POP_FRONT dirs dir)
      get_property(below DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
      list(APPEND dirs ${below})
      get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
      foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
          target_compile_options(${target} PRIVATE -fno-sanitize=thread)
        endif()
      endforeach()
    endwhile()
  endforeach()
endfunction()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# orv_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l1 l2] [PROPERTIES name value ...])
# Builds a GoogleTest executable and registers its cases with CTest, one CTest test per case.
# PROPERTIES go on every case (for example a fixture the cases share: FIXTURES_REQUIRED).
function(orv_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;LOCKS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # Test sources are most of what the build compiles, and their expanded assertions are costly to optimise:
  # they build at -Og (a third less compile time), the code they test keeps the build's level.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # LOCKS names resources that tests of different executables must not use at the same time
  # (xvfb: xvfb-run -a picks its display number racily).
  set(_locks)
  if(T_LOCKS)
    set(_locks RESOURCE_LOCK "${T_LOCKS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ${_locks} ${T_PROPERTIES})
  # Discovered tests take only one value per property, so labels go on the folder: every test
  # registered in it carries them.
  if(T_LABELS)
    set_property(DIRECTORY APPEND PROPERTY LABELS ${T_LABELS})
  endif()
endfunction()

# orv_subfolders(): add every direct subfolder of the current folder that has a CMakeLists.txt.
function(orv_subfolders)
  file(GLOB _children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _children)
  foreach(child IN LISTS _children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# The data compilers are Python scripts run at build time.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# orv_generate(NAME FOR target SCRIPT compiler.py OUTPUTS out... [ARGS arg...] [DEPENDS file...] [COMMENT text])
# Runs a data compiler at build time as `python3 SCRIPT ARGS...`, which writes OUTPUTS. The outputs'
# folders are made first; the script and DEPENDS are its inputs. The step becomes the custom target
# NAME, which FOR (and any target that reads the outputs: add_dependencies(... NAME)) is built after.
function(orv_generate name)
  cmake_parse_arguments(G "" "FOR;SCRIPT;COMMENT" "OUTPUTS;ARGS;DEPENDS" ${ARGN})
  get_filename_component(_script ${G_SCRIPT} ABSOLUTE)
  set(_mkdirs)
  foreach(out IN LISTS G_OUTPUTS)
    get_filename_component(_dir ${out} DIRECTORY)
    list(APPEND _mkdirs ${_dir})
  endforeach()
  list(REMOVE_DUPLICATES _mkdirs)
  if(NOT G_COMMENT)
    set(G_COMMENT "Running ${G_SCRIPT}")
  endif()
  add_custom_command(
    OUTPUT ${G_OUTPUTS}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_mkdirs}
    COMMAND ${Python3_EXECUTABLE} ${_script} ${G_ARGS}
    DEPENDS ${_script} ${G_DEPENDS}
    COMMENT "${G_COMMENT}"
    VERBATIM)
  add_custom_target(${name} DEPENDS ${G_OUTPUTS})
  if(G_FOR)
    add_dependencies(${G_FOR} ${name})
  endif()
endfunction()

# orv_refusal_check(NAME SCRIPT compiler.py ARGS arg... REFUSES message [LABELS label...])
# A test that a data compiler refuses a bad input: run as `python3 SCRIPT ARGS...` it must fail and
# print the message (a regular expression, usually naming the refused line).
function(orv_refusal_check name)
  cmake_parse_arguments(R "" "SCRIPT;REFUSES" "ARGS;LABELS" ${ARGN})
  get_filename_component(_script ${R_SCRIPT} ABSOLUTE)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} "-DORV_COMMAND=${Python3_EXECUTABLE};${_script};${R_ARGS}"
      "-DORV_REFUSES=${R_REFUSES}" -P ${ORV_CMAKE_DIR}/refusal_check.cmake)
  if(R_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${R_LABELS}")
  endif()
endfunction()

# The fuzz targets of the readers of outside data (files, texts, archives; see tools/reader-fuzz.sh).
option(ORV_READER_FUZZ "Build the fuzz targets of the readers of outside data (clang only)" OFF)

# orv_fuzzer(NAME SOURCES a.cpp LIBS lib... [INCLUDES dir...] [DEFINES D...] [COVERAGE lib...])
# A libFuzzer program (clang only, see tools/fuzz-build.sh); the COVERAGE libraries are built with the
# fuzzer's coverage feedback.
function(orv_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;INCLUDES;DEFINES;COVERAGE" ${ARGN})
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "the fuzz target ${name} needs clang (CXX=clang++)")
  endif()
  foreach(lib IN LISTS F_COVERAGE)
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${name} PRIVATE ${F_INCLUDES})
  target_compile_definitions(${name} PRIVATE ${F_DEFINES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
endfunction()
