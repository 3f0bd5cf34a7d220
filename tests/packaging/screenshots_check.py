#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every screenshot an AppStream file names is one of ours, a PNG as large as the file says.
usage: screenshots_check.py METAINFO SCREENSHOT_DIR"""
import os
import struct
import sys
import xml.etree.ElementTree as ET

images = ET.parse(sys.argv[1]).findall("./screenshots/screenshot/image")
if not images:
    sys.exit("no screenshots in " + sys.argv[1])
for image in images:
    path = os.path.join(sys.argv[2], image.text.rsplit("/", 1)[-1])
    if not os.path.exists(path):
        sys.exit("%s names %s, which packaging/screenshots does not have" % (sys.argv[1], image.text))
    with open(path, "rb") as f:
        head = f.read(24)
    size = struct.unpack(">II", head[16:24])
    wanted = (int(image.get("width")), int(image.get("height")))
    if head[:8] != b"\x89PNG\r\n\x1a\n" or size != wanted:
        sys.exit("%s is not a %dx%d PNG" % (path, *wanted))
print("%d screenshots" % len(images))
