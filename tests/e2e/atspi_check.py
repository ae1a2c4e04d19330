#!/usr/bin/python3
"""Reads one window of the running program as a screen reader does, over the AT-SPI bus.

    atspi_check.py <application> <caption regex> <window kind>

Checks that every field and button has a name that says what it is (the table below names
the ones that matter most), that every text field is labelled by its label, that the window
is a window (not a "filler") and, for the kinds that have one, that Tab walks the window in
its reading order. Prints what is wrong and exits 1; exits 0 when all holds.
"""
import re
import subprocess
import sys
import time

import pyatspi

FIELDS = ("text", "password text")
NAMED = FIELDS + ("push button", "check box", "radio button", "list", "image")

MAIN_FIELDS = ["Zuname", "Vorname", "Titel", "Firma", "Abteilung", "Position", "Straße / Nr.",
               "Int.PLZ", "Ort", "Land", "Telefon (privat)", "Telefon (Dienst)", "Fax", "E-Mail",
               "URL", "Kennung", "Hinweis"]
ENTRY_TAB = (["Zuname", "Vorname", "Männlich", "Titel", "Firma", "Abteilung", "Position",
              "Straße / Nr.", "Int.PLZ", "Ort", "Land", "Foto auswählen", "Telefon (privat)",
              "Telefon (Dienst)", "Fax", "E-Mail", "URL", "Kennung", "Hinweis", "Abbrechen",
              "Weiter", "Beenden"])

# Per window kind: (role, name) pairs that must be there, and the Tab order from the first
# control on (None: not checked in this window).
WINDOWS = {
    "konfig": {
        "names": [("password text", "Paßwort zum Starten des Quorvanes"),
                  ("password text", "Bestätigung"),
                  ("password text", "Paßwort zum Konfigurieren des Quorvanes"),
                  ("radio button", "Ja"), ("radio button", "Nein"),
                  ("push button", "Abbrechen"), ("push button", "O K")],
        "tab": ["Paßwort zum Starten des Quorvanes", "Bestätigung",
                "Paßwort zum Konfigurieren des Quorvanes", "Bestätigung", "Abbrechen", "O K",
                "Nein"],
    },
    "start": {"names": [("push button", "Start"), (None, "Quorvane")], "tab": None},
    "main": {
        "names": [("text", n) for n in MAIN_FIELDS] +
                 [(None, "Geschlecht"), ("radio button", "Männlich"),
                  ("check box", "Foto Vorschau"), ("push button", "Foto zeigen"),
                  ("push button", "Vorhandene Adreßbuch-Datei öffnen"),
                  ("push button", "Hilfe")],
        "tab": ["Zuname", "Vorname", "Männlich", "Titel", "Firma", "Abteilung", "Position",
                "Straße / Nr.", "Int.PLZ", "Ort", "Land", "Foto Vorschau", "Foto zeigen",
                "Telefon (privat)"],
    },
    "newuser": {
        "names": [("text", "Benutzername"), ("password text", "Paßwort"),
                  ("password text", "Bestätigung"), ("push button", "Abbrechen"),
                  ("push button", "O K")],
        "tab": None,
    },
    "signin": {
        "names": [("text", "Benutzername"), ("password text", "Paßwort"),
                  ("push button", "Abbrechen"), ("push button", "O K")],
        "tab": ["Benutzername", "Paßwort", "Abbrechen", "O K"],
    },
    "entry": {
        "names": [("text", n) for n in MAIN_FIELDS] +
                 [(None, "Geschlecht"), ("push button", "Foto auswählen"),
                  ("check box",
                   "Zuname in Großbuchstaben, Vorname mit großem Anfangsbuchstaben")],
        "tab": ENTRY_TAB[:1] + ["Zuname in Großbuchstaben, Vorname mit großem "
                                "Anfangsbuchstaben"] + ENTRY_TAB[1:],
    },
    "change": {
        "names": [("text", n) for n in MAIN_FIELDS] + [(None, "Geschlecht")],
        # "Weiter" is off while one address is changed.
        "tab": [name for name in ENTRY_TAB if name != "Weiter"],
    },
    "search": {
        "names": [("text", "Feld Zuname"), ("text", "Feld Straße / Nr."),
                  ("check box", "Zuname nicht"), ("check box", "Zuname enthält"),
                  ("check box", "Zuname gleich"), ("check box", "Ort gleich"),
                  ("check box", "Hinweis enthält"),
                  ("check box", "Geschlecht / Firma ignorieren"),
                  ("push button", "Suchen"), ("push button", "Abbrechen")],
        # Each row reads its boxes, then its field; the focus starts in the first field.
        "tab": ["Feld Zuname", "Vorname nicht", "Vorname enthält", "Vorname gleich",
                "Feld Vorname"],
    },
    "result": {
        "names": [("text", n) for n in ["Zuname/Firma"] + MAIN_FIELDS[1:]] +
                 [("push button", "Zurüch zum Hauptformular"),
                  ("push button", "Letzte gefundene Adresse"), (None, "Geschlecht")],
        "tab": None,
    },
}

