"""The Sdk without a vest: errors, property checks, the log, effects that wait for a stream.

Nothing here scans or connects, so nothing is sent.
"""

from __future__ import annotations

import ctypes
import logging
import math

import pytest
from conftest import SOURCE_DIR, on_actuator

import korvane
from korvane import AudioPreset, EffectState, ErrorCode, KorvaneError, _library


@pytest.fixture
def pattern(sdk):
    return sdk.load_pattern(on_actuator(3, repeat_count=0))


@pytest.mark.parametrize(
    "call, function, code",
    [
        (lambda sdk, p: sdk.load_pattern("{not json"), "kvn_loadPatternFromJSON", ErrorCode.CORE_INVALID_KVX),
        (lambda sdk, p: sdk.load_pattern({"tracks": []}), "kvn_loadPatternFromJSON", ErrorCode.CORE_INVALID_KVX),
        (lambda sdk, p: sdk.play(p.id + 100), "kvn_playEffect", ErrorCode.CORE_PATTERN_NOT_ALLOCATED),
        (lambda sdk, p: p.play(play_at_time=-1), "kvn_playEffect", ErrorCode.CORE_INVALID_ARGUMENT),
        (lambda sdk, p: korvane.Effect(sdk, 4242, p.id).stop(), "kvn_stopEffect", ErrorCode.CORE_SEQUENCE_NOT_ALLOCATED),
        (lambda sdk, p: sdk.disconnect(), "kvn_disconnectDevice", ErrorCode.NO_DEVICE_CONNECTED),
        (lambda sdk, p: sdk.set_accumulation_window(p, 999, 1.0), "kvn_setAccumulationWindowToPattern",
         ErrorCode.INVALID_PARAM),
        (lambda sdk, p: sdk.erase_accumulation_window(p), "kvn_eraseAccumulationWindowToPattern",
         ErrorCode.INVALID_PARAM),
        (lambda sdk, p: setattr(sdk, "ash_preset", 1), "kvn_exp_setAshPreset", ErrorCode.ASH_ERROR),
        (lambda sdk, p: sdk.connect_audio(preset=17), "kvn_exp_connectAudio", ErrorCode.OUTPUT_NOT_SUPPORTED),
        (lambda sdk, p: sdk.connect(2**32), "kvn_connectDevice", ErrorCode.INVALID_PARAM),
        (lambda sdk, p: sdk.scan(7), "kvn_scanDevices", ErrorCode.INVALID_PARAM),
    ],
    ids=lambda v: v if isinstance(v, str) else None,
)
def test_failures_raise_the_sdks_code_and_text(sdk, pattern, call, function, code):
    with pytest.raises(KorvaneError) as failure:
        call(sdk, pattern)
    error = failure.value
    assert (error.code, error.function) == (code, function)
    assert error.text == _library.library().kvn_getErrorText(code).decode()
    assert str(error).startswith(f"{function}: {error.text} ({int(code)})")


@pytest.mark.parametrize(
    "document, detail",
    [
        ('{\n  "duration": 1\n  "tracks": []\n}', "line 3, column 3: syntax error while parsing object"),
        ({"tracks": []}, "duration: missing (required: a number >= 0)"),
    ],
    ids=["missing comma", "missing field"],
)
def test_a_refused_pattern_says_where_in_the_detail(sdk, document, detail):
    with pytest.raises(KorvaneError) as failure:
        sdk.load_pattern(document)
    assert failure.value.code == ErrorCode.CORE_INVALID_KVX
    assert detail in failure.value.detail and detail in str(failure.value), str(failure.value)


# (properties, whether kvn_playEffect accepts them). Each is checked on the
# package's side and, with the same record, on the library's.
PLAY_CASES = [
    ({}, True),
    ({"priority": 1, "volume": 0, "speed": 0.01}, True),
    ({"priority": 10, "volume": 250, "speed": 100}, True),
    ({"priority": 0}, False),
    ({"priority": 11}, False),
    ({"volume": -0.5}, False),
    ({"volume": 250.1}, False),
    ({"volume": 250.000001}, True),  # 250 as a C float
    ({"speed": 0.0099}, False),
    ({"speed": 100.01}, False),
    ({"effect_boost": 300}, True),  # not checked without the override
    ({"effect_boost": 101, "override_pattern_boost": True}, False),
    ({"effect_boost": -100, "override_pattern_boost": True}, True),
    ({"height": math.nan}, False),
    ({"tilting": math.inf}, False),
    ({"repeat_delay": -math.inf}, False),
    ({"max_duration": 1e39}, False),  # an infinity as a C float
    ({"repeat_count": -3, "heading": 720.0, "right_left_addition": True}, True),
]


@pytest.mark.parametrize("properties, accepted", PLAY_CASES, ids=lambda v: repr(v) if isinstance(v, dict) else None)
def test_play_checks_properties_as_the_library_does(sdk, pattern, properties, accepted):
    raw = _library.EffectProperties()
    lib = _library.library()
    lib.kvn_defaultEffectProperties(ctypes.byref(raw))
    for name, value in properties.items():
        setattr(raw, korvane.sdk._PROPERTIES[name][0], value)
    assert (lib.kvn_playEffect(sdk.id, pattern.id, raw) >= 0) == accepted

    if accepted:
        assert pattern.play(**properties).state == EffectState.PLAYING
    else:
        with pytest.raises(KorvaneError) as refused:
            pattern.play(**properties)
        assert refused.value.code == ErrorCode.INVALID_PARAM
        assert list(properties)[-1] in refused.value.detail


