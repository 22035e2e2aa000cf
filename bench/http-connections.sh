#!/bin/sh
# New connections per second and the latency of one-request connections, for the node's
# HTTP server and for nginx with keep-alive off, both serving the same answer and measured
# side by side in one run. wrk opens a new connection for every request ("Connection:
# close") and gives the latency distribution; ab (HTTP/1.0, one request per connection)
# gives a second count of connections per second. Beside wrk's rate, each server's processor
# time for a request (user and system, from /proc) is shown: on a busy machine it sways far
# less than the rate.
#
#   bench/http-connections.sh [--web] [BUILD_FOLDER [SECONDS [ROUNDS]]]
#
# Without --web both answer every request with the text "hello\n": ours is
# bench/HTTPReplyServer, the HTTP server alone. With --web both serve a 1 KiB file from the
# same folder: ours is vantle_node/vantle-node run with that folder as its web folder (a
# temporary home, a free port), nginx the folder as its root, each opening and reading the
# file for every request.
#
# BUILD_FOLDER is a build folder (default build/release); each measurement runs SECONDS
# (default 5), and the servers take turns for ROUNDS rounds (default 3), of which the median
# is shown: a busy machine sways single runs a lot. nginx runs from a temporary prefix on a
# free loopback port with one worker for each processor this script may run on (taskset
# limits both servers alike), and is stopped at the end, like our server.
set -eu
cd "$(dirname "$0")/.."

web=false
if [ "${1:-}" = "--web" ]; then
    web=true
    shift
fi
build=${1:-build/release}
seconds=${2:-5}
rounds=${3:-3}
levels="1 8 64"

work=$(mktemp -d)
ours_pid=""
nginx_pid=""
stop_servers() {
    exec 3>&- 2>/dev/null || true # our reply server ends when its standard input closes
    ! $web || [ -z "$ours_pid" ] || kill -TERM "$ours_pid" 2>/dev/null || true
    [ -z "$nginx_pid" ] || kill -QUIT "$nginx_pid" 2>/dev/null || true
    [ -z "$ours_pid" ] || wait "$ours_pid" 2>/dev/null || true
    [ -z "$nginx_pid" ] || wait "$nginx_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap stop_servers EXIT
trap 'exit 1' INT TERM

free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_until_serving() {
    tries=0
    until curl -s -o /dev/null --max-time 1 "$1"; do
        tries=$((tries + 1))
        [ "$tries" -lt 50 ] || { echo "http-connections: $1 does not answer" >&2; exit 1; }
        sleep 0.1
    done
}

start_ours() {
    mkfifo "$work/ours.in"
    "$build/bench/HTTPReplyServer" <"$work/ours.in" >"$work/ours.port" &
    ours_pid=$!
    exec 3>"$work/ours.in"
    tries=0
    until [ -s "$work/ours.port" ]; do
        tries=$((tries + 1))
        [ "$tries" -lt 50 ] || { echo "http-connections: HTTPReplyServer did not start" >&2; exit 1; }
        sleep 0.1
    done
    ours_url="http://127.0.0.1:$(cat "$work/ours.port")/"
    wait_until_serving "$ours_url"
}

# The node in a temporary home, serving $work/web on a port of its choosing.
start_node() {
    home="$work/home"
    mkdir -p "$home/runtime"
    env -i PATH="$PATH" HOME="$home" XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state" \
        XDG_RUNTIME_DIR="$home/runtime" "$build/vantle_node/vantle-node" run --port 0 --web "$work/web" \
        </dev/null >/dev/null 2>"$work/node.log" &
    ours_pid=$!
    tries=0
    until port=$(/usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["port"])' \
        "$home/data/Vantle Node/run.json" 2>/dev/null); do
        tries=$((tries + 1))
        [ "$tries" -lt 100 ] || { echo "http-connections: the node did not start" >&2; exit 1; }
        sleep 0.1
    done
    ours_url="http://127.0.0.1:$port/$served"
    wait_until_serving "$ours_url"
}

start_nginx() {
    port=$(free_port)
    prefix="$work/nginx"
    mkdir -p "$prefix/logs"
    user_line=""
    [ "$(id -u)" -ne 0 ] || user_line="user root;"
    cat >"$prefix/nginx.conf" <<EOF
$user_line
worker_processes $(nproc);
pid $prefix/nginx.pid;
error_log $prefix/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    keepalive_timeout 0;
    client_body_temp_path $prefix/body;
    proxy_temp_path $prefix/proxy;
    fastcgi_temp_path $prefix/fastcgi;
    uwsgi_temp_path $prefix/uwsgi;
    scgi_temp_path $prefix/scgi;
    server {
        listen 127.0.0.1:$port;
        $location
    }
}
EOF
    nginx -p "$prefix" -c "$prefix/nginx.conf" -g "daemon off;" &
    nginx_pid=$!
    nginx_url="http://127.0.0.1:$port/$served"
    wait_until_serving "$nginx_url"
}

# A wrk latency ("850.00us", "1.13ms", "1.20s") in microseconds.
microseconds() {
    echo "$1" | awk '/us$/ { printf "%.0f", $1 + 0; next }
                     /ms$/ { printf "%.0f", ($1 + 0) * 1000; next }
                     /s$/  { printf "%.0f", ($1 + 0) * 1000000; next }'
}

# The processor time, in clock ticks, that the processes given have used so far.
cpu_ticks() {
    for pid in "$@"; do
        awk '{ print $14 + $15 }' "/proc/$pid/stat"
    done | awk '{ ticks += $1 } END { print ticks + 0 }'
}

