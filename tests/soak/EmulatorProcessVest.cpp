/*
 * Runs the emulator as a child process inside the vest network namespace, with command-line flags
 * picked by the fault kind, and waits until it prints that it is running. Faults handled by the
 * emulator fire on their own, while strike applies LinkLost by killing the process and a silent
 * fault without keepsAnswering by freezing it. stop ends the process and checks that its exit
 * status fits how it was ended: a kill for a killed or frozen process, zero otherwise.
 */
#include "soak/EmulatorProcessVest.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/NetworkNamespace.h"

namespace {

// Used only when the file is executable; otherwise the emulator starts in this process's session.
constexpr const char* kSetsid = "/usr/bin/setsid";

// Formats a command as uppercase hex with at least two digits, for example 150 gives 0x96.
std::string hex(int command)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", command);
    return text;
}

} // namespace

EmulatorProcessVest::EmulatorProcessVest(VestNetwork& network, std::string emulatorPath, uint32_t serialNumber)
    : m_network(network), m_emulatorPath(std::move(emulatorPath)), m_serialNumber(serialNumber)
{
}

EmulatorProcessVest::~EmulatorProcessVest() = default;

bool EmulatorProcessVest::strikesByItself(const Fault& fault) const
{
    // True for the two kinds that start hands an after-delay flag, so the emulator acts with no
    // call to strike.
    return fault.kind == FaultKind::VestStops || (fault.kind == FaultKind::Silent && fault.keepsAnswering);
}

std::string EmulatorProcessVest::start(const Fault& fault)
{
    std::vector<std::string> args = {m_emulatorPath, "--serial", std::to_string(m_serialNumber), "--address",
                                     VestNetwork::kVestAddress};
    // LinkLost, and Silent without keepsAnswering, add no flag: strike applies them from this
    // side.
    switch (fault.kind) {
    case FaultKind::Drop:
        args.insert(args.end(), {"--drop", "0.2", "--seed", std::to_string(fault.seed)});
        break;
    case FaultKind::BadCrc:
        args.insert(args.end(), {"--bad-crc", hex(fault.command)});
        break;
    case FaultKind::Late:
        args.insert(args.end(), {"--late", hex(fault.command) + ":" + std::to_string(fault.delayMs)});
        break;
    case FaultKind::NoFreeSlot:
        args.push_back("--no-free-slot");
        break;
    case FaultKind::Silent:
        if (fault.keepsAnswering)
            args.insert(args.end(), {"--stop-asking-after", std::to_string(fault.afterMs)});
        break;
    case FaultKind::VestStops:
        args.insert(args.end(), {"--stop-after", std::to_string(fault.afterMs)});
        break;
    case FaultKind::LinkLost:
        break;
    }
    // A session of its own: a frozen emulator in the soak's process group
    // would be sent SIGHUP by the kernel if that group were orphaned (its
    // starting shell gone) while a member exits. setsid execs in place, so
    // the process keeps the id that the signals go to.
    if (::access(kSetsid, X_OK) == 0)
        args.insert(args.begin(), kSetsid);
    // Reset for each run so that stop picks the right signal and expected status.
    m_frozen = m_killed = false;
    std::string error;
    // Forked from the vests' side: the process lives in that namespace.
    m_network.runInVestNamespace([&] {
        try {
            m_process = std::make_unique<ChildProcess>(args);
        } catch (const std::exception& e) {
            error = e.what();
        }
    });
    if (!error.empty())
        return "could not start the emulator: " + error;
    // Polls the output every 5 ms, up to 10 s, for the emulator's ready line.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_process->outputSoFar().find("Running;") == std::string::npos) {
        if (std::chrono::steady_clock::now() > limit) {
            // Waits up to a further second for the process to end so its status and error output
            // can be reported.
            const auto result = m_process->wait(1.0);
            return "the emulator did not start (status " + std::to_string(result.exitStatus) + "): " + result.err;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
}

bool EmulatorProcessVest::struck()
{
    // Searches all output so far, so a message printed at any time since start is found.
    const std::string& out = m_process->outputSoFar();
    return out.find("stops asking for data") != std::string::npos ||
           out.find("asks the host to stop") != std::string::npos;
}

std::chrono::steady_clock::time_point EmulatorProcessVest::strike(const Fault& fault)
{
    const auto now = std::chrono::steady_clock::now();
    if (fault.kind == FaultKind::LinkLost) {
        m_process->signal(SIGKILL);
        m_killed = true;
    } else if (fault.kind == FaultKind::Silent) {
        // Frozen: it neither answers nor asks for anything.
        m_process->signal(SIGSTOP);
        m_frozen = true;
    }
    return now;
}

std::string EmulatorProcessVest::stop()
{
    if (!m_process)
        return {};
    // A stopped process does not handle SIGINT until it is continued, so only SIGKILL ends it.
    if (m_frozen)
        m_process->signal(SIGKILL);
    else if (!m_killed)
        m_process->signal(SIGINT);
    const auto result = m_process->wait(10.0);
    // After the reset, a second call to stop returns an empty result at once.
    m_process.reset();
    // A process ended by SIGKILL is expected to report 128 + 9, that is 137, and one ended by
    // SIGINT is expected to report 0.
    const int expected = m_frozen || m_killed ? 128 + SIGKILL : 0;
    if (result.exitStatus != expected)
        return "the emulator ended with status " + std::to_string(result.exitStatus) + " (" +
               std::to_string(expected) + " expected): " + result.err;
    return {};
}
