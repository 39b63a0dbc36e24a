# Sourced by the fixture scripts (mpegdll/, music/) with their folder as $1:
# goes into it, made if need be, and leaves the script at once when an
# earlier run finished it (its "done" file); gives gen.
set -eu
out=$1
mkdir -p "$out"
cd "$out"
[ -f done ] && exit 0
gen() {  # gen NAME SECONDS FREQUENCY CHANNELS RATE [codec args...]
  name=$1 seconds=$2 freq=$3 channels=$4 rate=$5
  shift 5
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "sine=frequency=$freq:duration=$seconds:sample_rate=$rate" \
    -ac "$channels" "$@" "$name"
}
