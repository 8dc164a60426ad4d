// The settings record and its TOML text: the defaults and a full record written byte for byte
// as the files under data/, absent and unknown keys, the conversions allowed, records read from
// arrays, enumerations in both forms, faults naming their key, floats that come back bit for
// bit, and values that TOML cannot hold.

#include "qv-config/settings_toml.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

using namespace qv::config;
using qv::testing::read_file;
using qv::testing::source_dir;

namespace {

std::string fixture(const char* name) {
    return read_file(source_dir() / "qv-config" / "tests" / "data" / name);
}

// The text must be valid TOML: toml::parse deals with the syntax before deserialize_settings sees
// the table, so the errors returned here are about types and values.
qv::base::Result<Settings> read_text(std::string_view text) {
    toml::table table = toml::parse(text);
    return deserialize_settings(table);
}

// On a fault this records a failure and returns a default record, so the caller's later checks run
// on a real record instead of reading an empty result.
Settings read_ok(std::string_view text) {
    auto s = read_text(text);
    EXPECT_TRUE(s) << text << "\n-> " << s.error().message;
    return s ? *s : Settings{};
}

// The opposite of read_ok: a text that reads without a fault is the failure, and the empty string
// returned then matches none of the expected messages.
std::string read_error(std::string_view text) {
    auto s = read_text(text);
    EXPECT_FALSE(s) << text;
    return s ? std::string() : s.error().message;
}

// The text after "key = " on the key's line.
std::string value_of(const std::string& text, const std::string& key) {
    // The newline in front ties the match to the start of a line, so a longer key with the same
    // ending is not taken. A key on the very first line is therefore reported as missing.
    std::size_t at = text.find("\n" + key + " = ");
    if (at == std::string::npos) return "(missing)";
    // Four more than the key: the newline and the three characters of " = ". For font_size that is
    // 9 + 4 = 13 past the match.
    at += key.size() + 4;
    // On a last line without a newline, find gives npos, and the huge length left after the
    // subtraction makes substr stop at the end of the text.
    return text.substr(at, text.find('\n', at) - at);
}

std::string write(const Settings& s) {
    auto text = serialize_settings(s);
    EXPECT_TRUE(text) << text.error().message;
    return text ? *text : std::string();
}

}  // namespace

// Writing and reading are both held against the file: a default changed in the code but not in the
// file fails here, and so does the reverse.
TEST(SettingsToml, DefaultsAreWrittenExactlyAsTheHandWrittenFile) {
    const std::string golden = fixture("default-settings.toml");
    EXPECT_EQ(write(default_settings()), golden);
    Settings back = read_ok(golden);
    EXPECT_EQ(back, default_settings());
    EXPECT_EQ(write(back), golden);
}

TEST(SettingsToml, AFullRecordReadsAndWritesBackByteForByte) {
    const std::string text = fixture("full-settings.toml");
    Settings s = read_ok(text);
    // The fixture must be in the writer's own form, with its key order, quoting and float digits,
    // or this comparison fails even though the record was read correctly.
    EXPECT_EQ(write(s), text);

    EXPECT_EQ(s.terminal.font_size, 14.0f);
    // 1.1 has no exact binary form, so the f matters: the stored float equals 1.1f but not the
    // double 1.1.
    EXPECT_EQ(s.terminal.line_height, 1.1f);
    EXPECT_EQ(s.terminal.shell, "C:\\Program Files\\PowerShell\\7\\pwsh.exe");
    EXPECT_EQ(s.dictation.input_device_id, "");
    EXPECT_EQ(s.dictation.input_device_label, "Ann's \"USB\" mic \\ 2");
    EXPECT_EQ(s.orb.x, -1200);
    EXPECT_EQ(s.orb.y, 40);
    EXPECT_EQ(s.hub.claude.max_budget_usd, 0.1);
    // ASSERT, not EXPECT: the next lines index the list, and a short one would be read past its
    // end.
    ASSERT_EQ(s.profiles.size(), 2u);
    const Profile& p = s.profiles[0];
    EXPECT_EQ(p.argv, (std::vector<std::string>{"claude", "--verbose"}));
    EXPECT_EQ(p.cwd, "C:/work");
    // The map keeps its keys in byte order, so the file has to list A KEY, B and Path in that
    // order to come back unchanged.
    EXPECT_EQ(p.env,
              (std::map<std::string, std::string>{{"A KEY", "x"}, {"B", "2"}, {"Path", "C:\\bin;\ttab"}}));
    ASSERT_TRUE(p.initial_input);
    EXPECT_EQ(p.initial_input->clamp_quiet_ms(), 50u);
    EXPECT_EQ(p.initial_input->clamp_timeout_secs(), 600u);
    // Each list element starts from a fresh Profile; nothing of the first carries over.
    EXPECT_EQ(s.profiles[1], Profile{});
}

