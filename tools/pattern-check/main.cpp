// korvane-pattern-check: validates pattern documents and prints every
// validation message, as the SDK's engine would log them.
//
// usage: korvane-pattern-check PATTERN.json...
// Exit status: 0 when every file is valid, 1 when one is not, 2 on a usage
// or file error.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "quenra-core/src/log.h"
#include "quenra-core/src/pattern.h"

namespace {

void print(int, const char*, const char* message)
{
    std::printf("  %s\n", message);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::printf("Usage: korvane-pattern-check PATTERN.json...\n"
                    "Validates haptic pattern documents and prints every validation message.\n"
                    "Exit status: 0 all valid, 1 some invalid, 2 a file could not be read.\n");
        return argc < 2 ? 2 : 0;
    }
    qnc::set_log_callback(&print);
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "%s: cannot read the file\n", argv[i]);
            status = 2;
            continue;
        }
        std::stringstream text;
        text << file.rdbuf();
        std::printf("%s:\n", argv[i]);
        const qnc::Pattern pattern(text.str().c_str());
        if (pattern.valid()) {
            std::printf("  valid (boost %g, up to %d simultaneous effects)\n", pattern.boost(),
                        pattern.max_simultaneous_effects());
        } else {
            std::printf("  INVALID\n");
            if (status == 0)
                status = 1;
        }
    }
    return status;
}
