#pragma once

#include <map>
#include <memory>

class KorvaneSDK;

// The process-wide registry of SDK instances behind the C interface. Ids
// start at 0 and are never reused. It has no lock: instances are not created
// or freed while other calls run.
class SDKInternal {
public:
    // Returns the new id. If construction throws, nothing is registered and
    // the exception propagates.
    static int createKorvane(const char* logFilePath);
    // The instance, or null for an unknown id.
    static KorvaneSDK* getInstance(int id);
    // Destroys the instance; an unknown id is ignored.
    static void freeKorvane(int id);

private:
    struct InstanceMap;
    static InstanceMap& getKorvaneMap();
    static int KorvaneCount;
};
