"""Loading libKorvaneSDK.so and declaring its C interface for ctypes.

The structures below mirror include/KorvaneSDK.h field by field; the tests
compare their sizes and offsets with what the C compiler makes of the header.
"""

from __future__ import annotations

import ctypes
import os
import threading
from ctypes import (
    CFUNCTYPE,
    POINTER,
    Structure,
    c_bool,
    c_char_p,
    c_double,
    c_float,
    c_int,
    c_int16,
    c_int32,
    c_size_t,
    c_uint,
    c_uint32,
    c_void_p,
)
from typing import Any

#: Environment variable naming the library file to load, for a library that
#: the dynamic loader does not find by itself (a build tree, a private prefix).
LIBRARY_VARIABLE = "KORVANE_SDK_LIBRARY"

#: The major version of the C interface this package speaks.
SUPPORTED_MAJOR = 1

# Tried in this order when LIBRARY_VARIABLE is not set: the SONAME first, so
# that an installed library of another major version is not picked up.
_LIBRARY_NAMES = ("libKorvaneSDK.so.1", "libKorvaneSDK.so")


class LibraryError(OSError):
    """libKorvaneSDK.so could not be found or loaded, or is of another major version."""


class EffectProperties(Structure):
    """kvn_effect_properties_t."""

    _fields_ = [
        ("priority", c_int32),
        ("volume", c_float),
        ("speed", c_float),
        ("repeatCount", c_int32),
        ("repeatDelay", c_float),
        ("playAtTime", c_float),
        ("maxDuration", c_float),
        ("effectBoost", c_int32),
        ("overridePatternBoost", c_bool),
        ("height", c_float),
        ("heading", c_float),
        ("tilting", c_float),
        ("frontBackInversion", c_bool),
        ("upDownInversion", c_bool),
        ("rightLeftInversion", c_bool),
        ("frontBackAddition", c_bool),
        ("upDownAddition", c_bool),
        ("rightLeftAddition", c_bool),
    ]


class AudioSettings(Structure):
    """kvn_audio_settings_t."""

    _fields_ = [
        ("deviceName", c_char_p),
        ("audioAPI", c_char_p),
        ("sampleRate", c_uint32),
        ("bufferSize", c_uint32),
        ("nbStreamChannels", c_int32),
        ("suggestedOutputLatency", c_float),
    ]


class DeviceInfo(Structure):
    """kvn_device_info_t: one record of the scan's linked list."""


DeviceInfo._fields_ = [
    ("outputType", c_int),  # kvn_output_t
    ("serialNumber", c_uint32),
    ("deviceType", c_int),  # kvn_device_type_t
    # A plain pointer, not c_char_p: the record is read field by field and
    # the text copied at once, NULL checked.
    ("deviceVersion", c_void_p),
    ("next", POINTER(DeviceInfo)),
]

#: kvn_connection_callback_t
ConnectionCallback = CFUNCTYPE(None, c_int, c_int, c_uint32, c_void_p)
#: kvn_log_callback_t; the texts arrive as raw pointers, valid during the call only.
LogCallback = CFUNCTYPE(None, c_int, c_void_p, c_void_p)

_StringArray = POINTER(c_char_p)

