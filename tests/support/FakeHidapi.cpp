/*
 * Answers the hidapi C functions from an in-process registry of emulated vests, so tests can drive
 * USB code without hardware. One global mutex guards the registered devices, open handles,
 * enumeration lists, errors and call counters. Tests register devices and failure flags through
 * the FakeHidapi functions. hid_enumerate builds a self-contained list that stays alive until
 * hid_free_enumeration, and hid_open_path creates a handle owned here until hid_close. hid_write
 * hands bytes to the vest outside the lock and queues its answer as timed reports;
 * hid_read_timeout returns the earliest ready report, else the vest's own output, else sleeps on
 * the condition variable that writes and injections signal.
 */
#include "support/FakeHidapi.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <hidapi.h>

namespace {

using Clock = std::chrono::steady_clock;

// One registered path, shared by g_devices and every handle opened on it, so dropping it from the
// registry leaves open handles working. setFlag only ever sets the fail flags to true, and nothing
// here clears them.
struct Device {
    std::string path;
    korvane::emulator::VestCore* vest = nullptr;
    unsigned short vendorId = 0;
    unsigned short productId = 0;
    bool failOpen = false;
    bool failReads = false;
    bool failWrites = false;
};

// A queued input report; reads skip it until readyAt, and bytes longer than the caller's buffer
// are cut off on delivery.
struct Report {
    Clock::time_point readyAt;
    std::vector<uint8_t> bytes;
};

// The storage behind one hid_enumerate() list.
struct Enumeration {
    // paths[i] owns the text nodes[i].path points into, and blank is the empty wide string all
    // three string fields of each node point at; keeping them together ties their lifetime to the
    // list.
    std::vector<std::string> paths;
    std::vector<hid_device_info> nodes;
    std::wstring blank;
};

} // namespace

// The opaque handle hidapi declares.
struct hid_device_ {
    // reports belong to the handle, so two handles on one path each get their own copy of injected
    // reports; error is what hid_error returns for this handle and is cleared by each successful
    // read or write.
    std::shared_ptr<Device> device;
    std::deque<Report> reports;
    std::optional<std::wstring> error;
};

namespace {

// Guards every global below and the fields of every hid_device.
std::mutex g_lock;
// Notified whenever a report is queued, so a blocked read re-examines its queue.
std::condition_variable g_reportQueued;
std::vector<std::shared_ptr<Device>> g_devices;
// Keyed by the very pointer given to the caller, so hid_close with that pointer destroys the
// handle; openHandles counts these entries.
std::map<const hid_device*, std::unique_ptr<hid_device>> g_handles;
// Keyed by the first node's address, which is the pointer callers pass back to
// hid_free_enumeration.
std::map<const hid_device_info*, std::unique_ptr<Enumeration>> g_enumerations;
// Returned by hid_error(nullptr): set by a refused open, cleared by a successful one.
std::optional<std::wstring> g_globalError;
int g_initCalls = 0;
int g_exitCalls = 0;
std::size_t g_lastReadLength = 0;
int g_lastReadTimeout = 0;

// Callers hold g_lock.
std::shared_ptr<Device> findDevice(const std::string& path)
{
    // Linear scan in registration order, so with duplicate paths the first registered device wins.
    for (const auto& device : g_devices)
        if (device->path == path)
            return device;
    return nullptr;
}

// The member pointer picks which flag to set; an unregistered path does nothing.
void setFlag(const std::string& path, bool Device::*flag)
{
    std::lock_guard lock(g_lock);
    if (auto device = findDevice(path))
        (*device).*flag = true;
}

// The report that becomes readable first; the earliest queued wins a tie.
std::deque<Report>::iterator nextReport(std::deque<Report>& reports)
{
    // min_element keeps the first of equal minima, which gives the tie rule; returns end() for an
    // empty queue.
    return std::min_element(reports.begin(), reports.end(),
                            [](const Report& a, const Report& b) { return a.readyAt < b.readyAt; });
}

} // namespace

