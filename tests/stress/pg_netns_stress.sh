#!/usr/bin/env bash
# Scan stations on two machines against a PostgreSQL server on a third: the
# server in a network namespace of its own, listening on 10.213.0.1, and the
# stations in two more, each joined to it by a veth pair (10.213.1.0/24 and
# 10.213.2.0/24). The stations run under random SIGKILLs, and halfway
# through one station's TCP connection is killed (ss -K). Everything made
# here (namespaces, cluster, folders) is removed on exit, failed or not.
# Without network namespaces the stations reach the server over loopback.
#
# usage: pg_netns_stress.sh STATION_STRESS [SECONDS [STATIONS]]
#        pg_netns_stress.sh --cut NAMESPACE SERVER PORT   (run by the controller)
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

[ $# -ge 1 ] || { echo "usage: pg_netns_stress.sh STATION_STRESS [SECONDS [STATIONS [STRESS OPTIONS...]]]" >&2; exit 2; }
stress="$(readlink -f "$1")"
seconds="${2:-20}"
stations="${3:-4}"
extra=("${@:4}") # --bookings, --keep-separate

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
srv="mlpg-srv-$tag" st1="mlpg-st1-$tag" st2="mlpg-st2-$tag"
made=()
cleanup() {
  local status=$?
  if [ ${#made[@]} -gt 0 ] && [ -n "$(ip netns list | grep -F "$srv" || true)" ]; then
    ip netns exec "$srv" "$root/tools/pg-cluster" stop "$work/pg" || true
  else
    "$root/tools/pg-cluster" stop "$work/pg" 2>/dev/null || true
  fi
  for ns in "${made[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

make_namespaces() {
  for ns in "$srv" "$st1" "$st2"; do
    ip netns add "$ns" || return 1
    made+=("$ns")
    ip -n "$ns" link set lo up || return 1
  done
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

password="$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
if make_namespaces 2>"$work/netns.err"; then
  echo "pg_netns_stress: server in namespace $srv at 10.213.0.1:5432, stations in $st1 and $st2"
  server=10.213.0.1 port=5432
  in_srv=(ip netns exec "$srv")
  launchers=(--launcher "ip netns exec $st1" --launcher "ip netns exec $st2")
  cut="$self --cut $st1 $server $port"
  allow=10.213.0.0/16
else
  echo "pg_netns_stress: network namespaces cannot be made here ($(tr '\n' ' ' <"$work/netns.err")); the stations reach the server over loopback instead"
  for ns in "${made[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
  made=()
  server=127.0.0.1
  port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  in_srv=()
  launchers=()
  cut="$self --cut - $server $port"
  allow=127.0.0.1/32
fi

"${in_srv[@]}" "$root/tools/pg-cluster" start "$work/pg" --listen "$server" --port "$port" \
  --allow "$allow" >/dev/null
"$root/tools/pg-cluster" database "$work/pg" JAIL stressjail
env PGOPTIONS="-c client_min_messages=warning" psql -q -X -v ON_ERROR_STOP=1 -h "$work/pg/socket" \
  -p "$port" -U movelog -d postgres -c "ALTER ROLE movelog PASSWORD '$password'"

# The controller runs beside the server; each station through its launcher.
"${in_srv[@]}" "$stress" --stations "$stations" --seconds "$seconds" "${extra[@]}" \
  --connect "Provider=PostgreSQL;Data Source=$server:$port;User ID=movelog;Password=$password;Initial Catalog=stressjail" \
  "${launchers[@]}" --cut-connection "$cut"