# name: (result type, argument types). Every function the package calls is
# declared here, so that ctypes converts and checks each argument.
_PROTOTYPES: dict[str, tuple[Any, list[Any]]] = {
    # KorvaneSDK.h
    "kvn_createSDKInstance": (c_int, [c_char_p]),
    "kvn_freeSDKInstance": (None, [c_int]),
    "kvn_getSDKVersion": (c_char_p, []),
    "kvn_getErrorText": (c_char_p, [c_int]),
    "kvn_setLogCallback": (c_int, [LogCallback]),
    "kvn_scanDevices": (c_int, [c_int, c_int]),
    "kvn_scanStatus": (c_int, [c_int]),
    "kvn_getFirstScannedDevice": (POINTER(DeviceInfo), [c_int]),
    "kvn_connectDevice": (c_int, [c_int, c_int, c_uint32]),
    "kvn_disconnectDevice": (c_int, [c_int]),
    "kvn_connectionStatus": (c_int, [c_int]),
    "kvn_setConnectionCallback": (c_int, [c_int, ConnectionCallback, c_void_p]),
    "kvn_getKorvaneSerialNumber": (c_uint32, [c_int]),
    "kvn_getKorvaneSerialNumberAsString": (c_char_p, [c_int]),
    "kvn_getKorvaneVersion": (c_char_p, [c_int]),
    "kvn_getKorvaneType": (c_int, [c_int]),
    "kvn_serialNumberToString": (c_char_p, [c_uint32]),
    "kvn_setGlobalIntensityBoost": (c_int, [c_int, c_int]),
    "kvn_getGlobalIntensityBoost": (c_int, [c_int]),
    "kvn_getPatternIntensityBoost": (c_int, [c_int, c_int]),
    "kvn_loadPatternFromJSON": (c_int, [c_int, c_char_p]),
    "kvn_unloadPattern": (c_int, [c_int, c_int]),
    "kvn_setAccumulationWindowToPattern": (c_int, [c_int, c_int, c_int, c_float, c_int]),
    "kvn_eraseAccumulationWindowToPattern": (c_int, [c_int, c_int]),
    "kvn_defaultEffectProperties": (None, [POINTER(EffectProperties)]),
    "kvn_playEffect": (c_int, [c_int, c_int, EffectProperties]),
    "kvn_stopEffect": (c_int, [c_int, c_int, c_float]),
    "kvn_effectState": (c_int, [c_int, c_int]),
    "kvn_pauseAll": (c_int, [c_int]),
    "kvn_resumeAll": (c_int, [c_int]),
    "kvn_stopAll": (c_int, [c_int]),
    # KorvaneSDKExperimental.h
    "kvn_exp_enableLegacyBackend": (None, [c_int, c_bool]),
    "kvn_exp_setEffectVolume": (None, [c_int, c_int, c_float]),
    "kvn_exp_setEffectSpeed": (None, [c_int, c_int, c_float]),
    "kvn_exp_defaultAudioSettings": (None, [POINTER(AudioSettings)]),
    "kvn_exp_connectAudio": (c_int, [c_int, c_int, AudioSettings]),
    "kvn_exp_connectAsh": (c_int, [c_int, c_int, c_uint32, c_char_p]),
    "kvn_exp_connectAshAudio": (c_int, [c_int, c_int, c_char_p, AudioSettings]),
    "kvn_exp_setAshVolume": (c_int, [c_int, c_float]),
    "kvn_exp_getAshVolume": (c_float, [c_int]),
    "kvn_exp_setAshPreset": (c_int, [c_int, c_int]),
    "kvn_exp_getAshPreset": (c_int, [c_int]),
    "kvn_exp_listAshPresets": (c_int, [POINTER(_StringArray), POINTER(c_int)]),
    "kvn_exp_getOutputDevicesNames": (c_int, [POINTER(_StringArray), POINTER(c_int)]),
    "kvn_exp_getLoopbackDevicesNames": (c_int, [POINTER(_StringArray), POINTER(c_int)]),
    "kvn_exp_getOutputDeviceAPIs": (c_int, [c_char_p, POINTER(_StringArray), POINTER(c_int)]),
    "kvn_exp_getOutputDeviceInfo": (
        c_int,
        [c_char_p, c_char_p, POINTER(c_int), POINTER(c_float), POINTER(c_float)],
    ),
    "kvn_exp_getSupportedStandardSampleRates": (
        c_int,
        [c_char_p, c_char_p, POINTER(POINTER(c_uint32)), POINTER(c_int)],
    ),
    "kvn_exp_getLastRefusalReason": (c_char_p, [c_int]),
    # KorvaneASH.h; the handle is an opaque pointer.
    "ash_create": (c_void_p, [c_int, c_uint, c_int, c_int]),
    "ash_free": (None, [c_void_p]),
    "ash_last_error": (c_int, [c_void_p]),
    "ash_reset": (c_int, [c_void_p]),
    "ash_get_chunk_size": (c_size_t, [c_void_p]),
    "ash_get_sample_rate": (c_int, [c_void_p]),
    "ash_get_channel_count": (c_uint, [c_void_p]),
    "ash_get_buffer_type": (c_int, [c_void_p]),
    "ash_get_compute_type": (c_int, [c_void_p]),
    "ash_get_preset": (c_int, [c_void_p]),
    "ash_set_preset": (c_int, [c_void_p, c_int]),
    "ash_get_haptic_token_size": (c_size_t, [c_void_p, c_size_t]),
    "ash_error_to_str": (c_char_p, [c_int]),
    "ash_buffer_type_to_str": (c_char_p, [c_int]),
    "ash_compute_type_to_str": (c_char_p, [c_int]),
    "ash_preset_to_str": (c_char_p, [c_int]),
    "ash_version_string": (c_char_p, []),
}

