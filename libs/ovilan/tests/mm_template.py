'''A ModemManager stand-in for the tests: the manager (an object manager),
modems with a SIM and the Simple interface, and the bearers that Connect
makes. Controlled through the mock interface: AddModem, RemoveModem,
SetSignal, LastConnect, ConnectCount, Hang, HangUntil, Leave, Return,
AddModemAfterList, RemoveModemAfterList.'''

import os
import time

import dbus

from dbusmock import MOCK_IFACE, OBJECT_MANAGER_IFACE, mockobject

BUS_NAME = 'org.freedesktop.ModemManager1'
MAIN_OBJ = '/org/freedesktop/ModemManager1'
MAIN_IFACE = 'org.freedesktop.ModemManager1'
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

MODEM_IFACE = 'org.freedesktop.ModemManager1.Modem'
SIMPLE_IFACE = 'org.freedesktop.ModemManager1.Modem.Simple'
SIM_IFACE = 'org.freedesktop.ModemManager1.Sim'
BEARER_IFACE = 'org.freedesktop.ModemManager1.Bearer'

REGISTERED, DISCONNECTING, CONNECTING, CONNECTED = 8, 9, 10, 11


def load(mock, _parameters):
    mock.AddMethod(MAIN_IFACE, 'ScanDevices', '', '', '')
    mock.modem_count = 0
    mock.last_connect = {}
    mock.connect_count = {}


def set_state(modem, new):
    old = modem.props[MODEM_IFACE]['State']
    modem.props[MODEM_IFACE]['State'] = dbus.Int32(new)
    modem.EmitSignal(MODEM_IFACE, 'StateChanged', 'iiu', [dbus.Int32(old), dbus.Int32(new), dbus.UInt32(0)])


def simple_connect(modem, properties):
    manager = mockobject.objects[MAIN_OBJ]
    manager.last_connect[modem.path] = dict(properties)
    manager.connect_count[modem.path] = manager.connect_count.get(modem.path, 0) + 1
    if str(properties.get('apn', '')) == 'refused':
        raise dbus.exceptions.DBusException('connection refused',
                                            name='org.freedesktop.ModemManager1.Error.Core.Failed')
    bearer = modem.path.replace('/Modem/', '/Bearer/')
    if bearer not in mockobject.objects:
        manager.AddObject(bearer, BEARER_IFACE, {
            'Connected': dbus.Boolean(False),
            'Interface': dbus.String(str(modem.net_name)),
            'Properties': dbus.Dictionary(properties, signature='sv'),
        }, [])
    set_state(modem, CONNECTING)
    mockobject.objects[bearer].UpdateProperties(BEARER_IFACE, {'Connected': dbus.Boolean(True)})
    modem.props[MODEM_IFACE]['Bearers'] = dbus.Array([dbus.ObjectPath(bearer)], signature='o')
    set_state(modem, CONNECTED)
    return dbus.ObjectPath(bearer)


def simple_disconnect(modem, _bearer):
    set_state(modem, DISCONNECTING)
    bearer = modem.path.replace('/Modem/', '/Bearer/')
    if bearer in mockobject.objects:
        mockobject.objects[bearer].UpdateProperties(BEARER_IFACE, {'Connected': dbus.Boolean(False)})
    set_state(modem, REGISTERED)


@dbus.service.method(MOCK_IFACE, in_signature='sssu', out_signature='s')
def AddModem(self, device, net_name, imsi, quality):
    '''A modem on the USB device at sysfs path device; returns its path.'''
    n = self.modem_count
    self.modem_count += 1
    path = f'/org/freedesktop/ModemManager1/Modem/{n}'
    sim = f'/org/freedesktop/ModemManager1/SIM/{n}'
    self.AddObject(sim, SIM_IFACE, {'Imsi': dbus.String(imsi), 'SimIdentifier': dbus.String('8949' + imsi)}, [])
    self.AddObject(path, MODEM_IFACE, {
        'Device': dbus.String(device),
        'EquipmentIdentifier': dbus.String('35' + imsi[-13:]),
        'State': dbus.Int32(REGISTERED),
        'Sim': dbus.ObjectPath(sim),
        'SignalQuality': dbus.Struct((dbus.UInt32(quality), dbus.Boolean(True)), signature='ub'),
        'Bearers': dbus.Array([], signature='o'),
    }, [])
    modem = mockobject.objects[path]
    modem.net_name = net_name
    modem.AddMethod(SIMPLE_IFACE, 'Connect', 'a{sv}', 'o', simple_connect)
    modem.AddMethod(SIMPLE_IFACE, 'Disconnect', 'o', '', simple_disconnect)
    self.object_manager_emit_added(path)
    return path


