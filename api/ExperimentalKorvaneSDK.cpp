/*
 * Implements the experimental operations on one KorvaneSDK instance and a set of static
 * audio-device queries over PortAudio. The instance operations work on the facade's current
 * handler through m_sdk. connectAudio and the two audio-to-haptics connections first require a
 * disconnected state, then switch the handler type through replaceHandler before handing the work
 * on. The volume, preset and effect setters do nothing when the handler is of another type. Each
 * static query opens its own PortaudioSession, walks PortAudio's device or host API lists,
 * terminates the session, and only then publishes its results into thread-local buffers that the
 * caller points at; failures are written to standard error and passed to RefusalScope::note.
 */
#include "api/ExperimentalKorvaneSDK.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <KorvaneASH.h>
#include <portaudio.h>

#include "api/KorvaneSDK.h"
#include "core/Logger.h"
#include "core/RefusalScope.h"
#include "handlers/HandlerASH.h"
#include "handlers/HandlerStreaming.h"
#include "stream/PortaudioSession.h"

namespace {

constexpr const char* kTag = "ExperimentalKorvaneSDK";

// A back-end the factory could not provide.
int unavailable(const char* operation)
{
    // Logs under this file's tag and answers eOutputNotSupported; callers use it when the handler
    // they switched to is still not of the type they asked for.
    Logger(eLogErr, kTag) << operation << " is not available in this build.";
    return eOutputNotSupported;
}

} // namespace

// Case-insensitive ECMAScript pattern; loopbackDeviceIndex tests it with regex_search, so a match
// anywhere inside the default output's name counts.
const std::regex ExperimentalKorvaneSDK::m_dev_name_rx(R"(((vtx)[-_\s.]*(mk)[-_\s.](i|v|x)+|korvane))",
                                                       std::regex::ECMAScript | std::regex::icase);

void ExperimentalKorvaneSDK::enableLegacyBackend(bool enable)
{
    // Only stores the flag on the facade; no handler is replaced or reconnected here.
    m_sdk->m_legacy = enable;
}

namespace {

HandlerStreaming* streaming(IHandler& handler)
{
    // The reported type is checked before the dynamic_cast, so a handler of another type yields
    // null; callers treat null as "no such back-end" and either skip the call or refuse.
    return handler.getHandlerType() == IHandler::eHandlerStreaming ? dynamic_cast<HandlerStreaming*>(&handler)
                                                                   : nullptr;
}

HandlerASH* ash(IHandler& handler)
{
    // Same check as streaming(), for the audio-to-haptics handler type.
    return handler.getHandlerType() == IHandler::eHandlerASH ? dynamic_cast<HandlerASH*>(&handler) : nullptr;
}

} // namespace

int ExperimentalKorvaneSDK::connectAudio(kvn_audio_preset_t preset, kvn_audio_settings_t& settings)
{
    // Refuses unless disconnected, so the handler is never replaced under a live connection.
    if (m_sdk->m_handler->connectionStatus() != eDisconnected)
        return eAlreadyConnected;
    // Only a handler of another type is replaced, and a refusal from replaceHandler is returned
    // unchanged.
    if (m_sdk->m_handler->getHandlerType() != IHandler::eHandlerStreaming)
        if (const int refused = m_sdk->replaceHandler(IHandler::eHandlerStreaming); refused != eNoError)
            return refused;
    // The type is checked again even after a successful replacement; if the handler is still not a
    // streaming one, the call ends in unavailable with eOutputNotSupported.
    if (HandlerStreaming* handler = streaming(*m_sdk->m_handler))
        return handler->connectAudio(preset, settings);
    return unavailable("connectAudio");
}

void ExperimentalKorvaneSDK::setAshVolume(float volume)
{
    // Ignored when the current handler is not the audio-to-haptics one, and the volume gets no
    // range check here.
    if (HandlerASH* handler = ash(*m_sdk->m_handler))
        handler->setVolume(volume);
}

