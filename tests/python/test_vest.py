"""The package against emulated vests over WiFi, in run.sh's private network namespace."""

from __future__ import annotations

import asyncio
import logging
import re
import subprocess
import sys
from pathlib import Path

import pytest
from conftest import SOURCE_DIR, felt_only_on, on_actuator

import korvane
from korvane import ConnectionEvent, ConnectionState, Device, DeviceType, ErrorCode, KorvaneError, Link


def test_an_effect_played_from_python_is_felt_on_its_actuator(vests, sdk):
    vest = vests(4321)
    found = sdk.scan(Link.WIFI, timeout=15)
    assert Device(Link.WIFI, 4321, DeviceType.TYPE_0122FFFF, "PY-EMU 1.0") in found

    sdk.connect(found[0])
    assert sdk.wait_connected(timeout=10) == 4321
    assert sdk.connection_state == ConnectionState.CONNECTED
    assert (sdk.serial_number, sdk.firmware_version, sdk.device_type) == (4321, "PY-EMU 1.0", DeviceType.TYPE_0122FFFF)

    effect = sdk.load_pattern(on_actuator(7)).play(volume=80)
    assert effect.wait(timeout=5)
    sdk.disconnect()
    assert sdk.connection_state == ConnectionState.DISCONNECTED
    vest.stop()
    assert felt_only_on(vest.felt(), 7)


def test_the_callback_survives_an_exception_raised_inside_it(vests, sdk, caplog):
    vest = vests(77)
    events: list[ConnectionEvent] = []
    refusals: list[ErrorCode] = []

    def callback(event: ConnectionEvent) -> None:
        events.append(event)
        if event.state == ConnectionState.CONNECTED:
            # Both would wait for this very thread.
            for wait_for_itself in (sdk.close, korvane.Sdk):
                try:
                    wait_for_itself()
                except KorvaneError as refused:
                    refusals.append(refused.code)
            assert sdk.connection_state == ConnectionState.CONNECTED
        raise RuntimeError(f"trouble in the callback at {event.state.name}")

    caplog.set_level(logging.ERROR, logger="korvane")
    sdk.connect(77, Link.WIFI, callback=callback)
    assert sdk.wait_connected(timeout=10) == 77
    # The instance goes on streaming after the exception ...
    assert sdk.play(sdk.load_pattern(on_actuator(2))).wait(timeout=5)
    sdk.disconnect()
    # ... and the callback is called again when the connection ends.
    assert events == [
        ConnectionEvent(ConnectionState.CONNECTED, ErrorCode.NO_ERROR, 77),
        ConnectionEvent(ConnectionState.DISCONNECTED, ErrorCode.NO_ERROR, 77),
    ]
    assert refusals == [ErrorCode.PROCESS_RUNNING] * 2
    raised = [r for r in caplog.records if r.name == "korvane" and r.exc_info]
    assert [str(r.exc_info[1]) for r in raised] == [
        "trouble in the callback at CONNECTED",
        "trouble in the callback at DISCONNECTED",
    ]
    vest.stop()
    assert felt_only_on(vest.felt(), 2)


def test_a_connection_that_fails_raises_the_callbacks_error(vests, sdk):
    vests(5)
    events: list[ConnectionEvent] = []
    sdk.connect(6, Link.WIFI, callback=events.append)
    with pytest.raises(KorvaneError) as failure:
        sdk.wait_connected(timeout=20)
    assert failure.value.code == ErrorCode.DEVICE_NOT_REACHABLE
    # The library's reason: the vest that answered is another one.
    assert " has serial number 5, not 6" in failure.value.detail, failure.value.detail
    assert events == [ConnectionEvent(ConnectionState.DISCONNECTED, ErrorCode.DEVICE_NOT_REACHABLE, 6)]
    assert sdk.connection_state == ConnectionState.DISCONNECTED


def test_waiting_with_asyncio_and_refusals_while_connected(vests, sdk):
    vests(9)
    sdk.connect(9, Link.WIFI)
    with pytest.raises(TimeoutError):
        sdk.wait_connected(timeout=0.001)

    async def connected() -> int:
        ticks = 0

        async def ticker() -> None:
            nonlocal ticks
            while True:
                ticks += 1
                await asyncio.sleep(0.01)

        ticking = asyncio.create_task(ticker())
        try:
            return await sdk.wait_connected_async(timeout=10)
        finally:
            ticking.cancel()
            assert ticks > 1, "the event loop did not run while waiting"

    assert asyncio.run(connected()) == 9
    # What the library would refuse silently raises here.
    for refused in (lambda: sdk.connect(9, Link.WIFI), lambda: sdk.scan(Link.WIFI)):
        with pytest.raises(KorvaneError) as error:
            refused()
        assert error.value.code == ErrorCode.ALREADY_CONNECTED
    sdk.disconnect()
    with pytest.raises(KorvaneError) as ended:
        sdk.wait_connected(timeout=1)
    assert ended.value.code == ErrorCode.NO_DEVICE_CONNECTED


def _first_effect_program(folder: Path) -> Path:
    """The program of docs/python.md's first effect, as a reader saves it."""
    page = (SOURCE_DIR / "docs/python.md").read_text()
    blocks = re.findall(r"```python\n(.*?)```", page, re.S)
    program = [b for b in blocks if b.startswith("# first_effect.py")]
    assert len(program) == 1
    path = folder / "first_effect.py"
    path.write_text(program[0])
    return path


@pytest.mark.parametrize(
    "program, arguments, says",
    [
        ("example", ["--link", "wifi", "--serial", "301"], "Connected to vest 301"),
        ("docs", [], "Played on vest 301"),
    ],
)
def test_the_example_and_the_pages_program_play_on_the_vest(vests, pattern_file, tmp_path, program, arguments, says):
    vest = vests(301)
    script = SOURCE_DIR / "examples/python/play_effect.py" if program == "example" else _first_effect_program(tmp_path)
    result = subprocess.run(
        [sys.executable, str(script), *arguments, str(pattern_file(on_actuator(14)))],
        capture_output=True, text=True, timeout=60,
    )
    assert result.returncode == 0, result.stdout + result.stderr
    assert says in result.stdout
    vest.stop()
    assert felt_only_on(vest.felt(), 14)
