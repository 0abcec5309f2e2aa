#!/usr/bin/env bash
# scripts/slurm-palette on a one-node Slurm cluster that this test starts
# and stops itself: its own munged (own key and socket), a generated
# slurm.conf on free ports, slurmctld and slurmd in the foreground under
# this shell. A 4-task array over 12 pictures (some with names a shell would
# misread) must give the same statistics, palette image and exports as one
# tintmill-cli palette over the same list, for both methods; a list with a
# file that is not a picture must fail with the program's message.
#
#   slurm_palette_test.sh CLI MAKE-COLLECTION SLURM-PALETTE TESTDATA WORKDIR
#
# Exits 77 (skipped) without root, without the slurm-wlm and munge
# packages, or without the test photos.
set -euo pipefail
cli="$1"
make_collection="$2"
slurm_palette="$3"
testdata="$4"
work="$5"

skip() {
  echo "SKIPPED: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "needs root to start munged and the Slurm daemons"
for tool in munged mungekey slurmctld slurmd sbatch scontrol sinfo runuser; do
  command -v "$tool" >/dev/null || PATH="$PATH:/usr/sbin:/sbin" command -v "$tool" >/dev/null ||
    skip "$tool is missing (packages slurm-wlm and munge)"
done
export PATH="$PATH:/usr/sbin:/sbin"
id munge >/dev/null 2>&1 || skip "no munge user (package munge)"
photos=("$testdata"/photos/kodim0[1-7].png)
[ -f "${photos[0]}" ] || skip "the test photos are missing ($testdata/photos)"

rm -rf "$work"
mkdir -p "$work"
chmod 755 "$work"
# munged wants every folder up to its socket searchable by all.
dir="$work"
while [ "$dir" != / ]; do
  if [ "$(( $(stat -c '%#a' "$dir") & 1 ))" -eq 0 ]; then
    skip "munged cannot reach its socket: $dir is not searchable by all"
  fi
  dir=$(dirname "$dir")
done

pids=()
cleanup() {
  local status=$?
  # The cluster is this test's own: whatever is still queued is ours.
  if [ -n "${SLURM_CONF:-}" ]; then
    scancel --user=root 2>/dev/null || true
  fi
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  done
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    for log in "$work"/munge/munged.log "$work"/slurm/slurmctld.log "$work"/slurm/slurmd.log; do
      [ -f "$log" ] && { echo "--- $log"; tail -n 30 "$log"; }
    done
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Authentication: a munged of our own, with its own key and socket.
mkdir -p "$work/munge"
chown munge:munge "$work/munge"
chmod 755 "$work/munge"
runuser -u munge -- mungekey -c -k "$work/munge/munge.key"
socket="$work/munge/munge.socket"
runuser -u munge -- munged --socket="$socket" --key-file="$work/munge/munge.key" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/munge/munged.log" \
  --seed-file="$work/munge/munged.seed" ||
  skip "munged does not start here (see $work/munge/munged.log)"
pids+=("$(cat "$work/munge/munged.pid")")
munge -S "$socket" -n | unmunge -S "$socket" >/dev/null

# A port nobody listens on, from a range away from the usual services.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 20000))
    if ! (: </dev/tcp/127.0.0.1/"$port") 2>/dev/null && [ "$port" != "${1:-}" ]; then
      echo "$port"
      return
    fi
  done
}
ctld_port=$(free_port)
slurmd_port=$(free_port "$ctld_port")
node=$(hostname -s)
cpus=$(nproc)
memory=$(awk '/^MemTotal:/ { print int($2 / 1024 / 2) }' /proc/meminfo)
s="$work/slurm"
mkdir -p "$s/state" "$s/spool"
cat >"$s/slurm.conf" <<EOF
ClusterName=tintmilltest
SlurmctldHost=$node
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$s/state
SlurmdSpoolDir=$s/spool
SlurmctldPidFile=$s/slurmctld.pid
SlurmdPidFile=$s/slurmd.pid
SlurmctldLogFile=$s/slurmctld.log
SlurmdLogFile=$s/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
SchedulerType=sched/backfill
MinJobAge=600
NodeName=$node CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=10 State=UP
EOF
export SLURM_CONF="$s/slurm.conf"
slurmctld -D -i -f "$SLURM_CONF" >"$s/slurmctld.stdout" 2>&1 &
pids+=("$!")
slurmd -D -f "$SLURM_CONF" >"$s/slurmd.stdout" 2>&1 &
pids+=("$!")
for _ in $(seq 60); do
  state=$(sinfo -h -n "$node" -o %t 2>/dev/null || true)
  case "$state" in idle | mix | alloc) break ;; esac
  sleep 0.5
