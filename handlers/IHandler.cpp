/*
 * Implements the front shared by every back-end. Each public connection operation checks the state
 * machine and the scanning flag under m_lock, advances the state, then hands over to the
 * back-end's p_ operation outside the lock. Back-ends finish scans with endScanning and finish
 * connections or disconnections with triggerCallback, usually from the single worker thread that
 * startWorker starts and joinWorker joins. Every refusal is logged as a warning and returned as an
 * error code.
 */
#include "handlers/IHandler.h"

#include "core/Logger.h"
#include "core/RefusalScope.h"
#include "core/SerialNumber.h"
#include "handlers/SerializedContext.h"

namespace {

constexpr const char* kTag = "Handler";
constexpr uint32_t kNoSerialNumber = 0xFFFFFFFF;

// Logs the refusal as a warning under tag and returns code, so each check in the operations below
// is one return statement.
int refuse(const char* message, int code, const char* tag = kTag)
{
    Logger(eLogWarn, tag) << message;
    return code;
}

} // namespace

std::string IHandler::getSDKVersion()
{
    return "1.6.2";
}

// A null context leaves no callback until setConnectionCallback is called.
IHandler::IHandler(SerializedContext* context)
    : m_context(context),
      m_callback(context ? context->getConnectionCallback() : nullptr),
      m_userData(context ? context->getCallbackUserData() : nullptr)
{
}

IHandler::~IHandler()
{
    // Back-ends join in their own destructor, while their members still
    // exist; this only keeps a forgotten thread from aborting the process.
    joinWorker();
}

int IHandler::scanStatus()
{
    std::lock_guard lock(m_lock);
    return m_scanning ? 1 : 0;
}

kvn_connection_state_t IHandler::connectionStatus()
{
    std::lock_guard lock(m_lock);
    return m_state;
}

int IHandler::setConnectionCallback(kvn_connection_callback_t callback, void* userData)
{
    std::lock_guard lock(m_lock);
    m_callback = callback;
    m_userData = userData;
    return 0;
}

int IHandler::scanDevices(kvn_output_t output)
{
    {
        std::lock_guard lock(m_lock);
        if (m_scanning)
            return refuse("Cannot scan devices: scanning already running.", eProcessRunning);
        if (m_state == eConnecting || m_state == eDisconnecting)
            return refuse("Cannot scan devices: Connection or disconnection is already ongoing.",
                          eProcessRunning);
        if (m_state == eConnected)
            return refuse("Cannot scan devices: a device is already connected.", eAlreadyConnected);
        // The worker cannot join itself: a scan started from the connection
        // callback would deadlock.
        if (onWorkerThread())
            return refuse("Cannot scan devices: called from the connection callback.", eProcessRunning);
        // Set before the lock is released, so a second scanDevices racing this one is refused. The
        // back-end must clear it through endScanning when its routine ends.
        m_scanning = true;
    }
    // Runs outside the lock, because the back-end's routine takes m_lock itself through
    // endScanning.
    return p_scanDevices(output);
}

int IHandler::connectDevice(kvn_output_t output, uint32_t serialNumber)
{
    if (const int refused = beginConnection(kTag); refused != 0)
        return refused;
    // The state is now connecting. The back-end must end it through triggerCallback, or every
    // later connect and scan stays refused.
    return p_connectDevice(output, serialNumber);
}

int IHandler::beginConnection(const char* tag)
{
    std::lock_guard lock(m_lock);
    if (m_scanning)
        return refuse("Cannot connect device: scan running.", eProcessRunning, tag);
    if (m_state == eConnecting || m_state == eDisconnecting)
        return refuse("Cannot connect device: connection or disconnection ongoing.", eProcessRunning, tag);
    if (m_state == eConnected)
        return refuse("Cannot connect device: a device is already connected.", eAlreadyConnected, tag);
    // The worker cannot join itself: a connection started from the
    // connection callback would deadlock.
    if (onWorkerThread())
        return refuse("Cannot connect device: called from the connection callback.", eProcessRunning, tag);
    m_state = eConnecting;
    return 0;
}

