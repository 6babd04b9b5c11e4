#!/usr/bin/env python3
"""A project's image declared wrongly stops its configuration with the reason: a source
that does not exist, a misspelt keyword, no start routine, a name that is not one, a
project without the languages the start-up code needs.

usage: test_misnamed.py TEZMO_ROOT
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = None

PROJECT = """cmake_minimum_required(VERSION 3.25)
set(CMAKE_TOOLCHAIN_FILE {root}/cmake/arm-none-eabi.cmake)
project(misnamed {languages})
set(TEZMO_BOARD ON)
include({root}/cmake/tezmo.cmake)
{call}
"""

CASES = [
    ("tezmo_app_image(app SOURCES app.cpp nosuch.cpp START start_app)",
     r"tezmo_app_image\(app\): no source file .*/nosuch\.cpp"),
    ("tezmo_app_image(app SOURCES app.cpp START start_app CONSLE)",
     r"tezmo_app_image\(app\): unknown arguments 'CONSLE'"),
    ("tezmo_app_image(app SOURCES app.cpp)",
     r"tezmo_app_image\(app\): START names the application's start routine"),
    ("tezmo_app_image(my-app SOURCES app.cpp START start_app)",
     r"tezmo_app_image\(my-app\): an image name is a letter"),
    ("tezmo_app_image(app SOURCES app.cpp START start_app)",
     r"tezmo_app_image\(app\): the project does not enable CXX; .* project\(NAME C CXX ASM\)",
     "C ASM"),
    ("tezmo_app_image(app SOURCES app.cpp START start_app)",
     r"tezmo_app_image\(app\): the project does not enable ASM", "C CXX"),
]


class MisnamedImage(unittest.TestCase):
    def test_each_mistake_stops_the_configuration(self):
        for call, message, *languages in CASES:
            languages = languages[0] if languages else "C CXX ASM"
            with self.subTest(call=call, languages=languages), \
                    tempfile.TemporaryDirectory() as d:
                with open(os.path.join(d, "CMakeLists.txt"), "w") as f:
                    f.write(PROJECT.format(root=ROOT, call=call, languages=languages))
                with open(os.path.join(d, "app.cpp"), "w") as f:
                    f.write('extern "C" void start_app(void) {}\n')
                out = subprocess.run(["cmake", "-S", d, "-B", os.path.join(d, "build")],
                                     capture_output=True, text=True, timeout=120)
                self.assertNotEqual(out.returncode, 0, out.stdout)
                self.assertRegex(re.sub(r"\s+", " ", out.stderr), message)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    ROOT = sys.argv.pop(1)
    unittest.main(verbosity=2)
