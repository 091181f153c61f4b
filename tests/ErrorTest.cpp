/*
 * Tests error texts: known codes map to their own messages, and any code outside the table,
 * positive or negative, reads as Unknown error.
 */
#include <gtest/gtest.h>

#include "core/Error.h"

TEST(Error, TextsOfKnownCodes)
{
    EXPECT_EQ(Error::toString(eNoError), "No error");
    EXPECT_EQ(Error::toString(-9), "No Korvane instance created");
    EXPECT_EQ(Error::toString(eAshError), "ZUR-ez library returned an error");
    EXPECT_EQ(Error::toString(eCoreInvalidArgument), "Core - Invalid argument");
}

TEST(Error, CodesOutsideTheTableReadAsUnknown)
{
    for (int code : {-13, 1, -18, -91, -101})
        EXPECT_EQ(Error::toString(code), "Unknown error") << code;
}

TEST(Error, EveryPublicCodeButConnectionFailedHasItsOwnText)
{
    int known = 0;
    // Adding or removing a text anywhere from 0 down to -100 changes the expected count of 26.
    for (int code = 0; code >= -100; --code)
        if (Error::toString(code) != "Unknown error")
            ++known;
    EXPECT_EQ(known, 26);
}
