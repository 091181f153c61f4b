/*
 * Tests the Bluetooth transport on several fronts: the failure of a real inquiry when no adapter
 * is present, the vest-name filter, BTSerialPortBinding over a Unix socket pair, and scan, connect
 * and message flows against emulated vests. The fixture gives HidComBT two callbacks. One is an
 * inquiry that returns the devices added so far. The other is a binding factory whose dial hands
 * out one end of a socket pair, with a BluetoothVestPeer serving a VestCore on the other end; an
 * address with no vest fails with EHOSTUNREACH instead. The checks read the LogCapture records
 * tagged "BTStandalone" and whether each peer saw the host close its end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>

#include "protocol/Framing.h"
#include "support/BluetoothVestPeer.h"
#include "support/LogCapture.h"
#include "tools/emulator/VestCore.h"
#include "transport/BTSerialPortBinding.h"
#include "transport/BluetoothException.h"
#include "transport/DeviceINQ.h"
#include "transport/HidComBT.h"

using namespace std::chrono_literals;
using korvane::emulator::Fault;
using korvane::emulator::FaultType;
using korvane::emulator::VestConfig;
using korvane::emulator::VestCore;

namespace {

// Returns the what() text of a BluetoothException thrown by action; other exception types
// propagate. If nothing is thrown, it returns a marker text that makes the EXPECT_EQ fail visibly.
template <typename F>
std::string thrownText(F&& action)
{
    try {
        action();
    } catch (const BluetoothException& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

// Needs an exact match of tag, level and whole message; a substring does not count.
bool logged(kvn_log_level_t level, const std::string& message)
{
    for (const auto& record : LogCapture::records())
        if (record.tag == "BTStandalone" && record.level == level && record.message == message)
            return true;
    return false;
}

// done() is tested before the deadline on each pass, polling every 2 ms for about a second. Needed
// because peers and vests work on other threads, so answers and closes arrive asynchronously.
template <typename Predicate>
bool eventually(Predicate done)
{
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Request id for ping; the answer's first byte is this id plus 0x80, as checked below.
const unsigned char kPing = 0x0B;

} // namespace

// Without an adapter the real BlueZ inquiry fails at once, and both routines
// report it.
TEST(BluetoothNoAdapterTest, InquiryFailureEndsScanAndConnection)
{
    // errno is cleared so that the reason read after hci_get_route comes from that call alone.
    errno = 0;
    // A non-negative route means an adapter exists, and then the failure path cannot be reached.
    if (hci_get_route(nullptr) >= 0)
        GTEST_SKIP() << "a Bluetooth adapter is present; this test needs a machine without one";
    // The system's reason follows the message.
    const std::string expectedText = std::string("error opening socket - ") + std::strerror(errno);
    LogCapture::install();
    const std::string expectedLog = "Failed to inquire bluetooth devices: " + expectedText;

    EXPECT_EQ(thrownText([] { DeviceINQ::Create()->Inquire(HidComBT::kInquiryLength); }), expectedText);

    HidComBT link;
    std::vector<FoundVest> found;
    // The scan turns the inquiry failure into eOther, logs it at error level and adds nothing to
    // found.
    EXPECT_EQ(link.scanDevices(found), eOther);
    EXPECT_TRUE(logged(eLogErr, expectedLog));
    EXPECT_TRUE(found.empty());

    // Clearing the records here means the next log check proves that connectDevice logged the
    // failure itself.
    LogCapture::clear();
    EXPECT_EQ(link.connectDevice(1234, ""), eDeviceNotReachable);
    EXPECT_TRUE(logged(eLogErr, expectedLog));
    EXPECT_FALSE(link.isConnected());
}

TEST(BluetoothNameFilterTest, AcceptsVestNamesOnly)
{
    // The accepted names show that case is ignored and that a space, hyphen or underscore may
    // separate vtx and mk before a suffix. A bare "vtx mk", a doubled space and unrelated names
    // are refused.
    const struct {
        const char* name;
        bool vest;
    } cases[] = {
        {"VTX MK II", true},   {"vtx-mk-i", true},    {"vtxmk_x", true}, {"Korvane Vest", true},
        {"vtx mk", false},     {"vtx mk  ii", false}, {"Headset", false},
        {"", false}, // the name request failed
    };
    for (const auto& c : cases)
        EXPECT_EQ(HidComBT::isVestName(c.name), c.vest) << '"' << c.name << '"';
}

TEST(BluetoothBindingTest, RefusesNonPositiveChannel)
{
    for (int channel : {0, -1})
        EXPECT_EQ(thrownText([&] { BTSerialPortBinding::Create("00:11:22:33:44:55", channel); }),
                  "ChannelID should be a positive int value")
            << channel;
}

TEST(BluetoothBindingTest, ReadsWithoutWaitingAndRefusesAfterClose)
{
    int pair[2];
    // The socket pair stands in for the Bluetooth socket: the third Create argument is the dial
    // function, and here it returns one end.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    auto binding = BTSerialPortBinding::Create("00:11:22:33:44:55", 1, [&](const std::string&, int) { return pair[0]; });
    binding->Connect();

    char buffer[16];
    const auto start = std::chrono::steady_clock::now();
    // With nothing pending, Read returns 0 at once instead of blocking; 50 ms bounds the wait.
    EXPECT_EQ(binding->Read(buffer, sizeof(buffer)), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);
    EXPECT_FALSE(binding->IsDataAvailable());

    // After the peer writes 3 bytes, data is reported available and one Read returns all three.
    ASSERT_EQ(::write(pair[1], "abc", 3), 3);
    EXPECT_TRUE(binding->IsDataAvailable());
    ASSERT_EQ(binding->Read(buffer, sizeof(buffer)), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");

    binding->Write("xyz", 3);
    char echoed[3];
    ASSERT_EQ(::read(pair[1], echoed, 3), 3);
    EXPECT_EQ(std::string(echoed, 3), "xyz");

    // After Close, Read and Write each throw their own text. The peer then reads end-of-file, so
    // the descriptor itself was closed.
    binding->Close();
    EXPECT_EQ(thrownText([&] { binding->Read(buffer, sizeof(buffer)); }), "connection has been closed");
    EXPECT_EQ(thrownText([&] { binding->Write("xyz", 3); }), "Attempting to write to a closed connection");
    char end;
    EXPECT_EQ(::read(pair[1], &end, 1), 0) << "the socket is really closed";
    ::close(pair[1]);
}

// Vests in range of a pretend radio: each address either has an emulated vest
// behind it or cannot be reached. HidComBT runs its own protocol code and the
// real binding over socket pairs.
class BluetoothLinkTest : public ::testing::Test {
protected:
    // Installed for each test so that logged() sees this test's records.
    void SetUp() override { LogCapture::install(); }

    // Puts the address and name into the inquiry result and creates the vest that dial serves
    // there. It returns the core so the test can add faults or read stats. A second vest at one
    // address replaces the first in m_vests.
    VestCore& addVest(const std::string& address, const std::string& name, VestConfig config)
    {
        m_inRange.push_back(device{.address = address, .name = name});
        auto& core = m_vests[address];
        core = std::make_unique<VestCore>(std::move(config));
        return *core;
    }
    // Listed by the inquiry, but dial finds no vest for it and fails.
    void addUnreachable(const std::string& address, const std::string& name)
    {
        m_inRange.push_back(device{.address = address, .name = name});
    }

    // The inquiry callback requires a length of 8, counts its calls and returns every added device
    // in the order added. The binding factory builds a real BTSerialPortBinding with dial as its
    // connect function.
    std::unique_ptr<HidComBT> makeLink()
    {
        return std::make_unique<HidComBT>(
            [this](int length) {
                EXPECT_EQ(length, 8);
                ++m_inquiries;
                return m_inRange;
            },
            [this](const std::string& address, int channelId) {
                return BTSerialPortBinding::Create(address, channelId,
                                                   [this](const std::string& a, int c) { return dial(a, c); });
            });
    }

    // Counts every dial per address, and channel 1 is required. Each successful dial adds a new
    // peer, so repeated connections to one address accumulate in m_peers.
    int dial(const std::string& address, int channelId)
    {
        EXPECT_EQ(channelId, 1);
        ++m_dials[address];
        auto vest = m_vests.find(address);
        if (vest == m_vests.end()) {
            errno = EHOSTUNREACH; // as connect() says of a device out of range
            return -1;
        }
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
            return -1;
        m_peers[address].push_back(std::make_unique<BluetoothVestPeer>(*vest->second, pair[1]));
        return pair[0];
    }

    // The peer of the latest dial; at() throws for an address that was never dialled.
    BluetoothVestPeer& lastPeer(const std::string& address) { return *m_peers.at(address).back(); }
    // True once every peer ever made for the address has seen the host close; with no peers it is
    // true at once.
    bool allClosedByHost(const std::string& address)
    {
        return eventually([&] {
            for (const auto& peer : m_peers[address])
                if (!peer->hostClosed())
                    return false;
            return true;
        });
    }

    // Sends a ping on a connected link and returns what reading its answer gave.
    static int ping(HidComBT& link)
    {
        // A nonzero send failure is returned as is; otherwise readMessage is polled until nonzero,
        // and 0 is returned if nothing comes within about a second.
        auto request = Framing::request(MessageId{kPing});
        if (int sent = link.sendMessage(request.data(), static_cast<int>(request.size())); sent != 0)
            return sent;
        int result = 0;
        eventually([&] {
            result = link.readMessage();
            return result != 0;
        });
        return result;
    }

    std::vector<device> m_inRange;
    std::map<std::string, std::unique_ptr<VestCore>> m_vests;
    std::map<std::string, std::vector<std::unique_ptr<BluetoothVestPeer>>> m_peers; // after m_vests: stopped first
    std::map<std::string, int> m_dials;
    int m_inquiries = 0;
};

TEST_F(BluetoothLinkTest, ScanRecordsEveryNamedVestThatAnswers)
{
    // The inquiry lists four devices in this order. The headset has a vest but a refused name, so
    // it is never dialled. The unreachable one only logs a warning. The two named vests are
    // recorded in inquiry order, each with its identity and address.
    addVest("00:00:00:00:00:0A", "Headset", {.serialNumber = 1});
    addUnreachable("00:00:00:00:00:0B", "Korvane Vest");
    addVest("00:00:00:00:00:0C", "VTX MK II", {.serialNumber = 1234, .version = "FW 2.1", .deviceType = 0x0123FFFF});
    addVest("00:00:00:00:00:0D", "vtx-mk-i", {.serialNumber = 77, .version = "FW 1.0", .deviceType = 0x0122FFFF});

    auto link = makeLink();
    std::vector<FoundVest> found;
    ASSERT_EQ(link->scanDevices(found), eNoError);

    EXPECT_EQ(found,
              (std::vector<FoundVest>{{eBluetooth, {1234, "FW 2.1", eDeviceType0123FFFF}, "00:00:00:00:00:0C"},
                                      {eBluetooth, {77, "FW 1.0", eDeviceType0122FFFF}, "00:00:00:00:00:0D"}}));

    EXPECT_EQ(m_dials["00:00:00:00:00:0A"], 0) << "a device not named like a vest is never connected";
    EXPECT_TRUE(logged(eLogWarn, "Failed to scan device Korvane Vest: Cannot connect - No route to host"));
    EXPECT_TRUE(allClosedByHost("00:00:00:00:00:0C"));
    EXPECT_TRUE(allClosedByHost("00:00:00:00:00:0D"));
    // A scan leaves no link open.
    EXPECT_FALSE(link->isConnected());
}

// Each read is one message: an answer that arrives in two pieces is refused
// and the connection closed, though put together it would be correct.
TEST_F(BluetoothLinkTest, ScanRefusesAnAnswerSplitInTwoReads)
{
    VestCore& split = addVest("00:00:00:00:00:0A", "VTX MK II", {.serialNumber = 5});
    // This vest answers command 0x08 in two pieces.
    split.addFault({.type = FaultType::Split, .command = 0x08});
    addVest("00:00:00:00:00:0B", "Korvane Vest", {.serialNumber = 6});

    auto link = makeLink();
    std::vector<FoundVest> found;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(link->scanDevices(found), eNoError);
    // Under 400 ms: the refusal came on the first piece, without waiting out the answer time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 400ms) << "refused at the first piece, not after the answer wait";

    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].identity.serialNumber, 6u);
    // No 0x09 request was counted, so the host stopped talking to this vest after the refusal.
    EXPECT_EQ(split.stats().byCommand[0x09], 0u) << "no further request after the refused answer";
    EXPECT_TRUE(allClosedByHost("00:00:00:00:00:0A"));
}

TEST_F(BluetoothLinkTest, SerialZeroConnectsToFirstNamedVestThatAnswers)
{
    // Serial 0 accepts any vest. The headset is not dialled because of its name, and the vest at
    // 0B never answers 0x08, so its connection is closed. The vest at 0C is taken, and 0D is never
    // dialled because the search stops at the first success.
    addVest("00:00:00:00:00:0A", "Headset", {.serialNumber = 1});
    addVest("00:00:00:00:00:0B", "Korvane Vest", {.serialNumber = 2})
        .addFault({.type = FaultType::NoAnswer, .command = 0x08});
    addVest("00:00:00:00:00:0C", "vtxmk_x", {.serialNumber = 3});
    addVest("00:00:00:00:00:0D", "VTX MK II", {.serialNumber = 4});

    auto link = makeLink();
    ASSERT_EQ(link->connectDevice(0, ""), eNoError);
    EXPECT_TRUE(link->isConnected());
    EXPECT_TRUE(logged(eLogInfo, "Connected to 00:00:00:00:00:0C"));
    EXPECT_EQ(m_dials["00:00:00:00:00:0A"], 0);
    EXPECT_EQ(m_dials["00:00:00:00:00:0D"], 0);
    EXPECT_TRUE(allClosedByHost("00:00:00:00:00:0B")) << "the silent vest's connection is closed";
    // The value readMessage gives for a correct answer.
    EXPECT_EQ(ping(*link), 5);
}

TEST_F(BluetoothLinkTest, ConnectedLinkCarriesMessagesUntilDisconnected)
{
    VestCore& vest = addVest("00:00:00:00:00:0A", "VTX MK II", {.serialNumber = 42});
    auto link = makeLink();
    // The stored address holds the requested serial, so the link connects without an inquiry.
    ASSERT_EQ(link->connectDevice(42, "00:00:00:00:00:0A"), eNoError);
    EXPECT_EQ(m_inquiries, 0) << "the stored address answered: no inquiry";

    EXPECT_EQ(ping(*link), 5);
    EXPECT_EQ(link->receivedMessage()[0], kPing + 0x80);

    // remaining = 1 corrupts the CRC of the next ping answer only.
    vest.addFault({.type = FaultType::WrongCrc, .command = kPing, .remaining = 1});
    EXPECT_EQ(ping(*link), eInvalidMessage);
    EXPECT_TRUE(logged(eLogWarn, "Could not process the answer, waiting for the next message."));
    EXPECT_TRUE(link->isConnected()) << "a bad message leaves the link open";
    EXPECT_EQ(ping(*link), 5);

    EXPECT_EQ(link->disconnectDevice(), eNoError);
    EXPECT_TRUE(allClosedByHost("00:00:00:00:00:0A"));
    // Once disconnected, a second disconnect, a ping and a read all report eNoDeviceConnected.
    EXPECT_EQ(link->disconnectDevice(), eNoDeviceConnected);
    EXPECT_EQ(ping(*link), eNoDeviceConnected);
    EXPECT_EQ(link->readMessage(), eNoDeviceConnected);
}

TEST_F(BluetoothLinkTest, StoredAddressThatFailsFallsBackToInquiry)
{
    addVest("00:00:00:00:00:0A", "VTX MK II", {.serialNumber = 5});
    addVest("00:00:00:00:00:0B", "vtxmk_x", {.serialNumber = 9});

    // Each case uses a fresh link. In the first, the stored address answers with serial 5, so the
    // link inquires and finds 9 at 0B. In the second, dialling the stored address fails with
    // EHOSTUNREACH and a warning. In the third, no vest has serial 42, so the connect fails after
    // its inquiry.
    const struct {
        const char* what;
        unsigned int serial;
        const char* stored;
        int result;
        std::vector<std::pair<kvn_log_level_t, std::string>> logs;
    } cases[] = {
        {"another vest at the stored address", 9, "00:00:00:00:00:0A", eNoError,
         {{eLogInfo, "Connected to 9 at address 00:00:00:00:00:0B"}}},
        {"stored address out of reach", 9, "00:00:00:00:00:99", eNoError,
         {{eLogWarn, "Failed to connect to 00:00:00:00:00:99: Cannot connect - No route to host"},
          {eLogInfo, "Connected to 9 at address 00:00:00:00:00:0B"}}},
        {"no vest with that serial", 42, "00:00:00:00:00:0A", eDeviceNotReachable,
         {{eLogInfo, "Could not find the requested Korvane device through BT."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture::clear();
        m_inquiries = 0;
        auto link = makeLink();
        EXPECT_EQ(link->connectDevice(c.serial, c.stored), c.result);
        EXPECT_EQ(link->isConnected(), c.result == eNoError);
        // Exactly one inquiry is made whether or not the fallback finds the vest.
        EXPECT_EQ(m_inquiries, 1);
        for (const auto& [level, message] : c.logs)
            EXPECT_TRUE(logged(level, message)) << message;
        // The vest at 0A is dialled in every case, as the stored address or during the inquiry
        // search, and each of its connections must be closed again.
        EXPECT_TRUE(allClosedByHost("00:00:00:00:00:0A")) << "the vest with serial 5 is left";
    }
}

// Once the vest has gone, the first read or write fails with -6 and the link
// counts as disconnected.
TEST_F(BluetoothLinkTest, PeerHangUpFailsTheNextReadOrWrite)
{
    addVest("00:00:00:00:00:0A", "VTX MK II", {.serialNumber = 42});
    for (bool writeFirst : {false, true}) {
        SCOPED_TRACE(writeFirst ? "write" : "read");
        LogCapture::clear();
        auto link = makeLink();
        ASSERT_EQ(link->connectDevice(42, "00:00:00:00:00:0A"), eNoError);
        // The vest side closes while the host still counts as connected; the read path and the
        // write path are each tested with a fresh link.
        lastPeer("00:00:00:00:00:0A").hangUp();

        if (writeFirst) {
            auto request = Framing::request(MessageId{kPing});
            EXPECT_EQ(link->sendMessage(request.data(), static_cast<int>(request.size())), eDeviceNotReachable);
            // The log carries errno's text for writing to a closed socket.
            EXPECT_TRUE(logged(eLogWarn, "Cannot send BT message: Writing attempt was unsuccessful - Broken pipe"));
        } else {
            EXPECT_EQ(link->readMessage(), eDeviceNotReachable);
        }
        // Either failure drops the connected state.
        EXPECT_FALSE(link->isConnected());
    }
}
