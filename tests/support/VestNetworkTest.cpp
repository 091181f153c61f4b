/*
 * A gtest fixture that shares one VestNetwork across a suite and builds emulated vests on it for
 * each test. SetUpTestSuite creates the network only when noNetworkReason is still empty, and
 * stores any setUp error there. SetUp then skips every test while a reason stands. addVest starts
 * each vest's UDP server inside the vest namespace, and TearDown drops the vests before the
 * suite's network goes.
 */
#include "support/VestNetworkTest.h"

#include "support/LogCapture.h"

using namespace korvane::emulator;

std::string VestNetworkTest::EmulatedVest::address() const
{
    // The port is whatever the started server reports, so a vest added with port 0 still gets a
    // usable address.
    return std::string(VestNetwork::kVestAddress) + ":" + std::to_string(server->dataPort());
}

std::string& VestNetworkTest::noNetworkReason()
{
    // A function-local static, so NetworkTestMain can set it before any suite starts.
    static std::string reason;
    return reason;
}

void VestNetworkTest::SetUpTestSuite()
{
    if (!noNetworkReason().empty())
        return;
    network = std::make_unique<VestNetwork>();
    // A setUp failure becomes the skip reason for every later test, not just this suite's.
    if (auto error = network->setUp(); !error.empty())
        noNetworkReason() = error;
}

void VestNetworkTest::TearDownTestSuite()
{
    network.reset();
}

void VestNetworkTest::SetUp()
{
    if (!noNetworkReason().empty())
        GTEST_SKIP() << "no private network namespace: " << noNetworkReason();
    LogCapture::install();
}

void VestNetworkTest::TearDown()
{
    vests.clear();
}

VestNetworkTest::EmulatedVest& VestNetworkTest::addVest(VestConfig config, uint16_t port,
                                                        std::vector<uint16_t> discoveryPorts)
{
    // The server holds a reference to *core, and the unique_ptr keeps the VestCore at one address
    // when vest is moved into the deque.
    EmulatedVest vest{std::make_unique<VestCore>(config), nullptr};
    vest.server = std::make_unique<UdpVestServer>(*vest.core, UdpVestOptions{.address = VestNetwork::kVestAddress,
                                                                             .dataPort = port,
                                                                             .interfaceName = {},
                                                                             .discoveryPorts = discoveryPorts});
    std::string error;
    // Starting inside the vest namespace opens the server's sockets on the far side of the link.
    network->runInVestNamespace([&] { error = vest.server->start(); });
    // A failed start marks the test failed but the vest is still kept and returned.
    EXPECT_EQ(error, "");
    vests.push_back(std::move(vest));
    return vests.back();
}
