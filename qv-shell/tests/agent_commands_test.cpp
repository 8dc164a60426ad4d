// --kelda and --skills against a fake agent integration.

#include "cli/agent_commands.h"
#include "qv-base/path_text.h"
#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace qv::shell;
using qv::agents::ForgetOutcome;
using qv::agents::GrantReceipt;
using qv::agents::KeldaHealthCheck;
using qv::agents::SkillLinkReport;
using qv::agents::StoredGrant;
using qv::base::path_text;
using qv::testing::ScopedEnv;
using qv::testing::TempDir;
using qv::testing::write_file;

namespace {

// Stands in for KELDA and the skill folders: each operation answers from a public field the test
// sets beforehand, and several also record what they were given. The defaults describe a bad day:
// KELDA does not answer, there is no grant, a connect is refused and a forget finds nothing, so a
// test sets only the fields where its case differs.
class FakeAgentOps final : public AgentOps {
  public:
    KeldaHealthCheck health{false, "cannot reach 127.0.0.1:1: Connection refused (os error 111)",
                            std::nullopt};
    // Two separate fields, since status prints a line for each grant. Empty means no grant of that
    // kind is kept.
    std::optional<StoredGrant> desk, remote;
    // Shared by the desk and the remote connect: setting it changes the answer of both, and
    // ConnectAndForget uses that to get two different texts from one receipt.
    qv::base::Result<GrantReceipt> connected = qv::base::fail("KELDA refused to make a grant (403): no");
    qv::base::Result<ForgetOutcome> forgotten = ForgetOutcome::no_grant;
    qv::base::Result<SkillLinkReport> linked = SkillLinkReport{};
    qv::base::Result<std::vector<std::string>> unlinked = std::vector<std::string>{};
    std::vector<std::string> skill_names;

    // What the operations were given.
    std::vector<std::string> bases;
    // Holds only the operations that would change something: connect, connect-remote, forget, link
    // and unlink. Health checks, grant loads and directory reads leave no entry, so an empty list
    // means that nothing was changed.
    std::vector<std::string> calls;
    // Empty until a connect of either kind runs. Each further connect overwrites this and the
    // settings below, so both show the latest call only.
    std::optional<fs::path> kelda_config;
    std::optional<qv::config::Settings> settings;

    KeldaHealthCheck check_kelda_health(std::string_view api_base) override {
        // The health check and both grant loads append to the same list, so one status run leaves
        // three entries and a test can see that all of them got the same address.
        bases.emplace_back(api_base);
        return health;
    }
    std::optional<StoredGrant> load_desk_grant(const qv::config::Dirs&, std::string_view api_base) override {
        bases.emplace_back(api_base);
        return desk;
    }
    std::optional<StoredGrant> load_remote_grant(const qv::config::Dirs&,
                                                 std::string_view api_base) override {
        bases.emplace_back(api_base);
        return remote;
    }
    // A fixed path rather than one in the scratch folder, so the printed "kept in" text can be
    // compared as a literal on every system.
    fs::path desk_grant_path(const qv::config::Dirs&) override { return "/p/kelda-grant.json"; }
    fs::path remote_grant_path(const qv::config::Dirs&) override { return "/p/kelda-grant-remote.json"; }
    qv::base::Result<GrantReceipt> connect_desk_grant(const qv::config::Dirs&, const qv::config::Settings& s,
                                                      const fs::path& config) override {
        // Recorded before the result is returned, so a refused connect is counted as well.
        calls.push_back("connect");
        settings = s;
        kelda_config = config;
        return connected;
    }
    qv::base::Result<GrantReceipt> connect_remote_grant(const qv::config::Dirs&,
                                                        const qv::config::Settings& s,
                                                        const fs::path& config) override {
        calls.push_back("connect-remote");
        settings = s;
        kelda_config = config;
        return connected;
    }
    qv::base::Result<ForgetOutcome> forget_desk_grant(const qv::config::Dirs&) override {
        calls.push_back("forget");
        return forgotten;
    }
    std::string check_kelda_mcp_registration(const qv::config::Dirs&, const qv::config::Settings&,
                                             const std::optional<fs::path>&) override {
        // Status prints this text unchanged as its last line, which is why "no HOME" closes the
        // expected outputs below.
        return "no HOME";
    }
    std::vector<std::string> read_skill_dirs(const fs::path&) override { return skill_names; }
    qv::base::Result<SkillLinkReport> link_skills(const fs::path& shipped, const fs::path& target) override {
        // Both folders go into the one entry, so a single comparison catches a wrong path as well
        // as shipped and target being swapped.
        calls.push_back("link " + path_text(shipped) + " " + path_text(target));
        return linked;
    }
    qv::base::Result<std::vector<std::string>> unlink_skills(const fs::path& shipped,
                                                             const fs::path& target) override {
        calls.push_back("unlink " + path_text(shipped) + " " + path_text(target));
        return unlinked;
    }
};

// A scratch set of the program's folders. No settings file exists until settings() is called; a
// test that skips it runs on the defaults.
struct Folders {
    TempDir tmp;
    // Built from tmp, so it has to stay declared after it: members are initialised in the order of
    // their declaration.
    qv::config::Dirs dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};