float ExperimentalKorvaneSDK::getAshVolume()
{
    HandlerASH* handler = ash(*m_sdk->m_handler);
    // Answers 0 when no audio-to-haptics handler is active, so a caller cannot tell that case from
    // a real zero volume.
    return handler != nullptr ? handler->getVolume() : 0.0f;
}

int ExperimentalKorvaneSDK::setAshPreset(int preset)
{
    // Only presets 0 to 3 are accepted, the same four indices listAshPresets names; for example, 4
    // returns eInvalidParam before the handler is even looked up.
    if (preset < 0 || preset > 3)
        return eInvalidParam;
    HandlerASH* handler = ash(*m_sdk->m_handler);
    // A preset in range with no audio-to-haptics handler active answers eAshError instead.
    if (handler == nullptr)
        return eAshError;
    handler->setPreset(preset);
    return eNoError;
}

int ExperimentalKorvaneSDK::getAshPreset()
{
    HandlerASH* handler = ash(*m_sdk->m_handler);
    // Answers 0 when no such handler is active, the same value as preset 0.
    return handler != nullptr ? handler->getPreset() : 0;
}

void ExperimentalKorvaneSDK::setEffectVolume(int effectId, float volume)
{
    // Ignored unless the current handler is the streaming one.
    if (HandlerStreaming* handler = streaming(*m_sdk->m_handler))
        handler->setEffectVolume(effectId, volume);
}

void ExperimentalKorvaneSDK::setEffectSpeed(int effectId, float speed)
{
    // Ignored unless the current handler is the streaming one.
    if (HandlerStreaming* handler = streaming(*m_sdk->m_handler))
        handler->setEffectSpeed(effectId, speed);
}

namespace {

// The rates getSupportedStandardSampleRates probes one by one, in ascending order. That order
// carries over to its result and to its fallback answer of the whole table.
constexpr std::array<uint32_t, 13> kStandardRates = {8000,  9600,  11025, 12000, 16000, 22050, 24000,
                                                     32000, 44100, 48000, 88200, 96000, 192000};

// The messages of the audio queries go to standard error, not to the log:
// the queries need no instance, and an application calls them while setting
// up, before it has chosen where the log goes.
void complain(const std::string& message)
{
    std::cerr << message << std::endl;
    // The message goes to RefusalScope::note as well as to standard error.
    RefusalScope::note(message);
}

int portaudioError(int code)
{
    // Turns a negative PortAudio code into ePortAudioError after reporting PortAudio's own text
    // for it; callers pass the raw negative count from Pa_GetDeviceCount.
    complain(std::string("PortAudio raised an error: ") + Pa_GetErrorText(code));
    return ePortAudioError;
}

// PortAudio's own start-up messages go to the session's log file; a failed
// start is reported here.
bool started(const PortaudioSession& session)
{
    if (session.initError() == paNoError)
        return true;
    complain(std::string("Could not initialize PortAudio: ") + Pa_GetErrorText(session.initError()));
    return false;
}

int stopped(PortaudioSession& session)
{
    // A nonzero result from terminating becomes ePortAudioError, and the queries return it even
    // when their search had already succeeded.
    const int error = session.terminate();
    if (error == paNoError)
        return eNoError;
    complain(std::string("Could not terminate PortAudio properly: ") + Pa_GetErrorText(error));
    return ePortAudioError;
}

const char* hostApiName(const PaDeviceInfo& device)
{
    const PaHostApiInfo* api = Pa_GetHostApiInfo(device.hostApi);
    // Falls back to an empty string when PortAudio has no host API information or name, so strcmp
    // and addOnce in this file get a valid string.
    return api != nullptr && api->name != nullptr ? api->name : "";
}

void addOnce(std::vector<std::string>& names, const char* name)
{
    // A linear search keeps first-seen order and drops repeats; for example, one device name
    // exposed by two host APIs is listed once.
    if (std::find(names.begin(), names.end(), name) == names.end())
        names.emplace_back(name);
}

// Moves found into a query's own buffers (one set per thread) and points the
// caller at them; the pointers stay valid until that query publishes again on
// the same thread.
void publish(std::vector<std::string>&& found, std::vector<std::string>& store, std::vector<const char*>& pointers,
             const char**& names, int& count)
{
    // The new strings replace the old ones first, then pointers is rebuilt from the moved-to
    // strings, so no pointer left in it refers to a string from an earlier call.
    store = std::move(found);
    pointers.clear();
    for (const std::string& name : store)
        pointers.push_back(name.c_str());
    // names points into the storage of pointers; it stays valid until the next publish on this
    // thread rebuilds that vector.
    names = pointers.data();
    count = static_cast<int>(pointers.size());
}

// The first output device named outputName exactly, reached through the host
// API named apiName exactly. PortAudio must be running.
int outputDeviceIndex(const char* outputName, const char* apiName)
{
    // A negative count is a PortAudio error code and is turned into ePortAudioError by
    // portaudioError.
    const int devices = Pa_GetDeviceCount();
    if (devices < 0)
        return portaudioError(devices);
    for (int index = 0; index < devices; ++index) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        // The device must have output channels and match both its name and its host API exactly;
        // the first matching index wins.
        if (info != nullptr && info->maxOutputChannels > 0 && std::strcmp(info->name, outputName) == 0 &&
            std::strcmp(hostApiName(*info), apiName) == 0)
            return index;
    }
    // Callers treat any negative result as a failure code and return it as it is.
    complain(std::string("Could not find a device named ") + outputName + " using " + apiName);
    return eInvalidParam;
}

