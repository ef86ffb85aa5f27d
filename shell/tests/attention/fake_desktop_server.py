#!/usr/bin/python3
"""A desktop notification server and file manager for tests, on the session bus.

Owns org.freedesktop.Notifications and org.freedesktop.FileManager1, records
every call, and takes orders on org.tavro.test.Desktop: Calls() returns the
record as JSON, InvokeAction(id, key) emits ActivationToken and ActionInvoked as a click would;
ClickAt(id, key, time) does the same with a token that carries the click's X server time.
Prints "ready" once its names are owned.

Options: --no-markup (no "body-markup" capability), --no-file-manager.
"""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NOTIFY = "org.freedesktop.Notifications"
FILES = "org.freedesktop.FileManager1"
TEST = "org.tavro.test.Desktop"


def plain(value):
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64)):
        return int(value)
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    return value


class Desktop(dbus.service.Object):
    def __init__(self, bus, markup):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.markup = markup
        self.calls = []
        self.next_id = 1
        self.open = set()

    @dbus.service.method(NOTIFY, in_signature="", out_signature="as")
    def GetCapabilities(self):
        caps = ["actions", "body", "sound"]
        if self.markup:
            caps.append("body-markup")
        return caps

    @dbus.service.method(NOTIFY, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("fake", "tavro-tests", "1.0", "1.2")

    @dbus.service.method(NOTIFY, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, icon, summary, body, actions, hints, timeout):
        if replaces_id and replaces_id in self.open:
            nid = int(replaces_id)
        else:
            nid = self.next_id
            self.next_id += 1
        self.open.add(nid)
        self.calls.append({"method": "Notify", "id": nid, "app_name": plain(app_name),
                           "replaces_id": int(replaces_id), "summary": plain(summary), "body": plain(body),
                           "actions": plain(actions), "hints": plain(hints), "timeout": int(timeout)})
        return nid

    @dbus.service.method(NOTIFY, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self.calls.append({"method": "CloseNotification", "id": int(nid)})
        if nid in self.open:
            self.open.discard(nid)
            self.NotificationClosed(nid, 3)

    @dbus.service.signal(NOTIFY, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass

    @dbus.service.signal(NOTIFY, signature="us")
    def ActionInvoked(self, nid, key):
        pass

    @dbus.service.method(TEST, in_signature="", out_signature="s")
    def Calls(self):
        return json.dumps(self.calls)

    @dbus.service.signal(NOTIFY, signature="us")
    def ActivationToken(self, nid, token):
        pass

    @dbus.service.method(TEST, in_signature="us", out_signature="")
    def InvokeAction(self, nid, key):
        # As a server does for a click: the activation token first, then the action.
        self.ActivationToken(nid, "test-activation-token-%d" % nid)
        self.ActionInvoked(nid, key)

    @dbus.service.method(TEST, in_signature="usu", out_signature="")
    def ClickAt(self, nid, key, x_time):
        # An X11 server's token carries the click's X server time ("_TIME…"), which
        # lets the raise through: an older time would be refused by the X server.
        self.ActivationToken(nid, "fake-desktop-%d_TIME%d" % (nid, x_time))
        self.ActionInvoked(nid, key)


class FileManager(dbus.service.Object):
    def __init__(self, bus, desktop):
        super().__init__(bus, "/org/freedesktop/FileManager1")
        self.desktop = desktop

    @dbus.service.method(FILES, in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        self.desktop.calls.append({"method": "ShowItems", "uris": plain(uris), "startup_id": plain(startup_id)})


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    desktop = Desktop(bus, "--no-markup" not in sys.argv)
    names = [dbus.service.BusName(NOTIFY, bus, do_not_queue=True)]
    if "--no-file-manager" not in sys.argv:
        FileManager(bus, desktop)
        names.append(dbus.service.BusName(FILES, bus, do_not_queue=True))
    print("ready", flush=True)
    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin, GLib.IO_HUP | GLib.IO_IN, lambda *_: loop.quit() or False)
    loop.run()


if __name__ == "__main__":
    main()
