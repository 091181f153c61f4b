#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "soak/SoakVest.h"

class ChildProcess;
class VestNetwork;

// A korvane-vest-emulator process on the vests' side of the private
// network's veth pair, started anew for each cycle with the fault's options.
class EmulatorProcessVest : public SoakVest {
public:
    EmulatorProcessVest(VestNetwork& network, std::string emulatorPath, uint32_t serialNumber);
    ~EmulatorProcessVest() override;

    std::string start(const Fault& fault) override;
    bool strikesByItself(const Fault& fault) const override;
    bool struck() override;
    std::chrono::steady_clock::time_point strike(const Fault& fault) override;
    std::string stop() override;

private:
    VestNetwork& m_network;
    std::string m_emulatorPath;
    uint32_t m_serialNumber;
    std::unique_ptr<ChildProcess> m_process;
    bool m_frozen = false;
    bool m_killed = false;
};
