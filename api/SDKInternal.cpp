#include "api/SDKInternal.h"

#include "api/KorvaneSDK.h"

// Instances still registered when the process exits are left alone: their
// worker threads may still run and the log sink may already be gone, so
// destroying them during static destruction could hang or crash.
struct SDKInternal::InstanceMap {
    std::map<int, std::unique_ptr<KorvaneSDK>> instances;

    ~InstanceMap()
    {
        for (auto& entry : instances)
            (void)entry.second.release();
    }
};

int SDKInternal::KorvaneCount = 0;

SDKInternal::InstanceMap& SDKInternal::getKorvaneMap()
{
    static InstanceMap map;
    return map;
}

int SDKInternal::createKorvane(const char* logFilePath)
{
    auto sdk = std::make_unique<KorvaneSDK>(logFilePath);
    const int id = KorvaneCount;
    getKorvaneMap().instances.emplace(id, std::move(sdk));
    ++KorvaneCount;
    return id;
}

KorvaneSDK* SDKInternal::getInstance(int id)
{
    auto& instances = getKorvaneMap().instances;
    auto it = instances.find(id);
    return it == instances.end() ? nullptr : it->second.get();
}

void SDKInternal::freeKorvane(int id)
{
    auto& instances = getKorvaneMap().instances;
    auto it = instances.find(id);
    if (it == instances.end())
        return;
    // The pointer is cleared before the instance is destroyed, so a call that
    // reaches the registry during the destruction sees an unknown id.
    it->second.reset();
    instances.erase(it);
}
