#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qnc {

class TrackList;

// One expected key of a pattern document: its name, the JSON type it must
// have, and for numbers whether it must be 0 or more.
struct KeyType {
    std::string key;
    nlohmann::json::value_t type; // number_float stands for any JSON number
    bool not_negative = false;

    // The word for the expected type in validation messages.
    std::string type_name() const;
};

// A haptic pattern document (JSON), parsed once and validated strictly:
// apart from patternBoost every key is required, so the model builders never
// meet a missing key. A valid document is also built once into its model
// tree, which every play copies instead of walking the document again.
// Nothing is thrown; every problem goes to the engine log at error level and
// leaves the pattern invalid. Copies share the model.
class Pattern {
public:
    static constexpr int kMaxKeyframes = 20;

    explicit Pattern(const char* text);

    bool valid() const { return m_valid; }
    // patternBoost / 100; 0 for an invalid document.
    double boost() const { return m_boost; }
    // The kept document; it holds patternBoost in every case.
    const nlohmann::json& json() const { return m_json; }
    // The tracks built from the document, ready to be copied for a play;
    // only for a valid pattern.
    const TrackList& model() const { return *m_model; }
    // The same model, to be held where plays are built away from the engine.
    const std::shared_ptr<const TrackList>& shared_model() const { return m_model; }
    // The largest number of samples whose time windows overlap.
    int max_simultaneous_effects() const { return m_max_simultaneous_effects; }

    // True when every key is present in the object with its type; checks in
    // order and stops at the first failure, which is logged unless quiet.
    static bool check_fields_types(const nlohmann::json& object, const std::vector<KeyType>& keys, bool quiet);
    // The number of different time stamps of a sample's key frames, spatial
    // and volume together: the two arrays' numeric time stamps merged in array
    // order, equal values counted once (the limit is kMaxKeyframes).
    static int distinct_timestamps(const nlohmann::json& spatial, const nlohmann::json& volume);

private:
    void check();
    void check_tracks(const nlohmann::json& tracks);
    void check_samples(const nlohmann::json& samples);
    void check_spat_keys(const nlohmann::json& keys);
    void check_vicinities(const nlohmann::json& vicinities);
    void check_vol_keys(const nlohmann::json& keys);
    void check_max_number_timestamps(const nlohmann::json& spatial, const nlohmann::json& volume);
    static int compute_max_simultaneous_effects(const nlohmann::json& tracks);
    void build_model();

    nlohmann::json m_json;
    std::shared_ptr<const TrackList> m_model;
    bool m_valid = false;
    double m_boost = 0.0;
    int m_max_simultaneous_effects = 0;
};

} // namespace qnc
