// The text of `--help`: every option, the environment variables, and the layout rules of
// its columns.

#include "cli/cli.h"

namespace qv::shell {

// Option lines are indented by 4 spaces and their descriptions start in column 35 unless
// the option is longer; continuation lines are indented by 34 spaces.
const std::string_view usage_text =
    R"usage(tolvane: dictate anywhere, and overlay terminals that belong to no project.

USAGE
    tolvane [OPTIONS]

With no option it starts the app (tray, shortcuts, no window) and opens the overlay; if the app is already
running it summons that one instead, and exits. Every option below that is marked (socket) talks to the running
app, and starts it first when none runs.

OPTIONS
    --background                  start the tray and the shortcuts and open no window (what autostart runs)
    --overlay [show|hide|toggle]  the terminal overlay (socket); default toggle
    --toggle                      dictation: start recording, or stop and transcribe (socket)
    --start, --stop               dictation: start / stop (socket)
    --dictate-to-terminal         dictate into the focused terminal (socket); add --send to press Enter after
    --action <name>               what a shortcut runs: dictate | overlay | dictate-to-terminal | dictate-and-send | agent-stop
    --paste <TEXT> [--enter]      put TEXT into the focused terminal as a bracketed paste (socket)
    --history, --settings         open the history / settings window (socket)
    --status [--json]             what the running app says about itself
    --quit                        stop the running app
    --autostart on|off|status     the XDG autostart entry (the same switch as Settings)
    --systemd-unit install|remove|print    the systemd user unit for KELDA OS (it does not enable it)
    --shortcuts apply|remove|status|print  the GNOME keybindings (GNOME 47 and older); add --dry-run to print
                                  what would be written and write nothing
    --migrate plan|apply|undo|status   move from Vantrel: its settings, its history and audio (read in place), its models
                                  (read in place). `apply --disable-vantrel` also takes Vantrel's GNOME keybinding out of
                                  the list and renames its autostart entry (`undo` puts both back); `--audio reference|link|copy`;
                                  `--from-config DIR --from-data DIR` read another copy; `--dry-run` writes nothing at all
    --stt probe [--calibrate]     which devices the speech helper sees and which it would use, and why (--calibrate times them)
    --agent status                the autonomy mode, the questions waiting, the emergency stop (socket)
    --agent mode watch|ask|trusted [--minutes N] [--session ID]   how much the agent may do without asking (socket)
    --agent answer yes|no [--id N]   answer a waiting question (from outside Tolvane's own terminals)
    --agent stop | resume         the emergency stop and its undo (resume is refused from inside our own terminals)
    --tab list                    the overlay's tabs (socket)
    --tab open [PROFILE]          a new tab with a profile (shell, claude, tolvane, drovel, ...) (socket)
    --tab send TAB TEXT [--enter] put text into a tab as a bracketed paste; asks the person according to the autonomy mode (socket)
    --tab read TAB [--lines N]    what a tab shows, with N lines of scrollback before it (socket)
    --kelda status|connect|connect-remote|forget   KELDA access for the terminals: its health, a scoped agent grant (connect reads KELDA's
                                  machine token once, on your word, and keeps only the grant), the narrower grant that conversations
                                  from a phone or a chat use (reads only, changes wait for a yes in KELDA), or forget the grants
    --hub status|on|off           the connector hub (a web page, Telegram, the phone app reach this machine through it): its state;
                                  turn it on or off (socket)
    --hub pair [device|chat telegram|chat slack]   a one-time code: for a device (with a QR), or to send to the bot (socket; from outside
                                  Tolvane's own terminals). Turns the hub on if it is off
    --hub devices | revoke ID     the paired devices and chats; take one away (its sockets close at once)
    --hub panel                   open the connectors window: pairing codes and QR, the devices with Revoke, the cut button (socket)
    --hub cut | uncut             cut all remote access at once (relay closed, chats silent, sockets closed), and undo that
    --skills status|link|unlink   the skills in ~/.claude/skills that ship with Tolvane
    --doctor                      portals, tray host, shortcuts backend, models, KELDA: what works and what does not
    -h, --help, -V, --version

ENVIRONMENT
    QV_LOG=debug                  log level (error, warn, info, debug, trace)
    QV_SKIP_SHORTCUTS=1           never register shortcuts (dev and test runs)
    QV_SKIP_SKILLS=1              do not link the shipped skills into ~/.claude/skills at start
    QV_DEBUG=1                    allow the debug control commands (and QV_FEED_WAV=file-or-folder: dictate from WAV files)
    QV_STT_DEVICE=auto|cpu|ID     the speech device, over the setting stt.device
    QV_GPU=default                do not restrict the Vulkan and EGL drivers (see docs/performance.md)
)usage";

}  // namespace qv::shell
