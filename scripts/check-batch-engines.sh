#!/usr/bin/env bash
# check-batch-engines.sh BUILD_DIR: krel-render's catalogue batch run by real batch engines, as
# docs/krel-render.md shows it. A small catalogue of three albums is rendered once as a single
# batch (the reference), then in shards by a Slurm job array on a one-node cluster started here
# and by GNU parallel; in each, one shard is killed with SIGKILL midway and run again with the same
# command, which resumes from its log. Each engine's outputs must equal the reference bit for bit,
# its logs must hold one finished line per output, and krel-render --summary-from must merge the
# logs into the reference's summary. Needs root (the cluster's daemons), slurm-wlm, munge,
# parallel and sox. Every daemon and folder it starts is stopped and removed on exit; a run killed
# before that is cleaned up by the next one.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
check_start=$SECONDS

build_dir="${1:?usage: check-batch-engines.sh BUILD_DIR}"
render="$build_dir/tools/krel-render"
logs_check="$KREL_ROOT/scripts/batch-engines/logs.py"
material="$KREL_ROOT/tests/ceiling/material"
run_prefix=/tmp/krel-batch-engines.
shards=2
# The settings every engine renders with: albums with a loudness target, an MP3 beside each FLAC,
# both held at the ceiling after the codec.
settings='--codec-safe --deliver flac,mp3:320 --album-per-folder --target-lufs -12 --ceiling -1'

fail() {
    echo "check-batch-engines: error: $*" >&2
    exit 1
}

[ "$(id -u)" -eq 0 ] || fail "runs as root: it starts munged, slurmctld and slurmd"
[ -x "$render" ] || fail "no krel-render at $render"
for tool in munged mungekey slurmctld slurmd sbatch squeue sinfo scancel parallel sox python3; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

wait_for() {
    # wait_for SECONDS COMMAND...: polls COMMAND until it succeeds; fails after SECONDS.
    local deadline=$((SECONDS + $1)); shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}

process_is_gone() {
    ! kill -0 "$1" 2>/dev/null || grep -q '^[0-9]* (.*) Z' "/proc/$1/stat" 2>/dev/null  # or a zombie
}

