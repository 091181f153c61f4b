/*
 * Exercises the USB HID transport against emulated vests served through a fake hidapi layer. Each
 * test registers VestCore emulators under device paths with FakeHidapi, drives a HidComUsb through
 * connect, scan, send and read, and checks the returned codes, the connection state, the
 * info-and-above lines logged under the HIDStandalone tag, and the fake's counts of open handles
 * and live enumerations. The fixture resets the fake before and after each test, and looping tests
 * reset it again per row, so no device, fault or counter carries over. A vest's own statistics
 * show which requests actually reached it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "core/Error.h"
#include "protocol/Framing.h"
#include "support/FakeHidapi.h"
#include "support/LogCapture.h"
#include "tools/emulator/VestCore.h"
#include "transport/HidComUsb.h"

namespace {

using korvane::emulator::Fault;
using korvane::emulator::FaultType;
using korvane::emulator::VestConfig;
using korvane::emulator::VestCore;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using LogLines = std::vector<std::pair<kvn_log_level_t, std::string>>;

// Request identifiers; an answer carries the same identifier with its top bit set, so a ping
// answer starts with 0x8B, as the read test checks.
constexpr unsigned char kPing = 0x0B;
constexpr unsigned char kSerialNumber = 0x08;

// The defaults match the first vest the scan test expects: device type 0x0122FFFF is reported back
// as eDeviceType0122FFFF, while a value the link does not know, such as 0x7, becomes
// eDeviceTypeUnknown.
VestConfig vest(uint32_t serialNumber, std::string version = "KVN 2.1.0", uint32_t deviceType = 0x0122FFFF)
{
    VestConfig config;
    config.serialNumber = serialNumber;
    config.version = std::move(version);
    config.deviceType = deviceType;
    return config;
}

// What the link logged at info level and above; trace lines depend on the
// process-wide minimum level.
LogLines usbLog()
{
    LogLines lines;
    for (const auto& record : LogCapture::records())
        if (record.tag == "HIDStandalone" && record.level >= eLogInfo)
            lines.emplace_back(record.level, record.message);
    return lines;
}

// Frames a request with no payload and returns sendMessage's code: eNoError when written,
// eNoDeviceConnected with no link open, eDeviceNotReachable when the write fails.
int send(HidComUsb& usb, unsigned char identifier)
{
    auto request = Framing::request(MessageId{identifier});
    return usb.sendMessage(request.data(), static_cast<int>(request.size()));
}

// Polls until something other than "nothing arrived", for at most 0.5 s.
int readNext(HidComUsb& usb)
{
    // readMessage returns 0 when nothing arrived within its own short poll, the message length on
    // success (5 for a ping answer, 9 for a serial number answer) or an error code; a 0 still left
    // at the deadline means the vest stayed silent.
    const auto deadline = Clock::now() + milliseconds(500);
    int result = 0;
    while (result == 0 && Clock::now() < deadline)
        result = usb.readMessage();
    return result;
}

// True when the open handle leads to this vest: it receives the ping.
bool linkedTo(HidComUsb& usb, VestCore& target)
{
    // The vest counts each ping it receives, so a send that fails or reaches a different vest
    // leaves the count unchanged and yields false.
    const auto before = target.stats().byCommand[kPing];
    return send(usb, kPing) == eNoError && target.stats().byCommand[kPing] == before + 1;
}

class HidComUsbTest : public ::testing::Test {
protected:
    // Log capture is installed afresh and the fake's device table emptied, so each test sees only
    // its own devices and log lines.
    void SetUp() override
    {
        LogCapture::install();
        FakeHidapi::reset();
    }
    void TearDown() override { FakeHidapi::reset(); }
};

} // namespace

TEST_F(HidComUsbTest, ConnectionFindsTheVestBehindItsSerialNumber)
{
    const std::string unplugged =
        "The scanned devices list is not up-to-date anymore. Targeted device might have been unplugged. "
        "Search for another one.";
    // Each row gives the serial number asked for, the stored path, the expected result, which vest
    // the link should end on and the exact log. For example, 222 at /dev/hidraw0 first meets vest
    // 111, logs the wrong serial, rescans, logs hidraw0 again and ends on vest 222 at
    // /dev/hidraw1; 333 matches neither vest, so both paths are logged and nothing stays open.
    const struct {
        const char* name;
        unsigned int serialNumber;
        std::string address;
        int result;
        int linkedVest; // index of the vest left open, -1 for none
        LogLines log;
    } cases[] = {
        {"stored path holds the vest", 222, "/dev/hidraw1", eNoError, 1, {}},
        {"stored path holds another vest", 222, "/dev/hidraw0", eNoError, 1,
         {{eLogInfo, "Wrong serial number, rescan devices."}, {eLogInfo, "Wrong serial number: /dev/hidraw0"}}},
        {"stored path is gone", 222, "/dev/hidraw7", eNoError, 1,
         {{eLogInfo, unplugged}, {eLogInfo, "Wrong serial number: /dev/hidraw0"}}},
        {"no stored path", 111, "", eNoError, 0, {}},
        {"no such vest", 333, "/dev/hidraw0", eDeviceNotReachable, -1,
         {{eLogInfo, "Wrong serial number, rescan devices."},
          {eLogInfo, "Wrong serial number: /dev/hidraw0"},
          {eLogInfo, "Wrong serial number: /dev/hidraw1"},
          {eLogInfo, "Could not find the requested Korvane device through USB."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHidapi::reset();
        LogCapture::clear();
        VestCore vests[] = {VestCore(vest(111)), VestCore(vest(222))};
        FakeHidapi::addDevice("/dev/hidraw0", &vests[0]);
        FakeHidapi::addDevice("/dev/hidraw1", &vests[1]);

        HidComUsb usb;
        EXPECT_EQ(usb.connectDevice(c.serialNumber, c.address), c.result);
        EXPECT_EQ(usb.isConnected(), c.linkedVest >= 0);
        EXPECT_EQ(usbLog(), c.log);
        // Probing the wrong vests must close their handles and free every enumeration, leaving at
        // most the linked handle.
        EXPECT_EQ(FakeHidapi::openHandles(), c.linkedVest >= 0 ? 1 : 0);
        EXPECT_EQ(FakeHidapi::liveEnumerations(), 0);
        if (c.linkedVest >= 0) {
            EXPECT_TRUE(linkedTo(usb, vests[c.linkedVest]));
        }
    }
}

TEST_F(HidComUsbTest, SerialNumberZeroTakesTheFirstDeviceThatOpensWithoutAsking)
{
    VestCore locked(vest(1)), first(vest(2)), second(vest(3));
    FakeHidapi::addDevice("/dev/hidraw0", &locked);
    FakeHidapi::addDevice("/dev/hidraw1", &first);
    FakeHidapi::addDevice("/dev/hidraw2", &second);
    // The first path refuses to open, so serial number zero moves on to the next path; the zero
    // received counts show it links there without asking any vest for its identity and without
    // touching the third.
    FakeHidapi::failOpen("/dev/hidraw0");

    HidComUsb usb;
    ASSERT_EQ(usb.connectDevice(0, ""), eNoError);
    EXPECT_TRUE(usb.isConnected());
    EXPECT_EQ(usbLog(), (LogLines{{eLogErr, "Could not open port: /dev/hidraw0"}}));
    EXPECT_EQ(first.stats().received, 0u);
    EXPECT_EQ(second.stats().received, 0u);
    EXPECT_TRUE(linkedTo(usb, first));
}

TEST_F(HidComUsbTest, ScanIdentifiesEveryAnsweringVestAndSkipsTheRest)
{
    VestCore first(vest(111, "KVN 2.1.0", 0x0122FFFF));
    VestCore silent(vest(555));
    // Gives no answer to the serial number request, so its identification waits out one time-out.
    silent.addFault({FaultType::NoAnswer, kSerialNumber});
    VestCore locked(vest(666));
    VestCore foreign(vest(777));
    VestCore second(vest(222, "KVN 2.2.0-rc1", 0x7));
    VestCore twin(vest(111, "KVN 2.1.1", 0x0123FFFF));
    FakeHidapi::addDevice("/dev/hidraw0", &first);
    FakeHidapi::addDevice("/dev/hidraw1", &silent);
    FakeHidapi::addDevice("/dev/hidraw2", &locked);
    FakeHidapi::failOpen("/dev/hidraw2");
    // Registered with a third argument of 0x1234 that the other devices leave at its default; the
    // scan is expected never to write to it.
    FakeHidapi::addDevice("/dev/hidraw3", &foreign, 0x1234);
    FakeHidapi::addDevice("/dev/hidraw4", &second);
    FakeHidapi::addDevice("/dev/hidraw5", &twin);

    HidComUsb usb;
    std::vector<FoundVest> found;
    const auto start = Clock::now();
    ASSERT_EQ(usb.scanDevices(found), eNoError);
    const auto elapsed = Clock::now() - start;

    // The silent vest costs one answer time-out and nothing else.
    EXPECT_GE(elapsed, milliseconds(490));
    // The upper bound, with the single request the silent vest received, shows it is not asked
    // again for version or type after the missed answer.
    EXPECT_LT(elapsed, milliseconds(1500));
    EXPECT_EQ(silent.stats().received, 1u);
    EXPECT_EQ(foreign.stats().received, 0u);

    // Every vest that answered, in enumeration order; the twin keeps its own path.
    EXPECT_EQ(found, (std::vector<FoundVest>{{eUsb, {111, "KVN 2.1.0", eDeviceType0122FFFF}, "/dev/hidraw0"},
                                             {eUsb, {222, "KVN 2.2.0-rc1", eDeviceTypeUnknown}, "/dev/hidraw4"},
                                             {eUsb, {111, "KVN 2.1.1", eDeviceType0123FFFF}, "/dev/hidraw5"}}));
    EXPECT_EQ(usbLog(), (LogLines{{eLogErr, "Could not open port: /dev/hidraw2"}}));

    // Scanning opens each device only to identify it, leaving no link, no handle and no
    // enumeration behind.
    EXPECT_FALSE(usb.isConnected());
    EXPECT_EQ(FakeHidapi::openHandles(), 0);
    EXPECT_EQ(FakeHidapi::liveEnumerations(), 0);
}

TEST_F(HidComUsbTest, OperationsFollowTheConnectionState)
{
    VestCore target(vest(111));
    FakeHidapi::addDevice("/dev/hidraw0", &target);
    auto usb = std::make_unique<HidComUsb>();

    // Before any connect, every operation is refused with eNoDeviceConnected and nothing reaches
    // the vest.
    EXPECT_EQ(usb->disconnectDevice(), eNoDeviceConnected);
    EXPECT_EQ(send(*usb, kPing), eNoDeviceConnected);
    EXPECT_EQ(usb->readMessage(), eNoDeviceConnected);
    EXPECT_EQ(target.stats().received, 0u);

    ASSERT_EQ(usb->connectDevice(111, "/dev/hidraw0"), eNoError);
    std::vector<FoundVest> found;
    // A scan is refused while connected and the output list stays untouched.
    EXPECT_EQ(usb->scanDevices(found), eProcessRunning);
    EXPECT_TRUE(found.empty());
    // Already connected: nothing is asked again.
    EXPECT_EQ(usb->connectDevice(222, ""), eNoError);
    // The one message counted comes from the first connect's identification; the second connect
    // added none.
    EXPECT_EQ(target.stats().received, 1u);

    EXPECT_EQ(usb->disconnectDevice(), eNoError);
    EXPECT_FALSE(usb->isConnected());
    EXPECT_EQ(usb->disconnectDevice(), eNoDeviceConnected);
    EXPECT_EQ(send(*usb, kPing), eNoDeviceConnected);
    // The handle is released with the object.
    EXPECT_EQ(FakeHidapi::openHandles(), 1);
    usb.reset();
    EXPECT_EQ(FakeHidapi::openHandles(), 0);
}

TEST_F(HidComUsbTest, ReadPollsTheLinkForTenMilliseconds)
{
    VestCore target(vest(111));
    // The ping answer is delayed by 60 ms, longer than one read poll.
    target.addFault({FaultType::Late, kPing, -1, milliseconds(60)});
    FakeHidapi::addDevice("/dev/hidraw0", &target);
    HidComUsb usb;
    ASSERT_EQ(usb.connectDevice(0, ""), eNoError);

    const auto start = Clock::now();
    // With nothing pending, a read waits kReadTimeoutMs (at least 10 ms) and returns 0; the fake
    // records the time-out and length each read asked for.
    EXPECT_EQ(usb.readMessage(), 0);
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, milliseconds(10));
    EXPECT_LT(elapsed, milliseconds(100));
    EXPECT_EQ(FakeHidapi::lastReadTimeout(), HidComUsb::kReadTimeoutMs);
    EXPECT_EQ(FakeHidapi::lastReadLength(), IHidCom::kRxSize);

    // A late answer is not lost to the polls that come before it.
    ASSERT_EQ(send(usb, kPing), eNoError);
    // The answer, 60 ms late, is not there for the first poll; readNext keeps polling until it
    // arrives as 3 bytes plus the 2-byte CRC.
    EXPECT_EQ(usb.readMessage(), 0);
    EXPECT_EQ(readNext(usb), 5);
    EXPECT_EQ(usb.receivedMessage()[0], kPing + 0x80);
}

// Instances scan on their own workers at the same time: hidapi is set up once
// for the whole process and never finalised under another transport's feet.
TEST_F(HidComUsbTest, HidapiIsInitialisedOncePerProcessWhicheverThreadComesFirst)
{
    VestCore target(vest(111));
    FakeHidapi::addDevice("/dev/hidraw0", &target);
    std::vector<std::thread> workers;
    // Four instances scan at once; the fake counts hidapi set-up and tear-down calls across all
    // threads.
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([] {
            HidComUsb usb;
            std::vector<FoundVest> found;
            usb.scanDevices(found);
        });
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(FakeHidapi::initCalls(), 1);
    EXPECT_EQ(FakeHidapi::exitCalls(), 0);

    HidComUsb later;
    EXPECT_EQ(FakeHidapi::initCalls(), 1);
    EXPECT_EQ(FakeHidapi::exitCalls(), 0);
}

TEST_F(HidComUsbTest, LinkFailureDropsTheConnection)
{
    // Each row pairs a way to make the fake fail on a path with the error text the fake reports
    // and the operation that should meet it.
    const struct {
        const char* name;
        void (*fail)(const std::string&);
        const wchar_t* error;
        int (*operation)(HidComUsb&);
    } cases[] = {
        {"write", FakeHidapi::failWrites, FakeHidapi::kWriteError, [](HidComUsb& usb) { return send(usb, kPing); }},
        {"read", FakeHidapi::failReads, FakeHidapi::kReadError, [](HidComUsb& usb) { return usb.readMessage(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHidapi::reset();
        VestCore target(vest(111));
        FakeHidapi::addDevice("/dev/hidraw0", &target);
        HidComUsb usb;
        ASSERT_EQ(usb.connectDevice(111, ""), eNoError);
        LogCapture::clear();

        c.fail("/dev/hidraw0");
        EXPECT_EQ(c.operation(usb), eDeviceNotReachable);
        EXPECT_FALSE(usb.isConnected());
        // The fake's error text is wide; it is narrowed one character at a time to compare with
        // the logged string.
        const std::wstring wide(c.error);
        EXPECT_EQ(usbLog(), (LogLines{{eLogErr, std::string(wide.begin(), wide.end())}}));
        // checkError hands the text to the log and keeps nothing.
        EXPECT_EQ(usb.getErrorMessage(), "No Error Reported");
        // The failure closed the link, so a second attempt is refused as unconnected rather than
        // tried on the device.
        EXPECT_EQ(c.operation(usb), eNoDeviceConnected);
    }
}

TEST_F(HidComUsbTest, InvalidMessageIsReportedAndTheLinkStaysOpen)
{
    const struct {
        const char* name;
        void (*arrive)(HidComUsb&, VestCore&);
    } cases[] = {
        {"answer with a wrong CRC",
         [](HidComUsb& usb, VestCore& target) {
             // The vest answers the serial number request with a corrupted CRC.
             target.addFault({FaultType::WrongCrc, kSerialNumber, 1});
             send(usb, kSerialNumber);
         }},
        {"unknown identifier with a correct CRC",
         [](HidComUsb&, VestCore&) { FakeHidapi::injectReport("/dev/hidraw0", Framing::frame(MessageId{0x42}, {1, 2, 3, 4})); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHidapi::reset();
        VestCore target(vest(111));
        FakeHidapi::addDevice("/dev/hidraw0", &target);
        HidComUsb usb;
        ASSERT_EQ(usb.connectDevice(111, ""), eNoError);
        LogCapture::clear();

        c.arrive(usb, target);
        EXPECT_EQ(readNext(usb), eInvalidMessage);
        EXPECT_EQ(usbLog(), (LogLines{{eLogErr, Error::toString(eInvalidMessage)},
                                      {eLogErr, "Could not process the answer, waiting for the next message."}}));
        EXPECT_TRUE(usb.isConnected());
        // The next valid message is taken as usual.
        ASSERT_EQ(send(usb, kSerialNumber), eNoError);
        // A serial number answer is 7 bytes plus the 2-byte CRC, so 9 shows the link went on
        // working.
        EXPECT_EQ(readNext(usb), 9);
    }
}
