/*
 * Drives an emulated vest core with framed requests and checks its framed answers: the identifier
 * with its high bit set (0xFF for an error report), the sync bytes 0xAD 0xDE, a matching CRC and
 * the length each command gets. The helpers build a request with Framing, pass it to handle and
 * join the answer's chunks, so a split answer is checked as one message. The cases cover the
 * information commands, the bind, stream, stop and release states, error reports for malformed
 * input, injected faults and a seeded drop fraction.
 */
#include <gtest/gtest.h>

#include "protocol/Framing.h"
#include "tools/emulator/VestCore.h"

using namespace korvane::emulator;

namespace {

// Copied into a vector so a test can spoil single bytes before sending.
std::vector<uint8_t> request(uint8_t identifier)
{
    auto bytes = Framing::request(MessageId{identifier});
    return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> ask(VestCore& vest, uint8_t identifier)
{
    auto bytes = request(identifier);
    auto out = vest.handle(bytes.data(), bytes.size());
    // No value from handle means the vest sent nothing; the empty result is how the tests see a
    // withheld or dropped answer.
    if (!out)
        return {};
    std::vector<uint8_t> joined;
    // A Split fault delivers the answer in several chunks; joining them lets the length and CRC be
    // checked over the whole message.
    for (auto& chunk : out->chunks)
        joined.insert(joined.end(), chunk.begin(), chunk.end());
    return joined;
}

bool wellFramed(const std::vector<uint8_t>& message, uint8_t identifier, std::size_t length)
{
    // The size is compared first, so a message of the wrong size fails before its bytes are read.
    return message.size() == length && message[0] == identifier && message[1] == 0xAD && message[2] == 0xDE &&
           Framing::crcMatches(message.data(), length);
}

} // namespace

TEST(VestCore, AnswersWhatTheHostAsks)
{
    // The status code and actuator count come back in the 0x13 answer: byte 3 as a signed value,
    // byte 4 as the count.
    VestCore vest({.serialNumber = 0x0A0B0C0D, .version = "FW 3.1", .deviceType = 0x0123FFFF, .actuatorCount = 16,
                   .statusCode = -4});

    auto serial = ask(vest, 0x08);
    ASSERT_TRUE(wellFramed(serial, 0x88, 9));
    EXPECT_EQ(Framing::readU32(serial.data(), 3), 0x0A0B0C0Du);

    auto version = ask(vest, 0x09);
    ASSERT_TRUE(wellFramed(version, 0x89, 105));
    EXPECT_EQ(Framing::versionText(version.data()), "FW 3.1");

    auto type = ask(vest, 0x0A);
    ASSERT_TRUE(wellFramed(type, 0x8A, 9));
    EXPECT_EQ(Framing::readU32(type.data(), 3), 0x0123FFFFu);

    auto status = ask(vest, 0x13);
    ASSERT_TRUE(wellFramed(status, 0x93, 7));
    EXPECT_EQ(static_cast<int8_t>(status[3]), -4);
    EXPECT_EQ(status[4], 16);

    auto discovery = ask(vest, 0x10);
    ASSERT_TRUE(wellFramed(discovery, 0x90, 10));
    EXPECT_EQ(discovery[3], 0x02);

    // Bind, start, stop and release are sent in that order, and bound() and streaming() are read
    // after each to follow the state each answer sets.
    EXPECT_TRUE(wellFramed(ask(vest, 0x11), 0x91, 6));
    EXPECT_TRUE(vest.bound());
    EXPECT_TRUE(wellFramed(ask(vest, 0x14), 0x94, 6));
    EXPECT_TRUE(vest.streaming());
    EXPECT_TRUE(wellFramed(ask(vest, 0x15), 0x95, 6));
    EXPECT_FALSE(vest.streaming());
    EXPECT_TRUE(wellFramed(ask(vest, 0x12), 0x92, 6));
    EXPECT_FALSE(vest.bound());

    // Nine requests above, all answered; byCommand counts each identifier separately.
    EXPECT_EQ(vest.stats().answered, 9u);
    EXPECT_EQ(vest.stats().byCommand.at(0x08), 1u);
}

TEST(VestCore, BadMessagesGetAnErrorReport)
{
    VestCore vest;
    auto badCrc = request(0x08);
    // One flipped bit leaves the sync word and identifier intact, so only the CRC check fails.
    badCrc[4] ^= 1;
    auto badSync = Framing::frame(MessageId{0x08}, {});
    badSync[1] = 0x00; // the CRC is recomputed so that only the sync word is wrong
    Framing::storeCrc(badSync.data(), badSync.size());
    auto unknown = Framing::frame(MessageId{0x42}, {});
    // A one-byte payload on a command that takes none is reported like an unknown identifier.
    auto tooLong = Framing::frame(MessageId{0x08}, {0});

    const struct {
        std::vector<uint8_t> message;
        int8_t code;
    } cases[] = {{badCrc, -1}, {unknown, -2}, {tooLong, -2}, {badSync, -3}};
    for (const auto& c : cases) {
        auto out = vest.handle(c.message.data(), c.message.size());
        ASSERT_TRUE(out);
        ASSERT_EQ(out->chunks.size(), 1u);
        ASSERT_TRUE(wellFramed(out->chunks[0], 0xFF, 6));
        EXPECT_EQ(static_cast<int8_t>(out->chunks[0][3]), c.code);
    }
    // Null input gets no answer yet still counts as bad: four cases plus this one make five.
    EXPECT_EQ(vest.handle(nullptr, 0), std::nullopt);
    EXPECT_EQ(vest.stats().badMessages, 5u);
}

TEST(VestCore, FaultsSpoilTheChosenAnswers)
{
    VestCore vest;
    // With remaining = 1 only the first 0x09 answer is withheld; the next is whole.
    vest.addFault({.type = FaultType::NoAnswer, .command = 0x09, .remaining = 1});
    vest.addFault({.type = FaultType::WrongCrc, .command = 0x0A});
    vest.addFault({.type = FaultType::WrongLength, .command = 0x13});
    vest.addFault({.type = FaultType::ErrorReport, .command = 0x14, .errorCode = -5});
    // Split and Late both aim at 0x08 and combine: two chunks totalling the usual 9 bytes, delayed
    // 700 ms.
    vest.addFault({.type = FaultType::Split, .command = 0x08});
    vest.addFault({.type = FaultType::Late, .command = 0x08, .delay = std::chrono::milliseconds(700)});

    EXPECT_TRUE(ask(vest, 0x09).empty());
    EXPECT_TRUE(wellFramed(ask(vest, 0x09), 0x89, 105)); // spoiled once only

    auto type = ask(vest, 0x0A);
    EXPECT_FALSE(Framing::crcMatches(type.data(), type.size()));
    EXPECT_EQ(ask(vest, 0x13).size(), 6u);

    auto report = ask(vest, 0x14);
    ASSERT_TRUE(wellFramed(report, 0xFF, 6));
    EXPECT_EQ(static_cast<int8_t>(report[3]), -5);

    auto bytes = request(0x08);
    auto split = vest.handle(bytes.data(), bytes.size());
    ASSERT_TRUE(split);
    ASSERT_EQ(split->chunks.size(), 2u);
    EXPECT_EQ(split->chunks[0].size() + split->chunks[1].size(), 9u);
    EXPECT_EQ(split->delay, std::chrono::milliseconds(700));
}

TEST(VestCore, DropsTheChosenFractionOfMessages)
{
    // The seed makes the drops repeatable; a fraction of 0.25 over 2000 requests leaves about 1500
    // answers, and each missing answer is counted as dropped.
    VestCore vest({}, 42);
    vest.setDropFraction(0.25);
    int answered = 0;
    for (int i = 0; i < 2000; ++i)
        answered += ask(vest, 0x0B).empty() ? 0 : 1;
    EXPECT_NEAR(answered, 1500, 80);
    EXPECT_EQ(vest.stats().dropped, 2000u - answered);
}