    // Puts the text where the command looks for it, in the tolvane folder below the config folder.
    // Tests call it again between runs and expect the next run to read the new text.
    void settings(std::string_view toml) {
        fs::create_directories(tmp / "config" / "tolvane");
        write_file(tmp / "config" / "tolvane" / "settings.toml", toml);
    }
};

// Only the id, the number of tool sets and the end vary. The sets are all named "t" because the
// output shows just their count: grant("g-42", 13, 1800000000) is printed as "g-42 (13 tool sets,
// until 1800000000)", and an empty end as "no end".
StoredGrant grant(std::string id, std::size_t toolsets, std::optional<std::int64_t> expires) {
    return StoredGrant{
        "kgr1_x", std::move(id), "http://127.0.0.1:1", std::vector<std::string>(toolsets, "t"), expires, 1};
}

}  // namespace

TEST(KeldaCommand, StatusWhenKeldaIsDown) {
    Folders f;
    // The two trailing slashes are deliberate: the printed address and the ones handed to the
    // operations must both have lost them.
    f.settings("version = 1\n[agents.kelda]\napi = \"http://127.0.0.1:1//\"\n");
    FakeAgentOps ops;
    LocalOutput out = run_kelda_command(KeldaStep::status, f.dirs, std::nullopt, ops);
    // KELDA being down is a finding that status reports, not a failure of the command, so the exit
    // code stays 0 and nothing goes to the error text.
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.err, "");
    EXPECT_EQ(
        out.out,
        "KELDA at http://127.0.0.1:1: not answering\n"
        "  cannot reach 127.0.0.1:1: Connection refused (os error 111)\n"
        "remote grant: none (tolvane --kelda connect-remote; conversations from a chat run without KELDA's "
        "tools until then)\n"
        "grant: none (tolvane --kelda connect asks KELDA for one)\n"
        "inject into tabs: All\n"
        "no HOME\n");
    EXPECT_EQ(ops.bases,
              (std::vector<std::string>{"http://127.0.0.1:1", "http://127.0.0.1:1", "http://127.0.0.1:1"}));
}