namespace FakeHidapi {

// The device is filled in before the lock is taken; the lock only covers the push.
void addDevice(const std::string& path, korvane::emulator::VestCore* vest, unsigned short vendorId,
               unsigned short productId)
{
    auto device = std::make_shared<Device>();
    device->path = path;
    device->vest = vest;
    device->vendorId = vendorId;
    device->productId = productId;
    std::lock_guard lock(g_lock);
    g_devices.push_back(std::move(device));
}

void failOpen(const std::string& path)
{
    setFlag(path, &Device::failOpen);
}

void failReads(const std::string& path)
{
    setFlag(path, &Device::failReads);
}

void failWrites(const std::string& path)
{
    setFlag(path, &Device::failWrites);
}

// Only handles open at this moment get the report, each with the same ready time; a path with no
// open handle drops it.
void injectReport(const std::string& path, std::vector<uint8_t> report, std::chrono::milliseconds delay)
{
    std::lock_guard lock(g_lock);
    for (auto& [key, handle] : g_handles)
        if (handle->device->path == path)
            handle->reports.push_back({Clock::now() + delay, report});
    g_reportQueued.notify_all();
}

// Open handles, live enumerations and the init/exit counts are left as they are.
void reset()
{
    std::lock_guard lock(g_lock);
    g_devices.clear();
    g_globalError.reset();
    g_lastReadLength = 0;
    g_lastReadTimeout = 0;
}

int initCalls()
{
    std::lock_guard lock(g_lock);
    return g_initCalls;
}

int exitCalls()
{
    std::lock_guard lock(g_lock);
    return g_exitCalls;
}

int openHandles()
{
    std::lock_guard lock(g_lock);
    return static_cast<int>(g_handles.size());
}

int liveEnumerations()
{
    std::lock_guard lock(g_lock);
    return static_cast<int>(g_enumerations.size());
}

std::size_t lastReadLength()
{
    std::lock_guard lock(g_lock);
    return g_lastReadLength;
}

int lastReadTimeout()
{
    std::lock_guard lock(g_lock);
    return g_lastReadTimeout;
}

} // namespace FakeHidapi

extern "C" {

int hid_init(void)
{
    std::lock_guard lock(g_lock);
    ++g_initCalls;
    return 0;
}

int hid_exit(void)
{
    std::lock_guard lock(g_lock);
    ++g_exitCalls;
    return 0;
}

// A vendor or product id of 0 matches any value: enumerate(0, 0) lists every device, enumerate(V,
// 0) lists all of vendor V. Nothing matching returns null and stores no list, so liveEnumerations
// does not change.
struct hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id)
{
    std::lock_guard lock(g_lock);
    auto list = std::make_unique<Enumeration>();
    for (const auto& device : g_devices) {
        if ((vendor_id != 0 && device->vendorId != vendor_id) || (product_id != 0 && device->productId != product_id))
            continue;
        list->paths.push_back(device->path);
        // Value-initialised, so every field not set below is zero or null.
        hid_device_info node{};
        node.vendor_id = device->vendorId;
        node.product_id = device->productId;
        node.bus_type = HID_API_BUS_USB;
        list->nodes.push_back(node);
    }
    if (list->nodes.empty())
        return nullptr;
    // Pointers into the vectors are taken once they no longer grow.
    for (std::size_t i = 0; i < list->nodes.size(); ++i) {
        hid_device_info& node = list->nodes[i];
        node.path = list->paths[i].data();
        node.serial_number = list->blank.data();
        node.manufacturer_string = list->blank.data();
        node.product_string = list->blank.data();
        node.next = i + 1 < list->nodes.size() ? &list->nodes[i + 1] : nullptr;
    }
    hid_device_info* first = list->nodes.data();
    // The unique_ptr moves into the map without moving the vectors' buffers, so the node pointers
    // handed out stay valid.
    g_enumerations.emplace(first, std::move(list));
    return first;
}

void hid_free_enumeration(struct hid_device_info* devs)
{
    std::lock_guard lock(g_lock);
    // Erasing null or an unknown pointer is a no-op.
    g_enumerations.erase(devs);
}

hid_device* hid_open_path(const char* path)
{
    std::lock_guard lock(g_lock);
    // A null path is refused like an unregistered one.
    auto device = path != nullptr ? findDevice(path) : nullptr;
    if (!device || device->failOpen) {
        g_globalError = FakeHidapi::kOpenError;
        return nullptr;
    }
    g_globalError.reset();
    auto handle = std::make_unique<hid_device>();
    handle->device = std::move(device);
    hid_device* raw = handle.get();
    g_handles.emplace(raw, std::move(handle));
    return raw;
}

