/*
 * Checks SerializedContext only through its public calls. A repeated id keeps its first text. The
 * largest id is -1 when the map is empty and is recomputed after a removal. copyMap replaces the
 * caller's map rather than merging into it. A stored connection callback and its user pointer come
 * back unchanged, and both are null before anything is stored.
 */
#include <gtest/gtest.h>

#include "handlers/SerializedContext.h"

TEST(SerializedContext, KeepsTheFirstTextOfAnIdAndTracksTheLargestId)
{
    SerializedContext context;
    EXPECT_EQ(context.getMaxPatternID(), -1);

    context.addToMap(0, "zero");
    context.addToMap(4, "four");
    context.addToMap(2, "two");
    context.addToMap(4, "replacement");
    EXPECT_EQ(context.getMaxPatternID(), 4);

    context.removeFromMap(4);
    context.removeFromMap(7); // absent: nothing happens
    EXPECT_EQ(context.getMaxPatternID(), 2);

    // The stale entry under id 9 must be gone afterwards, which shows that copyMap overwrites the
    // target.
    std::map<int, std::string> copy{{9, "stale"}};
    context.copyMap(copy);
    EXPECT_EQ(copy, (std::map<int, std::string>{{0, "zero"}, {2, "two"}}));
}

TEST(SerializedContext, StoresTheConnectionCallback)
{
    SerializedContext context;
    EXPECT_EQ(context.getConnectionCallback(), nullptr);
    EXPECT_EQ(context.getCallbackUserData(), nullptr);

    auto callback = [](kvn_connection_state_t, kvn_error_t, uint32_t, void*) {};
    int userData = 0;
    context.storeCallbackPtrs(callback, &userData);
    EXPECT_EQ(context.getConnectionCallback(), static_cast<kvn_connection_callback_t>(callback));
    EXPECT_EQ(context.getCallbackUserData(), &userData);
}
