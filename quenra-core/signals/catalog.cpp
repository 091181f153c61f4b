// The 204 built-in signals, in index order. Rows 0, 11, 21, 96, 108, 123 and
// 203 carry the sizes and bands the engine's users rely on; the other rows'
// lengths and bands were chosen to suit their names (haptic content between
// about 20 and 500 Hz, impacts reaching down to 0 Hz) and add up to about
// 4.5 million samples (18 MB).
#include "quenra-core/signals/recipes.h"

namespace qnc::signals {

// Returns the same table on every call. A row's index is its position in the list, so inserting,
// removing or reordering a row shifts every later index. That includes the rows relied on
// elsewhere: row 0 is Air/pressure-medium-1, row 11 is Avatar/Body/chills and row 21 is
// Avatar/Contacts/bullet-2.
const std::array<Row, kRowCount>& catalog()
{
    // A function-local static, built on the first call and kept until the program exits; since
    // C++11, a concurrent first call waits for that construction to finish. Each row gives a file
    // name, a length, a low and a high band edge, then one recipe. The recipe's designated
    // initializers must follow its member order, and members left out keep their defaults, so
    // Tone{} for Essentials/sine takes every default. The list may not hold more than kRowCount
    // rows or the array will not compile; a shorter list leaves the trailing rows built from empty
    // initializers.
    static const std::array<Row, kRowCount> rows = {{
        // Air: pressure waves and whooshes are bell-shaped noise; wind drifts slowly.
        {"Air/pressure-medium-1.csv", 19385, 68, 368, Sweep{.from = 0.2, .to = 0.6, .roughness = 1.0, .shape = {0.45, 0.45}}},
        {"Air/pressure-medium-2.csv", 12521, 61, 342, Sweep{.from = 0.25, .to = 0.55, .roughness = 1.0, .shape = {0.4, 0.5}}},
        {"Air/pressure-medium-3.csv", 16481, 74, 389, Sweep{.from = 0.15, .to = 0.65, .roughness = 1.0, .shape = {0.5, 0.4}}},
        {"Air/vapor.csv", 20901, 95, 460, Noise{.rate = 6.0, .depth = 0.3, .shape = {0.15, 0.3}, .level = 0.6}},
        {"Air/whoosh-1.csv", 7186, 45, 310, Sweep{.from = 0.1, .to = 0.8, .roughness = 1.0, .shape = {0.5, 0.5}}},
        {"Air/whoosh-2.csv", 8174, 40, 285, Sweep{.from = 0.8, .to = 0.1, .roughness = 1.0, .shape = {0.5, 0.5}}},
        {"Air/whoosh-3.csv", 6120, 52, 330, Sweep{.from = 0.2, .to = 0.9, .roughness = 1.0, .shape = {0.6, 0.4}}},
        {"Air/wind-1.csv", 86071, 22, 190, Noise{.rate = 0.6, .depth = 0.7, .shape = {0.1, 0.15}, .level = 0.6}},
        {"Air/wind-2.csv", 97817, 25, 210, Noise{.rate = 0.9, .depth = 0.8, .shape = {0.1, 0.15}, .level = 0.6}},

        // Avatar/Body
        {"Avatar/Body/breath-1.csv", 37735, 30, 180, Lfo{.rate_from = 0.3, .rate_to = 0.3, .depth = 0.95, .noise = 1.0, .level = 0.55}},
        {"Avatar/Body/breath-2.csv", 41552, 28, 165, Lfo{.rate_from = 0.45, .rate_to = 0.35, .depth = 0.95, .noise = 1.0, .level = 0.55}},
        {"Avatar/Body/chills.csv", 31142, 143, 419, Lfo{.rate_from = 9.0, .rate_to = 14.0, .depth = 0.7, .noise = 0.8, .shape = {0.3, 0.4}, .level = 0.6}},
        {"Avatar/Body/heartbeat-1.csv", 26047, 25, 95, Pulses{.rate_from = 1.2, .rate_to = 1.2, .decay = 0.05, .noise = 0.0, .pitch_from = 0.4, .pitch_to = 0.4, .group = 2, .spacing = 0.28}},
        {"Avatar/Body/heartbeat-2.csv", 30279, 22, 88, Pulses{.rate_from = 1.6, .rate_to = 2.1, .decay = 0.045, .noise = 0.0, .pitch_from = 0.45, .pitch_to = 0.45, .group = 2, .spacing = 0.22}},
        {"Avatar/Body/jump-1.csv", 3870, 35, 220, Hit{.decay = 0.15, .modes = 2, .noise = 0.3, .pitch = 0.15, .drop = 0.4}},
        {"Avatar/Body/jump-2.csv", 4444, 30, 200, Hit{.decay = 0.16, .modes = 2, .noise = 0.3, .pitch = 0.1, .drop = 0.5}},
        {"Avatar/Body/wound-1.csv", 10738, 40, 240, Blast{.decay = 0.2, .crack = 0.3, .level = 0.85}},
        {"Avatar/Body/wound-2.csv", 9407, 45, 260, Blast{.decay = 0.18, .crack = 0.4, .level = 0.85}},

        // Avatar/Contacts
        {"Avatar/Contacts/bite-1.csv", 3317, 60, 310, Pulses{.rate_from = 9.0, .rate_to = 9.0, .decay = 0.02, .noise = 0.5, .pitch_from = 0.3, .pitch_to = 0.3, .group = 2, .spacing = 0.06, .shape = {0.01, 0.05}}},
        {"Avatar/Contacts/bite-2.csv", 3790, 55, 290, Pulses{.rate_from = 7.0, .rate_to = 7.0, .decay = 0.025, .noise = 0.5, .pitch_from = 0.25, .pitch_to = 0.25, .group = 2, .spacing = 0.08, .shape = {0.01, 0.05}}},
        {"Avatar/Contacts/bullet-1.csv", 1302, 0, 160, Blast{.decay = 0.15, .crack = 0.8, .level = 0.95}},
        {"Avatar/Contacts/bullet-2.csv", 1535, 0, 145, Blast{.decay = 0.15, .crack = 0.8, .level = 0.95}},
        {"Avatar/Contacts/cut-1.csv", 2852, 90, 420, Sweep{.from = 0.9, .to = 0.2, .roughness = 0.8, .shape = {0.05, 0.6}}},
        {"Avatar/Contacts/cut-2.csv", 3256, 85, 400, Sweep{.from = 0.8, .to = 0.1, .roughness = 0.8, .shape = {0.05, 0.7}}},
        {"Avatar/Contacts/energical-injury-in.csv", 9079, 60, 330, Lfo{.rate_from = 4.0, .rate_to = 12.0, .depth = 0.6, .noise = 0.4, .shape = {0.85, 0.05}}},
        {"Avatar/Contacts/energical-injury-loop.csv", 29100, 60, 330, Lfo{.rate_from = 12.0, .rate_to = 12.0, .depth = 0.6, .noise = 0.4, .shape = {0.05, 0.05}}},
        {"Avatar/Contacts/energical-injury-out.csv", 7908, 60, 330, Lfo{.rate_from = 12.0, .rate_to = 3.0, .depth = 0.6, .noise = 0.4, .shape = {0.02, 0.9}}},
        {"Avatar/Contacts/punch-1.csv", 2372, 0, 180, Hit{.decay = 0.12, .modes = 2, .noise = 0.4, .pitch = 0.3, .drop = 0.5, .level = 0.95}},
        {"Avatar/Contacts/punch-2.csv", 2575, 0, 170, Hit{.decay = 0.14, .modes = 2, .noise = 0.35, .pitch = 0.28, .drop = 0.4, .level = 0.95}},
        {"Avatar/Contacts/punch-3.csv", 2168, 0, 195, Hit{.decay = 0.1, .modes = 3, .noise = 0.45, .pitch = 0.32, .drop = 0.6, .level = 0.95}},
        {"Avatar/Contacts/stabbing-1.csv", 2917, 50, 350, Hit{.decay = 0.12, .modes = 3, .noise = 0.6, .pitch = 0.3}},
        {"Avatar/Contacts/stabbing-2.csv", 3368, 45, 330, Hit{.decay = 0.14, .modes = 3, .noise = 0.6, .pitch = 0.25}},
        {"Avatar/Contacts/touch-1.csv", 1753, 80, 260, Hit{.decay = 0.15, .modes = 1, .noise = 0.0, .pitch = 0.4, .level = 0.45}},
        {"Avatar/Contacts/touch-2.csv", 2084, 75, 240, Hit{.decay = 0.15, .modes = 1, .noise = 0.1, .pitch = 0.35, .level = 0.45}},

        // Avatar/Items
        {"Avatar/Items/ammo-1.csv", 4452, 40, 380, Pulses{.rate_from = 6.0, .rate_to = 6.0, .decay = 0.012, .noise = 0.4, .pitch_from = 0.5, .pitch_to = 0.5, .shape = {0.01, 0.05}, .level = 0.8}},
        {"Avatar/Items/ammo-2.csv", 5347, 45, 360, Pulses{.rate_from = 4.0, .rate_to = 8.0, .decay = 0.015, .noise = 0.4, .pitch_from = 0.4, .pitch_to = 0.6, .shape = {0.01, 0.05}, .level = 0.8}},
        {"Avatar/Items/coin-1.csv", 3557, 180, 480, Hit{.decay = 0.2, .modes = 3, .noise = 0.05, .pitch = 0.3, .level = 0.7}},
        {"Avatar/Items/coin-2.csv", 4540, 170, 470, Hit{.decay = 0.22, .modes = 4, .noise = 0.05, .pitch = 0.2, .level = 0.7}},
        {"Avatar/Items/gear-1.csv", 7013, 50, 340, Pulses{.rate_from = 14.0, .rate_to = 14.0, .decay = 0.008, .noise = 0.5, .pitch_from = 0.5, .pitch_to = 0.5, .level = 0.75}},
        {"Avatar/Items/gear-2.csv", 6337, 55, 320, Pulses{.rate_from = 18.0, .rate_to = 10.0, .decay = 0.008, .noise = 0.5, .pitch_from = 0.45, .pitch_to = 0.45, .level = 0.75}},
        {"Avatar/Items/life-health-1.csv", 10607, 80, 300, Sweep{.from = 0.1, .to = 0.8, .lfo = 8.0, .shape = {0.2, 0.3}, .level = 0.7}},
        {"Avatar/Items/life-health-2.csv", 11800, 75, 280, Melody{.notes = 3, .from = 0.2, .to = 0.8, .legato = 0.9, .level = 0.7}},
        {"Avatar/Items/mana-1.csv", 11240, 120, 420, Lfo{.rate_from = 6.0, .rate_to = 10.0, .depth = 0.5, .noise = 0.3, .pitch = 0.4, .shape = {0.3, 0.4}, .level = 0.65}},
        {"Avatar/Items/mana-2.csv", 12993, 110, 400, Sweep{.from = 0.2, .to = 0.7, .roughness = 0.3, .lfo = 6.0, .shape = {0.3, 0.4}, .level = 0.65}},
        {"Avatar/Items/point-1.csv", 2292, 150, 350, Melody{.notes = 1, .from = 0.5, .to = 0.5, .legato = 0.8, .level = 0.6}},
        {"Avatar/Items/point-2.csv", 2895, 140, 330, Melody{.notes = 2, .from = 0.3, .to = 0.7, .legato = 0.6, .level = 0.6}},
        {"Avatar/Items/weapon-1.csv", 5398, 40, 300, Hit{.decay = 0.18, .modes = 4, .noise = 0.3, .pitch = 0.35, .level = 0.8}},
        {"Avatar/Items/weapon-2.csv", 5936, 45, 320, Pulses{.rate_from = 5.0, .rate_to = 5.0, .decay = 0.03, .noise = 0.4, .pitch_from = 0.3, .pitch_to = 0.6, .alternate = true, .shape = {0.01, 0.1}, .level = 0.8}},

        // Avatar/Notices: rising tunes.
        {"Avatar/Notices/achievement-1.csv", 13997, 90, 360, Melody{.notes = 3, .from = 0.2, .to = 0.8, .legato = 0.7}},
        {"Avatar/Notices/achievement-2.csv", 15736, 85, 340, Melody{.notes = 4, .from = 0.1, .to = 0.9, .legato = 0.6}},
        {"Avatar/Notices/achievement-3.csv", 16958, 95, 380, Melody{.notes = 5, .from = 0.1, .to = 0.9, .legato = 0.8}},
        {"Avatar/Notices/levelup-1.csv", 16631, 70, 330, Sweep{.from = 0.05, .to = 0.9, .lfo = 10.0, .shape = {0.3, 0.2}}},
        {"Avatar/Notices/levelup-2.csv", 18435, 75, 350, Melody{.notes = 4, .from = 0.1, .to = 0.95, .legato = 0.9}},
        {"Avatar/Notices/levelup-3.csv", 15241, 80, 340, Sweep{.from = 0.1, .to = 0.95, .roughness = 0.2, .lfo = 14.0, .shape = {0.4, 0.2}}},
        {"Avatar/Notices/newgear-1.csv", 9036, 60, 320, Melody{.notes = 2, .from = 0.3, .to = 0.7, .legato = 0.8}},
        {"Avatar/Notices/newgear-2.csv", 10025, 65, 300, Melody{.notes = 3, .from = 0.6, .to = 0.4, .legato = 0.7}},
        {"Avatar/Notices/newgear-3.csv", 8257, 70, 340, Melody{.notes = 2, .from = 0.2, .to = 0.9, .legato = 0.5}},

        // Avatar/States: loops hold a steady texture, intros rise, outros fade.
        {"Avatar/States/biohazard.csv", 32316, 40, 260, Particles{.density_from = 12.0, .density_to = 12.0, .grain = 0.03, .bed = 0.3, .pitch_from = 0.3, .pitch_to = 0.3}},
        {"Avatar/States/blockage-(loop).csv", 46560, 30, 150, Lfo{.rate_from = 1.0, .rate_to = 1.0, .depth = 0.6, .noise = 0.2, .pitch = 0.4, .shape = {0.05, 0.05}, .level = 0.65}},
        {"Avatar/States/burning-(intro).csv", 14899, 50, 350, Particles{.density_from = 5.0, .density_to = 60.0, .grain = 0.008, .bed = 0.4, .pitch_from = 0.4, .pitch_to = 0.6, .shape = {0.6, 0.05}}},
        {"Avatar/States/burning-(loop).csv", 58200, 50, 350, Particles{.density_from = 60.0, .density_to = 60.0, .grain = 0.008, .bed = 0.4, .pitch_from = 0.6, .pitch_to = 0.6, .shape = {0.05, 0.05}}},
        {"Avatar/States/burning-(outro).csv", 16674, 50, 350, Particles{.density_from = 60.0, .density_to = 4.0, .grain = 0.008, .bed = 0.4, .pitch_from = 0.6, .pitch_to = 0.4, .shape = {0.05, 0.7}}},
        {"Avatar/States/cursed-(loop).csv", 52380, 35, 180, Lfo{.rate_from = 0.7, .rate_to = 0.7, .depth = 0.8, .noise = 0.5, .pitch = 0.3, .shape = {0.05, 0.05}, .level = 0.65}},
        {"Avatar/States/deaf-(intro).csv", 11669, 30, 140, Lfo{.rate_from = 2.0, .rate_to = 2.0, .depth = 0.3, .noise = 0.1, .pitch = 0.4, .shape = {0.8, 0.05}, .level = 0.65}},
        {"Avatar/States/deaf-(loop).csv", 46560, 30, 140, Lfo{.rate_from = 2.0, .rate_to = 2.0, .depth = 0.3, .noise = 0.1, .pitch = 0.4, .shape = {0.05, 0.05}, .level = 0.65}},
        {"Avatar/States/deaf-(outro).csv", 13357, 30, 140, Lfo{.rate_from = 2.0, .rate_to = 2.0, .depth = 0.3, .noise = 0.1, .pitch = 0.4, .shape = {0.05, 0.85}, .level = 0.65}},
        {"Avatar/States/disoriented-(loop).csv", 58200, 40, 220, Lfo{.rate_from = 0.5, .rate_to = 3.0, .depth = 0.9, .noise = 0.3, .pitch = 0.35, .shape = {0.05, 0.05}, .level = 0.65}},
        {"Avatar/States/healing.csv", 26663, 90, 320, Sweep{.from = 0.1, .to = 0.7, .roughness = 0.2, .lfo = 3.0, .shape = {0.3, 0.4}, .level = 0.65}},
        {"Avatar/States/injured.csv", 23549, 30, 170, Pulses{.rate_from = 1.0, .rate_to = 0.8, .decay = 0.08, .noise = 0.2, .pitch_from = 0.3, .pitch_to = 0.25, .group = 2, .spacing = 0.3, .shape = {0.02, 0.3}, .level = 0.8}},
        {"Avatar/States/madness.csv", 37917, 40, 380, Noise{.rate = 7.0, .depth = 0.9, .shape = {0.1, 0.1}, .level = 0.7}},
        {"Avatar/States/poison.csv", 31850, 45, 260, Particles{.density_from = 8.0, .density_to = 8.0, .grain = 0.04, .bed = 0.2, .pitch_from = 0.2, .pitch_to = 0.2}},
        {"Avatar/States/rage-(loop).csv", 46560, 35, 240, Pulses{.rate_from = 7.0, .rate_to = 7.0, .decay = 0.05, .noise = 0.4, .pitch_from = 0.3, .pitch_to = 0.3, .shape = {0.05, 0.05}, .level = 0.8}},

        // Cinematic
        {"Cinematic/air-normal.csv", 39503, 30, 260, Noise{.rate = 1.5, .depth = 0.5, .shape = {0.2, 0.2}, .level = 0.6}},
        {"Cinematic/air-thin.csv", 36848, 60, 420, Noise{.rate = 2.5, .depth = 0.4, .shape = {0.2, 0.2}, .level = 0.5}},
        {"Cinematic/bass-drum.csv", 5805, 0, 120, Hit{.decay = 0.15, .modes = 1, .noise = 0.2, .pitch = 0.35, .drop = 0.8, .level = 1.0}},
        {"Cinematic/boom-beat.csv", 22123, 0, 140, Pulses{.rate_from = 1.5, .rate_to = 1.5, .decay = 0.15, .noise = 0.15, .pitch_from = 0.3, .pitch_to = 0.3, .drop = 0.8, .shape = {0.01, 0.15}, .level = 1.0}},
        {"Cinematic/crash-percussive.csv", 25368, 20, 420, Blast{.decay = 0.2, .crack = 0.8, .level = 0.9}},
        {"Cinematic/crash-swell.csv", 28765, 25, 400, Noise{.rate = 4.0, .depth = 0.2, .shape = {0.85, 0.1}, .level = 0.85}},
        {"Cinematic/drum-rolls.csv", 30700, 30, 300, Pulses{.rate_from = 10.0, .rate_to = 16.0, .decay = 0.03, .noise = 0.5, .pitch_from = 0.3, .pitch_to = 0.3, .shape = {0.7, 0.1}}},
        {"Cinematic/floor-tom.csv", 7741, 0, 180, Hit{.decay = 0.18, .modes = 2, .noise = 0.15, .pitch = 0.45, .drop = 0.3, .level = 0.95}},
        {"Cinematic/gong.csv", 54359, 35, 260, Hit{.decay = 0.22, .modes = 5, .noise = 0.1, .pitch = 0.2}},
        {"Cinematic/low-drop-rattle.csv", 25688, 20, 160, Pulses{.rate_from = 22.0, .rate_to = 8.0, .decay = 0.02, .noise = 0.4, .pitch_from = 0.9, .pitch_to = 0.15, .shape = {0.02, 0.4}}},
        {"Cinematic/low-drop-slick.csv", 23753, 20, 150, Sweep{.from = 0.9, .to = 0.1, .shape = {0.02, 0.5}, .level = 0.9}},
        {"Cinematic/low-vibration.csv", 40740, 30, 90, Lfo{.rate_from = 0.5, .rate_to = 0.5, .depth = 0.3, .noise = 0.2, .pitch = 0.5, .level = 0.7}},
        {"Cinematic/medium-vibration.csv", 40740, 70, 190, Lfo{.rate_from = 0.8, .rate_to = 0.8, .depth = 0.3, .noise = 0.2, .pitch = 0.5, .level = 0.7}},
        {"Cinematic/ride-swell.csv", 30460, 60, 450, Noise{.rate = 5.0, .depth = 0.15, .shape = {0.9, 0.05}, .level = 0.75}},
        {"Cinematic/riser-lfo.csv", 38674, 40, 380, Sweep{.from = 0.05, .to = 0.9, .lfo = 6.0, .shape = {0.8, 0.03}, .level = 0.85}},
        {"Cinematic/riser-rattle.csv", 36317, 40, 360, Pulses{.rate_from = 6.0, .rate_to = 30.0, .decay = 0.015, .noise = 0.5, .pitch_from = 0.1, .pitch_to = 0.9, .shape = {0.8, 0.03}}},
        {"Cinematic/rumble.csv", 50103, 20, 110, Noise{.rate = 2.0, .depth = 0.5, .shape = {0.1, 0.2}, .level = 0.8}},
        {"Cinematic/snare.csv", 4976, 40, 450, Hit{.decay = 0.12, .modes = 2, .noise = 0.8, .pitch = 0.3}},
        {"Cinematic/sting.csv", 17125, 30, 300, Hit{.decay = 0.25, .modes = 4, .noise = 0.3, .pitch = 0.15, .drop = 0.2, .level = 0.95}},
        {"Cinematic/tension.csv", 55465, 30, 200, Lfo{.rate_from = 0.5, .rate_to = 5.0, .depth = 0.7, .noise = 0.3, .pitch = 0.3, .shape = {0.3, 0.05}, .level = 0.7}},
        {"Cinematic/whoosh.csv", 13721, 35, 300, Sweep{.from = 0.1, .to = 0.7, .roughness = 1.0, .shape = {0.6, 0.4}}},

        // Earth
        {"Earth/cracking.csv", 24357, 20, 400, Particles{.density_from = 6.0, .density_to = 25.0, .grain = 0.006, .bed = 0.25, .pitch_from = 0.5, .pitch_to = 0.5, .shape = {0.05, 0.2}, .level = 0.85}},
        {"Earth/earthquake.csv", 87686, 15, 120, Noise{.rate = 3.0, .depth = 0.8, .shape = {0.3, 0.3}, .level = 0.95}},
        {"Earth/rockslide.csv", 70029, 20, 250, Particles{.density_from = 30.0, .density_to = 80.0, .grain = 0.02, .bed = 0.5, .pitch_from = 0.3, .pitch_to = 0.3, .shape = {0.3, 0.3}, .level = 0.9}},
        {"Earth/volcano-eruption.csv", 262070, 52, 208, Blast{.decay = 0.1, .crack = 0.6, .bursts = 12, .sustain = 0.5}},

        // Electrical
        {"Electrical/buzz.csv", 23280, 100, 400, Lfo{.rate_from = 50.0, .rate_to = 50.0, .depth = 0.6, .noise = 0.1, .pitch = 0.35, .shape = {0.05, 0.05}, .level = 0.7}},
        {"Electrical/electrocution-1.csv", 28271, 60, 450, Particles{.density_from = 40.0, .density_to = 40.0, .grain = 0.01, .bed = 0.6, .pitch_from = 0.4, .pitch_to = 0.6, .shape = {0.05, 0.2}, .level = 0.9}},
        {"Electrical/electrocution-2.csv", 25855, 70, 470, Lfo{.rate_from = 15.0, .rate_to = 35.0, .depth = 0.9, .noise = 0.6, .pitch = 0.4, .shape = {0.05, 0.2}, .level = 0.9}},
        {"Electrical/shock-arcs.csv", 21730, 80, 480, Particles{.density_from = 25.0, .density_to = 25.0, .grain = 0.005, .bed = 0.1, .pitch_from = 0.7, .pitch_to = 0.7}},
        {"Electrical/spark.csv", 2488, 120, 480, Click{.width = 0.2, .noise = 0.7, .level = 0.8}},
        {"Electrical/thunderbolt-big.csv", 49914, 0, 240, Blast{.decay = 0.18, .crack = 1.0, .bursts = 3}},
        {"Electrical/thunderbolt-medium.csv", 32577, 0, 260, Blast{.decay = 0.2, .crack = 1.0, .bursts = 2, .level = 0.95}},
        {"Electrical/zap-1.csv", 3114, 90, 450, Sweep{.from = 0.9, .to = 0.1, .roughness = 0.4, .lfo = 40.0, .shape = {0.03, 0.5}}},
        {"Electrical/zap-2.csv", 2881, 100, 470, Sweep{.from = 0.8, .to = 0.2, .roughness = 0.4, .lfo = 30.0, .shape = {0.03, 0.5}}},
        {"Electrical/zap-3.csv", 3732, 80, 420, Sweep{.from = 0.2, .to = 0.9, .roughness = 0.4, .lfo = 35.0, .shape = {0.1, 0.3}}},
        {"Electrical/zap-4.csv", 3434, 95, 460, Sweep{.from = 0.9, .to = 0.3, .roughness = 0.6, .lfo = 25.0, .shape = {0.03, 0.6}}},

        // Essentials: the building blocks.
        {"Essentials/click-medium.csv", 106, 0, 301, Click{.width = 0.8, .noise = 0.0}},
        {"Essentials/click-resonant-1.csv", 909, 60, 320, Hit{.decay = 0.15, .modes = 1, .noise = 0.0, .pitch = 0.3, .level = 0.85}},
        {"Essentials/click-resonant-2.csv", 1222, 80, 340, Hit{.decay = 0.17, .modes = 1, .noise = 0.0, .pitch = 0.4, .level = 0.85}},
        {"Essentials/click-resonant-3.csv", 1557, 100, 360, Hit{.decay = 0.18, .modes = 2, .noise = 0.0, .pitch = 0.3, .level = 0.85}},
        {"Essentials/click-rough-1.csv", 378, 0, 400, Click{.width = 0.5, .noise = 0.8}},
        {"Essentials/click-rough-2.csv", 538, 0, 380, Click{.width = 0.6, .noise = 0.7}},
        {"Essentials/decelerating-lfo.csv", 34920, 60, 240, Lfo{.rate_from = 20.0, .rate_to = 1.5, .depth = 0.9, .noise = 0.0, .pitch = 0.5}},
        {"Essentials/down-lfo-noise.csv", 29100, 40, 300, Sweep{.from = 0.9, .to = 0.1, .roughness = 1.0, .lfo = 8.0}},
        {"Essentials/down-lfo-sine.csv", 29100, 40, 300, Sweep{.from = 0.9, .to = 0.1, .roughness = 0.0, .lfo = 8.0}},
        {"Essentials/down-particles.csv", 29100, 40, 400, Particles{.density_from = 30.0, .density_to = 30.0, .grain = 0.01, .pitch_from = 0.9, .pitch_to = 0.1}},
        {"Essentials/noise.csv", 23280, 20, 500, Noise{.rate = 1.0, .depth = 0.0, .shape = {0.05, 0.05}, .level = 0.8}},
        {"Essentials/particles-dense.csv", 23280, 40, 450, Particles{.density_from = 80.0, .density_to = 80.0, .grain = 0.006, .pitch_from = 0.5, .pitch_to = 0.5}},
        {"Essentials/particles-rare.csv", 23280, 40, 450, Particles{.density_from = 6.0, .density_to = 6.0, .grain = 0.008, .pitch_from = 0.5, .pitch_to = 0.5}},
        {"Essentials/PWM-down.csv", 29100, 80, 250, Pwm{.rate_from = 12.0, .rate_to = 3.0, .duty_from = 0.8, .duty_to = 0.2}},
        {"Essentials/PWM-up.csv", 29100, 80, 250, Pwm{.rate_from = 3.0, .rate_to = 12.0, .duty_from = 0.2, .duty_to = 0.8}},
        {"Essentials/sine.csv", 3057, 107, 112, Tone{}},
        {"Essentials/up-lfo-noise.csv", 29100, 40, 300, Sweep{.from = 0.1, .to = 0.9, .roughness = 1.0, .lfo = 8.0}},
        {"Essentials/up-particles.csv", 29100, 40, 400, Particles{.density_from = 30.0, .density_to = 30.0, .grain = 0.01, .pitch_from = 0.1, .pitch_to = 0.9}},

        // Fire
        {"Fire/airblow.csv", 21432, 30, 300, Sweep{.from = 0.2, .to = 0.5, .roughness = 1.0, .shape = {0.5, 0.4}, .level = 0.75}},
        {"Fire/blast-1.csv", 13990, 0, 220, Blast{.decay = 0.2, .crack = 0.7}},
        {"Fire/blast-2.csv", 15925, 0, 200, Blast{.decay = 0.22, .crack = 0.6}},
        {"Fire/cracks.csv", 28038, 50, 450, Particles{.density_from = 15.0, .density_to = 15.0, .grain = 0.004, .bed = 0.15, .pitch_from = 0.6, .pitch_to = 0.6, .level = 0.8}},
        {"Fire/deepcombustion.csv", 47113, 20, 140, Noise{.rate = 1.2, .depth = 0.6, .shape = {0.2, 0.2}, .level = 0.8}},
        {"Fire/explosion-1.csv", 30133, 0, 180, Blast{.decay = 0.2, .crack = 0.8, .bursts = 1}},
        {"Fire/explosion-2.csv", 34156, 0, 170, Blast{.decay = 0.22, .crack = 0.7, .bursts = 2}},
        {"Fire/explosion-3.csv", 27550, 0, 200, Blast{.decay = 0.2, .crack = 0.9, .bursts = 3}},
        {"Fire/ignition.csv", 13328, 40, 350, Particles{.density_from = 5.0, .density_to = 50.0, .grain = 0.006, .bed = 0.8, .pitch_from = 0.3, .pitch_to = 0.6, .shape = {0.5, 0.2}}},
        {"Fire/spark.csv", 2808, 150, 480, Click{.width = 0.15, .noise = 0.6, .level = 0.8}},

        // Materials: collisions ring at the material's modes; friction is noise with stick-slip.
        {"Materials/collision-metal-1.csv", 8454, 90, 480, Hit{.decay = 0.22, .modes = 5, .noise = 0.2, .pitch = 0.2}},
        {"Materials/collision-metal-2.csv", 9705, 80, 460, Hit{.decay = 0.25, .modes = 5, .noise = 0.2, .pitch = 0.15}},
        {"Materials/collision-plastic-1.csv", 2081, 70, 420, Hit{.decay = 0.1, .modes = 3, .noise = 0.4, .pitch = 0.25}},
        {"Materials/collision-plastic-2.csv", 2284, 75, 400, Hit{.decay = 0.11, .modes = 3, .noise = 0.4, .pitch = 0.3}},
        {"Materials/collision-plastic-3.csv", 1870, 80, 440, Hit{.decay = 0.1, .modes = 3, .noise = 0.5, .pitch = 0.35}},
        {"Materials/collision-plastic-4.csv", 2481, 65, 390, Hit{.decay = 0.12, .modes = 3, .noise = 0.35, .pitch = 0.2}},
        {"Materials/collision-rubber-1.csv", 2750, 20, 160, Hit{.decay = 0.12, .modes = 1, .noise = 0.1, .pitch = 0.3, .drop = 0.2}},
        {"Materials/collision-rubber-2.csv", 3077, 25, 150, Hit{.decay = 0.13, .modes = 1, .noise = 0.1, .pitch = 0.35, .drop = 0.2}},
        {"Materials/collision-wood-1.csv", 2372, 50, 320, Hit{.decay = 0.12, .modes = 3, .noise = 0.3, .pitch = 0.3}},
        {"Materials/collision-wood-2.csv", 2684, 55, 340, Hit{.decay = 0.13, .modes = 3, .noise = 0.3, .pitch = 0.25}},
        {"Materials/cracking-wood.csv", 21709, 40, 380, Particles{.density_from = 4.0, .density_to = 20.0, .grain = 0.012, .bed = 0.1, .pitch_from = 0.3, .pitch_to = 0.4, .shape = {0.05, 0.1}, .level = 0.85}},
        {"Materials/friction-metal.csv", 26496, 90, 480, Noise{.rate = 9.0, .depth = 0.7, .level = 0.7}},
        {"Materials/friction-plastic.csv", 24495, 60, 380, Noise{.rate = 7.0, .depth = 0.6, .level = 0.7}},
        {"Materials/friction-rubber.csv", 22683, 30, 220, Lfo{.rate_from = 6.0, .rate_to = 6.0, .depth = 0.8, .noise = 0.6, .pitch = 0.4, .level = 0.7}},
        {"Materials/friction-wood.csv", 25419, 45, 320, Noise{.rate = 5.0, .depth = 0.6, .level = 0.7}},

        // Mechanics
        {"Mechanics/engine-1.csv", 58200, 25, 180, Pulses{.rate_from = 25.0, .rate_to = 25.0, .decay = 0.02, .noise = 0.2, .pitch_from = 0.3, .pitch_to = 0.3, .shape = {0.1, 0.1}, .level = 0.8}},
        {"Mechanics/engine-2.csv", 64020, 30, 200, Pulses{.rate_from = 18.0, .rate_to = 32.0, .decay = 0.02, .noise = 0.25, .pitch_from = 0.25, .pitch_to = 0.35, .shape = {0.1, 0.1}, .level = 0.8}},
        {"Mechanics/engine-3.csv", 52380, 35, 220, Pulses{.rate_from = 12.0, .rate_to = 40.0, .decay = 0.015, .noise = 0.3, .pitch_from = 0.2, .pitch_to = 0.5, .shape = {0.1, 0.1}, .level = 0.8}},
        {"Mechanics/pump.csv", 40740, 20, 150, Pulses{.rate_from = 1.5, .rate_to = 1.5, .decay = 0.12, .noise = 0.2, .pitch_from = 0.3, .pitch_to = 0.3, .group = 2, .spacing = 0.3, .shape = {0.05, 0.1}, .level = 0.85}},
        {"Mechanics/scratch-1.csv", 11967, 60, 420, Noise{.rate = 12.0, .depth = 0.9, .level = 0.75}},
        {"Mechanics/scratch-2.csv", 13728, 55, 400, Noise{.rate = 10.0, .depth = 0.9, .level = 0.75}},
        {"Mechanics/translate-1.csv", 23513, 40, 240, Sweep{.from = 0.3, .to = 0.5, .roughness = 0.3, .lfo = 20.0, .shape = {0.15, 0.15}, .level = 0.7}},
        {"Mechanics/translate-2.csv", 25353, 45, 260, Sweep{.from = 0.5, .to = 0.3, .roughness = 0.3, .lfo = 24.0, .shape = {0.15, 0.15}, .level = 0.7}},
        {"Mechanics/zip-1.csv", 7013, 80, 450, Pulses{.rate_from = 30.0, .rate_to = 60.0, .decay = 0.004, .noise = 0.5, .pitch_from = 0.3, .pitch_to = 0.6, .shape = {0.1, 0.1}, .level = 0.75}},
        {"Mechanics/zip-2.csv", 8090, 70, 420, Pulses{.rate_from = 60.0, .rate_to = 25.0, .decay = 0.004, .noise = 0.5, .pitch_from = 0.6, .pitch_to = 0.3, .shape = {0.1, 0.1}, .level = 0.75}},

        // Spells
        {"Spells/comet.csv", 33210, 30, 300, Sweep{.from = 0.9, .to = 0.05, .roughness = 0.7, .shape = {0.4, 0.3}, .level = 0.9}},
        {"Spells/overdrive.csv", 36506, 40, 400, Sweep{.from = 0.1, .to = 0.9, .roughness = 0.3, .lfo = 12.0, .shape = {0.6, 0.05}, .level = 0.9}},
        {"Spells/pulse.csv", 23280, 50, 200, Pulses{.rate_from = 4.0, .rate_to = 4.0, .decay = 0.05, .noise = 0.0, .pitch_from = 0.5, .pitch_to = 0.5, .shape = {0.02, 0.05}, .level = 0.85}},
        {"Spells/shackles.csv", 26721, 60, 380, Pulses{.rate_from = 5.0, .rate_to = 3.0, .decay = 0.06, .noise = 0.3, .pitch_from = 0.4, .pitch_to = 0.7, .alternate = true, .level = 0.85}},

        // Supernatural
        {"Supernatural/desintegration.csv", 30962, 50, 450, Particles{.density_from = 120.0, .density_to = 3.0, .grain = 0.006, .bed = 0.3, .pitch_from = 0.5, .pitch_to = 0.8, .shape = {0.02, 0.3}}},
        {"Supernatural/energy-burst-1.csv", 16674, 30, 320, Blast{.decay = 0.2, .crack = 0.3, .level = 0.95}},
        {"Supernatural/energy-burst-2.csv", 18529, 35, 340, Blast{.decay = 0.2, .crack = 0.3, .bursts = 1, .level = 0.95}},
        {"Supernatural/magic-spell-1.csv", 24982, 90, 420, Lfo{.rate_from = 5.0, .rate_to = 9.0, .depth = 0.6, .noise = 0.2, .pitch = 0.6, .shape = {0.3, 0.4}}},
        {"Supernatural/magic-spell-2.csv", 27543, 80, 400, Melody{.notes = 5, .from = 0.8, .to = 0.2, .legato = 1.0}},
        {"Supernatural/materialisation.csv", 28569, 60, 380, Particles{.density_from = 3.0, .density_to = 120.0, .grain = 0.006, .bed = 0.3, .pitch_from = 0.8, .pitch_to = 0.4, .shape = {0.7, 0.05}}},
        {"Supernatural/teleportation.csv", 20115, 50, 400, Sweep{.from = 0.05, .to = 0.95, .roughness = 0.6, .lfo = 10.0, .shape = {0.5, 0.5}, .level = 0.85}},
        {"Supernatural/time-freeze.csv", 26074, 40, 300, Lfo{.rate_from = 16.0, .rate_to = 0.8, .depth = 0.8, .noise = 0.3, .pitch = 0.4, .shape = {0.02, 0.3}}},
        {"Supernatural/time-travel.csv", 44530, 30, 350, Sweep{.from = 0.05, .to = 0.95, .roughness = 0.5, .lfo = 5.0, .shape = {0.7, 0.1}, .level = 0.85}},
        {"Supernatural/time-warp.csv", 32723, 40, 320, Lfo{.rate_from = 1.0, .rate_to = 8.0, .depth = 0.8, .noise = 0.4, .pitch = 0.5}},

        // UI-Notifications: short tunes and pulse patterns at a gentle level.
        {"UI-Notifications/advice.csv", 8614, 120, 300, Melody{.notes = 2, .from = 0.3, .to = 0.6, .legato = 0.8, .level = 0.65}},
        {"UI-Notifications/alarm.csv", 29100, 150, 350, Pulses{.rate_from = 4.0, .rate_to = 4.0, .decay = 0.06, .noise = 0.0, .pitch_from = 0.25, .pitch_to = 0.75, .alternate = true, .shape = {0.02, 0.05}, .level = 0.8}},
        {"UI-Notifications/error.csv", 7748, 60, 200, Melody{.notes = 2, .from = 0.5, .to = 0.2, .legato = 0.9, .level = 0.75}},
        {"UI-Notifications/message.csv", 6853, 130, 320, Pulses{.rate_from = 6.0, .rate_to = 6.0, .decay = 0.03, .noise = 0.0, .pitch_from = 0.5, .pitch_to = 0.5, .group = 2, .spacing = 0.1, .shape = {0.02, 0.2}, .level = 0.65}},
        {"UI-Notifications/query.csv", 7952, 120, 330, Melody{.notes = 2, .from = 0.3, .to = 0.8, .legato = 0.7, .level = 0.65}},
        {"UI-Notifications/reminder.csv", 10680, 110, 300, Melody{.notes = 3, .from = 0.4, .to = 0.4, .legato = 0.5, .level = 0.65}},
        {"UI-Notifications/success.csv", 8905, 130, 360, Melody{.notes = 3, .from = 0.2, .to = 0.9, .legato = 0.8, .level = 0.7}},
        {"UI-Notifications/timer.csv", 23280, 180, 320, Pulses{.rate_from = 2.0, .rate_to = 2.0, .decay = 0.01, .noise = 0.0, .pitch_from = 0.5, .pitch_to = 0.5, .shape = {0.02, 0.05}, .level = 0.65}},
        {"UI-Notifications/warning.csv", 12047, 80, 260, Pulses{.rate_from = 3.0, .rate_to = 3.0, .decay = 0.07, .noise = 0.0, .pitch_from = 0.3, .pitch_to = 0.3, .shape = {0.02, 0.1}, .level = 0.8}},

        // Water
        {"Water/boiling.csv", 46560, 40, 320, Particles{.density_from = 40.0, .density_to = 40.0, .grain = 0.015, .bed = 0.2, .pitch_from = 0.3, .pitch_to = 0.6, .shape = {0.1, 0.1}, .level = 0.7}},
        {"Water/dive-1.csv", 22458, 20, 250, Blast{.decay = 0.2, .crack = 0.2, .level = 0.85}},
        {"Water/dive-2.csv", 24684, 25, 230, Sweep{.from = 0.8, .to = 0.05, .roughness = 0.8, .shape = {0.03, 0.6}, .level = 0.85}},
        {"Water/freeze.csv", 20261, 90, 460, Particles{.density_from = 10.0, .density_to = 60.0, .grain = 0.006, .bed = 0.05, .pitch_from = 0.3, .pitch_to = 0.9, .shape = {0.2, 0.1}}},
        {"Water/rain-flow-heavy.csv", 75660, 30, 450, Particles{.density_from = 150.0, .density_to = 150.0, .grain = 0.005, .bed = 0.5, .pitch_from = 0.5, .pitch_to = 0.5, .shape = {0.05, 0.05}, .level = 0.7}},
        {"Water/rain-flow-light.csv", 69840, 60, 480, Particles{.density_from = 25.0, .density_to = 25.0, .grain = 0.004, .bed = 0.2, .pitch_from = 0.6, .pitch_to = 0.6, .shape = {0.05, 0.05}, .level = 0.55}},
        {"Water/splash-1.csv", 9188, 25, 300, Blast{.decay = 0.18, .crack = 0.3, .level = 0.85}},
        {"Water/splash-2.csv", 10381, 30, 320, Blast{.decay = 0.2, .crack = 0.3, .level = 0.85}},

        // Weapons: shots are blasts, automatic fire is a train of them.
        {"Weapons/machinegun-1.csv", 26525, 0, 220, Pulses{.rate_from = 10.0, .rate_to = 10.0, .decay = 0.03, .noise = 0.5, .pitch_from = 0.3, .pitch_to = 0.3, .drop = 0.5, .shape = {0.01, 0.05}, .level = 1.0}},
        {"Weapons/machinegun-2.csv", 29005, 0, 240, Pulses{.rate_from = 12.0, .rate_to = 12.0, .decay = 0.025, .noise = 0.5, .pitch_from = 0.3, .pitch_to = 0.3, .drop = 0.5, .shape = {0.01, 0.05}, .level = 1.0}},
        {"Weapons/pistol-1.csv", 4991, 0, 200, Blast{.decay = 0.15, .crack = 0.8}},
        {"Weapons/pistol-2.csv", 5340, 0, 210, Blast{.decay = 0.17, .crack = 0.8}},
        {"Weapons/rifle-1.csv", 6533, 0, 190, Blast{.decay = 0.17, .crack = 0.9}},
        {"Weapons/rifle-2.csv", 7020, 0, 180, Blast{.decay = 0.19, .crack = 0.9}},
        {"Weapons/shotgun-1.csv", 8635, 0, 160, Blast{.decay = 0.2, .crack = 0.7}},
        {"Weapons/shotgun-2.csv", 9414, 0, 170, Blast{.decay = 0.22, .crack = 0.7}},
        {"Weapons/smg-1.csv", 18646, 0, 260, Pulses{.rate_from = 15.0, .rate_to = 15.0, .decay = 0.018, .noise = 0.5, .pitch_from = 0.35, .pitch_to = 0.35, .drop = 0.5, .shape = {0.01, 0.05}, .level = 1.0}},
        {"Weapons/smg-2.csv", 20668, 0, 250, Pulses{.rate_from = 16.0, .rate_to = 16.0, .decay = 0.016, .noise = 0.5, .pitch_from = 0.35, .pitch_to = 0.35, .drop = 0.5, .shape = {0.01, 0.05}, .level = 1.0}},
        {"Weapons/sniper-1.csv", 3317, 60, 210, Blast{.decay = 0.18, .crack = 1.0}},
        {"Weapons/sniper-2.csv", 4122, 69, 197, Blast{.decay = 0.18, .crack = 1.0}},
    }};
    // Returns a reference to the static, so callers can keep it, or pointers into it, for the rest
    // of the program without a copy.
    return rows;
}

} // namespace qnc::signals
