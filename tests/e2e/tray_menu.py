#!/usr/bin/python3
"""Chooses the tray menu item with the given label, as a tray host does: through the item's
dbusmenu. Arguments: the registering bus name, the registered service (a path or a name), the
label. Prints the labels of the menu."""
import sys
import time

import dbus

sender, service, label = sys.argv[1:4]
bus = dbus.SessionBus()
path = service if service.startswith("/") else "/StatusNotifierItem"
item = bus.get_object(sender, path)
menu_path = item.Get("org.kde.StatusNotifierItem", "Menu", dbus_interface=dbus.PROPERTIES_IFACE)
menu = bus.get_object(sender, menu_path)
_, layout = menu.GetLayout(0, -1, ["label", "type"], dbus_interface="com.canonical.dbusmenu")
labels = []
chosen = None
for child in layout[2]:
    child_id, properties = child[0], child[1]
    text = str(properties.get("label", "-" if properties.get("type") == "separator" else ""))
    labels.append(text)
    if text == label:
        chosen = child_id
print("|".join(labels), flush=True)
if chosen is None:
    sys.exit(2)
menu.Event(chosen, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(int(time.time())),
           dbus_interface="com.canonical.dbusmenu")
