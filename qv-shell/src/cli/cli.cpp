// The command-line parser: one pass over the arguments, where each action option fills
// the one command slot (a second is refused) and the modifiers (--json, --send, --enter,
// --session, --dry-run ...) are gathered and put on the command at the end. Numbers are
// plain ASCII digits; no action at all starts the app, summoned unless --background.

#include "cli/cli.h"

#include "qv-base/format.h"
#include "qv-base/json.h"
#include "qv-proto/enums.h"

#include <array>
#include <charconv>
#include <limits>
#include <utility>

namespace qv::shell {

namespace {

using base::fail;
using proto::Request;

// One word of a closed set, matched exactly.
template <class Step, std::size_t N>
std::optional<Step> match_word(std::string_view word, const std::array<std::string_view, N>& words) {
    // The index of the matching word is cast to the step, so "undo" at index 2 of migrate_words
    // gives the step whose value is 2. Case counts: "Undo" matches nothing.
    for (std::size_t i = 0; i < N; ++i) {
        if (words[i] == word) return static_cast<Step>(i);
    }
    return std::nullopt;
}

// The order of each table has to follow the values of its step enum, because match_word() casts
// the index. Moving a word without the same change in the enum would silently select another step.
// The tables differ in this: "status" is index 0 in kelda_words but 2 in autostart_words.
constexpr std::array<std::string_view, 4> migrate_words{"plan", "apply", "undo", "status"};
constexpr std::array<std::string_view, 4> kelda_words{"status", "connect", "connect-remote", "forget"};
constexpr std::array<std::string_view, 3> skills_words{"status", "link", "unlink"};
constexpr std::array<std::string_view, 3> autostart_words{"on", "off", "status"};
constexpr std::array<std::string_view, 3> unit_words{"install", "remove", "print"};
constexpr std::array<std::string_view, 4> shortcuts_words{"apply", "remove", "status", "print"};

// One or more ASCII digits after an optional "+", within the width of T.
template <class T>
std::optional<T> parse_number(std::string_view text) {
    // std::from_chars accepts no leading "+", so one is removed first: "+12" gives 12. A lone "+"
    // is then empty and refused, and "++12" fails the digit check.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    T value{};
    // Digits alone can still be too large. For a 32-bit T, "4294967295" fits while "4294967296"
    // comes back with an error, so the caller gets no value instead of a wrapped one.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Good for a single parse: pos_ only moves forward and finish() moves the command out of the slot.
// An option's method takes the words that belong to it, and whatever it leaves is read by run() as
// the next option.
class Parser {
  public:
    explicit Parser(const std::vector<std::string>& args) : args_(args) {}

    base::Result<CliCommand> run() {
        while (pos_ < args_.size()) {
            const std::string& arg = args_[pos_++];
            // The first error ends the parse, so a command line that is valid only in part yields
            // no command.
            if (auto status = option(arg); !status) return std::unexpected(status.error());
        }
        return finish();
    }

  private:
    // The next argument, taken whatever it looks like; none at the end.
    std::optional<std::string> take() {
        // A value may itself look like an option: `--session --json` makes "--json" the session id
        // and leaves JSON output off.
        if (pos_ >= args_.size()) return std::nullopt;
        return args_[pos_++];
    }

    // The next argument when it is there and does not begin with "--"; otherwise it is
    // left for the scan.
    std::optional<std::string> take_unless_option() {
        // With `--tab open --json`, the tab opens without a value and --json still counts. Two
        // dashes are what marks an option here, so "-h" would be taken as the value.
        if (pos_ >= args_.size() || std::string_view(args_[pos_]).starts_with("--")) return std::nullopt;
        return args_[pos_++];
    }

    // The next argument when it is one of these words.
    std::optional<std::string> take_if_one_of(std::initializer_list<std::string_view> words) {
        if (pos_ >= args_.size()) return std::nullopt;
        for (auto word : words) {
            // A word outside the list stays where it is and is scanned as an option, so `--overlay
            // blink` fails as a whole on "blink" instead of toggling.
            if (args_[pos_] == word) return args_[pos_++];
        }
        return std::nullopt;
    }

    base::Status command(CliCommand command) {
        // Giving the same action twice is refused as well, since the check looks only at whether
        // the slot is filled.
        if (slot_) return fail("only one action option at a time");
        slot_ = std::move(command);
        return {};
    }
    // The `false` is the JSON flag, which finish() overwrites once the whole line has been read.
    base::Status socket(Request request) { return command(cli::Socket{std::move(request), false}); }

    // `needs` completes the message for a missing word, `use` the one for an unknown word, and
    // `make` turns the step into its command. The word is checked before command() looks at the
    // slot, so `--status --skills foo` reports the bad word, not the second action.
    template <class Step, std::size_t N>
    base::Status stepped(std::string_view option, const std::array<std::string_view, N>& words,
                         std::string_view needs, std::string_view use, auto make) {
        auto word = take();
        if (!word) return fail(base::format("{} needs {}", option, needs));
        auto step = match_word<Step>(*word, words);
        if (!step) return fail(base::format("{} {}: use {}", option, quote_argument(*word), use));
        return command(make(*step));
    }

    template <class T>
    base::Status number(std::optional<T>& into, std::string_view message) {
        // A missing word and a malformed number share one message. `into` changes only on success,
        // and when the option is repeated the last value stays.
        auto word = take();
        std::optional<T> value = word ? parse_number<T>(*word) : std::nullopt;
        if (!value) return fail(std::string(message));
        into = value;
        return {};
    }

    base::Status text(std::optional<std::string>& into, std::string_view message) {
        // Any word is kept as typed, even an empty one; only its absence is an error here.
        auto word = take();
        if (!word) return fail(std::string(message));
        into = std::move(word);
        return {};
    }

    // Each comparison is against the whole argument, so a value joined with "=" isn't split off:
    // `--lines=5` ends at the unknown option error. Modifiers only set a field, which lets them
    // stand before or after their action.
    base::Status option(const std::string& arg) {
        // Help and version fill the slot like other actions, so `--help --status` is refused.
        if (arg == "-h" || arg == "--help") return command(cli::Help{});
        if (arg == "-V" || arg == "--version") return command(cli::Version{});
        if (arg == "--doctor") return command(cli::Doctor{});
        if (arg == "--background") return flag(background_);
        if (arg == "--overlay") {
            // The word is optional, with toggle as the default. Dereferencing `value` relies on
            // enum_from_text() knowing all three words, so a word added to this list must also be
            // a text of OverlayOp.
            auto op = take_if_one_of({"show", "hide", "toggle"});
            auto value = op ? config::enum_from_text<proto::OverlayOp>(*op) : proto::OverlayOp::toggle;
            return socket(Request::Overlay{*value});
        }
        if (arg == "--toggle") return socket(Request::DictationToggle{});
        if (arg == "--start") return socket(Request::DictationStart{});
        if (arg == "--stop") return socket(Request::DictationStop{});
        if (arg == "--dictate-to-terminal")
            return socket(Request::Action{config::Action::dictate_to_terminal});
        if (arg == "--send") return flag(send_);
        if (arg == "--action") return action();
        if (arg == "--paste") {
            auto text = take();
            if (!text) return fail("--paste needs the text to paste");
            // Enter is false for now, because --enter may still follow; finish() sets it.
            return socket(Request::TerminalPaste{*text, false});
        }
        if (arg == "--enter") return flag(enter_);
        if (arg == "--history") return socket(Request::Window{"history"});
        if (arg == "--settings") return socket(Request::Window{"settings"});
        if (arg == "--status") return socket(Request::Status{});
        if (arg == "--json") return flag(json_);
        if (arg == "--quit") return socket(Request::Quit{});
        if (arg == "--autostart") {
            return stepped<AutostartStep>(arg, autostart_words, "on, off or status", "on, off or status",
                                          [](AutostartStep s) { return cli::Autostart{s}; });
        }
        if (arg == "--systemd-unit") {
            return stepped<UnitStep>(arg, unit_words, "install, remove or print", "install, remove or print",
                                     [](UnitStep s) { return cli::SystemdUnit{s}; });
        }
        if (arg == "--shortcuts") {
            return stepped<ShortcutsStep>(arg, shortcuts_words, "apply, remove, status or print",
                                          "apply, remove, status or print", [](ShortcutsStep s) {
                                              return cli::DesktopShortcuts{s, false};
                                          });
        }
        if (arg == "--dry-run") return flag(dry_run_);
        if (arg == "--migrate") {
            // Only the step is known at this point. The audio choice, the two source folders and
            // the flags are filled in by finish().
            return stepped<MigrateStep>(
                arg, migrate_words, "plan, apply, undo or status", "plan, apply, undo or status",
                [](MigrateStep s) { return cli::Migrate{s, {}, {}, {}, false, false}; });
        }
        if (arg == "--disable-vantrel") return flag(disable_vantrel_);
        if (arg == "--audio") return text(audio_, "--audio needs reference, link or copy");
        if (arg == "--from-config") return text(from_config_, "--from-config needs a directory");
        if (arg == "--from-data") return text(from_data_, "--from-data needs a directory");
        if (arg == "--stt") {
            auto word = take();
            if (!word) return fail("--stt needs probe");
            if (*word != "probe") return fail(base::format("--stt {}: use probe", quote_argument(*word)));
            return command(cli::SttProbe{});
        }
        if (arg == "--calibrate") return flag(calibrate_);
        if (arg == "--agent") return agent();
        if (arg == "--minutes") return number(minutes_, "--minutes needs a number of minutes");
        if (arg == "--session") return text(session_, "--session needs a session id");
        if (arg == "--id") return number(id_, "--id needs a number");
        if (arg == "--tab") return tab();
        if (arg == "--lines") return number(lines_, "--lines needs a number");
        if (arg == "--kelda") {
            return stepped<KeldaStep>(arg, kelda_words, "status, connect, connect-remote or forget",
                                      "status, connect, connect-remote or forget",
                                      [](KeldaStep s) { return cli::KeldaAccess{s}; });
        }
        if (arg == "--hub") return hub();
        if (arg == "--skills") {
            return stepped<SkillsStep>(arg, skills_words, "status, link or unlink", "status, link or unlink",
                                       [](SkillsStep s) { return cli::Skills{s}; });
        }
        if (arg == "--debug") return debug();
        return fail(base::format("unknown option {}\n\nTry `tolvane --help`.", quote_argument(arg)));
    }

    // Returns a success so that option() can handle a flag in a single return. Repeating a flag
    // changes nothing.
    static base::Status flag(bool& into) {
        into = true;
        return {};
    }

    base::Status action() {
        auto name = take();
        if (!name) {
            return fail(
                "--action needs a name: dictate, overlay, dictate-to-terminal, dictate-and-send or "
                "agent-stop");
        }
        // The names come from the text form of the config enum, while the lists in both messages
        // are written by hand, so a new action has to be added there too.
        auto action = config::enum_from_text<config::Action>(*name);
        if (!action) {
            return fail(
                base::format("unknown action {}; use dictate, overlay, dictate-to-terminal, dictate-and-send "
                             "or agent-stop",
                             quote_argument(*name)));
        }
        return socket(Request::Action{*action});
    }

    base::Status agent() {
        auto word = take();
        if (!word) return fail("--agent needs status, mode, answer, stop or resume");
        if (*word == "status") return socket(Request::AgentStatus{});
        if (*word == "stop") return socket(Request::AgentStop{});
        if (*word == "resume") return socket(Request::AgentResume{});
        if (*word == "mode") {
            auto typed = take();
            if (!typed) return fail("--agent mode needs watch, ask or trusted");
            auto mode = proto::parse_agent_mode(*typed);
            if (!mode)
                return fail(
                    base::format("--agent mode {}: use watch, ask or trusted", quote_argument(*typed)));
            // The empty fields wait for --minutes and --session: `--agent mode ask --minutes 30`
            // ends up with 30 minutes and no session.
            return socket(Request::AgentMode{mode, std::nullopt, std::nullopt});
        }
        if (*word == "answer") {
            auto answer = take();
            if (!answer) return fail("--agent answer needs yes or no");
            // The empty field is the question's id, copied from --id in finish() and left empty
            // when that option isn't given.
            if (*answer == "y" || *answer == "yes") return socket(Request::AgentAnswer{true, std::nullopt});
            if (*answer == "n" || *answer == "no") return socket(Request::AgentAnswer{false, std::nullopt});
            return fail(base::format("--agent answer {}: use yes or no", quote_argument(*answer)));
        }
        return fail(
            base::format("--agent {}: use status, mode, answer, stop or resume", quote_argument(*word)));
    }

    base::Status tab() {
        auto word = take();
        if (!word) return fail("--tab needs list, open, send or read");
        if (*word == "list") return socket(Request::TabList{});
        // The value is optional, so a following option must not be swallowed; hence
        // take_unless_option() here and not take().
        if (*word == "open") return socket(Request::TabOpen{take_unless_option()});
        if (*word == "send") {
            auto tab_word = take();
            // A missing tab number and one that doesn't parse end in the same error, before the
            // text is looked at.
            auto tab = tab_word ? parse_number<std::uint64_t>(*tab_word) : std::nullopt;
            if (!tab) return fail("--tab send needs a tab number and the text");
            // Taken with take(), so text that begins with dashes can be sent: `--tab send 3
            // --help` sends "--help" to tab 3.
            auto text = take();
            if (!text) return fail("--tab send needs the text to send");
            return socket(Request::TabSend{*tab, *text, false, std::nullopt});
        }
        if (*word == "read") {
            auto tab_word = take();
            auto tab = tab_word ? parse_number<std::uint64_t>(*tab_word) : std::nullopt;
            if (!tab) return fail("--tab read needs a tab number");
            return socket(Request::TabRead{*tab, std::nullopt});
        }
        return fail(base::format("--tab {}: use list, open, send or read", quote_argument(*word)));
    }

    base::Status hub() {
        auto word = take();
        if (!word) return fail("--hub needs status, on, off, panel, pair, devices, revoke, cut or uncut");
        if (*word == "status") return socket(Request::HubStatus{});
        if (*word == "on") return socket(Request::HubEnable{true});
        if (*word == "off") return socket(Request::HubEnable{false});
        // Opens a window by name, with the same kind of request as --history and --settings.
        if (*word == "panel") return socket(Request::Window{"connectors"});
        if (*word == "devices") return socket(Request::HubDevices{});
        if (*word == "cut") return socket(Request::HubCut{});
        if (*word == "uncut") return socket(Request::HubUncut{});
        if (*word == "revoke") {
            auto id = take();
            if (!id) return fail("--hub revoke needs a device id or channel:user");
            return socket(Request::HubRevoke{*id});
        }
        if (*word == "pair") {
            auto kind = take_if_one_of({"device", "chat"});
            // No kind means a device. An unknown kind isn't accepted silently: in `--hub pair
            // phone` the word is left in place, and the scan then refuses it as an unknown option.
            if (!kind || *kind == "device") return socket(Request::HubPair{"device", std::nullopt});
            auto channel = take();
            if (!channel) return fail("--hub pair chat needs telegram or slack");
            // The channel is checked here, before any request is made, so another channel has to
            // be added to this condition and to both messages.
            if (*channel != "telegram" && *channel != "slack") {
                return fail(
                    base::format("--hub pair chat {}: use telegram or slack", quote_argument(*channel)));
            }
            return socket(Request::HubPair{"chat", *channel});
        }
        return fail(base::format("--hub {}: use status, on, off, panel, pair, devices, revoke, cut or uncut",
                                 quote_argument(*word)));
    }

    base::Status debug() {
        auto op = take();
        if (!op) return fail("--debug needs an operation");
        base::json::Value args;
        // The arguments are optional, and without them the request carries a default JSON value.
        // No valid JSON begins with two dashes, so leaving such a word to the scan loses nothing,
        // while a number such as "-5" is still taken.
        if (auto text = take_unless_option()) {
            auto parsed = base::json::parse(*text);
            if (!parsed) return fail("--debug arguments must be JSON: " + parsed.error().message);
            args = std::move(*parsed);
        }
        return socket(Request::Debug{*op, std::move(args)});
    }

    // Runs after the last argument, when all modifiers are known, which is why their place on the
    // line doesn't matter. A modifier that the command has no field for is ignored without an
    // error.
    CliCommand finish() {
        if (!slot_) {
            // --background counts only when there is no action: it leaves out the summon request.
            // With an action in the slot it has no effect.
            if (background_) return cli::Run{std::nullopt};
            return cli::Run{Request::Summon{}};
        }
        CliCommand out = std::move(*slot_);
        if (auto* s = std::get_if<cli::Socket>(&out)) {
            s->json = json_;
            if (auto* r = std::get_if<Request::Action>(&s->request)) {
                // --send changes this one action: `--dictate-to-terminal --send` becomes
                // dictate_and_send in either order, while `--action dictate --send` stays dictate.
                if (send_ && r->action == config::Action::dictate_to_terminal) {
                    r->action = config::Action::dictate_and_send;
                }
            } else if (auto* r = std::get_if<Request::TerminalPaste>(&s->request)) {
                r->enter = enter_;
            } else if (auto* r = std::get_if<Request::TabSend>(&s->request)) {
                // For example, `--tab send 3 hello --enter` was stored without Enter and gets it
                // here, with the session left empty.
                r->enter = enter_;
                r->session = session_;
            } else if (auto* r = std::get_if<Request::AgentMode>(&s->request)) {
                r->minutes = minutes_;
                r->session = session_;
            } else if (auto* r = std::get_if<Request::AgentAnswer>(&s->request)) {
                r->id = id_;
            } else if (auto* r = std::get_if<Request::TabRead>(&s->request)) {
                r->lines = lines_;
            }
        } else if (auto* m = std::get_if<cli::Migrate>(&out)) {
            // These options are copied as they were given; one that was left out stays empty, so
            // the migration can tell it from a given value.
            m->audio = audio_;
            m->from_config = from_config_;
            m->from_data = from_data_;
            m->disable_vantrel = disable_vantrel_;
            m->dry_run = dry_run_;
        } else if (auto* d = std::get_if<cli::DesktopShortcuts>(&out)) {
            d->dry_run = dry_run_;
        } else if (auto* p = std::get_if<cli::SttProbe>(&out)) {
            p->calibrate = calibrate_;
        }
        return out;
    }

    // A reference, not a copy: the caller's vector has to outlive the parser and stay unchanged
    // during the scan.
    const std::vector<std::string>& args_;
    std::size_t pos_ = 0;
    std::optional<CliCommand> slot_;
    bool background_ = false, json_ = false, send_ = false, enter_ = false, dry_run_ = false,
         calibrate_ = false, disable_vantrel_ = false;
    // Optional, so that an option left out differs from a given 0.
    std::optional<std::uint64_t> id_;
    std::optional<std::uint32_t> lines_, minutes_;
    std::optional<std::string> session_, audio_, from_config_, from_data_;
};

}  // namespace

base::Result<CliCommand> parse_args(const std::vector<std::string>& args) {
    // The parser is a temporary that lives until run() has returned, well within the lifetime of
    // `args`; the result holds its own strings.
    return Parser(args).run();
}

}  // namespace qv::shell