TEST(KeldaCommand, StatusWithGrants) {
    Folders f;
    f.settings("version = 1\n[agents.kelda]\ninject = \"agents\"\n");
    FakeAgentOps ops;
    ops.health = KeldaHealthCheck{true, "answering", "1.2"};
    // This grant has an end too, yet its line says "reads only" and leaves the end out; only the
    // desk grant's line shows "until".
    ops.remote = grant("r-1", 12, 1800000000);
    ops.desk = grant("g-42", 13, 1800000000);
    LocalOutput out = run_kelda_command(KeldaStep::status, f.dirs, std::nullopt, ops);
    EXPECT_EQ(out.out,
              "KELDA at http://127.0.0.1:7421/api: answering (version 1.2)\n"
              "remote grant: r-1 (12 tool sets, reads only)\n"
              "grant: g-42 (13 tool sets, until 1800000000)\n"
              "inject into tabs: Agents\n"
              "no HOME\n");
    // Without a version the whole parenthesis goes. The newline right after "answering" in the
    // check below is what proves it.
    ops.health.version.reset();
    ops.desk = grant("g-43", 1, std::nullopt);
    f.settings("version = 1\n[agents.kelda]\ninject = \"none\"\n");
    out = run_kelda_command(KeldaStep::status, f.dirs, std::nullopt, ops);
    EXPECT_TRUE(out.out.starts_with("KELDA at http://127.0.0.1:7421/api: answering\n")) << out.out;
    // The text searched for spans two lines, so it also fixes that the inject line comes directly
    // after the desk grant's line.
    EXPECT_NE(out.out.find("grant: g-43 (1 tool sets, no end)\ninject into tabs: None\n"), std::string::npos);

    // A settings file that does not load: the defaults, and not a word about it.
    f.settings("not = = toml");
    out = run_kelda_command(KeldaStep::status, f.dirs, std::nullopt, ops);
    EXPECT_EQ(out.err, "");
    // The file before this one said "none", so "All" can only come from the defaults and not from
    // settings kept over from the earlier run.
    EXPECT_NE(out.out.find("inject into tabs: All\n"), std::string::npos);
}

TEST(KeldaCommand, ConnectAndForget) {
    Folders f;
    FakeAgentOps ops;
    ScopedEnv env;
    // The KELDA config folder handed to connect is derived from this variable when the command
    // gets no folder of its own. Setting it keeps the result independent of the machine the test
    // runs on.
    env.set("XDG_CONFIG_HOME", path_text(f.tmp / "xdg"));

    LocalOutput out = run_kelda_command(KeldaStep::connect, f.dirs, std::nullopt, ops);
    // A failed operation gives exit code 1, an empty normal output and the operation's own message
    // behind "tolvane: ". The failing forget below follows the same pattern.
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err, "tolvane: KELDA refused to make a grant (403): no\n");
    EXPECT_EQ(ops.kelda_config, f.tmp / "xdg" / "kelda-platform");
    // This test never writes a settings file, so what reaches the operation must equal the
    // defaults.
    EXPECT_EQ(ops.settings, qv::config::default_settings());

    // Two notes, to show that each gets a line of its own and that they keep their order.
    ops.connected = GrantReceipt{grant("g-42", 13, 1800000000), {"first note", "second"}};
    out = run_kelda_command(KeldaStep::connect, f.dirs, std::nullopt, ops);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.out,
              "connected: grant g-42 for 13 tool sets; kept (mode 0600) in /p/kelda-grant.json\n"
              "KELDA's machine token was read once to ask for it and was not kept.\n"
              "note from KELDA: first note\n"
              "note from KELDA: second\n");

    // The same receipt as before, but the remote text names the remote grant's path and leaves out
    // the notes. The comparison is of the whole output, so a note printed here would fail it.
    out = run_kelda_command(KeldaStep::connect_remote, f.dirs, std::nullopt, ops);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(
        out.out,
        "connected: remote grant g-42 for 13 tool sets, reads only (every change waits for a yes in KELDA); "
        "kept in /p/kelda-grant-remote.json\n"
        "Conversations from a phone or a chat use this grant; the desk's own grant is not touched. KELDA's "
        "machine token was read once and not kept.\n");

    out = run_kelda_command(KeldaStep::forget, f.dirs, std::nullopt, ops);
    // Forgetting when nothing is kept is told as a plain answer in the normal output, not as an
    // error.
    EXPECT_EQ(out.out, "there was no grant\n");
    ops.forgotten = ForgetOutcome::removed;
    out = run_kelda_command(KeldaStep::forget, f.dirs, std::nullopt, ops);
    EXPECT_EQ(out.out,
              "the grant is forgotten here; revoke it in KELDA (its Agents panel, or DELETE "
              "/api/agent-grants/<id>) to end it there too\n");
    ops.forgotten = qv::base::fail("Permission denied (os error 13)");
    out = run_kelda_command(KeldaStep::forget, f.dirs, std::nullopt, ops);
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.err, "tolvane: Permission denied (os error 13)\n");
    // Six entries for six runs: the refused connect and the failed forget are there as well, which
    // shows that the command really reached the operation each time.
    EXPECT_EQ(ops.calls, (std::vector<std::string>{"connect", "connect", "connect-remote", "forget", "forget",
                                                   "forget"}));
}

