"""What an operator might write instead of TALMERO: the whole job in one Python process.

Usage: convert_in_python.py INBOUND OUTBOUND LOGFILE
"""
import os
import sys
import time


def main():
    inbound, outbound, log_path = sys.argv[1:4]
    names = sorted(n for n in os.listdir(inbound) if n.upper().endswith(".SDA"))
    for name in names:
        with open(os.path.join(inbound, name), "rb") as sda:
            data = sda.read()
        data = data.split(b"\x1a", 1)[0]
        lines = data.split(b"\r\n")
        if lines and lines[-1] == b"":
            lines.pop()
        if len(lines) < 2:
            sys.exit("%s: fewer than two lines" % name)
        lines[0], lines[1] = lines[1], lines[0]
        txt_name = os.path.splitext(name)[0].upper() + ".TXT"
        with open(os.path.join(outbound, txt_name), "wb") as txt:
            txt.write(b"".join(line + b"\r\n" for line in lines))
        stamp = time.strftime("%d %b %H:%M:%S")
        with open(log_path, "ab") as log:
            entry = "+ %s TALMERO Processing %s\r\n" % (stamp, os.path.join(inbound, name).lower())
            log.write(entry.encode())


if __name__ == "__main__":
    main()
