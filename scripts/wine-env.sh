# Sourced by the scripts that run Windows programs: a wine prefix private to the
# build folder given as $1 (made on first use), no wine debug output, the null
# graphics driver (no display needed), and one wine server for every wine
# process, kept until wine_env_stop (wine_env_check: still the only one).
# Usage: source scripts/wine-env.sh <build dir>
wine_env_dir=$(cd "$1" && pwd)
export WINEPREFIX="$wine_env_dir/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
# A server left by an earlier run of this prefix would keep old settings.
wineserver -k 2>/dev/null || true
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 || true
  wineserver -k 2>/dev/null || true
fi
# (A new marker name makes older prefixes take changed settings.)
if [ ! -f "$WINEPREFIX/.tavrix-settings-3" ]; then
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 || true
  # A crash that no filter takes ends the process with the exception's code
  # (5 for an access violation). Without a Debugger value wine starts
  # "winedbg --auto", whose crash dialog never closes under the null driver (a
  # crash looks like a hang) and which, without the dialog, ends the process
  # with code 0; an empty one is a debugger that cannot start.
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /d 1 /f >/dev/null 2>&1 || true
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f >/dev/null 2>&1 || true
  # Wine maps COM1 to the machine's first serial port (/dev/ttyS0) when there
  # is one; here it leads to a path that is never made, so that no test that
  # names the port reaches a device of the machine (the next port takes the
  # machine's device; the tests name only COM1).
  wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /d "$WINEPREFIX/no-serial-port" /f >/dev/null 2>&1 || true
  wineserver -k 2>/dev/null || true
  touch "$WINEPREFIX/.tavrix-settings-3"
fi
# Persistent until killed: every wine process of the run shares this one.
# Debian's wine keeps a server's directory under $TMPDIR
# ($TMPDIR/wine-<name>/server-<device>-<inode of the prefix>), so a wine
# process started with another TMPDIR or WINEPREFIX boots a server of its own,
# without the desktop made ready below, and writes the prefix's registry when
# it ends: no test hands a wine process either. The tests' client checks every
# service it starts under wine against the server named here
# (TAVRIX_WINE_SERVER_PID), and wine_env_check each wine stage's end.
wineserver -p </dev/null >/dev/null 2>&1
wine_env_server_name=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
# Every live wine server of the prefix, one "<pid> <its directory>" a line.
wine_env_servers() {
  local p comm dir
  for p in /proc/[0-9]*; do
    read -r comm 2>/dev/null <"$p/comm" || continue
    case $comm in wineserver*) ;; *) continue ;; esac
    dir=$(readlink "$p/cwd" 2>/dev/null) || continue  # none once it ended
    dir=${dir% (deleted)}
    if [ "${dir##*/}" = "$wine_env_server_name" ]; then echo "${p#/proc/} $dir"; fi
  done
}
# The first program of a session starts wine's own services (services.exe,
# explorer.exe, ...), which keep the standard streams they were given: started
# here with none, they never hold a test's or a pipe's output open.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
# The run's server: the one in the directory this environment gives
# (<prefix>/wineserver holds the <name>), looked for once it has served a
# program (a server in a new directory may not be in it when `wineserver -p`
# returns).
wine_env_server_dir=$(cd "${TMPDIR:-/tmp}/$(cat "$WINEPREFIX/wineserver" 2>/dev/null)/$wine_env_server_name" \
  2>/dev/null && pwd -P) || wine_env_server_dir=
export TAVRIX_WINE_SERVER_PID=
if [ -n "$wine_env_server_dir" ]; then
  TAVRIX_WINE_SERVER_PID=$(wine_env_servers | awk -v dir="$wine_env_server_dir" \
    'substr($0, index($0, " ") + 1) == dir { print $1; exit }')
fi
[ -n "$TAVRIX_WINE_SERVER_PID" ] || echo "wine-env: the run's wine server was not found" >&2
# Then wine's desktop and window station, which a process's first window
# waits for: a window made and destroyed once (by the Windows tree's helper,
# once built), so that no service's preview window is refused for lateness.
wine_env_ready=$wine_env_dir/tests/windows/tavrix_window_ready.exe
if [ -f "$wine_env_ready" ] && ! wine "$wine_env_ready" </dev/null >/dev/null 2>"$wine_env_dir/window-ready.log"; then
  echo "wine-env: no window could be made:" >&2
  cat "$wine_env_dir/window-ready.log" >&2
fi
wine_env_stop() { wineserver -k 2>/dev/null || true; }
# Fails, saying why, unless the server started above still serves the prefix
# and no other one does (one in its directory while it holds the lock exits at
# once, serving nobody). Usage: wine_env_check <what ran>
wine_env_check() {
  local servers
  servers=$(wine_env_servers)
  if [ -n "$TAVRIX_WINE_SERVER_PID" ] &&
    awk -v pid="$TAVRIX_WINE_SERVER_PID" -v dir="$wine_env_server_dir" '
      { d = substr($0, index($0, " ") + 1); if (d != dir) other = 1; else if ($1 == pid) run = 1 }
      END { exit !(run && !other) }' <<<"$servers"; then
    return 0
  fi
  echo "wine-env: after $1, the run's wine server (pid ${TAVRIX_WINE_SERVER_PID:-unknown} in" \
    "${wine_env_server_dir:-an unknown directory}) is not the one server of the prefix $WINEPREFIX;" \
    "its servers now:" >&2
  echo "${servers:-  none}" >&2
  return 1
}