TEST(SettingsToml, AbsentKeysTakeDefaultsAndUnknownKeysArePassedOver) {
    EXPECT_EQ(read_ok(""), default_settings());

    // Keys are matched by exact case, so General, Log_Level and Port count as unknown beside
    // general, log_level and port. An unknown key is skipped whatever it holds, here also nested
    // arrays, inline tables and a list of tables.
    Settings s = read_ok(R"(
        General = { log_level = "debug" }
        colour = [[1], { a = { b = 2 } }]
        [general]
        log_level = "verbose"
        Log_Level = "x"
        colour = 5
        [[extra]]
        a = 1
        [hub]
        enabled = true
        Port = 1
        [agents.kelda]
        grant_days = 7
        [orb]
        x = 100
    )");
    // Built from the defaults plus the four known keys in the text, so a stray effect of an
    // unknown key shows up as a difference anywhere in the record.
    Settings expected = default_settings();
    expected.general.log_level = "verbose";
    expected.hub.enabled = true;
    expected.agents.kelda.grant_days = 7;
    expected.orb.x = 100;
    EXPECT_EQ(s, expected);
    // The orb keeps x alone; y stays absent and is not written.
    std::string written = write(s);
    // The searched text runs from x straight to the blank line and the next table, so a y line in
    // between would break the match.
    EXPECT_NE(written.find("margin = 24\nx = 100\n\n[agents]"), std::string::npos) << written;
}

TEST(SettingsToml, ReadsTheConversionsItAllows) {
    Settings s = read_ok(R"(
        [terminal]
        font_size = 14
        [hub.claude]
        max_budget_usd = 2
        [dictation]
        language = ""
        vocabulary = 1979-05-27T07:32:00.5-02:30
        model = 07:32:00
        [agents.kelda]
        toolsets = []
        api = 1979-05-27
        [models]
        extra_dirs = ["x", "x"]
        [[profiles]]
        env = { B = "2", A = "1" }
        initial_input = {}
    )");
    // A TOML integer is accepted where a float is wanted, so 14 becomes 14.0f. The reverse is
    // refused: 10000.0 for scrollback is among the faults further down.
    EXPECT_EQ(s.terminal.font_size, 14.0f);
    EXPECT_EQ(s.hub.claude.max_budget_usd, 2.0);
    EXPECT_EQ(s.dictation.language, "");
    // Dates and times go into string fields as their TOML text, with fraction and offset kept.
    EXPECT_EQ(s.dictation.vocabulary, "1979-05-27T07:32:00.5-02:30");
    EXPECT_EQ(s.dictation.model, "07:32:00");
    EXPECT_TRUE(s.agents.kelda.toolsets.empty());
    EXPECT_EQ(s.agents.kelda.api, "1979-05-27");
    // Duplicates in a list are kept; reading does not turn it into a set.
    EXPECT_EQ(s.models.extra_dirs, (std::vector<std::string>{"x", "x"}));
    ASSERT_EQ(s.profiles.size(), 1u);
    // The empty table still makes the optional present, filled with defaults. An absent
    // initial_input would compare unequal here.
    EXPECT_EQ(s.profiles[0].initial_input, InitialInput{});
    std::string written = write(s);
    // The .0 keeps the value a float in TOML, where a bare 14 is an integer.
    EXPECT_NE(written.find("font_size = 14.0\n"), std::string::npos);
    EXPECT_NE(written.find("max_budget_usd = 2.0\n"), std::string::npos);
    EXPECT_NE(written.find("toolsets = []\n"), std::string::npos);
    // The text gave B before A. The map sorts them, so the written order comes from the keys and
    // not from the input.
    EXPECT_NE(written.find("[profiles.env]\nA = \"1\"\nB = \"2\"\n"), std::string::npos);
    // Defaults are written out in full, so the empty table read above comes back as a table with
    // five keys.
    EXPECT_NE(written.find("[profiles.initial_input]\ntext = \"\"\nenter = true\nwhen_screen_shows = []\n"
                           "quiet_ms = 700\ntimeout_secs = 90\n"),
              std::string::npos);
}