# wrk at one level of concurrency against the server whose processes are given:
# "connections/s p50 p99 errors processor-µs-a-request".
measure_wrk() {
    url=$1
    level=$2
    shift 2
    threads=$(( level < 4 ? level : 4 ))
    before=$(cpu_ticks "$@")
    out=$(wrk -t "$threads" -c "$level" -d "${seconds}s" --timeout 5s --latency -H "Connection: close" "$url")
    used=$(( $(cpu_ticks "$@") - before ))
    requests=$(echo "$out" | awk '/requests in/ { print $1 }')
    cpu=$(awk -v used="$used" -v hz="$(getconf CLK_TCK)" -v n="$requests" \
        'BEGIN { if (n > 0) printf "%.1f", used * 1000000 / hz / n; else print "-" }')
    rate=$(echo "$out" | awk '/^Requests\/sec/ { printf "%.0f", $2 }')
    p50=$(microseconds "$(echo "$out" | awk '$1 == "50%" { print $2 }')")
    p99=$(microseconds "$(echo "$out" | awk '$1 == "99%" { print $2 }')")
    errors=$(echo "$out" | awk '/Socket errors/ { gsub(",", ""); n = $4 + $6 + $8 + $10 } /Non-2xx/ { n += $5 } END { print n + 0 }')
    echo "$rate $p50 $p99 $errors $cpu"
}

# ab at one level of concurrency, for as long as wrk runs: "connections/s failed", where failed
# counts the requests that got no whole answer or not a 200. Connections the server resets count
# as failed, not as the end of the run.
measure_ab() {
    ab -q -t "$seconds" -n 100000000 -c "$2" -s 10 -r "$1" 2>/dev/null |
        awk '/^Requests per second/ { rate = $4 } /^Failed requests/ { failed += $3 }
             /^Non-2xx responses/ { failed += $3 } END { printf "%.0f %d\n", rate, failed }'
}

# The rounds' ratios of one column of two files, a line a round: "median [min..max]".
# ratios OURS NGINX COLUMN
ratios() {
    paste -d ' ' "$1" "$2" | awk -v column="$3" '{ half = NF / 2; b = $(half + column)
        if (b > 0) printf "%.2f\n", $column / b }' | sort -n |
        awk '{ value[NR] = $1 } END { if (NR == 0) print "-"
              else printf "%s [%s..%s]", value[int((NR + 1) / 2)], value[1], value[NR] }'
}

if $web; then
    mkdir "$work/web"
    echo '<!doctype html><title>app</title>' >"$work/web/index.html"
    served=kib.html
    head -c 1024 /dev/zero | tr '\0' 'k' >"$work/web/$served"
    location="location / { root $work/web; }"
    start_node
else
    served=""
    location='location / { default_type "text/plain; charset=utf-8"; return 200 "hello\n"; }'
    start_ours
fi
start_nginx
echo "ours:  $ours_url"
echo "nginx: $nginx_url ($(nginx -v 2>&1 | sed 's/.*\///'), keep-alive off, $(nproc) workers)"
echo
echo "| clients | tool | ours conn/s | nginx conn/s | ours/nginx, median [min..max] of the rounds | ours p50 | nginx p50 | ours p99 | nginx p99 | errors ours/nginx | processor µs a request, ours/nginx |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
# The median of the numbers on standard input, one a line.
median() {
    sort -n | awk '{ value[NR] = $1 } END { print value[int((NR + 1) / 2)] }'
}

# The median of one column of the rounds' results in a file: column_median FILE COLUMN.
column_median() {
    awk -v column="$2" '{ print $column }' "$1" | median
}

for level in $levels; do
    : >"$work/ours.wrk"
    : >"$work/nginx.wrk"
    : >"$work/ours.ab"
    : >"$work/nginx.ab"
    round=0
    while [ "$round" -lt "$rounds" ]; do
        measure_wrk "$ours_url" "$level" "$ours_pid" >>"$work/ours.wrk"
        # shellcheck disable=SC2046 # one argument for each worker
        measure_wrk "$nginx_url" "$level" $(pgrep -P "$nginx_pid") >>"$work/nginx.wrk"
        measure_ab "$ours_url" "$level" >>"$work/ours.ab"
        measure_ab "$nginx_url" "$level" >>"$work/nginx.ab"
        round=$((round + 1))
    done
    ours_rate=$(column_median "$work/ours.wrk" 1)
    nginx_rate=$(column_median "$work/nginx.wrk" 1)
    ours_errors=$(awk '{ n += $4 } END { print n + 0 }' "$work/ours.wrk")
    nginx_errors=$(awk '{ n += $4 } END { print n + 0 }' "$work/nginx.wrk")
    echo "| $level | wrk | $ours_rate | $nginx_rate | $(ratios "$work/ours.wrk" "$work/nginx.wrk" 1) |" \
        "$(column_median "$work/ours.wrk" 2) µs | $(column_median "$work/nginx.wrk" 2) µs |" \
        "$(column_median "$work/ours.wrk" 3) µs | $(column_median "$work/nginx.wrk" 3) µs |" \
        "$ours_errors/$nginx_errors | $(column_median "$work/ours.wrk" 5)/$(column_median "$work/nginx.wrk" 5) |"
    ours_ab=$(column_median "$work/ours.ab" 1)
    nginx_ab=$(column_median "$work/nginx.ab" 1)
    ours_failed=$(awk '{ n += $2 } END { print n + 0 }' "$work/ours.ab")
    nginx_failed=$(awk '{ n += $2 } END { print n + 0 }' "$work/nginx.ab")
    echo "| $level | ab | $ours_ab | $nginx_ab | $(ratios "$work/ours.ab" "$work/nginx.ab" 1) | | | | |" \
        "$ours_failed/$nginx_failed | |"
done
