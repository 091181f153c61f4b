/*
 * Tests the logic IHidCom gives every transport: checking a received message, translating device
 * error codes, a request-and-answer exchange, and identifying a vest through three exchanges.
 * ProbeCom implements the transport with a script: sendMessage records each request's identifier
 * and returns a set code, and each readMessage copies the next scripted message into the receive
 * buffer and runs the base class's validateReceived on it. framed appends the 2-byte CRC so
 * scripted messages pass or fail validation like real ones.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "protocol/Framing.h"
#include "support/LogCapture.h"
#include "transport/IHidCom.h"

namespace {

// A link whose vest is a script: each request sent is recorded, and each poll
// hands out the next scripted message (or nothing), validated like a real link.
class ProbeCom : public IHidCom {
public:
    int scanDevices(std::vector<FoundVest>&) override { return 0; }
    int connectDevice(unsigned int, std::string) override { return 0; }
    int disconnectDevice() override { return 0; }
    int sendMessage(unsigned char* message, int) override
    {
        // Only the first byte, the request identifier, is recorded.
        sent.push_back(message[0]);
        return sendResult;
    }
    int readMessage() override
    {
        // An empty script reads as a poll in which nothing arrived.
        if (inbound.empty())
            return 0;
        const auto next = inbound.front();
        inbound.erase(inbound.begin());
        return validate(next);
    }

    int validate(std::vector<unsigned char> bytes)
    {
        // Zeroed first so bytes of a longer earlier message never trail a shorter one; anything
        // beyond the buffer is cut off.
        m_rxBuffer.fill(0);
        std::memcpy(m_rxBuffer.data(), bytes.data(), std::min(bytes.size(), m_rxBuffer.size()));
        return validateReceived("Probe");
    }

    int sendResult = 0;
    std::vector<unsigned char> sent;
    std::vector<std::vector<unsigned char>> inbound;
};

std::vector<unsigned char> framed(std::vector<unsigned char> message)
{
    // Room for the 2-byte CRC, which storeCrc fills given the full framed length.
    message.resize(message.size() + 2);
    Framing::storeCrc(message.data(), message.size());
    return message;
}

} // namespace

TEST(IHidCom, ReceivedMessagesNeedAKnownIdentifierAndAGoodCrc)
{
    LogCapture::install();
    ProbeCom com;
    // An answer is its identifier, 0xAD 0xDE, then the payload; this serial number answer is 7
    // bytes plus the CRC, so validation returns 9.
    auto serialAnswer = framed({0x88, 0xAD, 0xDE, 1, 2, 3, 4});
    EXPECT_EQ(com.validate(serialAnswer), 9);

    // Flipping a payload byte breaks the CRC.
    serialAnswer[5] ^= 0xFF;
    EXPECT_EQ(com.validate(serialAnswer), eInvalidMessage);
    EXPECT_EQ(com.validate(framed({0x42, 0xAD, 0xDE, 1, 2, 3, 4})), eInvalidMessage);
    // The longest answer, the version text, is checked over all its 105 bytes.
    std::vector<unsigned char> version(103, 'v');
    version[0] = 0x89;
    EXPECT_EQ(com.validate(framed(version)), 105);

    const auto records = LogCapture::records();
    // Each of the two rejected messages logs two lines: the error text, then a follow-up under the
    // transport's tag.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].message, "Received an invalid message");
    EXPECT_EQ(records[1].message, "Could not process the answer, waiting for the next message.");
    EXPECT_EQ(records[1].level, eLogErr);
    EXPECT_EQ(records[1].tag, "Probe");
}

TEST(IHidCom, DeviceErrorCodesAreLoggedAndReadAsUnreachable)
{
    LogCapture::install();
    const struct {
        signed char code;
        const char* text;
    } cases[] = {
        {-1, "The received message had an invalid CRC."},
        {-2, "The received message had an invalid command ID."},
        {-3, "The received message had an invalid sync word."},
        {-4, "The received message had invalid parameters."},
        {-5, "The command is not available on this type of connection."},
        {-6, "The provided remote address of port is invalid."},
        {-7, "Invalid internal state."},
        {-8, "The received message had an error which code is unknown."},
        {5, "The received message had an error which code is unknown."},
    };
    // Every code, known or not, comes back as eDeviceNotReachable with exactly one error line; -8
    // and the positive 5 share the unknown-code text.
    for (const auto& c : cases) {
        LogCapture::clear();
        EXPECT_EQ(IHidCom::processErrorCode(c.code), eDeviceNotReachable);
        const auto records = LogCapture::records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].tag, "HidCom");
        EXPECT_EQ(records[0].level, eLogErr);
        EXPECT_EQ(records[0].message, c.text);
    }
}

TEST(IHidCom, ExchangeTakesTheFirstAnswerAndSkipsDataRequests)
{
    LogCapture::install();
    const auto serialAnswer = framed({0x88, 0xAD, 0xDE, 7, 0, 0, 0});
    // A 0x16 message from the vest, passed over while waiting for the answer.
    const auto dataRequest = framed({0x16, 0xAD, 0xDE, 0, 0, 0, 0, 0x10, 0x27, 0, 0});
    const auto pingAnswer = framed({0x8B, 0xAD, 0xDE});
    const struct {
        const char* name;
        std::vector<std::vector<unsigned char>> inbound;
        int sendResult;
        int expected;
    } cases[] = {
        {"the answer", {serialAnswer}, 0, 0},
        {"a data request still in flight, then the answer", {dataRequest, dataRequest, serialAnswer}, 0, 0},
        {"another answer decides against it", {pingAnswer, serialAnswer}, 0, eInvalidMessage},
        {"an invalid message is skipped", {framed({0x42, 0xAD, 0xDE}), serialAnswer}, 0, 0},
        {"nothing within the time-out", {}, 0, eDeviceNotReachable},
        {"the request cannot be written", {serialAnswer}, eDeviceNotReachable, eDeviceNotReachable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeCom com;
        com.inbound = c.inbound;
        com.sendResult = c.sendResult;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(com.exchange(MessageId::SerialNumber), c.expected);
        // Exactly one request is written in every case; exchange never retries.
        EXPECT_EQ(com.sent, std::vector<unsigned char>{0x08});
        if (c.expected == 0) {
            EXPECT_EQ(com.receivedMessage()[0], 0x88);
        }
        if (c.inbound.empty()) {
            // With nothing scripted, exchange gives up only after kAnswerTimeout.
            EXPECT_GE(std::chrono::steady_clock::now() - start, IHidCom::kAnswerTimeout);
        }
    }
}

TEST(IHidCom, IdentifyAsksSerialNumberVersionAndTypeInTurn)
{
    ProbeCom com;
    // Answers arrive in the order identify asks: serial number 1234 from little-endian bytes D2 04
    // (0x04D2), the version text padded with zeros, and type bytes FF FF 22 01, read as
    // 0x0122FFFF.
    com.inbound = {framed({0x88, 0xAD, 0xDE, 0xD2, 0x04, 0, 0}), framed([] {
                       std::vector<unsigned char> version(103, 0);
                       version[0] = 0x89;
                       version[1] = 0xAD;
                       version[2] = 0xDE;
                       std::memcpy(&version[3], "KVN 2.1", 7);
                       return version;
                   }()),
                   framed({0x8A, 0xAD, 0xDE, 0xFF, 0xFF, 0x22, 0x01})};
    auto ask = [&com](MessageId request) { return com.exchange(request) == 0; };

    VestIdentity identity;
    ASSERT_TRUE(com.identify(ask, identity));
    EXPECT_EQ(com.sent, (std::vector<unsigned char>{0x08, 0x09, 0x0A}));
    EXPECT_EQ(identity.serialNumber, 1234u);
    EXPECT_EQ(identity.version, "KVN 2.1");
    EXPECT_EQ(identity.type, eDeviceType0122FFFF);

    // With the serial number known, the first question is left out; a
    // failed step ends the exchange there.
    ProbeCom silent;
    // Third argument false skips the serial number question; with no scripted answer the version
    // exchange fails, identify returns false, and the known serial is left as it was.
    VestIdentity partial{.serialNumber = 99};
    EXPECT_FALSE(silent.identify([&silent](MessageId request) { return silent.exchange(request) == 0; }, partial,
                                 false));
    EXPECT_EQ(silent.sent, std::vector<unsigned char>{0x09});
    EXPECT_EQ(partial.serialNumber, 99u);
}
