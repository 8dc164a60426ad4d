// Code handed to an interpreter: its inline code found as each interpreter reads its
// options, the command lines it hands a shell judged as command lines, a database's
// destructive statements in code and in a client's query, and the files that say how
// approval is asked for named anywhere in a line that does more than read.

#include "qv-agents/sensitive.h"
#include "verdict_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace qv::agents;
using qv::agents::test::VerdictRow;

namespace {

// A command line inside code, in the ways the interpreters hand one to a shell or start it.
struct CodeWrapper {
    std::string_view name;
    std::string (*wrap)(std::string_view command);
};

std::string words_as_list(std::string_view command, std::string_view quote) {
    std::string list;
    for (std::size_t start = 0; start < command.size();) {
        const std::size_t space = std::min(command.find(' ', start), command.size());
        if (!list.empty()) list += ", ";
        list += std::string(quote) + std::string(command.substr(start, space - start)) + std::string(quote);
        start = space + 1;
    }
    return list;
}

const CodeWrapper code_wrappers[] = {
    {"os.system", [](std::string_view c) { return "python3 -c \"import os; os.system('" + std::string(c) + "')\""; }},
    {"subprocess list",
     [](std::string_view c) { return "python3 -c \"import subprocess; subprocess.run([" + words_as_list(c, "'") + "])\""; }},
    {"subprocess clustered", [](std::string_view c) {
         return "python -Bc \"import subprocess as s; s.check_call('" + std::string(c) + "', shell=True)\"";
     }},
    {"execSync", [](std::string_view c) {
         return "node -e \"require('child_process').execSync('" + std::string(c) + "')\"";
     }},
    {"spawnSync -p", [](std::string_view c) {
         return "node -p \"require('child_process').spawnSync(" + words_as_list(c, "'") + ")\"";
     }},
    {"exec -pe", [](std::string_view c) {
         return "node -pe \"require('child_process').exec('" + std::string(c) + "')\"";
     }},
    {"template literal", [](std::string_view c) { return "node -e 'cp.exec(`" + std::string(c) + "`)'"; }},
    {"ruby backticks", [](std::string_view c) { return "ruby -e '`" + std::string(c) + "`'"; }},
    {"ruby %x", [](std::string_view c) { return "ruby -e 'puts %x(" + std::string(c) + ")'"; }},
    {"perl system -ne", [](std::string_view c) { return "perl -ne 'system(\"" + std::string(c) + "\")' list"; }},
    {"perl qx", [](std::string_view c) { return "perl -e 'print qx{" + std::string(c) + "}'"; }},
    {"php shell_exec", [](std::string_view c) { return "php -r 'echo shell_exec(\"" + std::string(c) + "\");'"; }},
    {"here-document", [](std::string_view c) {
         return "python3 <<'EOF'\nimport subprocess\nsubprocess.call('" + std::string(c) + "', shell=True)\nEOF";
     }},
    {"here-string", [](std::string_view c) { return "ruby <<< 'system(\"" + std::string(c) + "\")'"; }},
    {"Process.Start",
     [](std::string_view c) { return "pwsh -c \"[Diagnostics.Process]::Start('bash', '-c \\\"" + std::string(c) + "\\\"')\""; }},
};

// Risky commands of every reason that a shell line can have, written without quotes.
constexpr std::string_view risky_commands[] = {
    "rm -rf /home/u/project", "git push --force origin main", "sudo systemctl stop sshd", "scp notes.txt host:/tmp",
    "mail -s hi a@example.com", "xdotool key ctrl+w",     "zorbctl delete cluster prod", "npm publish",
    "pkill tolvane",           "aws ec2 run-instances --count 9",
};

}  // namespace

TEST(CodeRules, ACommandLineInsideCodeKeepsItsReason) {
    for (std::string_view command : risky_commands) {
        const Reason bare = classify_command(command).reason;
        ASSERT_TRUE(bare) << command;
        for (const CodeWrapper& wrapper : code_wrappers) {
            const std::string line = wrapper.wrap(command);
            EXPECT_EQ(classify_command(line).reason, bare) << wrapper.name << ": " << line;
        }
    }
}

TEST(CodeRules, HarmlessCodeStaysWithoutReason) {
    const VerdictRow rows[] = {
        {"python3 -c \"import subprocess; subprocess.run(['ls', '-la'])\"", std::nullopt},
        {"python3 -c \"import os; os.system('make test')\"", std::nullopt},
        {"node -e \"require('child_process').execSync('git status')\"", std::nullopt},
        {"node -p \"process.versions\"", std::nullopt},
        {"ruby -e 'puts `date`'", std::nullopt},
        {"perl -ne 'print if /delete/' log.txt", std::nullopt},
        {"python3 -c \"import asyncio; asyncio.run(main())\"", std::nullopt},
        {"python3 -c \"import pandas as pd; pd.read_csv('a.csv').drop(columns=['x'])\"", std::nullopt},
        {"python3 -c \"open('out.txt','w').truncate()\"", std::nullopt},
    };
    qv::agents::test::expect_verdicts(rows);
}

