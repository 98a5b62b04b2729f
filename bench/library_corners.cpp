// The corner job through the library's own path, for make bench: Load into an image,
// MaskCorners, Save. It writes what bmpcorners writes; bench/run_bench.py times it beside
// bmpcorners, whose job streams the rows instead.
#include <cstdio>
#include <cstring>

#include "export/corner_job.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: library_corners INPUT OUTPUT\n", stderr);
        return 2;
    }
    const char* output = argv[2];
    const vantrel::CornerJobResult result =
        vantrel::RunCornerJobThroughImage(argv[1], [output]() { return output; });
    if (result.loadOutcome != vantrel::LoadOutcome::Loaded) {
        std::fprintf(stderr, "library_corners: cannot load %s: %s\n", argv[1],
                     vantrel::DescribeLoadOutcome(result.loadOutcome));
        return 1;
    }
    if (!result.saved) {
        std::fprintf(stderr, "library_corners: cannot write %s: %s\n", output,
                     std::strerror(result.saveError));
        return 3;
    }
    return 0;
}
