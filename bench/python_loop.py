#!/usr/bin/env python3
# What a sysop might write instead of descpull: the standard zipfile module reads DESC.SDI and
# FILE_ID.DIZ (any case) of each ZIP in the folders given and appends fixed-width entries.
#   python_loop.py LIST FOLDER...
import os
import sys
import zipfile

WANTED = ("DESC.SDI", "FILE_ID.DIZ")

with open(sys.argv[1], "ab") as out:
    for folder in sys.argv[2:]:
        for name in sorted(n for n in os.listdir(folder) if n.upper().endswith(".ZIP")):
            try:
                with zipfile.ZipFile(os.path.join(folder, name)) as archive:
                    lines = []
                    for info in archive.infolist():
                        if info.filename.upper() in WANTED:
                            lines += archive.read(info).decode("cp437").splitlines()
            except (zipfile.BadZipFile, NotImplementedError, OSError):
                continue
            label = name.upper()
            for line in lines:
                out.write(f"{label:<12.12} {line.strip():<60.60}\r\n".encode("cp437"))
                label = ""
