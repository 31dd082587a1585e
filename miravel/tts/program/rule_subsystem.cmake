# orv_rule_subsystem(FOLDER): the library of one rule subsystem folder below miravel/tts/program, named
# miravel_tts_program_FOLDER, from every src/*.cpp, with include/ public; and its test binary from every
# tests/*.cpp. A new source or test file joins at the next build without a CMake edit.
function(orv_rule_subsystem folder)
  set(lib miravel_tts_program_${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${lib} STATIC ${sources})
  target_include_directories(${lib} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${lib} PUBLIC miravel_tts_program ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests)
    orv_test(${lib}_tests SOURCES ${tests} LIBS ${lib} miravel_tts_program_testing LABELS tts)
  endif()
endfunction()
