# Shared fixtures of the Python module's tests: the built tintmill-cli to
# compare against, the external test photos, and PNG files written byte by
# byte from arrays (so that a picture in memory and a file hold exactly the
# same samples).
import json
import os
import pathlib
import struct
import subprocess
import zlib

import numpy as np
import pytest

import tintmill

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def cli():
    path = os.environ.get("TINTMILL_CLI")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("TINTMILL_CLI does not name the built tintmill-cli")
    return path


@pytest.fixture(scope="session")
def golden_photos():
    folder = pathlib.Path(os.environ.get("TINTMILL_TESTDATA", "")) / "photos"
    names = [folder / f"kodim0{i}.jpg" for i in range(1, 8)]
    if not all(n.is_file() for n in names):
        pytest.skip(f"the test photos are not in {folder} (set TINTMILL_TESTDATA)")
    return [str(n) for n in names]


@pytest.fixture(scope="session")
def examples():
    names = sorted(str(p) for p in (SOURCE_DIR / "examples").glob("*.jpg"))
    assert names, "examples/*.jpg are part of the checkout"
    return names


def run_cli(cli, *args, check=True):
    return subprocess.run([cli, *map(str, args)], capture_output=True, check=check)


def cli_entries(cli, *args):
    """The CLI's --json statistics as (color, hex, count, share) tuples."""
    out = run_cli(cli, "palette", "--json", *args).stdout
    return [(e["color"], e["hex"], e["count"], e["share"]) for e in json.loads(out)]


def entries(palette):
    return [(e.color_text, e.hex, e.count, e.share) for e in palette]


def png_bytes(pixels):
    """A PNG file of an H x W x 3|4 uint8 or uint16 array, no filtering."""
    height, width, channels = pixels.shape
    depth = 16 if pixels.dtype == np.uint16 else 8
    color_type = {3: 2, 4: 6}[channels]
    big_endian = pixels.astype(">u2") if depth == 16 else pixels
    rows = big_endian.reshape(height, -1).view(np.uint8)
    raw = b"".join(b"\0" + row.tobytes() for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def photo_like(height, width, channels, dtype, seed):
    """Smooth gradients with some noise: many colours, like a photo."""
    rng = np.random.default_rng(seed)
    top = np.iinfo(dtype).max
    y, x = np.mgrid[0:height, 0:width]
    planes = [
        (x / max(width - 1, 1)) * 0.8 + 0.1,
        (y / max(height - 1, 1)) * 0.6 + 0.2,
        ((x + y) / max(width + height - 2, 1)) * 0.5 + 0.25,
        1.0 - (x / max(width - 1, 1)) * 0.7,
    ][:channels]
    base = np.stack(planes, axis=-1) * top
    noisy = base + rng.normal(0, top * 0.04, base.shape)
    return np.clip(noisy, 0, top).astype(dtype)


def write_png(path, pixels):
    pathlib.Path(path).write_bytes(png_bytes(pixels))
    return str(path)
