/*
 * Runs a private PulseAudio server for tests. start() checks the tools exist, writes a config with
 * a null sink and source into a fresh temporary directory, launches the server with its own
 * runtime and home directories, points PULSE_SERVER at it and polls pactl until the server
 * answers. play and playToEnd run paplay against the server's sink. The destructor stops the
 * server with SIGTERM, waits up to five seconds and removes the directory.
 */
#include "support/PulseAudioServer.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// The program's path through PATH, or an empty string.
std::string findProgram(const std::string& name)
{
    // An unset PATH falls back to /usr/bin:/bin; the first folder holding an executable with that
    // name wins.
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

} // namespace

PulseAudioServer::PulseAudioServer() = default;

PulseAudioServer::~PulseAudioServer()
{
    // Set only once start() has launched the server.
    if (m_server) {
        m_server->signal(SIGTERM);
        m_server->wait(5.0);
        m_server.reset();
    }
    if (!m_directory.empty()) {
        // The error_code overload keeps remove_all from throwing in a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_directory, ignored);
    }
}

std::string PulseAudioServer::address() const
{
    return "unix:" + m_directory + "/runtime/pulse/native";
}

std::string PulseAudioServer::start()
{
    const std::string pulseaudio = findProgram("pulseaudio");
    // Checked up front so a missing tool is reported instead of a failed launch.
    if (pulseaudio.empty() || findProgram("paplay").empty() || findProgram("pactl").empty())
        return "pulseaudio, paplay or pactl is missing (scripts/install-deps.sh installs them)";
    std::string pattern = (std::filesystem::temp_directory_path() / "korvane-pulse-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return "cannot make a temporary directory";
    m_directory = pattern;
    std::filesystem::create_directories(m_directory + "/runtime");
    std::filesystem::create_directories(m_directory + "/home");
    const std::string config = m_directory + "/server.pa";
    // A null sink "speakers" and null source "mic", both 48000 Hz stereo, made the defaults; the
    // unix protocol with anonymous auth lets clients connect without a cookie.
    std::ofstream(config) << "load-module module-null-sink sink_name=speakers rate=48000 channels=2\n"
                             "load-module module-null-source source_name=mic rate=48000 channels=2\n"
                             "set-default-sink speakers\n"
                             "set-default-source mic\n"
                             "load-module module-native-protocol-unix auth-anonymous=1\n";

    // The server's own environment: its runtime directory and a home of its
    // own, so it reads no user's configuration and leaves nothing behind.
    m_server = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/env", "XDG_RUNTIME_DIR=" + m_directory + "/runtime", "HOME=" + m_directory + "/home",
        "XDG_CONFIG_HOME=" + m_directory + "/home", pulseaudio, "-n", "-F", config, "--exit-idle-time=-1",
        "--daemonize=no", "--log-target=stderr"});
    ::setenv("PULSE_SERVER", address().c_str(), 1);

    // Polls for up to 15 s, each pactl call bounded by 5 s, with 100 ms between tries.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto answer = ChildProcess::run({"/usr/bin/env", "PULSE_SERVER=" + address(), findProgram("pactl"),
                                               "list", "short", "sources"},
                                              5.0);
        // The sink's monitor source "speakers.monitor" appearing in the list means the
        // configuration was loaded.
        if (answer.exitStatus == 0 && answer.out.find("speakers.monitor") != std::string::npos)
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The server's output so far explains why it never answered.
    return "the PulseAudio server did not answer: " + m_server->outputSoFar();
}

std::unique_ptr<ChildProcess> PulseAudioServer::play(const std::string& soundFile) const
{
    // Plays to the sink named in the config through the private server's address.
    return std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/env", "PULSE_SERVER=" + address(), findProgram("paplay"), "-d", "speakers", soundFile});
}

std::string PulseAudioServer::playToEnd(const std::string& soundFile) const
{
    // Waits up to 60 s; a non-zero exit returns paplay's standard error.
    const auto result = play(soundFile)->wait(60.0);
    return result.exitStatus == 0 ? std::string() : "paplay failed: " + result.err;
}