TEST(SettingsToml, ReadsARecordFromAnArrayOfItsValues) {
    // Array elements fill the fields by position, and the fields left over keep their defaults:
    // ["debug", true] sets log_level and debug_control, and an empty array gives the default
    // record.
    Settings s = read_ok(R"(
        general = ["debug", true]
        appearance = []
        [hub]
        limits = []
        claude = ["b", "c", 7]
    )");
    EXPECT_EQ(s.general.log_level, "debug");
    EXPECT_TRUE(s.general.debug_control);
    EXPECT_EQ(s.general.gpu_mode, GpuMode::lean);
    EXPECT_EQ(s.appearance, Appearance{});
    EXPECT_EQ(s.hub.limits, HubLimits{});
    EXPECT_EQ(s.hub.claude.bin, "b");
    // The 7 is the third element and lands in max_turns; idle_minutes lies beyond the end of the
    // array and stays at 10.
    EXPECT_EQ(s.hub.claude.max_turns, 7u);
    EXPECT_EQ(s.hub.claude.idle_minutes, 10u);
    // General takes three values, so a fourth is one too many. Column 11 is where the array opens,
    // after the ten characters of "general = ".
    EXPECT_EQ(read_error("general = [\"debug\", true, \"lean\", 4]"),
              "invalid length 4, expected fewer elements in array for key `general` at line 1, column 11");
}

TEST(SettingsToml, EnumerationsReadTheirTextsInBothForms) {
    // A table with a single key names the value through that key, and what the key holds must be
    // empty: default = {} reads like the string "default", and ctrl-shift-v = [] like
    // "ctrl-shift-v".
    Settings s = read_ok(R"(
        [general.gpu_mode]
        default = {}
        [dictation]
        cleanup = 'lite'
        paste_method = "xtest"
        paste_combo = { ctrl-shift-v = [] }
        [overlay]
        backend = "wayland"
    )");
    EXPECT_EQ(s.general.gpu_mode, GpuMode::default_);
    EXPECT_EQ(s.dictation.cleanup, Cleanup::lite);
    EXPECT_EQ(s.dictation.paste_method, PasteMethod::xtest);
    EXPECT_EQ(s.dictation.paste_combo, PasteCombo::ctrl_shift_v);
    EXPECT_EQ(s.overlay.backend, WindowBackend::wayland);
    // Whichever form was read, the writer uses the plain string.
    std::string written = write(s);
    EXPECT_NE(written.find("gpu_mode = \"default\"\n"), std::string::npos);
    EXPECT_NE(written.find("paste_combo = \"ctrl-shift-v\"\n"), std::string::npos);
    EXPECT_NE(written.find("backend = \"wayland\"\n"), std::string::npos);
}

