# Failures, reports and control of a run from Python: tintmill.Error with
# tintmill-cli's text, argument errors as Python raises them, pictures left
# out under keep_going, damage warnings, the progress callback, stopping a
# run by an exception or Ctrl+C, and memory over many calls.
import os
import pathlib
import signal
import threading

import numpy as np
import pytest

import tintmill
from conftest import entries, photo_like, run_cli


@pytest.fixture
def damaged(tmp_path):
    path = tmp_path / "damaged.png"
    path.write_bytes(b"not a picture at all")
    return str(path)


@pytest.fixture
def truncated(tmp_path, examples):
    data = pathlib.Path(examples[1]).read_bytes()
    path = tmp_path / "truncated.jpg"
    path.write_bytes(data[: len(data) // 4])
    return str(path)


def test_failing_picture_raises_cli_text(cli, examples, damaged):
    result = run_cli(cli, "palette", examples[0], damaged, check=False)
    assert result.returncode == 1
    expected = result.stderr.decode().strip().removeprefix("tintmill-cli: ")
    with pytest.raises(tintmill.Error) as raised:
        tintmill.palette([examples[0], damaged])
    assert str(raised.value) == expected
    assert str(raised.value).startswith(damaged + ": ")
    with pytest.raises(tintmill.Error) as raised:
        tintmill.fold([damaged], jobs=2)
    assert str(raised.value) == expected
    with pytest.raises(tintmill.Error):
        tintmill.decode(damaged)
    assert issubclass(tintmill.Error, Exception)


ARGUMENT_ERRORS = [
    (dict(method="kmeans"), ValueError, 'method: "kmeans" is not one of median-cut, octree'),
    (dict(space="lab"), ValueError, 'space: "lab" is not one of rgb, yuv111, yuv411, yuv144'),
    (dict(colors=1), ValueError, "colors: 1 is not a whole number from 2 to 256"),
    (dict(colors=257), ValueError, "colors"),
    (dict(size=15), ValueError, "size: 15 is not a whole number from 16 to 1024"),
    (dict(jobs=0), ValueError, "jobs"),
    (dict(jobs=65), ValueError, "jobs"),
    (dict(colors=2.5), TypeError, ""),
    (dict(method=None), TypeError, ""),
    (dict(progress=42), TypeError, "progress"),
]


@pytest.mark.parametrize("kwargs,error,text", ARGUMENT_ERRORS)
def test_bad_arguments(examples, kwargs, error, text):
    with pytest.raises(error) as raised:
        tintmill.palette(examples, **kwargs)
    assert text in str(raised.value)


@pytest.mark.parametrize("files,error", [
    ([], ValueError),
    (42, TypeError),
    ([42], TypeError),
    (["/no/such/picture.jpg"], FileNotFoundError),
    (["/"], IsADirectoryError),
])
def test_bad_file_lists(files, error):
    with pytest.raises(error):
        tintmill.palette(files)
    with pytest.raises(error):
        tintmill.fold(files)


@pytest.mark.parametrize("images,error", [
    (np.zeros((4, 4, 3), np.float32), TypeError),
    (np.zeros((4, 4, 3), np.int16), TypeError),
    (np.zeros((4, 4), np.uint8), ValueError),
    (np.zeros((4, 4, 2), np.uint8), ValueError),
    (np.zeros((0, 4, 3), np.uint8), ValueError),
    ([], ValueError),
    ("picture.png", TypeError),
    (42, TypeError),
])
def test_bad_images(images, error):
    with pytest.raises(error):
        tintmill.palette_of(images)


def test_bad_outputs_and_partials(examples, tmp_path):
    palette = tintmill.palette(examples[0])
    with pytest.raises(ValueError, match="Cannot tell the palette image format"):
        palette.save(tmp_path / "palette.bmp")
    with pytest.raises(ValueError, match="format"):
        palette.save(tmp_path / "palette.png", format="bmp")
    with pytest.raises(ValueError, match="Cannot tell the palette file format"):
        palette.export(tmp_path / "palette.txt")
    with pytest.raises(tintmill.Error, match="Unable to create file"):
        palette.export(tmp_path / "missing" / "palette.gpl")
    assert not (tmp_path / "missing").exists()
    with pytest.raises(tintmill.Error):
        tintmill.Partial.from_bytes(b"not a partial")
    junk = tmp_path / "junk.part"
    junk.write_bytes(b"\0" * 100)
    with pytest.raises(tintmill.Error, match=str(junk)):
        tintmill.Partial.load(junk)
    with pytest.raises(tintmill.Error, match=str(junk)):
        tintmill.merge([junk])
    with pytest.raises(ValueError):
        tintmill.merge([])
    with pytest.raises(TypeError):
        tintmill.merge([42])
    a = tintmill.fold(examples[0], colors=10)
    b = tintmill.fold(examples[1], colors=12)
    with pytest.raises(tintmill.Error, match="partial 2"):
        tintmill.merge([a, b])


@pytest.mark.parametrize("jobs", [1, 2])
def test_keep_going_leaves_out_and_reports(examples, damaged, jobs):
    files = [examples[0], damaged, examples[1]]
    palette = tintmill.palette(files, keep_going=True, jobs=jobs)
    assert [name for name, _ in palette.skipped] == [damaged]
    assert "Wrong image format" in palette.skipped[0][1]
    assert entries(palette) == entries(tintmill.palette([examples[0], examples[1]]))
    partial = tintmill.fold(files, keep_going=True, jobs=jobs)
    assert partial.skipped == palette.skipped and partial.pictures == 2
    with pytest.raises(tintmill.Error):
        tintmill.palette(files, jobs=jobs)


def test_truncated_jpeg_is_reported(truncated, examples):
    palette = tintmill.palette([examples[0], truncated])
    assert len(palette) > 0
    assert palette.warnings == [(truncated, "JPEG data ends early; the rest of the picture is grey")]


def test_progress_shows_the_stages(examples):
    seen = []
    tintmill.palette(examples, jobs=1, progress=lambda *report: seen.append(report))
    n = len(examples)
    statuses = [status for status, _, _ in seen]
    assert statuses[:n] == [f"Reading source image {i}/{n}..." for i in range(1, n + 1)]
    assert [position for _, position, _ in seen[:n]] == list(range(n))
    assert statuses[n:] == ["Quantizing...", "Gathering distribution statistics...",
                            "Sorting palette entries..."]
    assert all(maximum == n for _, _, maximum in seen)
    seen.clear()
    tintmill.palette_of(photo_like(20, 20, 3, np.uint8, 1), progress=lambda *r: seen.append(r))
    assert seen[0] == ("Reading source image 1/1...", 0, 1)
    assert seen[-1][0] == "Sorting palette entries..."


class Stop(Exception):
    pass


@pytest.mark.parametrize("jobs", [1, 2])
def test_exception_in_progress_stops_the_run(examples, jobs):
    calls = []

    def progress(status, position, maximum):
        calls.append(status)
        if len(calls) == 2:
            raise Stop("enough")

    with pytest.raises(Stop, match="enough"):
        tintmill.palette(examples * 3, jobs=jobs, progress=progress)
    assert len(calls) == 2
    # Also in the stages after counting, and in a merge.
    with pytest.raises(Stop):
        tintmill.palette(examples, progress=lambda s, p, m: s == "Quantizing..." and stop())
    with pytest.raises(Stop):
        tintmill.merge([tintmill.fold(examples)], progress=lambda *r: stop())
    # The module is fine afterwards.
    assert len(tintmill.palette(examples)) == 100


def stop():
    raise Stop()


@pytest.mark.parametrize("jobs", [1, 2])
def test_ctrl_c_stops_the_run(examples, jobs):
    calls = []

    def progress(status, position, maximum):
        calls.append(status)
        if len(calls) == 1:
            os.kill(os.getpid(), signal.SIGINT)

    with pytest.raises(KeyboardInterrupt):
        tintmill.palette(examples * 4, jobs=jobs, progress=progress)
    assert len(calls) == 1


def test_ctrl_c_from_another_thread(examples):
    # No callback: the run itself notices the signal between pictures.
    timer = threading.Timer(0.05, lambda: os.kill(os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            for _ in range(10000):
                tintmill.palette(examples, jobs=1)
    finally:
        timer.cancel()


def rss_kib():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


def test_memory_stable_over_many_calls(tmp_path, damaged):
    picture = photo_like(48, 64, 3, np.uint8, 5)
    path = tmp_path / "p.png"
    from conftest import write_png
    write_png(path, picture)

    def calls(n):
        for i in range(n):
            palette = tintmill.palette_of(picture, size=16, colors=8,
                                          method=tintmill.METHODS[i % 2], space="rgb")
            assert len(palette) > 0
            if i % 10 == 0:
                tintmill.palette([path], size=16, colors=8, jobs=1)
                partial = tintmill.fold(path, size=16, colors=8, jobs=1)
                tintmill.merge([tintmill.Partial.from_bytes(partial.to_bytes())])
                tintmill.decode(path)
                try:
                    tintmill.palette([damaged], jobs=1)
                except tintmill.Error:
                    pass
                try:
                    tintmill.palette([path], progress=lambda *r: stop())
                except Stop:
                    pass

    calls(100)  # allocator pools and caches settle
    before = rss_kib()
    calls(1000)
    grown = rss_kib() - before
    assert grown < 8 * 1024, f"resident memory grew by {grown} KiB over 1,000 calls"
