"""Python interface of libKorvaneSDK.so, the host-side SDK of the Korvane haptic vest.

Pure Python over ctypes: the installed C library does the work. It is found
through the dynamic loader (libKorvaneSDK.so.1, as installed by
`cmake --install` and `ldconfig`, or on LD_LIBRARY_PATH), or at the path in
the environment variable KORVANE_SDK_LIBRARY.

    import korvane

    with korvane.Sdk() as sdk:
        vests = sdk.scan(korvane.Link.WIFI)
        sdk.connect(vests[0])
        sdk.wait_connected(timeout=10)
        effect = sdk.load_pattern("heartbeat.json").play(volume=80)
        effect.wait(timeout=10)
        sdk.disconnect()

Audio to haptics over NumPy arrays lives in korvane.ash (imported on demand,
as it needs NumPy).
"""

from ._library import LIBRARY_VARIABLE, LibraryError, library
from .enums import AshCompute, AshPreset, AudioPreset, ConnectionState, DeviceType, EffectState, Link
from .errors import AshError, AshErrorCode, ErrorCode, KorvaneError, error_text
from .sdk import (
    AudioSettings,
    ConnectionEvent,
    Device,
    Effect,
    OutputDeviceInfo,
    Pattern,
    Sdk,
    effect_properties,
    list_ash_presets,
    loopback_device_names,
    output_device_apis,
    output_device_info,
    output_device_names,
    sdk_version,
    serial_number_to_string,
    supported_sample_rates,
)

__version__ = "1.6.2"

__all__ = [
    "LIBRARY_VARIABLE",
    "AshCompute",
    "AshError",
    "AshErrorCode",
    "AshPreset",
    "AudioPreset",
    "AudioSettings",
    "ConnectionEvent",
    "ConnectionState",
    "Device",
    "DeviceType",
    "Effect",
    "EffectState",
    "ErrorCode",
    "KorvaneError",
    "LibraryError",
    "Link",
    "OutputDeviceInfo",
    "Pattern",
    "Sdk",
    "effect_properties",
    "error_text",
    "library",
    "list_ash_presets",
    "loopback_device_names",
    "output_device_apis",
    "output_device_info",
    "output_device_names",
    "sdk_version",
    "serial_number_to_string",
    "supported_sample_rates",
]