TEST(SettingsToml, EveryEnumerationValueSurvivesAWriteAndARead) {
    // e is passed for its type alone. The loop casts 0 up to the number of texts, so the
    // enumerators must be numbered from 0 without gaps and have one text each.
    auto all = [](auto e, auto set) {
        using E = decltype(e);
        for (std::size_t i = 0; i < enum_texts<E>().size(); ++i) {
            Settings s;
            set(s, static_cast<E>(i));
            // The whole record is compared, so a value that lands in the wrong field is caught
            // too. Reading applies no validation: trusted comes back as trusted, though
            // validate_settings would turn it into ask.
            EXPECT_EQ(read_ok(write(s)), s) << to_text(static_cast<E>(i));
        }
    };
    // Each enumeration is tied to a field by hand. A new enumeration is not covered until it gets
    // a line here, while a new value of a listed one is picked up through enum_texts.
    all(GpuMode{}, [](Settings& s, GpuMode v) { s.general.gpu_mode = v; });
    all(Theme{}, [](Settings& s, Theme v) { s.appearance.theme = v; });
    all(WindowBackend{}, [](Settings& s, WindowBackend v) { s.overlay.backend = v; });
    all(EscHides{}, [](Settings& s, EscHides v) { s.overlay.esc_hides = v; });
    all(TerminalPalette{}, [](Settings& s, TerminalPalette v) { s.terminal.palette = v; });
    all(Osc52{}, [](Settings& s, Osc52 v) { s.terminal.osc52 = v; });
    all(CursorShape{}, [](Settings& s, CursorShape v) { s.terminal.cursor_shape = v; });
    all(Cleanup{}, [](Settings& s, Cleanup v) { s.dictation.cleanup = v; });
    all(PasteMethod{}, [](Settings& s, PasteMethod v) { s.dictation.paste_method = v; });
    all(PasteCombo{}, [](Settings& s, PasteCombo v) { s.dictation.paste_combo = v; });
    all(OrbVisible{}, [](Settings& s, OrbVisible v) { s.orb.visible = v; });
    all(Corner{}, [](Settings& s, Corner v) { s.orb.corner = v; });
    all(AgentMode{}, [](Settings& s, AgentMode v) { s.agents.mode = v; });
    all(ContextCapture{}, [](Settings& s, ContextCapture v) { s.agents.context = v; });
    all(KeldaInject{}, [](Settings& s, KeldaInject v) { s.agents.kelda.inject = v; });
    all(AccountMode{}, [](Settings& s, AccountMode v) { s.hub.account_mode = v; });
}

