/*
 * Turns a result code into text through one fixed table keyed by integer; the enum overload
 * converts and defers to the integer one, so both give the same text for a code.
 */
#include "core/Error.h"

#include <map>

namespace {

// -13 has no text of its own: it reads as "Unknown error".
const std::map<int, std::string> kErrorTexts = {
    {eNoError, "No error"},
    {eOther, "Other"},
    {eInvalidParam, "Invalid parameter"},
    {eNoDeviceConnected, "No device connected"},
    {eOutputNotSupported, "Output is not supported on this platform"},
    {eInvalidJson, "Invalid Json"},
    {eDeviceNotReachable, "Device not reachable"},
    {ePriorityCommandPending, "A priority command is waiting to be processed"},
    {eNoSlotAvailable, "No available slot on the board"},
    {eNoInstance, "No Korvane instance created"},
    {eInvalidMessage, "Received an invalid message"},
    {eProcessRunning, "Process is already running"},
    {eAlreadyConnected, "A device is already connected"},
    {ePlayIgnored, "Play was ignored due to overall trigger strategy"},
    {ePortAudioError, "PortAudio raised an error"},
    {eSocketError, "An error happened with the socket"},
    {eAshError, "ZUR-ez library returned an error"},
    {eCoreInvalidOperation, "Core - Invalid Operation"},
    {eCoreSequenceAlreadyPlaying, "Core - Sequence already playing"},
    {eCorePatternInUse, "Core - Pattern in use"},
    {eCorePatternNotAllocated, "Core - Pattern not allocated"},
    {eCoreSequenceNotAllocated, "Core - Sequence not allocated"},
    {eCoreInstanceAllocated, "Core - Instance already allocated"},
    {eCoreInvalidLayout, "Core - Invalid layout"},
    {eCoreInvalidKvx, "Core - Invalid kvx file"},
    {eCoreInvalidArgument, "Core - Invalid argument"},
};

} // namespace

std::string Error::toString(kvn_error_t code)
{
    // The cast to int selects the other overload; without it this call would pick itself again and
    // recurse without end.
    return toString(static_cast<int>(code));
}

std::string Error::toString(int code)
{
    // find on the const map returns end for any code that has no entry, and the next line turns
    // that into "Unknown error"; the table itself never changes.
    auto it = kErrorTexts.find(code);
    return it == kErrorTexts.end() ? "Unknown error" : it->second;
}
