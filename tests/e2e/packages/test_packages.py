"""The two packages scripts/package makes, unpacked into scratch roots: their
file lists, the desktop entry and AppStream metadata as the desktop's own
validators see them, the Debian dependencies, the tarball's install script,
and the unpacked program starting as far as its splash window."""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.displays import Display  # noqa: E402
from harness.shell import Shell  # noqa: E402
from harness.waiting import wait_for  # noqa: E402
from harness.x11 import SPLASH, window_with_role  # noqa: E402

PACKAGES = os.path.abspath(sys.argv.pop(1))
IDENTIFIER = "com.duvidozad.zarvio"
ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))


def release_version():
    """ZV_VERSION as CMakeLists.txt sets it."""
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r'^set\(ZV_VERSION "([^"]+)"\)', f.read(), re.M).group(1)


def debian_version(version):
    """A semantic version as a Debian version: the pre-release's "-" sorts
    before the release as "~", a "-" inside an identifier becomes ".", and
    the build metadata's "+" stays."""
    core, plus, build = version.partition("+")
    core, dash, pre = core.partition("-")
    return core + ("~" + pre.replace("-", ".") if dash else "") + plus + build.replace("-", ".")


VERSION = release_version()
DEB_VERSION = debian_version(VERSION)
APP = "libexec/duvidozad-desktop"
ENTRY = "share/applications/duvidozad-desktop.desktop"
METAINFO = "share/metainfo/%s.metainfo.xml" % IDENTIFIER
ICONS = ["share/icons/hicolor/%s/apps/duvidozad-desktop.png" % size
         for size in ("32x32", "128x128", "128x128@2")]
# Every file a package holds, relative to its prefix; anything else there is
# a fault of the install rules.
EXPECTED = sorted(["bin/duvidozad-desktop", APP + "/duvidozad-desktop",
                   APP + "/libduvidozad-shell.so", APP + "/libduvidozad-splash.so", ENTRY,
                   METAINFO] + ICONS)
# The privileged update helper and the marker that lets an update replace the
# folder belong to the self-updating layout only.
HELPER = APP + "/libduvidozad-update-helper.so"
MARKER = APP + "/.self-update-bundle"
# Folders whose whole content belongs to the shell (an update may add files).
OWN_FOLDERS = (APP + "/",)


# Indexes the desktop's own tools write beside installed files.
DESKTOP_CACHES = ("mimeinfo.cache", "icon-theme.cache")


def files_under(root):
    found = []
    for folder, _dirs, names in os.walk(root):
        for name in names:
            if name not in DESKTOP_CACHES:
                found.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(found)


def run(*cmd, **kw):
    return subprocess.run(list(cmd), capture_output=True, text=True, timeout=120, **kw)


def one(pattern):
    found = glob.glob(os.path.join(PACKAGES, pattern))
    if len(found) != 1:
        raise AssertionError("expected one %s in %s, found %s" % (pattern, PACKAGES, found))
    return found[0]


