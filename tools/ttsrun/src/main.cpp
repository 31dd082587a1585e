// ttsrun [--chart] [--phones] [--sprout] [--plain-reader] TEXT...
// Opens the rule program, adds each TEXT as one piece of input (the engine's "add text": only complete
// sentences are processed), then flushes, and prints what happened after each call.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "miravel/tts/klatt/param_track.h"
#include "miravel/tts/program/main.h"
#include "miravel/tts/program/phases.h"
#include "miravel/tts/program/plain_reader.h"
#include "miravel/tts/runtime/chart_text.h"
#include "miravel/tts/runtime/lfile.h"

using namespace miravel::tts;

namespace {

void usage()
{
    std::fputs("usage: ttsrun [--chart] [--phones] [--sprout] [--plain-reader] TEXT...\n"
               "  --chart   dump the chart after set-up and after every call\n"
               "  --phones  print the phoneme events\n"
               "  --sprout  print the pronunciation text\n"
               "  --plain-reader  read the text with the plain reader (a stand-in) instead of nothing\n",
               stderr);
}

void onPosition(void*, std::int16_t delta) { std::printf("input position +%d\n", delta); }

bool showPhones = false;

void onPhoneme(void*, const char (&name)[4], std::int32_t samples)
{
    if (showPhones)
        std::printf("phoneme %.4s %d\n", name, samples);
}

}  // namespace

int main(int argc, char** argv)
{
    bool showChart = false, showSprout = false, plainReader = false;
    std::vector<const char*> pieces;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--chart"))
            showChart = true;
        else if (!std::strcmp(argv[i], "--phones"))
            showPhones = true;
        else if (!std::strcmp(argv[i], "--sprout"))
            showSprout = true;
        else if (!std::strcmp(argv[i], "--plain-reader"))
            plainReader = true;
        else if (argv[i][0] == '-' && argv[i][1] == '-') {
            usage();
            return 2;
        } else
            pieces.push_back(argv[i]);
    }
    if (pieces.empty()) {
        usage();
        return 2;
    }

    if (plainReader) {
        installPlainTextReader();
        std::puts("stand-in: plain reader for readInputCharacters, readInputSentence, runTextPhase");
    }
    for (const std::string& name : missingPhases())
        std::printf("stand-in: %s\n", name.c_str());

    RuleProgram* p = progCreate();
    ParamTrackTable* tracks = nullptr;
    if (!p || paramTrackTableAlloc(&tracks) != 0 || ruleStart(*p, 0, nullptr) != 1) {
        std::fputs("ttsrun: cannot create the rule program\n", stderr);
        return 1;
    }
    p->host.tracks = tracks;
    p->host.inputPosition = onPosition;
    p->host.phoneme = onPhoneme;
    p->host.phonemeReports = true;
    p->pronunciationTextFlag.value = showSprout ? 1 : 0;

    auto report = [&](const char* call, int result) {
        std::printf("%s: %s%s\n", call, result == kProcSuccess ? "ok" : "failed",
                    ruleHasError(*p) ? " (error)" : "");
        if (showChart)
            std::fputs(chartDump(*p).c_str(), stdout);
        if (showSprout) {
            char buf[4096];
            std::int32_t n = 0;
            if (ruleTakeOutputText(p->engineIo->textPair, buf, sizeof buf - 1, &n) == 1 && n > 0)
                std::printf("sprout: %.*s\n", n, buf);
        }
    };

    report("set-up", runProgramSetup(*p));
    int status = 0;
    for (const char* piece : pieces) {
        ruleSetInputText(p->engineIo->textPair, piece);
        int r = processCompleteInput(*p);
        report((std::string("add \"") + piece + "\"").c_str(), r);
        status |= r;
    }
    int r = processAllInput(*p);
    report("flush", r);
    status |= r;
    runProgramClose(*p);
    progDestroy(p);
    paramTrackTableFree(&tracks);
    return status == 0 ? 0 : 1;
}
