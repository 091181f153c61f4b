// korvane_helper_owner EMULATOR: starts the helper processes the tests start
// (a PulseAudio server of its own, an emulated vest in a private network
// namespace), prints "pid N NAME" for each and "ready", then waits to be
// killed. HelperProcessesTest kills it outright and looks for survivors.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/NetworkNamespace.h"
#include "support/PulseAudioServer.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvane_helper_owner EMULATOR\n");
        return 2;
    }
    // The emulator sends only inside a namespace of this process's own.
    const std::string noNetwork = enterPrivateNetwork();
    std::unique_ptr<ChildProcess> vest;
    if (noNetwork.empty()) {
        vest = std::make_unique<ChildProcess>(std::vector<std::string>{argv[1], "--serial", "1"});
        std::printf("pid %d korvane-vest-emulator\n", static_cast<int>(vest->pid()));
    } else {
        std::printf("no emulator: %s\n", noNetwork.c_str());
    }
    PulseAudioServer pulse;
    if (const std::string problem = pulse.start(); problem.empty())
        std::printf("pid %d pulseaudio\n", static_cast<int>(pulse.pid()));
    else
        std::printf("no pulseaudio: %s\n", problem.c_str());
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