stop_run() {
    # stop_run DIR: ends what a run in DIR left running, then removes DIR: the daemons by their pid
    # files (each checked to be this run's), then any process working in DIR (jobs, and daemons a
    # pid file missed).
    local dir="$1" name pid link
    for name in slurmd slurmctld munged; do
        pid=$(cat "$dir/cluster/$name.pid" 2>/dev/null) || continue
        [ -n "$pid" ] && tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -qF "$dir/" || continue
        kill -TERM "$pid" 2>/dev/null || true
        wait_for 15 process_is_gone "$pid" || kill -KILL "$pid" 2>/dev/null || true
    done
    for link in /proc/[0-9]*/cwd; do
        pid="${link#/proc/}"; pid="${pid%/cwd}"
        [ "$pid" != "$$" ] || continue
        case "$(readlink "$link" 2>/dev/null)" in "$dir"|"$dir"/*) kill -KILL "$pid" 2>/dev/null || true ;; esac
    done
    rm -rf "$dir"
}

# A run killed before its own clean-up (its owner gone) leaves daemons and a folder: end them.
for stale in "$run_prefix"*; do
    [ -d "$stale" ] || continue
    owner=$(cat "$stale/owner.pid" 2>/dev/null || true)
    if [ -n "$owner" ] && tr '\0' ' ' 2>/dev/null <"/proc/$owner/cmdline" | grep -q check-batch-engines; then
        continue  # a run in progress
    fi
    echo "removing what an earlier run left: $stale"
    stop_run "$stale"
done

run=$(mktemp -d "${run_prefix}XXXXXX")
chmod 755 "$run"  # munged wants every folder above its socket searchable by all
echo $$ >"$run/owner.pid"
cleanup() {
    local status=$?
    cd /
    stop_run "$run"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# One binary for the whole check, even if a build replaces the build folder's copy meanwhile.
mkdir -p "$run/bin" "$run/cluster" "$run/work"
cp "$render" "$run/bin/krel-render"
export PATH="$run/bin:$PATH"
# A folder per run of the catalogue, each holding the same catalogue (copied with its times) and
# running the documented commands as written: into out/, with logs/ beside it.
work="$run/work"
mkdir -p "$work/single"
cd "$work/single"

show_tail() {
    # show_tail FILE...: the last lines of each file, for a failure's message.
    local file
    for file in "$@"; do
        [ -f "$file" ] && { echo "--- $file (tail)"; tail -n 20 "$file"; }
    done >&2
    return 0
}

make_catalogue() {
    # Three albums (3, 2 and 3 tracks) from the four excerpts, some at other levels, rates and
    # depths, so that each album's drive differs; shard 1 of 2 takes albums 1 and 3, shard 2 album 2.
    local a1="catalogue/Album 1" a2="catalogue/Album 2" a3="catalogue/Album 3"
    mkdir -p "$a1" "$a2" "$a3"
    cp "$material/armygeddon.flac" "$a1/01 armygeddon.flac"
    cp "$material/battle-epic.flac" "$a1/02 battle-epic.flac"
    cp "$material/brainsukker.flac" "$a1/03 brainsukker.flac"
    sox "$material/brainsukker.flac" -r 48000 -b 24 "$a2/01 brainsukker.flac" gain -8
    sox "$material/metal-madness.flac" "$a2/02 metal-madness.flac" gain -2
    sox "$material/metal-madness.flac" "$a3/01 metal-madness.flac" gain -4
    sox "$material/armygeddon.flac" -r 48000 "$a3/02 armygeddon.flac" gain -6
    sox "$material/battle-epic.flac" "$a3/03 battle-epic.flac" gain -3
    find catalogue -type f -name '*.flac' | sort >catalogue.txt
}

single_batch() {
    # shellcheck disable=SC2086  # $settings is a list of options
    krel-render --json --out-dir out --files-from catalogue.txt $settings >summary.json \
        || fail "the single batch failed"
    echo "single batch: $(find out -type f | wc -l) outputs"
}

engine_folder() {
    # engine_folder NAME: a new working folder holding the catalogue, made the current one.
    mkdir "$work/$1"
    cp -a "$work/single/catalogue" "$work/single/catalogue.txt" "$work/$1/"
    cd "$work/$1"
    mkdir logs
}

catalogue_and_single_batch() {
    make_catalogue
    single_batch
}
step "catalogue and single batch" catalogue_and_single_batch

# What a shard killed midway is checked against: shard 1 renders album 1, then album 3. It is
# killed once its log holds all of album 1 (two outputs a track) and before album 3 is logged.
album1_outputs=$((2 * $(grep -c '^catalogue/Album 1/' catalogue.txt)))
shard1_outputs=$((2 * $(grep -c -e '^catalogue/Album 1/' -e '^catalogue/Album 3/' catalogue.txt)))

log_lines() { [ -f "$1" ] && wc -l <"$1" || echo 0; }
log_holds_album1() { [ "$(log_lines "$1")" -ge "$album1_outputs" ]; }
# log_holds_album1_or_ended LOG COMMAND...: what to wait for before the kill; COMMAND says that
# the shard ended first.
log_holds_album1_or_ended() { local log="$1"; shift; log_holds_album1 "$log" || "$@"; }

album1_stamps() {
    # album1_stamps OUT: album 1's outputs with their modification times (to the nanosecond).
    find "$1/catalogue/Album 1" -type f -printf '%P %T@\n' | sort
}

check_killed_midway() {
    # check_killed_midway LOG: the killed shard logged album 1 and not all of its outputs.
    local lines; lines=$(log_lines "$1")
    [ "$lines" -lt "$shard1_outputs" ] \
        || fail "shard 1 had finished ($lines lines in $1) before it was killed: nothing was resumed"
    echo "shard 1 killed with $lines of its $shard1_outputs outputs logged"
}

check_engine_outputs() {
    # check_engine_outputs STAMPS: in the current folder, out/ equals the single batch's outputs,
    # logs/ holds one finished line per output, the resumed shard left album 1 as it was before the
    # kill, and the summary krel-render merges from the logs is the single batch's.
    local stamps="$1" single="$work/single"
    diff -r "$single/out" out >&2 || fail "$PWD/out differs from the single batch's outputs"
    echo "the same files as the single batch, bit for bit"
    python3 "$logs_check" outputs "$single/summary.json" "$single/out" "$PWD/out" logs/*.jsonl
    [ "$(album1_stamps out)" = "$stamps" ] \
        || fail "the resumed shard rendered album 1 again instead of skipping what its log names"
    krel-render --summary-from logs/*.jsonl --json >merged-summary.json 2>merged-summary.err || {
        local status=$?
        cat merged-summary.err >&2
        [ "$status" -ne 2 ] || fail "this krel-render refuses --summary-from: the logs' summary cannot be checked"
        fail "krel-render --summary-from logs/*.jsonl failed (exit $status)"
    }
    python3 "$logs_check" summary "$single/summary.json" merged-summary.json
}

# --- Slurm: a one-node cluster on this machine, with its own munge key and socket and free ports.
cluster="$run/cluster"
export SLURM_CONF="$cluster/slurm.conf"
unset SLURM_JOB_ID SLURM_ARRAY_JOB_ID SLURM_ARRAY_TASK_ID SLURM_CPUS_PER_TASK

free_ports() {
    # free_ports N: N TCP ports free on this machine now, so that a cluster already running here
    # (another run's, or the machine's own) is left alone.
    python3 -c 'import socket, sys
held = [socket.socket() for _ in range(int(sys.argv[1]))]
for s in held: s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in held))' "$1"
}

node_is_idle() { [ "$(sinfo -h -n "$node" -o %T 2>/dev/null)" = idle ]; }

start_cluster() {
    mungekey --create --keyfile="$cluster/munge.key"
    munged --key-file="$cluster/munge.key" --socket="$cluster/munge.sock" --pid-file="$cluster/munged.pid" \
        --log-file="$cluster/munged.log" --seed-file="$cluster/munged.seed" \
        || { show_tail "$cluster/munged.log"; fail "munged did not start"; }
    node=$(hostname -s)
    local ports; read -r -a ports <<<"$(free_ports 2)"
    cat >"$SLURM_CONF" <<EOF
ClusterName=krelcheck
SlurmctldHost=localhost
SlurmctldPort=${ports[0]}
SlurmdPort=${ports[1]}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$cluster/munge.sock
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
StateSaveLocation=$cluster/state
SlurmdSpoolDir=$cluster/spool
SlurmctldPidFile=$cluster/slurmctld.pid
SlurmdPidFile=$cluster/slurmd.pid
SlurmctldLogFile=$cluster/slurmctld.log
SlurmdLogFile=$cluster/slurmd.log
JobCompType=jobcomp/filetxt
JobCompLoc=$cluster/jobs.txt
AccountingStorageType=accounting_storage/none
NodeName=$node NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=batch Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
    mkdir -p "$cluster/state" "$cluster/spool"
    slurmctld -f "$SLURM_CONF" || { show_tail "$cluster/slurmctld.log"; fail "slurmctld did not start"; }
    slurmd -f "$SLURM_CONF" || { show_tail "$cluster/slurmd.log"; fail "slurmd did not start"; }
    wait_for 60 node_is_idle || {
        sinfo >&2 || true
        show_tail "$cluster/munged.log" "$cluster/slurmctld.log" "$cluster/slurmd.log"
        fail "node $node was not idle within 60 s"
    }
    sinfo
}
step "slurm cluster up" start_cluster

queue_is_empty() { [ -z "$(squeue -h -o %i)" ]; }
task_is_gone() { [ -z "$(squeue -h -o %i -j "$1" 2>/dev/null)" ]; }

job_state() {
    # job_state ARRAY_JOB TASK: "STATE EXIT" of an array task that ended, from the completion log.
    sed -n "s/.* JobState=\([A-Z_]*\) .* ArrayJobId=$1 ArrayTaskId=$2 .* ExitCode=\([0-9:]*\).*/\1 \2/p" \
        "$cluster/jobs.txt" 2>/dev/null
}

