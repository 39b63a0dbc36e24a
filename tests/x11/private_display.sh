# The private Xvfb of tests/harness/display.sh for scripts written before the
# harness; a new script sources tests/harness/harness.sh instead.
#
#   private_display TMP WxH   starts Xvfb (its pid in $xvfb), sets DISPLAY,
#                             QT_QPA_PLATFORM=xcb, no D-Bus, and the XDG
#                             folders inside TMP (the runtime folder 0700)
#   stop_private_display      ends that Xvfb and waits for it

# shellcheck source=../harness/harness.sh
. "$(dirname "${BASH_SOURCE[0]}")/../harness/harness.sh"

private_display() {
  local tmp=$1
  private_env
  start_display "$2"
}
stop_private_display() { stop_display; }
