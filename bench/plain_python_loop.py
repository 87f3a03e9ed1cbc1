#!/usr/bin/env python3
# The plainest loop a sysop would write with Python's zipfile: each ZIP's DESC.SDI and
# FILE_ID.DIZ (any case) read and appended after the archive's name, as they are.
#   plain_python_loop.py LIST FOLDER
import os
import sys
import zipfile

WANTED = ("DESC.SDI", "FILE_ID.DIZ")

folder = sys.argv[2]
with open(sys.argv[1], "ab") as out:
    for name in sorted(os.listdir(folder)):
        if not name.upper().endswith(".ZIP"):
            continue
        try:
            with zipfile.ZipFile(os.path.join(folder, name)) as archive:
                for info in archive.infolist():
                    if info.filename.upper() in WANTED:
                        out.write(name.upper().encode() + b"\r\n" + archive.read(info))
        except (zipfile.BadZipFile, NotImplementedError, OSError):
            pass
