#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/emulator/VestCore.h"

// A link-time stand-in for hidapi: the test programs link these hid_*
// functions instead of the real library, so every USB device they see is an
// emulated vest registered here. Each open handle has its own queue of input
// reports; a write hands its bytes to the vest and queues every chunk of the
// answer as one report, readable once the answer's delay has passed. A read
// with no report ready takes what the vest sends on its own (its
// nextOutgoing), waiting no longer than the vest's next due time. With no
// device registered the double enumerates nothing, so programs that never
// touch USB are unaffected.
namespace FakeHidapi {

constexpr unsigned short kVestVendorId = 0x34A8;
// The texts hid_error() returns after a refused operation.
constexpr const wchar_t* kOpenError = L"Fake hidapi: could not open the device";
constexpr const wchar_t* kReadError = L"Fake hidapi: read failed";
constexpr const wchar_t* kWriteError = L"Fake hidapi: write failed";

// Enumerated in the order of registration. A null vest never answers. The
// vest must outlive every handle opened on the path.
void addDevice(const std::string& path, korvane::emulator::VestCore* vest, unsigned short vendorId = kVestVendorId,
               unsigned short productId = 0x0001);
// hid_open_path() of the path returns null.
void failOpen(const std::string& path);
// Every hid_read_timeout() / hid_write() on handles of the path returns -1,
// including handles already open.
void failReads(const std::string& path);
void failWrites(const std::string& path);
// Queues raw bytes as one input report on every handle open on the path.
void injectReport(const std::string& path, std::vector<uint8_t> report,
                  std::chrono::milliseconds delay = std::chrono::milliseconds{0});

// Forgets every device and zeroes the read counters. Handles still open keep
// working on the devices they were opened on.
void reset();

// Calls of hid_init and hid_exit since the process started.
int initCalls();
int exitCalls();
int openHandles();
int liveEnumerations();
// Arguments of the last hid_read_timeout().
std::size_t lastReadLength();
int lastReadTimeout();

} // namespace FakeHidapi