int IHandler::disconnectDevice()
{
    {
        std::lock_guard lock(m_lock);
        if (m_state == eConnecting)
            return refuse("Connection routine ongoing, cannot disconnect until it's done.", eProcessRunning);
        if (m_state == eDisconnecting)
            return refuse("Disconnection is ongoing, all resources are not released yet..", eProcessRunning);
        if (m_state == eDisconnected)
            return refuse("No device connected.", eNoDeviceConnected);
        // Any other state, such as connected, gets through. Disconnecting blocks new scans and
        // connections until p_disconnectDevice's routine sets the state again.
        m_state = eDisconnecting;
    }
    return p_disconnectDevice();
}

std::string IHandler::getKorvaneSerialNumberAsString()
{
    const uint32_t serialNumber = p_getKorvaneSerialNumber();
    // The all-ones value stands for no device, and HandlerUnavailable always answers it.
    if (serialNumber == kNoSerialNumber)
        return "noDeviceConnected";
    return serialNumberText(serialNumber, 5);
}

bool IHandler::triggerCallback(kvn_connection_state_t state, kvn_error_t error, uint32_t serialNumber)
{
    // Kept before the callback runs, so that the callback can read it.
    if (state == eDisconnected && error != eNoError && m_context)
        m_context->keepRefusalReason(RefusalScope::current());
    kvn_connection_callback_t callback;
    void* userData;
    {
        // The state is set and the callback copied under the lock, but the call itself runs
        // outside it. m_lock is not recursive, so a callback that calls connectionStatus or
        // setConnectionCallback would otherwise deadlock.
        std::lock_guard lock(m_lock);
        m_state = state;
        callback = m_callback;
        userData = m_userData;
    }
    if (callback) {
        callback(state, error, serialNumber, userData);
        Logger(eLogTrace, kTag) << "Connection routine terminated: connectionCallback called.";
        return true;
    }
    Logger(eLogTrace, kTag) << "Connection routine terminated: no connectionCallback set.";
    return false;
}

void IHandler::startWorker(std::function<void()> routine)
{
    // Assigning a new thread to a std::thread that is still joinable calls std::terminate, so the
    // previous routine is joined first.
    joinWorker();
    m_worker = std::thread([this, routine = std::move(routine)] {
        // Set from inside the new thread, so onWorkerThread is true for everything the routine
        // calls, including the application's callback.
        m_workerId = std::this_thread::get_id();
        // Collects why a scan or a connection on this thread comes to nothing.
        const RefusalScope reasons;
        routine();
        m_workerId = std::thread::id();
    });
}

bool IHandler::joinWorker()
{
    // std::thread::join throws when a thread joins itself, so a call from inside the routine
    // returns false instead.
    if (!m_worker.joinable() || onWorkerThread())
        return false;
    m_worker.join();
    return true;
}

void IHandler::shutdownWorker()
{
    // While the state is disconnecting, a scan or connection started during the join is refused.
    setConnectionState(eDisconnecting);
    joinWorker();
    setConnectionState(eDisconnected);
}

void IHandler::endScanning(std::size_t found)
{
    // Only an empty result keeps the refusal reasons collected by the current RefusalScope. A scan
    // that found a vest leaves the kept reasons as they were.
    if (found == 0 && m_context)
        m_context->keepRefusalReason(RefusalScope::current());
    // Takes m_lock itself, so the caller must not hold it.
    std::lock_guard lock(m_lock);
    m_scanning = false;
}

void IHandler::setConnectionState(kvn_connection_state_t state)
{
    std::lock_guard lock(m_lock);
    m_state = state;
}

bool IHandler::onWorkerThread() const
{
    // A default-constructed id equals no running thread's id, so this is false whenever no routine
    // is running.
    return m_workerId.load() == std::this_thread::get_id();
}
