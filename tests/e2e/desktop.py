"""A private desktop for driving a real program from the outside.

`Session` starts a virtual X screen, a session bus of its own, the
accessibility bus and (optionally) a window manager, and ends exactly the
processes it started. The rest works the screen as a user or an assistive tool
does: widgets are found in the AT-SPI tree by role, name and description,
pressed with the real pointer and keyboard (xdotool), and every step can leave
a screenshot and a dump of the tree behind.

pyatspi is imported only once the session's buses exist (`Session.start`), since
it reads their addresses from the environment when it is loaded.
"""
import os
import re
import select
import shutil
import signal
import subprocess
import time
from pathlib import Path

pyatspi = None  # imported by Session.start()

SCREEN = "1280x900x24"


class WalkFailure(AssertionError):
    """A step did not see what it expected; the message names both."""


# ---------------------------------------------------------------------------
# Waiting


def wait_until(what, probe, timeout=30.0, seen=None, interval=0.1):
    """Polls probe() until it returns a true value, and returns that value.

    what names the state waited for; seen() describes what there is instead,
    for the failure message. Errors from the accessibility bus while widgets
    come and go count as "not yet".
    """
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                return value
        except Exception as error:  # a widget destroyed between two calls, a bus time-out
            if isinstance(error, WalkFailure):
                raise
            last_error = error
        if time.monotonic() >= deadline:
            observed = ""
            if seen is not None:
                try:
                    observed = seen()
                except Exception as error:
                    observed = f"(could not look: {error})"
            if last_error is not None:
                observed += f"\n(last error while looking: {last_error})"
            raise WalkFailure(f"waited {timeout:g} s for {what}; saw instead:\n{observed}")
        time.sleep(interval)


# ---------------------------------------------------------------------------
# The accessibility tree

# Roles whose children are items of a model (cells, rows): never walked
# through, since a long table has hundreds of thousands of them.
ITEM_VIEWS = {"table", "tree table", "tree", "list"}


def role(acc):
    return acc.getRoleName()


def states(acc):
    return {pyatspi.stateToString(s) for s in acc.getState().getStates()}


def showing(acc):
    return "showing" in states(acc)


def enabled(acc):
    return "enabled" in states(acc)


def children(acc):
    """acc's children; none for an item view or an object that has gone."""
    try:
        if role(acc) in ITEM_VIEWS:
            return []
        return [c for c in (acc.getChildAtIndex(i) for i in range(acc.childCount)) if c is not None]
    except Exception:
        return []


def descendants(acc, depth=12):
    for child in children(acc):
        yield child
        if depth > 1:
            yield from descendants(child, depth - 1)


def matches(acc, role_name=None, name=None, description=None, visible=None):
    try:
        return ((role_name is None or role(acc) == role_name)
                and (name is None or acc.name == name)
                and (description is None or acc.description == description)
                and (visible is None or showing(acc) == visible))
    except Exception:
        return False


def find(root, role_name=None, name=None, description=None, visible=None):
    """The first widget below root that fits, or None."""
    for acc in descendants(root):
        if matches(acc, role_name, name, description, visible):
            return acc
    return None


def labelled_by(root, label_text):
    """The widget that the label saying label_text names (as a screen reader
    finds it: through the label's "label for" relation), or None. Qt names a
    combo box by its current text, so its label is the way to find it."""
    label = find(root, "label", label_text)
    if label is None:
        return None
    for relation in label.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABEL_FOR and relation.getNTargets():
            return relation.getTarget(0)
    return None


def text_of(acc):
    """What a widget shows: the contents of an edit, otherwise its name."""
    try:
        return acc.queryText().getText(0, -1)
    except NotImplementedError:
        return acc.name


def extents(acc):
    """Place and size on the screen, as the program believes them."""
    box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def table_cells(acc, rows):
    """The column titles and the text of the first rows of a table."""
    table = acc.queryTable()
    columns = [table.getColumnDescription(c) for c in range(table.nColumns)]
    cells = [[table.getAccessibleAt(r, c).name for c in range(table.nColumns)]
             for r in range(min(rows, table.nRows))]
    return columns, cells