TEST(SettingsToml, AFaultyValueFailsTheWholeReadNamingItsKey) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Two kinds of refusal are told apart. "Invalid type" means another TOML type, even where the
    // number would fit, as with 10000.0 for a u64. "Invalid value" means an integer outside the
    // field's range: 70000 is over the 65535 of a u16, 4294967296 is one more than a u32 holds,
    // and -1 is below any unsigned range.
    const Case cases[] = {
        {"general = 5",
         "invalid type: integer `5`, expected struct General for key `general` at line 1, column 11"},
        {"[general]\nlog_level = 3",
         "invalid type: integer `3`, expected a string for key `general.log_level`"},
        {"[memory]\ntrim_after_close = \"false\"",
         "invalid type: string \"false\", expected a boolean for key `memory.trim_after_close`"},
        {"[terminal]\nscrollback = -1",
         "invalid value: integer `-1`, expected u64 for key `terminal.scrollback`"},
        {"[terminal]\nscrollback = 10000.0",
         "invalid type: floating point `10000.0`, expected u64 for key `terminal.scrollback`"},
        {"[terminal]\nfont_size = \"big\"",
         "invalid type: string \"big\", expected f32 for key `terminal.font_size`"},
        {"[terminal]\nline_height = true",
         "invalid type: boolean `true`, expected f32 for key `terminal.line_height`"},
        {"[orb]\nmargin = 3000000000",
         "invalid value: integer `3000000000`, expected i32 for key `orb.margin`"},
        {"[orb]\nmargin = 24.5", "invalid type: floating point `24.5`, expected i32 for key `orb.margin`"},
        {"[dictation]\nhttp_port = 70000",
         "invalid value: integer `70000`, expected u16 for key `dictation.http_port`"},
        {"[dictation]\nkeep_audio_count = -5",
         "invalid value: integer `-5`, expected u32 for key `dictation.keep_audio_count`"},
        {"[dictation]\ninput_device_id = []",
         "invalid type: sequence, expected a string for key `dictation.input_device_id`"},
        {"[hub.claude]\nmax_turns = 4294967296",
         "invalid value: integer `4294967296`, expected u32 for key `hub.claude.max_turns`"},
        {"[hub]\nhosts = [\"a\", 1]", "invalid type: integer `1`, expected a string for key `hub.hosts[1]`"},
        {"[models]\nextra_dirs = \"D:\\\\m\"",
         "invalid type: string \"D:\\\\m\", expected a sequence for key `models.extra_dirs`"},
        {"profiles = \"x\"", "invalid type: string \"x\", expected a sequence for key `profiles`"},
        {"[[profiles]]\n[[profiles]]\nenv = { A = 1 }",
         "invalid type: integer `1`, expected a string for key `profiles[1].env.A`"},
        {"[[profiles]]\nenv = []", "invalid type: sequence, expected a map for key `profiles[0].env`"},
        {"[[profiles]]\ninitial_input = 3",
         "invalid type: integer `3`, expected struct InitialInput for key `profiles[0].initial_input`"},
        {"[hub]\nslack = { channels = { a = 1 } }",
         "invalid type: map, expected a sequence for key `hub.slack.channels`"},
        {"[hub]\nvoice = 1979-05-27",
         "invalid type: datetime `1979-05-27`, expected struct HubVoice for key `hub.voice`"},
        {"[terminal]\nfont_size = 1\n[agents]\nmode = 1",
         "invalid type: unit variant, expected string only for key `agents.mode`"},
    };
    for (const auto& c : cases) {
        std::string e = read_error(c.text);
        // Compared as a prefix because a position may follow the key; a complete message with its
        // position is checked at the end of the test.
        EXPECT_TRUE(e.starts_with(c.error)) << c.text << "\n-> " << e;
    }
    // Keys are visited in byte order, so of two faults the one under the earlier key wins.
    EXPECT_TRUE(read_error("[terminal]\nfont_size = \"x\"\n[agents]\nspeak = 1")
                    .starts_with("invalid type: integer `1`, expected a boolean for key `agents.speak`"));
    EXPECT_EQ(
        read_error("[general]\n\nlog_level = 3"),
        "invalid type: integer `3`, expected a string for key `general.log_level` at line 3, column 13");
}

