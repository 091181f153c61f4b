// The WiFi link against emulated vests, over real sockets inside a private
// network namespace that this program makes for itself: nothing is sent on
// the machine's own interfaces.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "core/RefusalScope.h"
#include "protocol/Framing.h"
#include "support/LogCapture.h"
#include "support/ReceiveTimestamps.h"
#include "support/VestNetworkTest.h"
#include "tools/emulator/UdpVestServer.h"
#include "tools/emulator/VestCore.h"
#include "transport/HidComUdp.h"

using namespace korvane::emulator;

namespace {

using WifiTest = VestNetworkTest;

struct ScanResult {
    int code;
    std::vector<FoundVest> found;
};

ScanResult scan()
{
    HidComUdp link;
    ScanResult result;
    result.code = link.scanDevices(result.found);
    return result;
}

std::vector<uint32_t> serials(const ScanResult& result)
{
    std::vector<uint32_t> found;
    for (const auto& vest : result.found)
        found.push_back(vest.identity.serialNumber);
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

TEST_F(WifiTest, DiscoveryGoesToTheDirectedBroadcastOnTheFivePortsInOrder)
{
    HidComUdp link;
    std::vector<std::string> ips;
    link.getBroadcastIps(ips);
    EXPECT_EQ(ips, std::vector<std::string>{VestNetwork::kBroadcast}); // loopback left out

    // A vest listening on all five ports answers five times; the kernel
    // stamps each datagram as it arrives.
    const ReceiveTimestamps timestamps;
    ASSERT_TRUE(timestamps.on());
    auto& vest = addVest({.serialNumber = 11}, 0, {555, 2601, 17956, 42192, 33624});
    std::vector<std::string> answers;
    link.discoverDevices(answers);
    EXPECT_EQ(answers, std::vector<std::string>(5, vest.address()));

    // In the order they arrived, by the kernel's receive time.
    auto received = vest.server->received();
    std::stable_sort(received.begin(), received.end(),
                     [](const auto& a, const auto& b) { return a.arrival < b.arrival; });
    std::vector<uint16_t> ports;
    for (const auto& datagram : received)
        if (datagram.bytes[0] == 0x10)
            ports.push_back(datagram.localPort);
    EXPECT_EQ(ports, (std::vector<uint16_t>{33624, 42192, 17956, 2601, 555}));
}

TEST_F(WifiTest, ScanRecordsEachVestAtTheAddressItAnsweredFrom)
{
    auto& vest = addVest({.serialNumber = 0x0A0B0C0D, .version = "FW 7.2", .deviceType = 0x01100101}, 40000);
    const auto result = scan();
    ASSERT_EQ(result.code, 0);
    const std::string address = std::string(VestNetwork::kVestAddress) + ":40000";
    EXPECT_EQ(result.found,
              (std::vector<FoundVest>{{eWifi, {0x0A0B0C0D, "FW 7.2", eDeviceType01100101}, address}}));
    // Bound for the questions, released afterwards; everything went to port 40000.
    EXPECT_FALSE(vest.core->bound());
    const auto stats = vest.core->stats();
    EXPECT_EQ(stats.byCommand.at(0x11), 1u);
    EXPECT_EQ(stats.byCommand.at(0x12), 1u);
    for (const auto& datagram : vest.server->received()) {
        if (datagram.bytes[0] != 0x10) {
            EXPECT_EQ(datagram.localPort, 40000);
        }
    }
}

TEST_F(WifiTest, DiscoveryAnswersWithOtherFlagBitsAreIgnored)
{
    addVest({.serialNumber = 1, .discoveryFlags = 0x02});
    addVest({.serialNumber = 2, .discoveryFlags = 0x00}, 0, {555});
    addVest({.serialNumber = 3, .discoveryFlags = 0x01});
    addVest({.serialNumber = 4, .discoveryFlags = 0x03}, 0, {2601});
    EXPECT_EQ(serials(scan()), (std::vector<uint32_t>{1, 2}));
}

TEST_F(WifiTest, BrokenAnswersSkipTheVestWithoutSpoilingTheScan)
{
    auto& late = addVest({.serialNumber = 5});
    late.core->addFault({.type = FaultType::Late, .command = 0x09, .delay = std::chrono::milliseconds(700)});
    auto& shortAnswer = addVest({.serialNumber = 6});
    shortAnswer.core->addFault({.type = FaultType::WrongLength, .command = 0x08});
    auto& badCrc = addVest({.serialNumber = 7});
    badCrc.core->addFault({.type = FaultType::WrongCrc, .command = 0x0A});
    addVest({.serialNumber = 8});

    EXPECT_EQ(serials(scan()), std::vector<uint32_t>{8});
    EXPECT_TRUE(LogCapture::has("WIFIStandalone",
                                "Could not process the answer, message is incomplete, waiting for the next message."));
    EXPECT_TRUE(LogCapture::has("WIFIStandalone", "Could not process the answer, waiting for the next message."));
}

TEST_F(WifiTest, ConnectionFindsTheRequestedVestAmongSeveral)
{
    auto& first = addVest({.serialNumber = 21});
    auto& second = addVest({.serialNumber = 22});
    HidComUdp link;
    ASSERT_EQ(link.connectDevice(22, ""), 0);
    EXPECT_TRUE(link.isConnected());
    EXPECT_TRUE(second.core->bound());
    EXPECT_FALSE(first.core->bound()); // asked, found wrong, released

    ASSERT_EQ(link.disconnectDevice(), 0);
    EXPECT_FALSE(second.core->bound());
    EXPECT_EQ(link.disconnectDevice(), eNoDeviceConnected);
}

TEST_F(WifiTest, AnotherVestAtTheStoredAddressLeadsToANewDiscovery)
{
    auto& other = addVest({.serialNumber = 31});
    auto& wanted = addVest({.serialNumber = 32});
    HidComUdp link;
    ASSERT_EQ(link.connectDevice(32, other.address()), 0);
    EXPECT_TRUE(LogCapture::has("WIFIStandalone", "Wrong serial number, rescan devices."));
    EXPECT_TRUE(wanted.core->bound());
    EXPECT_FALSE(other.core->bound());
}

TEST_F(WifiTest, AStoredAddressThatNoLongerAnswersLeadsToANewDiscovery)
{
    auto& vest = addVest({.serialNumber = 41});
    HidComUdp link;
    const std::string gone = std::string(VestNetwork::kVestAddress) + ":9";
    ASSERT_EQ(link.connectDevice(41, gone), 0);
    EXPECT_TRUE(LogCapture::has("WIFIStandalone", "The scanned devices list is not up-to-date anymore. Targeted "
                                                  "device is not reachable anymore. Rescan devices"));
    EXPECT_TRUE(vest.core->bound());
}

TEST_F(WifiTest, SerialNumberZeroBindsTheFirstVestThatAccepts)
{
    auto& refusing = addVest({.serialNumber = 51});
    refusing.core->addFault({.type = FaultType::ErrorReport, .command = 0x11, .errorCode = -7});
    auto& accepting = addVest({.serialNumber = 52});
    HidComUdp link;
    ASSERT_EQ(link.connectDevice(0, ""), 0);
    EXPECT_TRUE(accepting.core->bound());
    EXPECT_EQ(accepting.core->stats().byCommand.count(0x08), 0u) << "no serial number asked";
}

TEST_F(WifiTest, NoVestAnswering)
{
    const auto result = scan();
    EXPECT_EQ(result.code, 0);
    EXPECT_TRUE(result.found.empty());
    HidComUdp link;
    EXPECT_EQ(link.connectDevice(61, ""), eDeviceNotReachable);
    EXPECT_TRUE(LogCapture::has("WIFIStandalone", "Could not find the requested Korvane device through WiFi."));
    EXPECT_FALSE(link.isConnected());
}

TEST_F(WifiTest, AReleaseRefusedAtDisconnectionIsReported)
{
    auto& vest = addVest({.serialNumber = 71});
    vest.core->addFault({.type = FaultType::ErrorReport, .command = 0x12, .errorCode = -7});
    HidComUdp link;
    ASSERT_EQ(link.connectDevice(71, vest.address()), 0);
    EXPECT_EQ(link.disconnectDevice(), eInvalidMessage);
    EXPECT_TRUE(LogCapture::has("WIFIStandalone", "Device could not unbind properly while disconnecting."));
    EXPECT_FALSE(link.isConnected());
}

TEST_F(WifiTest, StrangeDatagramsAreRejectedAndDoNotRedirectTheLink)
{
    auto& vest = addVest({.serialNumber = 81});
    HidComUdp link;
    ASSERT_EQ(link.connectDevice(81, vest.address()), 0);
    const std::string host = vest.server->received().back().sender;
    const auto colon = host.rfind(':');
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(static_cast<uint16_t>(std::stoi(host.substr(colon + 1))));
    inet_pton(AF_INET, host.substr(0, colon).c_str(), &destination.sin_addr);

    const struct {
        std::vector<uint8_t> bytes;
        int result;
    } cases[] = {
        {{}, 0},                                              // empty
        {std::vector<uint8_t>(300, 0x89), eInvalidMessage},   // longer than any message
        {{0x42, 0xAD, 0xDE, 0x1F, 0x2E}, eInvalidMessage},    // unknown identifier
        {Framing::frame(MessageId{0x88}, {1, 2, 3, 4, 5}), eInvalidMessage}, // 0x88 of 10 bytes
        {Framing::frame(MessageId{0x88}, {1, 2}), eInvalidMessage},     // 0x88 of 7 bytes
        {{0x88, 0xAD, 0xDE, 1, 2, 3, 4, 0, 0}, eInvalidMessage}, // right length, wrong CRC
    };
    // A stranger on the vests' side sends each one straight to the host's socket.
    network->runInVestNamespace([&] {
        UniqueFd socket(::socket(AF_INET, SOCK_DGRAM, 0));
        for (const auto& c : cases)
            ::sendto(socket.get(), c.bytes.data(), c.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&destination),
                     sizeof destination);
    });
    for (const auto& c : cases) {
        int result = 0;
        for (int i = 0; i < 200; ++i) {
            result = link.readMessage();
            if (result != 0 || c.bytes.empty())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(result, c.result) << c.bytes.size() << " bytes";
    }

    // The link still talks to the vest, not to the stranger.
    ASSERT_EQ(link.exchange(MessageId::SerialNumber), 0);
    EXPECT_EQ(Framing::readU32(link.receivedMessage(), 3), 81u);
}

TEST_F(WifiTest, AnEmulatedVestStartsWhicheverDataPortTheSystemPicks)
{
    // The system chooses the data port from the local port range, which holds
    // the discovery port: narrowed to that port and the next, the choice
    // used to fall on the discovery port about half the time, and the vest
    // then failed to start ("Address already in use"). The range belongs to
    // the vests' private namespace.
    const char* range = "/proc/sys/net/ipv4/ip_local_port_range";
    std::string saved;
    network->runInVestNamespace([&] {
        std::ifstream in(range);
        std::getline(in, saved);
        std::ofstream(range) << "33624 33625";
    });
    for (int i = 0; i < 12; ++i) {
        VestCore core(VestConfig{});
        UdpVestServer server(core, UdpVestOptions{.address = VestNetwork::kVestAddress, .discoveryPorts = {33624}});
        std::string error;
        network->runInVestNamespace([&] { error = server.start(); });
        EXPECT_EQ(error, "") << "start " << i;
        EXPECT_EQ(server.dataPort(), 33625) << "start " << i;
        server.stop();
    }
    network->runInVestNamespace([&] { std::ofstream(range) << saved; });
}

// Without the fixture's link the private namespace has only loopback: the
// discovery has nowhere to go, and the reason says so.
TEST(WifiWithoutNetwork, ADiscoveryWithNoInterfaceSaysWhy)
{
    if (!VestNetworkTest::noNetworkReason().empty())
        GTEST_SKIP() << VestNetworkTest::noNetworkReason(); // never scan the machine's own interfaces
    const RefusalScope reasons;
    EXPECT_TRUE(scan().found.empty());
    EXPECT_EQ(reasons.reason(), "WiFi: no network interface has an IPv4 address apart from loopback");
}
