/*
 * Holds the shared context state behind a single mutex; each method locks it for its whole body,
 * so reads and writes from any thread see whole values.
 */
#include "handlers/SerializedContext.h"

void SerializedContext::addToMap(int id, const std::string& json)
{
    std::lock_guard lock(m_lock);
    // try_emplace leaves an existing entry: addToMap(3, "a") then addToMap(3, "b") keeps "a".
    m_patterns.try_emplace(id, json);
}

void SerializedContext::removeFromMap(int id)
{
    std::lock_guard lock(m_lock);
    m_patterns.erase(id);
}

void SerializedContext::copyMap(std::map<int, std::string>& out) const
{
    std::lock_guard lock(m_lock);
    // The whole map is copied under the lock so the caller can walk it without holding the lock.
    out = m_patterns;
}

int SerializedContext::getMaxPatternID() const
{
    std::lock_guard lock(m_lock);
    // std::map keeps keys ascending, so rbegin() is the largest: ids {2, 7} give 7.
    return m_patterns.empty() ? -1 : m_patterns.rbegin()->first;
}

void SerializedContext::storeCallbackPtrs(kvn_connection_callback_t callback, void* userData)
{
    std::lock_guard lock(m_lock);
    m_callback = callback;
    m_userData = userData;
}

kvn_connection_callback_t SerializedContext::getConnectionCallback() const
{
    std::lock_guard lock(m_lock);
    return m_callback;
}

void* SerializedContext::getCallbackUserData() const
{
    std::lock_guard lock(m_lock);
    return m_userData;
}

void SerializedContext::keepRefusalReason(std::string reason)
{
    std::lock_guard lock(m_lock);
    m_refusalReason = std::move(reason);
}

std::string SerializedContext::lastRefusalReason() const
{
    std::lock_guard lock(m_lock);
    return m_refusalReason;
}