int hid_write(hid_device* dev, const unsigned char* data, size_t length)
{
    // A null handle fails without touching any error text; a null vest accepts writes and never
    // answers.
    korvane::emulator::VestCore* vest = nullptr;
    {
        std::lock_guard lock(g_lock);
        if (dev == nullptr)
            return -1;
        if (dev->device->failWrites) {
            dev->error = FakeHidapi::kWriteError;
            return -1;
        }
        dev->error.reset();
        vest = dev->device->vest;
    }
    // The vest has its own lock; it is asked outside ours.
    auto answer = vest != nullptr ? vest->handle(data, length) : std::nullopt;
    if (answer) {
        std::lock_guard lock(g_lock);
        const auto readyAt = Clock::now() + answer->delay;
        for (auto& chunk : answer->chunks)
            dev->reports.push_back({readyAt, std::move(chunk)});
        g_reportQueued.notify_all();
    }
    // Reports the whole length as written, whether or not the vest answered.
    return static_cast<int>(length);
}

int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds)
{
    std::unique_lock lock(g_lock);
    // Recorded before the null check, so even a call with a null handle shows up in lastReadLength
    // and lastReadTimeout.
    g_lastReadLength = length;
    g_lastReadTimeout = milliseconds;
    if (dev == nullptr)
        return -1;
    // With a negative timeout the deadline is computed but never consulted below, so the read
    // waits without limit.
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    auto deliver = [&](const std::vector<uint8_t>& bytes) {
        // Copies min(length, size): a 64-byte report read into a 32-byte buffer returns 32 and the
        // rest is lost.
        const std::size_t count = std::min(length, bytes.size());
        std::memcpy(data, bytes.data(), count);
        dev->error.reset();
        return static_cast<int>(count);
    };
    for (;;) {
        // Checked on every pass, so failReads set during a blocked read takes effect once the read
        // wakes.
        if (dev->device->failReads) {
            dev->error = FakeHidapi::kReadError;
            return -1;
        }
        const auto now = Clock::now();
        auto next = nextReport(dev->reports);
        if (next != dev->reports.end() && next->readyAt <= now) {
            const int count = deliver(next->bytes);
            dev->reports.erase(next);
            return count;
        }
        // With no answer ready, what the vest sends on its own: asked outside
        // our lock, as in hid_write.
        std::optional<Clock::time_point> vestDue;
        if (auto* vest = dev->device->vest) {
            lock.unlock();
            auto own = vest->nextOutgoing(now);
            vestDue = vest->nextOutgoingTime();
            lock.lock();
            if (own)
                return deliver(*own);
            // A push_back while the lock was released invalidates deque iterators, so the earlier
            // result must not be used.
            next = nextReport(dev->reports); // the queue may have changed meanwhile
            // A time already past with nothing sent is looked at again shortly, not in a spin.
            if (vestDue && *vestDue <= now)
                vestDue = now + std::chrono::milliseconds(1);
        }
        // Checked only after both sources were polled, so a timeout of 0 still gets one look at
        // them before returning 0.
        if (milliseconds >= 0 && now >= deadline)
            return 0;
        // Sleeps until the earliest of the deadline, the next report's ready time and the vest's
        // due time: with a 100 ms deadline, a report due in 30 ms and the vest due in 50 ms, it
        // wakes at 30 ms. With none of these it waits for a notify.
        std::optional<Clock::time_point> wake;
        if (milliseconds >= 0)
            wake = deadline;
        for (const auto& due : {next != dev->reports.end() ? std::optional(next->readyAt) : std::nullopt, vestDue})
            if (due && (!wake || *due < *wake))
                wake = due;
        if (wake)
            g_reportQueued.wait_until(lock, *wake);
        else
            g_reportQueued.wait(lock);
    }
}

void hid_close(hid_device* dev)
{
    std::lock_guard lock(g_lock);
    // An unknown pointer is a no-op; closing discards the handle's unread reports.
    g_handles.erase(dev);
}

const wchar_t* hid_error(hid_device* dev)
{
    std::lock_guard lock(g_lock);
    // A null handle asks for the error left by the last hid_open_path; no error gives null.
    const auto& error = dev != nullptr ? dev->error : g_globalError;
    return error ? error->c_str() : nullptr;
}

} // extern "C"