@pytest.mark.parametrize(
    "properties, error",
    [
        ({"loudness": 3}, TypeError),
        ({"volume": "loud"}, TypeError),
        ({"priority": 2.5}, TypeError),
        ({"priority": True}, TypeError),
        ({"override_pattern_boost": "yes"}, TypeError),
        # Would wrap to 5 in a 32-bit field: refused, not truncated.
        ({"priority": 2**32 + 5}, KorvaneError),
        ({"repeat_count": 2**31}, KorvaneError),
    ],
)
def test_play_refuses_what_c_would_misread(sdk, pattern, properties, error):
    with pytest.raises(error):
        pattern.play(**properties)


def test_patterns_load_from_text_path_and_dict(sdk, pattern_file):
    path = SOURCE_DIR / "examples/patterns/heartbeat.json"
    sources = [path, str(path), path.read_text(), path.read_bytes(), on_actuator(4)]
    ids = [sdk.load_pattern(source).id for source in sources]
    assert len(set(ids)) == len(sources)
    with pytest.raises(FileNotFoundError):
        sdk.load_pattern(str(path) + ".missing")
    with pytest.raises(ValueError):
        sdk.load_pattern('{"duration": 1}\0')
    with pytest.raises(TypeError):
        sdk.load_pattern(42)


def test_effects_pause_resume_and_stop(sdk, pattern):
    endless = [pattern.play(), pattern.play(volume=50)]
    sdk.pause_all()
    assert [e.state for e in endless] == [EffectState.PLAYING] * 2
    sdk.resume_all()
    endless[0].set_volume(20)
    endless[0].set_speed(2)
    with pytest.raises(KorvaneError):
        endless[0].set_speed(0)
    endless[0].stop()
    assert endless[0].wait(timeout=2)
    assert endless[1].playing
    sdk.stop_all()
    assert endless[1].wait(timeout=2)
    endless[1].stop()  # an ended effect: no error

    sdk.global_intensity_boost = 50
    assert sdk.global_intensity_boost == 50
    pattern.unload()
    with pytest.raises(KorvaneError) as unloaded:
        pattern.play()
    assert unloaded.value.code == ErrorCode.CORE_PATTERN_NOT_ALLOCATED


def test_the_librarys_log_reaches_logging_by_tag_and_no_log_file_is_written(tmp_path, monkeypatch, caplog):
    monkeypatch.chdir(tmp_path)
    caplog.set_level(logging.INFO, logger="korvane.sdk")
    with korvane.Sdk() as sdk:
        with pytest.raises(KorvaneError):
            sdk.load_pattern("{broken")
    refused = [r for r in caplog.records if r.name == "korvane.sdk.QuenraCore"]
    assert refused and refused[0].levelno == logging.ERROR and "{broken" in refused[0].getMessage()
    assert any(r.name == "korvane.sdk.Korvane" and r.levelno == logging.INFO for r in caplog.records)
    assert list(tmp_path.iterdir()) == []


def test_a_handler_of_the_librarys_log_cannot_call_back_into_it(sdk):
    # The library may hold the instance's lock while it logs.
    refused: list[ErrorCode] = []

    class CallingBack(logging.Handler):
        def emit(self, record: logging.LogRecord) -> None:
            for call in (lambda: sdk.connection_state, sdk.close, korvane.Sdk):
                try:
                    call()
                except KorvaneError as error:
                    refused.append(error.code)

    handler = CallingBack()
    sdk_logger = logging.getLogger("korvane.sdk")
    sdk_logger.addHandler(handler)
    sdk_logger.setLevel(logging.INFO)
    try:
        with pytest.raises(KorvaneError):
            sdk.load_pattern("{broken")
    finally:
        sdk_logger.removeHandler(handler)
        sdk_logger.setLevel(logging.NOTSET)
    assert refused and set(refused) == {ErrorCode.PROCESS_RUNNING}
    assert not sdk.closed and sdk.connection_state == korvane.ConnectionState.DISCONNECTED


def test_a_closed_sdk_refuses_every_call(pattern):
    sdk = pattern.sdk
    sdk.close()
    sdk.close()
    assert sdk.closed
    for call in (lambda: sdk.id, lambda: pattern.play(), lambda: sdk.connection_state, lambda: sdk.stop_all()):
        with pytest.raises(KorvaneError) as closed:
            call()
        assert closed.value.code == ErrorCode.NO_INSTANCE


def test_calls_without_an_instance():
    assert korvane.sdk_version() == "1.6.2"
    assert korvane.serial_number_to_string(0x0A0B0C0D) == "10113085"
    with pytest.raises(KorvaneError):
        korvane.serial_number_to_string(-1)
    assert korvane.list_ash_presets() == ["Default", "Sharp", "Crunchy", "Smooth"]
    defaults = korvane.AudioSettings.default()
    assert (defaults.device_name, defaults.sample_rate, defaults.buffer_size) == ("default_output", 48000, 256)


@pytest.mark.parametrize(
    "change, detail",
    [({"buffer_size": 0}, "buffer_size"), ({"buffer_size": 65537}, "buffer_size"), ({"channels": 0}, "channels"),
     ({"sample_rate": -1}, "sample_rate")],
)
def test_audio_settings_are_checked_before_the_call(sdk, change, detail):
    import dataclasses

    settings = dataclasses.replace(korvane.AudioSettings.default(), **change)
    with pytest.raises(KorvaneError) as refused:
        sdk.connect_audio(AudioPreset.CUSTOM_DEVICE, settings)
    assert refused.value.code == ErrorCode.INVALID_PARAM and detail in refused.value.detail
    assert sdk.connection_state == korvane.ConnectionState.DISCONNECTED
