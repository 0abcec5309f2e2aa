# The module's results against tintmill-cli's: palettes for every method and
# colour space, palette images and palette files to the byte, pictures in
# memory against the same pixels in PNG files, decoding, and partials.
import pathlib

import numpy as np
import pytest

import tintmill
from conftest import cli_entries, entries, photo_like, run_cli, write_png

SETTINGS = [(m, s) for m in tintmill.METHODS for s in tintmill.SPACES]


@pytest.mark.parametrize("method,space", SETTINGS)
def test_palette_equals_cli_on_golden_photos(cli, golden_photos, method, space):
    expected = cli_entries(cli, "--method", method, "--space", space, *golden_photos)
    got = tintmill.palette(golden_photos, method=method, space=space, jobs=1)
    assert entries(got) == expected
    # Threads change nothing.
    assert entries(tintmill.palette(golden_photos, method=method, space=space, jobs=3)) == expected


@pytest.mark.parametrize("colors,size", [(2, 16), (17, 100), (256, 1024)])
def test_colors_and_size_as_cli(cli, examples, colors, size):
    expected = cli_entries(cli, "--colors", colors, "--size", size, *examples)
    palette = tintmill.palette(examples, colors=colors, size=size)
    assert entries(palette) == expected
    assert palette.colors == colors


def test_entries_and_sequence(examples):
    palette = tintmill.palette([pathlib.Path(n) for n in examples])
    assert len(palette) == 100
    first = palette[0]
    assert first == palette[-100] == list(palette)[0] == palette[:1][0]
    assert first.hex == first.hex.upper() and len(first.hex) == 7 and first.hex[0] == "#"
    assert first.rgb == tuple(int(first.hex[i:i + 2], 16) for i in (1, 3, 5))
    assert sum(e.count for e in palette) == len(examples) * 256 * 256
    assert sum(e.share for e in palette) == pytest.approx(1.0)
    counts = [e.count for e in palette]
    assert counts == sorted(counts, reverse=True)
    with pytest.raises(IndexError):
        palette[100]
    # A lone name is one file.
    assert entries(tintmill.palette(examples[0])) == entries(tintmill.palette([examples[0]]))


def test_outputs_byte_identical_to_cli(cli, examples, tmp_path):
    names = ["palette.png", "palette.jpg", "palette.ase", "My Colours.gpl", "palette.hex",
             "palette.css", "palette.json"]
    (tmp_path / "cli").mkdir()
    (tmp_path / "py").mkdir()
    args = ["--method", "octree", "--space", "rgb", "-o", tmp_path / "cli" / names[0]]
    for name in names[2:]:
        args += ["--export", tmp_path / "cli" / name]
    run_cli(cli, "palette", *args, *examples)
    run_cli(cli, "palette", "--method", "octree", "--space", "rgb",
            "-o", tmp_path / "cli" / names[1], *examples)
    palette = tintmill.palette(examples, method="octree", space="rgb")
    palette.save(tmp_path / "py" / names[0])
    palette.save(str(tmp_path / "py" / names[1]))
    for name in names[2:]:
        palette.export(tmp_path / "py" / name)
    for name in names:
        assert (tmp_path / "py" / name).read_bytes() == (tmp_path / "cli" / name).read_bytes(), name
    assert palette.to_json().encode() == (tmp_path / "cli" / "palette.json").read_bytes()


def test_save_format_overrides_extension(cli, examples, tmp_path):
    run_cli(cli, "palette", "-o", tmp_path / "cli.out", "--format", "png", "--colors", 7, *examples)
    palette = tintmill.palette(examples, colors=7)
    palette.save(tmp_path / "py.out", format="png")
    assert (tmp_path / "py.out").read_bytes() == (tmp_path / "cli.out").read_bytes()


# Shrunk, enlarged and both; 8 and 16 bits; with and without alpha.
PICTURES = [
    (300, 200, 3, np.uint8),
    (37, 61, 4, np.uint8),
    (90, 700, 3, np.uint16),
    (256, 256, 4, np.uint16),
]