def describe(acc, depth=0, max_depth=8):
    """One line per widget, indented: role, name, description, states and text."""
    try:
        line = f"{'  ' * depth}[{role(acc)}] name={acc.name!r}"
        if acc.description:
            line += f" description={acc.description!r}"
        found = states(acc) & {"showing", "enabled", "focused", "checked", "active", "modal"}
        line += f" {{{', '.join(sorted(found))}}}"
        if role(acc) in ("text", "label"):
            text = text_of(acc)
            if text != acc.name:
                line += f" text={text!r}"
        if role(acc) == "table":
            table = acc.queryTable()
            line += f" rows={table.nRows} columns={table.nColumns}"
            columns, cells = table_cells(acc, 3)
            line += f"\n{'  ' * (depth + 1)}columns {columns}"
            for row in cells:
                line += f"\n{'  ' * (depth + 1)}row {row}"
    except Exception as error:
        return f"{'  ' * depth}(gone: {error})"
    lines = [line]
    if depth < max_depth:
        for child in children(acc):
            lines.append(describe(child, depth + 1, max_depth))
    return "\n".join(lines)


def top_window(acc):
    """The window a widget is in: its ancestor just below the application."""
    while True:
        parent = acc.parent
        if parent is None or role(parent) == "application":
            return acc
        acc = parent


def applications(name=None):
    desktop = pyatspi.Registry.getDesktop(0)
    found = []
    for i in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(i)
            if app is not None and (name is None or app.name == name):
                found.append(app)
        except Exception:
            continue
    return found


def process_id(app):
    return app.get_process_id()


# ---------------------------------------------------------------------------
# The session


