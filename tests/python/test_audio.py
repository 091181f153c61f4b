"""The audio calls of the experimental interface, on the tests' virtual ALSA devices (tests/alsa).

Skipped unless run.sh was given them (KORVANE_TEST_ALSA_CONFIG): never the
machine's own audio.
"""

from __future__ import annotations

import os

import numpy as np
import pytest
from conftest import felt_only_on, on_actuator

import korvane
from korvane import AudioPreset, ConnectionEvent, ConnectionState, ErrorCode, KorvaneError

pytestmark = pytest.mark.skipif(
    not os.environ.get("ALSA_CONFIG_PATH", "").endswith("tests/alsa/asound.conf"),
    reason="the tests' virtual ALSA devices were not given (KORVANE_TEST_ALSA_CONFIG)",
)


def test_device_queries_list_the_virtual_devices():
    outputs = korvane.output_device_names()
    assert {"default", "Korvane Audio-20ch", "USB Audio DAC", "Odd Rate 3ch"} <= set(outputs)
    assert len(outputs) == len(set(outputs))
    assert "Loopback Clip" in korvane.loopback_device_names()
    assert korvane.output_device_apis("USB Audio DAC") == ["ALSA"]
    info = korvane.output_device_info("USB Audio DAC", "ALSA")
    assert info.max_channels == 2 and 0 < info.default_low_latency <= info.default_high_latency < 1
    assert 48000 in korvane.supported_sample_rates("USB Audio DAC", "ALSA")

    refusals = [
        (lambda: korvane.output_device_apis("Nowhere"), ErrorCode.OUTPUT_NOT_SUPPORTED),
        (lambda: korvane.output_device_info("Nowhere", "ALSA"), ErrorCode.INVALID_PARAM),
        (lambda: korvane.supported_sample_rates("Odd Rate 3ch", "ALSA"), ErrorCode.OUTPUT_NOT_SUPPORTED),
    ]
    for call, code in refusals:
        with pytest.raises(KorvaneError) as refused:
            call()
        assert refused.value.code == code


def test_an_effect_plays_on_its_channel_of_a_multichannel_output(sdk, tmp_path, monkeypatch):
    # "Korvane Audio-20ch" writes what it plays to this file: 20 float channels.
    recording = tmp_path / "output.raw"
    monkeypatch.setenv("KORVANE_TEST_AUDIO_FILE", str(recording))
    events: list[ConnectionEvent] = []
    sdk.connect_audio(AudioPreset.KORVANE_DEVICE, callback=events.append)
    assert sdk.wait_connected(timeout=10) == 0xFFFFFFFF
    assert sdk.play(sdk.load_pattern(on_actuator(7))).wait(timeout=5)
    sdk.disconnect()
    assert [e.state for e in events] == [ConnectionState.CONNECTED, ConnectionState.DISCONNECTED]

    samples = np.fromfile(recording, dtype=np.float32)
    assert samples.size > 20 * 4800, "at least 0.1 s of 20 channels"
    energy = (samples[: samples.size // 20 * 20].reshape(-1, 20).astype(np.float64) ** 2).sum(axis=0)
    assert felt_only_on(list(energy), 7)