// The input devices of one host API, each name once; eOther when PortAudio
// has no information on one of them.
int inputDevicesOf(PaHostApiIndex api, std::vector<std::string>& found)
{
    // Walks the host API's own device numbering and converts each entry to a global index. A
    // missing device aborts the whole listing with eOther and leaves found partly filled.
    const PaHostApiInfo* info = Pa_GetHostApiInfo(api);
    if (info == nullptr)
        return eOther;
    for (int i = 0; i < info->deviceCount; ++i) {
        const PaDeviceInfo* device = Pa_GetDeviceInfo(Pa_HostApiDeviceIndexToDeviceIndex(api, i));
        if (device == nullptr)
            return eOther;
        if (device->maxInputChannels > 0)
            addOnce(found, device->name);
    }
    return eNoError;
}

} // namespace

int ExperimentalKorvaneSDK::listAshPresets(const char**& names, int& count)
{
    // Built once, on the first call, from ash_preset_to_str for presets 0 to 3. The array is
    // static, so the names pointer handed out stays valid across calls and threads.
    static std::array<const char*, 4> presets = [] {
        std::array<const char*, 4> texts{};
        for (std::size_t preset = 0; preset < texts.size(); ++preset)
            texts[preset] = ash_preset_to_str(static_cast<ash_preset_t>(preset));
        return texts;
    }();
    names = presets.data();
    count = static_cast<int>(presets.size());
    return eNoError;
}

int ExperimentalKorvaneSDK::getOutputDevicesNames(const char**& names, int& count)
{
    // One buffer pair per thread, filled by publish; a second call on the same thread replaces
    // what the first call's pointers referred to.
    thread_local std::vector<std::string> store;
    thread_local std::vector<const char*> pointers;
    // Each query starts its own PortAudio session, so it needs no instance and no earlier setup.
    PortaudioSession session;
    if (!started(session))
        return ePortAudioError;
    const int devices = Pa_GetDeviceCount();
    if (devices < 0)
        return portaudioError(devices);
    // An empty device table is refused before anything is published, so names and count are left
    // untouched.
    if (devices == 0) {
        complain("Empty device list.");
        return eOutputNotSupported;
    }
    std::vector<std::string> found;
    for (int index = 0; index < devices; ++index) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        if (info != nullptr && info->maxOutputChannels > 0)
            addOnce(found, info->name);
    }
    // The session is terminated before publishing. A termination error discards the names found
    // and leaves the outputs untouched.
    if (const int closed = stopped(session); closed != eNoError)
        return closed;
    const bool none = found.empty();
    // When no device has output channels, one placeholder name is still published, so a caller
    // reading the list gets count 1 together with eOutputNotSupported.
    if (none) {
        complain("No output audio device found");
        found.emplace_back("noDevice");
    }
    publish(std::move(found), store, pointers, names, count);
    return none ? eOutputNotSupported : eNoError;
}

