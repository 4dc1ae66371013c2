"""The folder tests/e2e/sandbox makes for one run (its test CA, the host
certificates, the home folder), and what a test builds into it."""

import os
import subprocess
import tempfile

# Empty outside the sandbox: the tests are meant to run inside it.
SANDBOX = os.environ.get("ZV_SANDBOX", "")


def compiled_library(name, source):
    """A shared library built from the C `source`, once per sandbox run: small
    stand-ins for the shell's libraries in update archives."""
    folder = os.path.join(SANDBOX or tempfile.gettempdir(), "libraries")
    library = os.path.join(folder, name + ".so")
    if not os.path.exists(library):
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name + ".c"), "w") as f:
            f.write(source)
        subprocess.run(["cc", "-shared", "-fPIC", "-o", library, os.path.join(folder, name + ".c")],
                       check=True)
    return library
