// ttsrun as a function, so that tests run exactly what the tool runs (with phases of their own installed).
#pragma once

// Takes the tool's command line (argv[0] is not read); prints what the tool prints. 0 when every engine
// call succeeded, 1 when one failed or the WAV could not be written, 2 for a bad command line.
int ttsrunMain(int argc, char** argv);

// ttsrun --baseform TEXT: prints createBaseform's code and, on success, the record's bytes and phones.
// 0 on success, 1 otherwise.
int ttsrunBaseform(const char* text);
