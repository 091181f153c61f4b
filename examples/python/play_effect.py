#!/usr/bin/env python3
"""play_effect.py: find a vest, connect to it, play a pattern file on it and stop cleanly.

usage: play_effect.py [OPTIONS] PATTERN.json

The Python twin of examples/play_effect.c, with the korvane package: it scans
the chosen link, connects to the first vest found (or the one given with
--serial), waits for the connection, plays the pattern with a few effect
properties and watches the effect until it ends. Ctrl-C stops the effect with
a short fade; then the vest is disconnected and the instance freed.

Exit status: 0 played to the end, 1 failed (no vest, refused pattern or play,
lost connection), 2 bad command line or unreadable file, 130 stopped by
Ctrl-C.
"""

from __future__ import annotations

import argparse
import logging
import sys
import time

import korvane

LINKS = {"auto": korvane.Link.AUTODETECT, "usb": korvane.Link.USB, "wifi": korvane.Link.WIFI, "bt": korvane.Link.BLUETOOTH}
STOP_FADE = 0.25  # seconds of fade-out when Ctrl-C stops the effect


def main() -> int:
    parser = argparse.ArgumentParser(description="Play a pattern file on a Korvane vest.")
    parser.add_argument("pattern", help="the pattern document (JSON)")
    parser.add_argument("--link", choices=LINKS, default="auto", help="link to scan and connect on (default auto)")
    parser.add_argument("--serial", type=int, help="the vest's serial number (default: the first vest found)")
    parser.add_argument("--volume", type=float, default=100.0, help="percent of the pattern's level, 0 to 250")
    parser.add_argument("--heading", type=float, default=0.0, help="rotation about the vertical axis, degrees")
    parser.add_argument("--repeat", type=int, default=1, help="plays of the pattern; 0 repeats until Ctrl-C")
    parser.add_argument("--scan-timeout", type=float, default=30.0, help="seconds (default 30)")
    parser.add_argument("--connect-timeout", type=float, default=10.0, help="seconds (default 10)")
    parser.add_argument("--verbose", action="store_true", help="show the SDK's log")
    args = parser.parse_args()
    logging.basicConfig(level=logging.INFO, format="%(name)s: %(message)s")
    # The SDK's own log lines (loggers korvane.sdk.TAG) only with --verbose:
    # failures are reported below anyway.
    logging.getLogger("korvane.sdk").setLevel(logging.INFO if args.verbose else logging.CRITICAL + 1)

    try:
        with open(args.pattern, encoding="utf-8") as file:
            document = file.read()
    except OSError as error:
        print(f"cannot read {args.pattern}: {error.strerror}", file=sys.stderr)
        return 2
    link = LINKS[args.link]

    with korvane.Sdk() as sdk:
        try:
            if args.serial is None:
                vests = sdk.scan(link, timeout=args.scan_timeout)
                if not vests:
                    print(f"No vest found ({args.link}).", file=sys.stderr)
                    return 1
                sdk.connect(vests[0])
            else:
                sdk.connect(args.serial, link)
            serial = sdk.wait_connected(timeout=args.connect_timeout)
            print(f"Connected to vest {serial}, firmware {sdk.firmware_version}")

            pattern = sdk.load_pattern(document)
            effect = pattern.play(volume=args.volume, heading=args.heading, repeat_count=args.repeat)
        except (korvane.KorvaneError, TimeoutError) as error:
            print(f"failed: {error}", file=sys.stderr)
            return 1

        status = 0
        started = time.monotonic()
        try:
            while effect.playing:
                if sdk.connection_state != korvane.ConnectionState.CONNECTED:
                    print("The connection was lost.", file=sys.stderr)
                    status = 1
                    break
                time.sleep(0.05)
            else:
                print(f"Played to the end ({time.monotonic() - started:.1f} s).")
        except KeyboardInterrupt:
            effect.stop(fade=STOP_FADE)
            effect.wait(timeout=STOP_FADE + 1.0)
            print(f"Stopped after {time.monotonic() - started:.1f} s.")
            status = 130
        if sdk.connection_state == korvane.ConnectionState.CONNECTED:
            sdk.disconnect()
        return status


if __name__ == "__main__":
    sys.exit(main())