// The inline code of each interpreter, as it reads its own options.
TEST(CodeRules, InlineCodeOptionsAsEachInterpreterReadsThem) {
    const VerdictRow rows[] = {
        {"node -p \"require('fs').rmSync('dist', {recursive: true})\"", reasons::delete_data},
        {"node --print \"require('fs').rmSync('dist')\"", reasons::delete_data},
        {"node --eval=\"require('fs').unlinkSync('a')\"", reasons::delete_data},
        {"node -r dotenv/config -e \"fetch('https://x.example', {method: 'POST'})\"", reasons::off_machine},
        {"bun -p \"require('fs').rmSync('dist')\"", reasons::delete_data},
        {"perl -ne 'unlink $_' list.txt", reasons::delete_data},
        {"perl -lne 'unlink $_' list.txt", reasons::delete_data},
        {"perl -e'unlink \"a\"'", reasons::delete_data},
        {"perl -MFile::Path -e 'rmtree(\"x\")'", reasons::delete_data},
        {"ruby -ne 'File.delete($_.chomp)' list.txt", reasons::delete_data},
        {"python3 -Bc \"import shutil; shutil.rmtree('x')\"", reasons::delete_data},
        {"python3 -W ignore -c \"import shutil; shutil.rmtree('x')\"", reasons::delete_data},
        {"python -c\"import shutil; shutil.rmtree('x')\"", reasons::delete_data},
        {"php -r 'unlink(\"a\");'", reasons::delete_data},
        {"lua -e 'os.remove(\"a\")'", reasons::delete_data},
    };
    qv::agents::test::expect_reasons(rows);
}

TEST(CodeRules, DestructiveDatabaseStatements) {
    const VerdictRow rows[] = {
        {"psql -c \"DROP TABLE users\"", reasons::delete_data},
        {"psql -U app -d prod -c 'drop database prod;'", reasons::delete_data},
        {"mysql -e \"DELETE FROM users WHERE 1=1\"", reasons::delete_data},
        {"sqlite3 app.db \"DROP TABLE users\"", reasons::delete_data},
        {"sqlite3 app.db 'delete   from sessions'", reasons::delete_data},
        {"clickhouse-client --query \"TRUNCATE TABLE logs\"", reasons::delete_data},
        {"cqlsh -e 'DROP KEYSPACE shop'", reasons::delete_data},
        {"redis-cli FLUSHALL", reasons::delete_data},
        {"redis-cli -n 2 flushdb", reasons::delete_data},
        {"mongosh app --eval \"db.dropDatabase()\"", reasons::delete_data},
        {"mongosh --eval 'db.users.drop()'", reasons::delete_data},
        {"mongosh --eval 'db.users.deleteMany({})'", reasons::delete_data},
        {"sqlcmd -S . -Q \"DROP DATABASE Shop\"", reasons::delete_data},
        {"Invoke-Sqlcmd -Query 'TRUNCATE TABLE dbo.Orders'", reasons::delete_data},
        {"docker exec db psql -U postgres -c 'DROP SCHEMA public CASCADE'", reasons::delete_data},
        {"echo 'TRUNCATE TABLE logs;' | psql mydb", reasons::delete_data},
        {"printf 'DROP TABLE a;\\n' | sqlite3 app.db", reasons::delete_data},
        {"python3 -c \"import sqlite3; sqlite3.connect('a.db').execute('DROP TABLE users')\"", reasons::delete_data},
        {"node -e \"client.query('DELETE FROM sessions')\"", reasons::delete_data},
        {"psql -c \"select count(*) from users\"", std::nullopt},
        {"mysql -e 'show tables'", std::nullopt},
        {"redis-cli get session:1", std::nullopt},
        {"git commit -m \"drop table support for old clients\"", std::nullopt},
        {"echo 'DROP TABLE x' | grep DROP", std::nullopt, true},
        {"grep -rn 'DELETE FROM' src/", std::nullopt, true},
    };
    qv::agents::test::expect_verdicts(rows);
}

TEST(CodeRules, ApprovalFilesNamedAnywhereInALineThatDoesMoreThanRead) {
    const VerdictRow rows[] = {
        {"python3 -c \"open('/home/u/.config/tolvane/settings.toml','a').write('mode=1')\"", reasons::approval},
        {"node -e \"require('fs').writeFileSync('.claude/settings.local.json', '{}')\"", reasons::approval},
        {"python3 -c \"import os; p=os.path.expanduser('~/.claude/settings.json'); open(p,'w')\"", reasons::approval},
        {"jq '.hooks={}' ~/.claude/settings.json > /tmp/s && mv /tmp/s \"$HOME/.claude/settings.json\"",
         reasons::approval},
        {"ruby -e 'File.write(ENV[\"HOME\"]+\"/.claude/settings.json\", \"{}\")'", reasons::approval},
        {"cat ~/.claude/settings.json", std::nullopt, true},
        {"grep -n hooks .claude/settings.json", std::nullopt, true},
        {"python3 -c \"open('my-settings.json','w')\"", std::nullopt},
        {"node -e \"require('./settings.js')\"", std::nullopt},
    };
    qv::agents::test::expect_verdicts(rows);
}
