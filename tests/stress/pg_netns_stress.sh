#!/usr/bin/env bash
# Scan stations on two machines against a PostgreSQL server on a third: the
# server in a network namespace of its own, listening on 10.213.0.1, and the
# stations in two more, each joined to it by a veth pair (10.213.1.0/24 and
# 10.213.2.0/24). The stations run under random SIGKILLs, and halfway
# through one station's TCP connection is killed (ss -K).
#
# With --failover the server has a hot standby that takes over: primary and
# standby (synchronous streaming replication) and the two stations' machines
# are four namespaces on one bridge (10.214.0.0/24, in a fifth namespace
# where the controller runs); the stations name both servers. Halfway
# through the primary's postmaster is killed (SIGKILL) and the standby
# promoted; every move a station saw saved must then be on the new primary,
# and the time from the kill to the first saved move is printed.
#
# With --outage four stations keep every scan while they cannot reach the
# server: each runs a station session with an offline journal of its own.
# The server and each station are a namespace of their own, all on one
# bridge (10.215.0.0/24, in a sixth namespace where the controller runs).
# Just before the stations start scanning, the first station's link is
# taken down inside its namespace (ip link set eth0 down) for OUTAGE seconds
# while every station scans SCANS times, then brought back up. Afterwards
# every scan of every station must be in the database or listed for
# review, none applied twice, and movelog-admin audit verify clean on the
# site; the time the first station's journal took to drain after its link
# came back is printed. Then, the link down for good (up to 60 s each), a
# statement whose reply is lost must end and a record lock the station held
# must go on the server.
#
# Everything made here (namespaces, clusters, folders) is removed on exit,
# failed or not. Without network namespaces everything runs over loopback,
# but for the outage, which is then skipped.
#
# usage: pg_netns_stress.sh [--failover] STATION_STRESS [SECONDS [STATIONS [STRESS OPTIONS...]]]
#        pg_netns_stress.sh --outage STATION_STRESS MOVELOG_ADMIN [OUTAGE [SCANS]]
#        pg_netns_stress.sh --cut NAMESPACE SERVER PORT   (run by the controller)
#        pg_netns_stress.sh --fail-over PRIMARY STANDBY   (run by the controller)
#        pg_netns_stress.sh --link-outage NAMESPACE SECONDS (run by the controller)
# Exits 77 (skipped) when not root or the PostgreSQL server programs are absent.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
self="$here/$(basename "$0")"

# Kills the TCP connection of one station to the server, seen from the
# station's side ("-" for the namespace this runs in).
if [ "${1:-}" = --cut ]; then
  ns="$2" server="$3" port="$4"
  in_ns=()
  [ "$ns" != - ] && in_ns=(ip netns exec "$ns")
  local_port="$("${in_ns[@]}" ss -Htn state established dst "$server" dport = ":$port" \
    | awk 'NR == 1 { n = split($3, a, ":"); print a[n] }')"
  if [ -z "$local_port" ]; then
    echo "pg_netns_stress: no station connection to $server:$port to cut" >&2
    exit 1
  fi
  "${in_ns[@]}" ss -K dst "$server" dport = ":$port" sport = ":$local_port" >/dev/null 2>&1
  echo "pg_netns_stress: cut the station connection from port $local_port"
  exit 0
fi

# The primary (cluster folder PRIMARY) dies at once, as in a power cut, and
# the standby (cluster folder STANDBY) is made the primary.
if [ "${1:-}" = --fail-over ]; then
  primary="$2" standby="$3"
  pid="$(head -n 1 "$primary/data/postmaster.pid")"
  # The controller measures from this moment: read before and after the
  # kill, since a station may see its session lost in between.
  before="$(date +%s%3N)"
  kill -KILL "$pid"
  echo "killed at $before $(date +%s%3N)"
  echo "pg_netns_stress: killed the primary's postmaster (pid $pid)"
  "$root/tools/pg-cluster" promote "$standby"
  echo "pg_netns_stress: promoted the standby"
  exit 0
fi

# The station's link to the server goes down in its namespace and comes
# back SECONDS later; the controller reads when.
if [ "${1:-}" = --link-outage ]; then
  ns="$2" seconds="$3"
  ip netns exec "$ns" ip link set eth0 down
  echo "down at $(date +%s%3N)"
  echo "pg_netns_stress: the link of $ns is down for $seconds s"
  sleep "$seconds"
  ip netns exec "$ns" ip link set eth0 up
  echo "up at $(date +%s%3N)"
  echo "pg_netns_stress: the link of $ns is up again"
  exit 0
