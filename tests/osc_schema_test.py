#!/usr/bin/env python3
"""The OSC mapping document's JSON Schema accepts the example mappings and the
documents below that the bridge reads, and refuses the ones below with one
thing broken.

Usage: osc_schema_test.py SCHEMA EXAMPLES_DIR
Exit status 77 (skipped) when python3-jsonschema is not installed.
"""
import sys

import schema_cases


def mapping():
    """A small valid mapping: an actuator level, a point level and a trigger."""
    return {
        "bindings": [
            {"address": "/chest", "level": {"actuators": [1, 2, 10, 14]}},
            {"address": "/back", "level": {"point": [-0.12, 0, 0], "radius": 0.1}},
            {"address": "/hit", "trigger": {"pattern": "impact-front"}},
        ]
    }


def edit(change):
    document = mapping()
    change(document)
    return document


def actuators(d):
    return d["bindings"][0]["level"]


def point(d):
    return d["bindings"][1]["level"]


def trigger(d):
    return d["bindings"][2]["trigger"]


# (name, document): each must be refused.
INVALID = [
    ("not an object", [mapping()]),
    ("no bindings", {"description": "nothing"}),
    ("empty bindings", {"bindings": []}),
    ("unknown top-level key", edit(lambda d: d.update(binding=[]))),
    ("unknown binding key", edit(lambda d: d["bindings"][0].update(adress="/x"))),
    ("unknown level key", edit(lambda d: actuators(d).update(volume=1))),
    ("unknown trigger key", edit(lambda d: trigger(d).update(repeats=2))),
    ("binding without address", edit(lambda d: d["bindings"][0].pop("address"))),
    ("address without a leading slash", edit(lambda d: d["bindings"][0].update(address="chest"))),
    ("both level and trigger", edit(lambda d: d["bindings"][0].update(trigger={"pattern": "heartbeat"}))),
    ("neither level nor trigger", edit(lambda d: d["bindings"][0].pop("level"))),
    ("negative argument", edit(lambda d: d["bindings"][0].update(argument=-1))),
    ("level without actuators or point", edit(lambda d: actuators(d).pop("actuators"))),
    ("both actuators and point", edit(lambda d: actuators(d).update(point=[0.1, 0, 0]))),
    ("actuator 20", edit(lambda d: actuators(d).update(actuators=[1, 20]))),
    ("negative actuator", edit(lambda d: actuators(d).update(actuators=[-1]))),
    ("actuator twice", edit(lambda d: actuators(d).update(actuators=[3, 3]))),
    ("no actuators", edit(lambda d: actuators(d).update(actuators=[]))),
    ("radius with actuators", edit(lambda d: actuators(d).update(radius=0.1))),
    ("two-number point", edit(lambda d: point(d).update(point=[0.1, 0]))),
    ("radius 0", edit(lambda d: point(d).update(radius=0))),
    ("radius over 0.5", edit(lambda d: point(d).update(radius=0.6))),
    ("signal 204", edit(lambda d: actuators(d).update(signal=204))),
    ("fractional signal", edit(lambda d: actuators(d).update(signal=12.5))),
    ("gain over 2.5", edit(lambda d: actuators(d).update(gain=2.6))),
    ("release over 10", edit(lambda d: actuators(d).update(release=11))),
    ("trigger without pattern", edit(lambda d: trigger(d).pop("pattern"))),
    ("empty pattern", edit(lambda d: trigger(d).update(pattern=""))),
    ("threshold as a string", edit(lambda d: trigger(d).update(threshold="0.5"))),
    ("volume over 250", edit(lambda d: trigger(d).update(volume=251))),
    ("speed 0", edit(lambda d: trigger(d).update(speed=0))),
    ("negative repeat", edit(lambda d: trigger(d).update(repeat=-1))),
    ("boost over 100", edit(lambda d: trigger(d).update(boost=101))),
]

# (name, document): documents the bridge reads, which must pass too.
VALID = [
    ("small mapping", mapping()),
    ("every option", {
        "description": "all keys",
        "bindings": [
            {"address": "/a/{x,y}/[0-9]*", "argument": 2,
             "level": {"point": [0, 0.18, -0.07], "radius": 0.5, "signal": 0, "gain": 2.5, "release": 10}},
            {"address": "/b", "level": {"actuators": list(range(20)), "signal": 203, "gain": 0, "release": 0}},
            {"address": "/c", "argument": 0,
             "trigger": {"pattern": "patterns/hit.json", "threshold": -1, "volume": 250, "speed": 0.01,
                         "repeat": 0, "heading": -90, "height": 0.1, "tilt": 15, "boost": -100}},
        ]}),
    ("the example of osc.md's mapping section", {
        "bindings": [
            {"address": "/avatar/parameters/ChestContact",
             "level": {"actuators": [1, 2, 10, 14], "signal": 123, "gain": 1.0, "release": 0.15}},
            {"address": "/avatar/parameters/BackContact",
             "level": {"point": [-0.12, 0.0, 0.0], "radius": 0.15, "signal": 123, "gain": 0.8, "release": 0.15}},
            {"address": "/avatar/parameters/Hit*",
             "trigger": {"pattern": "impact-front.json", "threshold": 0.5,
                         "volume": 100, "speed": 1, "heading": 0, "height": 0}},
            {"address": "/pd/kick", "trigger": {"pattern": "heartbeat"}},
        ]}),
]


def main():
    schema_path, examples = sys.argv[1:]
    check = schema_cases.validator(schema_path)
    cases = [("accept", name, document) for name, document in schema_cases.documents(examples)]
    if not cases:
        print(f"no example mappings in {examples}")
        return 1
    cases += [("accept", name, document) for name, document in VALID]
    cases += [("refuse", name, document) for name, document in INVALID]
    return schema_cases.run(check, cases)


if __name__ == "__main__":
    sys.exit(main())
