"""The enumerations of the C interface, with Python names."""

from __future__ import annotations

from enum import IntEnum


class Link(IntEnum):
    """kvn_output_t: the link a scan or connection uses."""

    AUTODETECT = 0  #: every link: USB, then WiFi, then Bluetooth
    BLUETOOTH = 1  #: classic Bluetooth (RFCOMM); the library does not pair
    USB = 2  #: USB HID
    WIFI = 3  #: UDP on the local network, found by IPv4 broadcast


class ConnectionState(IntEnum):
    """kvn_connection_state_t."""

    DISCONNECTED = -1
    CONNECTED = 0
    CONNECTING = 1
    DISCONNECTING = 2
    RECONNECTING = 3  #: reserved; never entered by this library


class EffectState(IntEnum):
    """kvn_effect_state_t."""

    NOT_PLAYING = -1  #: ended, stopped, or unknown
    PLAYING = 2  #: playing, waiting for the stream, paused or fading out


class DeviceType(IntEnum):
    """kvn_device_type_t: the vest's model. Unknown models read as UNKNOWN."""

    UNKNOWN = -1
    TYPE_01100101 = 0x01100101
    TYPE_0122FFFF = 0x0122FFFF
    TYPE_0123FFFF = 0x0123FFFF


class AudioPreset(IntEnum):
    """kvn_audio_preset_t: how an audio output is chosen (see Sdk.connect_audio())."""

    CUSTOM_DEVICE = 0  #: the settings as given
    KORVANE_DEVICE = 1  #: an output named like "KORVANE", 48000 Hz, 20 channels
    VTX_DEVICE_A = 2  #: an output named like "VTX MK I/II/III", 48000 Hz, 20 channels
    VTX_DEVICE_B = 3  #: same as VTX_DEVICE_A
    USB_AUDIO_DAC = 4  #: an output named like "usb ... audio ... dac", 48000 Hz, 2 channels
    VTX_DEVICE_C = 5  #: same as VTX_DEVICE_A


class AshPreset(IntEnum):
    """ash_preset_t: how the audio-to-haptics signal feels."""

    DEFAULT = 0
    SHARP = 1
    CRUNCHY = 2
    SMOOTH = 3


class AshCompute(IntEnum):
    """ash_compute_t: the precision of the audio-to-haptics processing."""

    FLOAT = 0  #: 32-bit float, tokens of 16 bytes
    DOUBLE = 1  #: 64-bit float, tokens of 32 bytes
