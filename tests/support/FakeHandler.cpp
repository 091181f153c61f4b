/*
 * Records each back-end call by name in calls, or into the field a test inspects, and answers with
 * fixed or modelled results.
 */
#include "support/FakeHandler.h"

void FakeHandler::runOnWorker(std::function<void()> routine)
{
    // The worker is joined before returning, so the routine has finished when runOnWorker()
    // returns.
    startWorker(std::move(routine));
    joinWorker();
}

int FakeHandler::p_connectDevice(kvn_output_t, uint32_t serial)
{
    calls.push_back("connect:" + std::to_string(serial));
    return 0;
}

int FakeHandler::p_scanDevices(kvn_output_t output)
{
    calls.push_back("scan:" + std::to_string(output));
    return 0;
}

int FakeHandler::p_disconnectDevice()
{
    return record("disconnect");
}

int FakeHandler::p_setGlobalSpatialOffsetPercent(int percent)
{
    storedPercent = percent;
    return 0;
}

int FakeHandler::p_loadPatternFromJSON(const std::string&)
{
    if (failLoads)
        return eCoreInvalidKvx;
    loadedPatterns.insert(nextPatternId);
    // Ids run from nextPatternId upwards: with the default 0, the first loads return 0, 1, 2.
    return nextPatternId++;
}

int FakeHandler::p_unloadPattern(int patternId)
{
    // Unloading an id twice, or one never loaded, returns eCorePatternNotAllocated.
    return loadedPatterns.erase(patternId) ? 0 : eCorePatternNotAllocated;
}

int FakeHandler::p_getPatternSpatialOffsetPercent(int patternId)
{
    // The answer depends on the id, so a test can tell which pattern was asked for: pattern 3
    // gives 30.
    return patternId * 10;
}

int FakeHandler::p_playEffect(int, kvn_effect_properties_t& properties)
{
    lastProperties = properties;
    calls.push_back("play");
    return 42;
}
