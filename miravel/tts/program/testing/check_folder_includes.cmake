# The rule subsystem folders stand side by side: a file of one includes program/ headers, never a header
# of another rule folder (the registry's tables, under program/services/, are how they call each other).
# The one exception is a test that installs another folder's rules beside its own through that folder's
# install header (<folder>/<folder>.h), which its test binary links.
#   cmake -DPROGRAM=<miravel/tts/program> -P check_folder_includes.cmake
cmake_minimum_required(VERSION 3.20)
set(folders text wordclass pronunciation exceptions phonetic)
set(found "")
foreach(folder ${folders})
  file(GLOB_RECURSE files "${PROGRAM}/${folder}/*.h" "${PROGRAM}/${folder}/*.cpp" "${PROGRAM}/${folder}/*.def"
    "${PROGRAM}/${folder}/*.inc")
  foreach(file ${files})
    file(STRINGS "${file}" lines REGEX "^#include \"miravel/tts/program/[a-z_]+/")
    file(RELATIVE_PATH relative "${PROGRAM}" "${file}")
    foreach(line ${lines})
      string(REGEX REPLACE "^#include \"miravel/tts/program/([a-z_]+)/([^\"]*)\".*" "\\1;\\2" target "${line}")
      list(GET target 0 other)
      list(GET target 1 header)
      if(other STREQUAL folder OR NOT other IN_LIST folders)
        continue()
      endif()
      if(relative MATCHES "^${folder}/tests/" AND header STREQUAL "${other}.h")
        continue()
      endif()
      string(APPEND found "\n  ${relative}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "rule folders include each other's headers:${found}")
endif()
