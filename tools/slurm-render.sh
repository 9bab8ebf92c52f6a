#!/usr/bin/env bash
# Renders a folder of MIDI files (or a job file) as a Slurm job array, one share per task:
#   sbatch --array=1-16 tools/slurm-render.sh --shares 16 midi/ renders/
#   sbatch --array=1-16 tools/slurm-render.sh --shares 16 jobs.jsonl renders/
# Task K renders share K of the --shares count (rorora-render --shard K/N), skips
# what an earlier run finished, and writes renders/report-K.jsonl. Submit again
# after a failure or a time-out, the whole array or only the tasks that failed
# (sbatch --array=3,7 ... --shares 16 ...): only what is missing renders.
# Without --shares a whole array (1-16, 0-15) is split by its size.
# RORORA_RENDER names another rorora-render (default: the one on the PATH).
#SBATCH --job-name=rorora-render
#SBATCH --cpus-per-task=4
#SBATCH --output=rorora-render-%A_%a.log
set -euo pipefail

usage="usage: sbatch --array=1-N $0 [--shares N] MIDI_DIR|JOBS.jsonl OUTPUT_DIR [rorora-render options...]"
refuse() {
    echo "slurm-render.sh: $1" >&2
    exit 2
}

shares=""
case "${1:-}" in
    --shares)
        [ $# -ge 2 ] || refuse "--shares needs the number of shares"
        shares="$2"
        shift 2
        ;;
    --shares=*)
        shares="${1#--shares=}"
        shift
        ;;
esac
if [ $# -lt 2 ]; then
    echo "$usage" >&2
    exit 2
fi
midi_dir="$1" output_dir="$2"
shift 2

task="${SLURM_ARRAY_TASK_ID:-}"
[[ "$task" =~ ^[0-9]{1,9}$ ]] || refuse "not a job array task: submit with sbatch --array=1-N"
task=$((10#$task))
if [ -n "$shares" ]; then
    share="$task"
else
    # Without a count, a whole array (every index from its first to its last)
    # is split by its size, counting from its first index, as it always was.
    # A resubmitted part (--array=3,7) or a stepped array says nothing of the
    # count, so it needs --shares.
    count="${SLURM_ARRAY_TASK_COUNT:-}" first="${SLURM_ARRAY_TASK_MIN:-}" last="${SLURM_ARRAY_TASK_MAX:-}"
    if ! [[ "$count" =~ ^[0-9]{1,9}$ && "$first" =~ ^[0-9]{1,9}$ && "$last" =~ ^[0-9]{1,9}$ ]] \
        || [ $((10#$last - 10#$first + 1)) -ne $((10#$count)) ]; then
        refuse "this array (${first:-?}-${last:-?}, ${count:-?} tasks) is not whole: give the number of shares, the same at every submission, e.g. --shares 16"
    fi
    share=$((task - 10#$first + 1)) shares=$((10#$count))
fi
# Whole numbers only: both end up in a file name and in rorora-render's --shard.
[[ "$shares" =~ ^[1-9][0-9]{0,5}$ ]] || refuse "--shares wants a whole number from 1 to 999999, not '$shares'"
if [ "$share" -lt 1 ] || [ "$share" -gt "$shares" ]; then
    refuse "array task $task is not a share of $shares: submit indices from 1 to $shares (sbatch --array=1-$shares)"
fi

if [ -f "$midi_dir" ]; then
    inputs=(--job-file "$midi_dir")
else
    shopt -s nullglob
    files=("$midi_dir"/*.mid "$midi_dir"/*.midi "$midi_dir"/*.MID)
    if [ ${#files[@]} -eq 0 ]; then
        echo "no MIDI files in $midi_dir" >&2
        exit 1
    fi
    inputs=(-- "${files[@]}")
fi

mkdir -p "$output_dir"
exec "${RORORA_RENDER:-rorora-render}" --output-dir "$output_dir" --shard "$share/$shares" --skip-existing \
    --jobs "${SLURM_CPUS_PER_TASK:-1}" --report "$output_dir/report-$share.jsonl" "$@" "${inputs[@]}"
