/*
 * Tests the connection and scan state machine shared by handlers, through FakeHandler, whose calls
 * list records each request that reaches its back-end. Refused scan, connect and disconnect calls
 * return a code and log a warning under the Handler tag without reaching the back-end or changing
 * state, while accepted calls move the state first. Connection callbacks, set on a handler or
 * stored in the SerializedContext it is built with, are fired through triggerCallback, here on the
 * handler's worker thread. CallbackLog records each call together with the thread and the state
 * visible from inside it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "api/HandlerFactory.h"
#include "handlers/SerializedContext.h"
#include "support/FakeHandler.h"
#include "support/LogCapture.h"

namespace {

struct CallbackLog {
    struct Call {
        kvn_connection_state_t state;
        kvn_error_t error;
        uint32_t serial;
        std::thread::id thread;
        kvn_connection_state_t stateSeenInside;
    };
    std::vector<Call> calls;
    // When set, each callback also reads the handler's state from inside; when null, eReconnecting
    // is recorded in its place.
    IHandler* handler = nullptr;

    static void callback(kvn_connection_state_t state, kvn_error_t error, uint32_t serial, void* userData)
    {
        auto* self = static_cast<CallbackLog*>(userData);
        self->calls.push_back({state, error, serial, std::this_thread::get_id(),
                               self->handler ? self->handler->connectionStatus() : eReconnecting});
    }
};

class IHandlerTest : public ::testing::Test {
protected:
    void SetUp() override { LogCapture::install(); }

    // Declared before the handler so it is constructed first: a handler reads its context's stored
    // callback when built.
    SerializedContext context;
    FakeHandler handler{IHandler::eHandlerStreaming, &context};
};

} // namespace

TEST_F(IHandlerTest, StartsDisconnectedAndNotScanning)
{
    EXPECT_EQ(handler.connectionStatus(), eDisconnected);
    EXPECT_EQ(handler.scanStatus(), 0);
    // Disconnecting with nothing connected is refused and logged.
    EXPECT_EQ(handler.disconnectDevice(), eNoDeviceConnected);
    EXPECT_TRUE(LogCapture::has("Handler", "No device connected."));
}

TEST_F(IHandlerTest, RefusalsDependOnTheState)
{
    // For each starting state, the code and warning expected from scan, connect and disconnect;
    // the connected row leaves disconnect untried, marked by a null text.
    const struct {
        kvn_connection_state_t state;
        bool scanning;
        int scan, connect, disconnect;
        const char *scanText, *connectText, *disconnectText;
    } cases[] = {
        {eDisconnected, true, eProcessRunning, eProcessRunning, eNoDeviceConnected,
         "Cannot scan devices: scanning already running.", "Cannot connect device: scan running.",
         "No device connected."},
        {eConnecting, false, eProcessRunning, eProcessRunning, eProcessRunning,
         "Cannot scan devices: Connection or disconnection is already ongoing.",
         "Cannot connect device: connection or disconnection ongoing.",
         "Connection routine ongoing, cannot disconnect until it's done."},
        {eDisconnecting, false, eProcessRunning, eProcessRunning, eProcessRunning,
         "Cannot scan devices: Connection or disconnection is already ongoing.",
         "Cannot connect device: connection or disconnection ongoing.",
         "Disconnection is ongoing, all resources are not released yet.."},
        {eConnected, false, eAlreadyConnected, eAlreadyConnected, -999,
         "Cannot scan devices: a device is already connected.",
         "Cannot connect device: a device is already connected.", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        SerializedContext ctx;
        FakeHandler h(IHandler::eHandlerStreaming, &ctx);
        h.setConnectionState(c.state);
        // A scan left running puts scanStatus at 1 for the refusals that follow.
        if (c.scanning) {
            ASSERT_EQ(h.scanDevices(eWifi), 0);
        }
        // Forgets the accepted scan so the back-end list holds only what the refused calls would
        // add.
        h.calls.clear();
        LogCapture::clear();

        EXPECT_EQ(h.scanDevices(eUsb), c.scan);
        EXPECT_EQ(h.connectDevice(eUsb, 7), c.connect);
        if (c.disconnectText) {
            EXPECT_EQ(h.disconnectDevice(), c.disconnect);
        }

        EXPECT_TRUE(h.calls.empty()) << "a refused call reached the back-end";
        EXPECT_EQ(h.connectionStatus(), c.state);
        EXPECT_EQ(h.scanStatus(), c.scanning ? 1 : 0);
        const auto records = LogCapture::records();
        for (const char* text : {c.scanText, c.connectText, c.disconnectText}) {
            if (!text)
                continue;
            const LogRecord* r = LogCapture::find(records, "Handler", text);
            ASSERT_NE(r, nullptr) << text;
            EXPECT_EQ(r->level, eLogWarn);
        }
        h.setConnectionState(eDisconnected);
    }
}

TEST_F(IHandlerTest, AcceptedCallsChangeTheStateBeforeReachingTheBackEnd)
{
    // scanStatus stays 1 until finishScan clears it.
    EXPECT_EQ(handler.scanDevices(eWifi), 0);
    EXPECT_EQ(handler.scanStatus(), 1);
    handler.finishScan();
    EXPECT_EQ(handler.scanStatus(), 0);

    EXPECT_EQ(handler.connectDevice(eUsb, 99), 0);
    EXPECT_EQ(handler.connectionStatus(), eConnecting);
    // Reporting eConnected moves the handler out of eConnecting so the disconnect below is
    // accepted.
    handler.triggerCallback(eConnected, eNoError, 99);
    EXPECT_EQ(handler.disconnectDevice(), 0);
    EXPECT_EQ(handler.connectionStatus(), eDisconnecting);
    // Each accepted request reached the back-end once, in order, with its argument.
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"scan:3", "connect:99", "disconnect"}));
}

TEST_F(IHandlerTest, TriggerCallbackSetsTheStateThenCallsOnTheWorkerThread)
{
    CallbackLog log;
    log.handler = &handler;
    handler.setConnectionCallback(&CallbackLog::callback, &log);

    ASSERT_EQ(handler.connectDevice(eWifi, 1234), 0);
    std::thread::id worker;
    // runOnWorker returns only after the task has run, since its results are read straight after.
    handler.runOnWorker([&] {
        worker = std::this_thread::get_id();
        handler.triggerCallback(eConnected, eNoError, 1234);
    });

    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].state, eConnected);
    EXPECT_EQ(log.calls[0].error, eNoError);
    EXPECT_EQ(log.calls[0].serial, 1234u);
    EXPECT_EQ(log.calls[0].thread, worker);
    EXPECT_NE(worker, std::this_thread::get_id());
    // Not under the lock: the callback could read the state, already updated.
    EXPECT_EQ(log.calls[0].stateSeenInside, eConnected);
    EXPECT_EQ(handler.connectionStatus(), eConnected);
}

TEST_F(IHandlerTest, ANewHandlerTakesTheCallbackOfItsContext)
{
    CallbackLog log;
    // Stored before the second handler is built, which takes the pointers when constructed.
    context.storeCallbackPtrs(&CallbackLog::callback, &log);
    FakeHandler second(IHandler::eHandlerCommands, &context);
    second.triggerCallback(eDisconnected, eDeviceNotReachable, 5);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].error, eDeviceNotReachable);
}

TEST_F(IHandlerTest, ScanOrConnectFromTheConnectionCallbackIsRefusedInsteadOfDeadlocking)
{
    int scanResult = 0, connectResult = 0;
    // Called from the worker thread, where connection callbacks run, scan and connect are refused
    // with eProcessRunning rather than waiting.
    handler.runOnWorker([&] {
        scanResult = handler.scanDevices(eWifi);
        connectResult = handler.connectDevice(eWifi, 1);
    });
    EXPECT_EQ(scanResult, eProcessRunning);
    EXPECT_EQ(connectResult, eProcessRunning);
    EXPECT_EQ(handler.scanStatus(), 0);
    EXPECT_EQ(handler.connectionStatus(), eDisconnected);
}

TEST_F(IHandlerTest, SerialNumberText)
{
    EXPECT_EQ(handler.getKorvaneSerialNumberAsString(), "noDeviceConnected");
    // serialNumber is set directly on the fake so the text can be checked without connecting; zero
    // is printed as nine digits.
    handler.serialNumber = 0;
    EXPECT_EQ(handler.getKorvaneSerialNumberAsString(), "000000000");
    handler.serialNumber = 0x0A0B0C0D;
    EXPECT_EQ(handler.getKorvaneSerialNumberAsString(), "101103085");
}

TEST(IHandlerFactory, BuildsTheThreeTypesAndRefusesOthers)
{
    SerializedContext context;
    // Type numbers 0 to 2 each build a handler reporting that type; 5 and -1 give null.
    for (int type : {0, 1, 2}) {
        auto handler = HandlerFactory::make(type, &context);
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(handler->getHandlerType(), type);
    }
    EXPECT_EQ(HandlerFactory::make(5, &context), nullptr);
    EXPECT_EQ(HandlerFactory::make(-1, &context), nullptr);
    EXPECT_EQ(IHandler::getSDKVersion(), "1.6.2");
}
