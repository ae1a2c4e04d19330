"""Reads the program's vCards with an independent reader (python3-vobject) and checks that
every card parses and carries the values of its address.

usage: check_vcards.py VCARD_SAMPLES_PROGRAM WORKDIR"""
import base64
import json
import os
import subprocess
import sys
import tempfile
import uuid

import vobject

PREFIXES = {"A-": "Österreich", "CH ": "Schweiz", "D-": "Detschland"}


def split_postcode(plz, land):
    for prefix, country in PREFIXES.items():
        if plz.upper().startswith(prefix):
            return plz[len(prefix):], land or country
    return plz, land


def first(card, name):
    items = card.contents.get(name.lower(), [])
    return items[0] if items else None


def types(prop):
    found = []
    for value in prop.params.get("TYPE", []):
        found += [t.lower() for t in value.split(",")]
    return found


def photo_bytes(prop, raw):
    value = prop.value
    if isinstance(value, bytes):
        return value
    if value.startswith("data:"):
        # vobject cuts a data URI at its comma: take the value from the unfolded card text.
        for line in raw.split("\r\n"):
            if line.upper().startswith("PHOTO:DATA:"):
                return base64.b64decode(line.split(",", 1)[1])
    return base64.b64decode(value)


def check(card, raw, row, photo, version, failures):
    label = f"{version} card {row['Zuname'] or row['Firma']}"

    def expect(what, got, want):
        if got != want:
            failures.append(f"{label}: {what}: {got!r} != {want!r}")

    firm = row["Geschlecht"] == "2"
    n = card.n.value
    expect("N family", n.family, row["Zuname"])
    expect("N given", n.given, row["Vorname"])
    expect("N prefix", n.prefix, row["Titel"])
    fn = " ".join(p for p in (row["Titel"], row["Vorname"], row["Zuname"]) if p)
    expect("FN", card.fn.value, row["Firma"] if firm else fn)
    if version == "4.0":
        kind = first(card, "KIND")
        expect("KIND", kind.value if kind else "", "org" if firm else "")
        gender = first(card, "GENDER")
        want = "" if firm else ("F" if row["Geschlecht"] == "1" else "M")
        expect("GENDER", gender.value if gender else "", want)
    org = first(card, "ORG")
    if row["Firma"] or row["Abteilung"]:
        units = org.value if isinstance(org.value, list) else [org.value]
        expect("ORG", units[:2] if row["Abteilung"] else units[:1],
               [row["Firma"], row["Abteilung"]] if row["Abteilung"] else [row["Firma"]])
    else:
        expect("ORG", org, None)
    title = first(card, "TITLE")
    expect("TITLE", title.value if title else "", row["Position"])
    # The UID is the name-based UUID of the book's name and the record number.
    uid = first(card, "UID")
    expect("UID", uid.value if uid else "", uuid.uuid5(uuid.NAMESPACE_URL, row["uid"]).urn)
    adr = first(card, "ADR")
    code, country = split_postcode(row["PLZ"], row["Land"])
    if any(row[c] for c in ("Straße", "PLZ", "Ort", "Land")):
        expect("ADR street", adr.value.street, row["Straße"])
        expect("ADR city", adr.value.city, row["Ort"])
        expect("ADR code", adr.value.code, code)
        expect("ADR country", adr.value.country, country)
        # A firm's address, or a person's at a firm, is a work address.
        expect("ADR type", types(adr), ["work" if firm or row["Firma"] else "home"])
    else:
        expect("ADR", adr, None)
    phones = {}
    for tel in card.contents.get("tel", []):
        t = types(tel)
        # A firm's numbers are all work numbers; the one kept in TelefonPrivat says so.
        column = tel.params.get("X-QUORVANE", [""])[0]
        if firm:
            expect("TEL home type of a firm", "home" in t, False)
        key = column or ("Fax" if "fax" in t else "TelefonDienst" if "work" in t
                         else "TelefonPrivat")
        phones[key] = tel.value
    for key in ("TelefonPrivat", "TelefonDienst", "Fax"):
        expect(key, phones.get(key, ""), row[key])
    for name, column in (("EMAIL", "EMail"), ("URL", "URL"), ("NOTE", "Hinweis")):
        prop = first(card, name)
        expect(name, prop.value if prop else "", row[column])
    # Kennung is a list of categories, separated by commas.
    categories = first(card, "CATEGORIES")
    expect("CATEGORIES", categories.value if categories else [],
           row["Kennung"].split(",") if row["Kennung"] else [])
    pic = first(card, "PHOTO")
    expect("PHOTO", photo_bytes(pic, raw) if pic else None, photo if row["photo"] else None)


def main():
    program, workdir = sys.argv[1], sys.argv[2]
    os.makedirs(workdir, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=workdir) as out:
        subprocess.run([program, out], check=True)
        with open(os.path.join(out, "expected.json"), encoding="utf-8") as f:
            rows = json.load(f)
        with open(os.path.join(out, "photo.png"), "rb") as f:
            photo = f.read()
        failures = []
        for version in ("4.0", "3.0"):
            with open(os.path.join(out, f"cards-{version}.vcf"), encoding="utf-8",
                      newline="") as f:
                text = f.read()
            for number, line in enumerate(text.split("\r\n")[:-1], 1):
                if len(line.encode("utf-8")) > 75:
                    failures.append(f"{version} line {number} longer than 75 octets")
            cards = list(vobject.readComponents(text))
            if len(cards) != len(rows):
                failures.append(f"{version}: {len(cards)} cards read, {len(rows)} written")
                continue
            raws = text.replace("\r\n ", "").split("BEGIN:VCARD")[1:]
            for card, raw, row in zip(cards, raws, rows):
                check(card, raw, row, photo, version, failures)
        for failure in failures:
            print(failure)
        print(f"{len(failures)} differences")
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