TEST(SettingsToml, EnumerationErrorsNameTheTextAndTheTextsExpected) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The texts are matched exactly, so neither "Dark" nor " dark" is taken for dark. In the table
    // form the name is checked before the content: { fast = { a = 1 } } is refused for fast and
    // not for what it holds, while a known name such as lean gets as far as the check that its
    // content is empty. Two choices are joined by "or"; three or more follow "one of".
    const Case cases[] = {
        {"[appearance]\ntheme = \"Dark\"",
         "unknown variant `Dark`, expected one of `system`, `light`, `dark`"},
        {"[appearance]\ntheme = \" dark\"",
         "unknown variant ` dark`, expected one of `system`, `light`, `dark`"},
        {"[general]\ngpu_mode = \"\"", "unknown variant ``, expected `lean` or `default`"},
        {"[general]\ngpu_mode = \"fast\"", "unknown variant `fast`, expected `lean` or `default`"},
        {"[agents]\nmode = \"Ask\"", "unknown variant `Ask`, expected one of `watch`, `ask`, `trusted`"},
        {"[orb]\ncorner = \"top\"",
         "unknown variant `top`, expected one of `top-left`, `top-right`, `bottom-left`, `bottom-right`"},
        {"[general]\ngpu_mode = {}", "wanted exactly 1 element, found 0 elements"},
        {"[general]\ngpu_mode = { lean = {}, default = {} }",
         "wanted exactly 1 element, more than 1 element"},
        {"[general]\ngpu_mode = { fast = { a = 1 } }",
         "unknown variant `fast`, expected `lean` or `default`"},
        // Control characters are shown as escapes: the message stays one line.
        {"[terminal]\nosc52 = \"\"\"a\nb\"\"\"",
         "unknown variant `a\\nb`, expected one of `off`, `write`, `read-write`"},
        {"[terminal]\nosc52 = \"a\\r\\u001b[2Jb\\t\"",
         "unknown variant `a\\r\\u{1b}[2Jb\\t`, expected one of `off`, `write`, `read-write`"},
        {"[general]\ngpu_mode = { \"lean\\n\" = {} }", "unknown variant `lean\\n`, expected `lean` or `default`"},
        {"[general]\ngpu_mode = { lean = { a = 1 } }", "expected empty table"},
        {"[general]\ngpu_mode = { lean = [1] }", "expected empty array"},
        {"[general]\ngpu_mode = { lean = 1 }", "expected table, found integer"},
        {"[general]\ngpu_mode = { lean = 'x' }", "expected table, found string"},
        {"[general]\ngpu_mode = { lean = 1.5 }", "expected table, found float"},
        {"[general]\ngpu_mode = { lean = false }", "expected table, found boolean"},
        {"[general]\ngpu_mode = { lean = 1979-05-27 }", "expected table, found datetime"},
        {"[general]\ngpu_mode = 1", "invalid type: unit variant, expected string only"},
        {"[general]\ngpu_mode = true", "invalid type: unit variant, expected string only"},
        {"[general]\ngpu_mode = 1.5", "invalid type: unit variant, expected string only"},
        {"[general]\ngpu_mode = 1979-05-27", "invalid type: unit variant, expected string only"},
        {"[general]\ngpu_mode = [\"lean\"]", "invalid type: unit variant, expected string only"},
    };
    for (const auto& c : cases) {
        std::string e = read_error(c.text);
        // Adding the start of the key part pins the end of the message: without it, an error that
        // merely begins with the expected words would pass.
        EXPECT_TRUE(e.starts_with(std::string(c.error) + " for key `")) << c.text << "\n-> " << e;
    }
}

TEST(SettingsToml, FloatsAreWrittenWithTheDigitsOfTheirWidenedValue) {
    Settings s;
    // The float is widened to a double before it is printed, so the digits are those of the value
    // really stored: 1.1f is 1.100000023841858 as a double. Narrowing that on the next read gives
    // 1.1f again, which is why the text stays the same on further saves.
    s.terminal.line_height = 1.1f;
    s.terminal.font_size = 1.2f;
    // Written as 22 plain digits and a final .0, without an exponent.
    s.hub.claude.max_budget_usd = 1e21;
    std::string text = write(s);
    EXPECT_NE(text.find("font_size = 1.2000000476837158\nline_height = 1.100000023841858\n"),
              std::string::npos);
    EXPECT_NE(text.find("max_budget_usd = 1000000000000000000000.0\n"), std::string::npos);
    Settings back = read_ok(text);
    EXPECT_EQ(back.terminal.line_height, 1.1f);
    EXPECT_EQ(write(back), text) << "repeated saves do not drift";

    // Writing does not validate: validate_settings would replace the infinity and the NaN, but
    // here they reach the text as inf and nan.
    s.terminal.font_size = -0.0f;
    s.terminal.line_height = std::numeric_limits<float>::infinity();
    s.hub.claude.max_budget_usd = std::nan("");
    text = write(s);
    EXPECT_NE(text.find("font_size = -0.0\nline_height = inf\n"), std::string::npos);
    EXPECT_NE(text.find("max_budget_usd = nan\n"), std::string::npos);
    back = read_ok(text);
    // A plain == cannot tell -0.0 from 0.0 and finds NaN unequal to itself, so the sign and the
    // class of each value are asked for instead.
    EXPECT_TRUE(std::signbit(back.terminal.font_size));
    EXPECT_TRUE(std::isinf(back.terminal.line_height));
    EXPECT_TRUE(std::isnan(back.hub.claude.max_budget_usd));
}