def list_then_change(manager):
    '''GetManagedObjects whose answer is the list as it was before the
    change set aside for it, which is made (and its signal sent) before the
    answer leaves: an answer older than the signal that came before it.'''
    ret = {dbus.ObjectPath(k): objects.props for k, objects in mockobject.objects.items()
           if k.startswith(MAIN_OBJ + '/')}
    change, manager.after_list = manager.after_list, None
    if change is not None:
        change()
    return ret


def change_after_list(manager, change):
    manager.after_list = change
    manager.AddMethod(OBJECT_MANAGER_IFACE, 'GetManagedObjects', '', 'a{oa{sa{sv}}}', list_then_change)


@dbus.service.method(MOCK_IFACE, in_signature='sssu', out_signature='')
def AddModemAfterList(self, device, net_name, imsi, quality):
    '''The next GetManagedObjects answers without this modem, which it adds
    (InterfacesAdded) before that answer leaves.'''
    change_after_list(self, lambda: AddModem(self, device, net_name, imsi, quality))


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def RemoveModemAfterList(self, path):
    '''The next GetManagedObjects answers with this modem, which it removes
    (InterfacesRemoved) before that answer leaves.'''
    change_after_list(self, lambda: RemoveModem(self, path))


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def RemoveModem(self, path):
    self.object_manager_emit_removed(path)
    self.RemoveObject(path)


@dbus.service.method(MOCK_IFACE, in_signature='su', out_signature='')
def SetSignal(self, path, quality):
    # Set by hand: the mock's UpdateProperties cannot wrap a structure.
    modem = mockobject.objects[path]
    value = dbus.Struct((dbus.UInt32(quality), dbus.Boolean(True)), signature='ub', variant_level=1)
    modem.props[MODEM_IFACE]['SignalQuality'] = value
    modem.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as', [
        MODEM_IFACE, dbus.Dictionary({'SignalQuality': value}, signature='sv'), dbus.Array([], signature='s')])


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='s')
def LastConnect(self, path):
    '''The properties of the last Connect on that modem, "key=value" sorted and joined by ";".'''
    props = self.last_connect.get(path, {})
    return ';'.join(f'{k}={props[k]}' for k in sorted(props))


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='u')
def ConnectCount(self, path):
    '''How many Connect calls that modem has carried out.'''
    return dbus.UInt32(self.connect_count.get(path, 0))


@dbus.service.method(MOCK_IFACE, in_signature='us', out_signature='')
def Hang(self, seconds, marker):
    '''Answers nothing at all for that many seconds: a service that hangs.
    The file marker is made when the hang begins.'''
    with open(marker, 'w', encoding='ascii') as f:
        f.write('hanging\n')
    time.sleep(seconds)


@dbus.service.method(MOCK_IFACE, in_signature='ss', out_signature='')
def HangUntil(self, marker, release):
    '''Answers nothing at all until the file release exists (at most a
    minute): a service that hangs for as long as the test wants. The file
    marker is made when the hang begins.'''
    with open(marker, 'w', encoding='ascii') as f:
        f.write('hanging\n')
    deadline = time.monotonic() + 60
    while not os.path.exists(release) and time.monotonic() < deadline:
        time.sleep(0.02)


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='')
def Leave(self):
    '''Gives up the service's name, as a service that stops does; its
    objects stay for Return (called on the unique name).'''
    self.connection.release_name(BUS_NAME)


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='')
def Return(self):
    self.connection.request_name(BUS_NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
