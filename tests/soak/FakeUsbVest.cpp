/*
 * Backs the soak's USB vest with an emulator core reached through the hidapi double, which is
 * state shared across the process: start() builds a fresh core for the cycle's fault and registers
 * it, strike() applies the faults that hit during play, and stop() checks the SDK closed every
 * handle before clearing the double and freeing the core.
 */
#include "soak/FakeUsbVest.h"

#include <thread>

#include "support/FakeHidapi.h"
#include "tools/emulator/VestCore.h"

using korvane::emulator::FaultType;
using korvane::emulator::VestConfig;
using korvane::emulator::VestCore;

namespace {

constexpr const char* kPath = "soak-usb-vest";

} // namespace

FakeUsbVest::FakeUsbVest(uint32_t serialNumber) : m_serialNumber(serialNumber) {}

FakeUsbVest::~FakeUsbVest()
{
    FakeHidapi::reset();
}

std::string FakeUsbVest::start(const Fault& fault)
{
    // Clears what an earlier cycle left registered in the double before the new device is added.
    FakeHidapi::reset();
    VestConfig config;
    config.serialNumber = m_serialNumber;
    // The fault's seed drives the core's random draws, so a cycle's drops repeat with its seed.
    m_core = std::make_unique<VestCore>(config, fault.seed);
    switch (fault.kind) {
    case FaultKind::Drop:
        m_core->setDropFraction(0.2);
        break;
    case FaultKind::BadCrc:
        m_core->addFault(korvane::emulator::Fault{.type = FaultType::WrongCrc, .command = fault.command});
        break;
    case FaultKind::Late:
        m_core->addFault(korvane::emulator::Fault{.type = FaultType::Late,
                          .command = fault.command,
                          .delay = std::chrono::milliseconds(fault.delayMs)});
        break;
    case FaultKind::NoFreeSlot:
        m_core->addFault(korvane::emulator::Fault{.type = FaultType::NoFreeSlot, .command = 0x01});
        break;
    // These kinds change nothing at the start; strike() applies them during play.
    case FaultKind::Silent:
    case FaultKind::VestStops:
    case FaultKind::LinkLost:
        break;
    }
    // Registered only once its faults are set; the double is given the raw pointer, so m_core must
    // outlive the registration.
    FakeHidapi::addDevice(kPath, m_core.get());
    return {};
}

std::chrono::steady_clock::time_point FakeUsbVest::strike(const Fault& fault)
{
    if (fault.kind == FaultKind::VestStops) {
        // The vest can only ask to end a stream that runs (a stop wanted
        // before the start is forgotten with the start).
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!m_core->streaming() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Taken after any wait, so the returned time marks the strike itself.
    const auto now = std::chrono::steady_clock::now();
    switch (fault.kind) {
    case FaultKind::Silent:
        m_core->setAsking(false);
        // Without keepsAnswering the core also stops answering, besides no longer asking.
        if (!fault.keepsAnswering)
            m_core->addFault(korvane::emulator::Fault{.type = FaultType::NoAnswer, .command = -1});
        break;
    case FaultKind::VestStops:
        m_core->requestStop();
        break;
    case FaultKind::LinkLost:
        // Both directions fail, as when the vest is unplugged.
        FakeHidapi::failReads(kPath);
        FakeHidapi::failWrites(kPath);
        break;
    default:
        break;
    }
    return now;
}

std::string FakeUsbVest::stop()
{
    // Called once the instance is freed: every handle must be closed.
    const int open = FakeHidapi::openHandles();
    // The count is read before reset(), and the core freed only after it, since the double held a
    // pointer to it.
    FakeHidapi::reset();
    m_core.reset();
    if (open != 0)
        return std::to_string(open) + " USB handle(s) left open after the instance was freed";
    return {};
}