TEST(SettingsToml, RandomFiniteFloatsSurviveAWriteAndAReadBitForBit) {
    // The seed is fixed and the standard defines the numbers mt19937 gives, so a failing value
    // turns up again on the next run.
    std::mt19937 rng(20240611);
    auto random_finite_float = [&] {
        for (;;) {
            // Random bits rather than random numbers from a range, so that tiny, huge and
            // subnormal values of both signs turn up. NaN and the infinities are drawn again.
            float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
            if (std::isfinite(f)) return f;
        }
    };
    Settings s;
    for (int i = 0; i < 10000; ++i) {
        s.terminal.font_size = random_finite_float();
        s.terminal.line_height = random_finite_float();
        double d = std::bit_cast<double>((static_cast<std::uint64_t>(rng()) << 32) | rng());
        s.hub.claude.max_budget_usd = std::isfinite(d) ? d : 0.5;
        std::string text = write(s);
        // A 32-bit field is written in plain decimal over its whole range, so no exponent may
        // appear. ASSERT stops at the first bad value instead of repeating the failure over 10000
        // rounds.
        ASSERT_EQ(value_of(text, "font_size").find_first_of("eE"), std::string::npos) << text;
        ASSERT_EQ(value_of(text, "line_height").find_first_of("eE"), std::string::npos) << text;
        Settings back = read_ok(text);
        // The bits are compared because == would accept 0.0 for -0.0.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(back.terminal.font_size),
                  std::bit_cast<std::uint32_t>(s.terminal.font_size));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(back.terminal.line_height),
                  std::bit_cast<std::uint32_t>(s.terminal.line_height));
        // A 64-bit value too long for plain decimal takes an exponent, but still comes back.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back.hub.claude.max_budget_usd),
                  std::bit_cast<std::uint64_t>(d))
            << value_of(text, "max_budget_usd");
    }
    // The extremes of the 32-bit range in plain decimal.
    s.terminal.font_size = std::numeric_limits<float>::max();
    // The smallest subnormal float, about 1.4e-45, has 44 zeros after the point before its first
    // other digit.
    s.terminal.line_height = std::numeric_limits<float>::denorm_min();
    std::string text = write(s);
    // The largest float is a whole number of 39 digits, and all of them are written.
    EXPECT_EQ(value_of(text, "font_size"), "340282346638528859811704183484516925440.0");
    EXPECT_EQ(value_of(text, "line_height"),
              "0.000000000000000000000000000000000000000000001401298464324817");
    // For the 64-bit field the writer changes to an exponent somewhere above 1e21, which the test
    // before this one shows in plain digits; 1e300 is past that point.
    s.hub.claude.max_budget_usd = 1e300;
    EXPECT_EQ(value_of(write(s), "max_budget_usd"), "1e+300");
}

TEST(SettingsToml, WritingRefusesWhatTomlCannotHold) {
    Settings s;
    // 2^63 - 1, the largest signed 64-bit number, is still written. The unsigned field could hold
    // more. validate_settings would lower this to 3600, but the writer does not look at that
    // limit.
    s.overlay.release_after_secs = 9223372036854775807u;
    EXPECT_TRUE(serialize_settings(s));
    // One more no longer fits, and the write fails with the key and the value named rather than
    // wrapping to a negative number.
    s.overlay.release_after_secs = 9223372036854775808u;
    auto r = serialize_settings(s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message,
              "out of range: `overlay.release_after_secs` = 9223372036854775808 is larger than a TOML "
              "integer can be");

    // A new record, since s still holds the number that is refused.
    Settings t;
    t.profiles.push_back(Profile{});
    // The byte FF occurs nowhere in valid UTF-8.
    t.profiles[0].env["K"] = "bad \xff";
    auto u = serialize_settings(t);
    ASSERT_FALSE(u);
    // The writer's path has no index, while a fault found in reading names the element, as in
    // profiles[1].env.A.
    EXPECT_EQ(u.error().message, "the text of `profiles.env.K` is not valid UTF-8");
}
