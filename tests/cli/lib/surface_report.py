"""Checks of the surface test's report files, shared by the whole-program
tests: schema validation, the report's sectors, and the map's pixels.

Every function raises AssertionError with a message naming what is wrong."""

import json
import os
import subprocess
import tempfile

import jsonschema
from PIL import Image

CLASS_NAMES = ["below 1 ms", "1 to 2 ms", "2 to 5 ms", "5 to 10 ms", "10 to 20 ms",
               "20 to 50 ms", "50 to 150 ms", "150 to 500 ms", "500 ms or more"]
CLASS_FROM_MS = [0, 1, 2, 5, 10, 20, 50, 150, 500]


def class_of_ms(ms):
    """The time class an access of ms milliseconds belongs to."""
    return max(i for i, start in enumerate(CLASS_FROM_MS) if ms >= start)


def load_valid(report_path, schema_path):
    """The report, after checking it against the schema."""
    with open(schema_path) as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    with open(report_path) as f:
        report = json.load(f)
    errors = sorted(jsonschema.Draft202012Validator(schema).iter_errors(report), key=str)
    assert not errors, "%s does not match the schema: %s at %s" % (
        report_path, errors[0].message, list(errors[0].absolute_path))
    return report


def chs(report, lba):
    g = report["tested_geometry"]
    per_cylinder = g["heads"] * g["sectors_per_track"]
    return (lba // per_cylinder, lba // g["sectors_per_track"] % g["heads"],
            lba % g["sectors_per_track"] + 1)


def render(svg_path):
    """The map rendered by rsvg-convert, as an RGB image."""
    with tempfile.TemporaryDirectory() as folder:
        png = os.path.join(folder, "map.png")
        subprocess.run(["rsvg-convert", "-o", png, svg_path], check=True)
        with Image.open(png) as image:
            return image.convert("RGB")


def pixel_colour(image, cell):
    """The colour in the middle of a map cell, as #rrggbb."""
    x = cell["x"] + cell["width"] // 2
    y = cell["y"] + cell["height"] // 2
    return "#%02x%02x%02x" % image.getpixel((x, y))
