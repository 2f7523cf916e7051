#!/usr/bin/env bash
# A small cluster on one machine, for the tests of orvalis-sweep across hosts.
#
#   scripts/cluster.sh up             four hosts node1..node4, munge, Slurm, Open MPI's launch
#   scripts/cluster.sh down           everything of it ended and removed
#   scripts/cluster.sh check          says in one line why no cluster can be made here (status 1)
#   scripts/cluster.sh on HOST CMD... a command on a host (Open MPI's plm_rsh_agent, too)
#   scripts/cluster.sh vars           the variables that the tools need on a host (to eval)
#   scripts/cluster.sh cut HOST | mend HOST       every packet of HOST dropped, or let through again
#   scripts/cluster.sh slow HOST MS | fast HOST   HOST's link delayed by MS ms each way, or not
#   scripts/cluster.sh pids HOST NAME             the processes called NAME on HOST
#   scripts/cluster.sh crash HOST                 every process on HOST killed at once
#
# Each host is a network namespace (orv-nodeN, one veth on a bridge in the namespace
# orv-bridge, address 10.236.0.N) together with a process that holds a namespace of its
# own for the host name, the mounts and the process ids: the host's init. Its mounts
# give the host its own /etc/hosts and munge socket; killing the init ends every process
# of the host, which is how the host dies. node1 runs slurmctld, every host slurmd and
# munged. Open MPI's mpirun reaches the other hosts through `cluster.sh on`, which enters
# a host with `ip netns exec` in place of ssh. Nothing leaves the bridge: the machine's own
# network is not touched.
#
# Root only (as CI is). The state lives in ORVALIS_CLUSTER_DIR (default
# /run/orvalis-cluster); every directory the hosts share (build tree, scratch) is simply
# the machine's file system. `up` first removes whatever an earlier cluster left.
set -eEuo pipefail

state=${ORVALIS_CLUSTER_DIR:-/run/orvalis-cluster}
self=$(readlink -f "$0")
hosts=(node1 node2 node3 node4)
net=10.236.0
bridge_ns=orv-bridge

