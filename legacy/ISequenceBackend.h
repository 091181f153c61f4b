#pragma once

// What a legacy Sequence asks of the back-end that sends its commands: the
// back-end implements it, tests record it.
class ISequenceBackend {
public:
    virtual ~ISequenceBackend() = default;

    // Sends a 518-byte play command (the sender writes its CRC). Returns the
    // vest slot that plays it (0 to 253), or a negative code: -8 no free
    // slot, -2 parameters refused, -6 or -3 the vest cannot be reached.
    virtual int playCommand(unsigned char* data) = 0;
    // Stops a slot, fading out over fadeTime seconds (0: at once).
    virtual int stopCommand(int slot, float fadeTime) = 0;
    // The back-end's record of which effect holds which slot.
    virtual void registerSlot(int slot, bool muted, int effectId) = 0;
    virtual void unregisterSlot(int slot) = 0;
    // The boost every effect gets, percent (0 to 100).
    virtual int getGlobalSpatialOffsetPercent() = 0;
    virtual int unloadPattern(int patternId) = 0;
};
