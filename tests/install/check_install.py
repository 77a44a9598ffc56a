#!/usr/bin/env python3
"""Installs the build into a throwaway prefix and checks what a desktop gets.

  programs  both programs run from the installation (no display needed for
            --help and --version); moved elsewhere, the wizard still finds its help
  desktop   the desktop entry, the AppStream metadata and the icons
  man       the wizard's manual page: clean for man and groff, every option of
            --help in it, compressed reproducibly
Exit status 77 (skipped) when a checking tool is not installed.
"""
import argparse
import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
from pathlib import Path

SKIP = 77
GUI = "tarvenholtix-dbf-repair"
CLI = "dbfrepair"
DATA = "share/tarvenholtix-dbf-repair"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def need(*tools):
    missing = [tool for tool in tools if not shutil.which(tool)]
    if missing:
        print(f"SKIP: {', '.join(missing)} not installed (scripts/bootstrap installs it)")
        sys.exit(SKIP)


def install(args, prefix):
    result = subprocess.run([args.cmake, "--install", args.build, "--prefix", str(prefix)],
                            capture_output=True, text=True)
    check(result.returncode == 0, f"cmake --install failed:\n{result.stderr}")


def headless_environment():
    """No display of any kind: --help and --version must not need one."""
    env = {key: value for key, value in os.environ.items()
           if key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env["LC_ALL"] = "C.UTF-8"
    return env


def run(argv, **kwargs):
    return subprocess.run([str(part) for part in argv], capture_output=True, text=True, timeout=60,
                          env=headless_environment(), **kwargs)


def check_programs(args, root):
    prefix = root / "usr-local"
    install(args, prefix)
    for relative in (f"bin/{GUI}", f"bin/{CLI}", f"{DATA}/help/index.html", f"{DATA}/help/toc.hhc",
                     f"share/man/man1/{GUI}.1.gz", f"share/applications/{args.desktop_id}.desktop",
                     f"share/metainfo/{args.desktop_id}.metainfo.xml",
                     f"share/icons/hicolor/scalable/apps/{args.desktop_id}.svg"):
        check((prefix / relative).is_file(), f"not installed: {relative}")
    check(not list((prefix / "bin").glob("*.chm")) and not (prefix / "bin/help").exists(),
          "the help is still installed beside the programs")

    def wizard_command_line(gui):
        cases = [  # arguments, status, what stdout starts with, what stderr holds
            (["--version"], 0, f"{GUI} {args.version}\n", ""),
            (["--help"], 0, f"Usage: {GUI} ", ""),
            (["-h"], 0, f"Usage: {GUI} ", ""),
            (["table.dbf", "--version"], 0, f"{GUI} {args.version}\n", ""),
            (["--frobnicate"], 2, "", "unknown option '--frobnicate'"),
            (["-x", "--help"], 0, f"Usage: {GUI} ", ""),
            (["one.dbf", "two.dbf"], 2, "", "one table at a time"),
        ]
        for arguments, status, stdout, stderr in cases:
            result = run([gui, *arguments])
            check(result.returncode == status,
                  f"{GUI} {' '.join(arguments)}: status {result.returncode}, expected {status}\n{result.stderr}")
            check(result.stdout.startswith(stdout) and (stdout or not result.stdout),
                  f"{GUI} {' '.join(arguments)} printed {result.stdout!r}")
            check(stderr in result.stderr and (stderr or not result.stderr),
                  f"{GUI} {' '.join(arguments)} said on stderr {result.stderr!r}")
            if status == 2:
                check(f"Try '{GUI} --help'" in result.stderr, "a refused command line does not point at --help")

    def versions(bin_dir):
        wizard_command_line(bin_dir / GUI)
        result = run([bin_dir / CLI, "--version"])
        check(result.returncode == 0 and args.version in result.stdout,
              f"{CLI} --version: status {result.returncode}, {result.stdout!r} {result.stderr!r}")

    versions(prefix / "bin")
    # The whole installation moves: the programs run, and the wizard finds
    # its help from its own folder (the Qt test case, on the real tree).
    moved = root / "moved" / "elsewhere"
    moved.parent.mkdir()
    prefix.rename(moved)
    versions(moved / "bin")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", TARVEN_INSTALLED_PROGRAM_DIR=str(moved / "bin"))
    result = subprocess.run([args.desktop_start_test, "installedProgramFindsItsHelp"], env=env,
                            capture_output=True, text=True, timeout=120)
    check(result.returncode == 0 and "SKIP" not in result.stdout,
          f"the moved installation's help was not found:\n{result.stdout}{result.stderr}")


def png_size(path):
    header = path.read_bytes()[:24]
    check(header[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG file")
    return struct.unpack(">II", header[16:24])


def desktop_entry(path):
    entry, group = {}, None
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.startswith("["):
            group = line
        elif "=" in line and group == "[Desktop Entry]":
            key, value = line.split("=", 1)
            entry[key] = value
    return entry


def check_desktop(args, root):
    need("desktop-file-validate", "appstreamcli")
    prefix = root / "prefix"
    install(args, prefix)
    desktop = prefix / f"share/applications/{args.desktop_id}.desktop"
    metainfo = prefix / f"share/metainfo/{args.desktop_id}.metainfo.xml"

    result = run(["desktop-file-validate", desktop])
    check(result.returncode == 0 and not result.stdout.strip() and not result.stderr.strip(),
          f"desktop-file-validate:\n{result.stdout}{result.stderr}")
    result = run(["appstreamcli", "validate", "--no-net", "--explain", metainfo])
    check(result.returncode == 0, f"appstreamcli validate:\n{result.stdout}{result.stderr}")

    entry = desktop_entry(desktop)
    check(entry.get("Exec") == f"{GUI} %f", f"Exec={entry.get('Exec')}")
    check((prefix / "bin" / entry["Exec"].split()[0]).is_file(), "Exec names no installed program")
    check("application/x-dbf" in entry.get("MimeType", "").split(";"), "the entry does not open .dbf tables")
    mime_database = Path("/usr/share/mime/packages/freedesktop.org.xml")
    if mime_database.is_file():
        check('type="application/x-dbf"' in mime_database.read_text(encoding="utf-8"),
              "shared-mime-info does not know application/x-dbf")
    check(entry.get("Icon") == args.desktop_id, f"Icon={entry.get('Icon')}")
    icons = prefix / "share/icons/hicolor"
    check((icons / f"scalable/apps/{args.desktop_id}.svg").is_file(), "no scalable icon")
    pngs = sorted(icons.glob(f"*/apps/{args.desktop_id}.png"))
    check(pngs, "no PNG icons")
    for png in pngs:
        width, height = png_size(png)
        check(f"{width}x{height}" == png.parent.parent.name, f"{png} is {width}x{height}")

    component = ElementTree.parse(metainfo).getroot()
    check(component.findtext("id") == args.desktop_id, f"metainfo id {component.findtext('id')}")
    check(component.findtext("launchable") == desktop.name, "the metainfo launches another desktop entry")
    binaries = {element.text for element in component.iter("binary")}
    check(binaries == {GUI, CLI}, f"the metainfo provides {binaries}")
    check(component.find("content_rating") is not None, "no content rating")
    releases = [release.get("version") for release in component.iter("release")]
    check(releases[:1] == [args.version], f"latest release {releases[:1]}, project version {args.version}")


def check_man(args, root):
    need("man", "groff")
    prefix = root / "prefix"
    install(args, prefix)
    page = prefix / f"share/man/man1/{GUI}.1.gz"
    raw = page.read_bytes()
    # gzip -n: no file name (flag byte), no time stamp; -9: best compression.
    check(raw[:2] == b"\x1f\x8b" and raw[3] & 0x08 == 0, "the manual page's gzip header keeps a file name")
    check(raw[4:8] == b"\0\0\0\0", "the manual page's gzip header keeps a time stamp")
    check(raw[8] == 2, "the manual page is not compressed with -9")
    source = gzip.decompress(raw).decode("utf-8")

    result = run(["man", "--warnings", "-l", page], stdin=subprocess.DEVNULL)
    check(result.returncode == 0 and not result.stderr.strip(), f"man --warnings:\n{result.stderr}")
    result = run(["groff", "-man", "-ww", "-z"], input=source)
    check(result.returncode == 0 and not result.stderr.strip(), f"groff -ww:\n{result.stderr}")

    env = dict(headless_environment(), MANWIDTH="200", MAN_KEEP_FORMATTING="0")
    rendered = subprocess.run(["man", "-l", str(page)], capture_output=True, text=True, env=env,
                              check=True).stdout
    rendered = re.sub(r".\x08", "", rendered)  # overstrike, should a pager style leak in
    help_text = run([prefix / "bin" / GUI, "--help"]).stdout
    options = set(re.findall(r"(?<![\w-])(--?[A-Za-z][\w-]*|--)(?![\w-])", help_text.split("Options:")[1]))
    check({"-h", "--help", "--version", "--"} <= options, f"--help lists {sorted(options)}")
    for option in sorted(options):
        check(re.search(r"(?<![\w-])" + re.escape(option) + r"(?![\w-])", rendered),
              f"the manual page does not mention {option}")
    check(f"{GUI} {args.version}" in rendered, "the manual page does not carry the version")
    check("dbfrepair(1)" in rendered, "the manual page does not point at dbfrepair(1)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("check", choices=["programs", "desktop", "man"])
    parser.add_argument("--build", required=True, help="the build folder to install from")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--version", required=True, help="the project's version")
    parser.add_argument("--desktop-id", required=True)
    parser.add_argument("--desktop-start-test", help="the DesktopStartTest program (tests/ui)")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="install-test-") as folder:
        try:
            {"programs": check_programs, "desktop": check_desktop, "man": check_man}[args.check](args, Path(folder))
        except Failure as failure:
            print(f"FAIL: {failure}")
            return 1
    print(f"PASS: {args.check}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
