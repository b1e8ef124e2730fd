# SPDX-License-Identifier: GPL-2.0-or-later
# The desktop's real-time broker (rtkit-daemon), which makes a thread
# real-time for a program that may not do so itself, with the authority it
# asks (polkitd), both on a system bus of the test's own: nothing of the
# machine's bus, broker or rules is used.
#   rt_broker_available   whether they are installed, and this shell is root
#                         as both need to be, with CAP_SYS_NICE for the
#                         broker to hand on (a container may lack it)
#   start_rt_broker       sets rt_bus (the bus's address, for the game's
#                         DBUS_SYSTEM_BUS_ADDRESS) and rt_broker_pid
#   stop_rt_broker        ends them all, a stopped broker too
# The broker stays root: as its own user it may run three processes at
# most, and a broker of the machine's (or one ended and not yet reaped)
# would take them. polkit grants root whatever it asks; with CAP_SYS_NICE
# dropped root stands for a player whose desktop session the rules allow.
# Sourced after xvfb_common.sh.

RT_BROKER=/usr/libexec/rtkit-daemon
RT_AUTHORITY=/usr/lib/polkit-1/polkitd
rt_bus=""
rt_bus_pid=""
rt_authority_pid=""
rt_broker_pid=""

rt_broker_available() {
    local effective
    effective=$(awk '$1 == "CapEff:" { print $2 }' /proc/self/status)
    # CAP_SYS_NICE is bit 23.
    [ "$(id -u)" -eq 0 ] && (((16#$effective >> 23) & 1)) && [ -x "$RT_BROKER" ] &&
        [ -x "$RT_AUTHORITY" ] && command -v dbus-daemon >/dev/null && command -v dbus-send >/dev/null
}

rt_name_owned() {
    dbus-send --bus="$rt_bus" --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q true
}

start_rt_broker() {
    # Whoever connects may own and call anything; no service is started on
    # demand, so a broker not running is missing, as where none is installed.
    # An abstract socket: polkitd connects as its own user, who may not
    # enter the test's folder.
    cat >"$work/system-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:abstract=$work/system-bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
    local line
    line=$(dbus-daemon --config-file="$work/system-bus.conf" --fork --print-address=1 --print-pid=1 | tr '\n' ' ')
    read -r rt_bus rt_bus_pid <<<"$line"
    [ -n "$rt_bus_pid" ] || fail "the system bus did not start"
    helper_pids+=("$rt_bus_pid")
    DBUS_SYSTEM_BUS_ADDRESS=$rt_bus "$RT_AUTHORITY" --no-debug >"$work/polkitd.log" 2>&1 &
    rt_authority_pid=$!
    helper_pids+=("$rt_authority_pid")
    retry 200 0.05 rt_name_owned org.freedesktop.PolicyKit1 || fail "polkitd did not start: $(tail -n 5 "$work/polkitd.log")"
    # The broker forbids itself to write files: its log goes through a pipe.
    DBUS_SYSTEM_BUS_ADDRESS=$rt_bus "$RT_BROKER" --stderr --no-drop-privileges 2> >(exec cat >"$work/rtkit.log") &
    rt_broker_pid=$!
    helper_pids+=("$rt_broker_pid")
    retry 200 0.05 rt_name_owned org.freedesktop.RealtimeKit1 || fail "rtkit-daemon did not start: $(tail -n 5 "$work/rtkit.log")"
}

stop_rt_broker() {
    local pid
    for pid in $rt_broker_pid $rt_authority_pid $rt_bus_pid; do
        kill -CONT "$pid" 2>/dev/null || true
        kill "$pid" 2>/dev/null || true
    done
    for pid in $rt_broker_pid $rt_authority_pid; do wait "$pid" 2>/dev/null || true; done
    rt_bus=""
    rt_bus_pid=""
    rt_authority_pid=""
    rt_broker_pid=""
}
