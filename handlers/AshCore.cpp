/*
 * Runs the loopback capture as a stream source. The rate and device setters each call start(),
 * which starts the capture only once both are known. compute() pulls captured samples into the
 * buffer, scales them by the volume and clamps them to -1..1.
 */
#include "handlers/AshCore.h"

void AshCore::set_buffer_size(unsigned frames)
{
    m_samples.resize(frames, 0.0);
}

void AshCore::set_sample_rate(double rate)
{
    if (rate == m_sampleRate)
        return;
    m_sampleRate = rate;
    // A running capture switches rate in place; otherwise this call may be the one that starts it.
    if (m_loopback.is_started())
        m_loopback.update_output_spr(rate);
    else
        start();
}

void AshCore::compute()
{
    m_loopback.read_ash_data(m_samples);
    const double volume = m_volume;
    for (double& sample : m_samples) {
        sample *= volume;
        // The second test is written negated so that a NaN sample, which fails every comparison,
        // also ends at -1.
        if (sample > 1.0)
            sample = 1.0;
        else if (!(sample > -1.0))
            sample = -1.0;
    }
}

double AshCore::get_sample(unsigned, unsigned index)
{
    return index < m_samples.size() ? m_samples[index] : 0.0;
}

void AshCore::set_loopback_interface(int index)
{
    if (index == m_interface)
        return;
    m_interface = index;
    start();
}

void AshCore::set_volume(float volume)
{
    m_volume = volume > 0.0f ? volume : 0.0f;
}

int AshCore::start()
{
    if (m_sampleRate > 0.0 && m_interface >= 0)
        return m_loopback.start(m_sampleRate, m_interface);
    return 0;
}
