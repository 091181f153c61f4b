"""Result codes of the C interface, and the exceptions that carry them."""

from __future__ import annotations

from enum import IntEnum


class ErrorCode(IntEnum):
    """kvn_error_t: 0 is success, every failure is negative. The numbers are stable."""

    NO_ERROR = 0
    OTHER = -1
    INVALID_PARAM = -2
    NO_DEVICE_CONNECTED = -3
    OUTPUT_NOT_SUPPORTED = -4
    INVALID_JSON = -5
    DEVICE_NOT_REACHABLE = -6
    PRIORITY_COMMAND_PENDING = -7
    NO_SLOT_AVAILABLE = -8
    NO_INSTANCE = -9
    INVALID_MESSAGE = -10
    PROCESS_RUNNING = -11
    ALREADY_CONNECTED = -12
    CONNECTION_FAILED = -13
    PLAY_IGNORED = -14
    PORT_AUDIO_ERROR = -15
    SOCKET_ERROR = -16
    ASH_ERROR = -17
    CORE_INVALID_OPERATION = -92
    CORE_SEQUENCE_ALREADY_PLAYING = -93
    CORE_PATTERN_IN_USE = -94
    CORE_PATTERN_NOT_ALLOCATED = -95
    CORE_SEQUENCE_NOT_ALLOCATED = -96
    CORE_INSTANCE_ALLOCATED = -97
    CORE_INVALID_LAYOUT = -98
    CORE_INVALID_KVX = -99
    CORE_INVALID_ARGUMENT = -100


class AshErrorCode(IntEnum):
    """ash_error_t."""

    SUCCESS = 0
    MEMORY = -12
    INVALID_PARAMETER = -22
    OTHER = -256


def _code(value: int, kind: type[IntEnum]) -> int:
    try:
        return kind(value)
    except ValueError:
        return int(value)


def error_text(code: int) -> str:
    """The library's text of a result code: kvn_getErrorText()."""
    from ._library import LibraryError, library

    try:
        raw = library().kvn_getErrorText(int(code))
    except LibraryError:
        raw = None
    if raw is None:
        return ErrorCode(code).name if code in ErrorCode._value2member_map_ else "Unknown error"
    return raw.decode("utf-8", "replace")


class KorvaneError(Exception):
    """A call of the SDK failed.

    Attributes:
        code: the kvn_error_t value (an ErrorCode, or the plain int for a
            number the package does not know).
        text: the library's text of the code, as the log names it.
        function: the C function that failed or refused, or would have.
        detail: what the package adds: the argument at fault, for example.
    """

    def __init__(self, code: int, function: str, detail: str = "") -> None:
        self.code = _code(code, ErrorCode)
        self.text = error_text(int(code))
        self.function = function
        self.detail = detail
        message = f"{function}: {self.text} ({int(code)})"
        super().__init__(f"{message}: {detail}" if detail else message)


class AshError(Exception):
    """A call of the audio-to-haptics library failed.

    Attributes:
        code: the ash_error_t value (an AshErrorCode, or the plain int).
        text: the library's text of the code (ash_error_to_str()).
        function: the C function that failed or refused, or would have.
        detail: what the package adds.
    """

    def __init__(self, code: int, function: str, detail: str = "") -> None:
        from ._library import LibraryError, library

        self.code = _code(code, AshErrorCode)
        try:
            raw = library().ash_error_to_str(int(code))
        except LibraryError:
            raw = None
        self.text = raw.decode("utf-8", "replace") if raw else "Unknown error"
        self.function = function
        self.detail = detail
        message = f"{function}: {self.text} ({int(code)})"
        super().__init__(f"{message}: {detail}" if detail else message)
