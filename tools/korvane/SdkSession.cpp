#include "tools/korvane/SdkSession.h"

#include <cstdio>

#include "core/NumberText.h"

namespace {

std::mutex g_logLock;
std::vector<SdkSession::LogLine> g_log;
bool g_verbose = false;

} // namespace

SdkSession::SdkSession(bool verbose)
{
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
    kvn_setLogCallback(nullptr);
}

std::vector<SdkSession::LogLine> SdkSession::takeLog()
{
    std::lock_guard lock(g_logLock);
    std::vector<LogLine> lines;
    lines.swap(g_log);
    return lines;
}

void SdkSession::onLog(kvn_log_level_t level, const char* tag, const char* message)
{
    // The SDK logs from several threads: one line at a time, after what the
    // command itself has printed so far.
    std::lock_guard lock(g_logLock);
    if (g_verbose) {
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
        return "auto";
    }
}

std::string SdkSession::describe(int code)
{
    return std::to_string(code) + " (" + kvn_getErrorText(code) + ")";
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