job_has_ended() { [ -n "$(job_state "$1" "$2")" ]; }

expect_job_state() {
    # expect_job_state ARRAY_JOB TASK STATE [EXIT]
    local state
    wait_for 10 job_has_ended "$1" "$2" || true
    state=$(job_state "$1" "$2")
    case "$state" in
        "$3 ${4:-}"*) ;;
        *) show_tail slurm-"$1"_"$2".out "$cluster/slurmctld.log"
           fail "Slurm task ${1}_$2 ended as '${state:-unknown}', not $3 ${4:-}" ;;
    esac
}

slurm_array() {
    engine_folder slurm
    # The job array of docs/krel-render.md: one task per shard, each with its own log.
    local command="krel-render --files-from catalogue.txt --out-dir out \\
    $settings \\
    --log logs/\$SLURM_ARRAY_TASK_ID.jsonl --shard \$SLURM_ARRAY_TASK_ID/$shards -j \$SLURM_CPUS_PER_TASK"
    local job resubmitted stamps
    job=$(sbatch --parsable --array=1-$shards -c 1 --wrap "$command")
    wait_for 300 log_holds_album1_or_ended logs/1.jsonl task_is_gone "${job}_1" || true
    log_holds_album1 logs/1.jsonl || {
        show_tail slurm-*.out "$cluster/slurmd.log"; fail "shard 1's log did not hold album 1 (task ${job}_1 ended, or 300 s passed)"; }
    scancel --signal=KILL --full "${job}_1"
    wait_for 60 task_is_gone "${job}_1" || fail "task ${job}_1 still runs 60 s after SIGKILL"
    expect_job_state "$job" 1 CANCELLED
    check_killed_midway logs/1.jsonl
    stamps=$(album1_stamps out)

    resubmitted=$(sbatch --parsable --array=1 -c 1 --wrap "$command")
    wait_for 300 queue_is_empty || { squeue >&2; show_tail slurm-*.out; fail "jobs still queued after 300 s"; }
    expect_job_state "$job" 2 COMPLETED 0:0
    expect_job_state "$resubmitted" 1 COMPLETED 0:0
    check_engine_outputs "$stamps"
}
step "slurm job array, a task killed and resubmitted" slurm_array