problems = []


def states(acc):
    return set(acc.getState().getStates())


def walk(acc):
    yield acc
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def find_window(app_name, caption):
    pattern = re.compile(caption)
    desktop = pyatspi.Registry.getDesktop(0)
    for _ in range(150):
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is None or app.name != app_name:
                continue
            for j in range(app.childCount):
                window = app.getChildAtIndex(j)
                if window is not None and pattern.search(window.name or "") and \
                        pyatspi.STATE_SHOWING in states(window):
                    return window
        time.sleep(0.2)
    return None


def labelled_by(acc):
    for relation in acc.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            return [relation.getTarget(i) for i in range(relation.getNTargets())]
    return []


def focused(window):
    for acc in walk(window):
        if pyatspi.STATE_FOCUSED in states(acc) and acc.getRoleName() != "frame":
            return acc
    return None


def check_names(window, kind):
    role = window.getRoleName()
    if role not in ("frame", "dialog", "window"):
        problems.append(f"the window is read as \"{role}\"")
    present = set()
    for acc in walk(window):
        role = acc.getRoleName()
        present.add((role, acc.name))
        present.add((None, acc.name))
        if role in NAMED and not (acc.name or "").strip() and pyatspi.STATE_SHOWING in states(acc):
            parent = acc.parent.name if acc.parent else ""
            problems.append(f"a {role} in \"{parent}\" without a name: {acc.description!r}")
        if role in FIELDS:
            labels = labelled_by(acc)
            if not labels:
                problems.append(f"field \"{acc.name}\" has no label")
            elif labels[0].name != acc.name:
                problems.append(f"field \"{acc.name}\" labelled by \"{labels[0].name}\"")
    for wanted in WINDOWS[kind]["names"]:
        if wanted not in present:
            problems.append(f"no {wanted[0] or 'control'} \"{wanted[1]}\"")


def check_tab_order(window, kind):
    order = WINDOWS[kind]["tab"]
    if not order:
        return
    first = next((acc for acc in walk(window) if acc.name == order[0] and
                  acc.getRoleName() in NAMED), None)
    if first is None:
        problems.append(f"no \"{order[0]}\" to start the Tab walk")
        return
    current = focused(window)
    if current is None or current.name != order[0]:
        first.queryComponent().grabFocus()
        current = wait_focus(window, None)
    walked = [current.name if current else None]
    for _ in order[1:]:
        subprocess.run(["xdotool", "key", "Tab"], check=True)
        current = wait_focus(window, walked[-1])
        walked.append(current.name if current else None)
    if walked != order:
        problems.append(f"Tab walks {walked}, expected {order}")


def wait_focus(window, previous):
    acc = None
    for _ in range(40):
        acc = focused(window)
        if acc is not None and acc.name != previous:
            return acc
        time.sleep(0.05)
    return acc


def main():
    app_name, caption, kind = sys.argv[1:4]
    window = find_window(app_name, caption)
    if window is None:
        print(f"FAIL: no window \"{caption}\" of {app_name} on the AT-SPI bus")
        return 1
    check_names(window, kind)
    check_tab_order(window, kind)
    for problem in problems:
        print(f"FAIL ({kind}): {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