# ash_process_X, ash_compute_haptic_token_X and ash_generate_X for each sample
# type; the buffers are passed as raw addresses of NumPy arrays whose size was
# checked first.
ASH_SAMPLE_TYPES = {"int16": c_int16, "int32": c_int32, "float": c_float, "double": c_double}
for _suffix in ASH_SAMPLE_TYPES:
    _PROTOTYPES[f"ash_process_{_suffix}"] = (c_int, [c_void_p, c_void_p, c_void_p, c_size_t])
    _PROTOTYPES[f"ash_compute_haptic_token_{_suffix}"] = (c_int, [c_void_p, c_void_p, c_void_p, c_size_t])
    _PROTOTYPES[f"ash_generate_{_suffix}"] = (c_int, [c_void_p, c_void_p, c_size_t, c_void_p, c_size_t])
del _suffix

_loaded: ctypes.CDLL | None = None
_load_lock = threading.Lock()


def _open() -> ctypes.CDLL:
    path = os.environ.get(LIBRARY_VARIABLE)
    candidates = [path] if path else list(_LIBRARY_NAMES)
    failures = []
    for name in candidates:
        try:
            # A CDLL releases the GIL around every call, so that the
            # library's threads can run the Python callbacks meanwhile.
            return ctypes.CDLL(name)
        except OSError as error:
            failures.append(str(error))
    hint = (
        f"{LIBRARY_VARIABLE}={path!r}"
        if path
        else f"install the SDK (cmake --install, then ldconfig), add its folder to LD_LIBRARY_PATH, "
        f"or set {LIBRARY_VARIABLE} to the path of libKorvaneSDK.so"
    )
    raise LibraryError(f"cannot load libKorvaneSDK.so ({hint}): " + "; ".join(failures))


def library() -> ctypes.CDLL:
    """The loaded library, with every function of the package declared.

    Loaded on first use: importing the package never fails for want of it.
    Raises LibraryError when the library cannot be loaded, lacks a function,
    or is of another major version.
    """
    global _loaded
    with _load_lock:
        if _loaded is not None:
            return _loaded
        lib = _open()
        for name, (restype, argtypes) in _PROTOTYPES.items():
            try:
                function = getattr(lib, name)
            except AttributeError:
                raise LibraryError(f"{lib._name} has no function {name}: is it an older SDK?") from None
            function.restype = restype
            function.argtypes = argtypes
        version = (lib.kvn_getSDKVersion() or b"").decode("ascii", "replace")
        major = version.split(".", 1)[0]
        if major != str(SUPPORTED_MAJOR):
            raise LibraryError(
                f"{lib._name} is SDK version {version!r}; this package needs version {SUPPORTED_MAJOR}.x"
            )
        _loaded = lib
        return lib


def text(pointer: int | None, limit: int = 1 << 20) -> str:
    """Copy a NUL-terminated UTF-8 text from a raw address ('' for NULL)."""
    if not pointer:
        return ""
    raw = ctypes.string_at(pointer)
    return raw[:limit].decode("utf-8", "replace")


def string_list(array: Any, count: int, function: str, limit: int = 100_000) -> list[str]:
    """Copy an array of count texts that the library owns."""
    if count < 0 or count > limit:
        raise LibraryError(f"{function} gave an implausible count {count}")
    if count and not array:
        raise LibraryError(f"{function} gave {count} names but no array")
    names = []
    for i in range(count):
        item = array[i]  # c_char_p: bytes, or None for NULL
        names.append(item.decode("utf-8", "replace") if item is not None else "")
    return names
