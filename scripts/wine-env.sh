# Sourced by the scripts that run Windows programs: a wine prefix private to the
# build folder given as $1 (made on first use), no wine debug output, the null
# graphics driver (no display needed), and one wineserver kept until
# wine_env_stop. Usage: source scripts/wine-env.sh <build dir>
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
if [ ! -f "$WINEPREFIX/.tavrix-settings-2" ]; then
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 || true
  # A crash that no filter takes ends the process with the exception's code
  # (5 for an access violation). Without a Debugger value wine starts
  # "winedbg --auto", whose crash dialog never closes under the null driver (a
  # crash looks like a hang) and which, without the dialog, ends the process
  # with code 0; an empty one is a debugger that cannot start.
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /d 1 /f >/dev/null 2>&1 || true
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f >/dev/null 2>&1 || true
  wineserver -k 2>/dev/null || true
  touch "$WINEPREFIX/.tavrix-settings-2"
fi
# Persistent until killed: every wine process of the run shares this one.
wineserver -p </dev/null >/dev/null 2>&1
# The first program of a session starts wine's own services (services.exe,
# explorer.exe, ...), which keep the standard streams they were given: started
# here with none, they never hold a test's or a pipe's output open.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
# Then wine's desktop and window station, which a process's first window
# waits for: a window made and destroyed once (by the Windows tree's helper,
# once built), so that no service's preview window is refused for lateness.
wine_env_ready=$wine_env_dir/tests/windows/tavrix_window_ready.exe
if [ -f "$wine_env_ready" ] && ! wine "$wine_env_ready" </dev/null >/dev/null 2>"$wine_env_dir/window-ready.log"; then
  echo "wine-env: no window could be made:" >&2
  cat "$wine_env_dir/window-ready.log" >&2
fi
wine_env_stop() { wineserver -k 2>/dev/null || true; }
