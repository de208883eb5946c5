"""What both conformance runners share: a movie's settings from its test.toml, and a scratch copy
of its folder to play it in (movies write and delete files beside themselves, such as shared-object
.sol files, and the corpus may be read-only)."""
import os
import shutil
import tempfile

try:
    import tomllib
except ImportError:  # Python before 3.11: settings are read as empty, every movie plays one frame.
    tomllib = None


def settings_of(folder):
    """The movie's test.toml as a dictionary (empty when missing or unreadable)."""
    path = os.path.join(folder, "test.toml")
    if tomllib is None:
        return {}
    try:
        with open(path, "rb") as f:
            return tomllib.load(f)
    except (OSError, ValueError):
        return {}


def frames_of(settings):
    """How many frames the movie plays: num_frames, else num_ticks, else 1."""
    for key in ("num_frames", "num_ticks"):
        value = settings.get(key)
        if isinstance(value, int) and not isinstance(value, bool):
            return max(1, value)
    return 1


class MovieCopy:
    """A scratch copy of a movie's folder, removed on leaving: `with MovieCopy(folder) as copy:`.
    Files are copied by content only, so the copy is writable whatever the source's modes."""

    def __init__(self, folder):
        self.folder = folder
        self.path = None

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="swfconf-%d-" % os.getpid())
        for here, dirs, files in os.walk(self.folder):
            target = os.path.join(self.path, os.path.relpath(here, self.folder))
            os.makedirs(target, exist_ok=True)
            for name in files:
                shutil.copyfile(os.path.join(here, name), os.path.join(target, name))
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)
        return False
