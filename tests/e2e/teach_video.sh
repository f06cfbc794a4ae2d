# The stored video of a finished demonstration, for the teaching tests.
# count_video LABEL FOLDER: sets VIDEO_SECONDS to how many seconds the video segments named
# in the recording's log cover together (0 when it names none); fails the test when a named
# segment is not in the recording, is not a file ffprobe reads, or has no duration.
count_video() {
  local label=$1 folder=$2 segment duration
  VIDEO_SECONDS=0
  for segment in $(jq -r 'select(.kind=="video" or .kind=="video_started") | .segment' "$folder/events.jsonl" | sort -u); do
    [ -f "$folder/$segment" ] || fail "$label: the log names $segment, which does not exist"
    duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$folder/$segment") ||
      fail "$label: ffprobe cannot read $segment"
    awk -v d="$duration" 'BEGIN {exit !(d > 0)}' || fail "$label: $segment has no duration: $duration"
    VIDEO_SECONDS=$(awk -v a="$VIDEO_SECONDS" -v d="$duration" 'BEGIN {print a + d}')
  done
}