int ExperimentalKorvaneSDK::getOutputDeviceAPIs(const char* outputName, const char**& apis, int& count)
{
    thread_local std::vector<std::string> store;
    thread_local std::vector<const char*> pointers;
    PortaudioSession session;
    if (!started(session))
        return ePortAudioError;
    const int devices = Pa_GetDeviceCount();
    if (devices < 0)
        return portaudioError(devices);
    // Unlike getOutputDevicesNames, an empty device table is not refused here; it finds no API and
    // takes the placeholder path below.
    std::vector<std::string> found;
    for (int index = 0; index < devices; ++index) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        // Collects each host API under which a device with exactly this name has output channels,
        // so one device offered through three APIs yields three names.
        if (info != nullptr && info->maxOutputChannels > 0 && std::strcmp(info->name, outputName) == 0)
            addOnce(found, hostApiName(*info));
    }
    if (const int closed = stopped(session); closed != eNoError)
        return closed;
    const bool none = found.empty();
    if (none) {
        complain(std::string("Device ") + outputName + " does not support any API.");
        found.emplace_back("noAPI");
    }
    publish(std::move(found), store, pointers, apis, count);
    return none ? eOutputNotSupported : eNoError;
}

int ExperimentalKorvaneSDK::getOutputDeviceInfo(const char* outputName, const char* apiName, int& maxChannels,
                                                float& defaultLowLatency, float& defaultHighLatency)
{
    PortaudioSession session;
    if (!started(session))
        return ePortAudioError;
    const int index = outputDeviceIndex(outputName, apiName);
    if (index < 0)
        return index;
    // The device information is read before stopped terminates the session and is copied to
    // locals, so the outputs are written only when everything has succeeded.
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    const int channels = info->maxOutputChannels;
    const double low = info->defaultLowOutputLatency;
    const double high = info->defaultHighOutputLatency;
    if (const int closed = stopped(session); closed != eNoError)
        return closed;
    maxChannels = channels;
    // PortAudio's latencies, in seconds as doubles, are narrowed to float.
    defaultLowLatency = static_cast<float>(low);
    defaultHighLatency = static_cast<float>(high);
    return eNoError;
}

int ExperimentalKorvaneSDK::getSupportedStandardSampleRates(const char* outputName, const char* apiName,
                                                            uint32_t*& rates, int& count)
{
    thread_local std::vector<uint32_t> store;
    // Every exit goes through answer or failed, so rates and count are set on every path, failures
    // included.
    const auto answer = [&](std::vector<uint32_t>&& found, int result) {
        store = std::move(found);
        rates = store.data();
        count = static_cast<int>(store.size());
        return result;
    };
    // Any failure answers with the whole table, so that a caller that only
    // reads the list offers every rate.
    const auto failed = [&](int result) {
        return answer(std::vector<uint32_t>(kStandardRates.begin(), kStandardRates.end()), result);
    };

    PortaudioSession session;
    if (!started(session))
        return failed(ePortAudioError);
    const int index = outputDeviceIndex(outputName, apiName);
    if (index < 0)
        return failed(index);
    // Probes with the device's full output channel count, 16-bit non-interleaved samples and zero
    // suggested latency. A rate refused with these settings is left out even if other settings
    // might allow it.
    const PaStreamParameters output{.device = index,
                                    .channelCount = Pa_GetDeviceInfo(index)->maxOutputChannels,
                                    .sampleFormat = paInt16 | paNonInterleaved,
                                    .suggestedLatency = 0.0,
                                    .hostApiSpecificStreamInfo = nullptr};
    std::vector<uint32_t> found;
    // Pa_IsFormatSupported gets no input parameters, so only output support is tested at each
    // rate.
    for (uint32_t rate : kStandardRates)
        if (Pa_IsFormatSupported(nullptr, &output, rate) == paFormatIsSupported)
            found.push_back(rate);
    if (const int closed = stopped(session); closed != eNoError)
        return failed(closed);
    // When no rate passes, the answer is a one-entry list holding 0xFFFFFFFF with
    // eOutputNotSupported, unlike the failure paths, which answer with the whole table.
    if (found.empty()) {
        complain(std::string("Device ") + outputName + " using " + apiName +
                 "does not support any standard sample rates.");
        return answer({0xFFFFFFFFu}, eOutputNotSupported);
    }
    return answer(std::move(found), eNoError);
}

