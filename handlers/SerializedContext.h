#pragma once

#include <map>
#include <mutex>
#include <string>

#include <KorvaneSDK.h>

// What an instance keeps across a change of back-end: the JSON text of every
// loaded pattern under its id, the application's connection callback, and
// why the instance last refused (a call on an application thread, or a scan
// or connection on a back-end's worker).
// Every operation holds the context's own lock, which is never taken together
// with a handler's lock.
class SerializedContext {
public:
    // Inserts the pattern if the id is free; an existing entry is kept.
    void addToMap(int id, const std::string& json);
    void removeFromMap(int id);
    void copyMap(std::map<int, std::string>& out) const;
    // The largest pattern id held, or -1 when there is none.
    int getMaxPatternID() const;

    void storeCallbackPtrs(kvn_connection_callback_t callback, void* userData);
    kvn_connection_callback_t getConnectionCallback() const;
    void* getCallbackUserData() const;

    void keepRefusalReason(std::string reason);
    std::string lastRefusalReason() const;

private:
    std::map<int, std::string> m_patterns;
    mutable std::mutex m_lock;
    kvn_connection_callback_t m_callback = nullptr;
    void* m_userData = nullptr;
    std::string m_refusalReason;
};
