# Checks that the miravel binary (MIRAVEL_BINARY) carries the real recognizer, speech output and baseform
# generation and none of the unit tests' recording fakes (src/speechfake.cpp, src/baseformfake.cpp), nor
# the files only the tests make (a packed song, a song's tag: compat/soundlib/tests/support).
#
# The fakes live in one object file each, and the baseform fake calls the speech fake: had the linker taken
# any fake function, the fake's own control functions (namespace miravel::app::speechfake) came with it.
# Where the binary has line information, each engine function must also come from a source file that is not
# a fake's.
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -C --defined-only ${MIRAVEL_BINARY} RESULT_VARIABLE rc OUTPUT_VARIABLE symbols
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm cannot read ${MIRAVEL_BINARY}: ${err}")
endif()

if(symbols MATCHES "miravel::app::speechfake::([A-Za-z]+)")
  message(FATAL_ERROR "the binary holds the recording fake's miravel::app::speechfake::${CMAKE_MATCH_1}")
endif()

if(symbols MATCHES "orv::soundlib::[a-z]+::(gzipped|id3v2Tag|extensionOf|ManualSink)")
  message(FATAL_ERROR "the binary holds the tests' orv::soundlib helper ${CMAKE_MATCH_1}")
endif()

# One function of each interface the player calls, as the real libraries define them.
set(required
    "esrCreate(" "esrStartEngineTask(" "esrRecoStartListening(" "esrRecoStopListening(" "esrEnqueuePCM("
    "esrVmgrRegisterVocabSet(" "esrVmgrQueryPhraseText(" "esrVmgrAddBaseformToList(" "esrAcbfInitialize("
    "miravel::tts::qviNewEx(" "miravel::tts::qviAddText(" "miravel::tts::qviSynchronize("
    "miravel::tts::qviDelete(" "miravel::baseform::createBaseform(")
foreach(name IN LISTS required)
  string(FIND "${symbols}" " T ${name}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the binary does not define ${name}...)")
  endif()
endforeach()

execute_process(COMMAND ${NM} -l -C --defined-only ${MIRAVEL_BINARY} RESULT_VARIABLE rc OUTPUT_VARIABLE located
                ERROR_QUIET)
if(rc EQUAL 0)
  string(REPLACE "\n" ";" lines "${located}")
  foreach(line IN LISTS lines)
    if(line MATCHES " T (esr|miravel::tts::qvi|miravel::baseform::createBaseform)"
       AND line MATCHES "(speechfake|baseformfake)\\.cpp")
      message(FATAL_ERROR "a fake defines an engine function: ${line}")
    endif()
  endforeach()
endif()
message(STATUS "miravel links the real engines and no recording fake")
