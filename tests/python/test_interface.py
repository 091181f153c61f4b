"""The ctypes declarations against the C headers: record layouts and enumerations."""

from __future__ import annotations

import ctypes
import re
import subprocess

import pytest
from conftest import INCLUDE_DIR

import korvane
from korvane import _library

RECORDS = {
    "kvn_effect_properties_t": _library.EffectProperties,
    "kvn_audio_settings_t": _library.AudioSettings,
    "kvn_device_info_t": _library.DeviceInfo,
}


def test_records_have_the_layout_the_compiler_gives_them(compile_c):
    lines = []
    for c_name, record in RECORDS.items():
        lines.append(f'    printf("{c_name} size %zu\\n", sizeof({c_name}));')
        for field, _ in record._fields_:
            lines.append(f'    printf("{c_name} {field} %zu %zu\\n", offsetof({c_name}, {field}), '
                         f"sizeof((({c_name} *)0)->{field}));")
    source = "#include <stddef.h>\n#include <stdio.h>\n#include <KorvaneSDK.h>\nint main(void)\n{\n"
    source += "\n".join(lines) + "\n    return 0;\n}\n"
    printed = subprocess.run([compile_c(source, "layout")], capture_output=True, text=True, timeout=10, check=True)

    expected = []
    for c_name, record in RECORDS.items():
        expected.append(f"{c_name} size {ctypes.sizeof(record)}")
        for field, kind in record._fields_:
            expected.append(f"{c_name} {field} {getattr(record, field).offset} {ctypes.sizeof(kind)}")
    assert printed.stdout.splitlines() == expected


def _c_enum(header: str, name: str) -> dict[str, int]:
    text = (INCLUDE_DIR / header).read_text()
    body = re.search(r"typedef enum " + name + r"\b[^{]*\{(.*?)\}\s*" + name + ";", text, re.S)
    assert body, name
    without_comments = re.sub(r"/\*.*?\*/", "", body.group(1), flags=re.S)
    return {m[0]: int(m[1], 0) for m in re.findall(r"(\w+)\s*=\s*(-?(?:0x[0-9A-Fa-f]+|\d+))", without_comments)}


def _constant_name(c_name: str) -> str:
    # eCoreInvalidKvx -> CORE_INVALID_KVX
    return re.sub(r"(?<!^)(?=[A-Z])", "_", c_name[1:]).upper()


def test_error_codes_match_the_header_by_name_and_number():
    c_codes = _c_enum("KorvaneSDK.h", "kvn_error_t")
    assert {_constant_name(n): v for n, v in c_codes.items()} == {c.name: c.value for c in korvane.ErrorCode}


@pytest.mark.parametrize(
    "header, c_name, python_enum",
    [
        ("KorvaneSDK.h", "kvn_output_t", korvane.Link),
        ("KorvaneSDK.h", "kvn_connection_state_t", korvane.ConnectionState),
        ("KorvaneSDK.h", "kvn_effect_state_t", korvane.EffectState),
        ("KorvaneSDK.h", "kvn_audio_preset_t", korvane.AudioPreset),
        ("KorvaneSDK.h", "kvn_device_type_t", korvane.DeviceType),
        ("KorvaneASH.h", "ash_error_t", korvane.AshErrorCode),
        ("KorvaneASH.h", "ash_preset_t", korvane.AshPreset),
    ],
)
def test_enumerations_have_the_headers_values(header, c_name, python_enum):
    assert sorted(_c_enum(header, c_name).values()) == sorted(m.value for m in python_enum)


def test_every_error_carries_the_librarys_text():
    text = _library.library().kvn_getErrorText
    for code in korvane.ErrorCode:
        assert korvane.KorvaneError(code, "f").text == text(code).decode()
    assert korvane.KorvaneError(-13, "f").text == "Unknown error"  # eConnectionFailed has no text
    unknown = korvane.KorvaneError(-55, "kvn_x", "why")
    assert (unknown.code, unknown.text, str(unknown)) == (-55, "Unknown error", "kvn_x: Unknown error (-55): why")
