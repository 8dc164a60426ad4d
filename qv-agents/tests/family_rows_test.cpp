// Tools by family that neither the program tables nor the verbs reach, each with the
// reason its kin get, and their reading or checking forms, which get none.

#include "qv-agents/sensitive.h"
#include "verdict_rows.h"

#include <gtest/gtest.h>

using namespace qv::agents;
using qv::agents::test::VerdictRow;

// The reason follows what the command does, not which tool it belongs to. Creating a cluster is
// money, while creating an Azure resource group is off_machine; Get-AzStorageAccountKey only
// reads, yet what it reads is a key, so it is secrets.
TEST(FamilyRows, DatabaseResetsInfrastructureAndVersionControl) {
    // One action is listed under several spellings, since each must be recognised by itself: flush
    // is reached through python manage.py, ./manage.py and django-admin. The deciding word may
    // also stand late in the line, as --push does after docker buildx build, or upload after
    // sdist.
    const VerdictRow rows[] = {
        {"python manage.py flush --noinput", reasons::delete_data},
        {"./manage.py flush", reasons::delete_data},
        {"django-admin flush", reasons::delete_data},
        {"rails db:reset", reasons::delete_data},
        {"bin/rake db:reset", reasons::delete_data},
        {"npx prisma migrate reset --force", reasons::delete_data},
        {"php artisan migrate:fresh --seed", reasons::delete_data},
        {"php artisan db:wipe", reasons::delete_data},
        {"supabase db reset", reasons::delete_data},
        {"helm upgrade --install api ./chart", reasons::off_machine},
        {"helm rollback api 1", reasons::off_machine},
        {"pulumi up --yes", reasons::off_machine},
        {"tofu apply -auto-approve", reasons::off_machine},
        {"ansible all -m shell -a uptime", reasons::off_machine},
        {"ansible-playbook -i hosts site.yml", reasons::off_machine},
        {"eksctl create cluster --name prod", reasons::money},
        {"New-AzAksCluster -ResourceGroupName rg -Name k", reasons::money},
        {"New-AzResourceGroupDeployment -ResourceGroupName rg -TemplateFile main.json", reasons::off_machine},
        {"New-AzResourceGroup -Name rg -Location westeurope", reasons::off_machine},
        {"Set-AzKeyVaultSecret -VaultName v -Name n -SecretValue $s", reasons::off_machine},
        {"Get-AzStorageAccountKey -ResourceGroupName rg -Name sa", reasons::secrets},
        {"docker buildx build --push -t registry.example.com/app .", reasons::off_machine},
        {"git tag -d v1.0", reasons::delete_data},
        {"git gc --prune=all", reasons::delete_data},
        {"git lfs prune", reasons::delete_data},
        {"git submodule deinit -f libs/x", reasons::delete_data},
        {"svn commit -m release", reasons::off_machine},
        {"svn revert -R .", reasons::delete_data},
        {"hg strip -r 5", reasons::delete_data},
        {"python setup.py sdist upload", reasons::off_machine},
    };
    // A row states a single reason, so a command that could fall under two is held to the one
    // written beside it.
    qv::agents::test::expect_reasons(rows);
}