class PackageChecks(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="zv-package-")

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def assert_layout(self, prefix, self_updating):
        files = files_under(prefix)
        self.assertEqual(HELPER in files, self_updating, "update helper")
        self.assertEqual(MARKER in files, self_updating, "bundle marker")
        extra = [f for f in files if f not in EXPECTED and not f.startswith(OWN_FOLDERS)]
        self.assertEqual(extra, [], "files the package should not hold")
        self.assertEqual([f for f in EXPECTED if f not in files], [], "files missing")
        link = os.path.join(prefix, "bin/duvidozad-desktop")
        self.assertTrue(os.path.islink(link))
        self.assertEqual(os.path.realpath(link),
                         os.path.realpath(os.path.join(prefix, APP, "duvidozad-desktop")))
        self.assertTrue(os.access(link, os.X_OK))

    def assert_valid_entry(self, path, exec_program):
        check = run("desktop-file-validate", path)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        with open(path) as f:
            lines = f.read().splitlines()
        self.assertIn("MimeType=x-scheme-handler/duvidozad;", lines)
        # The desktop lists the application among those with notices, under
        # the per-application switch.
        self.assertIn("X-GNOME-UsesNotifications=true", lines)
        self.assertIn("Exec=%s %%u" % exec_program, lines)

    def assert_valid_metainfo(self, path):
        check = run("appstreamcli", "validate", "--no-net", "--pedantic", path)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        tree = ET.parse(path).getroot()
        self.assertEqual(tree.findtext("id"), IDENTIFIER)
        self.assertEqual(tree.findtext("name"), "The Zarvio")
        self.assertEqual(tree.findtext("launchable"), "duvidozad-desktop.desktop")
        self.assertEqual([m.text for m in tree.iter("mediatype")], ["x-scheme-handler/duvidozad"])
        self.assertEqual([r.get("version") for r in tree.iter("release")], [VERSION])
        self.assertEqual(len(tree.findall("screenshots/screenshot")), 2)
        self.assertIsNotNone(tree.find("content_rating"))

    def assert_splash_appears(self, program):
        with Shell(program) as shell:
            self.assertIsNotNone(wait_for(lambda: window_with_role(SPLASH), 20),
                                 "the unpacked program never showed its splash")
            self.assertIsNone(shell.proc.poll())

    def test_debian_package(self):
        deb = one("duvidozad-desktop_%s_*.deb" % DEB_VERSION)
        fields = {}
        for name in ("Package", "Version", "Depends"):
            fields[name] = run("dpkg-deb", "-f", deb, name).stdout.strip()
        self.assertEqual(fields["Package"], "duvidozad-desktop")
        self.assertEqual(fields["Version"], DEB_VERSION)
        self.assertEqual(run("dpkg", "--validate-version", DEB_VERSION).returncode, 0)
        depends = [d.strip().split(" ")[0] for d in fields["Depends"].split(",")]
        # The libraries come from dpkg-shlibdeps, the launcher program, the
        # web pages' sandbox and what WebKit loads at run time (a
        # dictionary, PipeWire capture) by hand.
        for needed in ("xdg-utils", "bubblewrap", "xdg-dbus-proxy", "libwebkit2gtk-4.1-0",
                       "libgtk-3-0", "libc6", "hunspell-en-us", "gstreamer1.0-pipewire"):
            self.assertIn(needed, depends)

        root = os.path.join(self.scratch, "root")
        unpack = run("dpkg-deb", "-x", deb, root)
        self.assertEqual(unpack.returncode, 0, unpack.stderr)
        self.assertEqual(os.listdir(root), ["usr"], "the package writes outside /usr")
        prefix = os.path.join(root, "usr")
        self.assert_layout(prefix, self_updating=False)
        self.assert_valid_entry(os.path.join(prefix, ENTRY), "duvidozad-desktop")
        self.assert_valid_metainfo(os.path.join(prefix, METAINFO))
        self.assert_splash_appears(os.path.join(prefix, "bin/duvidozad-desktop"))

    def test_self_updating_tarball_and_its_install_script(self):
        tarball = one("duvidozad-desktop-%s-linux-*.tar.gz" % VERSION)
        top = os.path.basename(tarball)[:-len(".tar.gz")]
        unpacked = os.path.join(self.scratch, "unpacked")
        os.makedirs(unpacked)
        self.assertEqual(run("tar", "-xzf", tarball, "-C", unpacked).returncode, 0)
        self.assertEqual(os.listdir(unpacked), [top], "the tarball has more than one top folder")
        tree = os.path.join(unpacked, top)
        script = os.path.join(tree, "install.sh")
        self.assertTrue(os.access(script, os.X_OK))
        os.unlink(script)
        self.assert_layout(tree, self_updating=True)
        self.assert_valid_metainfo(os.path.join(tree, METAINFO))

        # The install script puts the tree under ~/.local of a scratch home;
        # the unpacked copy is restored so the script can run from it.
        subprocess.run(["tar", "-xzf", tarball, "-C", unpacked, top + "/install.sh"], check=True)
        home = os.path.join(self.scratch, "home dir")
        os.makedirs(home)
        env = dict(os.environ, HOME=home)
        installed = run(script, env=env)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        local = os.path.join(home, ".local")
        self.assert_layout(local, self_updating=True)
        program = os.path.join(local, "bin/duvidozad-desktop")
        # The entry names the program by its full path, quoted for the space.
        self.assert_valid_entry(os.path.join(local, ENTRY), '"%s"' % program)
        self.assert_valid_metainfo(os.path.join(local, METAINFO))
        # The folder the self-update replaces belongs to the user.
        self.assertTrue(os.access(os.path.join(local, APP), os.W_OK))
        self.assert_splash_appears(program)

        # Installing again replaces the folder; uninstalling removes it all.
        self.assertEqual(run(script, env=env).returncode, 0)
        self.assert_layout(local, self_updating=True)
        removed = run(script, "--uninstall", env=env)
        self.assertEqual(removed.returncode, 0, removed.stderr)
        self.assertEqual(files_under(local), [])


if __name__ == "__main__":
    with Display():
        unittest.main(verbosity=2)
