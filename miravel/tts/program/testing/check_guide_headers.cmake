# The rule guide names every header a rule procedure reaches for: each helper header of a rule folder
# (<folder>/src/*.h) and each program/ or runtime/ header the rule folders' sources include; and every file
# of the tree it names by a path from the repository's root (or as it is included) exists.
#   cmake -DGUIDE=<RULES.md> -DROOT=<repository> -P check_guide_headers.cmake
cmake_minimum_required(VERSION 3.20)
file(READ "${GUIDE}" guide)
set(program "${ROOT}/miravel/tts/program")
set(missing "")
set(checked "")

# A header counts as named when it stands in backticks, alone or at the end of a path.
function(expect_named header where)
  if("${header}" IN_LIST checked)
    return()
  endif()
  set(checked ${checked} "${header}" PARENT_SCOPE)
  string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" pattern "${header}")
  if(NOT guide MATCHES "`([^`\n]*/)?${pattern}`")
    set(missing "${missing}\n  ${header} (${where})" PARENT_SCOPE)
  endif()
endfunction()

foreach(folder text wordclass pronunciation exceptions phonetic)
  file(GLOB helpers RELATIVE "${program}/${folder}" "${program}/${folder}/src/*.h")
  foreach(helper ${helpers})
    expect_named("${helper}" "a helper header of ${folder}/")
  endforeach()
  file(GLOB_RECURSE sources "${program}/${folder}/src/*" "${program}/${folder}/include/*")
  foreach(source ${sources})
    file(STRINGS "${source}" lines REGEX "^#include \"miravel/tts/(program|runtime)/[a-z_]+\\.h\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^#include \"miravel/tts/(program|runtime)/([a-z_]+\\.h)\".*" "\\2" header "${line}")
      expect_named("${header}" "included by ${folder}/")
    endforeach()
  endforeach()
endforeach()
if(missing)
  message(FATAL_ERROR "the rule guide does not name these headers:${missing}")
endif()

# Paths from the repository's root that the guide names exist.
string(REGEX MATCHALL "`miravel/[A-Za-z0-9_./-]+\\.(h|cpp|txt|md|cmake)`" paths "${guide}")
foreach(path ${paths})
  string(REPLACE "`" "" path "${path}")
  # An include path names a header below one of the libraries' include folders.
  file(GLOB as_included "${ROOT}/miravel/tts/*/include/${path}" "${ROOT}/miravel/tts/program/*/include/${path}")
  if(NOT EXISTS "${ROOT}/${path}" AND NOT as_included)
    message(FATAL_ERROR "the rule guide names ${path}, which does not exist")
  endif()
endforeach()
