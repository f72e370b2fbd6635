#!/usr/bin/python3
"""What a screen reader finds in the running bmp565-gui, through AT-SPI.

Prints the path field and the text area as an AT-SPI client sees them (role,
name, interfaces, text, caret, selection), then, with --edit TEXT, inserts
TEXT at the start of the area through the editable-text interface and
prints the area's first line again. Exits 1 when the application or either
control cannot be found.
    atspi_dump.py [--edit TEXT]
"""
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# get_text_iface and the like are the names Debian 12's libatspi documents.
warnings.filterwarnings("ignore", category=DeprecationWarning)


def find_app(name, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == name:
                return app
        time.sleep(0.2)
    return None


def walk(node, depth=0):
    yield node, depth
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child, depth + 1)


def describe(node):
    fields = {"role": node.get_role_name(), "name": node.get_name()}
    text = node.get_text_iface()
    if text is not None:
        count = Atspi.Text.get_character_count(node)
        fields["characters"] = count
        fields["text"] = Atspi.Text.get_text(node, 0, min(count, 60))
        fields["caret"] = Atspi.Text.get_caret_offset(node)
        selections = Atspi.Text.get_n_selections(node)
        if selections:
            r = Atspi.Text.get_selection(node, 0)
            fields["selection"] = (r.start_offset, r.end_offset)
        else:
            fields["selection"] = None
    fields["editable"] = node.get_editable_text_iface() is not None
    states = node.get_state_set()
    fields["states"] = [s for s in ("editable", "multi-line", "focusable", "focused")
                        if states.contains(getattr(Atspi.StateType, s.upper().replace("-", "_")))]
    return fields


def main():
    app = find_app("bmp565-gui")
    if app is None:
        print("bmp565-gui is not on the accessibility bus")
        return 1
    area = path = None
    for node, _ in walk(app):
        if node.get_name() == "Конвертация JPEG в 16 bit HEX для Nokia 1616" and node.get_text_iface() is not None:
            area = node
        if node.get_name() == "Введите путь к BMP (ТОЛЬКО 24бит)" and node.get_text_iface() is not None:
            path = node
    print("path field:", describe(path) if path else None)
    print("text area:", describe(area) if area else None)
    if area is None or path is None:
        return 1
    if len(sys.argv) == 3 and sys.argv[1] == "--edit":
        Atspi.EditableText.insert_text(area, 0, sys.argv[2], len(sys.argv[2]))
        time.sleep(0.3)
        print("after editing:", repr(Atspi.Text.get_text(area, 0, 40)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
