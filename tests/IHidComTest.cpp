#include <gtest/gtest.h>

#include <cstring>

#include "support/LogCapture.h"
#include "transport/IHidCom.h"

namespace {

// Exposes the shared validation on a buffer the test fills.
class ProbeCom : public IHidCom {
public:
    int scanDevices(std::vector<kvn_device_info_t>&, std::map<unsigned int, std::string>&,
                    std::vector<std::string>&) override
    {
        return 0;
    }
    int connectDevice(unsigned int, std::string) override { return 0; }
    int disconnectDevice() override { return 0; }
    int sendMessage(unsigned char*, int) override { return 0; }
    int readMessage() override { return 0; }

    int validate(std::vector<unsigned char> bytes)
    {
        m_rxBuffer.fill(0);
        std::memcpy(m_rxBuffer.data(), bytes.data(), std::min(bytes.size(), m_rxBuffer.size()));
        return validateReceived("Probe");
    }
};

std::vector<unsigned char> framed(std::vector<unsigned char> message)
{
    message.resize(message.size() + 2);
    IHidCom::computeCRC16(message.data(), static_cast<unsigned short>(message.size()));
    return message;
}

} // namespace

TEST(IHidCom, Crc16CheckValueStoredLowByteFirst)
{
    unsigned char text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0};
    EXPECT_EQ(IHidCom::computeCRC16(text, sizeof text), 0x29B1);
    EXPECT_EQ(text[9], 0xB1);
    EXPECT_EQ(text[10], 0x29);
    EXPECT_TRUE(IHidCom::checkCRC16(text, sizeof text));
    text[0] ^= 0x40;
    EXPECT_FALSE(IHidCom::checkCRC16(text, sizeof text));
}

TEST(IHidCom, RequestsOnTheWire)
{
    using Bytes = std::array<unsigned char, 5>;
    EXPECT_EQ(IHidCom::makeRequest(0x08), (Bytes{0x08, 0xAD, 0xDE, 0xAC, 0x24}));
    EXPECT_EQ(IHidCom::makeRequest(0x14), (Bytes{0x14, 0xAD, 0xDE, 0xAE, 0x12}));
    EXPECT_EQ(IHidCom::makeRequest(0x15), (Bytes{0x15, 0xAD, 0xDE, 0x9E, 0x25}));
    EXPECT_EQ(framed({0x95, 0xAD, 0xDE, 0x00}), (std::vector<unsigned char>{0x95, 0xAD, 0xDE, 0x00, 0xFF, 0x37}));
}

TEST(IHidCom, ReceivedMessagesNeedAKnownIdentifierAndAGoodCrc)
{
    LogCapture::install();
    ProbeCom com;
    auto serialAnswer = framed({0x88, 0xAD, 0xDE, 1, 2, 3, 4});
    EXPECT_EQ(com.validate(serialAnswer), 9);

    serialAnswer[5] ^= 0xFF;
    EXPECT_EQ(com.validate(serialAnswer), eInvalidMessage);
    EXPECT_EQ(com.validate(framed({0x42, 0xAD, 0xDE, 1, 2, 3, 4})), eInvalidMessage);
    // The longest answer, the version text, is checked over all its 105 bytes.
    std::vector<unsigned char> version(103, 'v');
    version[0] = 0x89;
    EXPECT_EQ(com.validate(framed(version)), 105);

    const auto records = LogCapture::records();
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

TEST(IHidCom, SampleRatesOfTheStreamFormats)
{
    EXPECT_EQ(IHidCom::getSampleRate(IHidCom::e500Hz), 500.0f);
    EXPECT_EQ(IHidCom::getSampleRate(IHidCom::e1000Hz), 1000.0f);
    EXPECT_EQ(IHidCom::getSampleRate(IHidCom::e2000Hz), 2000.0f);
    EXPECT_EQ(IHidCom::getSampleRate(static_cast<IHidCom::formatSampleRate>(0)), 1.0f);
    EXPECT_EQ(IHidCom::getSampleRate(static_cast<IHidCom::formatSampleRate>(4)), 1.0f);
}

TEST(IHidCom, VersionTextStopsAtZeroOrAfterOneHundredBytes)
{
    unsigned char answer[105] = {0x89, 0xAD, 0xDE, 'v', '2', 0, 'x'};
    EXPECT_EQ(IHidCom::versionText(answer), "v2");
    std::memset(answer + 3, 'a', 102); // no zero byte at all
    EXPECT_EQ(IHidCom::versionText(answer), std::string(100, 'a'));
}
