"""Reads the program's vCards with the command-line address book khard: every card, each in a
file of its own in an address-book folder as a sync tool stores them, must be listed.

usage: check_khard.py VCARD_SAMPLES_PROGRAM KHARD WORKDIR"""
import os
import re
import subprocess
import sys
import tempfile


def main():
    program, khard, workdir = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(workdir, exist_ok=True)
    failures = []
    with tempfile.TemporaryDirectory(dir=workdir) as out:
        subprocess.run([program, out], check=True)
        for version in ("4.0", "3.0"):
            with open(os.path.join(out, f"cards-{version}.vcf"), encoding="utf-8",
                      newline="") as f:
                text = f.read()
            cards = ["BEGIN:VCARD\r\n" + c for c in text.split("BEGIN:VCARD\r\n")[1:]]
            uids = sorted(re.search(r"\r\nUID:([^\r]*)\r\n", c).group(1) for c in cards)
            # A throwaway configuration, cache and address book; nothing of the user's.
            home = os.path.join(out, f"home-{version}")
            book = os.path.join(home, "book")
            os.makedirs(book)
            for number, card in enumerate(cards):
                with open(os.path.join(book, f"{number}.vcf"), "w", encoding="utf-8",
                          newline="") as f:
                    f.write(card)
            config = os.path.join(home, "khard.conf")
            with open(config, "w", encoding="utf-8") as f:
                f.write(f"[addressbooks]\n[[test]]\npath = {book}\n\n[general]\ndebug = no\n"
                        "default_action = list\neditor = /bin/false\nmerge_editor = /bin/false\n")
            env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home, XDG_CACHE_HOME=home,
                       LANG="C.UTF-8", LC_ALL="C.UTF-8")
            run = subprocess.run([khard, "-c", config, "list", "--parsable"], env=env,
                                 capture_output=True, text=True)
            if run.returncode != 0 or run.stderr.strip():
                failures.append(f"{version}: khard says: {run.stderr.strip()} "
                                f"(exit {run.returncode})")
            listed = sorted(line.split("\t")[0] for line in run.stdout.splitlines() if line)
            if listed != uids:
                failures.append(f"{version}: khard lists {listed}, the file has {uids}")
    for failure in failures:
        print(failure)
    print(f"{len(failures)} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
