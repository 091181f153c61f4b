#include "api/SDKInternal.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "api/KorvaneSDK.h"
#include "core/Logger.h"

struct SDKInternal::Entry {
    std::unique_ptr<KorvaneSDK> sdk;
    int calls = 0; // leases alive, guarded by the map's lock
};

// Instances still registered when the process exits are left alone: their
// worker threads may still run and the log sink may already be gone, so
// destroying them during static destruction could hang or crash.
struct SDKInternal::InstanceMap {
    std::mutex lock;
    std::condition_variable released;
    std::map<int, std::shared_ptr<Entry>> instances;
    int nextId = 0;

    ~InstanceMap()
    {
        for (auto& entry : instances)
            (void)entry.second->sdk.release();
    }
};

namespace {

// The instances this thread is inside a call of.
thread_local std::vector<const SDKInternal::Entry*> t_held;

} // namespace

SDKInternal::InstanceMap& SDKInternal::getKorvaneMap()
{
    static InstanceMap map;
    return map;
}

SDKInternal::Lease::Lease(std::shared_ptr<Entry> entry) : m_entry(std::move(entry))
{
    t_held.push_back(m_entry.get());
}

SDKInternal::Lease::~Lease()
{
    if (!m_entry)
        return;
    if (auto held = std::find(t_held.begin(), t_held.end(), m_entry.get()); held != t_held.end())
        t_held.erase(held);
    auto& map = getKorvaneMap();
    {
        std::lock_guard lock(map.lock);
        --m_entry->calls;
    }
    map.released.notify_all();
}

KorvaneSDK* SDKInternal::Lease::get() const
{
    return m_entry ? m_entry->sdk.get() : nullptr;
}

int SDKInternal::createKorvane(const char* logFilePath)
{
    auto entry = std::make_shared<Entry>();
    entry->sdk = std::make_unique<KorvaneSDK>(logFilePath);
    auto& map = getKorvaneMap();
    std::lock_guard lock(map.lock);
    const int id = map.nextId++;
    map.instances.emplace(id, std::move(entry));
    return id;
}

SDKInternal::Lease SDKInternal::getInstance(int id)
{
    auto& map = getKorvaneMap();
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(map.lock);
        auto it = map.instances.find(id);
        if (it == map.instances.end())
            return Lease();
        entry = it->second;
        ++entry->calls;
    }
    return Lease(std::move(entry));
}

void SDKInternal::freeKorvane(int id)
{
    auto& map = getKorvaneMap();
    std::shared_ptr<Entry> entry;
    {
        std::unique_lock lock(map.lock);
        auto it = map.instances.find(id);
        if (it == map.instances.end())
            return;
        if (std::find(t_held.begin(), t_held.end(), it->second.get()) != t_held.end()) {
            lock.unlock();
            Logger(eLogErr, "Korvane") << "Cannot free instance " << id << " from inside one of its own calls.";
            return;
        }
        if (it->second->sdk->inConnectionCallback()) {
            lock.unlock();
            Logger(eLogErr, "Korvane") << "Cannot free instance " << id << " from its connection callback.";
            return;
        }
        // Unknown to every later lookup from here on.
        entry = std::move(it->second);
        map.instances.erase(it);
        map.released.wait(lock, [&] { return entry->calls == 0; });
    }
    // Destroyed outside the lock: its threads end, and callbacks they run
    // may call into the library.
    entry->sdk.reset();
}
