/*
 * Wraps one SDK instance and funnels the library's process-wide log callback and the instance's
 * connection callback into shared state: log lines go to file-scope globals under one mutex,
 * connection reports go to atomics on the session. Connection waits compare callbackCount with a
 * count taken before the request. Static helpers translate between command-line text and SDK enums
 * and codes.
 */
#include "tools/korvane/SdkSession.h"

#include <cstdio>
#include <set>
#include <thread>

#include <KorvaneSDKExperimental.h>

#include "core/NumberText.h"
#include "tools/korvane/ExitStatus.h"

namespace {

// Guards g_log and g_errorTags, which the SDK's logging threads and the command's thread both
// touch.
std::mutex g_logLock;
std::vector<SdkSession::LogLine> g_log;
std::set<std::string> g_errorTags;
bool g_verbose = false;

} // namespace

SdkSession::SdkSession(bool verbose)
{
    // g_verbose is set before the callback is installed, so onLog reads this session's flag from
    // its first line.
    g_verbose = verbose;
    // Installed before the instance exists, so the library writes no log file.
    kvn_setLogCallback(&SdkSession::onLog);
    m_id = kvn_createSDKInstance(nullptr);
    if (m_id >= 0)
        kvn_setConnectionCallback(m_id, &SdkSession::onConnection, this);
}

SdkSession::~SdkSession()
{
    if (m_id >= 0)
        kvn_freeSDKInstance(m_id);
    // The instance is freed before the callback is cleared, so lines logged while freeing still
    // reach onLog.
    kvn_setLogCallback(nullptr);
}

std::vector<SdkSession::LogLine> SdkSession::takeLog()
{
    std::lock_guard lock(g_logLock);
    std::vector<LogLine> lines;
    // Swapping under the lock leaves g_log empty, so each line is returned by one call only.
    lines.swap(g_log);
    return lines;
}

void SdkSession::print(const std::vector<LogLine>& lines)
{
    for (const auto& line : lines)
        std::fprintf(stderr, "  %s: %s\n", line.tag.c_str(), line.message.c_str());
}

bool SdkSession::errorLogged(const std::string& tag) const
{
    std::lock_guard lock(g_logLock);
    return g_errorTags.count(tag) > 0;
}

bool SdkSession::waitForCallback(int seen, std::chrono::steady_clock::duration limit,
                                 const std::atomic<bool>& stop) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls every 10 ms; the result re-reads the count, so a callback that lands just as time runs
    // out still counts as answered.
    while (callbackCount() <= seen && !stop && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return callbackCount() > seen;
}

int SdkSession::awaitConnection(const char* command, int seen, double timeoutSeconds,
                                const std::atomic<bool>& stop)
{
    const auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(timeoutSeconds));
    const bool answered = waitForCallback(seen, limit, stop);
    // A connection that lands is kept even if stop rose meanwhile; stop is checked only for an
    // unanswered or failed attempt.
    if (answered && lastState() == eConnected)
        return kExitOk;
    if (stop) {
        disconnect();
        return kExitInterrupted;
    }
    if (!answered)
        std::fprintf(stderr, "korvane %s: no connection within %g s\n", command, timeoutSeconds);
    else
        std::fprintf(stderr, "korvane %s: connection failed: %s\n", command, explain(lastError()).c_str());
    printLog();
    disconnect();
    return kExitFailed;
}

void SdkSession::printConnected()
{
    // The same text as `korvane scan` shows under "SDK TEXT" for this vest.
    const uint32_t serial = kvn_getKorvaneSerialNumber(m_id);
    const std::string sdkText = kvn_serialNumberToString(serial);
    const std::string version = kvn_getKorvaneVersion(m_id);
    std::printf("Connected to vest %u (SDK text %s), firmware %s, model %s.\n", serial, sdkText.c_str(),
                version.c_str(), deviceTypeText(kvn_getKorvaneType(m_id)).c_str());
}

void SdkSession::disconnect()
{
    // A flag that never rises, so the wait ends only on the callback or after 6 s.
    static const std::atomic<bool> never{false};
    const int seen = callbackCount();
    if (kvn_disconnectDevice(m_id) == eNoError)
        waitForCallback(seen, std::chrono::seconds(6), never);
}

void SdkSession::onLog(kvn_log_level_t level, const char* tag, const char* message)
{
    // The SDK logs from several threads: one line at a time, after what the
    // command itself has printed so far.
    std::lock_guard lock(g_logLock);
    // Error tags are recorded before the verbose branch, so errorLogged works either way; without
    // verbose, only warnings and above are kept.
    if (level >= eLogErr)
        g_errorTags.insert(tag ? tag : "");
    if (g_verbose) {
        // Flushing stdout first puts the log line after the command's own buffered output.
        std::fflush(stdout);
        std::fprintf(stderr, "[%s] %s\n", tag ? tag : "", message ? message : "");
        return; // shown already: not printed again with the failure
    }
    if (level >= eLogWarn)
        g_log.push_back({level, tag ? tag : "", message ? message : ""});
}

void SdkSession::onConnection(kvn_connection_state_t state, kvn_error_t error, uint32_t, void* self)
{
    auto* session = static_cast<SdkSession*>(self);
    // Error and state are stored before the count, and the atomics are sequentially consistent, so
    // a waiter that sees the count rise reads values at least as new as this call's.
    session->m_error.store(error);
    session->m_state.store(state);
    session->m_callbacks.fetch_add(1);
}

std::optional<kvn_output_t> SdkSession::outputFromText(const std::string& text)
{
    if (text == "auto")
        return eAutodetect;
    if (text == "usb")
        return eUsb;
    if (text == "wifi")
        return eWifi;
    if (text == "bt" || text == "bluetooth")
        return eBluetooth;
    return std::nullopt;
}

const char* SdkSession::outputName(kvn_output_t output)
{
    switch (output) {
    case eUsb:
        return "usb";
    case eWifi:
        return "wifi";
    case eBluetooth:
        return "bt";
    default:
        // eAutodetect and any unlisted value both read as auto.
        return "auto";
    }
}

std::string SdkSession::describe(int code)
{
    return std::to_string(code) + " (" + kvn_getErrorText(code) + ")";
}

std::string SdkSession::explain(int code) const
{
    const std::string reason = refusalReason();
    return reason.empty() ? describe(code) : describe(code) + ": " + reason;
}

std::string SdkSession::refusalReason() const
{
    return m_id < 0 ? std::string() : std::string(kvn_exp_getLastRefusalReason(m_id));
}

std::string SdkSession::deviceTypeText(kvn_device_type_t type)
{
    if (type == eDeviceTypeUnknown)
        return "unknown";
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(type));
    return text;
}

std::optional<uint32_t> SdkSession::serialFromText(const std::string& text)
{
    const auto value = NumberText::parse(text, 0, 0xFFFFFFFF);
    if (!value)
        return std::nullopt;
    return static_cast<uint32_t>(*value);
}
