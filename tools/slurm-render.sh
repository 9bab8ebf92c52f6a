#!/usr/bin/env bash
# Renders a folder of MIDI files (or a job file) as a Slurm job array, one share per task:
#   sbatch --array=1-16 tools/slurm-render.sh midi/ renders/
#   sbatch --array=1-16 tools/slurm-render.sh jobs.jsonl renders/
# Every task takes its own share of the files (rorora-render --shard), skips
# what an earlier run finished, and writes renders/report-<share>.jsonl.
# Submit it again after a failure or a time-out: only what is missing renders.
# RORORA_RENDER names another rorora-render (default: the one on the PATH).
#SBATCH --job-name=rorora-render
#SBATCH --cpus-per-task=4
#SBATCH --output=rorora-render-%A_%a.log
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: sbatch --array=1-N $0 MIDI_DIR|JOBS.jsonl OUTPUT_DIR [rorora-render options...]" >&2
    exit 2
fi
midi_dir="$1" output_dir="$2"
shift 2

# Shares count from 1 whatever the array's first index.
task="${SLURM_ARRAY_TASK_ID:?not a job array task: submit with sbatch --array=1-N}"
share=$((task - ${SLURM_ARRAY_TASK_MIN:-1} + 1))
shares="${SLURM_ARRAY_TASK_COUNT:?not a job array task: submit with sbatch --array=1-N}"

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
