#!/usr/bin/env bash
# The network of one host broken in the middle of a sweep on eight ranks of four hosts:
# node3 cut off (nftables dropping every packet in its namespace), and node3 behind a
# slow link (200 ms each way). Cut off, its ranks stall: their runs go to the others
# after --reissue-after, node3 is named, and the table is the one of the machine; the
# job ends once the network is back. Slow, the sweep goes on with it and ends by itself.
. "$(dirname "$0")/lib.sh"
begin

echo "$runs_experiment" >exp.toml
reference exp.toml one.csv || fail "the sweep on the machine's threads"

# The time of a TCP handshake from node1 to node3's slurmd, in ms.
round_trip() {
  on node1 "s=\$(date +%s%N); exec 3<>/dev/tcp/node3/6818; e=\$(date +%s%N); exec 3>&-; echo \$(( (e - s) / 1000000 ))"
}

# node3 cut off once the first run is in.
start cut node1 "$mpirun_all '$sweep' exp.toml --out cut.csv --reissue-after 3"
job=$started
if first_record cut.csv.journal "$job"; then
  "$cluster" cut node3
  if until_file cut.csv 180; then
    check "cut off: the table of the machine" same cut.csv one.csv
    check "cut off: the stall is said with its host" grep -q 'on rank [45] (node3) has taken .* it goes to rank' cut.err
    # Said once the others have left (a few seconds' grace for the late ones).
    check "cut off: node3 is named at the end" \
      said cut.err 'rank [45] (node3) does not answer; the job ends without it' 60
  else
    fail "cut off: no table within three minutes"
  fi
  # Open MPI's end of the job waits for node3's daemon; the network back, it ends.
  "$cluster" mend node3
  if within 120 "$job"; then ok "cut off: the job ends once node3 is back"; else fail "cut off: the job did not end"; again; fi
else
  fail "cut off: the sweep did not record a run"
fi

# node3 behind 200 ms each way from the start.
"$cluster" slow node3 200
rtt=$(round_trip)
check "slow: the round trip to node3 is 400 ms or more (${rtt} ms)" test "${rtt:-0}" -ge 400
start slow node1 "$mpirun_all '$sweep' exp.toml --out slow.csv --reissue-after 3"
if within 240 "$started"; then
  check "slow: the job succeeds" test "$status" = 0
  check "slow: the table of the machine" same slow.csv one.csv
else
  fail "slow: the job did not end within four minutes"
fi
"$cluster" fast node3
rtt=$(round_trip)
check "fast again: the round trip to node3 is short (${rtt} ms)" test "${rtt:-1000}" -lt 200
