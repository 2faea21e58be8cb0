"""Checks a pelliton-cli --json document: it parses, is one JSON document and nothing else,
and validates against the published schema (docs/pelliton-cli.schema.json)."""

import json
import os

import jsonschema

SCHEMA_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs",
                           "pelliton-cli.schema.json")


def load_schema(path=SCHEMA_PATH):
    with open(path) as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    return schema


def problems(text, schema):
    """The document parsed (None when it does not parse) and the list of what is wrong with it."""
    try:
        document = json.loads(text)
    except ValueError as e:
        return None, ["not one JSON document: %s" % e]
    if not text.endswith("}\n"):
        return document, ["the document does not end with its closing brace and a line end"]
    validator = jsonschema.Draft202012Validator(
        schema, format_checker=jsonschema.Draft202012Validator.FORMAT_CHECKER)
    errors = sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path))
    return document, ["%s: %s" % ("/".join(str(p) for p in e.absolute_path) or "(document)",
                                  e.message) for e in errors]