class Session:
    """The virtual screen, the buses and the window manager; every process
    started through it is ended with it, and only those."""

    def __init__(self, workdir, artifacts, window_manager):
        self.workdir = Path(workdir)
        self.artifacts = Path(artifacts)
        self.window_manager = window_manager
        self.env = None
        self.display = None
        self._processes = []  # (name, Popen), each the leader of its own process group
        self._logs = []
        self._shots = 0

    # -- processes --

    def spawn(self, name, argv, env=None, **kwargs):
        """Starts argv in a process group of its own, its output in a log file."""
        log = open(self.artifacts / f"{file_name(name)}.log", "ab")
        self._logs.append(log)
        kwargs.setdefault("stdout", log)
        kwargs.setdefault("stderr", log)
        process = subprocess.Popen(argv, env=env or self.env, start_new_session=True,
                                   stdin=subprocess.DEVNULL, **kwargs)
        self._processes.append((name, process))
        return process

    def end(self, process, grace=5.0):
        """Ends a process this session started, with everything it started in turn."""
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(process.pid, sig)
            except ProcessLookupError:
                pass
            try:
                process.wait(grace)
                break
            except subprocess.TimeoutExpired:
                continue
        try:  # what the leader left behind in its group
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def stop(self):
        for _, process in reversed(self._processes):
            self.end(process)
        self._processes.clear()
        for log in self._logs:
            log.close()
        self._logs.clear()

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    # -- start-up --

    def start(self):
        global pyatspi
        self.artifacts.mkdir(parents=True, exist_ok=True)
        runtime = self.workdir / "runtime"
        runtime.mkdir(mode=0o700, parents=True, exist_ok=True)
        env = dict(os.environ)
        for leftover in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY",
                         "QT_QPA_PLATFORM", "SESSION_MANAGER"):
            env.pop(leftover, None)
        env["XDG_RUNTIME_DIR"] = str(runtime)
        self.env = env

        self.display = self._start_x_server()
        env["DISPLAY"] = f":{self.display}"
        env["DBUS_SESSION_BUS_ADDRESS"] = self._start_session_bus()
        self.spawn("at-spi-bus-launcher", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        wait_until("the accessibility bus (org.a11y.Bus) on the session bus",
                   lambda: self._bus_name_has_owner("org.a11y.Bus"), timeout=30)
        if self.window_manager:
            self._start_openbox()

        # This process reads the same screen and buses.
        os.environ.update({k: env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")})
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        try:
            import pyatspi as loaded
        except ImportError as error:
            raise WalkFailure(f"python3-pyatspi cannot be imported: {error}") from error
        pyatspi = loaded

    def _start_x_server(self):
        read_end, write_end = os.pipe()
        try:
            self.spawn("Xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN,
                                "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,))
        finally:
            os.close(write_end)
        try:
            number = self._read_line(read_end, 30, "Xvfb to report its display number")
        finally:
            os.close(read_end)
        return int(number)

    def _start_session_bus(self):
        read_end, write_end = os.pipe()
        try:
            self.spawn("dbus-daemon", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                       f"--print-address={write_end}"], pass_fds=(write_end,))
        finally:
            os.close(write_end)
        try:
            return self._read_line(read_end, 30, "the session bus to report its address")
        finally:
            os.close(read_end)

    @staticmethod
    def _read_line(fd, timeout, what):
        data = b""
        deadline = time.monotonic() + timeout
        while not data.endswith(b"\n"):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([fd], [], [], max(left, 0))
            if not ready:
                raise WalkFailure(f"waited {timeout} s for {what}; it said {data!r}")
            chunk = os.read(fd, 4096)
            if not chunk:
                raise WalkFailure(f"gave up waiting for {what}: it ended after saying {data!r}")
            data += chunk
        return data.decode().strip()

    def _bus_name_has_owner(self, name):
        reply = subprocess.run(
            ["dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
            env=self.env, capture_output=True, text=True, timeout=10)
        return reply.returncode == 0 and "true" in reply.stdout

    def _start_openbox(self):
        ready = self.workdir / "openbox-ready"
        self.spawn("openbox", ["openbox", "--sm-disable", "--startup", f"touch {ready}"])
        wait_until("openbox to manage the screen", ready.exists, timeout=30)

    # -- input --

    def xdotool(self, *args):
        result = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True,
                                text=True, timeout=60)
        if result.returncode != 0:
            raise WalkFailure(f"xdotool {' '.join(map(str, args))} failed: {result.stderr.strip()}")
        return result.stdout

    def _shell_values(self, *args):
        """What an xdotool query prints as NAME=value lines; nothing when it fails."""
        result = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True, text=True,
                                timeout=60)
        return dict(line.split("=", 1) for line in result.stdout.split() if "=" in line)

    def _geometry(self, window):
        values = self._shell_values("getwindowgeometry", "--shell", window)
        try:
            return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        except (KeyError, ValueError):
            return None

    def visible_windows(self, pid):
        """Place and size of each window of process pid that the X server shows."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=self.env,
                               capture_output=True, text=True, timeout=60).stdout.split()
        return [g for g in map(self._geometry, found) if g is not None]

    def window_under_pointer(self, x, y):
        """Moves the pointer to x, y and returns the place and size of the
        top-level window the X server has there (None if it cannot tell)."""
        window = self._shell_values("mousemove", x, y, "getmouselocation", "--shell").get("WINDOW")
        return self._geometry(window) if window else None

    def click_at(self, x, y):
        # No --sync: it waits for a motion that never comes when the pointer
        # is there already. The server keeps the order of move and click.
        self.xdotool("mousemove", x, y, "click", "1")

    def key(self, *keys):
        self.xdotool("key", "--clearmodifiers", "--delay", "40", *keys)

    def type_text(self, text):
        self.xdotool("type", "--clearmodifiers", "--delay", "15", "--", text)

    # -- records of the walk --

    def screenshot(self, label):
        self._shots += 1
        path = self.artifacts / f"{self._shots:02d}-{file_name(label)}.png"
        subprocess.run(["import", "-display", self.env["DISPLAY"], "-window", "root", str(path)],
                       env=self.env, capture_output=True, timeout=60)
        return path

    def dump_tree(self, path, app_name):
        lines = []
        for app in applications():
            try:
                if app.name == app_name:
                    lines.append(f"process {process_id(app)}:")
                    lines.append(describe(app))
                else:
                    lines.append(f"[application] name={app.name!r}")
            except Exception as error:
                lines.append(f"(an application that could not be read: {error})")
        Path(path).write_text("\n".join(lines) + "\n", encoding="utf-8")


def file_name(label):
    return re.sub(r"[^a-z0-9]+", "-", label.lower()).strip("-")


def missing_tools():
    """The programs the walk needs that are not installed, with their Debian packages."""
    needed = {
        "Xvfb": "xvfb", "dbus-daemon": "dbus-daemon", "dbus-send": "dbus-bin", "openbox": "openbox",
        "xdotool": "xdotool", "import": "imagemagick", "mdb-tables": "mdbtools", "mdb-export": "mdbtools",
    }
    missing = [f"{tool} (package {package})" for tool, package in needed.items() if shutil.which(tool) is None]
    if not os.access("/usr/libexec/at-spi-bus-launcher", os.X_OK):
        missing.append("/usr/libexec/at-spi-bus-launcher (package at-spi2-core)")
    return missing