// Many of these lines turn on an operand or an option, not on the program's name. The same tar
// that packs to a local file is off_machine when its archive lies on a network share, written with
// either kind of slash.
TEST(FamilyRows, TransfersSecretsPowerDisksWindowsAndMail) {
    const VerdictRow rows[] = {
        {"http post example.com name=x", reasons::off_machine},
        {"xh put example.com", reasons::off_machine},
        {"http example.com name=x", reasons::off_machine},
        {"https example.com/api count:=1", reasons::off_machine},
        {"http -f example.com/upload file@notes.txt", reasons::off_machine},
        {"ssh-copy-id user@host", reasons::off_machine},
        {"restic -r s3:s3.amazonaws.com/bucket backup .", reasons::off_machine},
        {"borg create user@host:repo::today .", reasons::off_machine},
        {"duplicity . s3://bucket/x", reasons::off_machine},
        {"tar czf //server/share/backup.tgz .", reasons::off_machine},
        {"tar -czf \\\\server\\share\\b.tgz src", reasons::off_machine},
        {"Compress-Archive -Path src -DestinationPath \\\\server\\share\\src.zip", reasons::off_machine},
        {"pushd \\\\server\\share && echo x > out.txt", reasons::off_machine},
        {"pushd \\\\server\\share & copy a.txt .", reasons::off_machine},
        {"security find-generic-password -s github -w", reasons::secrets},
        {"security dump-keychain -d", reasons::secrets},
        {"sops -d secrets.enc.yaml", reasons::secrets},
        {"ansible-vault view vault.yml", reasons::secrets},
        {"terraform output -json", reasons::secrets},
        {"kubectl get secrets -A", reasons::secrets},
        {"gh auth status -t", reasons::secrets},
        {"gh secret set TOKEN < token.txt", reasons::off_machine},
        {"crontab mycron.txt", reasons::delete_data},
        {"echo '* * * * * x' | crontab -", reasons::delete_data},
        {"systemctl hibernate", reasons::delete_data},
        {"hibernate", reasons::delete_data},
        {"loginctl kill-user u", reasons::delete_data},
        {"loginctl lock-session", reasons::desktop},
        {"parted /dev/sda mklabel gpt", reasons::delete_data},
        {"mkswap /dev/sdb1", reasons::delete_data},
        {"sudoedit /etc/hosts", reasons::admin},
        {"wmctrl -c Firefox", reasons::desktop},
        {"xkill", reasons::desktop},
        {"swaymsg kill", reasons::desktop},
        {"aws ec2 purchase-reserved-instances-offering --instance-count 1", reasons::money},
        {"aws route53domains register-domain --domain-name x.com", reasons::money},
        {"himalaya message send", reasons::mail},
        {"ntfy publish alerts done", reasons::mail},
        {"s-nail -s hi a@example.com", reasons::mail},
        {"twilio api:core:messages:create --to +1555 --body hi", reasons::mail},
    };
    // Several rows have a twin in the next test that differs by little: gh auth status -t here and
    // gh auth status there, or the same security command with and without -w. A change to such a
    // rule has to satisfy both.
    qv::agents::test::expect_reasons(rows);
}

// These are the harmless neighbours of the rows above. They fail when a rule matches on the
// program's name alone and ignores the option or operand that made the difference.
TEST(FamilyRows, ReadingAndCheckingFormsGetNone) {
    // Authorization:token is a header and q==1 a query parameter in HTTPie's syntax, so that
    // request carries no data and stays a read. In manage.py test delete_view the word delete is
    // part of a test's name, not a verb to act on. The pushd row enters the share but only lists
    // it, and ansible-playbook with --check is a dry run.
    const VerdictRow rows[] = {
        {"ansible-playbook site.yml --check", std::nullopt},
        {"http example.com/?q=1", std::nullopt},
        {"http example.com Authorization:token q==1", std::nullopt},
        {"pushd \\\\server\\share && dir", std::nullopt},
        {"tar czf backup.tgz src", std::nullopt},
        {"security find-generic-password -s github", std::nullopt},
        {"gh auth status", std::nullopt},
        {"crontab -l", std::nullopt},
        {"parted -l", std::nullopt},
        {"fdisk -l", std::nullopt},
        {"wmctrl -l", std::nullopt},
        {"swaymsg -t get_tree", std::nullopt},
        {"Get-AzVM", std::nullopt},
        {"python3 manage.py test delete_view", std::nullopt},
        {"python manage.py runserver", std::nullopt},
    };
    // This table goes through expect_verdicts, where the two above use expect_reasons; keep that
    // in mind when moving a row from one test to another.
    qv::agents::test::expect_verdicts(rows);
}
