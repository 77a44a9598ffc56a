#!/usr/bin/env python3
"""Builds the Debian package with CPack and checks it: its fields and
dependencies, its files (stripped programs, copyright, changelog, manual
pages), both programs run from the unpacked package, and lintian finds
nothing that the package's overrides do not name.
Exit status 77 (skipped) when a packaging tool is not installed.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # nothing of the test's own lands in the source tree

from check_install import Failure, check  # noqa: E402

SKIP = 77
PACKAGE = "tarvenholtix-dbf-repair"


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", deb, name], capture_output=True, text=True, check=True).stdout.strip()


def is_stripped(path):
    sections = subprocess.run(["readelf", "-S", "-W", path], capture_output=True, text=True, check=True).stdout
    return ".symtab" not in sections and ".debug_info" not in sections


def check_package(args, work):
    result = subprocess.run([args.cpack, "--config", str(Path(args.build) / "CPackConfig.cmake"), "-B", str(work)],
                            capture_output=True, text=True, timeout=600)
    check(result.returncode == 0, f"cpack failed:\n{result.stdout}{result.stderr}")
    debs = list(work.glob("*.deb"))
    check(len(debs) == 1, f"cpack made {debs}")
    deb = debs[0]
    print(f"package: {deb.name}")

    check(field(deb, "Package") == PACKAGE, f"Package: {field(deb, 'Package')}")
    check(field(deb, "Version") == args.version, f"Version: {field(deb, 'Version')}")
    depends = {entry.split()[0] for entry in field(deb, "Depends").split(", ")}
    for runtime in ("libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6svg6", "libc6", "libstdc++6"):
        check(runtime in depends, f"Depends lacks {runtime}: {field(deb, 'Depends')}")

    root = work / "root"
    subprocess.run(["dpkg-deb", "-x", str(deb), str(root)], check=True)
    usr = root / "usr"
    for relative in ("bin/dbfrepair", f"bin/{PACKAGE}", f"share/doc/{PACKAGE}/copyright",
                     f"share/doc/{PACKAGE}/changelog.gz", f"share/man/man1/{PACKAGE}.1.gz",
                     f"share/lintian/overrides/{PACKAGE}", f"share/{PACKAGE}/help/index.html"):
        check((usr / relative).is_file(), f"the package lacks /usr/{relative}")
    for program in ("dbfrepair", PACKAGE):
        check(is_stripped(usr / "bin" / program), f"/usr/bin/{program} is not stripped")
        # Qt and the other libraries come from the system.
        env = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        result = subprocess.run([str(usr / "bin" / program), "--version"], capture_output=True, text=True,
                                timeout=60, env=env)
        check(result.returncode == 0 and f"{program} {args.version}" in result.stdout,
              f"/usr/bin/{program} --version: status {result.returncode}: {result.stdout!r} {result.stderr!r}")

    # Warnings and errors fail; lintian's informational tags are not shown by default.
    result = subprocess.run(["lintian", "--fail-on", "error,warning", str(deb)], capture_output=True, text=True,
                            timeout=600)
    tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
    check(result.returncode == 0 and not tags,
          "lintian found tags the overrides do not name (res/debian/lintian-overrides):\n" +
          "\n".join(tags or [result.stdout + result.stderr]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the configured and built build folder")
    parser.add_argument("--cpack", default="cpack")
    parser.add_argument("--version", required=True, help="the project's version")
    args = parser.parse_args()
    missing = [tool for tool in ("dpkg-deb", "dpkg-shlibdeps", "fakeroot", "lintian", "readelf")
               if not shutil.which(tool)]
    if missing:
        print(f"SKIP: {', '.join(missing)} not installed (scripts/bootstrap installs it)")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="package-test-") as folder:
        try:
            check_package(args, Path(folder))
        except Failure as failure:
            print(f"FAIL: {failure}")
            return 1
    print("PASS: package")
    return 0


if __name__ == "__main__":
    sys.exit(main())
