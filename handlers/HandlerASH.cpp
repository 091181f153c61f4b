/*
 * Wraps an AshCore as the streaming handler's sample source and forwards the capture settings to
 * it. Each setting is forwarded under the handler lock, because the core has no lock of its own.
 */
#include "handlers/HandlerASH.h"

HandlerASH::HandlerASH(SerializedContext* context) : SampleSourceHandler(context, "HandlerASH")
{
    attachSource(&m_core);
}

HandlerASH::~HandlerASH()
{
    // shutdown() runs here, while m_core, the attached source, still exists.
    shutdown();
}

void HandlerASH::onDeviceConnected()
{
    // Starts the capture if its device is already chosen.
    std::lock_guard lock(m_lock);
    // A device chosen before the connection waits for this rate to start its capture.
    m_core.set_sample_rate(kDeviceSampleRate);
}

void HandlerASH::setLoopbackInterface(int index)
{
    std::lock_guard lock(m_lock);
    m_core.set_loopback_interface(index);
}

int HandlerASH::getLoopbackInterface()
{
    std::lock_guard lock(m_lock);
    return m_core.get_loopback_interface();
}

void HandlerASH::setVolume(float volume)
{
    std::lock_guard lock(m_lock);
    m_core.set_volume(volume);
}

float HandlerASH::getVolume()
{
    std::lock_guard lock(m_lock);
    return m_core.get_volume();
}

int HandlerASH::setPreset(int preset)
{
    std::lock_guard lock(m_lock);
    return m_core.set_preset(preset);
}

int HandlerASH::getPreset()
{
    std::lock_guard lock(m_lock);
    return m_core.get_preset();
}