int ExperimentalKorvaneSDK::getLoopbackDevicesNames(const char**& names, int& count)
{
    thread_local std::vector<std::string> store;
    thread_local std::vector<const char*> pointers;
    PortaudioSession session;
    if (!started(session))
        return ePortAudioError;
    // Where WASAPI exists, its capture devices; elsewhere ALSA's, among which
    // a sound server's monitor source or an ALSA loopback capture reaches us.
    PaHostApiIndex api = Pa_HostApiTypeIdToHostApiIndex(paWASAPI);
    // api keeps WASAPI's index when it exists and ALSA's otherwise; if that is negative too, no
    // listing happens and found stays empty.
    const bool wasapi = api >= 0;
    if (!wasapi)
        api = Pa_HostApiTypeIdToHostApiIndex(paALSA);
    std::vector<std::string> found;
    if (api >= 0) {
        // A listing error returns eOther at once, without calling stopped.
        if (const int listed = inputDevicesOf(api, found); listed != eNoError)
            return listed;
    }
    if (const int closed = stopped(session); closed != eNoError)
        return closed;
    // Without WASAPI an empty result is refused and nothing is published. With WASAPI an empty
    // result publishes the placeholder instead.
    if (!wasapi && found.empty()) {
        complain("Audio interface WASAPI not found");
        return eOutputNotSupported;
    }
    const bool none = found.empty();
    if (none) {
        complain("No loopback audio device found");
        found.emplace_back("noDevice");
    }
    publish(std::move(found), store, pointers, names, count);
    return none ? eOutputNotSupported : eNoError;
}

