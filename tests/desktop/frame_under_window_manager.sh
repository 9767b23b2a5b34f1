#!/usr/bin/env bash
# The real program on an X server (Xvfb) with a window manager (openbox): where its windows
# stand, title bar included. On a screen of 1280x800 and one of 1024x768, from a demo tenant
# whose archive tables are still missing:
#  - "Actions performed" grows once to its full size, its whole frame inside the screen;
#  - the frame, with no place kept, lies inside the screen;
#  - moved by its title bar and ended, the frame comes back where it was left;
#  - with a place of 0,0 kept (what dragging it to the top-left corner leaves), the frame
#    lies inside the screen, its title bar at the top;
#  - kept maximised, the frame comes back maximised, keeps its normal place in the INI file
#    and, restored, stands there inside the screen.
# On a screen of 2560x1024 made of two monitors of 1280x1024 side by side, the frame, the
# report preview and "System-Einstellungen" left on the second monitor come back there, and
# what they keep is not overwritten.
# Usage: frame_under_window_manager.sh <qavaddon50> <qavdemo>
# The X servers take a free display, or the one $QAV_TEST_DISPLAY names.
set -uo pipefail

program=$1
demo=$2
for tool in Xvfb openbox xdotool xwininfo xprop xrandr; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh installs it)"; exit 1; }
done

work=$(mktemp -d)
app=""
xvfb=""
wm=""
failures=0
stop_display() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait $wm $xvfb 2>/dev/null
  wm=""
  xvfb=""
}
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  stop_display
  [ -n "${QAV_TEST_KEEP:-}" ] || rm -rf "$work"; [ -n "${QAV_TEST_KEEP:-}" ] && echo "kept $work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Waits (polling, at most $1 seconds) until the command given after it succeeds.
wait_for() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  while ! "$@"; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.1
  done
}

wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# Starts Xvfb with a screen of $1 (WxH) and openbox on it; sets DISPLAY. The server takes
# a free display itself, or the one $QAV_TEST_DISPLAY names. With $2 (a width), the screen
# is split into monitors of that width side by side (RandR monitors, which Qt and the window
# manager read when they start; -noreset keeps them while no client is connected).
start_display() {
  local size=$1 split=${2:-} number=$work/display-$1
  : >"$number"
  if [ -n "${QAV_TEST_DISPLAY:-}" ]; then
    Xvfb ":$QAV_TEST_DISPLAY" -noreset -screen 0 "${size}x24" -nolisten tcp >"$work/xvfb-$size.log" 2>&1 &
    xvfb=$!
    export DISPLAY=":$QAV_TEST_DISPLAY"
    wait_for 15 eval 'kill -0 $xvfb 2>/dev/null && xprop -root >/dev/null 2>&1'
  else
    # -displayfd: the server writes the number of the display it took once it is up.
    Xvfb -displayfd 3 -noreset -screen 0 "${size}x24" -nolisten tcp 3>"$number" >"$work/xvfb-$size.log" 2>&1 &
    xvfb=$!
    wait_for 15 eval '[ -s "$number" ]' && export DISPLAY=":$(tr -dc 0-9 <"$number")"
  fi
  if ! kill -0 "$xvfb" 2>/dev/null || ! xprop -root >/dev/null 2>&1; then
    echo "Xvfb did not start:"
    cat "$work/xvfb-$size.log"
    exit 1
  fi
  if [ -n "$split" ]; then
    local width=${size%x*} height=${size#*x} x=0 n=0 output=screen
    while [ $x -lt "$width" ]; do
      xrandr --setmonitor "QAV$n" "$split/300x$height/240+$x+0" "$output" >/dev/null || { echo "xrandr --setmonitor failed"; exit 1; }
      output=none
      x=$((x + split))
      n=$((n + 1))
    done
    if [ "$(xrandr --listactivemonitors | head -n 1)" != "Monitors: $n" ]; then
      echo "the screen was not split into $n monitors:"
      xrandr --listactivemonitors
      exit 1
    fi
  fi
  openbox --sm-disable >"$work/openbox-$size.log" 2>&1 &
  wm=$!
  if ! wait_for 15 wm_running; then
    echo "openbox did not start on $DISPLAY:"
    cat "$work/openbox-$size.log"
    exit 1
  fi
}

# The screen's available area: "x y w h". The window manager announces itself before it
# has published the area, so a slow machine is given time for it.
work_area() {
  local area="" end=$((SECONDS + 15))
  while :; do
    area=$(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= \([0-9]*\), \([0-9]*\), \([0-9]*\), \([0-9]*\).*/\1 \2 \3 \4/p')
    [ -n "$area" ] || [ $SECONDS -ge $end ] && break
    sleep 0.1
  done
  echo "$area"
}

# The first shown window whose title matches $1.
window_of() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }

# The frame of window $1, title bar and borders included: "x y w h"; fails while the window
# manager has not framed it.
frame_of() {
  local info extents x y w h l r t b
  info=$(xwininfo -id "$1" 2>/dev/null) || return 1
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= \([0-9]*\), \([0-9]*\), \([0-9]*\), \([0-9]*\).*/\1 \2 \3 \4/p')
  [ -n "$extents" ] || return 1
  read -r l r t b <<<"$extents"
  x=$(sed -n 's/.*Absolute upper-left X: *\(-\{0,1\}[0-9]*\).*/\1/p' <<<"$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *\(-\{0,1\}[0-9]*\).*/\1/p' <<<"$info")
  w=$(sed -n 's/^ *Width: *\([0-9]*\).*/\1/p' <<<"$info")
  h=$(sed -n 's/^ *Height: *\([0-9]*\).*/\1/p' <<<"$info")
  echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}

# Waits until the frame of window $1 has stood still for 2 s (at most $2 seconds) and
# prints it; fails with what was last seen when it keeps changing.
steady_frame() {
  local wid=$1 end=$((SECONDS + $2)) last="" now same=0
  while [ $SECONDS -lt $end ]; do
    if now=$(frame_of "$wid"); then
      if [ "$now" = "$last" ]; then
        same=$((same + 1))
        if [ $same -ge 8 ]; then
          echo "$now"
          return 0
        fi
      else
        same=0
        last=$now
      fi
    fi
    sleep 0.25
  done
  echo "still changing, last $last"
  return 1
}

# True when frame "$1" lies inside area "$2".
inside() {
  local fx fy fw fh ax ay aw ah
  read -r fx fy fw fh <<<"$1"
  read -r ax ay aw ah <<<"$2"
  [ "$fx" -ge "$ax" ] && [ "$fy" -ge "$ay" ] && [ $((fx + fw)) -le $((ax + aw)) ] && [ $((fy + fh)) -le $((ay + ah)) ]
}

# Starts the program in folder $1.
start_program() {
  (cd "$1" && QT_QPA_PLATFORM=xcb exec "$program") >>"$1/program.log" 2>&1 &
  app=$!
}

program_ended() { ! kill -0 "$app" 2>/dev/null; }

# Ends the program by closing its frame as the user does (the window manager's Alt+F4),
# asked again while another window (the splash) had the keyboard.
end_program() {
  local try
  for try in 1 2 3 4 5; do
    xdotool windowactivate --sync "$1" >/dev/null 2>&1
    xdotool key --clearmodifiers alt+F4
    wait_for 5 program_ended && break
  done
  if ! program_ended; then
    fail "the program did not end"
    kill "$app"
  fi
  wait "$app" 2>/dev/null
}

# Drags the frame whose frame is "$1" by its title bar, 30 pixels left and 20 down.
drag_by_title_bar() {
  local fx fy fw fh step
  read -r fx fy fw fh <<<"$1"
  xdotool mousemove --sync $((fx + fw / 2)) $((fy + 8))
  sleep 0.2
  xdotool mousedown 1
  sleep 0.2
  for step in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove --sync $((fx + fw / 2 - 3 * step)) $((fy + 8 + 2 * step))
    sleep 0.05
  done
  xdotool mouseup 1
}

frame_title='^QAVAddOn50 zur JTL-WAWI'

# Keeps "[$2]" in the INI file of folder $1 as XPos=$3 YPos=$4 Width=$5 Height=$6
# Maximize=$7 (default 0).
keep_place() {
  local ini=$1/QAVAddOn.INI
  awk -v section="[$2]" '/^\[/{skip = ($0 == section)} !skip' "$ini" >"$ini.new"
  printf '[%s]\nXPos=%s\nYPos=%s\nWidth=%s\nHeight=%s\nMaximize=%s\n' "$2" "$3" "$4" "$5" "$6" "${7:-0}" >>"$ini.new"
  mv "$ini.new" "$ini"
}
keep_main_place() { keep_place "$1" Main "$2" "$3" "$4" "$5"; }

# What "[$2]" keeps in the INI file of folder $1: "XPos YPos Maximize".
kept_place() {
  awk -F= -v section="[$2]" '/^\[/{on = ($0 == section)} on && $1 == "XPos"{x = $2}
    on && $1 == "YPos"{y = $2} on && $1 == "Maximize"{m = $2} END{print x, y, m}' "$1/QAVAddOn.INI"
}

maximised() { xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_MAXIMIZED_VERT; }

# Dismisses "Actions performed", which the first start in a folder shows.
dismiss_actions_performed() {
  local wid=""
  if wait_for 60 eval 'wid=$(window_of "^Actions performed$"); [ -n "$wid" ]'; then
    steady_frame "$wid" 20 >/dev/null
    xdotool windowactivate --sync "$wid" >/dev/null 2>&1
    xdotool key Escape
  else
    fail "$1: \"Actions performed\" did not show"
  fi
}

# Checks that the frame of the program started lies inside the screen; leaves it running
# with its window in $frame and its frame in $placed.
check_frame_inside() {
  local what=$1 area
  area=$(work_area)
  frame=""
  if ! wait_for 60 eval 'frame=$(window_of "$frame_title"); [ -n "$frame" ]'; then
    fail "$what: the frame did not show"
    kill "$app" 2>/dev/null
    wait "$app" 2>/dev/null
    return 1
  fi
  if ! placed=$(steady_frame "$frame" 20); then
    fail "$what: the frame kept moving ($placed)"
    end_program "$frame"
    return 1
  fi
  inside "$placed" "$area" || fail "$what: the frame $placed lies outside the available area $area"
  echo "$what: frame at $placed in $area"
}

scenario() {
  local size=$1 folder=$work/$1 area wid grown expected
  mkdir -p "$folder"
  "$demo" --out "$folder/demo" --workdir "$folder" --seed 1 --size small >/dev/null || { fail "no demo tenant"; return; }
  start_display "$size"
  area=$(work_area)

  # First start: the archive tables are missing, "Actions performed" shows their creation.
  start_program "$folder"
  wid=""
  if wait_for 60 eval 'wid=$(window_of "^Actions performed$"); [ -n "$wid" ]'; then
    if grown=$(steady_frame "$wid" 20); then
      # Grown until its frame stands at 1,1 in the area, as wide and high as the area less
      # a pixel on each side (one more where the steps of two pixels do not fit).
      local ax ay aw ah gx gy gw gh
      read -r ax ay aw ah <<<"$area"
      read -r gx gy gw gh <<<"$grown"
      { [ "$gx $gy" = "$((ax + 1)) $((ay + 1))" ] && [ "$gw" -ge $((aw - 3)) ] && [ "$gh" -ge $((ah - 3)) ] \
        && inside "$grown" "$area"; } || fail "$size: \"Actions performed\" stands at $grown in $area"
      echo "$size: \"Actions performed\" at $grown"
    else
      fail "$size: \"Actions performed\" kept changing its place or size ($grown)"
    fi
    xdotool windowactivate --sync "$wid" >/dev/null 2>&1
    xdotool key Escape
  else
    fail "$size: \"Actions performed\" did not show"
  fi

  # No place kept: the frame, which follows it, lies inside the screen.
  if check_frame_inside "$size, no place kept"; then
    # Moved by its title bar and ended.
    local moved kept
    drag_by_title_bar "$placed"
    if moved=$(steady_frame "$frame" 20) && [ "$moved" != "$placed" ]; then
      end_program "$frame"
      # What is kept is the frame's position and the inside's size.
      kept=$(awk -F= '/^\[/{main = ($0 == "[Main]")} main && $1 == "XPos"{x = $2} main && $1 == "YPos"{y = $2} END{print x, y}' "$folder/QAVAddOn.INI")
      [ "$kept" = "$(cut -d' ' -f1,2 <<<"$moved")" ] || fail "$size: the frame left at $moved was kept at $kept"
      start_program "$folder"
      # It comes back where it was left; left partly beyond the screen (a frame as large
      # as the screen cannot be moved otherwise), it comes back inside.
      if check_frame_inside "$size, after moving"; then
        if inside "$moved" "$area"; then
          [ "$placed" = "$moved" ] || fail "$size: the frame left at $moved came back at $placed"
        fi
        end_program "$frame"
      fi
    else
      fail "$size: the frame could not be moved by its title bar ($placed, then $moved)"
      end_program "$frame"
    fi
  fi

  # A place of 0,0 kept: the frame's top-left corner, title bar included, at the area's.
  keep_main_place "$folder" 0 0 1100 750
  start_program "$folder"
  if check_frame_inside "$size, kept at 0,0"; then
    local px py rest
    read -r px py rest <<<"$placed"
    [ "$px $py" = "$(cut -d' ' -f1,2 <<<"$area")" ] || fail "$size: kept at 0,0, the frame stands at $placed"
    end_program "$frame"
  fi

  # Kept maximised: it comes back maximised and keeps its normal place; restored (a double
  # click on the title bar), it stands there, inside the screen.
  keep_place "$folder" Main 100 100 700 500 1
  start_program "$folder"
  if check_frame_inside "$size, kept maximised"; then
    maximised "$frame" || fail "$size: kept maximised, the frame came back at $placed, not maximised"
    end_program "$frame"
    [ "$(kept_place "$folder" Main)" = "100 100 1" ] \
      || fail "$size: maximised at 100,100, the frame was kept as $(kept_place "$folder" Main)"
    start_program "$folder"
    if check_frame_inside "$size, kept maximised again"; then
      read -r px py rest <<<"$placed"
      xdotool windowactivate --sync "$frame" >/dev/null 2>&1
      xdotool mousemove --sync $((px + 300)) $((py + 8)) click --repeat 2 --delay 80 1
      if wait_for 10 eval '! maximised "$frame"' && placed=$(steady_frame "$frame" 20); then
        read -r px py rest <<<"$placed"
        { [ "$px $py" = "100 100" ] && inside "$placed" "$area"; } \
          || fail "$size: restored, the frame kept at 100,100 stands at $placed in $area"
        echo "$size: restored at $placed"
      else
        fail "$size: the maximised frame could not be restored"
      fi
      end_program "$frame"
    fi
  fi
  stop_display
}

# Two monitors: waits up to $3 s for the window titled $1 (named $2 in messages), which was
# left at 1500,100; checks that it shows there, closes it with Escape and checks that its
# place in folder $4 (as $5) is still 1500,100.
check_left_at_1500_100() {
  local title=$1 name=$2 wait=$3 folder=$4 kind=$5 window="" kept px py rest
  if wait_for "$wait" eval 'window=$(window_of "$title"); [ -n "$window" ]' \
    && kept=$(steady_frame "$window" 20); then
    echo "two monitors: $name at $kept"
    read -r px py rest <<<"$kept"
    [ "$px $py" = "1500 100" ] || fail "two monitors: $name left at 1500,100 came back at $kept"
    xdotool windowactivate --sync "$window" >/dev/null 2>&1
    xdotool key Escape
    wait_for 10 eval '[ -z "$(window_of "$title")" ]' || fail "two monitors: $name did not close"
    kept=$(kept_place "$folder" "$kind")
    [ "${kept% *}" = "1500 100" ] || fail "two monitors: $name left at 1500,100 was kept as $kept"
  else
    fail "two monitors: $name did not show or kept moving"
  fi
}

# Two monitors of 1280x1024 side by side: what is left on the second comes back there.
two_monitors() {
  local folder=$work/two px py rest kept
  mkdir -p "$folder"
  "$demo" --out "$folder/demo" --workdir "$folder" --seed 1 --size small >/dev/null || { fail "no demo tenant"; return; }
  start_display 2560x1024 1280
  keep_place "$folder" Main 1458 249 800 600
  keep_place "$folder" Frm_SysSetup 1500 100 0 0
  keep_place "$folder" ReportPreview 1500 100 700 800
  start_program "$folder"
  dismiss_actions_performed "two monitors"
  if check_frame_inside "two monitors, the frame left on the second"; then
    read -r px py rest <<<"$placed"
    [ "$px $py" = "1458 249" ] || fail "two monitors: the frame left at 1458,249 came back at $placed"
    # "System-Einstellungen" (Setup, its first item), a top-level window of its own.
    xdotool windowactivate --sync "$frame" >/dev/null 2>&1
    xdotool key --clearmodifiers alt+s
    sleep 0.5
    xdotool key Return
    check_left_at_1500_100 "^System-Einstellungen$" '"System-Einstellungen"' 30 "$folder" Frm_SysSetup
    # The report preview of "Verkaufsleiter- &Teamleiterzuordnung" (Provisionsabrechnung,
    # Druc&k), which opens once the list is made.
    xdotool windowactivate --sync "$frame" >/dev/null 2>&1
    xdotool key --clearmodifiers alt+p
    sleep 0.5
    xdotool key k
    sleep 0.5
    xdotool key t
    check_left_at_1500_100 "^Report Preview$" "the preview" 60 "$folder" ReportPreview
    end_program "$frame"
    kept=$(kept_place "$folder" Main)
    [ "$kept" = "1458 249 0" ] || fail "two monitors: the frame left at 1458,249 was kept as $kept"
  fi
  stop_display
}

scenario 1280x800
scenario 1024x768
two_monitors

if [ $failures -gt 0 ]; then
  echo "$failures failed"
  for log in "$work"/*/program.log; do
    [ -s "$log" ] && { echo "--- $log"; tail -n 20 "$log"; }
  done
  exit 1
fi
echo "all placements held"
