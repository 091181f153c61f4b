#!/usr/bin/env python3
"""The pattern document's JSON Schema accepts the example patterns and refuses
invalid documents: the invalid fixtures and the small documents below, each a
valid pattern with one thing broken.

Usage: pattern_schema_test.py SCHEMA EXAMPLES_DIR INVALID.json...
Exit status 77 (skipped) when python3-jsonschema is not installed.
"""
import copy
import json
import pathlib
import sys

import schema_cases


def vicinity_pattern():
    return {
        "duration": 1,
        "tracks": [{"volume": 100, "samples": [{
            "timestamp": 0, "maxDuration": 1, "preDelay": 0, "postDelay": 0, "repeatCount": 1,
            "signalIndex": 108, "speed": 1, "startCrop": 0, "stopCrop": 0, "repeatSpat": False,
            "spatKeyframes": [{"timestamp": 0, "vicinities": [{
                "position": [0.1, 0, 0], "orientation": [1, 0, 0, 0],
                "scale": [0.1, 0.1, 0.1], "amplitude": 100}]}],
            "volumeKeyframes": [{"timestamp": 0, "volume": 100}]}]}],
    }


def weights_pattern():
    document = vicinity_pattern()
    document["tracks"][0]["samples"][0]["spatKeyframes"] = [{"timestamp": 0, "weights": [50] * 20}]
    return document


def sample(d):
    return d["tracks"][0]["samples"][0]


def key(d):
    return sample(d)["spatKeyframes"][0]


def vicinity(d):
    return key(d)["vicinities"][0]


def edit(base, change):
    document = base()
    change(document)
    return document


# (name, document): each must be refused.
INVALID = [
    ("not an object", [vicinity_pattern()]),
    ("no tracks", edit(vicinity_pattern, lambda d: d.pop("tracks"))),
    ("empty tracks", edit(vicinity_pattern, lambda d: d.update(tracks=[]))),
    ("negative duration", edit(vicinity_pattern, lambda d: d.update(duration=-1))),
    ("patternBoost as a string", edit(vicinity_pattern, lambda d: d.update(patternBoost="10"))),
    ("misspelt key", edit(vicinity_pattern, lambda d: d.update(patternboost=10))),
    ("empty samples", edit(vicinity_pattern, lambda d: d["tracks"][0].update(samples=[]))),
    ("sample without maxDuration", edit(vicinity_pattern, lambda d: sample(d).pop("maxDuration"))),
    ("negative speed", edit(vicinity_pattern, lambda d: sample(d).update(speed=-1))),
    ("fractional repeatCount", edit(vicinity_pattern, lambda d: sample(d).update(repeatCount=1.5))),
    ("repeatSpat as a number", edit(vicinity_pattern, lambda d: sample(d).update(repeatSpat=0))),
    ("no spatial key frame", edit(vicinity_pattern, lambda d: sample(d).update(spatKeyframes=[]))),
    ("21 spatial key frames", edit(vicinity_pattern, lambda d: sample(d).update(
        spatKeyframes=[dict(key(d), timestamp=t) for t in range(21)]))),
    ("21 volume key frames", edit(vicinity_pattern, lambda d: sample(d).update(
        volumeKeyframes=[{"timestamp": t, "volume": 100} for t in range(21)]))),
    ("volume key frame without volume", edit(vicinity_pattern,
                                             lambda d: sample(d)["volumeKeyframes"][0].pop("volume"))),
    ("key frame without placement", edit(vicinity_pattern, lambda d: key(d).pop("vicinities"))),
    ("weights and vicinities", edit(vicinity_pattern, lambda d: key(d).update(weights=[0] * 20))),
    ("weights and vicinities mixed in a sample", edit(vicinity_pattern, lambda d: sample(d)["spatKeyframes"].append(
        {"timestamp": 1, "weights": [0] * 20}))),
    ("negative weight", edit(weights_pattern, lambda d: key(d)["weights"].__setitem__(3, -5))),
    ("weights as strings", edit(weights_pattern, lambda d: key(d).update(weights=["50"] * 20))),
    ("19 weights", edit(weights_pattern, lambda d: key(d)["weights"].pop())),
    ("empty vicinities", edit(vicinity_pattern, lambda d: key(d).update(vicinities=[]))),
    ("two-number position", edit(vicinity_pattern, lambda d: vicinity(d).update(position=[0.1, 0]))),
    ("orientation outside -1..1", edit(vicinity_pattern, lambda d: vicinity(d).update(orientation=[1.5, 0, 0, 0]))),
    ("three-number orientation", edit(vicinity_pattern, lambda d: vicinity(d).update(orientation=[1, 0, 0]))),
    ("scale with a string", edit(vicinity_pattern, lambda d: vicinity(d).update(scale=[0.1, "0.1", 0.1]))),
    ("negative amplitude", edit(vicinity_pattern, lambda d: vicinity(d).update(amplitude=-1))),
]

# (name, document): variations the SDK accepts, which must pass too.
VALID = [
    ("vicinities", vicinity_pattern()),
    ("weights", weights_pattern()),
    ("without patternBoost, with $schema", edit(vicinity_pattern, lambda d: d.update(
        {"$schema": "file:///usr/share/korvane/pattern.schema.json"}))),
    ("negative patternBoost", edit(vicinity_pattern, lambda d: d.update(patternBoost=-20))),
    ("no volume key frames", edit(vicinity_pattern, lambda d: sample(d).update(volumeKeyframes=[]))),
    ("20 spatial key frames", edit(vicinity_pattern, lambda d: sample(d).update(
        spatKeyframes=[dict(key(d), timestamp=t) for t in range(20)]))),
]


def main():
    schema_path, examples, *invalid_files = sys.argv[1:]
    check = schema_cases.validator(schema_path)
    cases = [("accept", name, document) for name, document in schema_cases.documents(examples)]
    if len(cases) < 3:
        print(f"too few example patterns in {examples}")
        return 1
    cases += [("accept", name, document) for name, document in VALID]
    cases += [("refuse", pathlib.Path(path).name, json.loads(pathlib.Path(path).read_text())) for path in invalid_files]
    cases += [("refuse", name, document) for name, document in INVALID]
    return schema_cases.run(check, cases)


if __name__ == "__main__":
    sys.exit(main())