done
case "$state" in
  idle | mix | alloc) echo "one-node cluster up: $node, ports $ctld_port and $slurmd_port" ;;
  *) echo "FAIL: the node did not come up (state \"$state\")"; exit 1 ;;
esac

# Twelve pictures, some renamed to what a shell would expand, split or run.
pics="$work/pictures with spaces"
mkdir -p "$pics"
"$make_collection" --count 12 --sizes 96x72,64x80 --seed 7 "$pics" "${photos[@]}" >"$work/made.list"
odd=('it'"'"'s $(touch INJECTED) [1].jpg' 'semi;colon & `date` | pipe.jpg' '*.jpg'
     ' leading space and "quotes".jpg' 'dollar $HOME %j %A.jpg')
mapfile -t made <"$work/made.list"
for i in "${!odd[@]}"; do
  mv -- "${made[$((i * 2 + 1))]}" "$pics/${odd[$i]}"
  made[$((i * 2 + 1))]="$pics/${odd[$i]}"
done
list="$work/pictures.list"
printf '%s\n' "${made[@]}" >"$list"

failures=0
check_same() {  # what, file from one process, file from the cluster
  if cmp -s -- "$2" "$3"; then
    echo "  same $1"
  else
    echo "FAIL: $1 differs: $2 and $3"
    failures=$((failures + 1))
  fi
}

cd "$work"
run=0
for options in "--method median-cut" "--method octree --space rgb --colors 64 --size 128"; do
  run=$((run + 1))
  read -ra opts <<<"$options"
  echo "$options:"
  one="$work/one-$run"
  mkdir -p "$one"
  "$cli" palette "${opts[@]}" --files-from "$list" -o "$one/palette.png" \
    --export "$one/palette.gpl" --export "$one/palette.hex" >"$one/stats.txt"
  out="$work/cluster $run %j"
  mkdir -p "$out"
  "$slurm_palette" --tasks 4 "${opts[@]}" --cli "$cli" --time 5 --wait \
    --partials "$work/partials $run" "$list" "$out/palette.png" \
    --export "$out/palette.gpl" --export "$out/palette.hex" >"$out/stats.txt"
  parts=("$work/partials $run"/part-*.partial)
  if [ ${#parts[@]} -ne 4 ]; then
    echo "FAIL: ${#parts[@]} partials instead of 4"
    failures=$((failures + 1))
  fi
  check_same "statistics" "$one/stats.txt" "$out/stats.txt"
  check_same "palette image" "$one/palette.png" "$out/palette.png"
  check_same "GIMP palette" "$one/palette.gpl" "$out/palette.gpl"
  check_same "hex export" "$one/palette.hex" "$out/palette.hex"
done

# A file that is not a picture in the third slice: the run fails, says why,
# and writes no palette image.
echo "a list with a file that is not a picture:"
echo "not a picture" >"$work/broken.jpg"
sed '7a\'"$work/broken.jpg" "$list" >"$work/broken.list"
status=0
"$slurm_palette" --tasks 4 --cli "$cli" --time 5 --wait --partials "$work/broken" \
  "$work/broken.list" "$work/broken.png" >"$work/broken.out" 2>"$work/broken.err" || status=$?
if [ "$status" -eq 0 ] || [ -e "$work/broken.png" ] || ! grep -q "broken.jpg" "$work/broken.err"; then
  echo "FAIL: exit status $status; messages:"
  cat "$work/broken.err"
  failures=$((failures + 1))
else
  echo "  fails with: $(grep -m1 "broken.jpg" "$work/broken.err")"
fi

# Slurm would expand the % in a working folder's name: refused up front.
if "$slurm_palette" --cli "$cli" --partials "$work/p %j" "$list" "$work/p.png" 2>"$work/p.err" ||
  [ -e "$work/p %j" ] || ! grep -q "choose a --partials folder" "$work/p.err"; then
  echo "FAIL: a partials folder with % in its name was not refused"
  failures=$((failures + 1))
fi

if [ -e "$work/INJECTED" ] || [ -e "$pics/INJECTED" ]; then
  echo "FAIL: a file name was run by a shell"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] || exit 1
echo "all cluster runs gave the one-process results"