namespace {

void announceLoopback(const char* name)
{
    // Goes to standard output rather than to the log, each time a loopback device is chosen.
    std::cout << ">>> KorvaneSDK [Experimental] loopback input device used for ASH: " << name << std::endl;
}

// The first capture device of a host API whose name begins with name; eOther
// when PortAudio has no information on a device, eInvalidParam when none
// matches.
int loopbackDeviceOf(PaHostApiIndex api, const std::string& name, bool inputsOnly)
{
    const PaHostApiInfo* info = Pa_GetHostApiInfo(api);
    // A host API that PortAudio has no information on counts as having no devices, so the search
    // ends in the not-found refusal.
    const int devices = info != nullptr ? info->deviceCount : 0;
    for (int i = 0; i < devices; ++i) {
        const PaDeviceIndex index = Pa_HostApiDeviceIndexToDeviceIndex(api, i);
        const PaDeviceInfo* device = Pa_GetDeviceInfo(index);
        if (device == nullptr)
            return eOther;
        // Only the ALSA path asks for inputsOnly; the WASAPI search considers every device of that
        // API by name.
        if (inputsOnly && device->maxInputChannels <= 0)
            continue;
        // Prefix match over name's own length: for example, a name "Speakers" matches a device
        // "Speakers (USB)".
        if (std::strncmp(device->name, name.c_str(), name.size()) == 0) {
            announceLoopback(device->name);
            // The global PortAudio device index is returned, not the host API's own numbering.
            return index;
        }
    }
    complain("Could not find a loopback device named " + name);
    return eInvalidParam;
}

// The PortAudio index of the capture device to listen to; PortAudio must be
// running. With WASAPI, its device whose name begins with loopbackDevice, or
// with the default output's name when loopbackDevice is null. Without it
// (Linux), a named device is looked for among the ALSA capture devices; the
// default output cannot be captured as such there.
int loopbackDeviceIndex(const char* loopbackDevice)
{
    const PaHostApiIndex wasapi = Pa_HostApiTypeIdToHostApiIndex(paWASAPI);
    // Without WASAPI, only an explicitly named device can be found, among ALSA's capture devices;
    // a null name or a missing ALSA answers eOutputNotSupported.
    if (wasapi < 0) {
        const PaHostApiIndex alsa = Pa_HostApiTypeIdToHostApiIndex(paALSA);
        if (loopbackDevice == nullptr || alsa < 0) {
            complain("Audio interface WASAPI not found");
            return eOutputNotSupported;
        }
        return loopbackDeviceOf(alsa, loopbackDevice, true);
    }
    std::string name;
    if (loopbackDevice != nullptr) {
        name = loopbackDevice;
    } else {
        // The default output's name, or empty when PortAudio gives none, becomes the prefix
        // searched for among WASAPI's devices.
        const PaDeviceInfo* output = Pa_GetDeviceInfo(Pa_GetDefaultOutputDevice());
        name = output != nullptr && output->name != nullptr ? output->name : "";
        // Our own device would feed the vest its own signal.
        if (std::regex_search(name, ExperimentalKorvaneSDK::m_dev_name_rx)) {
            complain("Default audio output is an Ambrelt device, please specify the loopback device explicitly or "
                     "change the default audio output of the computer");
            return eInvalidParam;
        }
    }
    return loopbackDeviceOf(wasapi, name, false);
}

} // namespace

int ExperimentalKorvaneSDK::prepareAsh(const char* loopbackDevice, bool closeFirst)
{
    // Checked before PortAudio starts, so a connected instance never queries the audio devices.
    if (m_sdk->m_handler->connectionStatus() != eDisconnected)
        return eAlreadyConnected;
    PortaudioSession session;
    if (!started(session))
        return ePortAudioError;
    const int index = loopbackDeviceIndex(loopbackDevice);
    // Any negative index, whatever its code, is answered as eInvalidParam.
    if (index < 0)
        return eInvalidParam;
    // The handler is replaced only after the capture device is found, so a bad device name leaves
    // the current handler in place.
    if (m_sdk->m_handler->getHandlerType() != IHandler::eHandlerASH)
        if (const int refused = m_sdk->replaceHandler(IHandler::eHandlerASH); refused != eNoError)
            return refused;
    HandlerASH* handler = ash(*m_sdk->m_handler);
    if (handler == nullptr)
        return unavailable("Audio-to-haptics");
    // With closeFirst the session is ended before setLoopbackInterface runs; the result of
    // terminating is ignored.
    if (closeFirst)
        session.terminate();
    handler->setLoopbackInterface(index);
    return eNoError;
}

int ExperimentalKorvaneSDK::connectAsh(kvn_output_t output, uint32_t serialNumber, const char* loopbackDevice)
{
    Logger(eLogInfo, kTag) << "Command: connectAsh(" << output << ", " << serialNumber << ")";
    // closeFirst is false here, unlike in connectAshAudio.
    if (const int refused = prepareAsh(loopbackDevice, false); refused != eNoError)
        return refused;
    // The connection result comes from the audio-to-haptics handler itself.
    return m_sdk->m_handler->connectDevice(output, serialNumber);
}

int ExperimentalKorvaneSDK::connectAshAudio(kvn_audio_preset_t preset, kvn_audio_settings_t& settings,
                                            const char* loopbackDevice)
{
    if (const int refused = prepareAsh(loopbackDevice, true); refused != eNoError)
        return refused;
    // prepareAsh returns eNoError only after confirming the handler is an audio-to-haptics one, so
    // this cast is non-null.
    return ash(*m_sdk->m_handler)->connectAudio(preset, settings);
}