@pytest.mark.parametrize("method", tintmill.METHODS)
def test_arrays_give_the_palette_of_png_files(tmp_path, method):
    arrays = [photo_like(h, w, c, t, seed) for seed, (h, w, c, t) in enumerate(PICTURES)]
    files = [write_png(tmp_path / f"{i}.png", a) for i, a in enumerate(arrays)]
    for space in ("rgb", "yuv144"):
        from_files = tintmill.palette(files, method=method, space=space, colors=64, size=128)
        from_arrays = tintmill.palette_of(arrays, method=method, space=space, colors=64, size=128)
        assert entries(from_arrays) == entries(from_files)
    # One array alone, and a non-contiguous view of the same pixels.
    single = tintmill.palette_of(arrays[0], method=method)
    assert entries(single) == entries(tintmill.palette(files[0], method=method))
    flipped = np.ascontiguousarray(arrays[1][:, ::-1])
    assert entries(tintmill.palette_of(arrays[1][:, ::-1], method=method)) == entries(
        tintmill.palette(write_png(tmp_path / "flipped.png", flipped), method=method))


def test_palette_of_takes_buffer_objects(tmp_path):
    array = photo_like(40, 50, 3, np.uint8, 7)
    from_memoryview = tintmill.palette_of([memoryview(array)])
    assert entries(from_memoryview) == entries(tintmill.palette_of(array))


@pytest.mark.parametrize("shape,dtype", [((33, 20, 3), np.uint8), ((20, 33, 4), np.uint16)])
def test_decode_gives_the_png_samples(tmp_path, shape, dtype):
    pixels = photo_like(*shape, dtype, 3)
    decoded = tintmill.decode(write_png(tmp_path / "p.png", pixels))
    assert decoded.dtype == np.uint16 and decoded.shape == shape[:2] + (4,)
    wide = pixels.astype(np.uint16) * (257 if dtype == np.uint8 else 1)
    assert np.array_equal(decoded[..., :3], wide[..., :3])
    expected_alpha = wide[..., 3] if shape[2] == 4 else np.full(shape[:2], 65535)
    assert np.array_equal(decoded[..., 3], expected_alpha)


def test_decode_equals_cli_decode(cli, examples, tmp_path):
    pam = run_cli(cli, "decode", examples[0]).stdout
    end = pam.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    header = dict(line.split(" ", 1) for line in pam[:end].decode().splitlines()[1:-1])
    samples = np.frombuffer(pam[end:], dtype=">u2").reshape(
        int(header["HEIGHT"]), int(header["WIDTH"]), 4)
    assert np.array_equal(tintmill.decode(examples[0]), samples)


@pytest.mark.parametrize("method", tintmill.METHODS)
def test_partials_merged_equal_one_run(examples, tmp_path, method):
    whole = tintmill.palette(examples, method=method, space="yuv111", colors=50)
    first = tintmill.fold(examples[:1], method=method, space="yuv111", colors=50, jobs=1)
    rest = tintmill.fold(examples[1:], method=method, space="yuv111", colors=50, jobs=2)
    assert (first.pictures, rest.pictures) == (1, len(examples) - 1)
    assert (first.method, first.space, first.colors, first.size) == (method, "yuv111", 50, 256)
    assert entries(tintmill.merge([first, rest])) == entries(whole)
    # Through bytes and files, and the partials stay usable.
    again = tintmill.Partial.from_bytes(first.to_bytes())
    rest.save(tmp_path / "rest.part")
    merged = tintmill.merge([again, tmp_path / "rest.part"])
    assert entries(merged) == entries(whole)
    assert merged.colors == 50
    assert entries(tintmill.merge([first, tintmill.Partial.load(tmp_path / "rest.part")])) == \
        entries(whole)


def test_partial_bytes_equal_cli_partial(cli, examples, tmp_path):
    run_cli(cli, "palette", "--method", "octree", "--partial", tmp_path / "cli.part", *examples)
    partial = tintmill.fold(examples, method="octree")
    assert partial.to_bytes() == (tmp_path / "cli.part").read_bytes()
    # And the CLI merges ours.
    partial.save(tmp_path / "py.part")
    out = run_cli(cli, "merge", "--json", tmp_path / "py.part").stdout.decode()
    assert out == tintmill.palette(examples, method="octree").to_json()