TEST(SkillsCommand, LinkAndUnlink) {
    TempDir tmp;
    // One real skill on disk, because the command itself looks for the shipped folder before it
    // calls the fake. The linking is the fake's and touches nothing.
    fs::create_directories(tmp / "shipped" / "one");
    write_file(tmp / "shipped" / "one" / "SKILL.md", "x");
    ScopedEnv env;
    env.set("QV_SKILLS_DIR", path_text(tmp / "shipped"));
    env.set("CLAUDE_CONFIG_DIR", path_text(tmp / "claude"));
    // The command hands over the resolved path, so the expected one is resolved too; otherwise a
    // temporary folder reached through a link would not compare equal. canonical() needs the
    // folder to exist, so this comes after its creation. The target does not exist and is compared
    // as it was built.
    const fs::path shipped = fs::canonical(tmp / "shipped");
    const fs::path target = tmp / "claude" / "skills";

    FakeAgentOps ops;
    // The lists are, in order, linked, updated, already linked and left alone with a reason. Their
    // sizes 2, 1 and 0 make the summary line, and each entry of the last one gets a line of its
    // own.
    ops.linked = SkillLinkReport{{"a", "b"}, {"c"}, {}, {{"d", "why"}, {"e", "because"}}};
    LocalOutput out = run_skills_command(SkillsStep::link, std::nullopt, ops);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.out,
              "2 linked, 1 updated, 0 already linked\n  left alone: d: why\n  left alone: e: because\n");
    ops.unlinked = std::vector<std::string>{"a", "b"};
    out = run_skills_command(SkillsStep::unlink, std::nullopt, ops);
    EXPECT_EQ(out.out, "2 link(s) removed from " + path_text(target) + "\n");
    // Checked before the failing runs below, which would add two more entries.
    EXPECT_EQ(ops.calls,
              (std::vector<std::string>{"link " + path_text(shipped) + " " + path_text(target),
                                        "unlink " + path_text(shipped) + " " + path_text(target)}));

    ops.linked = qv::base::fail("cannot create x: Permission denied (os error 13)");
    out = run_skills_command(SkillsStep::link, std::nullopt, ops);
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.err, "tolvane: cannot create x: Permission denied (os error 13)\n");
    ops.unlinked = qv::base::fail("cannot remove y: Permission denied (os error 13)");
    out = run_skills_command(SkillsStep::unlink, std::nullopt, ops);
    EXPECT_EQ(out.err, "tolvane: cannot remove y: Permission denied (os error 13)\n");
}

TEST(SkillsCommand, NothingShippedOrNoClaudeFolder) {
    TempDir tmp;
    ScopedEnv env;
    // This folder is not created yet, so at first there are no skills to find.
    env.set("QV_SKILLS_DIR", path_text(tmp / "empty"));
    env.set("CLAUDE_CONFIG_DIR", path_text(tmp / "claude"));
    FakeAgentOps ops;
#ifdef _WIN32
    // Windows has no package folder: the skills are looked for beside the program.
    const std::string none =
        "tolvane: no shipped skills found here (set QV_SKILLS_DIR, or put the skills folder beside "
        "tolvane.exe)\n";
#else
    const std::string none =
        "tolvane: no shipped skills found here (set QV_SKILLS_DIR, or install the package that has "
        "/usr/share/tolvane/skills)\n";
#endif
    // Every step has to stop at the missing folder, status included, before it reaches an
    // operation; the empty call list at the end confirms it.
    for (SkillsStep step : {SkillsStep::status, SkillsStep::link, SkillsStep::unlink}) {
        LocalOutput out = run_skills_command(step, std::nullopt, ops);
        EXPECT_EQ(out.exit_code, 1);
        EXPECT_EQ(out.err, none);
        EXPECT_EQ(out.out, "");
    }
    // Now a skill is shipped and it is the other side that is missing. All three variables must
    // go, since any one left over from the machine could still lead to a Claude folder. The
    // message expected is the same one.
    fs::create_directories(tmp / "empty" / "s");
    write_file(tmp / "empty" / "s" / "SKILL.md", "x");
    env.set("CLAUDE_CONFIG_DIR", std::nullopt);
    env.set("HOME", std::nullopt);
    env.set("USERPROFILE", std::nullopt);
    EXPECT_EQ(run_skills_command(SkillsStep::link, std::nullopt, ops).err, none);
    EXPECT_TRUE(ops.calls.empty());
}