die() { echo "cluster: $*" >&2; exit 1; }
index() { local h=${1#node}; [[ $h =~ ^[1-4]$ ]] || die "no host '$1' (node1..node4)"; echo "$h"; }
init_pid() { cat "$state/$1/init.pid" 2>/dev/null || die "host $1 is not up"; }
in_bridge() { ip netns exec "$bridge_ns" "$@"; }

# ip leaves /run/netns mounted once it has made a namespace; with none left, it goes.
unmount_netns() {
  if [ -d /run/netns ] && [ -z "$(ls -A /run/netns)" ]; then
    while mountpoint -q /run/netns; do umount /run/netns; done
    rmdir /run/netns 2>/dev/null || true
  fi
}

# One line: why this machine cannot have the cluster, or nothing.
why_not() {
  [ "$(id -u)" -eq 0 ] || { echo "the cluster needs root (network namespaces)"; return; }
  local t
  for t in ip nsenter unshare munged slurmctld slurmd sbatch srun mpirun nft vde_switch wirefilter; do
    command -v "$t" >/dev/null || { echo "$t is missing (scripts/install-deps.sh installs it)"; return; }
  done
  ip netns add orv-probe 2>/dev/null || { echo "network namespaces cannot be made here"; return; }
  ip netns del orv-probe
  unmount_netns
  unshare --uts --mount --pid --fork true 2>/dev/null || echo "namespaces for hosts cannot be made here"
}

# What the tools need on every host: Slurm's configuration, Open MPI's launch and transports.
host_env() {
  cat <<EOF
export SLURM_CONF='$state/slurm.conf'
export OMPI_MCA_plm_rsh_agent='$self on'
export OMPI_MCA_orte_keep_fqdn_hostnames=1
export OMPI_MCA_pml=ob1
export OMPI_MCA_btl=self,vader,tcp
export OMPI_MCA_btl_tcp_if_include=$net.0/24
export OMPI_MCA_oob_tcp_if_include=$net.0/24
export OMPI_ALLOW_RUN_AS_ROOT=1
export OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
export PMIX_MCA_gds=hash
EOF
}

# Runs a command on a host, in its network, name, mount and process namespaces, in the
# caller's directory. Open MPI calls it in place of ssh: `on HOST WORD...`, the words
# making one shell command as ssh would run them.
on() {
  local host=$1; shift
  index "$host" >/dev/null
  local pid; pid=$(init_pid "$host")
  [ $# -gt 0 ] || die "on $host: no command"
  local wd=$PWD
  [ -d "$wd" ] || wd=/
  # The machine's process table, mounted before the hosts were made, is seen from every
  # host: one host reaches another through it (as mpirun does).
  local ns="$state/proc/$pid/ns"
  exec ip netns exec "orv-$host" nsenter --uts="$ns/uts" --mount="$ns/mnt" --pid="$ns/pid" -- \
    bash -c "cd $(printf %q "$wd") 2>/dev/null || cd /; $(host_env); $*"
}

# Every process of a host, by its network namespace.
host_pids() {
  local host=$1 name=${2:-} p c
  for p in $(ip netns pids "orv-$host"); do
    if [ -n "$name" ]; then
      c=; read -r c <"/proc/$p/comm" 2>/dev/null || true
      [ "$c" = "$name" ] || continue
    fi
    echo "$p"
  done
}

host_net() { # host: its namespace and its link on the bridge
  local host=$1 n; n=$(index "$1")
  ip netns add "orv-$host"
  ip link add "veth$n" netns "$bridge_ns" type veth peer name eth0 netns "orv-$host"
  in_bridge ip link set "veth$n" master br0 up
  ip -n "orv-$host" addr add "$net.$n/24" dev eth0
  ip -n "orv-$host" link set eth0 up
  ip -n "orv-$host" link set lo up
}

# The folders right under /tmp that hold the project's tree, the tests' work folder or
# the sweep they run: a host's own /tmp would hide them.
kept_under_tmp() {
  local top p
  top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
  for p in "$top" "${ORVALIS_CLUSTER_WORK:-}" "$(dirname "${ORVALIS_SWEEP:-/}")"; do
    [ -n "$p" ] && p=$(readlink -f "$p" 2>/dev/null || echo "$p")
    case "$p" in /tmp/?*) p=${p#/tmp/}; echo "/tmp/${p%%/*}" ;; esac
  done | sort -u
}

host_init() { # host: the process that holds it
  local host=$1
  mkdir -p "$state/$host/munge" "$state/$host/spool" "$state/$host/tmp"
  chmod 0755 "$state/$host/munge"
  chmod 1777 "$state/$host/tmp"
  # The init: its own host name, /etc/hosts, /tmp, /dev/shm and munge socket; it reaps what is left
  # to it. Mounts reach it from the machine (a namespace made later), not the other way.
  # A folder of the machine's /tmp that the hosts must see too (the project's tree, the
  # tests' work and programs, where they lie there) is bound into the host's /tmp first.
  local init="hostname $host; mount --bind '$state/hosts' /etc/hosts;"
  local kept
  for kept in $(kept_under_tmp); do
    init+=" mkdir -p '$state/$host$kept'; mount --bind '$kept' '$state/$host$kept';"
  done
  init+=" mount --rbind '$state/$host/tmp' /tmp;"
  init+=" mount -t tmpfs -o size=512m,mode=1777 shm /dev/shm;"
  init+=" mount --bind '$state/$host/munge' '$state/munge'; echo \$\$ >'$state/$host/inner';"
  init+=" trap 'exit 0' TERM; while :; do sleep 3600 & wait \$!; done"
  # Entered with nsenter, not ip netns exec, so that the machine's /sys (and its cgroups,
  # which slurmd reads) stays in place.
  # node1, the head node, shares the machine's process ids: a process can enter only the
  # process namespaces below its own, and mpirun on node1 starts its daemons on the
  # others. Every other host has a process namespace of its own, whose init is its PID 1.
  local pid_ns=(--pid --fork --mount-proc)
  [ "$host" != node1 ] || pid_ns=()
  setsid nsenter --net="/run/netns/orv-$host" unshare --uts --mount "${pid_ns[@]}" --propagation slave \
    -- bash -c "$init" </dev/null >"$state/log/$host-init.log" 2>&1 &
  local started=$!
  local i
  for i in $(seq 100); do [ -s "$state/$host/inner" ] && break; sleep 0.05; done
  [ -s "$state/$host/inner" ] || die "$host did not start (see $state/log/$host-init.log)"
  # The init as the machine sees it: the one child of unshare, or unshare itself.
  if [ "$host" = node1 ]; then
    echo "$started" >"$state/$host/init.pid"
  else
    awk '{print $1}' "/proc/$started/task/$started/children" >"$state/$host/init.pid"
  fi
}

write_config() {
  {
    echo "127.0.0.1 localhost"
    local n; for n in 1 2 3 4; do echo "$net.$n node$n"; done
  } >"$state/hosts"
  cat >"$state/slurm.conf" <<EOF
ClusterName=orvalis
SlurmctldHost=node1($net.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$state/munge/munge.socket.2
StateSaveLocation=$state/ctld
SlurmdSpoolDir=$state/%n/spool
SlurmctldPidFile=$state/slurmctld.pid
SlurmdPidFile=$state/%n/slurmd.pid
SlurmctldLogFile=$state/log/slurmctld.log
SlurmdLogFile=$state/log/slurmd-%n.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
SlurmdTimeout=20
MessageTimeout=10
KillWait=3
InactiveLimit=0
NodeName=node1 NodeAddr=$net.1 CPUs=2 State=UNKNOWN
NodeName=node2 NodeAddr=$net.2 CPUs=2 State=UNKNOWN
NodeName=node3 NodeAddr=$net.3 CPUs=2 State=UNKNOWN
NodeName=node4 NodeAddr=$net.4 CPUs=2 State=UNKNOWN
PartitionName=main Nodes=node[1-4] Default=YES MaxTime=30 State=UP
EOF
  mkdir -p "$state/ctld" "$state/munge"
  dd if=/dev/urandom of="$state/munge.key" bs=1024 count=1 status=none
  chmod 0400 "$state/munge.key"
}

start_daemons() {
  local host
  for host in "${hosts[@]}"; do
    (on "$host" "munged --force --key-file='$state/munge.key' --socket='$state/munge/munge.socket.2' \
      --pid-file='$state/$host/munged.pid' --log-file='$state/log/munged-$host.log' --seed-file='$state/$host/munge.seed' \
      </dev/null >>'$state/log/$host-daemons.log' 2>&1")
  done
  (on node1 "slurmctld -i </dev/null >>'$state/log/node1-daemons.log' 2>&1")
  for host in "${hosts[@]}"; do
    (on "$host" "slurmd -N $host </dev/null >>'$state/log/$host-daemons.log' 2>&1")
  done
  # Up once every node takes jobs.
  local i idle=0
  for i in $(seq 120); do
    idle=$( (on node1 "sinfo -h -N -o '%t' 2>/dev/null") | grep -c '^idle' || true)
    [ "$idle" -eq 4 ] && return 0
    sleep 0.25
  done
  die "only $idle of 4 nodes took jobs within 30 s (see $state/log)"
}

up() {
  local reason; reason=$(why_not)
  [ -z "$reason" ] || die "$reason"
  down
  mkdir -p "$state/log"
  # A failure or a stop half-way takes down what is there.
  trap 'echo "cluster: up failed; taking it down" >&2; down' ERR
  trap 'echo "cluster: up stopped; taking it down" >&2; down; exit 1' INT TERM HUP
  ip netns add "$bridge_ns"
  in_bridge ip link add br0 type bridge
  in_bridge ip link set br0 up
  in_bridge ip link set lo up
  write_config
  mkdir -p "$state/proc"
  mount -t proc proc "$state/proc"
  local host
  for host in "${hosts[@]}"; do host_net "$host"; done
  for host in "${hosts[@]}"; do host_init "$host"; done
  start_daemons
  trap - ERR INT TERM HUP
  echo "cluster: node1..node4 up ($net.1-4), Slurm and munge running; state in $state"
}

down() {
  local host pid
  for host in "${hosts[@]}"; do
    # The end of its processes takes the host's mounts with them.
    [ -e "/run/netns/orv-$host" ] && [ -s "$state/$host/init.pid" ] && crash "$host"
    pid=$(cat "$state/$host/delay.pids" 2>/dev/null || true)
    [ -n "$pid" ] && kill -KILL -- $pid 2>/dev/null || true
  done
  for host in "${hosts[@]}"; do ip netns del "orv-$host" 2>/dev/null || true; done
  ip netns del "$bridge_ns" 2>/dev/null || true
  while mountpoint -q "$state/proc" 2>/dev/null; do umount "$state/proc"; done
  unmount_netns
  rm -rf "$state"
}

# Every packet of a host dropped, in and out, by nftables in its namespace.
cut() {
  ip netns exec "orv-$1" nft -f - <<EOF
table inet cut {
  chain in { type filter hook input priority -100; policy drop; iif lo accept; }
  chain out { type filter hook output priority -100; policy drop; oif lo accept; }
}
EOF
}
mend() { ip netns exec "orv-$1" nft delete table inet cut; }

# A delay of ms each way on a host's link: the host's veth moves from br0 to a bridge of
# its own with a tap A, wirefilter carries frames between A (through a vde hub) and a tap
# B on br0. The kernel has no netem; vde's wirefilter delays in user space.
slow() {
  local host=$1 ms=$2 n; n=$(index "$1")
  local dir="$state/$host/vde"
  mkdir -p "$dir"
  in_bridge ip tuntap add "tapa$n" mode tap
  in_bridge ip tuntap add "tapb$n" mode tap
  in_bridge ip link add "brs$n" type bridge
  in_bridge ip link set "veth$n" master "brs$n"
  in_bridge ip link set "tapa$n" master "brs$n"
  in_bridge ip link set "tapb$n" master br0
  local l; for l in "brs$n" "tapa$n" "tapb$n"; do in_bridge ip link set "$l" up; done
  in_bridge vde_switch --daemon --hub --tap "tapa$n" --sock "$dir/sw" --pidfile "$dir/sw.pid" \
    </dev/null >"$state/log/vde-$host.log" 2>&1
  # wirefilter reads its standard input; a sleep that never writes keeps it open. Its
  # session (of which sh is the leader) is ended as one.
  in_bridge setsid -f sh -c "echo \$\$ >'$dir/wf.pid'; sleep infinity | wirefilter -v '$dir/sw:tap://tapb$n' -d $ms" \
    </dev/null >"$state/log/wirefilter-$host.log" 2>&1
  local i; for i in $(seq 100); do [ -s "$dir/wf.pid" ] && [ -s "$dir/sw.pid" ] && break; sleep 0.05; done
  echo "$(cat "$dir/sw.pid") -$(cat "$dir/wf.pid")" >"$state/$host/delay.pids"
}
fast() {
  local host=$1 n; n=$(index "$1")
  local pids; pids=$(cat "$state/$host/delay.pids" 2>/dev/null || true)
  [ -n "$pids" ] && kill -TERM -- $pids 2>/dev/null || true
  in_bridge ip link set "veth$n" master br0
  local l; for l in "tapa$n" "tapb$n" "brs$n"; do in_bridge ip link del "$l" 2>/dev/null || true; done
  rm -f "$state/$host/delay.pids"
}

crash() { # host: its init first (the end of a process namespace), then anything left
  kill -KILL "$(init_pid "$1")" 2>/dev/null || true
  local p i
  for p in $(host_pids "$1"); do kill -KILL "$p" 2>/dev/null || true; done
  # Gone once the kernel has taken them all away (five seconds at most).
  for i in $(seq 50); do [ -z "$(ip netns pids "orv-$1" 2>/dev/null)" ] && return 0; sleep 0.1; done
  echo "cluster: processes of $1 still there: $(ip netns pids "orv-$1" | tr '\n' ' ')" >&2
}

cmd=${1:-}
shift || true
case "$cmd" in
  up) up ;;
  down) down ;;
  check) reason=$(why_not); [ -z "$reason" ] || { echo "$reason"; exit 1; } ;;
  on) on "$@" ;;
  vars) host_env ;;
  cut) cut "$@" ;;
  mend) mend "$@" ;;
  slow) slow "$@" ;;
  fast) fast "$@" ;;
  pids) host_pids "$@" ;;
  crash) crash "$@" ;;
  *) sed -n '2,13s/^# \{0,1\}//p' "$self" >&2; exit 2 ;;
esac
