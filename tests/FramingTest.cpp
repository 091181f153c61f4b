/*
 * Checks the wire framing helpers against fixed bytes: storing and checking the CRC, whole request
 * and answer frames, the length tables for each identifier in both directions, the version text of
 * an answer, and little-endian field access.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "protocol/Framing.h"
#include "protocol/MessageId.h"

TEST(Framing, Crc16CheckValueStoredLowByteFirst)
{
    // Nine ASCII digits, the usual CRC check input, followed by two zero bytes that receive the
    // CRC.
    uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0};
    EXPECT_EQ(Framing::storeCrc(text, sizeof text), 0x29B1);
    // The CRC is stored low byte first: 0x29B1 becomes 0xB1 then 0x29.
    EXPECT_EQ(text[9], 0xB1);
    EXPECT_EQ(text[10], 0x29);
    EXPECT_TRUE(Framing::crcMatches(text, sizeof text));
    // Flipping one bit of the data must break the match.
    text[0] ^= 0x40;
    EXPECT_FALSE(Framing::crcMatches(text, sizeof text));
}

TEST(Framing, MessagesOnTheWire)
{
    using Request = std::array<uint8_t, 5>;
    using Bytes = std::vector<uint8_t>;
    EXPECT_EQ(Framing::request(MessageId::SerialNumber), (Request{0x08, 0xAD, 0xDE, 0xAC, 0x24}));
    EXPECT_EQ(Framing::request(MessageId::StreamStart), (Request{0x14, 0xAD, 0xDE, 0xAE, 0x12}));
    EXPECT_EQ(Framing::request(MessageId::StreamStop), (Request{0x15, 0xAD, 0xDE, 0x9E, 0x25}));
    // The host's answer to the vest's own stop request.
    EXPECT_EQ(Framing::frame(answerTo(MessageId::StreamStop), {0x00}), (Bytes{0x95, 0xAD, 0xDE, 0x00, 0xFF, 0x37}));
    EXPECT_EQ(answerTo(MessageId::StreamStop), MessageId::StreamStopAnswer);
}

TEST(Framing, LengthTablesOfBothDirections)
{
    // Everything the host accepts, keyed by identifier; nothing else.
    const std::map<int, int> answers = {
        {0x81, 11}, {0x82, 11}, {0x83, 10}, {0x84, 10}, {0x85, 10}, {0x86, 10}, {0x87, 10},
        {0x88, 9},  {0x89, 105}, {0x8A, 9}, {0x8B, 5},  {0x8C, 37}, {0x8D, 6},  {0x8E, 52},
        {0x8F, 6},  {0x90, 10}, {0x91, 6},  {0x92, 6},  {0x93, 7},  {0x94, 6},  {0x95, 6},
        {0xA0, 10}, {0xFF, 6},  {0x15, 5},  {0x16, 13}};
    // Everything the vest accepts from the host.
    const std::map<int, int> requests = {
        {0x01, 518}, {0x02, 10}, {0x03, 5}, {0x04, 5}, {0x05, 5}, {0x06, 8}, {0x07, 5},
        {0x08, 5},   {0x09, 5},  {0x0A, 5}, {0x0B, 5}, {0x10, 5}, {0x11, 5}, {0x12, 5},
        {0x13, 5},   {0x14, 5},  {0x15, 5}, {0x95, 6}, {0x96, 1012}};
    // Every identifier from 0 to 255 is tried, and one missing from a table must give -1.
    for (int identifier = 0; identifier < 256; ++identifier) {
        SCOPED_TRACE(identifier);
        const auto answer = answers.find(identifier);
        EXPECT_EQ(Framing::answerLength(static_cast<uint8_t>(identifier)), answer == answers.end() ? -1 : answer->second);
        const auto request = requests.find(identifier);
        EXPECT_EQ(Framing::requestLength(static_cast<uint8_t>(identifier)),
                  request == requests.end() ? -1 : request->second);
    }
}

TEST(Framing, VersionTextStopsAtZeroOrAfterOneHundredBytes)
{
    // 105 bytes, the length the answer table gives for 0x89; the text starts after the first three
    // bytes.
    uint8_t answer[105] = {0x89, 0xAD, 0xDE, 'v', '2', 0, 'x'};
    EXPECT_EQ(Framing::versionText(answer), "v2");
    // Fills bytes 3 to 104, so only the 100-byte cap can end the text.
    std::memset(answer + 3, 'a', 102); // no zero byte at all
    EXPECT_EQ(Framing::versionText(answer), std::string(100, 'a'));
}

TEST(Framing, LittleEndianFields)
{
    uint8_t bytes[8] = {};
    // The fields sit at odd offsets, and the byte checks below confirm the low byte is stored
    // first.
    Framing::writeU32(bytes + 1, 0x0A0B0C0D);
    Framing::writeU16(bytes + 5, 0xBEEF);
    EXPECT_EQ(Framing::readU32(bytes, 1), 0x0A0B0C0Du);
    EXPECT_EQ(bytes[1], 0x0D);
    EXPECT_EQ(bytes[5], 0xEF);
    EXPECT_EQ(bytes[6], 0xBE);
}
