#pragma once

#include <map>
#include <memory>

class KorvaneSDK;

// The process-wide registry of SDK instances behind the C interface. Ids
// start at 0 and are never reused. Any thread may create, look up and free
// instances at any time: every exported call holds a lease on its instance
// for as long as it runs, and freeing an instance waits for the calls inside
// it to end before destroying it.
class SDKInternal {
public:
    struct Entry;

    // A call's hold on an instance; empty for an unknown id.
    class Lease {
    public:
        Lease() = default;
        explicit Lease(std::shared_ptr<Entry> entry);
        ~Lease();
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        KorvaneSDK* get() const;

    private:
        std::shared_ptr<Entry> m_entry;
    };

    // Returns the new id. If construction throws, nothing is registered and
    // the exception propagates.
    static int createKorvane(const char* logFilePath);
    static Lease getInstance(int id);
    // Destroys the instance once the calls inside it have ended; an unknown
    // id is ignored. A call from inside a call on the same instance (a log
    // callback freeing it) or from its connection callback cannot wait for
    // itself: it is refused and logged.
    static void freeKorvane(int id);

private:
    struct InstanceMap;
    static InstanceMap& getKorvaneMap();
};
