// quorbin_recsim: the recorder simulator.
//   quorbin_recsim SCENARIO.ini OUTPUT_DIR
// writes OUTPUT_DIR/<name>.img (a YDT disk image), <name>.json (the
// manifest) and, when the scenario asks for it, <name>_backup/ (a backup
// folder with index.dat).
#include <cstdio>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "Recorder.h"
#include "Scenario.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SCENARIO.ini OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR);
    CScenario s;
    std::string error;
    if (!LoadScenario(argv[1], &s, &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    CRecorderOutput out;
    if (!RunRecorder(s, argv[2], &out, &error)) {
        std::fprintf(stderr, "%s: %s\n", s.name.c_str(), error.c_str());
        return 1;
    }
    std::printf("%s\n", out.manifest.c_str());
    if (!out.image.empty())
        std::printf("%s\n", out.image.c_str());
    if (!out.backup.empty())
        std::printf("%s\n", out.backup.c_str());
    if (!out.card.empty())
        std::printf("%s\n%s\n", out.card.c_str(), out.cardSd.c_str());
    return 0;
}
