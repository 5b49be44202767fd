#!/usr/bin/python3
# An independent client (python-gammu, its own AT driver) against the
# simulated modem: it identifies the modem, writes and reads phonebook
# entries, stores and reads back a message, and reads the messages typed on
# the simulator's standard input. Exit 77 when gammu is absent.
#
# usage: gammu_client.py <path of twl-modemsim>

import os
import select
import subprocess
import sys
import termios
import time
import tty

try:
    import gammu
except ImportError:
    print("python3-gammu is not installed: skipped")
    sys.exit(77)

failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def start_simulator(program):
    sim = subprocess.Popen([program, "--radio-on", "--no-tone"], stdout=subprocess.PIPE,
                           stdin=subprocess.PIPE, text=True)
    env = {}
    for line in sim.stdout:
        key, _, value = line.strip().partition("=")
        env[key] = value
        if key == "TWL_DEV_ROOT":
            break
    if "CONTROL_PORT" not in env:
        sim.kill()
        sys.exit("the simulator did not tell its control port")
    return sim, env["CONTROL_PORT"]


def identify(sm):
    check("manufacturer", sm.GetManufacturer(), "Tarnwell Sim")
    check("model", sm.GetModel()[1], "KX7120 Tarnwell Sim Modem")
    check("IMEI", sm.GetIMEI(), "352099001761481")
    check("firmware", sm.GetFirmware()[0], "TWLSIM_V1.0.0")


def phonebook(sm):
    check("empty SIM phonebook", sm.GetMemoryStatus(Type="SM"), {"Used": 0, "Free": 250})
    names = {"+4912345678": "Ann", "0301234567": "Bj\u00f6rn \u0411"}
    locations = {}
    for number, name in names.items():
        entry = {"MemoryType": "SM", "Entries": [{"Type": "Number_General", "Value": number},
                                                   {"Type": "Text_Name", "Value": name}]}
        locations[number] = sm.AddMemory(entry)
    check("used after two writes", sm.GetMemoryStatus(Type="SM")["Used"], 2)
    for number, name in names.items():
        entry = sm.GetMemory(Type="SM", Location=locations[number])
        values = {e["Type"]: e["Value"] for e in entry["Entries"]}
        check(f"number at {locations[number]}", values.get("Number_General"), number)
        check(f"name at {locations[number]}", values.get("Text_Name"), name)
    sm.DeleteMemory(Type="SM", Location=locations["0301234567"])
    check("used after a delete", sm.GetMemoryStatus(Type="SM")["Used"], 1)


def messages(sm):
    text = "Hello from an independent client"
    saved = sm.AddSMS({"Folder": 1, "Text": text, "Number": "+12065550123", "SMSC": {"Location": 1},
                       "State": "UnSent"})
    location = saved[0]
    got = sm.GetSMS(Folder=0, Location=location)[0]
    check("stored text", got["Text"], text)
    check("stored number", got["Number"], "+12065550123")
    status = sm.GetSMSStatus()
    check("messages on the SIM", status["SIMUsed"], 1)
    sm.DeleteSMS(Folder=0, Location=location)
    check("messages after delete", sm.GetSMSStatus()["SIMUsed"], 0)


def typed_messages(sim, sm):
    """/sms lines on the simulator's standard input deliver messages, a long one in parts."""
    long_text = "".join(f"Line {i:02} of a long text. " for i in range(12))
    sim.stdin.write("/sms +4915550123 Typed on the console\n")
    sim.stdin.write(f"/sms +4915550124 {long_text}\n")
    sim.stdin.flush()
    deadline = time.monotonic() + 10
    while sm.GetSMSStatus()["SIMUsed"] < 3 and time.monotonic() < deadline:
        time.sleep(0.05)
    parts = []
    while True:
        try:
            if parts:
                parts.append(sm.GetNextSMS(Folder=0, Location=parts[-1][0]["Location"]))
            else:
                parts.append(sm.GetNextSMS(Folder=0, Start=True))
        except gammu.ERR_EMPTY:
            break
    check("parts stored", len(parts), 3)
    texts = {}
    for linked in gammu.LinkSMS(parts):
        decoded = gammu.DecodeSMS(linked)
        text = decoded["Entries"][0]["Buffer"] if decoded else linked[0]["Text"]
        texts[linked[0]["Number"]] = text
    check("typed messages", texts, {"+4915550123": "Typed on the console", "+4915550124": long_text})
    for p in parts:
        sm.DeleteSMS(Folder=0, Location=p[0]["Location"])


def injected_report(sim, port):
    """A line on the simulator's standard input arrives as a report on the control port."""
    fd = os.open(port, os.O_RDWR | os.O_NOCTTY)
    try:
        tty.setraw(fd)
        termios.tcflush(fd, termios.TCIOFLUSH)
        sim.stdin.write('+CMTI: "SM",7\n')
        sim.stdin.flush()
        got = b""
        deadline = time.monotonic() + 5
        while b"\r\n+CMTI: \"SM\",7\r\n" not in got and time.monotonic() < deadline:
            if select.select([fd], [], [], 0.1)[0]:
                got += os.read(fd, 256)
        check("report from standard input", got, b"\r\n+CMTI: \"SM\",7\r\n")
    finally:
        os.close(fd)


def main():
    sim, port = start_simulator(sys.argv[1])
    try:
        sm = gammu.StateMachine()
        sm.SetConfig(0, {"Device": port, "Connection": "at", "Model": ""})
        sm.Init()
        identify(sm)
        phonebook(sm)
        messages(sm)
        typed_messages(sim, sm)
        sm.Terminate()
        injected_report(sim, port)
    except gammu.GSMError as e:
        failures.append(f"gammu: {e}")
    finally:
        sim.terminate()
        sim.wait(timeout=10)
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
