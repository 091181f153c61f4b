/*
 * Builds one channel's engine from a preset and runs it in fixed-size chunks. analyse filters a
 * chunk through the four band processors into a four-value token, and synthesise sums the kick,
 * snare, hats and rumble generators driven by a token. The three public entry points combine these
 * steps around m_token, which they share. computeHapticToken leaves the analysed token there,
 * generate overwrites it with clamped caller bytes, and process hands the analysed token straight
 * to synthesis. Each entry point first checks that its vectors are exactly one chunk long; if not,
 * it returns false without touching filter, generator or token state.
 */
#include "ash/ASHEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ash/AshPreset.h"
#include "ash/ButterworthDesigns.h"

namespace ash {
namespace {

// Maps a preset voice to generator settings with the zero-level value before the full-level one;
// rumbleSettings differs only in swapping these two.
template <typename T>
typename BaseGenerator<T>::Settings pulseSettings(const AshPreset::Voice& v)
{
    return {v.signal, static_cast<T>(v.gain), static_cast<T>(v.levelExponent), static_cast<T>(v.atZeroLevel),
            static_cast<T>(v.atFullLevel)};
}

// The rumble's range runs from its frequency at full level to that at zero level.
template <typename T>
typename BaseGenerator<T>::Settings rumbleSettings(const AshPreset::Voice& v)
{
    return {v.signal, static_cast<T>(v.gain), static_cast<T>(v.levelExponent), static_cast<T>(v.atFullLevel),
            static_cast<T>(v.atZeroLevel)};
}

template <typename T>
typename BandProcessor<T>::Settings bandSettings(double alpha, double decay)
{
    // Only alpha and decay differ between bands; the two middle settings are the same constants
    // for every band.
    return {static_cast<T>(alpha), static_cast<T>(0.08), static_cast<T>(0.008), static_cast<T>(decay)};
}

template <typename T>
std::array<BandProcessor<T>, 4> makeBands(int rate, const AshPreset& p)
{
    // The array order fixes the token layout that synthesise reads: index 0 drives the rumble, 1
    // the kick, 2 the snare and 3 the hats. Only band 0 takes alpha and decay from the preset, and
    // narrowBands selects the filters of bands 2 and 3.
    return {BandProcessor<T>(butter_lp_2_1000<T>(rate), bandSettings<T>(p.band0Alpha, p.band0Decay)),
            BandProcessor<T>(butter_lp_2_150<T>(rate), bandSettings<T>(0.04, 0.00005)),
            BandProcessor<T>(p.narrowBands ? butter_bp_1_4800to5800<T>(rate) : butter_bp_1_5500to7500<T>(rate),
                             bandSettings<T>(0.3, 0.00005)),
            BandProcessor<T>(p.narrowBands ? butter_hp_2_6500<T>(rate) : butter_hp_2_10000<T>(rate),
                             bandSettings<T>(0.3, 0.00005))};
}

// N one-section filters over the same samples side by side, each summing the
// squares of its output: the same arithmetic as one filter after another,
// but N independent chains the processor can overlap.
template <typename T, int N>
void filterAndSquare(const std::vector<T>& in, const std::array<IIRFilter<T>*, 4>& filters, std::array<T, 4>& sums)
{
    using Section = typename SOSCoefficients<T>::Section;
    using State = typename IIRFilter<T>::State;
    // Coefficients and state are copied into local arrays so that the inner loop works on plain
    // values; the state is written back at the end, so the next chunk continues where this one
    // stopped.
    Section s[N];
    State st[N];
    T sum[N];
    for (int k = 0; k < N; ++k) {
        // Only section 0 is read, so every filter passed in must have exactly one section; analyse
        // checks this before choosing this path.
        s[k] = filters[static_cast<std::size_t>(k)]->getCoefficients().sections()[0];
        st[k] = filters[static_cast<std::size_t>(k)]->state()[0];
        sum[k] = 0;
    }
    for (const T x : in) {
        for (int k = 0; k < N; ++k) {
            const T y = IIRFilter<T>::step(s[k], st[k], x);
            sum[k] += y * y;
        }
    }
    for (int k = 0; k < N; ++k) {
        filters[static_cast<std::size_t>(k)]->state()[0] = st[k];
        sums[static_cast<std::size_t>(k)] = sum[k];
    }
}

} // namespace

// The chunk size is the rate divided by 50 in integer arithmetic, so 44100 Hz gives 882 samples. A
// rate of 0 or below gives 0, and then only empty vectors fit.
template <typename T>
ASHEngine<T>::ASHEngine(int sampleRate, ash_preset_t preset)
    : m_chunkSize(sampleRate > 0 ? static_cast<unsigned>(sampleRate) / 50 : 0), // 20 ms
      m_rumble(rumbleSettings<T>(AshPreset::of(preset).rumble), static_cast<T>(sampleRate)),
      m_kick(pulseSettings<T>(AshPreset::of(preset).kick), static_cast<T>(sampleRate)),
      m_snare(pulseSettings<T>(AshPreset::of(preset).snare), static_cast<T>(sampleRate)),
      m_hats(pulseSettings<T>(AshPreset::of(preset).hats), static_cast<T>(sampleRate)),
      m_bands(makeBands<T>(sampleRate, AshPreset::of(preset))),
      m_rumbleDucking(AshPreset::of(preset).rumbleDucking)
{
}

template <typename T>
void ASHEngine<T>::analyse(const std::vector<T>& chunk, std::vector<T>& scratch)
{
    // Entry k of filters and band holds the k-th active band's filter and its index in m_bands.
    // This lets filterAndSquare work on the first `active` entries only.
    std::array<IIRFilter<T>*, 4> filters{};
    std::array<std::size_t, 4> band{};
    int active = 0;
    bool oneSectionEach = true;
    for (std::size_t b = 0; b < 4; ++b) {
        m_token[b] = 0; // a band without a filter never sounds
        if (!m_bands[b].active())
            continue;
        filters[static_cast<std::size_t>(active)] = &m_bands[b].filter();
        band[static_cast<std::size_t>(active)] = b;
        // A single active band with more than one section sends the whole chunk down the per-band
        // path.
        oneSectionEach = oneSectionEach && m_bands[b].filter().getCoefficients().sections().size() == 1;
        ++active;
    }

    if (!oneSectionEach) {
        // Each band filters its own copy in scratch, because process works in place and the
        // original chunk must stay intact for the next band.
        for (std::size_t b = 0; b < 4; ++b) {
            copy(chunk, scratch);
            m_token[b] = m_bands[b].process(scratch);
        }
        return;
    }
    std::array<T, 4> sums{};
    // With no active band, sums stay zero and no token value is set beyond the zeros written
    // above.
    switch (active) {
    case 1: filterAndSquare<T, 1>(chunk, filters, sums); break;
    case 2: filterAndSquare<T, 2>(chunk, filters, sums); break;
    case 3: filterAndSquare<T, 3>(chunk, filters, sums); break;
    case 4: filterAndSquare<T, 4>(chunk, filters, sums); break;
    default: break;
    }
    // Each band's value gets the mean of its squared output. For example, 960 samples whose
    // squares sum to 9.6 give 0.01. An empty chunk gives 0 instead of a division by zero.
    const T count = static_cast<T>(chunk.size());
    for (int k = 0; k < active; ++k) {
        const std::size_t b = band[static_cast<std::size_t>(k)];
        m_token[b] = m_bands[b].value(chunk.empty() ? static_cast<T>(0) : sums[static_cast<std::size_t>(k)] / count);
    }
}

template <typename T>
void ASHEngine<T>::synthesise(std::vector<T>& out, std::vector<T>& scratch)
{
    // out is cleared because every voice is added into it; a voice whose generate returns false
    // adds nothing.
    std::fill(out.begin(), out.end(), static_cast<T>(0));
    // The pulse amplitudes are taken before any generation, because ducking needs them later.
    const T kick = m_kick.amplitude(m_token[1]);
    const T snare = m_snare.amplitude(m_token[2]);
    const T hats = m_hats.amplitude(m_token[3]);
    if (m_kick.generate(scratch, m_token[1], kick))
        mix(out, scratch);
    if (m_snare.generate(scratch, m_token[2], snare))
        mix(out, scratch);
    if (m_hats.generate(scratch, m_token[3], hats))
        mix(out, scratch);

    T rumble = m_rumble.amplitude(m_token[0]);
    if (m_rumbleDucking) {
        // The rumble takes no more than the headroom below 1 the pulses leave.
        const T headroom = std::max(static_cast<T>(0), 1 - (kick + snare + hats));
        if (!(m_rumble.gain() <= headroom))
            rumble *= headroom / m_rumble.gain();
    }
    if (m_rumble.generate(scratch, m_token[0], rumble))
        mix(out, scratch);
}

template <typename T>
bool ASHEngine<T>::computeHapticToken(const std::vector<T>& chunk, uint8_t* token, std::vector<T>& scratch)
{
    if (!fits(chunk) || !fits(scratch))
        return false;
    analyse(chunk, scratch);
    // Copies the raw bytes of the four T values, so the token's size and layout depend on T.
    std::memcpy(token, m_token.data(), sizeof(Token));
    return true;
}

template <typename T>
bool ASHEngine<T>::generate(const uint8_t* token, std::vector<T>& out, std::vector<T>& scratch)
{
    if (!fits(out) || !fits(scratch))
        return false;
    // The token bytes are taken as they come and made usable only by the clamping below.
    std::memcpy(m_token.data(), token, sizeof(Token));
    // A token may come from anywhere: levels are clamped to [0, 1] and a
    // value that is not a number counts as 0, so the signal stays finite.
    for (T& v : m_token)
        v = std::isfinite(v) ? std::clamp(v, static_cast<T>(0), static_cast<T>(1)) : static_cast<T>(0);
    synthesise(out, scratch);
    return true;
}

template <typename T>
bool ASHEngine<T>::process(std::vector<T>& chunk, std::vector<T>& scratch)
{
    if (!fits(chunk) || !fits(scratch))
        return false;
    analyse(chunk, scratch);
    // Synthesis overwrites the very chunk that analysis read, so the two must run in this order.
    synthesise(chunk, scratch);
    return true;
}

template <typename T>
void ASHEngine<T>::reset()
{
    m_rumble.reset();
    m_kick.reset();
    m_snare.reset();
    m_hats.reset();
    for (auto& band : m_bands)
        band.reset();
    // A zero token means a generate or synthesis before the next analysis starts from silence
    // levels.
    m_token = {};
}

template <typename T>
void ASHEngine<T>::mix(std::vector<T>& out, const std::vector<T>& in)
{
    // Only the shorter length is mixed, so vectors of different sizes never index past either end.
    const std::size_t n = std::min(out.size(), in.size());
    for (std::size_t i = 0; i < n; ++i)
        out[i] += in[i];
}

template <typename T>
void ASHEngine<T>::copy(const std::vector<T>& in, std::vector<T>& out)
{
    const std::size_t n = std::min(out.size(), in.size());
    std::copy_n(in.begin(), n, out.begin());
}

// Only the float and double engines are instantiated, so other files can use the template with
// these two types only.
template class ASHEngine<float>;
template class ASHEngine<double>;

} // namespace ash