TEST(SkillsCommand, StatusOfEachEntry) {
    TempDir tmp;
    for (const char* name : {"copied", "linked", "elsewhere", "broken", "mine", "missing", "unreadable"}) {
        fs::create_directories(tmp / "shipped" / name);
        write_file(tmp / "shipped" / name / "SKILL.md", "x");
    }
    const fs::path target = tmp / "claude" / "skills";
    // "copied" and "mine" are both real folders in the target. The marker file written next is the
    // only difference between them: with it the entry counts as linked, without it as the user's
    // own skill.
    fs::create_directories(target / "copied");
    write_file(target / "copied" / ".tolvane-skill", "from us");
    fs::create_directories(target / "mine");
    ScopedEnv env;
    env.set("QV_SKILLS_DIR", path_text(tmp / "shipped"));
    env.set("CLAUDE_CONFIG_DIR", path_text(tmp / "claude"));
    const fs::path shipped = fs::canonical(tmp / "shipped");

    FakeAgentOps ops;
    // Status lists the skills in the order given here, which is not alphabetical, so the expected
    // text has to keep it.
    ops.skill_names = {"copied", "linked", "elsewhere", "broken", "mine", "missing", "unreadable"};
    // The links as a reader that does not follow them would see them.
    EntryReader reader;
    // Three names are reported as links without any being made on disk, so the test needs no right
    // to create links. "copied", "mine" and "missing" fall through to the real lookup.
    reader.kind = [&](const fs::path& p) -> qv::base::Result<std::optional<qv::os::EntryKind>> {
        std::string name = path_text(p.filename());
        if (name == "linked" || name == "elsewhere" || name == "broken") return qv::os::EntryKind::link;
        if (name == "unreadable") return qv::base::fail("Permission denied (os error 13)");
        return qv::os::entry_kind(p);
    };
    // Covers the three outcomes for a link: it points at the shipped skill of the same name, it
    // points elsewhere, or its target cannot be read, in which case the error text itself becomes
    // the status.
    reader.link_target = [&](const fs::path& p) -> qv::base::Result<fs::path> {
        std::string name = path_text(p.filename());
        if (name == "linked") return shipped / "linked";
        if (name == "elsewhere") return fs::path("/somewhere/else");
        return qv::base::fail("the link's reparse data is cut short");
    };
    LocalOutput out = run_skills_command(SkillsStep::status, std::nullopt, ops, reader);
    EXPECT_EQ(out.exit_code, 0);
    // An entry whose kind cannot be read is shown as "not linked", just like a missing one. The
    // foreign target goes through path_text on both sides, so the comparison does not depend on
    // how the system writes its separators.
    EXPECT_EQ(out.out, "skills in " + path_text(shipped) + " -> " + path_text(target) +
                           "\n"
                           "  copied             linked\n"
                           "  linked             linked\n"
                           "  elsewhere          a link to " +
                           path_text(fs::path("/somewhere/else")) +
                           "\n"
                           "  broken             the link's reparse data is cut short\n"
                           "  mine               a skill of your own with this name\n"
                           "  missing            not linked\n"
                           "  unreadable         not linked\n");
}
