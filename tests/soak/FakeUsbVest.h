#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "soak/SoakVest.h"

namespace korvane::emulator {
class VestCore;
}

// The emulator's protocol core behind the hidapi double: the SDK's USB link
// reaches it in process. A fresh core is registered for each cycle.
class FakeUsbVest : public SoakVest {
public:
    explicit FakeUsbVest(uint32_t serialNumber);
    ~FakeUsbVest() override;

    std::string start(const Fault& fault) override;
    bool strikesByItself(const Fault&) const override { return false; }
    bool struck() override { return false; }
    std::chrono::steady_clock::time_point strike(const Fault& fault) override;
    std::string stop() override;

private:
    uint32_t m_serialNumber;
    std::unique_ptr<korvane::emulator::VestCore> m_core;
};
