#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "support/NetworkNamespace.h"
#include "tools/emulator/UdpVestServer.h"
#include "tools/emulator/VestCore.h"

// Fixture of the tests that talk to emulated vests over WiFi. Their program
// uses NetworkTestMain, which moves the process into a private network
// namespace first; the fixture adds the veth link and the vests on its far
// side, or skips the test with the reason when that is impossible.
class VestNetworkTest : public ::testing::Test {
public:
    struct EmulatedVest {
        std::unique_ptr<korvane::emulator::VestCore> core;
        std::unique_ptr<korvane::emulator::UdpVestServer> server;
        std::string address() const;
    };

    // Set by NetworkTestMain: why the private namespace could not be made.
    static std::string& noNetworkReason();

protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    EmulatedVest& addVest(korvane::emulator::VestConfig config, uint16_t port = 0,
                          std::vector<uint16_t> discoveryPorts = {33624});

    static inline std::unique_ptr<VestNetwork> network;
    std::deque<EmulatedVest> vests; // references stay valid as vests are added
};