# --- GNU parallel: the shards as local jobs, two at a time, with a job log to resume from.
parallel_killed_shard() {
    # parallel_killed_shard SESSION: the krel-render process of shard 1 in that session.
    local pid
    for pid in $(pgrep -s "$1" -x krel-render); do
        tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -q -- "--shard 1/$shards " && echo "$pid"
    done
    return 0
}

joblog_field() {
    # joblog_field SEQ COLUMN: a column (7 exit value, 8 signal) of the last line of job SEQ.
    awk -F'\t' -v seq="$1" -v col="$2" '$1 == seq { value = $col } END { print value }' jobs.txt
}

gnu_parallel() {
    engine_folder parallel
    # The recipe of docs/krel-render.md, run twice: the second run takes up what failed.
    # shellcheck disable=SC2086  # $settings is a list of options
    local recipe=(-j 2 --joblog jobs.txt krel-render --files-from catalogue.txt --out-dir out $settings
                  --log 'logs/{}.jsonl' --shard "{}/$shards" -j 1 ::: $(seq "$shards"))
    local session victim stamps
    setsid parallel "${recipe[@]}" >parallel.out 2>&1 </dev/null &
    session=$!
    wait_for 300 log_holds_album1_or_ended logs/1.jsonl process_is_gone "$session" || true
    log_holds_album1 logs/1.jsonl || {
        show_tail parallel.out; fail "shard 1's log did not hold album 1 (parallel ended, or 300 s passed)"; }
    victim=$(parallel_killed_shard "$session")
    [ "$(echo "$victim" | wc -w)" -eq 1 ] || fail "not one krel-render for shard 1 under parallel: '$victim'"
    kill -KILL "$victim"
    if wait "$session"; then
        fail "parallel reported success although shard 1 was killed"
    fi
    [ "$(joblog_field 1 8)" = 9 ] || { cat jobs.txt >&2; fail "the job log does not show shard 1 killed"; }
    [ "$(joblog_field 2 7)" = 0 ] || { show_tail parallel.out; fail "shard 2 failed under parallel"; }
    check_killed_midway logs/1.jsonl
    stamps=$(album1_stamps out)

    parallel --resume-failed "${recipe[@]}" >parallel-resumed.out 2>&1 </dev/null || {
        show_tail parallel-resumed.out; fail "the resumed run failed"; }
    [ "$(joblog_field 1 7)/$(joblog_field 1 8)" = 0/0 ] || { cat jobs.txt >&2; fail "shard 1 did not end well"; }
    check_engine_outputs "$stamps"
}
step "gnu parallel, a shard killed and resumed" gnu_parallel

echo "==> batch engines: all checks passed in $((SECONDS - check_start)) s"
