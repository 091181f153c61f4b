"""What the schema tests share: a schema's validator, the documents of an
examples folder, and a run of cases that each must be accepted or refused.
Exit status 77 (skipped) when python3-jsonschema is not installed."""
import json
import pathlib
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed (scripts/install-deps.sh installs it)")
    sys.exit(77)


def validator(schema_path):
    """The validator of the schema at schema_path, the schema itself checked first."""
    schema = json.loads(pathlib.Path(schema_path).read_text())
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    return validator_class(schema)


def documents(folder):
    """(file name, document) of every *.json in folder, in name order."""
    return [(path.name, json.loads(path.read_text())) for path in sorted(pathlib.Path(folder).glob("*.json"))]


def run(check, cases):
    """Each case is (expected, name, document), expected "accept" or "refuse";
    prints the failures and a count, returns the exit status."""
    failures = 0
    for expected, name, document in cases:
        errors = [error.message for error in check.iter_errors(document)]
        if expected == "accept" and errors:
            print(f"FAIL {name}: refused: {errors[0]}")
            failures += 1
        elif expected == "refuse" and not errors:
            print(f"FAIL {name}: accepted")
            failures += 1
    print(f"{len(cases) - failures} of {len(cases)} documents as expected")
    return 1 if failures else 0