fi

failover=false outage=false
if [ "${1:-}" = --failover ]; then
  failover=true
  shift
elif [ "${1:-}" = --outage ]; then
  outage=true
  shift
fi
usage="usage: pg_netns_stress.sh [--failover] STATION_STRESS [SECONDS [STATIONS [STRESS OPTIONS...]]]
       pg_netns_stress.sh --outage STATION_STRESS MOVELOG_ADMIN [OUTAGE [SCANS]]"
if $outage; then
  [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
  stress="$(readlink -f "$1")"
  admin="$(readlink -f "$2")"
  seconds="${3:-30}"
  scans="${4:-50}"
  stations=4
else
  [ $# -ge 1 ] || { echo "$usage" >&2; exit 2; }
  stress="$(readlink -f "$1")"
  seconds="${2:-20}"
  stations="${3:-4}"
  extra=("${@:4}") # --bookings, --keep-separate
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "pg_netns_stress: skipped: network namespaces and the cluster account need root"
  exit 77
fi
if [ ! -x "${MOVELOG_PG_BIN:-/usr/lib/postgresql/15/bin}/initdb" ]; then
  echo "pg_netns_stress: skipped: no PostgreSQL server programs (Debian package postgresql)"
  exit 77
fi

work="$(mktemp -d /tmp/movelog-pg-netns.XXXXXX)"
chmod 0755 "$work"
tag="$$"
# Namespace names are global: each run's carry its process id, and the
# failover and outage runs a prefix and a subnet of their own.
srv="mlpg-srv-$tag" st1="mlpg-st1-$tag" st2="mlpg-st2-$tag"
hub="mlfo-hub-$tag" pri="mlfo-pri-$tag" sby="mlfo-sby-$tag"
$failover && st1="mlfo-st1-$tag" st2="mlfo-st2-$tag"
if $outage; then
  hub="mlout-hub-$tag" srv="mlout-srv-$tag"
  outage_stations=("mlout-st1-$tag" "mlout-st2-$tag" "mlout-st3-$tag" "mlout-st4-$tag")
fi
clusters=("$work/pg")
$failover && clusters=("$work/standby" "$work/primary")
made=()
started=() # station processes the script itself starts
cleanup() {
  local status=$?
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  # A killed primary's pg_ctl stop finds no server; its backends end on their own.
  for cluster in "${clusters[@]}"; do
    "$root/tools/pg-cluster" stop "$cluster" 2>/dev/null || true
  done
  for ns in "${made[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

add_namespace() {
  ip netns add "$1" || return 1
  made+=("$1")
  ip -n "$1" link set lo up
}

make_namespaces() {
  for ns in "$srv" "$st1" "$st2"; do add_namespace "$ns" || return 1; done
  ip -n "$srv" addr add 10.213.0.1/32 dev lo || return 1
  local i
  for i in 1 2; do
    local ns="mlpg-st$i-$tag"
    # Both ends are made inside their namespaces: no name left behind on the host.
    ip -n "$srv" link add "veth-st$i" type veth peer name "veth-srv" netns "$ns" || return 1
    ip -n "$srv" addr add "10.213.$i.1/24" dev "veth-st$i" || return 1
    ip -n "$srv" link set "veth-st$i" up || return 1
    ip -n "$ns" addr add "10.213.$i.2/24" dev veth-srv || return 1
    ip -n "$ns" link set veth-srv up || return 1
    ip -n "$ns" route add 10.213.0.1/32 via "10.213.$i.1" || return 1
  done
}

# One bridge in the hub namespace; each machine's namespace joins it by a
# veth pair, its end named eth0.
join_hub() {
  local ns="$1" address="$2" port="veth-$3"
  ip -n "$hub" link add "$port" type veth peer name eth0 netns "$ns" || return 1
  ip -n "$hub" link set "$port" master br0 up || return 1
  ip -n "$ns" addr add "$address/24" dev eth0 || return 1
  ip -n "$ns" link set eth0 up
}

make_failover_namespaces() {
  for ns in "$hub" "$pri" "$sby" "$st1" "$st2"; do add_namespace "$ns" || return 1; done
  ip -n "$hub" link add br0 type bridge || return 1
  ip -n "$hub" addr add 10.214.0.254/24 dev br0 || return 1
  ip -n "$hub" link set br0 up || return 1
  join_hub "$pri" 10.214.0.1 pri && join_hub "$sby" 10.214.0.2 sby \
    && join_hub "$st1" 10.214.0.11 st1 && join_hub "$st2" 10.214.0.12 st2
}

make_outage_namespaces() {
  for ns in "$hub" "$srv" "${outage_stations[@]}"; do add_namespace "$ns" || return 1; done
  ip -n "$hub" link add br0 type bridge || return 1
  ip -n "$hub" addr add 10.215.0.254/24 dev br0 || return 1
  ip -n "$hub" link set br0 up || return 1
  join_hub "$srv" 10.215.0.1 srv || return 1
  local i
  for i in 1 2 3 4; do
    join_hub "${outage_stations[$((i - 1))]}" "10.215.0.1$i" "st$i" || return 1
  done
}

# A reply the server sends while a station's link is down: the station's
# connection must give up on it while the link is still down. The link
# goes down once the server runs the statement (its arrival acknowledged),
# and comes back when the station has given up, or after 60 s.
await_reply_while_down() {
  local ns="${outage_stations[0]}" out="$work/await-reply.out" i
  STRESS_CONNECT="$connect" ip netns exec "$ns" "$stress" --await-reply >"$out" 2>"$work/await-reply.err" &
  local waiter=$!
  started+=("$waiter")
  for i in $(seq 100); do
    [ "$(env PGOPTIONS="-c client_min_messages=warning" psql -X -A -t -h "$work/pg/socket" \
      -U movelog -d jail -c "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query = 'SELECT pg_sleep(5)'")" = 1 ] && break
    sleep 0.1
  done
  sleep 0.5
  ip netns exec "$ns" ip link set eth0 down
  for i in $(seq 60); do
    kill -0 "$waiter" 2>/dev/null || break
    sleep 1
  done
  ip netns exec "$ns" ip link set eth0 up
  wait "$waiter" || true
  if [ "$(cat "$out")" != "$(printf 'open\nlost')" ]; then
    echo "pg_netns_stress: a station waited for a reply lost with its link: it got '$(tr '\n' ' ' <"$out")' (lost expected, the link down ${i} s)"
    exit 1
  fi
  echo "pg_netns_stress: a reply lost with the link: the station gave up after $i s, the link still down"
}

# A record lock held by a station whose link goes down for good: the
# server must end that station's session, and the lock with it, while the
# link is still down. Given 60 s; the link comes back afterwards.
locks_go_while_down() {
  local ns="${outage_stations[0]}" out="$work/hold-lock.out" i held=
  STRESS_CONNECT="$connect" ip netns exec "$ns" "$stress" --hold-lock >"$out" 2>"$work/hold-lock.err" &
  local holder=$!
  started+=("$holder")
  for i in $(seq 100); do
    grep -qx locked "$out" && break
    sleep 0.1
  done
  grep -qx locked "$out" || { echo "pg_netns_stress: the station took no lock: $(cat "$work/hold-lock.err")"; kill "$holder"; exit 1; }
  ip netns exec "$ns" ip link set eth0 down
  for i in $(seq 60); do
    sleep 1
    held="$(env PGOPTIONS="-c client_min_messages=warning" psql -X -A -t -h "$work/pg/socket" \
      -U movelog -d jail -c "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'")"
    [ "$held" = 0 ] && break
  done
  ip netns exec "$ns" ip link set eth0 up
  kill "$holder"
  wait "$holder" 2>/dev/null || true
  if [ "$held" != 0 ]; then
    echo "pg_netns_stress: the server still held the record lock of a station cut off $i s ago"
    exit 1
  fi
  echo "pg_netns_stress: a station cut off holding a record lock: the server let it go after $i s"
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

loopback() {
  echo "pg_netns_stress: network namespaces cannot be made here ($(tr '\n' ' ' <"$work/netns.err")); the stations reach the server over loopback instead"
  for ns in "${made[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
  made=()
}

password="$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
set_password() {
  env PGOPTIONS="-c client_min_messages=warning" psql -q -X -v ON_ERROR_STOP=1 -h "$1/socket" \
    -p "$2" -U movelog -d postgres -c "ALTER ROLE movelog PASSWORD '$password'"
}

if $outage; then
  if ! make_outage_namespaces 2>"$work/netns.err"; then
    echo "pg_netns_stress: skipped: the outage run takes a station's link down, which needs network namespaces ($(tr '\n' ' ' <"$work/netns.err"))"
    exit 77
  fi
  echo "pg_netns_stress: server in $srv at 10.215.0.1:5432, stations in ${outage_stations[*]}"
  ip netns exec "$srv" "$root/tools/pg-cluster" start "$work/pg" --listen 10.215.0.1 --port 5432 \
    --allow 10.215.0.0/24 >/dev/null
  # The site's own databases, made over the socket; the stations reach
  # them over the bridge.
  "$admin" create-site "$work/site" --provider postgresql --server "$work/pg/socket:5432" \
    --admin-user movelog >/dev/null
  set_password "$work/pg" 5432
  launchers=()
  for ns in "${outage_stations[@]}"; do launchers+=(--launcher "ip netns exec $ns"); done
  connect="Provider=PostgreSQL;Data Source=10.215.0.1:5432;User ID=movelog;Password=$password;Initial Catalog=JAIL;Connect Timeout=5"
  ip netns exec "$hub" "$stress" --stations "$stations" --seconds "$seconds" --scans "$scans" --bookings 40 \
    --journal "$work/journals" --site-ini "$work/site/Orvik.Cfg/Orvik.ini" --connect "$connect" \
    "${launchers[@]}" --outage "$self --link-outage ${outage_stations[0]} $seconds"
  if ! "$admin" audit verify "$work/site"; then
    echo "pg_netns_stress: movelog-admin audit verify found the trail broken"
    exit 1
  fi
  echo "movelog-admin audit verify: clean"
  await_reply_while_down
  locks_go_while_down
  exit 0
fi

if $failover; then
  if make_failover_namespaces 2>"$work/netns.err"; then
    echo "pg_netns_stress: primary in $pri at 10.214.0.1:5432, standby in $sby at 10.214.0.2:5432, stations in $st1 and $st2"
    primary=10.214.0.1:5432 standby=10.214.0.2:5432
    in_pri=(ip netns exec "$pri") in_sby=(ip netns exec "$sby") in_hub=(ip netns exec "$hub")
    launchers=(--launcher "ip netns exec $st1" --launcher "ip netns exec $st2")
    allow=10.214.0.0/24
  else
    loopback
    primary="127.0.0.1:$(free_port)" standby="127.0.0.1:$(free_port)"
    in_pri=() in_sby=() in_hub=() launchers=()
    allow=127.0.0.1/32
  fi
  "${in_pri[@]}" "$root/tools/pg-cluster" start "$work/primary" --listen "${primary%:*}" \
    --port "${primary##*:}" --allow "$allow" >/dev/null
  "$root/tools/pg-cluster" database "$work/primary" JAIL stressjail
  set_password "$work/primary" "${primary##*:}"
  "${in_sby[@]}" env PGPASSWORD="$password" "$root/tools/pg-cluster" standby "$work/standby" \
    "$work/primary" --from "$primary" --listen "${standby%:*}" --port "${standby##*:}" \
    --allow "$allow" >/dev/null
  echo "pg_netns_stress: the standby streams from the primary, synchronously"
  "${in_hub[@]}" "$stress" --stations "$stations" --seconds "$seconds" \
    --connect "Provider=PostgreSQL;Data Source=$primary,$standby;User ID=movelog;Password=$password;Initial Catalog=stressjail;Connect Timeout=5" \
    "${launchers[@]}" --failover "$self --fail-over $work/primary $work/standby"
  exit
fi

if make_namespaces 2>"$work/netns.err"; then
  echo "pg_netns_stress: server in namespace $srv at 10.213.0.1:5432, stations in $st1 and $st2"
  server=10.213.0.1 port=5432
  in_srv=(ip netns exec "$srv")
  launchers=(--launcher "ip netns exec $st1" --launcher "ip netns exec $st2")
  cut="$self --cut $st1 $server $port"
  allow=10.213.0.0/16
else
  loopback
  server=127.0.0.1
  port="$(free_port)"
  in_srv=()
  launchers=()
  cut="$self --cut - $server $port"
  allow=127.0.0.1/32
fi

"${in_srv[@]}" "$root/tools/pg-cluster" start "$work/pg" --listen "$server" --port "$port" \
  --allow "$allow" >/dev/null
"$root/tools/pg-cluster" database "$work/pg" JAIL stressjail
set_password "$work/pg" "$port"

# The controller runs beside the server; each station through its launcher.
"${in_srv[@]}" "$stress" --stations "$stations" --seconds "$seconds" "${extra[@]}" \
  --connect "Provider=PostgreSQL;Data Source=$server:$port;User ID=movelog;Password=$password;Initial Catalog=stressjail" \
  "${launchers[@]}" --cut-connection "$cut"
